/*
 * Builds the wallet's home tab and keeps it in step with the shell, the settings and the admin
 * config. The constructor creates the lasting widgets in page order, connects the change signals
 * of those three objects to refresh(), and runs it once for the first fill. refresh() reads the
 * current state and updates banners, actions, header, card, chart and analytics in turn, using
 * cached values to skip much of the unchanged work. Input travels the other way: taps, typing and
 * chart scrubs call the shell, and the view follows when a later refresh reads the result. Several
 * buttons paint from members of the screen, so those members must be set before redraw() is
 * called.
 */
#include "features/redesign/home_screen.h"

#include "features/home/portfolio_chart.h"
#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/home_asset_section.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/announcement_banner.h"
#include "widgets/campaign_banner.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kCardDark = 0xFF111B2E;
constexpr QRgb kCardBorder = 0xFF22324F;
constexpr QRgb kRaised = 0xFF1A2B45;
constexpr int kSearchFocusDelayMs = 260;
/// Send and Swap while they are blocked.
constexpr QRgb kBlockedGrey = 0xFF8B9BB4;

QFont fontOf(qreal size, int weight, qreal spacing = 0)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.letterSpacing = spacing;
    return style.font();
}

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }

// Blends each channel linearly, alpha included: t = 0 gives a, t = 1 gives b, and t = 0.25 takes a
// quarter of the way. Callers pass an animation progress between 0 and 1, which keeps the result
// inside the range QColor accepts.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Draws three outlined corner squares and two filled dots in the fourth corner. The sizes follow
// the shorter side of the rect: 20 x 20 gives a side of 16, cells of 6.4 and dots of 2.24. The
// painter state is saved and restored, so pen and brush changes do not reach the caller.
void paintQrGlyph(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height()) * 0.8;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal cell = side * 0.4;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, std::max<qreal>(1.4, side / 12)));
    p.setBrush(Qt::NoBrush);
    for (const QPointF& at : {box.topLeft(), QPointF(box.right() - cell, box.top()), QPointF(box.left(), box.bottom() - cell)})
        p.drawRoundedRect(QRectF(at, QSizeF(cell, cell)), cell * 0.2, cell * 0.2);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    const qreal dot = cell * 0.35;
    p.drawRect(QRectF(box.right() - cell + dot * 0.3, box.bottom() - cell + dot * 0.3, dot, dot));
    p.drawRect(QRectF(box.right() - dot, box.bottom() - dot, dot, dot));
    p.restore();
}

void paintTrendGlyph(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal s = std::min(rect.width(), rect.height());
    const QRectF b(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.6, s / 10));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(b.left() + s * 0.1, b.top() + s * 0.75);
    path.lineTo(b.left() + s * 0.4, b.top() + s * 0.45);
    path.lineTo(b.left() + s * 0.58, b.top() + s * 0.62);
    path.lineTo(b.left() + s * 0.9, b.top() + s * 0.3);
    p.drawPath(path);
    QPainterPath head;
    head.moveTo(b.left() + s * 0.68, b.top() + s * 0.3);
    head.lineTo(b.left() + s * 0.9, b.top() + s * 0.3);
    head.lineTo(b.left() + s * 0.9, b.top() + s * 0.52);
    p.drawPath(head);
    p.restore();
}

// Places the second row and column at s - cell, so the outer edges touch the square and the rest
// becomes the gap. For a 20 x 20 rect, s is 16 and a cell 6.72; the second cell starts at 9.28,
// which leaves a gap of 2.56.
void paintGridGlyph(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal s = std::min(rect.width(), rect.height()) * 0.8;
    const qreal cell = s * 0.42;
    const QPointF origin(rect.center().x() - s / 2, rect.center().y() - s / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c)
            p.drawRoundedRect(QRectF(origin + QPointF(c * (s - cell), r * (s - cell)), QSizeF(cell, cell)), 2, 2);
    }
    p.restore();
}

void paintNoConnectionGlyph(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal s = std::min(rect.width(), rect.height());
    // The arcs open upwards from this point, so it lies below the middle: the larger radius of
    // 0.75 s then reaches 0.45 s above the centre.
    const QPointF c(rect.center().x(), rect.center().y() + s * 0.3);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.4, s / 9));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 45 and spanning 90 degrees gives the upper quarter of the circle.
    for (qreal r : {s * 0.75, s * 0.48}) p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.setBrush(color);
    p.drawEllipse(c, s * 0.06, s * 0.06);
    p.drawLine(QPointF(rect.center().x() - s * 0.45, rect.center().y() - s * 0.4),
               QPointF(rect.center().x() + s * 0.45, rect.center().y() + s * 0.4));
    p.restore();
}

/// The portfolio card's surface: a dark diagonal gradient with a thin border.
class PortfolioCardFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, QColor(0xFF1A2A4A));
        fill.setColorAt(1, QColor(0xFF0C1424));
        p.setBrush(fill);
        p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
        // Half a pixel is taken off each side so that the one pixel border lies wholly inside the
        // widget instead of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    }
};

/// The chart box's look without enough points: a thin centred line and the grey notice.
class NoPriceData : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(WalletUiColors::at(WalletUiColors::muted, 0.35), 1));
        const qreal y = height() / 2.0;
        p.drawLine(QPointF(0, y), QPointF(width(), y));
        p.setFont(fontOf(12, 500));
        const QFontMetricsF metrics(p.font());
        const QString text = QStringLiteral("No price data available");
        const qreal w = metrics.horizontalAdvance(text) + 16;
        const QRectF label(width() / 2.0 - w / 2, y - metrics.height() / 2 - 2, w, metrics.height() + 4);
        // Painted after the line and before the text, so the box hides the line behind the notice.
        // The 16 extra pixels in its width leave 8 on either side of the words.
        p.fillRect(label, QColor(0xFF121C31));
        p.setPen(muted());
        p.drawText(label, Qt::AlignCenter, text);
    }
};

// Sets a widget's opacity through a graphics effect that is created on first use and then reused.
// The widget owns the effect and can hold just one, so an effect of another kind on it would be
// replaced.
void setFade(QWidget* widget, qreal opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    // A fully shown page draws itself, so its text stays crisp.
    effect->setEnabled(opacity < 1);
}

} // namespace

// ---- small views ----------------------------------------------------------------------------

DrawnPressable::DrawnPressable(Drawer drawer, QSize size, std::function<void()> action, QWidget* parent)
    : ShellPressable(0.96, HapticKind::selectionClick, parent), m_drawer(std::move(drawer)), m_size(size)
{
    setOnTap(std::move(action));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Call this after changing anything the drawer reads. The drawers capture the screen and read its
// members while painting, so the button cannot notice a new text or colour by itself.
void DrawnPressable::redraw()
{
    invalidateContent();
    update();
}

void DrawnPressable::setHintSize(QSize size)
{
    if (size == m_size) return;
    m_size = size;
    // Tells the parent layout that the hint changed; without it the button would keep its old
    // space until something else caused a new layout.
    updateGeometry();
}

void DrawnPressable::drawContent(QPainter& painter, const QRectF& box)
{
    // An empty drawer draws nothing; calling an empty std::function would throw in the middle of
    // painting.
    if (m_drawer) m_drawer(painter, box);
}

ChartRangeChip::ChartRangeChip(ChartRange range, std::function<void()> action, QWidget* parent)
    : ShellPressable(0.94, HapticKind::none, parent), m_range(range)
{
    setObjectName(QStringLiteral("rangeChip_") + chartRangeName(range));
    setAccessibleName(chartRangeLabel(range));
    setOnTap(std::move(action));
    setFixedSize(sizeHint());
    m_anim.setDuration(kChangeMs);
    // Each animation step stores the new progress and invalidates the drawn content, since the
    // pill, its border and its text are all coloured from m_progress.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        invalidateContent();
        update();
    });
}

// Moves the chip towards the selected or plain look. refreshChart() calls this for all chips on
// each pass, so an unchanged state must return early or a running animation would be restarted.
void ChartRangeChip::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    m_anim.stop();
    // Nobody sees a hidden chip change, so it jumps to the end state. This covers the first
    // refresh, which runs before the screen is shown.
    if (!isVisible()) {
        m_progress = selected ? 1 : 0;
        invalidateContent();
        update();
        return;
    }
    // Starts from the current progress, not from 0 or 1. A chip deselected when it has reached 0.4
    // runs from 0.4 back to 0 without a jump.
    m_anim.setStartValue(m_progress);
    m_anim.setEndValue(selected ? 1.0 : 0.0);
    m_anim.start();
}

void ChartRangeChip::drawContent(QPainter& p, const QRectF& box)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = box.adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = WalletUiColors::primary();
    // The progress is used as the fill's opacity: at 0 just the muted border is seen, at 1 the
    // pill is solid in the primary colour.
    fill.setAlphaF(m_progress);
    p.setBrush(fill);
    p.setPen(QPen(mix(WalletUiColors::at(WalletUiColors::muted, 0.4), WalletUiColors::primary(), m_progress), 1));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.setFont(fontOf(12, 700));
    p.setPen(mix(muted(), Qt::white, m_progress));
    p.drawText(box, Qt::AlignCenter, chartRangeLabel(m_range));
}

HomeHeadline::HomeHeadline(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeHeadline"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_fade.setDuration(kFadeMs);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
}

QFont HomeHeadline::textFont() const { return fontOf(34, 800); }

QSize HomeHeadline::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    // Both sizes are rounded up, because cutting off a fraction would clip the last glyph: a text
    // 120.2 wide asks for 121.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))), static_cast<int>(std::ceil(metrics.height()))};
}

// Replaces the headline, either at once or by cross-fading from the old text. Setting a new text
// without a fade also ends a fade in progress.
void HomeHeadline::setText(const QString& text, bool fade)
{
    // The same text without a fade changes nothing, so repeated refreshes leave a running fade
    // alone. A requested fade still goes through when the text is equal.
    if (text == m_text && !fade) return;
    // The old text must be kept before it is overwritten, as paintEvent() draws it while the fade
    // runs.
    m_previous = m_text;
    m_text = text;
    updateGeometry();
    m_fade.stop();
    if (fade && isVisible()) {
        m_progress = 0;
        m_fade.start();
    } else {
        m_progress = 1;
    }
    update();
}

void HomeHeadline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(textFont());
    p.setPen(Qt::white);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    // While fading, both texts share the same rect with opposite opacities: at 0.25 the old one is
    // drawn at 0.75 and the new one at 0.25. Once the fade is over this block is skipped and the
    // new text is drawn at full opacity.
    if (m_progress < 1) {
        p.setOpacity(1 - m_progress);
        p.drawText(rect(), flags, m_previous);
        p.setOpacity(m_progress);
    }
    p.drawText(rect(), flags, m_text);
}

CrossFadeRows::CrossFadeRows(QWidget* first, QWidget* second, QWidget* parent) : QWidget(parent), m_rows{first, second}
{
    // The rows may arrive without a parent, as they do from buildHeader(). Changing the parent
    // hides a widget in Qt, so the apply(0) below is also what makes the first row visible.
    for (QWidget* row : m_rows) row->setParent(this);
    m_fade.setDuration(kFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply(0);
}

// Switches between the rows, with a fade if one is asked for and the widget is visible. m_second
// is set before apply() runs, so mouse input goes to the target row from the first step of the
// fade.
void CrossFadeRows::showSecond(bool second, bool animate)
{
    if (second == m_second) return;
    m_second = second;
    const qreal target = second ? 1 : 0;
    m_fade.stop();
    if (animate && isVisible()) {
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_rows[1]->graphicsEffect());
        // A fade that is reversed midway goes on from the second row's present opacity: turned
        // back at 0.3, it runs from 0.3 to 0. If that row is not visible, the fade starts from the
        // end opposite to the target.
        const qreal from = m_rows[1]->isVisible() && effect ? effect->opacity() : 1 - target;
        m_fade.setStartValue(from);
        m_fade.setEndValue(target);
        m_fade.start();
    } else {
        apply(target);
    }
}

// Here t is the opacity of the second row, and the first gets the rest. A row that reaches zero is
// hidden as well, so both are shown just while t lies strictly between 0 and 1.
void CrossFadeRows::apply(qreal t)
{
    setFade(m_rows[0], 1 - t);
    setFade(m_rows[1], t);
    m_rows[0]->setVisible(t < 1);
    m_rows[1]->setVisible(t > 0);
    // Only the row being shown takes input while they fade.
    m_rows[0]->setAttribute(Qt::WA_TransparentForMouseEvents, m_second);
    m_rows[1]->setAttribute(Qt::WA_TransparentForMouseEvents, !m_second);
}

QSize CrossFadeRows::sizeHint() const
{
    // Takes the larger of the two hints in each direction, so the header keeps one height and the
    // page below does not shift when the rows change places.
    return {std::max(m_rows[0]->sizeHint().width(), m_rows[1]->sizeHint().width()),
            std::max(m_rows[0]->sizeHint().height(), m_rows[1]->sizeHint().height())};
}

void CrossFadeRows::resizeEvent(QResizeEvent*)
{
    // There is no layout here: both rows fill the same rect on top of each other, which is what
    // lets one fade into the other.
    for (QWidget* row : m_rows) row->setGeometry(rect());
}

// ---- the screen -----------------------------------------------------------------------------

HomeScreen::HomeScreen(CorvaneRedesignShell& shell, QWidget* parent) : QWidget(parent), m_shell(&shell)
{
    setObjectName(QStringLiteral("homeScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new WalletScrollArea(this);
    m_scroll = scroll;
    m_scroll->setObjectName(QStringLiteral("homeTabScroll"));
    outer->addWidget(m_scroll);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("homePage"));
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 12, 20, 110);
    column->setSpacing(0);

    const AdminConfigModel& config = shell.adminConfig().config();
    m_announcement = new AnnouncementBanner(config.announcementBanner, config.announcementUrl, page);
    column->addWidget(m_announcement);
    // The list is kept as a member so that refreshBanners() can tell whether the active promotions
    // have changed since they were handed to the banner.
    m_promos = shell.adminConfig().activePromoBanners();
    m_campaign = new CampaignBanner(m_promos, page);
    column->addWidget(m_campaign);

    buildHeader(column);
    column->addSpacing(16);
    buildCard(column);

    m_analyticsHolder = new QWidget(page);
    m_analyticsHolder->setObjectName(QStringLiteral("analyticsHolder"));
    auto* analyticsLayout = new QVBoxLayout(m_analyticsHolder);
    analyticsLayout->setContentsMargins(0, 16, 0, 0);
    // Stays hidden until refreshAnalytics() has a card to show; otherwise its top margin of 16
    // would leave an empty strip on the page.
    m_analyticsHolder->hide();
    column->addWidget(m_analyticsHolder);
    column->addSpacing(16);

    buildActions(column);
    column->addStretch(1);
    scroll->setContent(page);

    // The pull callback holds a guarded pointer and not the reference, because the shell may be
    // destroyed while the callback still exists.
    QPointer<CorvaneRedesignShell> target(&shell);
    m_pull = new PullToRefresh(
        m_scroll,
        [target]() -> QCoro::Task<void> {
            // The outer lambda is not a coroutine itself; it hands on the shell's task. Without a
            // shell it still has to return a task, so a small coroutine that ends at once supplies
            // one. That inner lambda captures nothing, so its temporary object may vanish without
            // harm.
            if (!target) return []() -> QCoro::Task<void> { co_return; }();
            return target->loadLiveWalletData(true);
        },
        true, this);

    connect(&shell, &CorvaneRedesignShell::rebuilt, this, &HomeScreen::refresh);
    connect(&shell.settings(), &SettingsProvider::changed, this, &HomeScreen::refresh);
    connect(&shell.adminConfig(), &AdminConfigProvider::changed, this, &HomeScreen::refresh);
    // The first fill. It has to come after all widgets are built, since the refresh methods use
    // them without null checks.
    refresh();
}

// Builds two rows for the same place, the wallet chip with its buttons and the search field with
// its close button, and hands them to CrossFadeRows, which shows one at a time.
void HomeScreen::buildHeader(QVBoxLayout* column)
{
    auto* chipRow = new QWidget;
    chipRow->setObjectName(QStringLiteral("homeHeaderRow"));
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    // The chip is laid out from the right: first the arrow, then room for the badge of a
    // watch-only wallet, and the label gets what remains. The drawer reads m_walletLabel and
    // m_watchOnly, which refreshHeader() sets before it asks for a redraw.
    m_walletChip = new DrawnPressable(
        [this](QPainter& p, const QRectF& box) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF card = box.adjusted(0.5, 0.5, -0.5, -0.5);
            p.setBrush(QColor::fromRgba(kCardDark));
            p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
            p.drawRoundedRect(card, 14, 14);
            const QRectF icon(box.left() + 8, box.center().y() - 12, 24, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(WalletUiColors::primary(), 0.18));
            p.drawRoundedRect(icon, 7, 7);
            UiIcon(Glyph::wallet).paint(p, icon.adjusted(5, 5, -5, -5), WalletUiColors::primary());
            const QRectF arrow(box.right() - 26, box.center().y() - 8, 16, 16);
            UiIcon(Glyph::arrowDown).paint(p, arrow, muted());
            // This is the right limit for whatever is placed next. It moves left past the arrow
            // and then past the badge, with a gap of 6 each time.
            qreal right = arrow.left() - 6;
            p.setFont(fontOf(10, 800, 0.5));
            const QFontMetricsF badgeMetrics(p.font());
            QRectF badge;
            if (m_watchOnly) {
                const qreal w = badgeMetrics.horizontalAdvance(QStringLiteral("VIEW")) + 10;
                badge = QRectF(right - w, box.center().y() - 9, w, 18);
                right = badge.left() - 6;
            }
            p.setFont(fontOf(14, 700));
            const QFontMetricsF metrics(p.font());
            // On a very narrow chip the space left over can be negative; the width is held at 0 so
            // that the text is elided and not laid out backwards.
            const QRectF label(icon.right() + 10, box.top(), std::max<qreal>(0, right - icon.right() - 10), box.height());
            const QString text = metrics.elidedText(m_walletLabel, Qt::ElideRight, label.width());
            p.setPen(Qt::white);
            p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text);
            if (m_watchOnly) {
                const qreal textRight = label.left() + metrics.horizontalAdvance(text);
                // After a short label the badge moves up to the text; after a long one it keeps
                // its reserved place. On a chip 300 wide with a badge of 40, the reserved place is
                // 228. A label 80 wide starts at 42 and ends at 122, so the badge goes to 128.
                badge.moveLeft(std::min(badge.left(), textRight + 6));
                p.setPen(Qt::NoPen);
                p.setBrush(WalletUiColors::at(WalletUiColors::warning, 0.18));
                p.drawRoundedRect(badge, 6, 6);
                p.setFont(fontOf(10, 800, 0.5));
                p.setPen(amber());
                p.drawText(badge, Qt::AlignCenter, QStringLiteral("VIEW"));
            }
        },
        QSize(200, 44), [shell = m_shell] {
            if (shell) shell->showWalletSheet();
        }, chipRow);
    m_walletChip->setObjectName(QStringLiteral("walletChip"));
    m_walletChip->setCursor(Qt::PointingHandCursor);
    m_walletChip->setAttribute(Qt::WA_Hover);
    m_walletChip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_walletChip->setInkColors(WalletUiColors::at(WalletUiColors::primary(), 0.16), WalletUiColors::at(WalletUiColors::primary(), 0.08));
    chipLayout->addWidget(m_walletChip, 1);

    // The button callbacks below copy this guarded pointer and test it at the tap, so a tap after
    // the shell is gone does nothing.
    QPointer<CorvaneRedesignShell> shell = m_shell;
    m_searchButton = new PressableIconButton(shellIcon(UiIcon(Glyph::search)), QStringLiteral("Search assets"),
                                             [this] { openSearch(); }, chipRow);
    m_searchButton->setObjectName(QStringLiteral("homeSearchButton"));
    m_qrButton = new PressableIconButton(paintQrGlyph, QStringLiteral("Scan QR code"), [shell] {
        if (shell) shell->openQrScanner();
    }, chipRow);
    m_qrButton->setObjectName(QStringLiteral("homeQrButton"));
    m_settingsButton = new PressableIconButton(shellIcon(ShellGlyph::tune), QStringLiteral("Settings"), [shell] {
        if (shell) shell->changeTab(QStringLiteral("settings"));
    }, chipRow);
    m_settingsButton->setObjectName(QStringLiteral("homeSettingsButton"));
    for (PressableIconButton* button : {m_searchButton, m_qrButton, m_settingsButton}) chipLayout->addWidget(button);

    auto* searchRow = new QWidget;
    searchRow->setObjectName(QStringLiteral("homeSearchRow"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(0, 2, 0, 2);
    searchLayout->setSpacing(8);
    m_searchField = new QLineEdit(searchRow);
    m_searchField->setObjectName(QStringLiteral("homeSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search assets…"));
    m_searchField->setFixedHeight(40);
    m_searchField->setFont(fontOf(14, 500));
    // The left padding of 34 makes room for the magnifier, which covers x from 10 to 30 inside the
    // field. Change the two together.
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: #111B2E; color: white; border-radius: 12px;"
                                                " padding-left: 34px; border: 1px solid %1; }")
                                     .arg(WalletUiColors::at(WalletUiColors::primary(), 0.5).name(QColor::HexArgb)));
    auto* magnifier = new DrawnPressable(
        [](QPainter& p, const QRectF& box) { UiIcon(Glyph::search).paint(p, box.adjusted(2, 2, -2, -2), muted()); },
        QSize(20, 20), {}, m_searchField);
    // The icon lies over the field, so clicks must pass through it; otherwise a click on the
    // magnifier would not put the cursor into the field.
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    magnifier->setGeometry(10, 10, 20, 20);
    // Typing is written to the shell, which holds the search text. The comparison drops changes
    // that the shell already knows, so the two do not keep answering each other.
    connect(m_searchField, &QLineEdit::textChanged, this, [shell](const QString& text) {
        if (shell && text != shell->homeSearchText()) shell->setHomeSearchText(text);
    });
    // Return gives up the focus and nothing more: the text stays and the search row remains open.
    connect(m_searchField, &QLineEdit::returnPressed, m_searchField, [this] { m_searchField->clearFocus(); });
    searchLayout->addWidget(m_searchField, 1);
    m_closeSearch = new PressableIconButton(shellIcon(UiIcon(Glyph::close)), QStringLiteral("Close search"), [shell] {
        if (shell) shell->closeHomeSearch();
    }, searchRow);
    m_closeSearch->setObjectName(QStringLiteral("homeCloseSearchButton"));
    searchLayout->addWidget(m_closeSearch);

    // The order matters: refreshHeader() passes "search is open" to showSecond(), so the search
    // row must be the second one.
    m_header = new CrossFadeRows(chipRow, searchRow);
    m_header->setObjectName(QStringLiteral("homeHeader"));
    column->addWidget(m_header);
}

// Opens the search through the shell and prepares the field for typing. The row itself is switched
// by refreshHeader(), which follows the shell's homeSearchOpen().
void HomeScreen::openSearch()
{
    if (!m_shell) return;
    m_shell->openHomeSearch();
    m_searchField->setFocus();
    QPointer<QLineEdit> field = m_searchField;
    // Puts the cursor behind any text already in the field once the delay has passed. The field is
    // also the timer's context object, so the call is dropped if the field is destroyed first.
    QTimer::singleShot(kSearchFocusDelayMs, field, [field] {
        if (field) field->setCursorPosition(static_cast<int>(field->text().size()));
    });
}

// Creates the card from top to bottom, including parts that exclude each other: headline or
// skeleton, empty text or chart. Nothing is chosen here; refreshCard() and refreshChart() set
// texts and visibility.
void HomeScreen::buildCard(QVBoxLayout* column)
{
    QPointer<CorvaneRedesignShell> shell = m_shell;
    auto* card = new PortfolioCardFrame;
    m_card = card;
    m_card->setObjectName(QStringLiteral("portfolioCard"));
    auto* inner = new QVBoxLayout(m_card);
    inner->setContentsMargins(20, 18, 20, 18);
    inner->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new StyledLabel(QStringLiteral("TOTAL PORTFOLIO"),
                                   Theme::current().labelSmall.withWeight(700).withColor(muted()), m_card));
    top->addStretch(1);
    m_eye = new PressableIconButton(shellIcon(ShellGlyph::eye), QStringLiteral("Hide balance"), [shell] {
        if (!shell) return;
        Haptics::instance().selectionClick();
        shell->toggleBalanceHidden();
    }, m_card);
    m_eye->setObjectName(QStringLiteral("balanceEye"));
    top->addWidget(m_eye);
    inner->addLayout(top);

    // Shared by the offline pill and the refresh line, and it passes the same true as the pull
    // gesture. The returned task is not awaited: a QCoro task starts when it is called and runs on
    // after its Task object is dropped.
    auto forceReload = [shell] {
        if (shell) shell->loadLiveWalletData(true);
    };
    m_offlinePill = new DrawnPressable(
        [this](QPainter& p, const QRectF& box) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setFont(fontOf(12, 700));
            const QFontMetricsF metrics(p.font());
            // The width repeats the positions used below: 12 before the icon, 14 for it, 6, the
            // text with 2 spare pixels, 6, the refresh icon of 14 and 12 at the end. A text of 100
            // gives 166. A change to one of the positions must be made here too.
            const qreal w = 14 + 14 + 6 + metrics.horizontalAdvance(m_offlineText) + 6 + 14 + 12;
            const QRectF pill(box.left(), box.top() + 2, std::min(w, box.width()), box.height() - 4);
            p.setPen(QPen(WalletUiColors::at(WalletUiColors::warning, 0.4), 1));
            p.setBrush(WalletUiColors::at(WalletUiColors::warning, 0.14));
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            paintNoConnectionGlyph(p, QRectF(pill.left() + 12, pill.center().y() - 7, 14, 14), amber());
            p.setPen(amber());
            const QRectF text(pill.left() + 32, pill.top(), metrics.horizontalAdvance(m_offlineText) + 2, pill.height());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_offlineText);
            UiIcon(Glyph::refresh).paint(p, QRectF(text.right() + 6, pill.center().y() - 7, 14, 14), amber());
        },
        QSize(240, 30), forceReload, m_card);
    m_offlinePill->setObjectName(QStringLiteral("offlinePill"));
    inner->addSpacing(8);
    inner->addWidget(m_offlinePill);

    m_refreshLine = new DrawnPressable(
        [this](QPainter& p, const QRectF& box) {
            UiIcon(Glyph::refresh).paint(p, QRectF(box.left(), box.center().y() - 6, 12, 12), m_refreshColor);
            p.setFont(fontOf(12, 500));
            const QFontMetricsF metrics(p.font());
            const QRectF text(box.left() + 16, box.top(), box.width() - 16, box.height());
            p.setPen(m_refreshColor);
            // The text is elided to the space beside the icon, so a narrow card shortens the line
            // and does not draw past it.
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(m_refreshText, Qt::ElideRight, text.width()));
        },
        QSize(200, 20), forceReload, m_card);
    m_refreshLine->setObjectName(QStringLiteral("refreshLine"));
    inner->addSpacing(6);
    inner->addWidget(m_refreshLine);

    inner->addSpacing(8);
    m_headline = new HomeHeadline(m_card);
    inner->addWidget(m_headline);
    m_headlineSkeleton = new ShimmerSkeleton(36, CornerRadii::all(10), m_card);
    m_headlineSkeleton->setObjectName(QStringLiteral("headlinePlaceholder"));
    // The skeleton takes the headline's place while the wallet loads; refreshCard() shows exactly
    // one of the two.
    m_headlineSkeleton->setFixedSize(220, 36);
    inner->addWidget(m_headlineSkeleton);

    inner->addSpacing(4);
    m_priceStatus = new StyledLabel(QString(), Theme::current().bodySmall.withColor(muted()), m_card);
    m_priceStatus->setObjectName(QStringLiteral("priceStatus"));
    inner->addWidget(m_priceStatus);

    m_unpricedChip = new DrawnPressable(
        [this](QPainter& p, const QRectF& box) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setFont(fontOf(12, 700));
            const QFontMetricsF metrics(p.font());
            // The chip is as wide as its text plus 10 on either side, but never wider than the
            // button's own box.
            const QRectF chip(box.left(), box.top() + 2, std::min(box.width(), metrics.horizontalAdvance(m_unpricedText) + 20),
                              box.height() - 4);
            p.setPen(QPen(WalletUiColors::at(WalletUiColors::muted, 0.4), 1));
            p.setBrush(QColor::fromRgba(kRaised));
            p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
            p.setPen(muted());
            p.drawText(chip, Qt::AlignCenter, m_unpricedText);
        },
        QSize(160, 28), [shell] {
            // The assets are read at the tap and not when the card is built, so the sheet gets the
            // shell's list of that moment.
            if (shell) showUnpricedAssetsSheet(shell, shell->assets());
        }, m_card);
    m_unpricedChip->setObjectName(QStringLiteral("unpricedChip"));
    inner->addSpacing(8);
    inner->addWidget(m_unpricedChip);

    inner->addSpacing(16);
    m_chartEmpty = new StyledLabel(QStringLiteral("Add assets to see your portfolio performance."),
                                   Theme::current().bodySmall.withColor(muted()), m_card);
    m_chartEmpty->setObjectName(QStringLiteral("chartEmptyText"));
    m_chartEmpty->setFixedHeight(44);
    inner->addWidget(m_chartEmpty);

    m_chartColumn = new QWidget(m_card);
    m_chartColumn->setObjectName(QStringLiteral("chartArea"));
    auto* chartLayout = new QVBoxLayout(m_chartColumn);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);
    m_pillHolder = new QWidget(m_chartColumn);
    auto* pillLayout = new QHBoxLayout(m_pillHolder);
    pillLayout->setContentsMargins(0, 0, 0, 6);
    // The stretch is the first item in this layout. refreshChart() inserts the pill at index 0,
    // ahead of it, which keeps the pill at the left edge.
    pillLayout->addStretch(1);
    chartLayout->addWidget(m_pillHolder);

    // Holds three pages, of which refreshChart() picks one: the skeleton, the chart or the notice.
    // The fixed height keeps the range chips in place when the page changes.
    m_chartBox = new QStackedWidget(m_chartColumn);
    m_chartBox->setObjectName(QStringLiteral("chartBox"));
    m_chartBox->setFixedHeight(160);
    m_chartLoading = new ShimmerSkeleton(160, CornerRadii::all(14));
    m_chartBox->addWidget(m_chartLoading);
    PortfolioChart::Options options;
    options.color = QColor::fromRgba(WalletUiColors::success);
    options.showEndDot = true;
    options.lineWidth = 2;
    // While the chart is scrubbed, its value goes to the shell. refreshCard() then shows
    // chartTouchValue() as the headline for as long as chartTouchActive() holds.
    options.onScrub = [shell](double value) {
        if (shell) shell->scrubChart(value);
    };
    options.onScrubEnd = [shell] {
        if (shell) shell->endChartScrub();
    };
    m_chart = new PortfolioChart({}, std::move(options));
    m_chart->setObjectName(QStringLiteral("homePortfolioChart"));
    m_chartBox->addWidget(m_chart);
    m_noData = new NoPriceData;
    m_noData->setObjectName(QStringLiteral("chartNoData"));
    m_chartBox->addWidget(m_noData);
    chartLayout->addWidget(m_chartBox);
    chartLayout->addSpacing(10);

    // The chips sit in a scroll area with both bars turned off, so a card too narrow for the whole
    // row can still give it its full width.
    auto* chipsScroll = new QScrollArea(m_chartColumn);
    chipsScroll->setObjectName(QStringLiteral("rangeChips"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFixedHeight(30);
    chipsScroll->viewport()->setAutoFillBackground(false);
    auto* chipRow = new QWidget;
    chipRow->setAutoFillBackground(false);
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(6);
    for (ChartRange range : {ChartRange::d1, ChartRange::w1, ChartRange::m1, ChartRange::m3, ChartRange::y1, ChartRange::all}) {
        // The range is copied into the callback. The chip does not mark itself as selected: the
        // tap changes the shell's range, and refreshChart() sets the mark on all chips from there.
        auto* chip = new ChartRangeChip(range, [shell, range] {
            if (!shell) return;
            Haptics::instance().selectionClick();
            shell->selectChartRange(range);
        }, chipRow);
        chipLayout->addWidget(chip);
        m_rangeChips.append(chip);
    }
    chipLayout->addStretch(1);
    chipsScroll->setWidget(chipRow);
    // Taking the row turns its background filling on; the card's gradient must show through.
    chipRow->setAutoFillBackground(false);
    chartLayout->addWidget(chipsScroll);
    inner->addWidget(m_chartColumn);

    column->addWidget(m_card);
}

void HomeScreen::buildActions(QVBoxLayout* column)
{
    QPointer<CorvaneRedesignShell> shell = m_shell;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The tiles are appended in the order actionItems() returns them, and refreshActions() later
    // pairs the two lists by index. The number and order of the items must therefore not depend on
    // the wallet's state.
    for (const ActionItem& item : actionItems()) {
        auto* tile = new ActionTile(item);
        tile->setObjectName(QStringLiteral("action_") + item.label);
        row->addWidget(tile, 1);
        m_actions.append(tile);
    }
    column->addLayout(row);
    column->addSpacing(16);

    m_section = new HomeAssetSection(*m_shell);
    column->addWidget(m_section);
    column->addSpacing(16);

    auto* secondary = new QHBoxLayout;
    secondary->setContentsMargins(0, 0, 0, 0);
    secondary->setSpacing(8);
    const QList<std::tuple<QString, ShellIconPainter, QColor>> tiles{
        {QStringLiteral("Bridge"), shellIcon(ShellGlyph::swapHorizontal), WalletUiColors::accentGlow()},
        {QStringLiteral("Earn"), paintTrendGlyph, QColor::fromRgba(WalletUiColors::success)},
        {QStringLiteral("More"), paintGridGlyph, WalletUiColors::accentGlow()},
    };
    // Runs parallel to the list of tiles above and is read with the same index, so an entry added,
    // removed or moved in one needs the same change in the other.
    const QList<std::function<void()>> secondaryActions{
        [shell] {
            if (shell) shell->openBrowserAt(CorvaneRedesignShell::kBridgeUrl);
        },
        [shell] {
            if (shell) shell->openBrowserAt(CorvaneRedesignShell::kEarnUrl);
        },
        [shell] {
            if (shell) shell->changeTab(QStringLiteral("discover"));
        },
    };
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const auto& [label, icon, color] = tiles[i];
        auto* tile = new SecondaryActionTile(label, icon, color, secondaryActions[i]);
        tile->setObjectName(QStringLiteral("secondary_") + label);
        secondary->addWidget(tile, 1);
        m_secondary.append(tile);
    }
    column->addLayout(secondary);
}

// ---- following the shell --------------------------------------------------------------------

QString HomeScreen::walletChipLabel() const { return m_walletLabel; }
// isVisibleTo() asks whether the pill would show if this screen were shown. The answer is
// therefore right even while the screen itself is hidden, for instance behind another tab.
QString HomeScreen::offlinePillText() const { return m_offlinePill->isVisibleTo(this) ? m_offlineText : QString(); }
QWidget* HomeScreen::chartBox() const { return m_chartBox; }
// The pill is kept when its holder is hidden, so a non-null pointer alone does not mean that it is
// on view; a hidden pill is reported as null.
DeltaPill* HomeScreen::deltaPill() const { return m_pill && m_pill->isVisibleTo(this) ? m_pill : nullptr; }
PortfolioAnalyticsCard* HomeScreen::analyticsCard() const
{
    return m_analytics && m_analyticsHolder->isVisibleTo(this) ? m_analytics : nullptr;
}

// Describes the three main actions for the present state. The colour is fixed when the list is
// made, while the callbacks ask the shell again at the tap, so a tile that has not been refreshed
// yet still acts on the current state.
QList<ActionItem> HomeScreen::actionItems() const
{
    QPointer<CorvaneRedesignShell> shell = m_shell;
    const bool watchOnly = shell && shell->wallet().isWatchOnly();
    const bool swapOff = shell && shell->isSwapSwitchedOff();
    const QColor grey = QColor::fromRgba(kBlockedGrey);
    // The operator's switch is asked first, so a watch-only wallet still learns swap is off.
    std::function<void()> swap = [shell] {
        if (!shell) return;
        if (shell->isSwapSwitchedOff()) shell->showFeatureDisabledSnack();
        else if (shell->wallet().isWatchOnly()) shell->showWatchOnlyBlockedSnack();
        else shell->openSwapFlow();
    };
    // Send turns grey for a watch-only wallet, Swap also when it is switched off, and Receive
    // keeps its colour. A grey tile still has its callback, which explains the block with a snack.
    return {
        {QStringLiteral("Send"), shellIcon(UiIcon(Glyph::send)), watchOnly ? grey : WalletUiColors::primary(),
         [shell] {
             if (!shell) return;
             if (shell->wallet().isWatchOnly()) shell->showWatchOnlyBlockedSnack();
             else shell->openSendFlow();
         }},
        {QStringLiteral("Receive"), shellIcon(UiIcon(Glyph::receive)), QColor::fromRgba(WalletUiColors::success),
         [shell] {
             if (shell) shell->openReceiveFlow();
         }},
        {QStringLiteral("Swap"), shellIcon(UiIcon(Glyph::swap)), swapOff || watchOnly ? grey : WalletUiColors::accentGlow(),
         swap},
    };
}

void HomeScreen::refreshActions()
{
    const QList<ActionItem> items = actionItems();
    // Tiles and items are matched by position, and both lengths are checked so that neither list
    // is read past its end. The tiles stay the same objects; just their content is replaced.
    for (qsizetype i = 0; i < items.size() && i < m_actions.size(); ++i) m_actions[i]->setItem(items[i]);
}

void HomeScreen::refresh()
{
    // This check covers the methods called below, which use m_shell without testing it.
    // refreshChart() is also reached from waitForChart().
    if (!m_shell) return;
    refreshBanners();
    refreshActions();
    refreshHeader();
    refreshCard();
    refreshChart();
    refreshAnalytics();
}

void HomeScreen::refreshBanners()
{
    const AdminConfigModel& config = m_shell->adminConfig().config();
    // The banner is given new parameters when its text or link differs, so a refresh for some
    // other reason leaves it alone.
    if (m_announcement->message() != config.announcementBanner || m_announcement->linkUrl() != config.announcementUrl)
        m_announcement->setParameters(config.announcementBanner, config.announcementUrl);
    QList<CampaignConfig> promos = m_shell->adminConfig().activePromoBanners();
    if (promos != m_promos) {
        // The new list is stored before it is passed on, so the next refresh compares with what
        // the banner really received. The counter goes up once for each list handed over.
        m_promos = std::move(promos);
        m_campaign->setCampaigns(m_promos);
        ++m_campaignUpdates;
    }
}

void HomeScreen::refreshHeader()
{
    CorvaneRedesignShell& shell = *m_shell;
    WalletProvider& wallet = shell.wallet();
    const bool watchOnly = wallet.isWatchOnly();
    // The account index counts from 0 and the label from 1: account 0 is "Wallet 1". A watch-only
    // wallet gets a fixed name without a number.
    const QString label = watchOnly ? QStringLiteral("Watch Only") : QStringLiteral("Wallet %1").arg(wallet.currentAccountIndex() + 1);
    if (label != m_walletLabel || watchOnly != m_watchOnly) {
        m_walletLabel = label;
        m_watchOnly = watchOnly;
        m_walletChip->setAccessibleName(label);
        m_walletChip->redraw();
    }
    const bool open = shell.homeSearchOpen();
    // m_searchShown is empty until the first refresh, so this comparison is true then. has_value()
    // is still false at that point, and the header takes its first state without a fade; later
    // changes are animated.
    if (m_searchShown != open) {
        m_header->showSecond(open, m_searchShown.has_value());
        m_searchShown = open;
    }
    // Covers changes made by the shell, such as a cleared search. Equal text is left alone because
    // setText() would move the cursor to the end while the user types; the blocker keeps the
    // change from being sent back to the shell.
    if (m_searchField->text() != shell.homeSearchText()) {
        const QSignalBlocker blocker(m_searchField);
        m_searchField->setText(shell.homeSearchText());
    }
}

void HomeScreen::refreshCard()
{
    CorvaneRedesignShell& shell = *m_shell;
    WalletProvider& wallet = shell.wallet();
    const WalletDataState state = wallet.dataState();
    // Taken once, so that all ages in this pass are measured from the same moment.
    const QDateTime now = Clock::instance().now();

    const bool hidden = shell.balanceHidden();
    if (m_eyeHidden != hidden) {
        m_eyeHidden = hidden;
        m_eye->setIcon(shellIcon(hidden ? ShellGlyph::eyeOff : ShellGlyph::eye));
        // The label names what a tap will do and not the present state: with the balance hidden it
        // reads "Show balance".
        m_eye->setLabel(hidden ? QStringLiteral("Show balance") : QStringLiteral("Hide balance"));
    }

    // Stays empty in all other states, and an empty text hides the pill below.
    QString offline;
    if (state == WalletDataState::networkError) offline = QStringLiteral("Offline");
    else if (state == WalletDataState::partialError) offline = QStringLiteral("Some data unavailable");
    if (offline != m_offlineText) {
        m_offlineText = offline;
        m_offlinePill->setAccessibleName(offline);
        m_offlinePill->redraw();
    }
    m_offlinePill->setVisible(!offline.isEmpty());

    const std::optional<QDateTime> priceUpdate = wallet.lastPriceUpdate();
    // The shell's own update time comes first, and the last price update stands in when there is
    // none. With neither, the text stays empty and the line is hidden.
    const std::optional<QDateTime> reference = shell.lastUpdatedAt() ? shell.lastUpdatedAt() : priceUpdate;
    QString refreshText;
    QColor refreshColor = muted();
    if (reference) {
        refreshText = HomeFormat::lastUpdatedLabel(*reference, now);
        const qint64 age = reference->msecsTo(now);
        // The limit is 600000 ms, ten minutes. At 9 min 59 s the line is still grey; at 10 min it
        // turns amber and reads "Updated 10m ago".
        if (age >= 10 * 60000) refreshColor = amber();
    }
    if (refreshText != m_refreshText || refreshColor != m_refreshColor) {
        m_refreshText = refreshText;
        m_refreshColor = refreshColor;
        m_refreshLine->setAccessibleName(refreshText);
        m_refreshLine->redraw();
    }
    m_refreshLine->setVisible(!refreshText.isEmpty());

    const QList<ShellAsset>& rows = shell.assets();
    int unpriced = 0;
    bool approximate = false;
    for (const ShellAsset& row : rows) {
        // Counts just the assets that are held: an amount of 2 without a price counts, an amount
        // of 0 does not. One held stablecoin with an estimated price is enough to mark the whole
        // total with "~".
        if (!row.hasPrice && row.amount > 0) ++unpriced;
        if (row.amount > 0 && row.isStablecoinEstimate) approximate = true;
    }
    const QString symbol = HomeFormat::fiatSymbol(wallet.fiatCurrency());
    const QString prefix = approximate ? QStringLiteral("~") : QString();
    const double total = shell.portfolioTotal();
    const bool showFiat = shell.settings().showFiat();
    // The first case that applies wins: hidden balance, fiat turned off, scrubbed chart value,
    // unknown total, total. The dash stands for a zero that cannot be trusted: held assets without
    // a price, or a network error before any price arrived. An approximate 1234.5 in EUR reads
    // "~€1,234.50".
    QString headline;
    // A hidden balance gives away neither the amount nor the currency it is counted in.
    if (hidden) headline = QStringLiteral("$••••••");
    else if (!showFiat) headline = QStringLiteral("••••");
    else if (shell.chartTouchActive()) headline = prefix + symbol + HomeFormat::formatFiatFull(shell.chartTouchValue());
    else if ((state == WalletDataState::networkError && !priceUpdate && total == 0) || (total == 0 && unpriced > 0))
        headline = QStringLiteral("—");
    else headline = prefix + symbol + HomeFormat::formatFiatFull(total);
    // Scrubbing and hiding count as one state here. The headline fades when that state begins or
    // ends, while the values passing by during a scrub replace each other at once. On the first
    // pass there is no earlier state and so no fade.
    const bool masked = shell.chartTouchActive() || hidden;
    const bool fade = m_headlineMasked.has_value() && *m_headlineMasked != masked;
    m_headlineMasked = masked;
    m_headline->setText(headline, fade);
    const bool loading = state == WalletDataState::loading;
    // The text above is set even while loading, so the headline is up to date when it takes the
    // skeleton's place.
    m_headline->setVisible(!loading);
    m_headlineSkeleton->setVisible(loading);

    const bool stale = wallet.isPriceDataStale();
    QString status;
    // Without any price update, stale data means that prices are unavailable and fresh data that
    // they are still on their way. With one, stale data gives the warning and otherwise the age of
    // the prices is shown.
    if (!priceUpdate) status = stale ? QStringLiteral("Price data unavailable") : QStringLiteral("Loading prices…");
    else status = stale ? QStringLiteral("Prices may be stale") : HomeFormat::formatLastUpdated(*priceUpdate, now);
    if (m_priceStatus->text() != status) m_priceStatus->setText(status);
    const QColor statusColor = stale ? amber() : muted();
    if (m_priceStatus->textStyle().color != statusColor)
        m_priceStatus->setTextStyle(m_priceStatus->textStyle().withColor(statusColor));

    const QString unpricedText = unpriced > 0 ? QStringLiteral("+ %1 unpriced").arg(unpriced) : QString();
    if (unpricedText != m_unpricedText) {
        m_unpricedText = unpricedText;
        m_unpricedChip->setAccessibleName(unpricedText);
        m_unpricedChip->redraw();
    }
    // Visibility is set on each pass, outside the comparison: when the first refresh finds nothing
    // unpriced, the text is unchanged but the chip must still be hidden.
    m_unpricedChip->setVisible(unpriced > 0);
}

void HomeScreen::refreshChart()
{
    CorvaneRedesignShell& shell = *m_shell;
    const double total = shell.portfolioTotal();
    for (ChartRangeChip* chip : m_rangeChips) chip->setSelected(chip->range() == shell.chartRange());
    // Without a positive total the chart, its pill and the range chips give way to the hint, and
    // no series is requested. The chip marks were already updated above, so they are right when
    // the column returns.
    if (total <= 0) {
        m_chartState = ChartState::empty;
        m_chartEmpty->show();
        m_chartColumn->hide();
        return;
    }
    m_chartEmpty->hide();
    m_chartColumn->show();

    const SharedResult<QList<double>> future = shell.homeChartFutureFor();
    QList<double> series;
    if (!future.isFinished()) {
        m_chartState = ChartState::loading;
        // Starts one waiter for each run. Refreshes that come while the same run is going on find
        // it in m_waitingFor and do not add another coroutine.
        if (!m_waitingFor || !m_waitingFor->sharesRunWith(future)) {
            // Must be set before the call: waitForChart() compares this member with its own run to
            // decide whether the result still matters.
            m_waitingFor = future;
            waitForChart(future);
        }
    } else {
        if (future.value()) series = *future.value();
        // A line needs two points, so a series with one or none, and a failed one without a value,
        // shows the notice.
        m_chartState = series.size() >= 2 ? ChartState::chart : ChartState::noData;
    }

    const bool showPill = shell.settings().showFiat() && m_chartState == ChartState::chart;
    // Measured from the first point of the range to the current total, not to the last point of
    // the series. A first value of 200 and a total of 250 give a change of 50, or 25 percent.
    const double change = series.isEmpty() ? 0 : total - series.first();
    if (showPill) {
        // first() may be used here because the chart state guarantees at least two points. A
        // starting value of zero or less would make the division meaningless, so the percentage is
        // then 0.
        const double percent = series.first() > 0 ? change / series.first() * 100 : 0;
        const QString symbol = HomeFormat::fiatSymbol(shell.wallet().fiatCurrency());
        auto shown = std::make_tuple(symbol, change, percent);
        // The pill gets its values through its constructor, so a change means a new pill. The old
        // one is deleted first, which also takes it out of the layout. Equal values keep the
        // present pill.
        if (!m_pill || m_pillShown != shown) {
            delete m_pill;
            m_pill = new DeltaPill(symbol, change, percent, m_pillHolder);
            m_pill->setObjectName(QStringLiteral("homeDeltaPill"));
            static_cast<QHBoxLayout*>(m_pillHolder->layout())->insertWidget(0, m_pill);
            m_pillShown = shown;
        }
    }
    m_pillHolder->setVisible(showPill);

    switch (m_chartState) {
    case ChartState::loading: m_chartBox->setCurrentWidget(m_chartLoading); break;
    case ChartState::chart: {
        // No change counts as a gain and is drawn in the success colour. The same difference feeds
        // the pill, so line and pill rest on one number.
        m_chart->setColor(QColor::fromRgba(change >= 0 ? WalletUiColors::success : WalletUiColors::error));
        m_chart->setValues(series);
        m_chartBox->setCurrentWidget(m_chart);
        break;
    }
    // noData is the one state that gets here, as an empty portfolio has already returned above.
    default: m_chartBox->setCurrentWidget(m_noData); break;
    }
}

// Waits for a series and then refreshes the chart. The future is taken by value, so the coroutine
// owns a copy while it is suspended and does not depend on a variable of the caller.
QCoro::Task<void> HomeScreen::waitForChart(SharedResult<QList<double>> future)
{
    // The screen can be destroyed during the wait, and the coroutine would then resume with a
    // dangling this. The guarded pointer is what it tests before it touches a member.
    QPointer<HomeScreen> self(this);
    try {
        auto wait = future.wait();
        co_await std::move(wait);
    } catch (...) {
        // A failed series shows as one without points.
    }
    // self has to be tested first, because the other conditions read members. If another range was
    // chosen meanwhile, m_waitingFor holds a newer run, and the waiter of the older one ends
    // without touching the chart.
    if (!self || !m_waitingFor || !m_waitingFor->sharesRunWith(future)) co_return;
    // The result is not passed along: refreshChart() asks the shell for the series again and now
    // finds the run finished.
    refreshChart();
}

void HomeScreen::refreshAnalytics()
{
    CorvaneRedesignShell& shell = *m_shell;
    // While loading, the card is hidden but kept, so it can be shown again without rebuilding if
    // its inputs are the same afterwards.
    if (shell.isLoading()) {
        m_analyticsHolder->hide();
        return;
    }
    const QList<PortfolioAssetSnapshot>& snapshots = shell.analyticsSnapshots();
    const QString symbol = HomeFormat::fiatSymbol(shell.wallet().fiatCurrency());
    const bool showValues = shell.settings().showFiat();
    // The card depends on the snapshots, the currency symbol and the fiat setting, and is rebuilt
    // when one of them differs. The indices follow the order of the make_tuple() call below.
    if (!m_analyticsShown || std::get<0>(*m_analyticsShown) != snapshots || std::get<1>(*m_analyticsShown) != symbol ||
        std::get<2>(*m_analyticsShown) != showValues) {
        m_analyticsShown = std::make_tuple(snapshots, symbol, showValues);
        delete m_analytics;
        // May give no card for these snapshots. The inputs are remembered all the same, so it is
        // not tried again until one changes, and the holder stays hidden.
        m_analytics = PortfolioAnalyticsCard::tryBuild(snapshots, symbol, showValues, m_analyticsHolder);
        if (m_analytics) m_analyticsHolder->layout()->addWidget(m_analytics);
    }
    m_analyticsHolder->setVisible(m_analytics != nullptr);
}

} // namespace corvane
