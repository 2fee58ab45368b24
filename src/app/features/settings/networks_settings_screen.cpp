/*
 * Lists the wallet's networks as built-in and custom cards, lets the user switch between them and
 * manage the custom ones, and shows how their RPC endpoints respond. rebuildContent() makes the
 * whole page body anew from wallet state, operator configuration, registry health and the last RPC
 * results in m_health. Wallet and operator changes reach it through scheduleRebuild(), while a
 * finished health run calls it directly. Health runs start on the first show and on pull to
 * refresh. Actions that wait are coroutines; they hold a weak pointer to the screen and test it
 * after resuming, before they touch a member again.
 */
#include "features/settings/networks_settings_screen.h"

#include "core/usecases/wallet_platform_usecases.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/chainlist_import_sheet.h"
#include "features/settings/custom_network_editor_sheet.h"
#include "platform/clock.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace corvane {

namespace {

// Shortest time between the starts of two unforced health runs, 300,000 ms or five minutes. A run
// that began at 1,000,000 ms blocks unforced ones until the clock reads 1,300,000 ms, at which
// point the next may start.
constexpr qint64 kHealthRunIntervalMs = 300'000;

// fromRgba() keeps the alpha byte of the palette value; constructing a QColor straight from the
// number would drop it and give an opaque colour.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }

// Lower-case name of the family, which networkCard() upper-cases for display. The return after the
// switch gives "evm" to a value that matches no case, so a family added to the enum needs its own
// case here.
QString familyName(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("evm");
    case ChainFamily::solana: return QStringLiteral("solana");
    case ChainFamily::bitcoin: return QStringLiteral("bitcoin");
    case ChainFamily::tron: return QStringLiteral("tron");
    case ChainFamily::sui: return QStringLiteral("sui");
    case ChainFamily::monero: return QStringLiteral("monero");
    }
    return QStringLiteral("evm");
}

// Text for a row of the chain status sheet. `unknown` leaves the switch and shares the last return
// with any value that has no case.
QString healthLabel(ChainHealth health)
{
    switch (health) {
    case ChainHealth::healthy: return QStringLiteral("Healthy");
    case ChainHealth::degraded: return QStringLiteral("Degraded");
    case ChainHealth::unreachable: return QStringLiteral("Unreachable");
    case ChainHealth::unknown: break;
    }
    return QStringLiteral("Unknown");
}

// Converts registry health to the status type rpcHealthColor() takes, so the rows of the status
// sheet and the dots on the network cards draw their colours from the same function.
NetworkRpcHealthStatus asStatus(ChainHealth health)
{
    switch (health) {
    case ChainHealth::healthy: return NetworkRpcHealthStatus::healthy;
    case ChainHealth::degraded: return NetworkRpcHealthStatus::degraded;
    case ChainHealth::unreachable: return NetworkRpcHealthStatus::unreachable;
    case ChainHealth::unknown: break;
    }
    return NetworkRpcHealthStatus::unknown;
}

// Linear search in which the first entry for the family wins. A family with no entry reads as
// unknown, so callers need no separate test for an empty or partial result.
ChainHealth healthIn(const NetworksSettingsScreen::RegistryHealth& health, ChainFamily family)
{
    for (const auto& [f, h] : health) {
        if (f == family) return h;
    }
    return ChainHealth::unknown;
}

/// A round dot of one colour.
class HealthDot : public QWidget {
public:
    HealthDot(QColor color, int side) : m_color(std::move(color))
    {
        // The fixed size matters because paintEvent() fills the whole rectangle: equal sides are
        // what make the ellipse a circle.
        setFixedSize(side, side);
        setObjectName(QStringLiteral("networkHealthDot"));
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

/// The native symbol in a filled circle.
class SymbolCircle : public QWidget {
public:
    SymbolCircle(QString symbol, QColor fill) : m_symbol(std::move(symbol)), m_fill(std::move(fill))
    {
        setFixedSize(40, 40);
        setObjectName(QStringLiteral("networkSymbol"));
        // Holds the full symbol, since the painted text may be shortened.
        setAccessibleName(m_symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawEllipse(rect());
        // Theme and font are read at each paint, so a repaint after a theme change picks up the
        // new values without any stored style.
        const AppTheme& t = Theme::current();
        QFont font = t.font(t.labelSmall.withWeight(700));
        p.setFont(font);
        p.setPen(Qt::white);
        // Leaves 3 px free on either side: the circle is 40 px wide, so a symbol wider than 34 px
        // is cut and ends in an ellipsis.
        const QString text = QFontMetrics(font).elidedText(m_symbol, Qt::ElideRight, width() - 6);
        p.drawText(rect(), Qt::AlignCenter, text);
    }

private:
    QString m_symbol;
    QColor m_fill;
};

// Makes a named label without a parent. The caller must put it into a layout that belongs to a
// widget, which then takes ownership.
StyledLabel* styled(const QString& text, const TextStyle& style, const QString& name)
{
    auto* label = new StyledLabel(text, style);
    label->setObjectName(name);
    return label;
}

} // namespace

NetworksSettingsScreen::NetworksSettingsScreen(ProviderGraph& graph, QWidget* parent)
    : NetworksSettingsScreen(graph, Options{}, parent)
{
}

// Builds the fixed frame once: app bar, scroll area and background. The changing part goes into
// m_holder, which must exist before the rebuildContent() call at the end. That call gives the page
// its content before the first show, with no health results yet.
NetworksSettingsScreen::NetworksSettingsScreen(ProviderGraph& graph, Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_graph(&graph), m_wallet(&graph.walletProvider()),
      m_admin(&graph.adminConfigProvider())
{
    setObjectName(QStringLiteral("networksSettingsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Networks"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("networksScroll"));
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(16, 8, 16, 24);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    QPointer<NetworksSettingsScreen> self(this);
    // Refreshes wallet data first and the RPC checks second, so the checks run over the network
    // list as it stands after the refresh. The weak pointer is tested again after the first wait
    // because the screen can be destroyed during it.
    m_pull = new PullToRefresh(
        scroll,
        [self]() -> QCoro::Task<void> {
            if (!self || !self->m_wallet) co_return;
            try {
                auto refreshing = self->m_wallet->refreshWalletData();
                co_await std::move(refreshing);
            } catch (...) {
                // Wallet state reports its own refresh failures; the check runs regardless.
            }
            if (!self) co_return;
            // Passing true skips the five-minute interval, but not the guard against overlapping
            // runs: if a run is already going, this returns at once and the pull ends without
            // waiting for that run.
            auto checking = self->validateNetworkHealth(true);
            co_await std::move(checking);
        },
        true, this);
    m_pull->addRefreshKey(this);

    // Both signals go through scheduleRebuild() rather than straight to rebuildContent(), so that
    // several changes in one pass of the event loop cost one rebuild. With `this` as receiver, Qt
    // drops the connections when the screen is destroyed.
    connect(m_wallet, &WalletProvider::changed, this, &NetworksSettingsScreen::scheduleRebuild);
    connect(m_admin, &AdminConfigProvider::changed, this, &NetworksSettingsScreen::scheduleRebuild);
    rebuildContent();
}

// Can return null, as can adminConfig() below; the screen's own methods test both pointers before
// use, and callers must do the same.
WalletProvider* NetworksSettingsScreen::wallet() const { return m_wallet.data(); }
AdminConfigProvider* NetworksSettingsScreen::adminConfig() const { return m_admin.data(); }

void NetworksSettingsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events also come when the page is hidden and shown again, so the flag limits the
    // automatic checks to the first one.
    if (m_started) return;
    m_started = true;
    QPointer<NetworksSettingsScreen> self(this);
    // After the first frame, as the page has drawn.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // The returned task is not awaited. QCoro tasks start running when called and go on after
        // the handle is dropped, so the registry validation below can start while the RPC checks
        // are still waiting.
        self->validateNetworkHealth(false);
        auto validate = self->m_options.validateRegistry;
        // The callable is passed as a parameter, not captured: a coroutine copies its parameters
        // into its own frame, whereas captures live in the lambda object, which here is a
        // temporary gone by the time the coroutine resumes. Nothing in it uses the screen, so it
        // may outlive the page.
        [](std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
            try {
                if (run) {
                    auto running = run();
                    co_await std::move(running);
                } else {
                    auto running = ChainRegistry::instance().validate();
                    co_await std::move(running);
                }
            } catch (...) {
                // The registry keeps its own last state; the banner shows what it has.
            }
        }(validate);
    });
}

// A callable given in the options takes precedence over the shared registry. The value is read
// afresh at each rebuild, which is how the banner comes to show later registry results.
NetworksSettingsScreen::RegistryHealth NetworksSettingsScreen::currentRegistryHealth() const
{
    if (m_options.registryHealth) return m_options.registryHealth();
    return ChainRegistry::instance().healthStatus();
}

// Counts the degraded and unreachable ones among four non-EVM families; unknown does not count.
// With Solana degraded, Tron unreachable, Sui unknown and Bitcoin healthy the result is 2. The
// list has to match the one in showNonEvmHealthSheet(), or the banner would count a family its
// sheet does not show.
int NetworksSettingsScreen::troubledFamilies(const RegistryHealth& health)
{
    int count = 0;
    for (ChainFamily family : {ChainFamily::solana, ChainFamily::bitcoin, ChainFamily::tron, ChainFamily::sui}) {
        const ChainHealth h = healthIn(health, family);
        if (h == ChainHealth::degraded || h == ChainHealth::unreachable) ++count;
    }
    return count;
}

// Noun and verb follow the count: 1 gives "1 chain is degraded", 2 gives "2 chains are degraded".
// Zero would take the plural, but rebuildContent() asks for a banner only from 1 upwards.
QString NetworksSettingsScreen::bannerText(int count)
{
    return QString::number(count) + QStringLiteral(" chain") + (count == 1 ? QString() : QStringLiteral("s")) + u' ' +
           (count == 1 ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" degraded");
}

// Checks all wallet networks and replaces m_health with the results. A call returns without
// checking while another run is going, and an unforced one also when the last completed run
// started less than kHealthRunIntervalMs ago. Before the first completed run there is no start
// time, so the interval does not apply.
QCoro::Task<void> NetworksSettingsScreen::validateNetworkHealth(bool force)
{
    if (m_healthRunning) co_return;
    const qint64 startedMs = Clock::instance().monotonicMs();
    if (!force && m_lastHealthRunMs && startedMs - *m_lastHealthRunMs < kHealthRunIntervalMs) co_return;
    if (!m_wallet) co_return;
    QPointer<NetworksSettingsScreen> self(this);
    // Set before the first suspension point. Later calls arrive while this coroutine waits, and
    // this flag is what turns them away.
    m_healthRunning = true;
    // The list is a copy kept in the coroutine frame. The results below are matched to it by
    // index, so a change to the wallet's networks during the run cannot shift them.
    const QList<ChainModel> networks = m_wallet->allNetworks();
    const std::chrono::milliseconds timeout = m_options.healthTimeout;
    std::vector<QCoro::Task<NetworkRpcHealthStatus>> checks;
    checks.reserve(static_cast<size_t>(networks.size()));
    // Each task begins its check as soon as it is created, so all of them are under way before the
    // first is awaited. The whole run therefore takes about as long as the slowest check, not the
    // sum of them.
    for (const ChainModel& network : networks) checks.push_back(rpc_checks::checkRpcHealth(network, timeout));
    QHash<qint64, NetworkRpcHealthStatus> results;
    for (qsizetype i = 0; i < networks.size(); ++i) {
        auto& check = checks[static_cast<size_t>(i)];
        const NetworkRpcHealthStatus status = co_await std::move(check);
        // Keyed by chain id, so if two networks share an id, the later one in the list overwrites
        // the earlier result.
        results.insert(networks[i].chainId, status);
    }
    if (!self) co_return;
    // Results are swapped in whole once the last check is done, so cards never mix two runs, and
    // networks that have left the wallet drop out of the map.
    m_health = std::move(results);
    // Stores the start rather than the end, so the time the checks took counts towards the
    // interval.
    m_lastHealthRunMs = startedMs;
    ++m_healthRuns;
    m_healthRunning = false;
    rebuildContent();
}

// Merges a burst of change signals into one rebuild on the next pass of the event loop. With
// `this` as the timer's context, a pending rebuild is dropped if the screen is destroyed first.
void NetworksSettingsScreen::scheduleRebuild()
{
    if (m_queued) return;
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change signalled while it runs queues another one
        // instead of being lost.
        m_queued = false;
        rebuildContent();
    });
}

// `health` is taken by value because the tap handler keeps it: the sheet then shows the same
// snapshot the count was made from, even if the registry has moved on since.
QWidget* NetworksSettingsScreen::buildNonEvmHealthBanner(int count, RegistryHealth health)
{
    QPointer<NetworksSettingsScreen> self(this);
    auto* body = new QWidget;
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* icon = new QLabel;
    icon->setFixedSize(20, 20);
    {
        // 40 device pixels at a ratio of 2 make a 20 by 20 logical icon that stays sharp on
        // high-density displays. Painting uses logical coordinates, hence the 20 in the rectangle.
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::warningAmber).paint(p, QRectF(0, 0, 20, 20), amber());
        // The painter has to let go of the pixmap before the label takes a copy of it.
        p.end();
        icon->setPixmap(pixmap);
    }
    line->addWidget(icon);
    const AppTheme& t = Theme::current();
    auto* text = styled(bannerText(count), t.bodyMedium.withWeight(600).withColor(amber()), QStringLiteral("nonEvmHealthBannerText"));
    line->addWidget(text, 1);
    line->addWidget(shell_tab::chevron());
    AppCardParams params;
    params.color = WalletUiColors::at(WalletUiColors::warning, 0.12);
    params.padding = QMargins(14, 12, 14, 12);
    params.onTap = [self, health] {
        if (self) self->showNonEvmHealthSheet(health);
    };
    auto* card = new AppCard(body, params);
    card->setObjectName(QStringLiteral("nonEvmHealthBanner"));
    card->setAccessibleName(bannerText(count));
    return card;
}

// Shows one row for each of the four families, healthy and unknown ones included, from the
// snapshot passed in; an open sheet does not follow later changes. Without an overlay host above
// this widget nothing opens.
void NetworksSettingsScreen::showNonEvmHealthSheet(RegistryHealth health)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("chainStatusSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #3A4A66; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(styled(QStringLiteral("Chain status"), t.titleMedium.withWeight(700), QStringLiteral("chainStatusTitle")));
    const QList<QPair<ChainFamily, QString>> families{{ChainFamily::solana, QStringLiteral("Solana")},
                                                      {ChainFamily::bitcoin, QStringLiteral("Bitcoin")},
                                                      {ChainFamily::tron, QStringLiteral("Tron")},
                                                      {ChainFamily::sui, QStringLiteral("Sui")}};
    for (const auto& [family, name] : families) {
        const ChainHealth h = healthIn(health, family);
        const QColor color = QColor::fromRgba(rpcHealthColor(asStatus(h)));
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("chainStatusRow"));
        row->setAccessibleName(name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        line->addWidget(new HealthDot(color, 8));
        line->addWidget(styled(name, t.bodyMedium, QStringLiteral("chainStatusName")), 1);
        line->addWidget(styled(healthLabel(h), t.bodyMedium.withWeight(600).withColor(color), QStringLiteral("chainStatusLabel")));
        column->addWidget(row);
    }
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    host->showSheet(new BottomSheetCard(body), options);
}

// Builds one card without a parent; rebuildContent() places it. `network` refers to an element of
// a list that is gone after the rebuild, so the handlers below capture copies, along with a weak
// pointer to the screen.
QWidget* NetworksSettingsScreen::networkCard(const ChainModel& network, bool selected, bool custom)
{
    const AppTheme& t = Theme::current();
    QPointer<NetworksSettingsScreen> self(this);
    auto* body = new QWidget;
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new SymbolCircle(network.symbol, selected ? WalletUiColors::at(WalletUiColors::primary(), 0.20)
                                                              : WalletUiColors::at(t.surface, 0.40)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* title = styled(network.name, t.titleMedium.withWeight(600), QStringLiteral("networkName"));
    title->setElide(true);
    titleLine->addWidget(title, 1);
    if (custom) {
        ShellPill::Look look;
        look.fill = WalletUiColors::at(t.secondary, 0.18);
        look.text = t.secondary;
        look.textSize = 10;
        look.height = 20;
        look.horizontalPadding = 8;
        auto* chip = new ShellPill(QStringLiteral("Custom"), look);
        chip->setObjectName(QStringLiteral("networkCustomChip"));
        titleLine->addWidget(chip);
    }
    texts->addLayout(titleLine);
    // An EVM network with id 1 and fee support reads "Chain ID 1 • EVM • EIP-1559"; without that
    // support the last part is "Legacy gas".
    const QString facts = QStringLiteral("Chain ID ") + QString::number(network.chainId) + QStringLiteral(" • ") +
                          familyName(network.chainFamily).toUpper() + QStringLiteral(" • ") +
                          (network.supportsEip1559 ? QStringLiteral("EIP-1559") : QStringLiteral("Legacy gas"));
    auto* factsLabel = styled(facts, t.bodySmall.withColor(muted()), QStringLiteral("networkSubtitle"));
    factsLabel->setElide(true);
    texts->addWidget(factsLabel);
    auto* urlLabel = styled(network.rpcUrl, t.bodySmall.withColor(muted()), QStringLiteral("networkRpcUrl"));
    urlLabel->setElide(true);
    texts->addWidget(urlLabel);
    line->addLayout(texts, 1);
    const NetworkRpcHealthStatus status = healthOf(network.chainId);
    auto* dot = new HealthDot(QColor::fromRgba(rpcHealthColor(status)), 9);
    // The accessible name carries the status as its enum number, so the state can be read without
    // looking at the colour. Reordering the enum changes these values.
    dot->setAccessibleName(QString::number(static_cast<int>(status)));
    line->addWidget(dot);
    // The trailing slot has three forms: Edit and Remove for a custom network, a check mark for
    // the selected built-in one, a chevron for the rest. A selected custom network has no check
    // mark and stands out by the fill of its symbol circle.
    if (custom) {
        ShellPill::Look look;
        look.text = Qt::white;
        look.height = 28;
        look.horizontalPadding = 8;
        const ChainModel seed = network;
        auto* edit = new ShellPill(QStringLiteral("Edit"), look, [self, seed] {
            if (self) self->showNetworkEditor(seed);
        });
        edit->setObjectName(QStringLiteral("networkMenuEdit"));
        auto* remove = new ShellPill(QStringLiteral("Remove"), look, [self, seed] {
            if (self) self->confirmDelete(seed);
        });
        remove->setObjectName(QStringLiteral("networkMenuRemove"));
        line->addWidget(edit);
        line->addWidget(remove);
    } else if (selected) {
        auto* check = new QLabel;
        check->setObjectName(QStringLiteral("networkSelectedCheck"));
        check->setFixedSize(22, 22);
        QPixmap pixmap(44, 44);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::checkCircle).paint(p, QRectF(0, 0, 22, 22), QColor::fromRgba(0xFF00D98B));
        p.end();
        check->setPixmap(pixmap);
        line->addWidget(check);
    } else {
        line->addWidget(shell_tab::chevron());
    }
    AppCardParams params;
    params.color = WalletUiColors::at(t.surface, 0.24);
    params.padding = QMargins(14, 12, 14, 12);
    params.outlined = false;
    const ChainModel target = network;
    params.onTap = [self, target] {
        if (self) self->switchNetwork(target);
    };
    auto* card = new AppCard(body, params);
    card->setObjectName(QStringLiteral("networkCard"));
    card->setAccessibleName(network.name);
    card->setProperty("chainId", network.chainId);
    return card;
}

// Builds a complete new body and swaps it in at the end. If the wallet or the operator
// configuration is gone it returns early and leaves the old body in place.
void NetworksSettingsScreen::rebuildContent()
{
    if (!m_wallet || !m_admin) return;
    const AppTheme& t = Theme::current();
    QPointer<NetworksSettingsScreen> self(this);
    const ChainModel& selected = m_wallet->currentChain();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("networksContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Active network.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(shell_tab::glyphLabel(ShellGlyph::link, WalletUiColors::primary(), 26));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(styled(selected.name, t.titleMedium.withWeight(700), QStringLiteral("activeNetworkName")));
        auto* rpc = styled(QStringLiteral("Active RPC: ") + m_wallet->activeRpcUrl(), t.bodySmall.withColor(muted()),
                           QStringLiteral("activeNetworkRpc"));
        rpc->setElide(true);
        texts->addWidget(rpc);
        texts->addWidget(styled(QString::number(m_wallet->activeRpcFailoverUrls().size()) +
                                    QStringLiteral(" endpoint(s) in failover pool"),
                                t.bodySmall.withColor(muted()), QStringLiteral("activeNetworkPool")));
        line->addLayout(texts, 1);
        auto* card = shell_tab::card(body);
        card->setObjectName(QStringLiteral("activeNetworkCard"));
        column->addWidget(card);
    }

    // Operator notice.
    const std::optional<QSet<qint64>> supported = m_admin->supportedChainIds();
    if (supported || !m_admin->config().enabledAdminChains().isEmpty()) {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("operatorNotice"));
        body->setAttribute(Qt::WA_StyledBackground, true);
        // The id selector keeps the border and background on this box; a bare rule would be
        // inherited by the labels inside it.
        body->setStyleSheet(QStringLiteral("#operatorNotice { background: #111B2E; border: 1px solid #2E4268; border-radius: 14px; }"));
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(10);
        line->addWidget(shell_tab::glyphLabel(ShellGlyph::tune, WalletUiColors::primary(), 20), 0, Qt::AlignTop);
        TextStyle style = t.bodySmall.withWeight(600).withColor(muted());
        style.size = 12;
        auto* text = shell_tab::label(supported ? QStringLiteral("Visible networks are currently curated by the operator. "
                                                                 "Unsupported chains stay hidden from the switcher.")
                                                : QStringLiteral("Operator-managed network definitions are active for selected chains."),
                                      style, QStringLiteral("operatorNoticeText"), true);
        line->addWidget(text, 1);
        column->addWidget(body);
    }

    // Non-EVM health.
    const RegistryHealth health = currentRegistryHealth();
    const int troubled = troubledFamilies(health);
    if (troubled >= 1) column->addWidget(buildNonEvmHealthBanner(troubled, health));

    // Entry points.
    {
        auto* add = new FilledButton(QStringLiteral("Add Custom RPC Network"), [self] {
            if (self) self->showNetworkEditor();
        });
        add->setIcon(Glyph::add);
        add->setObjectName(QStringLiteral("addCustomNetworkButton"));
        add->setToolTip(QStringLiteral("Add a custom RPC network"));
        column->addWidget(add);
        auto* import = new FilledButton(
            QStringLiteral("Import from ChainList"),
            [self] {
                if (self) self->showChainListImportSheet();
            },
            FilledButton::Variant::outlined);
        import->setIcon(Glyph::arrowDown);
        import->setObjectName(QStringLiteral("importChainListButton"));
        import->setToolTip(QStringLiteral("Import an EVM network from ChainList"));
        column->addWidget(import);
    }

    const QList<ChainModel> visible = m_admin->visibleNetworks(m_wallet->allNetworks(), selected.chainId);
    QList<ChainModel> builtIn;
    QList<ChainModel> custom;
    // Splits the visible networks by isCustom, then sorts each group by chain id: 137, 1, 10
    // becomes 1, 10, 137. The sort is stable, so networks with the same id keep the order they had
    // in `visible`.
    for (const ChainModel& network : visible) (network.isCustom ? custom : builtIn).append(network);
    auto byId = [](const ChainModel& a, const ChainModel& b) { return a.chainId < b.chainId; };
    std::stable_sort(builtIn.begin(), builtIn.end(), byId);
    std::stable_sort(custom.begin(), custom.end(), byId);

    column->addWidget(styled(QStringLiteral("Built-in Networks"), t.titleMedium.withWeight(700), QStringLiteral("builtInHeading")));
    for (const ChainModel& network : builtIn) column->addWidget(networkCard(network, network.chainId == selected.chainId, false));
    column->addWidget(styled(QStringLiteral("Custom Networks"), t.titleMedium.withWeight(700), QStringLiteral("customHeading")));
    if (custom.isEmpty()) {
        auto* empty = new EmptyState(Glyph::wallet, QStringLiteral("No custom networks"),
                                     QStringLiteral("Add a custom RPC network to connect to any EVM-compatible chain"));
        empty->setObjectName(QStringLiteral("customNetworksEmpty"));
        column->addWidget(empty);
    } else {
        for (const ChainModel& network : custom) column->addWidget(networkCard(network, network.chainId == selected.chainId, true));
    }
    column->addStretch(1);

    // The old body is hidden at once so that it takes no room beside the new one, but deleted only
    // when control returns to the event loop. An event handler of a widget inside it can thus
    // still finish.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    // Adding to the layout gives the content its parent and must come before show(); a widget
    // shown without a parent would open as a window of its own.
    m_holder->addWidget(content);
    content->show();
}

// `network` is taken by value so that it lives in the coroutine frame: a rebuild during the wait
// may delete the tapped card and the copy in its handler. Tapping the current chain does nothing,
// not even show a message.
QCoro::Task<void> NetworksSettingsScreen::switchNetwork(ChainModel network)
{
    if (!m_wallet || network.chainId == m_wallet->currentChain().chainId) co_return;
    QPointer<NetworksSettingsScreen> self(this);
    SwitchNetworkUseCase useCase(std::make_shared<ProviderNetworkRepository>(*m_wallet));
    auto switching = useCase.execute(network.chainId);
    co_await std::move(switching);
    if (!self) co_return;
    // Reached only when execute() finished without throwing. The page is not rebuilt here; its
    // cards follow the wallet's changed signal.
    WalletSnackBar::success(this, QStringLiteral("Switched to ") + network.name);
}

// Asks first, then removes the network. m_dialogOpen keeps a second tap on Remove from stacking
// another dialog while one is open.
QCoro::Task<void> NetworksSettingsScreen::confirmDelete(ChainModel network)
{
    if (m_dialogOpen || !m_wallet) co_return;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    QPointer<NetworksSettingsScreen> self(this);
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("removeNetworkDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Remove network"), t.titleLarge.withWeight(700), QStringLiteral("removeNetworkTitle")));
    column->addWidget(shell_tab::label(QStringLiteral("Remove \"") + network.name + QStringLiteral("\" (chainId ") +
                                           QString::number(network.chainId) + QStringLiteral(")?"),
                                       t.bodyMedium, QStringLiteral("removeNetworkText"), true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is looked up from `body` at the moment of the click, because it does not exist
    // yet when the buttons are made.
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(false); }, QStringLiteral("removeNetworkCancel")));
    auto* remove = new FilledButton(QStringLiteral("Remove"), [closeWith] { closeWith(true); }, FilledButton::Variant::tonal);
    remove->setObjectName(QStringLiteral("removeNetworkConfirm"));
    buttons->addWidget(remove);
    column->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(340);

    // Set after the early returns above, so that none of them can leave the flag on and block
    // later dialogs.
    m_dialogOpen = true;
    auto asking = host->showDialogForResult(dialog);
    const QVariant answer = co_await std::move(asking);
    if (!self) co_return;
    // Cleared before the answer is looked at, so the dialog can be opened again after a cancel as
    // well.
    m_dialogOpen = false;
    // An invalid QVariant converts to false, so a result that carries no answer removes nothing.
    // The wallet is tested again because it may have gone while the dialog was open.
    if (answer.toBool() != true || !m_wallet) co_return;
    RemoveCustomNetworkUseCase useCase(std::make_shared<ProviderNetworkRepository>(*m_wallet));
    auto removing = useCase.execute(network.chainId);
    co_await std::move(removing);
    if (!self) co_return;
    WalletSnackBar::success(this, QStringLiteral("Removed ") + network.name);
}

// With a seed the sheet edits that network, as from the Edit pill; the add button passes none. The
// coroutine ends when the overlay reports completion, and since it uses no member after that, it
// needs no weak pointer.
QCoro::Task<void> NetworksSettingsScreen::showNetworkEditor(std::optional<ChainModel> seed)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host || !m_wallet || !m_admin) co_return;
    auto* editor = new CustomNetworkEditorSheet(this, std::move(seed));
    Overlay* overlay = host->showSheet(new BottomSheetCard(editor));
    auto closing = detail::CompletionAwaiter(overlay, &Overlay::completed);
    co_await std::move(closing);
}

// Works like showNetworkEditor(), but limits the sheet to 560 px, the same width as the chain
// status sheet.
QCoro::Task<void> NetworksSettingsScreen::showChainListImportSheet()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host || !m_wallet || !m_admin) co_return;
    auto* sheet = new ChainListImportSheet(this);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    Overlay* overlay = host->showSheet(new BottomSheetCard(sheet), options);
    auto closing = detail::CompletionAwaiter(overlay, &Overlay::completed);
    co_await std::move(closing);
}

} // namespace corvane
