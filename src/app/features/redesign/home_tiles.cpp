/*
 * Draws and animates the tiles, asset rows and buttons of the home shell. A shared base renders
 * each control's content into a cached pixmap and only rescales that pixmap during a press, so a
 * state change shows up only after the picture is invalidated or its pixel size changes.
 * Subclasses supply the content drawing and call for a new picture from their setters and event
 * handlers. The asset row also waits for its price series in a coroutine and keeps the finished
 * sparkline in a second pixmap, which is blitted into the row's picture.
 */
#include "features/redesign/home_tiles.h"

#include "features/home/portfolio_chart.h"
#include "features/redesign/home_format.h"
#include "state/settings_provider.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kDivider = 0xFF2E4268;
constexpr QRgb kCardDark = 0xFF111B2E;

QFont tileFont(qreal size, int weight)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return style.font();
}

// The half-pixel inset centres the 1-wide border on pixel centres and keeps its outer edge inside
// the box, so it is neither blurred nor clipped.
void fillCard(QPainter& p, const QRectF& box, qreal radius, const QColor& fill, const QColor& border)
{
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QColor cardFill() { return Theme::current().cardColor; }

/// Draws `text` left- or right-aligned on one line in `box`, cut with an ellipsis.
void drawLine(QPainter& p, const QRectF& box, const QString& text, Qt::Alignment align)
{
    const QString shown = QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace

// The glyph is captured by value, so the returned painter can be stored and called long after this
// function returns.
ShellIconPainter shellIcon(ShellGlyph glyph)
{
    return [glyph](QPainter& p, const QRectF& rect, const QColor& color) { paintShellGlyph(p, glyph, rect, color); };
}

ShellIconPainter shellIcon(UiIcon icon)
{
    return [icon](QPainter& p, const QRectF& rect, const QColor& color) { icon.paint(p, rect, color); };
}

void paintAssetIcon(QPainter& p, const ShellAsset& row, const QRectF& box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width();
    p.setPen(QPen(WalletUiColors::at(row.color, 0.30), 1));
    p.setBrush(WalletUiColors::at(row.color, 0.14));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 0.35 * s, 0.35 * s);
    QFont f = tileFont(0.42 * s, 800);
    // Qt rejects a pixel size of 0 or less, so a tiny box is held at 1. A box 44 wide gives 18.48,
    // rounded to 18.
    f.setPixelSize(std::max(1, qRound(0.42 * s)));
    p.setFont(f);
    p.setPen(row.color);
    p.drawText(box, Qt::AlignCenter, row.glyph);
    p.restore();
}

// ---- press mechanic -------------------------------------------------------------------------

ShellPressable::ShellPressable(qreal pressedScale, HapticKind haptic, QWidget* parent)
    : Pressable(parent), m_pressedScale(pressedScale)
{
    // The press is animated here rather than by the base, so the picture is what scales.
    setHaptic(haptic);
    // The animation stays linear so that m_controller measures plain progress, which pressTo()
    // needs to work out the remaining distance. The easing is applied only when progress is turned
    // into a scale.
    m_press.setEasingCurve(QEasingCurve::Linear);
    connect(&m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_controller = v.toReal();
        // Maps 0 to the pressed scale and 1 to full size. With a pressed scale of 0.94 and the
        // controller at 0.5, the curve gives 0.875 and the scale is 0.94 + 0.06 * 0.875 = 0.9925.
        m_pressScale = m_pressedScale + (1.0 - m_pressedScale) * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_controller);
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { pressTo(true); });
    connect(this, &QAbstractButton::released, this, [this] { pressTo(false); });
}

void ShellPressable::pressTo(bool pressed)
{
    // Only the press is refused here. A release goes through even if the control was disabled
    // while held, so it cannot stay stuck at the shrunken size.
    if (pressed && (!isInteractive() || !isEnabled())) return;
    const qreal target = pressed ? 0.0 : 1.0;
    // Read before the run is changed: new key values re-evaluate the old run's position.
    const qreal from = m_controller;
    m_press.stop();
    if (qFuzzyCompare(from, target)) return;
    // The duration follows the distance left: a release at 0.25 has 0.75 to go and takes 60 ms.
    // The lower bound of 1 keeps a very short run from getting a zero duration.
    m_press.setDuration(std::max(1, qRound(kPressMs * std::fabs(target - from))));
    m_press.setStartValue(from);
    m_press.setEndValue(target);
    m_press.start();
}

// Only marks the picture as stale and schedules a paint. Several calls before the next paint
// therefore cost one redraw.
void ShellPressable::invalidateContent()
{
    m_dirty = true;
    update();
}

void ShellPressable::paintContent(QPainter& painter)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The size is compared in device pixels, so a change of pixel ratio also renews the picture
    // without an explicit invalidation. An 80 by 84 tile at ratio 1.5 needs 120 by 126 pixels.
    if (m_dirty || m_picture.size() != pixels) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        // This painter must end before m_picture is drawn below; the scope of the block takes care
        // of that.
        QPainter pp(&m_picture);
        pp.setRenderHint(QPainter::Antialiasing);
        pp.setRenderHint(QPainter::TextAntialiasing);
        drawContent(pp, QRectF(rect()));
        m_dirty = false;
        ++m_draws;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!qFuzzyCompare(m_pressScale, 1.0)) {
        const QPointF c = QRectF(rect()).center();
        // Moving the origin to the centre before scaling and back afterwards makes the content
        // shrink towards its middle instead of its top left corner. The transform is left on the
        // painter, so whatever a subclass paints next is scaled too.
        painter.translate(c);
        painter.scale(m_pressScale, m_pressScale);
        painter.translate(-c);
    }
    painter.drawPixmap(QPointF(0, 0), m_picture);
}

void ShellPressable::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    invalidateContent();
}

void ShellPressable::changeEvent(QEvent* event)
{
    Pressable::changeEvent(event);
    // The cached picture would otherwise keep the look of the earlier enabled state or palette,
    // since an ordinary repaint just reuses it.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) invalidateContent();
}

// ---- action tiles ---------------------------------------------------------------------------

ActionTile::ActionTile(ActionItem item, QWidget* parent)
    : ShellPressable(0.94, HapticKind::mediumImpact, parent), m_item(std::move(item))
{
    setAccessibleName(m_item.label);
    setOnTap(m_item.action);
}

void ActionTile::setItem(ActionItem item)
{
    // Compared before the move, because the item's members are no longer usable for it afterwards.
    // The tap action is renewed even when the look is the same, so a newer closure takes effect
    // without a redraw.
    const bool looksSame = item.label == m_item.label && item.color == m_item.color;
    m_item = std::move(item);
    setAccessibleName(m_item.label);
    setOnTap(m_item.action);
    if (looksSame) return;
    invalidateContent();
    update();
}

void ActionTile::drawContent(QPainter& p, const QRectF& box)
{
    fillCard(p, box, 16, cardFill(), QColor::fromRgba(kDivider));
    const qreal side = 40;
    const QRectF square(box.center().x() - side / 2, box.top() + 12, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(m_item.color, 0.16));
    p.drawRoundedRect(square, 12, 12);
    if (m_item.icon) m_item.icon(p, square.adjusted(10, 10, -10, -10), m_item.color);
    p.setFont(tileFont(12, 700));
    p.setPen(QColor::fromRgba(WalletUiColors::muted));
    // The label takes what is left under the icon square. At the hinted 80 by 84 the square spans
    // 12 to 52 vertically, so the label box starts at 56 and is 22 high, ending 6 above the bottom
    // edge.
    drawLine(p, QRectF(box.left() + 4, square.bottom() + 4, box.width() - 8, box.bottom() - square.bottom() - 10),
             m_item.label, Qt::AlignHCenter);
}

SecondaryActionTile::SecondaryActionTile(QString label, ShellIconPainter icon, QColor color, std::function<void()> action,
                                         QWidget* parent)
    : ShellPressable(0.94, HapticKind::selectionClick, parent), m_label(std::move(label)), m_icon(std::move(icon)),
      m_color(std::move(color))
{
    setAccessibleName(m_label);
    setOnTap(std::move(action));
}

void SecondaryActionTile::drawContent(QPainter& p, const QRectF& box)
{
    fillCard(p, box, 12, cardFill(), QColor::fromRgba(kDivider));
    p.setFont(tileFont(13, 700));
    const qreal textWidth = QFontMetricsF(p.font()).horizontalAdvance(m_label);
    const qreal iconSide = 18;
    // Icon, gap and label are centred as one group, capped so that 8 stays free on either side. In
    // a tile 140 wide a label of 60 gives 86 and starts at 27; a label of 200 is capped at a total
    // of 124, which leaves 98 for the text and elides it.
    const qreal total = std::min(box.width() - 16, iconSide + 8 + textWidth);
    const qreal left = box.center().x() - total / 2;
    if (m_icon) m_icon(p, QRectF(left, box.center().y() - iconSide / 2, iconSide, iconSide), m_color);
    p.setPen(WalletUiColors::at(m_color, 0.85));
    drawLine(p, QRectF(left + iconSide + 8, box.top(), total - iconSide - 8, box.height()), m_label, Qt::AlignLeft);
}

// ---- asset row ------------------------------------------------------------------------------

AssetListTile::AssetListTile(ShellAsset asset, std::optional<SharedResult<QList<double>>> sparkline,
                             std::function<void()> action, SettingsProvider* settings, QWidget* parent)
    : ShellPressable(0.97, HapticKind::selectionClick, parent), m_asset(std::move(asset)), m_settings(settings)
{
    setAccessibleName(m_asset.name + QStringLiteral(" token"));
    setOnTap(std::move(action));
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_settings) {
        // The value text depends on the show-fiat setting, which is baked into the picture, so any
        // settings change asks for a new one. Using the tile as context ends the connection with
        // it.
        connect(m_settings, &SettingsProvider::changed, this, [this] { invalidateContent(); });
    }
    setSparkline(std::move(sparkline));
}

AssetListTile::~AssetListTile() = default;

void AssetListTile::setAsset(ShellAsset asset)
{
    if (asset == m_asset) return;
    // The sparkline takes only its colour from the asset, and that depends on the sign alone. A
    // move from 1.2 to 3.4 keeps the drawn curve, one from 0.1 to -0.1 redraws it; zero counts as
    // a gain.
    const bool changeSign = (asset.change24h >= 0) != (m_asset.change24h >= 0);
    m_asset = std::move(asset);
    setAccessibleName(m_asset.name + QStringLiteral(" token"));
    // Has to follow the assignment of m_asset, since the colour is read from there.
    if (changeSign) renderSparkline();
    invalidateContent();
}

void AssetListTile::setSparkline(std::optional<SharedResult<QList<double>>> sparkline)
{
    m_sparkline = std::move(sparkline);
    // Dropping the old points and rendering at once empties the box, so the previous curve is not
    // shown while the new series loads.
    m_points.clear();
    renderSparkline();
    invalidateContent();
    waitForSparkline();
}

void AssetListTile::waitForSparkline()
{
    // Raised before the early return, so that passing no series also outdates a wait still in
    // progress. If a second series arrives during the first wait, the first one resumes with epoch
    // 1, finds 2 and leaves the points alone.
    const int epoch = ++m_waitEpoch;
    if (!m_sparkline || !m_sparkline->isValid()) return;
    // The lambda captures nothing and takes its data as parameters because those are copied into
    // the coroutine frame. Captures would live in the temporary closure, which is destroyed at the
    // end of this statement while the coroutine may still be suspended.
    [](QPointer<AssetListTile> self, SharedResult<QList<double>> result, int epoch) -> QCoro::Task<void> {
        QList<double> points;
        try {
            QCoro::Task<QList<double>> wait = result.wait();
            points = co_await std::move(wait);
        } catch (...) {
            // A failed series leaves the box empty.
        }
        // The tile may have been deleted during the wait, so the guarded pointer is tested before
        // any member is touched.
        if (!self || self->m_waitEpoch != epoch) co_return;
        self->m_points = std::move(points);
        self->renderSparkline();
        self->invalidateContent();
    }(QPointer<AssetListTile>(this), *m_sparkline, epoch);
}

void AssetListTile::renderSparkline()
{
    // Cleared first, so with fewer than two points nothing of an earlier curve remains and
    // drawContent() skips the layer.
    m_sparkLayer = QPixmap();
    if (m_points.size() < 2) return;
    PortfolioChart::Options options;
    options.color = QColor::fromRgba(m_asset.change24h >= 0 ? WalletUiColors::success : WalletUiColors::error);
    options.showEndDot = false;
    options.lineWidth = 1.5;
    m_chart = std::make_unique<PortfolioChart>(m_points, options);
    m_chart->resize(kSparklineSize);
    const qreal dpr = devicePixelRatioF();
    m_sparkLayer = QPixmap((QSizeF(kSparklineSize) * dpr).toSize());
    m_sparkLayer.setDevicePixelRatio(dpr);
    m_sparkLayer.fill(Qt::transparent);
    // Leaving out the window background flag keeps the layer transparent, so the card fill shows
    // through around the curve.
    m_chart->render(&m_sparkLayer, QPoint(), QRegion(), QWidget::DrawChildren);
}

void AssetListTile::setFiatSymbol(const QString& symbol)
{
    if (symbol == m_fiatSymbol) return;
    m_fiatSymbol = symbol;
    invalidateContent();
}

// Without a settings provider, or once it has been destroyed, amounts are shown.
bool AssetListTile::showFiat() const { return !m_settings || m_settings->showFiat(); }

QString AssetListTile::valueText() const
{
    // Hiding comes before the price check, so a hidden row shows the same dots whether or not a
    // price is known.
    if (!showFiat()) return QStringLiteral("••••");
    if (!m_asset.hasPrice) return QStringLiteral("–");
    return (m_asset.isStablecoinEstimate ? QStringLiteral("~") : QString()) + m_fiatSymbol +
           HomeFormat::formatFiatStatic(m_asset.fiatValue);
}

QColor AssetListTile::valueColor() const
{
    if (!showFiat() || !m_asset.hasPrice || m_asset.isStablecoinEstimate) return QColor::fromRgba(WalletUiColors::muted);
    return Qt::white;
}

QString AssetListTile::changeText() const
{
    if (!m_asset.hasPrice) return QStringLiteral("–");
    const double change = m_asset.change24h;
    // Only the plus sign is added by hand, as a negative number brings its own minus: 1.234
    // becomes "+1.23%" and -0.5 becomes "-0.50%".
    return (change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change, 'f', 2) + u'%';
}

QColor AssetListTile::changeColor() const
{
    if (!m_asset.hasPrice) return QColor::fromRgba(WalletUiColors::muted);
    const double change = m_asset.change24h;
    const double magnitude = std::fabs(change);
    // The strength of the colour reflects the size of the move in either direction: -7 is drawn at
    // full opacity, -1.5 at 0.6 and 0.3 at 0.4.
    const double opacity = magnitude >= 5 ? 1.0 : magnitude >= 1 ? 0.6 : 0.4;
    return WalletUiColors::at(change >= 0 ? WalletUiColors::success : WalletUiColors::error, opacity);
}

QRectF AssetListTile::sparklineRect() const
{
    const QRectF box(rect());
    // Anchored to the right edge and centred vertically. In a 360 by 72 row the box starts at x =
    // 360 - 14 - 52 = 294 and y = 36 - 13 = 23.
    return {box.right() - 14 - kSparklineSize.width(), box.center().y() - kSparklineSize.height() / 2.0,
            qreal(kSparklineSize.width()), qreal(kSparklineSize.height())};
}

void AssetListTile::drawContent(QPainter& p, const QRectF& box)
{
    fillCard(p, box, 16, cardFill(), QColor::fromRgba(kDivider));
    const qreal pad = 14;
    const qreal badge = 44;
    const QRectF badgeBox(box.left() + pad, box.center().y() - badge / 2, badge, badge);
    p.setPen(QPen(WalletUiColors::at(m_asset.color, 0.30), 1));
    p.setBrush(WalletUiColors::at(m_asset.color, 0.16));
    p.drawRoundedRect(badgeBox.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QFont glyphFont = tileFont(20, 800);
    p.setFont(glyphFont);
    p.setPen(m_asset.color);
    p.drawText(badgeBox, Qt::AlignCenter, m_asset.glyph);

    const QRectF spark = sparklineRect();
    const qreal left = badgeBox.right() + 12;
    const qreal right = spark.left() - 12;
    // The text column lies between badge and sparkline, 212 wide in a row of 360 (70 to 282). In a
    // very narrow row the difference turns negative and is held at 0.
    const qreal width = std::max<qreal>(0, right - left);
    const QRectF line1(left, box.center().y() - 20, width, 20);
    const QRectF line2(left, box.center().y() + 2, width, 18);

    p.setFont(tileFont(12, 600));
    const QString change = changeText();
    // The change is measured first and drawn whole, and the amount and name get the rest. If the
    // change measures 48, 2 of slack and a gap of 8 leave 154 of 212 for the elided text.
    const qreal changeWidth = QFontMetricsF(p.font()).horizontalAdvance(change) + 2;
    p.setPen(changeColor());
    p.drawText(line2, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, change);
    p.setPen(QColor::fromRgba(WalletUiColors::muted));
    drawLine(p, line2.adjusted(0, 0, -(changeWidth + 8), 0),
             QString::number(m_asset.amount, 'f', 4) + QStringLiteral(" · ") + m_asset.name, Qt::AlignLeft);

    p.setFont(tileFont(15, 700));
    const QString value = valueText();
    // The same split as on the lower line: the value keeps its full width and a long symbol is
    // cut.
    const qreal valueWidth = QFontMetricsF(p.font()).horizontalAdvance(value) + 2;
    p.setPen(valueColor());
    p.drawText(line1, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, value);
    p.setPen(Qt::white);
    drawLine(p, line1.adjusted(0, 0, -(valueWidth + 8), 0), m_asset.symbol, Qt::AlignLeft);

    if (!m_sparkLayer.isNull()) p.drawPixmap(spark.topLeft(), m_sparkLayer);
}

// ---- icon button ----------------------------------------------------------------------------

PressableIconButton::PressableIconButton(ShellIconPainter icon, QString label, std::function<void()> action, QWidget* parent)
    : ShellPressable(0.88, HapticKind::lightImpact, parent), m_icon(std::move(icon)), m_label(std::move(label))
{
    setAccessibleName(m_label);
    setToolTip(m_label);
    setOnTap(std::move(action));
    // Keyboard only: a click does not leave the focus outline behind.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSide, kSide);
    setInkRadius(10);
    setInkColors(WalletUiColors::at(WalletUiColors::primary(), 0.20), Qt::transparent);
    m_outlineAnim.setDuration(kOutlineMs);
    connect(&m_outlineAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_outline = v.toReal();
        // The outline is part of the cached picture, so each animation step needs a new one,
        // unlike a press step.
        invalidateContent();
    });
}

void PressableIconButton::setIcon(ShellIconPainter icon)
{
    m_icon = std::move(icon);
    invalidateContent();
}

void PressableIconButton::setLabel(const QString& label)
{
    if (label == m_label) return;
    m_label = label;
    setAccessibleName(label);
    setToolTip(label);
}

void PressableIconButton::drawContent(QPainter& p, const QRectF& box)
{
    // The inset of 1 leaves room for the outer half of the outline, which reaches 0.75 at its
    // widest.
    const QRectF shape = box.adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kCardDark));
    p.drawRoundedRect(shape, 10, 10);
    // Focus wins over hover; the two tints are not added together.
    const double tint = m_focused ? 0.18 : underMouse() ? 0.08 : 0.0;
    if (tint > 0) {
        p.setBrush(WalletUiColors::at(WalletUiColors::primary(), tint));
        p.drawRoundedRect(shape, 10, 10);
    }
    const QColor idle = QColor::fromRgba(kDivider);
    const QColor focus = WalletUiColors::accentGlow();
    // Blends each channel linearly from the idle to the focus colour while the pen grows along
    // with it. Halfway, at 0.5, the colour is the midpoint and the width 1.25.
    const QColor outline = QColor::fromRgbF(idle.redF() + (focus.redF() - idle.redF()) * m_outline,
                                            idle.greenF() + (focus.greenF() - idle.greenF()) * m_outline,
                                            idle.blueF() + (focus.blueF() - idle.blueF()) * m_outline);
    p.setPen(QPen(outline, 1.0 + 0.5 * m_outline));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(shape, 10, 10);
    if (m_icon) m_icon(p, box.adjusted(9, 9, -9, -9), Qt::white);
}

void PressableIconButton::paintContent(QPainter& painter)
{
    ShellPressable::paintContent(painter);
    // The ink lies over the picture, so its ripple never redraws the content.
    paintInk(painter, roundedShape(QRectF(rect()).adjusted(1, 1, -1, -1), 10));
}

void PressableIconButton::enterEvent(QEnterEvent* event)
{
    ShellPressable::enterEvent(event);
    // The hover tint is read from underMouse() while drawing and then cached, so entering and
    // leaving both have to renew the picture.
    invalidateContent();
}

void PressableIconButton::leaveEvent(QEvent* event)
{
    ShellPressable::leaveEvent(event);
    invalidateContent();
}

void PressableIconButton::focusInEvent(QFocusEvent* event)
{
    ShellPressable::focusInEvent(event);
    // Focus gained by a mouse click is left out; every other reason, such as Tab, switches the
    // outline on.
    setFocused(event->reason() != Qt::MouseFocusReason);
}

void PressableIconButton::focusOutEvent(QFocusEvent* event)
{
    ShellPressable::focusOutEvent(event);
    setFocused(false);
}

void PressableIconButton::setFocused(bool focused)
{
    if (focused == m_focused) return;
    m_focused = focused;
    m_outlineAnim.stop();
    // Starts from the value now shown, so a reversal halfway does not jump. Losing focus at 0.4
    // fades from 0.4 to 0, still over the full 200 ms.
    m_outlineAnim.setStartValue(m_outline);
    m_outlineAnim.setEndValue(focused ? 1.0 : 0.0);
    m_outlineAnim.start();
    invalidateContent();
}

// ---- web pressable and small button ---------------------------------------------------------

WebPressable::WebPressable(Drawer drawer, QSize size, std::function<void()> action, QWidget* parent)
    : ShellPressable(0.96, HapticKind::none, parent), m_drawer(std::move(drawer)), m_size(size)
{
    setAction(std::move(action));
}

void WebPressable::setAction(std::function<void()> action)
{
    // Read before the move, after which the function object no longer tells whether an action was
    // given.
    const bool has = static_cast<bool>(action);
    setOnTap(std::move(action));
    // The interactive state and the accessible interface are touched only when an action appears
    // or disappears. Swapping one action for another leaves both as they are.
    if (has != isInteractive()) {
        setInteractive(has);
        // Assistive technologies keep the role they were first told; a new one is made on the
        // next query.
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    invalidateContent();
}

void WebPressable::setDrawer(Drawer drawer)
{
    m_drawer = std::move(drawer);
    invalidateContent();
}

void WebPressable::drawContent(QPainter& p, const QRectF& box)
{
    if (m_drawer) m_drawer(p, box);
}

SmallActionButton::SmallActionButton(QString label, std::function<void()> action, QWidget* parent)
    : WebPressable({}, QSize(120, 40), action, parent), m_label(std::move(label))
{
    // Set in the body because the base is constructed before m_label exists; until then the empty
    // drawer draws nothing. The closure uses this tile's own members, so it must not be handed to
    // another widget.
    setDrawer([this](QPainter& p, const QRectF& box) {
        // Asked at drawing time, so the fill follows setAction(), which invalidates the picture on
        // each call.
        const bool active = isInteractive();
        fillCard(p, box, 12, active ? QColor::fromRgba(kCardDark) : QColor(Qt::transparent), QColor::fromRgba(kDivider));
        p.setFont(tileFont(12, 700));
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        drawLine(p, box.adjusted(8, 0, -8, 0), m_label, Qt::AlignHCenter);
    });
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(40);
    // The base received a copy of the action, so it is still intact here. This second pass is what
    // also sets the enabled state.
    setSmallAction(std::move(action));
}

void SmallActionButton::setSmallAction(std::function<void()> action)
{
    const bool has = static_cast<bool>(action);
    setAction(std::move(action));
    // Without an action it is announced as a control that cannot be used now.
    setEnabled(has);
}

} // namespace corvane
