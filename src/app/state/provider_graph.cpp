/*
 * Makes the application's state providers on demand and keeps dependents in step with their
 * sources. The constructor only records a factory, and for some slots an update, per slot; read()
 * then makes the sources, runs the factory, hooks up change notifications and gives the first
 * update. Later changes go through sourceChanged(), which marks dependents dirty, and a timer that
 * hands them to runQueuedUpdates(). All of this works on one Entry per slot, while the creation
 * order is kept so that the destructor can take things down in reverse.
 */
#include "state/provider_graph.h"

#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/bridge_provider.h"
#include "state/network_status_provider.h"
#include "state/notification_provider.h"
#include "state/offramp_provider.h"
#include "state/onramp_provider.h"
#include "state/premium_provider.h"
#include "state/settings_provider.h"
#include "state/swap_provider.h"
#include "state/theme_provider.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "features/security/app_lock_service.h"
#include "state/wallet_removal_steps.h"

#include <QPointer>
#include <algorithm>

namespace corvane {

namespace {
// The pointer is taken by value, so the coroutine frame has its own copy and does not rely on the
// closure that started it. If the provider is already gone, the step finishes at once and the
// removal can go on.
QCoro::Task<void> endWalletConnectForRemoval(QPointer<WalletConnectProvider> walletConnect)
{
    if (!walletConnect) co_return;
    auto ending = walletConnect->endForWalletRemoval();
    co_await std::move(ending);
}

// Gives a reference to the pointer itself, so mount() and the destructor write the same variable
// that mounted() reads.
ProviderGraph*& mountedGraph()
{
    static ProviderGraph* graph = nullptr;
    return graph;
}
} // namespace

// This table drives two things: read() makes these slots first, and sourceChanged() searches it
// for dependents. A provider that an update reads but that is not listed here would still be made
// on demand, yet its later changes would not trigger that update. Each source has a lower number
// than its dependent, which keeps the recursion in read() finite.
QList<ProviderGraph::Slot> ProviderGraph::sourcesOf(Slot slot)
{
    switch (slot) {
    case Slot::swap:
    case Slot::bridge: return {Slot::appConfig};
    case Slot::onRamp: return {Slot::appConfig, Slot::adminConfig};
    case Slot::premium: return {Slot::wallet, Slot::appConfig};
    case Slot::notification: return {Slot::wallet, Slot::adminConfig};
    case Slot::walletConnect: return {Slot::wallet};
    default: return {};
    }
}

ProviderGraph::ProviderGraph(QObject* parent) : QObject(parent)
{
    // With a zero interval the timer fires on a later pass of the event loop, so queued updates
    // run outside the call that emitted the change, and several changes share one run.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    connect(&m_updateTimer, &QTimer::timeout, this, &ProviderGraph::runQueuedUpdates);

    // Factories are only stored here. Slot 1 gets none, so it stays empty until fillExisting()
    // hands in a service.
    fill<WalletProvider>(Slot::wallet, [](ProviderGraph&) { return new WalletProvider; });
    fill<ThemeProvider>(Slot::theme, [](ProviderGraph&) { return new ThemeProvider; });
    fill<SettingsProvider>(Slot::settings, [](ProviderGraph&) { return new SettingsProvider; });
    fill<NetworkStatusProvider>(Slot::networkStatus, [](ProviderGraph&) { return new NetworkStatusProvider; });
    // The built-in default configuration, no listeners yet.
    fill<AdminConfigProvider>(Slot::adminConfig, [](ProviderGraph&) { return new AdminConfigProvider; });
    fill<AppConfigProvider>(Slot::appConfig, [](ProviderGraph&) { return new AppConfigProvider; });
    fill<SwapProvider>(
        Slot::swap, [](ProviderGraph&) { return new SwapProvider; },
        [](ProviderGraph& graph, SwapProvider& swap) {
            const AppConfigProvider& config = graph.appConfigProvider();
            swap.setRuntimePolicy(config.isFeatureEnabled(AppFeatureFlag::swapLiveExecution),
                                  config.isFeatureEnabled(AppFeatureFlag::swapLiveQuotes));
        });
    fill<BridgeProvider>(
        Slot::bridge, [](ProviderGraph&) { return new BridgeProvider; },
        [](ProviderGraph& graph, BridgeProvider& bridge) {
            const AppConfigProvider& config = graph.appConfigProvider();
            bridge.setRuntimePolicy(config.isFeatureEnabled(AppFeatureFlag::bridgeLiveQuotes),
                                    config.isFeatureEnabled(AppFeatureFlag::bridgeLiveExecution));
        });
    // Slot 10 follows both configurations; slot 11 has no sources.
    fill<OnRampProvider>(
        Slot::onRamp, [](ProviderGraph&) { return new OnRampProvider; },
        [](ProviderGraph& graph, OnRampProvider& onRamp) {
            const AppConfigProvider& config = graph.appConfigProvider();
            onRamp.setRuntimePolicy(config.isFeatureEnabled(AppFeatureFlag::buyLiveQuotes),
                                    config.isFeatureEnabled(AppFeatureFlag::buyLiveSettlement));
            // Not awaited: the settings apply when their quote service is built.
            static_cast<void>(onRamp.applyAdminRuntimeConfig(graph.adminConfigProvider().config().onramp));
        });
    fill<OffRampProvider>(Slot::offRamp, [](ProviderGraph&) { return new OffRampProvider; });
    // Slot 12 reads nothing of the admin configuration, so only wallet state and the app
    // configuration feed it. Neither call is awaited: a sync ends whenever DexScreener answers.
    fill<PremiumProvider>(
        Slot::premium, [](ProviderGraph&) { return new PremiumProvider; },
        [](ProviderGraph& graph, PremiumProvider& premium) {
            // Updates can also arrive from the queue, long after creation, so a provider that was
            // disposed in between is left alone.
            if (premium.isDisposed()) return;
            static_cast<void>(premium.setRuntimePolicy(
                graph.appConfigProvider().isFeatureEnabled(AppFeatureFlag::premiumLiveIntelligence)));
            static_cast<void>(premium.syncWithWallet(graph.walletProvider()));
        });
    fill<NotificationProvider>(
        Slot::notification, [](ProviderGraph&) { return new NotificationProvider; },
        [](ProviderGraph& graph, NotificationProvider& notifications) {
            if (notifications.isDisposed()) return;
            // The first id is passed separately from the rest: ids 1, 137, 10 become 1 and the
            // list 137, 10. The list must not be empty, as first() needs an element.
            const QList<int> ids = graph.walletProvider().notificationChainIds();
            notifications.update(ids.first(), ids.mid(1), graph.adminConfigProvider().config().pushEnabled);
        });
    fill<WalletConnectProvider>(
        Slot::walletConnect,
        [](ProviderGraph& graph) {
            auto* walletConnect = new WalletConnectProvider;
            // Sessions end and the client forgets its keys before a removal clears the stores.
            static_cast<void>(graph);
            // The step holds a QPointer because it may be run after the provider is deleted; it
            // then does nothing.
            WalletRemovalSteps::instance().add(walletConnect, [ref = QPointer<WalletConnectProvider>(walletConnect)] {
                return endWalletConnectForRemoval(ref);
            });
            return walletConnect;
        },
        [](ProviderGraph& graph, WalletConnectProvider& walletConnect) { walletConnect.scheduleInit(&graph.walletProvider()); });
}

ProviderGraph::~ProviderGraph()
{
    // Only the graph that is mounted clears the pointer, so destroying an older graph leaves a
    // newer mounted one in place.
    if (mountedGraph() == this) mountedGraph() = nullptr;
    // Connections go before any provider does, so a change signalled during disposal no longer
    // reaches sourceChanged().
    for (const QMetaObject::Connection& c : std::as_const(m_connections)) QObject::disconnect(c);
    // Sources are made before their dependents, so walking backwards deletes dependents first. If
    // reading swap made appConfig and then swap, swap is deleted while appConfig still exists.
    for (auto it = m_creationOrder.crbegin(); it != m_creationOrder.crend(); ++it) {
        Entry& e = entry(*it);
        if (!e.object || !e.owned) continue;
        if (e.dispose) e.dispose(*e.object);
        delete e.object;
        e.object = nullptr;
    }
}

void ProviderGraph::install(Slot slot, Entry e)
{
    // A slot may be filled again as long as it holds no object; the later entry replaces the
    // earlier one whole. Once an object exists, replacing the entry would lose track of it and
    // leave its readers with the old provider.
    Entry& current = entry(slot);
    if (current.object) throw std::logic_error("A provider slot was filled after its provider was made");
    current = std::move(e);
}

void ProviderGraph::fillExisting(Slot slot, QObject* provider)
{
    // The entry has no factory, update or listener, so the graph does not follow this object's
    // changes. Passing null leaves the slot empty and open to another fill.
    Entry e;
    e.object = provider;
    e.owned = false;
    install(slot, std::move(e));
    if (provider) m_creationOrder.append(slot);
}

bool ProviderGraph::isFilled(Slot slot) const
{
    const Entry& e = entry(slot);
    return e.object || e.factory;
}

bool ProviderGraph::isCreated(Slot slot) const { return entry(slot).object != nullptr; }

QObject* ProviderGraph::read(Slot slot)
{
    Entry& e = entry(slot);
    if (e.object || !e.factory) return e.object;
    // Reached when a factory asks for its own slot, directly or through another provider: the
    // object is still null but creation has begun. Without this check the recursion would not end.
    if (e.creating) throw std::logic_error("A provider reads itself while it is made");
    e.creating = true;
    for (Slot source : sourcesOf(slot)) read(source);
    QObject* object = nullptr;
    try {
        // A factory that throws or returns null leaves the slot without an object, and the next
        // read tries again.
        object = e.factory(*this);
    } catch (...) {
        e.creating = false;
        throw;
    }
    e.creating = false;
    // Stored before the listener, signal and update below, since these may read the same slot and
    // must get this object instead of starting a second creation.
    e.object = object;
    if (!object) return nullptr;
    m_creationOrder.append(slot);
    if (e.listen) m_connections.append(e.listen(*this, *object, slot));
    // The lock service is looked up without making anything, so it has to be in slot 1 before the
    // wallet is first read for this link to be set up.
    if (slot == Slot::wallet) {
        // Wallet state follows the application lock, whichever factory made it.
        auto* appLock = qobject_cast<AppLockService*>(entry(Slot::appLock).object);
        if (auto* wallet = qobject_cast<WalletProvider*>(object); wallet && appLock) holdWalletWhileAppLocked(*appLock, *wallet);
    }
    Q_EMIT providerCreated(slot);
    if (e.update) e.update(*this, *object);
    return object;
}

void ProviderGraph::sourceChanged(Slot source)
{
    bool any = false;
    for (int i = 1; i <= slotCount; ++i) {
        const auto dependent = static_cast<Slot>(i);
        Entry& e = entry(dependent);
        // Dependents not made yet are skipped, as read() updates them on creation. A change in
        // appConfig thus marks those of swap, bridge, onRamp and premium that exist.
        if (!e.object || !e.update || !sourcesOf(dependent).contains(source)) continue;
        e.dirty = true;
        any = true;
    }
    if (any && !m_updateTimer.isActive()) m_updateTimer.start();
}

void ProviderGraph::runQueuedUpdates()
{
    for (int i = 1; i <= slotCount; ++i) {
        Entry& e = entry(static_cast<Slot>(i));
        if (!e.dirty) continue;
        // Cleared before the update runs, so a change raised by the update itself marks the slot
        // again instead of being lost. The single-shot timer has already stopped by now, so such a
        // change can start it for another pass.
        e.dirty = false;
        if (e.object && e.update) e.update(*this, *e.object);
    }
}

template <typename T>
T& ProviderGraph::required(Slot slot)
{
    // readAs() also gives null for an object of another type, so a slot filled with the wrong
    // class throws here just like an empty one.
    T* provider = readAs<T>(slot);
    if (!provider) throw std::logic_error("A provider slot is empty");
    return *provider;
}

// These accessors may create the provider, and so emit providerCreated and run its first update,
// before they return.
WalletProvider& ProviderGraph::walletProvider() { return required<WalletProvider>(Slot::wallet); }
ThemeProvider& ProviderGraph::themeProvider() { return required<ThemeProvider>(Slot::theme); }
SettingsProvider& ProviderGraph::settingsProvider() { return required<SettingsProvider>(Slot::settings); }
NetworkStatusProvider& ProviderGraph::networkStatusProvider() { return required<NetworkStatusProvider>(Slot::networkStatus); }
AdminConfigProvider& ProviderGraph::adminConfigProvider() { return required<AdminConfigProvider>(Slot::adminConfig); }
AppConfigProvider& ProviderGraph::appConfigProvider() { return required<AppConfigProvider>(Slot::appConfig); }
NotificationProvider& ProviderGraph::notificationProvider() { return required<NotificationProvider>(Slot::notification); }

ProviderGraph* ProviderGraph::mounted() { return mountedGraph(); }
void ProviderGraph::mount() { mountedGraph() = this; }

} // namespace corvane
