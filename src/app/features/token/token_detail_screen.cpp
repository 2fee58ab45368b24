/*
 * Draws one token's page: balance, price chart, statistics, facts and recent transfers, with
 * buttons that lead to other screens. build() lays out the fixed widgets once; sync() then fills
 * them from the wallet and settings and runs again when either reports a change. The chart has a
 * path of its own: the selected range picks a cached or new load, a coroutine fills that load, and
 * syncChart() redraws if it is still the one on show. Code that touches the page after a wait
 * first checks a guarded pointer, because the page can be closed meanwhile.
 */
#include "features/token/token_detail_screen.h"

#include "core/security/secure_clipboard_service.h"
#include "core/verified_token.h"
#include "features/history/explorer_link_opener.h"
#include "features/redesign/home_format.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/clock.h"
#include "screens/screen_registry.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/chart_widget.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/stat_grid_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"
#include "widgets/security_badge_widget.h"

#include <QCoro/QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kGrey = 0xFF8B9BB4;
// Upper limit on transfer rows; a longer list gets a button to the full history below them.
constexpr int kShownTransfers = 5;

// Makes a label that wraps by default, so callers that need a single line switch wrapping off
// afterwards. The object name is optional and is read as Latin-1.
StyledLabel* label(const QString& text, const TextStyle& style, QWidget* parent, const char* name = nullptr)
{
    auto* l = new StyledLabel(text, style, parent);
    l->setWordWrap(true);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}

// A missing, NaN or infinite change counts as unknown, and the page then hides it or prints a dash
// instead of a number.
bool changeIsValid(const TokenModel& token)
{
    return token.priceChange24h && std::isfinite(*token.priceChange24h);
}

// A live price wins. Without one, a token that counts as a stablecoin estimate is priced at 1.0,
// and any other token has no price at all.
std::optional<double> effectivePrice(const TokenModel& token)
{
    if (token.priceUsd) return token.priceUsd;
    if (token.isStablecoinEstimate()) return 1.0;
    return std::nullopt;
}

// Tests the same conditions in the same order as effectivePrice(), so the source named matches the
// price shown. Keep the two in step: a token with no live price that is shown at 1.0 must read
// "Estimated" here.
QString priceSource(const TokenModel& token)
{
    if (token.priceUsd) return QStringLiteral("Live");
    if (token.isStablecoinEstimate()) return QStringLiteral("Estimated");
    return QStringLiteral("Unavailable");
}

// Cache key for one chart, such as 0xabc|ABC|1W. The address is lowered so that letter case cannot
// split one token into two entries, and the label is used rather than the day count because 1H and
// 1D both request one day.
QString chartKey(const TokenModel& token, const QString& range)
{
    return token.address.toLower() + u'|' + token.symbol + u'|' + range;
}

} // namespace

// ---- bottom action -------------------------------------------------------------------------

TokenBottomAction::TokenBottomAction(const QString& label, bool primary, std::function<void()> action, QWidget* parent)
    : Pressable(parent), m_label(label), m_primary(primary)
{
    // The label does more than name the button: it forms the object name here and selects the icon
    // in paintContent(), so changing the text changes both.
    setObjectName(QStringLiteral("tokenAction:") + label);
    setText(label);
    setInkRadius(12);
    PressMotion motion;
    motion.pressedScale = 0.97;
    motion.durationMs = 120;
    setPressMotion(motion);
    setOnTap(std::move(action));
    setMinimumHeight(60);
}

QSize TokenBottomAction::sizeHint() const { return {80, 60}; }

void TokenBottomAction::paintContent(QPainter& painter)
{
    const AppTheme& t = Theme::current();
    // Moving each edge in by half a pixel centres the one-pixel border on whole pixels and keeps
    // it inside the widget. A button 100 pixels wide gets a box from 0.5 to 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = m_primary ? WalletUiColors::at(t.primary, 0.9) : QColor(255, 255, 255, 13);
    const QColor border = m_primary ? WalletUiColors::at(WalletUiColors::primaryStrong(), 0.8) : QColor(255, 255, 255, 20);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
    // Drawn after the fill and before the icon and text, so the press effect tints the background
    // without covering the content.
    paintInk(painter, roundedShape(box, 12));
    // The icon is chosen by comparing the label text. A label other than these three falls through
    // to the add glyph, which is how "More" gets its icon.
    const Glyph glyph = m_label == QLatin1String("Receive") ? Glyph::receive
                        : m_label == QLatin1String("Send")  ? Glyph::send
                        : m_label == QLatin1String("Swap")  ? Glyph::swap
                                                            : Glyph::add;
    // Measured from the top of the box, the icon takes 10 to 28 and the text 32 to 52, which fits
    // the minimum height of 60. Subtracting 9, half of 18, centres the icon.
    UiIcon(glyph).paint(painter, QRectF(box.center().x() - 9, box.top() + 10, 18, 18), Qt::white);
    QFont font = t.font(t.labelMedium.withWeight(m_primary ? 700 : 600));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.left(), box.top() + 32, box.width(), 20), Qt::AlignHCenter | Qt::AlignVCenter, m_label);
}

// ---- static helpers ------------------------------------------------------------------------

const QList<TokenDetailScreen::ChartRange>& TokenDetailScreen::chartRanges()
{
    // Each entry holds the days to request, the tab label, the time window to cut the answer to,
    // and how many points to keep if that window holds too few. 1H requests a whole day and then
    // keeps the last 3600 seconds; from 1W upward there is no window and the points are used as
    // loaded. m_range is an index into this list, so its order is also the order of the tabs.
    static const QList<ChartRange> ranges{
        {1, QStringLiteral("1H"), std::chrono::seconds(3600), 12},
        {1, QStringLiteral("1D"), std::chrono::seconds(86400), 24},
        {7, QStringLiteral("1W"), std::nullopt, std::nullopt},
        {30, QStringLiteral("1M"), std::nullopt, std::nullopt},
        {365, QStringLiteral("1Y"), std::nullopt, std::nullopt},
        {1825, QStringLiteral("All"), std::nullopt, std::nullopt},
    };
    return ranges;
}

bool TokenDetailScreen::isVerifiedToken(const TokenModel& token, qint64 chainId)
{
    // The namespace prefix selects the free function. An unqualified call would find this member
    // first and recurse without end.
    return corvane::isVerifiedToken(token, chainId);
}

// Keeps the points newer than the window, or the last few points when fewer than two are left,
// since a line needs two. Take 24 hourly points, the newest 50 minutes old, and a window of 3600
// seconds: one point is kept, so the fallback of 12 returns the last 12 instead.
PriceChart TokenDetailScreen::filterChartForRange(const PriceChart& points, std::optional<std::chrono::seconds> window,
                                                  std::optional<int> fallback, const QDateTime& now)
{
    // Fewer than two points cannot be narrowed usefully, and a range without a window wants all of
    // them, so both pass through unchanged.
    if (points.size() < 2 || !window) return points;
    const QDateTime from = now.addSecs(-window->count());
    PriceChart kept;
    // The comparison is strict, so a point exactly one window old is dropped.
    for (const PricePoint& point : points)
        if (point.time > from) kept.append(point);
    if (kept.size() >= 2) return kept;
    const int n = fallback.value_or(12);
    // Takes the tail of the list, which is the newest part only if the points run from oldest to
    // newest. With 24 points and n at 12 this is mid(12).
    if (points.size() > n) return points.mid(points.size() - n);
    return points;
}

// Keeps the first ten and last four characters, so a hash of 66 characters becomes 17 with the
// dots. At 14 or fewer the two pieces would cover the whole hash, so it is returned as it is.
QString TokenDetailScreen::shortHash(const QString& hash)
{
    if (hash.size() >= 15) return hash.left(10) + QStringLiteral("...") + hash.right(4);
    return hash;
}

// ---- construction --------------------------------------------------------------------------

TokenDetailScreen::TokenDetailScreen(WalletProvider& wallet, SettingsProvider& settings, TokenModel token,
                                     Options options, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_settings(&settings), m_token(std::move(token)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("TokenDetailScreen"));
    // Options may bring their own loader; otherwise this default asks the wallet, with the days
    // alone for a native coin and with the address as well for other tokens. The guarded pointer
    // makes a call after the wallet's destruction return an empty chart. The captured pointer
    // lives in the lambda stored in m_options, which can go away during the wait, so it must not
    // be used after the co_await.
    if (!m_options.loadChart) {
        QPointer<WalletProvider> walletRef(&wallet);
        m_options.loadChart = [walletRef](TokenModel shown, int days) -> QCoro::Task<PriceChart> {
            if (!walletRef) co_return PriceChart{};
            if (shown.isNative) {
                auto loading = walletRef->loadNativePriceChart(days);
                co_return co_await std::move(loading);
            }
            auto loading = walletRef->loadTokenPriceChart(shown.address, days);
            co_return co_await std::move(loading);
        };
    }
    // Has to come first: the signal handlers, showChart(), sync() and loadSecurity() all write to
    // widgets created here.
    build();
    // With this object as the context, Qt drops the connection when the page is destroyed, so the
    // lambda cannot run on a dead page.
    connect(&wallet, &WalletProvider::changed, this, [this] { sync(); });
    connect(&settings, &SettingsProvider::changed, this, [this] {
        sync();
        // The chart's texts carry the selected currency's symbol.
        m_drawnChart = nullptr;
        // syncChart() does nothing while the same load is drawn in the same state, so m_drawnChart
        // is cleared first to force a redraw with the new currency symbol.
        syncChart();
    });
    showChart(cachedChart());
    sync();
    // Runs up to its first wait and then returns here. The discarded task does not cancel the
    // coroutine, which finishes on its own and calls sync() again.
    loadSecurity();
}

TokenDetailScreen::~TokenDetailScreen() = default;

void TokenDetailScreen::build()
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(kGrey);
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // App bar.
    {
        auto* bar = new QWidget(inner);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(12, 10, 12, 6);
        row->setSpacing(8);
        // The navigator is looked up at the click, not now, because the page may not sit inside
        // one while it is being built. If none is found, the click does nothing.
        auto* back = new FilledButton(QStringLiteral("\u2190"), [this] {
            if (Navigator* navigator = Navigator::of(this)) navigator->pop();
        }, FilledButton::Variant::outlined, bar);
        back->setToolTip(QStringLiteral("Back"));
        back->setObjectName(QStringLiteral("tokenBack"));
        row->addWidget(back);
        row->addStretch();
        auto* iconCircle = new QWidget(bar);
        iconCircle->setFixedSize(28, 28);
        iconCircle->setObjectName(QStringLiteral("tokenIconCircle"));
        iconCircle->setStyleSheet(QStringLiteral("#tokenIconCircle { background: rgba(255,255,255,20); border-radius: 14px; }"));
        auto* iconLayout = new QVBoxLayout(iconCircle);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        IpfsFallbackImage::Params params;
        params.url = m_token.iconUrl.value_or(QString());
        params.width = 28;
        params.height = 28;
        params.symbol = m_token.symbol;
        if (!m_token.isNative) params.tokenAddress = m_token.address;
        params.chainId = m_wallet->currentChain().chainId;
        params.candidateTimeout = std::chrono::milliseconds(3000);
        params.placeholder = label(m_token.symbol.isEmpty() ? QStringLiteral("?") : m_token.symbol.left(1),
                                   t.labelMedium.withColor(Qt::white), nullptr);
        iconLayout->addWidget(new IpfsFallbackImage(params, iconCircle));
        row->addWidget(iconCircle);
        auto* symbol = label(m_token.symbol, t.titleMedium.withWeight(700), bar, "tokenTitleSymbol");
        symbol->setWordWrap(false);
        symbol->setElide(true);
        row->addWidget(symbol);
        row->addWidget(new ChainBadge(m_wallet->currentChain().symbol, true, bar));
        row->addStretch();
        // Created with neither text nor action, because both depend on the wallet; sync() sets
        // them.
        m_favourite = new FilledButton(QString(), {}, FilledButton::Variant::outlined, bar);
        m_favourite->setObjectName(QStringLiteral("tokenFavourite"));
        row->addWidget(m_favourite);
        auto* history = new FilledButton(QString(), [this] { openHistory(); }, FilledButton::Variant::outlined, bar);
        history->setIcon(UiIcon(shell_tab::glyphIcon(ShellGlyph::history)));
        history->setToolTip(QStringLiteral("Transaction history"));
        history->setObjectName(QStringLiteral("tokenHistory"));
        row->addWidget(history);
        page->addWidget(bar);
    }

    auto* scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);

    // Header card.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        m_name = label(m_token.name, t.titleLarge.withWeight(700), body, "tokenName");
        // Limits a long name to two lines, with 4 pixels to spare: a line spacing of 28 gives 60.
        m_name->setMaximumHeight(QFontMetrics(t.font(t.titleLarge)).lineSpacing() * 2 + 4);
        top->addWidget(m_name, 1);
        m_chip = label(QString(), t.labelSmall.withWeight(700), body, "tokenVerificationChip");
        m_chip->setWordWrap(false);
        top->addWidget(m_chip, 0, Qt::AlignTop);
        // Stays empty until sync() has a running check or a finished report to show as a badge.
        m_badgeSlot = new QHBoxLayout;
        m_badgeSlot->setContentsMargins(0, 0, 0, 0);
        top->addLayout(m_badgeSlot);
        card->addLayout(top);
        auto* sub = new QHBoxLayout;
        sub->setSpacing(6);
        sub->addWidget(label(m_token.symbol.toUpper(), t.bodyMedium.withColor(muted), body));
        sub->addWidget(new ChainBadge(m_wallet->currentChain().symbol, false, body));
        m_subtitle = label(QString(), t.bodyMedium.withColor(muted), body, "tokenChainName");
        sub->addWidget(m_subtitle, 1);
        card->addLayout(sub);
        m_balance = label(QString(), t.headlineMedium.withWeight(700), body, "tokenBalance");
        card->addWidget(m_balance);
        auto* fiatRow = new QHBoxLayout;
        fiatRow->setSpacing(8);
        m_fiat = label(QString(), t.bodyMedium.withColor(muted), body, "tokenFiat");
        m_fiat->setWordWrap(false);
        fiatRow->addWidget(m_fiat);
        m_change = label(QString(), t.bodyMedium.withWeight(600), body, "tokenHeaderChange");
        m_change->setWordWrap(false);
        fiatRow->addWidget(m_change);
        fiatRow->addStretch();
        card->addLayout(fiatRow);
        column->addWidget(new AppCard(body));
    }

    // Chart card.
    {
        // This holder stays for the life of the page; syncChart() replaces only the content inside
        // it.
        m_chartArea = new QWidget;
        m_chartArea->setObjectName(QStringLiteral("tokenChartArea"));
        m_chartLayout = new QVBoxLayout(m_chartArea);
        m_chartLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new AppCard(m_chartArea));
    }

    // Statistics.
    {
        auto* grid = new QWidget(content);
        m_stats = new QGridLayout(grid);
        m_stats->setContentsMargins(0, 0, 0, 0);
        m_stats->setSpacing(10);
        column->addWidget(grid);
        m_freshness = label(QString(), TextStyle{11, 400, 0, 0, QColor::fromRgba(kGrey)}, content, "tokenFreshness");
        column->addWidget(m_freshness);
    }

    // Facts.
    {
        auto* body = new QWidget;
        m_facts = new QVBoxLayout(body);
        m_facts->setContentsMargins(0, 0, 0, 0);
        m_facts->setSpacing(8);
        m_facts->addWidget(label(QStringLiteral("Token Intelligence"), t.titleMedium.withWeight(700), body));
        m_factsRows = new QWidget(body);
        // Creating a layout with a widget as its parent installs it there, so the pointer need not
        // be kept; sync() reaches it again through layout().
        new QVBoxLayout(m_factsRows);
        m_factsRows->layout()->setContentsMargins(0, 0, 0, 0);
        m_factsRows->layout()->setSpacing(6);
        m_facts->addWidget(m_factsRows);
        auto* explorer = new FilledButton(QStringLiteral("Open in Explorer"), [this] { explorerAction(); },
                                          FilledButton::Variant::tonal, body);
        explorer->setObjectName(QStringLiteral("tokenOpenExplorer"));
        explorer->setIcon(Glyph::share);
        m_facts->addWidget(explorer, 0, Qt::AlignLeft);
        column->addWidget(new AppCard(body));
    }

    // Activity.
    column->addWidget(label(QStringLiteral("Activity"), t.titleMedium.withWeight(700), content));
    column->addWidget(label(QStringLiteral("Recent transfers for this asset"), t.bodySmall.withColor(muted), content));
    // The rows have a container of their own, so syncTransfers() can empty it without touching the
    // two headings above.
    m_transferRows = new QWidget(content);
    m_transfers = new QVBoxLayout(m_transferRows);
    m_transfers->setContentsMargins(0, 0, 0, 0);
    m_transfers->setSpacing(8);
    column->addWidget(m_transferRows);
    column->addStretch();
    scroll->setContent(content);
    page->addWidget(scroll, 1);
    (new PullToRefresh(scroll, [this] { return refresh(); }, true, this))->addRefreshKey(this);

    // Action bar.
    {
        auto* bar = new QWidget(inner);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(16, 8, 16, 12);
        row->setSpacing(8);
        row->addWidget(new TokenBottomAction(QStringLiteral("Receive"), true, [this] { openReceive(); }, bar), 1);
        row->addWidget(new TokenBottomAction(QStringLiteral("Send"), true, [this] { openSend(); }, bar), 1);
        row->addWidget(new TokenBottomAction(QStringLiteral("Swap"), false, [this] { openSwap(); }, bar), 1);
        row->addWidget(new TokenBottomAction(QStringLiteral("More"), false, [this] { openMoreActions(); }, bar), 1);
        page->addWidget(bar);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(inner));
}

// ---- charts --------------------------------------------------------------------------------

TokenDetailScreen::ChartState TokenDetailScreen::chartState() const
{
    // Before any load is on show the chart counts as running, not as empty or failed.
    return m_shownChart ? m_shownChart->state : ChartState::running;
}

// Returns the load for the selected range and starts one if the cache holds none. Loads are stored
// as soon as they start, so returning to a range that is still loading joins that load instead of
// requesting the data twice.
std::shared_ptr<TokenDetailScreen::ChartLoad> TokenDetailScreen::cachedChart()
{
    const QString key = chartKey(m_token, chartRanges().at(m_range).label);
    if (const auto found = m_chartCache.constFind(key); found != m_chartCache.constEnd()) return *found;
    std::shared_ptr<ChartLoad> load = startChartLoad(m_range);
    m_chartCache.insert(key, load);
    return load;
}

// Starts a new load without looking in the cache and returns it, usually still running. If the
// loader answers without waiting, the load is already finished on return, before it is on show;
// showChart() then draws the finished state directly.
std::shared_ptr<TokenDetailScreen::ChartLoad> TokenDetailScreen::startChartLoad(int range)
{
    auto load = std::make_shared<ChartLoad>();
    ++m_chartLoadsStarted;
    runChartLoad(load, range);
    return load;
}

// Fills the load it is given. Results go into the shared load and not into the page, so a load
// that outlives the page still has a valid place to write. After the wait, only that load, local
// copies and the guarded pointer are used.
QCoro::Task<void> TokenDetailScreen::runChartLoad(std::shared_ptr<ChartLoad> load, int range)
{
    QPointer<TokenDetailScreen> self(this);
    const ChartRange chosen = chartRanges().at(range);
    try {
        auto loading = m_options.loadChart(m_token, chosen.days);
        PriceChart points = co_await std::move(loading);
        // The points are stored before the state changes, so a load marked finished has its final
        // points. The window is counted back from the time the data arrives, not from the time of
        // the request.
        load->points = filterChartForRange(points, chosen.window, chosen.fallbackPoints, Clock::instance().now().toLocalTime());
        load->state = ChartState::finished;
    } catch (...) {
        // A failure in the loader, even before its first wait, or in the filter ends here and is
        // drawn as the card with the Retry button.
        load->state = ChartState::failed;
    }
    // Redraws only if the page still exists and still shows this load. A slow 1Y answer that
    // arrives after a switch to 1D fills its own load and leaves the 1D chart alone.
    if (self && self->m_shownChart == load) self->syncChart();
}

// Sets the load on show before drawing, because syncChart() reads it from the member. A load still
// running draws the placeholder, and runChartLoad() redraws when it ends.
void TokenDetailScreen::showChart(std::shared_ptr<ChartLoad> load)
{
    m_shownChart = std::move(load);
    syncChart();
}

void TokenDetailScreen::changeRange(int index)
{
    // Tapping the selected tab changes nothing, and an index outside the list must not reach at(),
    // which requires a valid one.
    if (index < 0 || index >= chartRanges().size() || index == m_range) return;
    m_range = index;
    showChart(cachedChart());
}

// Goes past the cache on purpose: cachedChart() would hand back the load already stored for this
// range, finished or failed.
void TokenDetailScreen::retryChart() { showChart(startChartLoad(m_range)); }

// Rebuilds the content of the chart card from the load on show: a placeholder while running, a
// retry block after a failure, a chart with two or more points, and an empty notice otherwise.
void TokenDetailScreen::syncChart()
{
    if (!m_shownChart) return;
    const ChartState state = m_shownChart->state;
    // Repeated calls are cheap: when the same load is already drawn in the same state, the content
    // stays and its fade does not start again.
    if (m_drawnChart == m_shownChart.get() && m_drawnChartState == state && m_chartContent) return;
    m_drawnChart = m_shownChart.get();
    m_drawnChartState = state;
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(kGrey);
    // Deletion is deferred because this can run from a click on the Retry button or a range tab,
    // both of which live inside this content. Deleting it at once would destroy a widget whose
    // handler is still running.
    if (m_chartContent) m_chartContent->deleteLater();
    m_chartContent = new QWidget(m_chartArea);
    auto* column = new QVBoxLayout(m_chartContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Adds the range tabs at the end of the column, so the chart and empty branches call it last.
    // The loading and failed states have no tabs.
    const auto tabs = [this, &column] {
        QStringList labels;
        for (const ChartRange& range : chartRanges()) labels.append(range.label);
        QPointer<TokenDetailScreen> self(this);
        auto* tabsWidget = new SegmentTabs(labels, m_range, [self](int index) {
            if (self) self->changeRange(index);
        }, m_chartContent);
        tabsWidget->setObjectName(QStringLiteral("tokenRangeTabs"));
        column->addWidget(tabsWidget);
    };
    if (state == ChartState::running) {
        m_chartContent->setObjectName(QStringLiteral("tokenChartLoading"));
        // The same 210 pixels as the failed block below, so the card does not jump when loading
        // ends in an error.
        column->addWidget(new ShimmerSkeleton(210, CornerRadii{12, 12, 12, 12}, m_chartContent));
    } else if (state == ChartState::failed) {
        m_chartContent->setObjectName(QStringLiteral("tokenChartFailed"));
        auto* block = new QWidget(m_chartContent);
        block->setFixedHeight(210);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->addStretch();
        blockColumn->addWidget(label(QStringLiteral("\u26A0"), t.titleLarge.withColor(muted), block), 0, Qt::AlignHCenter);
        blockColumn->addWidget(label(QStringLiteral("Chart unavailable"), t.bodyMedium.withColor(muted), block, "tokenChartUnavailable"),
                               0, Qt::AlignHCenter);
        auto* retry = new FilledButton(QStringLiteral("Retry"), [this] { retryChart(); }, FilledButton::Variant::tonal, block);
        retry->setObjectName(QStringLiteral("tokenChartRetry"));
        blockColumn->addWidget(retry, 0, Qt::AlignHCenter);
        blockColumn->addStretch();
        column->addWidget(block);
    } else if (m_shownChart->points.size() >= 2) {
        m_chartContent->setObjectName(QStringLiteral("tokenChartTrend"));
        QVector<double> values;
        for (const PricePoint& point : m_shownChart->points) values.append(point.value);
        const double first = values.first();
        const double last = values.last();
        // Percent change from the first to the last point shown, so it follows the selected range
        // and not 24 hours: 2.00 to 2.50 gives 0.50 / 2.00 * 100 = 25. A first value of zero would
        // divide by zero and counts as no change.
        const double change = first != 0 ? (last - first) / first * 100 : 0;
        const QColor colour = QColor::fromRgba(change >= 0 ? kGreen : kRed);
        // The chart's values are in the selected currency; they carry its symbol.
        const QString symbol = fiatSymbol(m_settings ? m_settings->currency() : QStringLiteral("USD"));
        column->addWidget(label(QStringLiteral("Price trend"), t.bodySmall.withColor(muted), m_chartContent));
        auto* row = new QHBoxLayout;
        // A last value of zero or below is shown as a dash, not as a price.
        row->addWidget(label(last > 0 ? symbol + QString::number(last, 'f', 2) : QStringLiteral("\u2014"),
                             t.titleLarge.withWeight(700), m_chartContent, "tokenChartLast"));
        row->addWidget(label((change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change, 'f', 2) + u'%',
                             t.bodyMedium.withWeight(600).withColor(colour), m_chartContent, "tokenChartChange"));
        row->addStretch();
        column->addLayout(row);
        auto* chart = new ChartWidget(values, colour, std::chrono::milliseconds(420), false, symbol, m_chartContent);
        chart->setObjectName(QStringLiteral("tokenChart"));
        chart->setFixedHeight(148);
        column->addWidget(chart);
        tabs();
    } else {
        m_chartContent->setObjectName(QStringLiteral("tokenChartEmpty"));
        column->addWidget(label(QStringLiteral("Price trend"), t.bodySmall.withColor(muted), m_chartContent));
        auto* block = new QWidget(m_chartContent);
        block->setFixedHeight(148);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->addStretch();
        auto* trend = shell_tab::glyphLabel(ShellGlyph::trending, muted, 32);
        trend->setParent(block);
        blockColumn->addWidget(trend, 0, Qt::AlignHCenter);
        blockColumn->addWidget(label(QStringLiteral("No price history available"), t.bodyMedium.withColor(muted), block,
                                     "tokenChartNoHistory"),
                               0, Qt::AlignHCenter);
        blockColumn->addStretch();
        column->addWidget(block);
        tabs();
    }
    m_chartLayout->addWidget(m_chartContent);
    // Each state fades in over the one before.
    auto* effect = new QGraphicsOpacityEffect(m_chartContent);
    // Fully transparent from the start, so the new content does not flash at full strength before
    // the animation's first step.
    effect->setOpacity(0);
    m_chartContent->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", m_chartContent);
    fade->setDuration(300);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Removes the effect once the fade is over, since Qt draws a widget with a graphics effect
    // through an extra off-screen step. If the content is replaced in mid-fade, the effect and the
    // animation are deleted with it as its children.
    connect(fade, &QPropertyAnimation::finished, m_chartContent, [content = QPointer<QWidget>(m_chartContent)] {
        if (content) content->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- security ------------------------------------------------------------------------------

QCoro::Task<void> TokenDetailScreen::loadSecurity()
{
    // A native coin or a blank address has no contract to check. Leaving before the loading flag
    // is set means no badge appears for them.
    if (m_token.isNative || m_token.address.trimmed().isEmpty()) co_return;
    QPointer<TokenDetailScreen> self(this);
    // Set and drawn before the wait, so the badge shows its loading form while the check runs.
    m_securityLoading = true;
    sync();
    const qint64 chainId = m_wallet->currentChain().chainId;
    try {
        auto checking = GoPlusSecurityService::checkToken(m_token.address, chainId);
        std::optional<TokenSecurityReport> report = co_await std::move(checking);
        // The page may have been closed during the wait, so this test must come before any member
        // is written.
        if (!self) co_return;
        m_securityReport = std::move(report);
        m_securityLoading = false;
    } catch (...) {
        // A failed check clears the loading flag and stores no report, so the sync() below removes
        // the badge instead of showing a result.
        if (!self) co_return;
        m_securityLoading = false;
    }
    sync();
}

// ---- navigation and actions ----------------------------------------------------------------

QString TokenDetailScreen::addressHint() const
{
    // The wallet's own address, or an empty string when the wallet is gone or has none. It takes
    // the place of the contract address wherever the token is native.
    if (!m_wallet || !m_wallet->address()) return {};
    return *m_wallet->address();
}

// Looks up the navigator when called and passes guarded pointers on, since the page can close
// while the other screen is opening. Nothing of this page is used after the wait. The receive,
// send and swap methods follow the same pattern.
QCoro::Task<void> TokenDetailScreen::openHistory()
{
    auto opening = openScreen(ScreenRegistry::instance().historyScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this));
    co_await std::move(opening);
}

QCoro::Task<void> TokenDetailScreen::openReceive()
{
    auto opening = openScreen(ScreenRegistry::instance().receiveScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this));
    co_await std::move(opening);
}

QCoro::Task<void> TokenDetailScreen::openSend()
{
    // The flag and the address have to agree: a native coin passes false with no address, any
    // other token passes true with its address.
    const std::optional<QString> address = m_token.isNative ? std::nullopt : std::optional<QString>(m_token.address);
    auto opening = openScreen(ScreenRegistry::instance().sendScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this), !m_token.isNative, address);
    co_await std::move(opening);
}

QCoro::Task<void> TokenDetailScreen::openSwap()
{
    auto opening = openScreen(ScreenRegistry::instance().swapScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this), std::optional<TokenModel>());
    co_await std::move(opening);
}

QCoro::Task<void> TokenDetailScreen::explorerAction()
{
    if (!m_wallet) co_return;
    // A native coin has no contract page, so the explorer opens on the wallet's own address
    // instead.
    const QString url = m_token.isNative ? m_wallet->explorerAddressUrlForCurrentChain(addressHint())
                                         : m_wallet->explorerTokenUrlForCurrentChain(m_token.address);
    // An empty link means there is nowhere to go, and the tap ends without a message.
    if (url.isEmpty()) co_return;
    auto opening = openExplorerUrl(QPointer<QWidget>(this), url);
    co_await std::move(opening);
}

QCoro::Task<void> TokenDetailScreen::copyAddress()
{
    QPointer<TokenDetailScreen> self(this);
    // For a native coin this copies the wallet's own address, because there is no contract address
    // to copy. If that is empty too, the clipboard is left as it was.
    const QString address = m_token.isNative ? addressHint() : m_token.address;
    if (address.isEmpty()) co_return;
    auto copying = SecureClipboardService::copyAddress(address);
    co_await std::move(copying);
    // The page may be closed or covered by the time the copy is done, so the notice appears only
    // if it still exists and is visible.
    if (self && self->isVisible())
        WalletSnackBar::info(this, QStringLiteral("Address copied. Clipboard will be cleared in 60s."));
}

// Shows the sheet, waits for it to close and only then acts on the choice, so that a new screen
// opens from the page and not from the sheet. Each button closes the sheet with a word, and that
// word selects the branch at the end.
QCoro::Task<void> TokenDetailScreen::openMoreActions()
{
    QPointer<TokenDetailScreen> self(this);
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    const AppTheme& t = Theme::current();
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tokenMoreSheet"));
    sheet->setAutoFillBackground(true);
    sheet->setStyleSheet(QStringLiteral("#tokenMoreSheet { background: %1; border-top-left-radius: 20px; "
                                        "border-top-right-radius: 20px; }")
                             .arg(QColor::fromRgba(WalletUiColors::sheet).name()));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 10, 16, 20);
    column->setSpacing(6);
    auto* handle = new QWidget(sheet);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: rgba(255,255,255,60); border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    // The button's handler keeps the sheet and the word by value, because it runs long after this
    // lambda and its references are out of use. The word given here must match one of the
    // comparisons after the wait, or the button only closes the sheet.
    const auto entry = [&](const QString& text, Glyph glyph, const QString& result) {
        auto* button = new FilledButton(text, [sheet, result] {
            if (Overlay* overlay = Overlay::of(sheet)) overlay->close(result);
        }, FilledButton::Variant::outlined, sheet);
        button->setIcon(glyph);
        button->setObjectName(QStringLiteral("tokenMore:") + result);
        column->addWidget(button);
    };
    entry(QStringLiteral("Open Full Activity"), Glyph::refresh, QStringLiteral("history"));
    entry(QStringLiteral("Open in Explorer"), Glyph::share, QStringLiteral("explorer"));
    entry(QStringLiteral("Copy Contract Address"), Glyph::copy, QStringLiteral("copy"));
    Q_UNUSED(t);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    Overlay* overlay = host->showSheet(sheet, options);
    QPointer<Overlay> overlayRef(overlay);
    QVariant result;
    // Waiting for a signal that has already been sent would never resume, so an overlay that is
    // finished or gone skips the wait and leaves the result empty.
    if (overlayRef && !overlayRef->isCompleted()) {
        const QVariant answer = co_await qCoro(overlay, &Overlay::completed);
        result = answer;
    }
    // The sheet can stay open for any length of time, so the page is checked again before one of
    // its methods is called.
    if (!self || !self->isVisible()) co_return;
    // A result that is not one of the three words, including an empty one, matches no branch and
    // nothing happens.
    const QString choice = result.toString();
    if (choice == QLatin1String("history")) {
        auto opening = openHistory();
        co_await std::move(opening);
    } else if (choice == QLatin1String("explorer")) {
        auto opening = explorerAction();
        co_await std::move(opening);
    } else if (choice == QLatin1String("copy")) {
        auto copying = copyAddress();
        co_await std::move(copying);
    }
}

// Runs on a pull or the refresh key: first the wallet data, then a new chart load. It does not
// call sync() itself, because the wallet's changed signal does that. The chart load is not waited
// for, so the refresh can end while the chart is still loading.
QCoro::Task<void> TokenDetailScreen::refresh()
{
    QPointer<TokenDetailScreen> self(this);
    if (!m_wallet) co_return;
    try {
        auto refreshing = m_wallet->refreshWalletData(false);
        co_await std::move(refreshing);
    } catch (...) {
    }
    // Reached after a failed wallet refresh as well, since the exception is swallowed above; the
    // chart is then still reloaded. A closed or hidden page starts no new load.
    if (!self || !self->isVisible()) co_return;
    retryChart();
}

// ---- drawing -------------------------------------------------------------------------------

void TokenDetailScreen::sync()
{
    // Copies the current wallet and settings values into the widgets made by build(). It runs on
    // every change signal, so each step must bear repeating: texts are overwritten, while the
    // badge, cards, fact rows and transfers are removed and made again.
    if (!m_wallet) return;
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(kGrey);
    const ChainModel& chain = m_wallet->currentChain();
    // If the settings object is gone, the page falls back to USD and, on the next line, to showing
    // fiat values.
    const QString currency = m_settings ? m_settings->currency() : QStringLiteral("USD");
    const bool showFiat = !m_settings || m_settings->showFiat();
    const bool estimated = m_token.isStablecoinEstimate();

    // App bar favourite.
    const bool favourite = !m_token.isNative && m_wallet->isTokenFavorite(m_token.address);
    m_favourite->setText(favourite ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    m_favourite->setToolTip(favourite ? QStringLiteral("Remove from favourites") : QStringLiteral("Add to favourites"));
    // Set again on each pass. A native coin gets an empty function, so its star has no action. For
    // other tokens the handler keeps its own copies of the wallet pointer and address, and tests
    // the pointer before use.
    m_favourite->setOnPressed(m_token.isNative ? std::function<void()>() : [wallet = m_wallet, address = m_token.address] {
        if (wallet) wallet->toggleTokenFavorite(address);
    });

    // Header.
    const bool spam = !m_token.isNative && m_wallet->isTokenSpam(m_token.address);
    const bool verified = isVerifiedToken(m_token, chain.chainId);
    // The order matters: a token marked as spam reads "High risk" even if it is also verified. The
    // colour below follows the same order, so text and colour agree.
    const QString chipText = spam ? QStringLiteral("High risk") : verified ? QStringLiteral("Verified") : QStringLiteral("Unverified");
    const QColor chipColour = QColor::fromRgba(spam ? kRed : verified ? kGreen : kAmber);
    m_chip->setText(chipText);
    m_chip->setTextStyle(t.labelSmall.withWeight(700).withColor(chipColour));
    // The HexArgb format keeps the transparency in the colour text; the plain form of name() would
    // drop it and paint a solid chip.
    m_chip->setStyleSheet(QStringLiteral("padding: 3px 8px; border-radius: 10px; background: %1; border: 1px solid %2;")
                              .arg(WalletUiColors::at(chipColour, 0.16).name(QColor::HexArgb),
                                   WalletUiColors::at(chipColour, 0.35).name(QColor::HexArgb)));
    const bool wantBadge = m_securityLoading || m_securityReport.has_value();
    // The badge takes the report and the loading flag in its constructor, so a change needs a new
    // one. Deleting the widget also takes it out of the layout, and clearing the pointer stops the
    // next pass from deleting it twice.
    delete m_badge;
    m_badge = nullptr;
    if (wantBadge) {
        m_badge = new SecurityBadgeWidget(m_securityReport, m_securityLoading, m_chip->parentWidget());
        m_badge->setObjectName(QStringLiteral("tokenSecurityBadge"));
        m_badgeSlot->setSpacing(6);
        m_badgeSlot->addWidget(m_badge, 0, Qt::AlignTop);
    }
    m_subtitle->setText(chain.name);
    TokenBalanceFormat balanceFormat;
    balanceFormat.maxFractionDigits = m_token.hasWholeUnit() ? 4 : 6;
    balanceFormat.withSymbol = true;
    balanceFormat.uppercaseSymbol = true;
    m_balance->setText(m_token.formatBalance(balanceFormat));
    const std::optional<double> balanceUsd = m_token.balanceUsd();
    m_fiat->setText(formatFiatDisplay(currency, showFiat, balanceUsd, estimated));
    const bool validChange = changeIsValid(m_token);
    const double change = m_token.priceChange24h.value_or(0);
    // This figure stands beside the fiat balance, so it is hidden when there is no balance value,
    // even if the change is known. The 24h card below needs only a valid change.
    m_change->setVisible(balanceUsd.has_value() && validChange);
    if (validChange) {
        // QString::number() writes a minus by itself, so only the plus is added: 3.456 becomes
        // +3.46%. Zero counts as a gain and is shown in green.
        m_change->setText((change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change, 'f', 2) + u'%');
        m_change->setTextStyle(t.bodyMedium.withWeight(600).withColor(QColor::fromRgba(change >= 0 ? kGreen : kRed)));
    }

    // Statistics.
    while (QLayoutItem* item = m_stats->takeAt(0)) {
        // takeAt() releases the layout item but leaves its widget alive under the parent. Without
        // both deletes the old cards would stay on screen and pile up with each pass.
        delete item->widget();
        delete item;
    }
    const bool positive = m_token.priceChange24h.value_or(0) >= 0;
    const QString source = priceSource(m_token);
    auto* price = new StatGridCard(QStringLiteral("Price"), formatFiatDisplay(currency, showFiat, effectivePrice(m_token), estimated),
                                   validChange ? std::optional<QString>(formatPercent(change)) : std::nullopt, positive);
    price->setObjectName(QStringLiteral("tokenStat:Price"));
    auto* value = new StatGridCard(QStringLiteral("Value"), formatFiatDisplay(currency, showFiat, balanceUsd, estimated),
                                   std::nullopt, true);
    value->setObjectName(QStringLiteral("tokenStat:Value"));
    // An unknown change is a dash here, while the price card simply leaves its percentage out.
    auto* changeCard = new StatGridCard(QStringLiteral("24h change"),
                                        validChange ? formatPercent(change) : QStringLiteral("\u2013"), std::nullopt, positive);
    changeCard->setObjectName(QStringLiteral("tokenStat:24h change"));
    auto* sourceCard = new StatGridCard(QStringLiteral("Price source"), source, std::nullopt, true);
    sourceCard->setObjectName(QStringLiteral("tokenStat:Price source"));
    m_stats->addWidget(price, 0, 0);
    m_stats->addWidget(value, 0, 1);
    m_stats->addWidget(changeCard, 1, 0);
    m_stats->addWidget(sourceCard, 1, 1);

    // Freshness.
    const bool stale = m_wallet->isPriceDataStale();
    // The update time and the stale flag give four texts. With no update yet, stale reads as
    // unavailable and not stale as loading; after an update, stale gives a warning and not stale
    // gives the time of the update.
    const std::optional<QDateTime>& updated = m_wallet->lastPriceUpdate();
    m_freshness->setTextStyle(TextStyle{11, 400, 0, 0, QColor::fromRgba(stale ? kAmber : kGrey)});
    if (!updated)
        m_freshness->setText(stale ? QStringLiteral("Price data unavailable") : QStringLiteral("Loading prices\u2026"));
    else
        m_freshness->setText(stale ? QStringLiteral("Prices may be stale")
                                   : HomeFormat::formatLastUpdated(*updated, Clock::instance().now()));

    // Facts.
    {
        QLayout* rows = m_factsRows->layout();
        while (QLayoutItem* item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Adds one line of name and value. A selectable value wraps to its full height so that a
        // long contract address can be read and marked with the mouse; other values are capped at
        // two lines.
        const auto row = [&](const QString& name, const QString& shown, bool selectable) {
            auto* line = new QWidget(m_factsRows);
            line->setObjectName(QStringLiteral("tokenFact:") + name);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            auto* key = label(name, t.bodySmall.withColor(muted), line);
            key->setFixedWidth(128);
            h->addWidget(key, 0, Qt::AlignTop);
            auto* text = label(shown, t.bodySmall.withWeight(600).withColor(Qt::white), line);
            text->setObjectName(QStringLiteral("tokenFactValue"));
            if (selectable) {
                text->setTextInteractionFlags(Qt::TextSelectableByMouse);
                text->setWordWrap(true);
            } else {
                text->setMaximumHeight(QFontMetrics(t.font(t.bodySmall)).lineSpacing() * 2 + 2);
            }
            h->addWidget(text, 1);
            rows->addWidget(line);
        };
        row(QStringLiteral("Asset type"), m_token.isNative ? QStringLiteral("Native coin") : QStringLiteral("Token"), false);
        // Uses the header chip's text and, on the next line, the source shown on the card, so the
        // facts cannot contradict them.
        row(QStringLiteral("Verification"), chipText, false);
        row(QStringLiteral("Price source"), source, false);
        if (m_token.isNative)
            row(QStringLiteral("Native asset"), QStringLiteral("Yes"), false);
        else
            row(QStringLiteral("Contract"), m_token.address, true);
        row(QStringLiteral("Supported actions"), QStringLiteral("Send, Receive, Swap (where supported)"), false);
    }

    // Part of the same pass, so a wallet change that brings new transactions updates the list as
    // well.
    syncTransfers();
}

// Rebuilds the list from the current account's transactions: pick those of this asset, show the
// first five and offer the rest through a button. Nothing is sorted here, so the rows keep the
// wallet's order. The wallet pointer is not tested, because sync() has already returned if it is
// null.
void TokenDetailScreen::syncTransfers()
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(kGrey);
    while (QLayoutItem* item = m_transfers->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<TransactionModel> kept;
    for (const TransactionModel& record : m_wallet->currentAccountTransactions()) {
        // A transfer of the native coin is a record whose token address is missing or empty. For
        // other tokens the address must be present and equal apart from letter case, so 0xAbC1 and
        // 0xabc1 are the same token.
        const bool match = m_token.isNative ? !record.tokenAddress || record.tokenAddress->isEmpty()
                                            : record.tokenAddress &&
                                                  record.tokenAddress->compare(m_token.address, Qt::CaseInsensitive) == 0;
        if (match) kept.append(record);
    }
    if (kept.isEmpty()) {
        auto* empty = new EmptyState(Glyph::inbox, QStringLiteral("No transfers for this asset yet"),
                                     QStringLiteral("Once you send, receive, or swap this asset, activity will appear here."),
                                     {}, {}, m_transferRows);
        empty->setObjectName(QStringLiteral("tokenTransfersEmpty"));
        m_transfers->addWidget(empty);
        return;
    }
    // Negative decimals are treated as zero before amounts are converted.
    const int decimals = std::max(0, m_token.decimals);
    // The type is written out because the limit is an int and the list size a qsizetype, and
    // std::min cannot deduce one type from the two.
    for (int i = 0; i < std::min<qsizetype>(kShownTransfers, kept.size()); ++i) {
        const TransactionModel record = kept.at(i);
        // A status other than "confirmed" or "failed" is drawn in amber, so an unfamiliar one
        // looks neither successful nor failed.
        const QColor status = QColor::fromRgba(record.status == QLatin1String("confirmed") ? kGreen
                                               : record.status == QLatin1String("failed")  ? kRed
                                                                                           : kAmber);
        auto* body = new QWidget;
        auto* h = new QHBoxLayout(body);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto* circle = label(record.isIncoming ? QStringLiteral("\u2199") : QStringLiteral("\u2197"),
                             t.titleMedium.withColor(status), body);
        circle->setFixedSize(40, 40);
        circle->setAlignment(Qt::AlignCenter);
        circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                                  .arg(WalletUiColors::at(status, 0.18).name(QColor::HexArgb)));
        h->addWidget(circle);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(shortHash(record.hash), t.bodyMedium.withWeight(600), body, "tokenTxHash"));
        // The timestamp counts seconds since the epoch and is shown in local time; a record
        // without one gets two dashes.
        const QString when = record.timestamp
                                 ? QDateTime::fromSecsSinceEpoch(*record.timestamp).toLocalTime().toString(QStringLiteral("MMM d, HH:mm"))
                                 : QStringLiteral("--");
        texts->addWidget(label(when, t.bodySmall.withColor(muted), body));
        h->addLayout(texts, 1);
        auto* trailing = new QVBoxLayout;
        trailing->setSpacing(2);
        // The sign comes from the direction, not from the value. Four decimals are shown, so an
        // amount below 0.00005 reads 0.0000 although the transfer is not empty.
        auto* amount = label((record.isIncoming ? QStringLiteral("+") : QStringLiteral("-")) +
                                 QString::number(approximateAtomicUnits(record.valueWei, decimals), 'f', 4) + u' ' +
                                 m_token.symbol,
                             t.bodyMedium.withWeight(600), body, "tokenTxAmount");
        amount->setAlignment(Qt::AlignRight);
        trailing->addWidget(amount);
        auto* statusLabel = label(record.status.toUpper(), t.labelSmall.withWeight(700).withColor(status), body);
        statusLabel->setAlignment(Qt::AlignRight);
        trailing->addWidget(statusLabel);
        h->addLayout(trailing);
        AppCardParams params;
        params.padding = QMargins(12, 10, 12, 10);
        QPointer<TokenDetailScreen> self(this);
        // The record is captured by value, because the list it came from is gone by the time of
        // the tap. The task returned by openScreen() is not kept; the opening carries on without
        // it.
        params.onTap = [self, record] {
            if (!self) return;
            openScreen(ScreenRegistry::instance().transactionDetailScreen, QPointer<Navigator>(Navigator::of(self.data())),
                       QPointer<QWidget>(self.data()), record);
        };
        auto* card = new AppCard(body, params, m_transferRows);
        card->setObjectName(QStringLiteral("tokenTxRow"));
        m_transfers->addWidget(card);
    }
    // With six matching transfers there are five rows and this button; with exactly five there is
    // no button, as nothing is left out.
    if (kept.size() > kShownTransfers) {
        auto* more = new FilledButton(QStringLiteral("View full activity"), [this] { openHistory(); },
                                      FilledButton::Variant::tonal, m_transferRows);
        more->setIcon(Glyph::refresh);
        more->setObjectName(QStringLiteral("tokenViewFullActivity"));
        m_transfers->addWidget(more, 0, Qt::AlignLeft);
    }
}

} // namespace corvane
