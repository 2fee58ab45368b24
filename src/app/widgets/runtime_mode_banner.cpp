/*
 * Gives each runtime mode a label, an icon and an accent colour, and paints them with a message as
 * one tinted strip. geometryFor works out the whole layout from a width alone; painting, the
 * height for a width and the rectangle getters all use it, so the measured and the drawn strip
 * agree. Nothing of the layout is stored, and the fonts are taken from the current theme at each
 * call. A change of width makes the parent layout ask for the size hint again.
 */
#include "widgets/runtime_mode_banner.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace corvane {

namespace {
constexpr qreal padH = 12;
constexpr qreal padV = 10;
constexpr qreal radius = 12;
constexpr qreal iconSize = 16;
constexpr qreal gap = 8;
constexpr qreal chipPadH = 6;
constexpr qreal chipPadV = 2;
constexpr QRgb amber = 0xFFF5A623;
constexpr QRgb grey = 0xFF8B9BB4;
constexpr QRgb red = 0xFFFF4D6A;
} // namespace

QString runtimeModeLabel(RuntimeModeBannerType type)
{
    switch (type) {
    case RuntimeModeBannerType::live: return QStringLiteral("Live");
    case RuntimeModeBannerType::estimated: return QStringLiteral("Estimated");
    case RuntimeModeBannerType::simulation: return QStringLiteral("Simulation");
    case RuntimeModeBannerType::unavailable: return QStringLiteral("Unavailable");
    case RuntimeModeBannerType::partial: return QStringLiteral("Partial");
    case RuntimeModeBannerType::degraded: return QStringLiteral("Degraded");
    case RuntimeModeBannerType::authPolicy: return QStringLiteral("Auth Policy");
    }
    // Reached only by a value outside the listed modes; it gives an empty label.
    return {};
}

BannerGlyph runtimeModeIcon(RuntimeModeBannerType type)
{
    switch (type) {
    case RuntimeModeBannerType::live: return BannerGlyph::verified;
    case RuntimeModeBannerType::estimated: return BannerGlyph::tune;
    case RuntimeModeBannerType::simulation: return BannerGlyph::flask;
    case RuntimeModeBannerType::unavailable: return BannerGlyph::infoOutline;
    case RuntimeModeBannerType::partial: return BannerGlyph::cloudOff;
    case RuntimeModeBannerType::degraded: return BannerGlyph::speed;
    case RuntimeModeBannerType::authPolicy: return BannerGlyph::lockOutline;
    }
    return BannerGlyph::infoOutline;
}

QColor runtimeModeAccent(RuntimeModeBannerType type)
{
    switch (type) {
    case RuntimeModeBannerType::live: return WalletUiColors::primary();
    case RuntimeModeBannerType::unavailable: return QColor::fromRgba(grey);
    case RuntimeModeBannerType::authPolicy: return QColor::fromRgba(red);
    // These four modes share the amber accent, so only the label and the icon tell them apart.
    case RuntimeModeBannerType::estimated:
    case RuntimeModeBannerType::simulation:
    case RuntimeModeBannerType::partial:
    case RuntimeModeBannerType::degraded: return QColor::fromRgba(amber);
    }
    return QColor::fromRgba(grey);
}

QString RuntimeModeCopy::modeLine(bool estimated, const QString& detail)
{
    const QString head = estimated ? QStringLiteral("Estimated") : QStringLiteral("Live");
    const QString trimmed = detail.trimmed();
    // A detail of blanks alone counts as none, so no separator is left dangling: true with "
    // cached " gives "Estimated · cached", true with "  " gives "Estimated".
    if (trimmed.isEmpty()) return head;
    return head + QStringLiteral(" \u00B7 ") + trimmed;
}

RuntimeModeBanner::RuntimeModeBanner(RuntimeModeBannerType type, const QString& message, QWidget* parent)
    : QWidget(parent), m_type(type), m_message(message)
{
    // The parts are painted, not child widgets, so the strip is the one element read out.
    setAccessibleName(runtimeModeLabel(type) + QStringLiteral(" status: ") + message);
    // The strip takes the width it can get, while its height is fixed by the text; the
    // height-for-width flag makes layouts ask heightForWidth for it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont RuntimeModeBanner::chipFont() const
{
    QFont font = Theme::current().font(TextStyle{10, 800, 0.6});
    return font;
}

QFont RuntimeModeBanner::messageFont() const { return Theme::current().font(TextStyle{12, 500}); }

RuntimeModeBanner::Geometry RuntimeModeBanner::geometryFor(int width) const
{
    Geometry g;
    const QFontMetricsF chipMetrics(chipFont());
    const QFontMetricsF messageMetrics(messageFont());
    const qreal lineHeight = messageMetrics.height();
    // Top-aligned row: the icon and chip sit level with the message's first line.
    const qreal chipHeight = chipMetrics.height() + 2 * chipPadV;
    const qreal rowTop = padV;
    // The tallest of text line, icon and chip sets the first row, and each is centred in it. With
    // a text line of 16, the icon of 16 and a chip of 13 + 4 = 17, the row is 17 high: the chip
    // starts at 10, the icon and the message at 10.5.
    const qreal firstLine = std::max({lineHeight, iconSize, chipHeight});
    g.icon = QRectF(padH, rowTop + (firstLine - iconSize) / 2, iconSize, iconSize);
    const qreal chipWidth = chipMetrics.horizontalAdvance(chipText()) + 2 * chipPadH;
    g.chip = QRectF(g.icon.right() + gap, rowTop + (firstLine - chipHeight) / 2, chipWidth, chipHeight);
    const qreal messageLeft = g.chip.right() + gap;
    // The chip's width depends on the mode's label, so the message gets what is left. In a strip
    // too narrow for the chip the width stays at 1 and does not turn negative.
    const qreal messageWidth = std::max<qreal>(1, width - padH - messageLeft);
    const int messageHeight = clampedTextHeight(m_message, messageFont(), messageWidth, 0);
    g.message = QRectF(messageLeft, rowTop + (firstLine - lineHeight) / 2, messageWidth, messageHeight);
    // A message of one line ends within the first row: with the row of 17 above, the height is 10
    // + 17 + 10 = 37. Wrapped lines extend the message below the row, and its bottom then decides.
    // Rounding up keeps the last line from being cut.
    g.height = static_cast<int>(std::ceil(std::max(rowTop + firstLine, g.message.bottom()) + padV));
    return g;
}

QRectF RuntimeModeBanner::iconRect() const { return geometryFor(width()).icon; }
QRectF RuntimeModeBanner::chipRect() const { return geometryFor(width()).chip; }
QRectF RuntimeModeBanner::messageRect() const { return geometryFor(width()).message; }

int RuntimeModeBanner::heightForWidth(int width) const { return geometryFor(width).height; }

QSize RuntimeModeBanner::sizeHint() const
{
    const QFontMetricsF messageMetrics(messageFont());
    // The width 400 is arbitrary here: the chip's width comes from its text and does not change
    // with the strip's.
    const int oneLine = static_cast<int>(std::ceil(padH + iconSize + gap + geometryFor(400).chip.width() + gap +
                                                   messageMetrics.horizontalAdvance(m_message) + padH));
    // A long message asks for no more than 480 and wraps there.
    const int w = std::min(oneLine, 480);
    // Box layouts take a fixed-height item's hint as its greatest height, so the hint follows
    // the width the strip has been given.
    return {w, heightForWidth(testAttribute(Qt::WA_Resized) ? width() : w)};
}

void RuntimeModeBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The hint's height depends on the width only, so a change of height alone needs no new layout
    // pass; asking for one then would only cause extra work.
    if (event->oldSize().width() != width()) updateGeometry();
}

// The height of one line: layouts take the real height from heightForWidth at the width they
// give, so a narrow-width minimum would only make windows needlessly tall.
QSize RuntimeModeBanner::minimumSizeHint() const { return {160, heightForWidth(4096)}; }

void RuntimeModeBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = accentColor();
    // Worked out once for the whole paint, so the icon, the chip and the message share one layout.
    const Geometry g = geometryFor(width());
    p.setPen(QPen(WalletUiColors::at(accent, 0.35), 1));
    p.setBrush(WalletUiColors::at(accent, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    paintBannerGlyph(p, runtimeModeIcon(m_type), g.icon, accent);

    // The chip's fill goes over the strip's own tint of the same accent, which makes it stand out
    // as a darker or stronger patch; the pen is off so that it gets no outline, and is set again
    // for the text.
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(accent, 0.16));
    p.drawRoundedRect(g.chip, 6, 6);
    p.setFont(chipFont());
    p.setPen(accent);
    p.drawText(g.chip, Qt::AlignCenter | Qt::TextSingleLine, chipText());

    paintClampedText(p, g.message, m_message, messageFont(), accent, 0);
}

} // namespace corvane
