#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace corvane {

/// The icons the design blocks draw, painted with QPainter on a 24-unit grid (rounded line
/// ends, as the rest of the design) so they scale cleanly and take any colour.
enum class Glyph {
    none,
    checkCircle,
    errorOutline,
    warningAmber,
    info,
    infoOutline,
    send,
    receive,
    swap,
    add,
    close,
    copy,
    search,
    wallet,
    inbox,
    refresh,
    share,
    maintenance,
    shield,
    arrowUp,
    arrowDown,
};

/// An icon parameter of a block: a built-in glyph, or any QIcon (an SVG of a screen), which is
/// tinted with the colour the block asks for.
class UiIcon {
public:
    UiIcon() = default;
    UiIcon(Glyph glyph) : m_glyph(glyph) {} // NOLINT(google-explicit-constructor): icons read as values
    explicit UiIcon(QIcon icon) : m_icon(std::move(icon)) {}

    bool isNull() const { return m_glyph == Glyph::none && m_icon.isNull(); }
    Glyph glyph() const { return m_glyph; }

    /// Paints the icon into the square centred in `rect` in `color`.
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;

private:
    Glyph m_glyph = Glyph::none;
    QIcon m_icon;
};

} // namespace corvane
