#pragma once

#include "ui_kit/pressable.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane {

/// The icons of the status, offline and operator strips, drawn on the same 24-unit grid as
/// the shared glyphs.
enum class BannerGlyph {
    verified,
    tune,
    flask,
    infoOutline,
    cloudOff,
    speed,
    lockOutline,
    wifiOff,
    megaphone,
    openInNew,
    localOffer,
    discount,
    arrowForward,
    close,
};

/// Paints `glyph` into the square centred in `rect` in `color`.
void paintBannerGlyph(QPainter& painter, BannerGlyph glyph, const QRectF& rect, const QColor& color);

/// The standard ease-out and ease-in curves of the design's motion (cubic 0, 0, 0.58, 1 and
/// 0.42, 0, 1, 1).
QEasingCurve bannerEaseOut();
QEasingCurve bannerEaseIn();

/// Height of `text` in `font` wrapped at `width`, at most `maxLines` lines (0: no limit).
int clampedTextHeight(const QString& text, const QFont& font, qreal width, int maxLines);
/// Draws `text` wrapped at the width of `rect` from its top left, at most `maxLines` lines,
/// the last one cut with an ellipsis when more would follow.
void paintClampedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QColor& color, int maxLines);

/// A round icon-only button of the strips: the glyph centred in its square, a circular ripple.
class BannerIconButton : public Pressable {
    Q_OBJECT
public:
    BannerIconButton(BannerGlyph glyph, QColor color, qreal iconSize, int side, const QString& accessibleName,
                     QWidget* parent = nullptr);
    BannerGlyph glyph() const { return m_glyph; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintContent(QPainter& painter) override;

private:
    BannerGlyph m_glyph;
    QColor m_color;
    qreal m_iconSize;
    int m_side;
};

} // namespace corvane
