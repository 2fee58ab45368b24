/*
 * Keeps a frame of five tabs, an overlay and a bottom bar in step with the wallet, the
 * configuration and the settings. Entry points such as changeTab and onWalletChanged store the new
 * state and call rebuild, which runs buildFrame: it derives the asset rows, fills the tab slots,
 * syncs the overlay and the bars, and ends with the rebuilt signal. While a frame is being built,
 * m_building turns a nested rebuild into a later one. Tab contents are built on first need and
 * then kept, and an overlay stays while its key is unchanged. After construction, timers bring in
 * preferences, wallet data and the remaining tabs in stages.
 */
#include "features/redesign/corvane_redesign_shell.h"

#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "features/redesign/asset_detail_overlay.h"
#include "features/redesign/discover_tab.h"
#include "features/redesign/home_asset_list.h"
#include "features/redesign/settings_tab.h"
#include "features/redesign/home_asset_section.h"
#include "features/redesign/home_screen.h"
#include "features/redesign/shell_bottom_bar.h"
#include "features/redesign/shell_fallback_screens.h"
#include "features/redesign/shell_tab_scope.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/haptics.h"
#include "platform/network_http_client.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/premium_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/swap_live_execution.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "utils/logger.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Holds the shell that current() returns. The QPointer turns null when that shell is destroyed, so
// a caller has to expect null both before a shell exists and after it is gone.
QPointer<CorvaneRedesignShell>& shellKey()
{
    static QPointer<CorvaneRedesignShell> key;
    return key;
}

// The arguments are taken by value because the coroutine can be suspended long after its caller
// has returned; references would dangle by then.
QCoro::Task<QString> broadcastSwap(QPointer<WalletProvider> wallet, QString to, QString dataHex, BigInt valueWei,
                                   std::optional<qint64> suggestedGasLimit)
{
    // The exception travels through the task to whoever awaits it, so a wallet that is gone shows
    // up as a failed broadcast and not as an empty hash.
    if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
    EvmContractSendRequest request;
    request.to = std::move(to);
    request.dataHex = std::move(dataHex);
    request.valueWei = std::move(valueWei);
    request.suggestedGasLimit = suggestedGasLimit;
    request.transferType = QStringLiteral("swap");
    const QString hash = co_await wallet->sendContractTransaction(std::move(request));
    co_return hash;
}

// A wallet that is gone yields "pending" and no exception, so a status check made during teardown
// doesn't report the swap as failed or finished.
QCoro::Task<QString> probeSwapStatus(QPointer<WalletProvider> wallet, QString hash)
{
    if (!wallet) co_return QStringLiteral("pending");
    const QString status = co_await wallet->probeTransactionLifecycleStatus(std::move(hash));
    co_return status;
}

// Returns an empty optional when the wallet is gone, where broadcastSwap throws: a lookup without
// a wallet simply finds no replacement.
QCoro::Task<std::optional<QString>> swapReplacementFor(QPointer<WalletProvider> wallet, QString hash)
{
    if (!wallet) co_return std::nullopt;
    const std::optional<QString> replacement = co_await wallet->replacementHashFor(std::move(hash));
    co_return replacement;
}

/// Runs `then` after `delay` on the monotonic clock, unless `owner` is gone by then.
void afterDelay(QObject* owner, std::chrono::milliseconds delay, std::function<void()> then)
{
    // The owner is both the timer's parent and the receiver of the connection. Its destruction
    // therefore removes the timer together with the callback.
    auto* timer = new ClockTimer(owner);
    QObject::connect(timer, &ClockTimer::timeout, owner, [timer, then = std::move(then)] {
        // The deletion is deferred because this lambda runs inside the timer's own signal;
        // deleting the timer here would also destroy the lambda and its captured `then` while they
        // are in use.
        timer->deleteLater();
        then();
    });
    timer->start(delay);
}

// Wraps a load so that awaiting it can't throw. A caller that waits for several loads thus goes on
// to the next one after a failure.
QCoro::Task<void> settle(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The pre-load is a head start only: the screen loads its module again when opened.
    }
}

// Both modules are loaded, one after the other, before the first navigation, so the two routes are
// pushed back to back with no wait between them. A load that fails doesn't stop the flow, because
// settle absorbs the error.
QCoro::Task<void> restoreWalletFlow(QPointer<QWidget> opener, QPointer<Navigator> navigator)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    auto settleTask2 = settle(registry.onboardScreen.load());
    co_await std::move(settleTask2);
    auto settleTask = settle(registry.importWalletScreen.load());
    co_await std::move(settleTask);
    // The opener and the navigator are checked after the waits, since either may have been
    // destroyed, or the opener hidden, in the meantime. Nothing has been pushed at this point, so
    // leaving here keeps the navigation as it was.
    if (!navigator || !opener || !opener->isVisible()) co_return;
    // The chooser stays under the import screen, so going back leads to it.
    navigator->pushAndRemoveUntil(new WalletPageRoute(registry.onboardScreen.pageBuilder(), registry.onboardScreen.name()));
    navigator->push(new WalletPageRoute(registry.importWalletScreen.pageBuilder(), registry.importWalletScreen.name()));
}

/// Lays the tab stack and the overlay over each other, both filling it.
class IndexedBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // There is no layout here: the child widgets get the full rectangle on a resize, hidden
        // ones included. A child added between two resizes has to be given its first geometry by
        // its creator, as syncOverlay does.
        for (QObject* child : children()) {
            if (auto* w = qobject_cast<QWidget*>(child)) w->setGeometry(rect());
        }
    }
};

} // namespace

// ---- wallet selection -----------------------------------------------------------------------

ShellWalletSelection ShellWalletSelection::of(WalletProvider& wallet)
{
    // Copies the wallet fields that the frame depends on. onWalletChanged compares two such
    // snapshots, so a wallet field that the frame starts to use must be added here, or a change to
    // it alone won't cause a rebuild.
    ShellWalletSelection s;
    s.accountIndex = wallet.currentAccountIndex();
    s.accountCount = wallet.accounts().size();
    // Lower case makes two spellings of the same address equal, so a difference in letter case
    // alone doesn't count as a change.
    if (wallet.address()) s.evmAddress = wallet.address()->toLower();
    s.backupConfirmed = wallet.backupConfirmed();
    s.biometricProtection = wallet.biometricProtectionEnabled();
    s.chainId = wallet.currentChain().chainId;
    s.vaultCorruption = wallet.vaultCorruptionMessage();
    s.fiatCurrency = wallet.fiatCurrency();
    s.discoveringTokens = wallet.isDiscoveringTokens();
    if (wallet.lastPriceUpdate()) s.lastPriceUpdateMs = wallet.lastPriceUpdate()->toMSecsSinceEpoch();
    s.lockOnBackground = wallet.lockOnBackground();
    s.priceDataStale = wallet.isPriceDataStale();
    s.dataState = static_cast<int>(wallet.dataState());
    // The length stands in for the token list, so this field stays equal when a token's balance
    // changes but the number of tokens doesn't.
    s.visibleTokenCount = wallet.visibleTokenAssets().size();
    s.watchOnly = wallet.isWatchOnly();
    return s;
}

// ---- content area ---------------------------------------------------------------------------

/// The space above the bottom bar: the centred content column, or the loading text while it
/// has no room. A tap that no control takes removes the keyboard focus.
class CorvaneRedesignShell::ContentArea : public QWidget {
public:
    explicit ContentArea(CorvaneRedesignShell* shell) : QWidget(shell), m_shell(shell) {}

    // Called on a resize and also directly by layoutFrame, because Qt sends no resize event when
    // setGeometry leaves the size as it was.
    void relayout()
    {
        const bool empty = width() <= 0 || height() <= 0;
        m_shell->m_loadingLabel->setVisible(empty);
        m_shell->m_column->setVisible(!empty);
        if (empty) {
            m_shell->m_loadingLabel->setGeometry(rect());
            return;
        }
        // The limit follows the shell's width, not this widget's, so that the column and the
        // bottom bar use the same rule.
        const int columnWidth = std::min(maxContentWidth(m_shell->width()), width());
        m_shell->m_column->setGeometry((width() - columnWidth) / 2, 0, columnWidth, height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        // Accepting the press ends it here, so it doesn't go on to the parent widget.
        event->accept();
    }

private:
    CorvaneRedesignShell* m_shell;
};

// ---- construction ---------------------------------------------------------------------------

const QString CorvaneRedesignShell::kLoadingText = QStringLiteral("Loading wallet UI...");
const QString CorvaneRedesignShell::kLogPrefix = QStringLiteral("[CorvaneRedesignShell] Subscreen render error: ");

// The order of the steps matters. Scope, slots and bar are created before the first buildFrame,
// which uses them; the watched values and the wallet snapshot are taken before it too, so later
// signals are compared with what that frame showed.
CorvaneRedesignShell::CorvaneRedesignShell(ProviderGraph& graph, Options options, QWidget* parent)
    : QWidget(parent), m_graph(&graph), m_options(std::move(options))
{
    setObjectName(QStringLiteral("corvaneRedesignShell"));
    shellKey() = this;

    m_miniBalanceAggregator = std::make_unique<HomeMultiChainBalanceAggregator>();
    // A client from the options wins over a new one. The price service below gets a raw pointer to
    // it, so m_priceHttpClient has to be kept for as long as the service is in use.
    m_priceHttpClient = m_options.priceHttpClient ? m_options.priceHttpClient : std::make_shared<NetworkHttpClient>();
    m_priceService = std::make_shared<PriceService>(m_priceHttpClient.get());

    m_scope = new ShellTabScope(this, [this](const QString& name) { changeTab(name); });

    m_contentArea = new ContentArea(this);
    m_contentArea->setObjectName(QStringLiteral("shellContentArea"));
    m_loadingLabel = new StyledLabel(kLoadingText, Theme::current().bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)),
                                     m_contentArea);
    m_loadingLabel->setObjectName(QStringLiteral("shellLoading"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingLabel->hide();
    m_column = new QWidget(m_contentArea);
    m_column->setObjectName(QStringLiteral("shellContentColumn"));
    auto* columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(m_column);
    columnLayout->addWidget(m_body);
    m_indexedBody = new IndexedBody(m_body);
    m_indexedBody->setObjectName(QStringLiteral("shellIndexedBody"));
    m_body->addWidget(m_indexedBody);
    m_tabStack = new QStackedWidget(m_indexedBody);
    m_tabStack->setObjectName(QStringLiteral("shellTabStack"));
    // The slots start empty and stand at the indexes that tabIndexForId returns. ensureSlot puts
    // content into a slot once its index is in m_builtTabs.
    for (int i = 0; i < 5; ++i) {
        auto* slot = new QWidget(m_tabStack);
        slot->setObjectName(QStringLiteral("tabSlot%1").arg(i));
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        m_tabStack->addWidget(slot);
        m_slots.append(slot);
    }

    // The holder sits beside the content area without a common layout; layoutFrame places both. It
    // has a layout of its own because the asset action bar can take the place of the tab bar in
    // it.
    m_barHolder = new QWidget(this);
    m_barHolder->setObjectName(QStringLiteral("shellBarHolder"));
    auto* barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    m_bottomBar = new ShellBottomBar([this](const QString& id) { changeTab(id); }, m_barHolder);
    barLayout->addWidget(m_bottomBar);

    WalletProvider& w = wallet();
    connect(&w, &WalletProvider::changed, this, &CorvaneRedesignShell::onWalletChanged);
    // The frame follows only these switches of the configuration and the settings.
    connect(&adminConfig(), &AdminConfigProvider::changed, this, [this] {
        // The tuple must list the same fields in the same order as the one that seeds m_adminWatch
        // further down, otherwise the comparison is meaningless.
        const AdminConfigModel& c = adminConfig().config();
        auto watched = std::make_tuple(c.defaultHomeTokens, c.swapEnabled, c.discoverEnabled);
        if (watched == m_adminWatch) return;
        m_adminWatch = std::move(watched);
        rebuild();
    });
    connect(&settings(), &SettingsProvider::changed, this, [this] {
        if (settings().hideZeroBalance() == m_hideZeroWatch) return;
        m_hideZeroWatch = settings().hideZeroBalance();
        rebuild();
    });
    {
        // Seeds the watched values with the current state. Without this the first signal could
        // look like a change and cost an extra rebuild.
        const AdminConfigModel& c = adminConfig().config();
        m_adminWatch = std::make_tuple(c.defaultHomeTokens, c.swapEnabled, c.discoverEnabled);
        m_hideZeroWatch = settings().hideZeroBalance();
    }
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
            &CorvaneRedesignShell::didChangeAppLifecycleState);

    // With the snapshot taken before the first frame, a wallet signal that brings nothing new
    // finds an equal selection and is dropped.
    m_selection = ShellWalletSelection::of(w);
    buildFrame();
    runStartupSchedule();
}

CorvaneRedesignShell::~CorvaneRedesignShell()
{
    // The entry is cleared only if it still names this shell. A newer shell may have registered
    // itself before the old one is destroyed, and that registration has to stay.
    if (shellKey() == this) shellKey() = nullptr;
}

CorvaneRedesignShell* CorvaneRedesignShell::current() { return shellKey().data(); }

// Does nothing when there is no shell.
void CorvaneRedesignShell::openSettingsTab()
{
    if (CorvaneRedesignShell* shell = current()) shell->changeTab(QStringLiteral("settings"));
}

// These three accessors need a live m_graph, which is why wireSwapLiveExecution tests it before it
// asks for the wallet.
WalletProvider& CorvaneRedesignShell::wallet() const { return m_graph->walletProvider(); }
AdminConfigProvider& CorvaneRedesignShell::adminConfig() const { return m_graph->adminConfigProvider(); }
SettingsProvider& CorvaneRedesignShell::settings() const { return m_graph->settingsProvider(); }

// ---- tab frame ------------------------------------------------------------------------------

int CorvaneRedesignShell::tabIndexForId(const QString& name)
{
    // The numbers are the slot positions in m_tabStack and the cases of makeSlotContent, so the
    // three must change together. A name that isn't listed, "home" among them, gives 0.
    if (name == QLatin1String("activity")) return 1;
    if (name == QLatin1String("swap")) return 2;
    if (name == QLatin1String("discover")) return 3;
    if (name == QLatin1String("settings")) return 4;
    return 0;
}

// Below 900 the content takes the full window width. From 900 it is capped at 520 and from 1280 at
// 560, so a window 1400 wide leaves 420 free on either side.
int CorvaneRedesignShell::maxContentWidth(int windowWidth)
{
    if (windowWidth >= 1280) return 560;
    if (windowWidth >= 900) return 520;
    return windowWidth;
}

void CorvaneRedesignShell::changeTab(const QString& name)
{
    Haptics::instance().selectionClick();
    // The index is entered before the rebuild, so the same frame that switches to the tab also
    // builds its content.
    m_builtTabs.insert(tabIndexForId(name));
    m_activeTab = name;
    // Making the screen equal to the tab is what closes an open overlay: syncOverlay then no
    // longer finds "asset" or "insights".
    m_activeScreen = name;
    m_selectedAsset.reset();
    rebuild();
}

void CorvaneRedesignShell::backToTab()
{
    // m_activeTab isn't touched while an overlay is open, so it still names the tab to return to.
    m_activeScreen = m_activeTab;
    m_selectedAsset.reset();
    rebuild();
}

// Leaves m_activeTab alone so that backToTab can find it. Without an asset, syncOverlay falls back
// to the first row of m_assets.
void CorvaneRedesignShell::openAssetOverlay(std::optional<ShellAsset> asset)
{
    m_activeScreen = QStringLiteral("asset");
    m_selectedAsset = std::move(asset);
    rebuild();
}

Route* CorvaneRedesignShell::slideRoute(QWidget* screen)
{
    // The route wraps a widget that already exists. The QPointer makes the builder return null,
    // not a dangling pointer, if that widget has been destroyed before the route builds its page.
    QPointer<QWidget> made(screen);
    return new WalletPageRoute([made]() -> QWidget* { return made.data(); });
}

void CorvaneRedesignShell::rebuild()
{
    // A nested buildFrame could remove slot contents or the overlay while the outer pass is still
    // working with them.
    if (m_building) {
        // A view that changed state while the frame updated gets one more update after it.
        QTimer::singleShot(0, this, [this] { rebuild(); });
        return;
    }
    buildFrame();
}

const QList<ShellAsset>& CorvaneRedesignShell::visibleAssets() const
{
    // The static empty list lets the method return a reference before rows have been computed. A
    // reference to the memo shouldn't be kept across a rebuild, which may assign new rows to it.
    static const QList<ShellAsset> none;
    return m_visibleAssetsMemo ? *m_visibleAssetsMemo : none;
}

QStringList CorvaneRedesignShell::resolvedHomeSpotlightSymbols() const
{
    return home_asset_list::resolveSpotlightSymbols(wallet().homeSpotlightSymbols());
}

// The filter is part of the key in computeVisibleRows, so the rebuild filters the rows afresh when
// it changed and reuses them when it didn't.
void CorvaneRedesignShell::setSelectedChainFilter(const QString& key)
{
    m_selectedChainFilter = key;
    rebuild();
}

void CorvaneRedesignShell::setHomeSearchText(const QString& text)
{
    m_homeSearchText = text;
    rebuild();
}

void CorvaneRedesignShell::onWalletChanged()
{
    ShellWalletSelection selection = ShellWalletSelection::of(wallet());
    // Wallet signals that leave the watched fields equal end here, which keeps them from causing a
    // frame.
    if (m_selection == selection) return;
    m_selection = std::move(selection);
    rebuild();
}

// One full pass over the frame. The rows come first because the overlay may take its asset from
// m_assets, and the bars are synced before layoutFrame because their size hint decides the height
// left for the content.
void CorvaneRedesignShell::buildFrame()
{
    m_building = true;
    ++m_frameBuildCount;

    const QStringList spotlight = resolvedHomeSpotlightSymbols();
    const QSet<QString> spotlightSet(spotlight.cbegin(), spotlight.cend());
    // Compared as sets, so a new order of the same symbols starts no refresh.
    if (spotlightSet != m_lastSpotlightSymbols) {
        m_lastSpotlightSymbols = spotlightSet;
        // The refresh waits for the event loop, so it starts after this frame is complete and not
        // in the middle of it.
        QTimer::singleShot(0, this, [this] {
            if (m_options.refreshTrackedMarketSnapshots) m_options.refreshTrackedMarketSnapshots(*this);
            else refreshTrackedMarketSnapshots();
        });
    }

    ShellAssetRows rows;
    try {
        rows = m_options.buildAssets ? m_options.buildAssets(*this) : buildAssets();
    } catch (...) {
        // A failure leaves an empty list and an empty key; the frame is still completed, without
        // assets.
        rows = {};
    }
    m_assets = rows.rows;
    computeVisibleRows(rows.rows, rows.memoKey);

    updateBody();
    syncBottomBar();
    m_scope->setActiveTab(m_activeTab);
    layoutFrame();
    // The frame's own drawing is only its background; the widgets on it repaint themselves
    // when what they show changes, so a frame that changed nothing repaints nothing.
    if (Theme::current().surface != m_paintedSurface || WalletUiColors::primary() != m_paintedPrimary) update();
    // Cleared before the signal is sent, so a listener that calls rebuild gets its frame at once
    // and not through the deferred path.
    m_building = false;
    Q_EMIT rebuilt();
}

ShellAssetRows CorvaneRedesignShell::buildAssets()
{
    WalletProvider& w = wallet();
    ShellAssetInputs inputs;
    inputs.sortOrder = m_assetSortOrder;
    inputs.chainId = w.currentChain().chainId;
    inputs.nativeSymbol = w.currentChain().symbol;
    inputs.fiatCurrency = w.fiatCurrency().trimmed().toLower();
    // Tokens and balances are passed as pointers to live data and not copied; the inputs must not
    // outlive this call.
    inputs.tokens = &w.visibleTokenAssets();
    inputs.miniBalances = &m_miniBalances;
    QString key = home_asset_list::memoKey(inputs);
    // The key is built from the inputs, so an equal key means that the stored rows still fit and
    // building them again can be skipped.
    if (m_assetsMemo && m_assetsMemoKey == key) return {std::move(key), *m_assetsMemo};
    QList<ShellAsset> rows = home_asset_list::buildRows(inputs);
    m_assetsMemoKey = key;
    m_assetsMemo = rows;
    return {std::move(key), std::move(rows)};
}

void CorvaneRedesignShell::computeVisibleRows(const QList<ShellAsset>& rows, const QString& rowsKey)
{
    const std::optional<QStringList>& pinned = adminConfig().config().defaultHomeTokens;
    const bool hideZero = settings().hideZeroBalance();
    const QString query = homeSearchQuery();
    // Joins what decides the visible rows. Row key "R", pinned tokens "ETH" and "BTC", hidden zero
    // balances, no chain filter and the query "us" give "R|ETH,BTC|true||us".
    const QString key = QStringList{rowsKey, pinned ? pinned->join(u',') : QString(),
                                    hideZero ? QStringLiteral("true") : QStringLiteral("false"), m_selectedChainFilter,
                                    query}
                            .join(u'|');
    if (m_visibleAssetsMemoKey == key && m_visibleAssetsMemo) return;
    ShellVisibleRows visible = home_asset_list::visibleRows(rows, pinned, hideZero, m_selectedChainFilter, query);
    // The total is stored together with the rows, so the early return above leaves a matching
    // pair.
    m_portfolioTotal = visible.total;
    m_visibleAssetsMemoKey = key;
    m_visibleAssetsMemo = std::move(visible.visible);
}

void CorvaneRedesignShell::layoutFrame()
{
    const int barHeight = m_barHolder->sizeHint().height();
    // Half of the unused width, kept at zero or above: a shell 1000 wide has a limit of 520, so
    // the bar starts at 240 and is 520 wide. The content area spans the full width and centres its
    // own column.
    const int side = std::max(0, (width() - maxContentWidth(width())) / 2);
    m_barHolder->setGeometry(side, std::max(0, height() - barHeight), std::max(0, width() - 2 * side), barHeight);
    m_contentArea->setGeometry(0, 0, width(), std::max(0, height() - barHeight));
    m_contentArea->relayout();
}

void CorvaneRedesignShell::resizeEvent(QResizeEvent*) { layoutFrame(); }

// Paints in the coordinates of the target, whose top left corner lies at `offset` in the shell.
// Shifting the gradient back by that offset makes it line up: for a target 100 below the top of a
// shell 800 high it runs from -100 to 700.
void CorvaneRedesignShell::paintBackground(QPainter& p, const QRect& area, QPoint offset) const
{
    p.fillRect(area, Theme::current().surface);
    QLinearGradient glow(0, -offset.y(), 0, height() - offset.y());
    glow.setColorAt(0, WalletUiColors::at(WalletUiColors::primary(), 0.08));
    glow.setColorAt(1, WalletUiColors::at(WalletUiColors::primary(), 0.0));
    p.fillRect(area, glow);
}

void CorvaneRedesignShell::paintEvent(QPaintEvent*)
{
    // Records the colours that were really painted, so buildFrame can tell whether the background
    // is out of date.
    m_paintedSurface = Theme::current().surface;
    m_paintedPrimary = WalletUiColors::primary();
    QPainter p(this);
    paintBackground(p, rect(), QPoint());
}

// The target is the parent, so the filter is destroyed with the widget it paints for.
ShellBackdrop::ShellBackdrop(CorvaneRedesignShell* shell, QWidget* target) : QObject(target), m_shell(shell) {}

bool ShellBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    // The painter lives in this block and ends before the target's own paint event runs, since a
    // widget can have just one active painter at a time.
    if (event->type() == QEvent::Paint && m_shell) {
        auto* target = static_cast<QWidget*>(watched);
        QPainter p(target);
        m_shell->paintBackground(p, target->rect(), target->mapTo(m_shell.data(), QPoint()));
    }
    // Returning false passes the event on, so the target then draws its own content over this
    // background.
    return false;
}

void CorvaneRedesignShell::updateBody()
{
    WalletProvider& w = wallet();
    const bool corrupted = w.dataState() == WalletDataState::vaultCorrupted;
    if (corrupted) {
        const std::optional<QString> detail = w.vaultCorruptionMessage();
        auto* shown = qobject_cast<VaultCorruptedScreen*>(m_vaultCorruptedScreen.data());
        const std::optional<QString> shownDetail =
            shown && shown->detailLabel() ? std::optional<QString>(shown->detailLabel()->text()) : std::nullopt;
        // The screen is replaced only when its message differs, so repeated frames with the same
        // message keep the existing widget.
        if (!shown || shownDetail != detail) {
            delete m_vaultCorruptedScreen;
            m_vaultCorruptedScreen = new VaultCorruptedScreen(detail, [this] { openRestoreFlow(); }, m_body);
            m_body->addWidget(m_vaultCorruptedScreen);
        }
        m_body->setCurrentWidget(m_vaultCorruptedScreen);
        // Leaves before the tabs and the overlay are touched; they keep their state behind the
        // error screen.
        return;
    }
    if (m_vaultCorruptedScreen) m_vaultCorruptedScreen->deleteLater();
    m_body->setCurrentWidget(m_indexedBody);

    // Outdated contents must go before the loop below fills slots. ensureSlot skips a slot that
    // has content, so in the reverse order a switched tab would be blank until the next frame.
    refreshFeatureSlots();
    for (int index : m_builtTabs) ensureSlot(index);
    m_tabStack->setCurrentIndex(tabIndex());
    syncOverlay();
}

QWidget* CorvaneRedesignShell::tabSlot(int index) const { return index >= 0 && index < m_slots.size() ? m_slots[index] : nullptr; }

void CorvaneRedesignShell::ensureSlot(int index)
{
    QWidget* slot = tabSlot(index);
    // A filled slot is left alone, which is how a tab keeps its state from frame to frame.
    if (!slot || !slot->layout()->isEmpty()) return;
    QWidget* content = nullptr;
    try {
        content = makeSlotContent(index);
    } catch (...) {
        Logger::error(QStringLiteral("[CorvaneRedesignShell] Tab build error"), std::current_exception());
        content = nullptr;
    }
    // Covers both an exception and a null result. The fallback also fills the slot, so a failing
    // tab isn't built again on each frame.
    if (!content) content = new FailedViewFallback;
    content->setParent(slot);
    slot->layout()->addWidget(content);
}

void CorvaneRedesignShell::refreshFeatureSlots()
{
    const AdminConfigModel& config = adminConfig().config();
    // A switch that changed replaces the slot's content; the rest of the shell keeps its state.
    auto refresh = [this](int index, bool enabled, std::optional<bool>& shown) {
        // On the first pass `shown` is empty, so the state is just recorded. Later a difference
        // empties the slot, and ensureSlot can fill it again in the same frame.
        if (shown && *shown != enabled) {
            QLayout* layout = m_slots[index]->layout();
            while (QLayoutItem* item = layout->takeAt(0)) {
                if (QWidget* w = item->widget()) {
                    // The widget lives on until the event loop deletes it, so it is hidden now to
                    // keep it from showing beside its successor.
                    w->hide();
                    w->deleteLater();
                }
                // takeAt hands the layout item over to the caller, and deleting the item doesn't
                // delete its widget.
                delete item;
            }
        }
        shown = enabled;
    };
    refresh(2, config.swapEnabled, m_swapSlotEnabled);
    refresh(3, config.discoverEnabled, m_discoverSlotEnabled);
}

QWidget* CorvaneRedesignShell::placeholder(const QString& title)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 24, 20, 24);
    auto* label = new StyledLabel(title, Theme::current().titleLarge.withWeight(700), page);
    label->setObjectName(QStringLiteral("tabPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 1);
    return page;
}

QWidget* CorvaneRedesignShell::defaultHomeTab() { return new HomeScreen(*this); }

namespace {

/// The settings tab fed by the insights state: its command center and tax selection.
QWidget* settingsTabOf(CorvaneRedesignShell& shell)
{
    PremiumProvider* premium = shell.graph().readAs<PremiumProvider>(ProviderGraph::Slot::premium);
    if (!premium) return new SettingsTab(shell);
    // The callbacks below hold this pointer and test it on use, because they may be called after
    // the provider is gone; they then return default values.
    QPointer<PremiumProvider> source(premium);
    SettingsTabSources sources;
    sources.commandCenter = [source] {
        CommandCenterData data;
        if (!source) return data;
        if (source->insight()) data.healthScore = source->insight()->healthScore.value;
        data.whaleActivityCount = static_cast<int>(source->whaleActivity().size());
        data.smartAlertCount = static_cast<int>(source->smartAlerts().size());
        return data;
    };
    sources.selectedTaxYear = [source] { return source ? source->taxYear() : PremiumTaxReportsService::currentYear(); };
    sources.selectedTaxCountry = [source] { return source ? source->taxCountryCode() : QStringLiteral("US"); };
    auto* tab = new SettingsTab(shell, std::move(sources));
    // The tab is the receiver, so the connection ends when the tab is destroyed.
    QObject::connect(premium, &PremiumProvider::changed, tab, &SettingsTab::scheduleRebuild);
    return tab;
}

} // namespace

QWidget* CorvaneRedesignShell::makeSlotContent(int index)
{
    const AdminConfigModel& config = adminConfig().config();
    ScreenRegistry& registry = ScreenRegistry::instance();
    // Used by the screens for a switched-off feature. It sets the tab and the screen together, as
    // changeTab does, but without the haptic click.
    auto home = [this] {
        m_activeTab = QStringLiteral("home");
        m_activeScreen = QStringLiteral("home");
        rebuild();
    };
    switch (index) {
    case 0:
        return m_options.homeTab ? m_options.homeTab(*this) : defaultHomeTab();
    case 1:
        // A loaded module is built straight away, and one that is registered but not yet loaded
        // gets a screen that takes the module itself. The placeholder is for a module that isn't
        // registered.
        if (registry.historyScreen.isReady()) return registry.historyScreen.build();
        if (registry.historyScreen.isRegistered()) return new DeferredModuleScreen(registry.historyScreen);
        return placeholder(QStringLiteral("Activity is unavailable."));
    case 2:
        // Swap and discover choose their content by the same switches that refreshFeatureSlots
        // watches; a further switch used here needs a watch there and in m_adminWatch.
        if (config.swapEnabled) return new DeferredSwapScreen;
        return new FeatureDisabledScreen(QStringLiteral("Swap is currently unavailable"), ShellGlyph::swapHorizontal, home);
    case 3:
        if (!config.discoverEnabled)
            return new FeatureDisabledScreen(QStringLiteral("Discover is currently unavailable"), ShellGlyph::compass, home);
        return m_options.discoverTab ? m_options.discoverTab(*this) : new DiscoverTab(*this);
    case 4:
        return m_options.settingsTab ? m_options.settingsTab(*this) : settingsTabOf(*this);
    default:
        return nullptr;
    }
}

void CorvaneRedesignShell::syncOverlay()
{
    const bool wanted = m_activeScreen == QLatin1String("asset") || m_activeScreen == QLatin1String("insights");
    // Identifies what the overlay shows, for example "asset|ETH", or "asset|" when no asset was
    // chosen. It is empty when no overlay is wanted.
    const QString key = wanted ? m_activeScreen + u'|' + (m_selectedAsset ? m_selectedAsset->symbol : QString()) : QString();
    // An unchanged key keeps the existing overlay, so frequent rebuilds don't reset what the user
    // did in it.
    if (m_overlay && key == m_overlayFor) return;
    if (m_overlay) {
        // Deletion is deferred because the change may have been started by a control inside the
        // overlay, whose handler is still running.
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    m_overlay = nullptr;
    m_overlayFor = key;
    if (!wanted) return;

    QWidget* overlay = nullptr;
    try {
        if (m_activeScreen == QLatin1String("insights")) {
            overlay = new DeferredInsightsScreen;
        } else {
            std::optional<ShellAsset> asset = m_selectedAsset;
            if (!asset && !m_assets.isEmpty()) asset = m_assets.first();
            if (!asset) {
                auto* label = new StyledLabel(QStringLiteral("No asset selected."),
                                              Theme::current().bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)));
                label->setObjectName(QStringLiteral("noAssetSelected"));
                label->setAlignment(Qt::AlignCenter);
                overlay = label;
            } else if (m_options.assetOverlay) {
                overlay = m_options.assetOverlay(*this, *asset);
            } else {
                overlay = new AssetDetailOverlay(*this, *asset);
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        delete overlay;
        // C++ failures carry no stack trace; the line break keeps the message's shape.
        Logger::error(kLogPrefix + errorTextForm(failure) + u'\n');
        // Its callback goes to reloadHome, which makes home the active screen, so the next frame
        // takes this failure view away.
        overlay = new OverlayFailureView([this] { reloadHome(); });
    }
    if (!overlay) overlay = new FailedViewFallback;
    overlay->setParent(m_indexedBody);
    // Opaque over the tab, in the shell's own background: the page gradient runs on behind
    // the overlay as it does behind the tabs.
    overlay->setAutoFillBackground(false);
    overlay->setAttribute(Qt::WA_StyledBackground, false);
    // The filter paints the shell's background before the overlay draws itself and belongs to the
    // overlay, so it needs no cleanup here.
    overlay->installEventFilter(new ShellBackdrop(this, overlay));
    // IndexedBody sizes its children only on a resize, so a new overlay gets its first geometry
    // here.
    overlay->setGeometry(m_indexedBody->rect());
    // The overlay and the tab stack are siblings of the same size, so the stacking order decides
    // which one is seen. The explicit show is needed because a widget added to a visible parent
    // stays hidden.
    overlay->raise();
    overlay->show();
    m_overlay = overlay;
}

void CorvaneRedesignShell::syncBottomBar()
{
    const bool assetBar =
        m_activeScreen == QLatin1String("asset") && wallet().dataState() != WalletDataState::vaultCorrupted;
    // The bar is built on the first frame that needs it and reused afterwards. If building fails,
    // m_assetActionBar stays null, the tab bar remains visible and the next such frame tries
    // again.
    if (assetBar && !m_assetActionBar) {
        QWidget* bar = nullptr;
        try {
            bar = m_options.assetActionBar ? m_options.assetActionBar(*this) : defaultAssetActionBar();
        } catch (...) {
            Logger::error(QStringLiteral("[CorvaneRedesignShell] Action bar build error"), std::current_exception());
        }
        if (bar) {
            bar->setParent(m_barHolder);
            m_barHolder->layout()->addWidget(bar);
            m_assetActionBar = bar;
        }
    } else if (!assetBar && m_assetActionBar) {
        m_assetActionBar->hide();
        m_assetActionBar->deleteLater();
        m_assetActionBar = nullptr;
    }
    if (m_assetActionBar) m_assetActionBar->show();
    // Exactly one of the two bars is shown, and layoutFrame then reads the height from the holder.
    m_bottomBar->setVisible(!m_assetActionBar);
    m_bottomBar->setActiveTab(m_activeTab);
}

QWidget* CorvaneRedesignShell::defaultAssetActionBar()
{
    // The callbacks hold a QPointer because the bar is deleted with a delay and a tap could
    // otherwise reach a shell that is gone.
    QPointer<CorvaneRedesignShell> self(this);
    // The bar's buttons open their flows directly: the home items' gates do not apply here.
    return new AssetDetailBottomBar(
        [self] {
            if (self) self->openReceiveFlow();
        },
        [self] {
            if (self) self->openSendFlow();
        },
        [self] {
            if (self) self->openSwapFlow();
        },
        [self] {
            if (self && self->m_selectedAsset) self->showAssetMoreSheet(*self->m_selectedAsset);
        });
}

void CorvaneRedesignShell::openRestoreFlow()
{
    // The returned task isn't awaited; the coroutine carries on by itself and holds QPointers, so
    // it can outlast the shell.
    restoreWalletFlow(QPointer<QWidget>(this), QPointer<Navigator>(Navigator::of(this)));
}

void CorvaneRedesignShell::reloadHome()
{
    m_activeTab = QStringLiteral("home");
    m_activeScreen = QStringLiteral("home");
    // Home is shown before the load starts, so the user leaves the failed view without waiting for
    // data.
    rebuild();
    loadLiveWalletData(true);
}

// ---- home data ------------------------------------------------------------------------------

void CorvaneRedesignShell::loadHomePrefs()
{
    // Without stored preferences the members keep their values and no frame is built. A missing
    // chart range leaves just that member as it was.
    const std::optional<HomePrefs> prefs = HomePrefs::load();
    if (!prefs) return;
    if (prefs->chartRange) m_chartRange = *prefs->chartRange;
    m_assetSortOrder = prefs->sortOrder;
    m_balanceHidden = prefs->balanceHidden;
    invalidateDerivedCaches({.trackedAssets = false, .assetCharts = false});
    rebuild();
}

// ---- tick, life cycle and start-up ----------------------------------------------------------

bool CorvaneRedesignShell::isUiTickRunning() const { return m_uiTickTimer && m_uiTickTimer->isActive(); }

void CorvaneRedesignShell::startUiTickTimer()
{
    // Starting again replaces a running timer, so two ticks can't run side by side. Deleting null
    // is harmless on the first call.
    delete m_uiTickTimer;
    m_uiTickTimer = new ClockTimer(this);
    connect(m_uiTickTimer, &ClockTimer::timeout, this, [this] {
        // The next interval is armed before the tick does its work, so the time spent on a rebuild
        // isn't added to it.
        m_uiTickTimer->start(m_options.uiTickInterval);
        onUiTick();
    });
    m_uiTickTimer->start(m_options.uiTickInterval);
}

void CorvaneRedesignShell::onUiTick()
{
    if (m_activeScreen != QLatin1String("home") && m_activeScreen != QLatin1String("asset")) return;
    if (!m_lastUpdatedAt) return;
    // The labels count wall-clock time since the update, so the tick does too.
    const qint64 age = Clock::instance().nowMs() - m_lastUpdatedAt->toMSecsSinceEpoch();
    auto minutes = [](qint64 ms) { return ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000); };
    // Rebuilds during the first minute, and later when the minute count has changed within the
    // last 30 seconds. An age of 130 s gives 2 against 1 for 100 s and rebuilds; 170 s gives 2
    // against 2 for 140 s and doesn't. A negative age, after the clock was set back, also
    // rebuilds.
    if (age < 60000 || minutes(age) != minutes(age - 30000)) rebuild();
}

void CorvaneRedesignShell::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state != AppLifecycleState::resumed) {
        // The flag is set only if the tick was running. Several background states in a row are
        // fine: the later ones find no timer and leave the flag as it is.
        if (isUiTickRunning()) {
            m_resumeUiTickOnForeground = true;
            delete m_uiTickTimer;
            m_uiTickTimer = nullptr;
        }
        return;
    }
    if (m_resumeUiTickOnForeground && !m_uiTickTimer) {
        startUiTickTimer();
        // Brings the screen up to date at once, as no tick ran while the app was away.
        rebuild();
    }
    m_resumeUiTickOnForeground = false;
}

// Called at the end of the constructor. The zero timers wait for the event loop, so the preload
// and the first data load start after construction has finished.
void CorvaneRedesignShell::runStartupSchedule()
{
    QTimer::singleShot(0, this, [this] { idlePreload(); });
    startUiTickTimer();
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

void CorvaneRedesignShell::afterFirstFrame()
{
    // The preferences are applied before the data load starts. The three delays below all count
    // from this moment and not from one another.
    loadHomePrefs();
    loadLiveWalletData(false);
    wireSwapLiveExecution();
    afterDelay(this, m_options.backgroundTabsDelay, [this] { scheduleBackgroundTabs({3, 4}); });
    afterDelay(this, m_options.forcedLoadDelay, [this] { loadLiveWalletData(true); });
    afterDelay(this, m_options.lateTabsDelay, [this] { scheduleBackgroundTabs({1, 2}); });
}

void CorvaneRedesignShell::scheduleBackgroundTabs(QList<int> tabs)
{
    QTimer::singleShot(0, this, [this, tabs] {
        // Tabs the user has opened in the meantime are already in m_builtTabs; if none is missing,
        // the rebuild is saved.
        bool missing = false;
        for (int index : tabs) missing = missing || !m_builtTabs.contains(index);
        if (!missing) return;
        for (int index : tabs) m_builtTabs.insert(index);
        rebuild();
    });
}

QCoro::Task<void> CorvaneRedesignShell::idlePreload()
{
    QPointer<CorvaneRedesignShell> self(this);
    ScreenRegistry& registry = ScreenRegistry::instance();
    // A task starts running when its function is called, so these loads overlap, and the awaits
    // below just wait for them to end. Nothing after the first co_await uses `this`, so the shell
    // may be destroyed while they run.
    QCoro::Task<void> swap = settle(registry.swapScreen.load());
    QCoro::Task<void> send = settle(registry.unifiedSendWizardScreen.load());
    QCoro::Task<void> browser = settle(registry.browserScreen.load());
    std::optional<QCoro::Task<void>> prices;
    if (self) prices = settle(wallet().prewarmPopularPrices());
    co_await std::move(swap);
    co_await std::move(send);
    co_await std::move(browser);
    if (prices) co_await std::move(*prices);
}

void CorvaneRedesignShell::wireSwapLiveExecution()
{
    // Wiring is done once. A return before the end leaves m_swapWired unset, so a later call can
    // still succeed, for example when the wallet has an address by then.
    if (m_swapWired || !m_graph) return;
    QPointer<WalletProvider> w(&wallet());
    if (!w->address()) return;
    // The provider in the swap slot is used only if it implements the target interface; otherwise
    // the swap stays unwired.
    auto* target = dynamic_cast<SwapLiveExecutionTarget*>(m_graph->read(ProviderGraph::Slot::swap));
    if (!target) return;
    SwapLiveExecution execution;
    // The three callbacks capture the wallet pointer and not the shell, so they still work when
    // the shell is gone, and the helpers handle a wallet that no longer exists.
    execution.broadcaster = [w](QString to, QString dataHex, BigInt valueWei, std::optional<qint64> gasLimit) {
        return broadcastSwap(w, std::move(to), std::move(dataHex), std::move(valueWei), gasLimit);
    };
    execution.statusProbe = [w](QString hash) { return probeSwapStatus(w, std::move(hash)); };
    execution.replacementLookup = [w](QString hash) { return swapReplacementFor(w, std::move(hash)); };
    target->configureLiveExecution(std::move(execution));
    m_swapWired = true;
}

} // namespace corvane
