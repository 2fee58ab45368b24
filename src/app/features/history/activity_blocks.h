#pragma once

#include "ui_kit/pressable.h"
#include "ui_kit/ui_icon.h"

#include <QColor>
#include <QWidget>
#include <functional>

class QPainter;

namespace corvane {

/// The drawn glyphs of the transaction and receive screens that the shared icon set lacks.
enum class ActivityGlyph {
    checkCircle,
    errorMark,
    hourglassOff,
    clock,
    rocket,
    close,
    openInNew,
    qrCode,
    bitcoin,
    hexagon,
    scatteredDots,
    connectedLine,
    lightning,
    warning,
};

/// Paints `glyph` into the square centred in `box` with `color` strokes.
void paintActivityGlyph(QPainter& painter, ActivityGlyph glyph, const QRectF& box, const QColor& color);

/// The glyph as an icon that blocks (buttons, chips) tint with their own colour.
UiIcon activityIcon(ActivityGlyph glyph);

/// A glyph in a fixed colour at a fixed size, with an opacity that an animation may drive.
class ActivityGlyphView : public QWidget {
    Q_OBJECT
public:
    ActivityGlyphView(ActivityGlyph glyph, int size, QColor color, QWidget* parent = nullptr);
    ActivityGlyph glyph() const { return m_glyph; }
    void setGlyph(ActivityGlyph glyph)
    {
        m_glyph = glyph;
        update();
    }
    QColor color() const { return m_color; }
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ActivityGlyph m_glyph;
    QColor m_color;
    qreal m_opacity = 1.0;
};

/// A tappable text in the brand colour, as a link in running text.
class TextLinkButton : public Pressable {
    Q_OBJECT
public:
    TextLinkButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;
};

/// A filled red button for the destructive choice; enabled exactly when it has an action.
class DangerButton : public Pressable {
    Q_OBJECT
public:
    DangerButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setOnPressed(std::function<void()> onTap);
    void setIcon(const UiIcon& icon) { m_icon = icon; updateGeometry(); update(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;

private:
    UiIcon m_icon;
};

} // namespace corvane
