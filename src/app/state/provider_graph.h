#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace corvane {

class AdminConfigProvider;
class AppConfigProvider;
class NetworkStatusProvider;
class NotificationProvider;
class SettingsProvider;
class ThemeProvider;
class WalletProvider;

/// The application-wide state objects, declared once around the root view, in this order
/// (a provider reads only providers declared before it):
///
///   1 app lock service (handed in, never created or disposed here), 2 wallet state, 3 theme,
///   4 settings, 5 network status, 6 admin configuration, 7 app configuration, 8 swap (fed by
///   7), 9 bridge (7), 10 on-ramp (7, 6), 11 off-ramp, 12 insights (2, 7), 13 notifications
///   (2, 6), 14 WalletConnect (2).
///
/// Every provider but the first is made the first time something reads it, its sources
/// first. A dependent gets its update right after it is made and again once per turn of the
/// event loop after any of its sources notified, however often they did. Updates are cheap
/// and idempotent; an update never replaces its provider. Slots of subsystems that have not
/// landed yet are declared and empty: reading them gives null.
class ProviderGraph : public QObject {
    Q_OBJECT
public:
    enum class Slot {
        appLock = 1,
        wallet,
        theme,
        settings,
        networkStatus,
        adminConfig,
        appConfig,
        swap,
        bridge,
        onRamp,
        offRamp,
        premium,
        notification,
        walletConnect,
    };
    Q_ENUM(Slot)
    static constexpr int slotCount = 14;

    /// The slots a slot's update reads, as declared.
    static QList<Slot> sourcesOf(Slot slot);

    /// Fills slots 2-11, 13 and 14 with their providers; nothing is made yet.
    explicit ProviderGraph(QObject* parent = nullptr);
    /// Disposes and deletes what it made, the last made first; handed-in providers stay.
    ~ProviderGraph() override;

    /// Declares how a slot's provider is made and updated (later subsystems fill theirs;
    /// tests replace providers). Only before the slot's provider was made.
    template <typename T>
    void fill(Slot slot, std::function<T*(ProviderGraph&)> factory, std::function<void(ProviderGraph&, T&)> update = {});
    /// Puts an existing provider into a slot; the graph neither makes nor disposes it.
    void fillExisting(Slot slot, QObject* provider);

    bool isFilled(Slot slot) const;
    bool isCreated(Slot slot) const;

    /// The slot's provider, made now (sources first) when it does not exist yet; null for an
    /// empty slot.
    QObject* read(Slot slot);
    template <typename T>
    T* readAs(Slot slot)
    {
        return qobject_cast<T*>(read(slot));
    }

    /// Slot 1: null until the app lock service is handed in.
    QObject* appLockService() { return read(Slot::appLock); }
    WalletProvider& walletProvider();
    ThemeProvider& themeProvider();
    SettingsProvider& settingsProvider();
    NetworkStatusProvider& networkStatusProvider();
    AdminConfigProvider& adminConfigProvider();
    AppConfigProvider& appConfigProvider();
    NotificationProvider& notificationProvider();

    /// The graph the entry mounted around the root view, or null before.
    static ProviderGraph* mounted();
    void mount();

Q_SIGNALS:
    /// A slot's provider was made (before its first update).
    void providerCreated(corvane::ProviderGraph::Slot slot);

private:
    struct Entry {
        std::function<QObject*(ProviderGraph&)> factory;
        std::function<void(ProviderGraph&, QObject&)> update;
        std::function<QMetaObject::Connection(ProviderGraph&, QObject&, Slot)> listen;
        std::function<void(QObject&)> dispose;
        QObject* object = nullptr;
        bool owned = true;
        bool creating = false;
        bool dirty = false;
    };

    Entry& entry(Slot slot) { return m_entries[static_cast<size_t>(slot) - 1]; }
    const Entry& entry(Slot slot) const { return m_entries[static_cast<size_t>(slot) - 1]; }
    void install(Slot slot, Entry entry);
    template <typename T>
    T& required(Slot slot);
    void sourceChanged(Slot source);
    void runQueuedUpdates();

    std::array<Entry, slotCount> m_entries;
    QList<Slot> m_creationOrder;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_updateTimer;
};

template <typename T>
void ProviderGraph::fill(Slot slot, std::function<T*(ProviderGraph&)> factory, std::function<void(ProviderGraph&, T&)> update)
{
    static_assert(std::is_base_of_v<QObject, T>);
    Entry e;
    e.factory = [factory = std::move(factory)](ProviderGraph& graph) -> QObject* { return factory(graph); };
    if (update) {
        e.update = [update = std::move(update)](ProviderGraph& graph, QObject& object) {
            update(graph, static_cast<T&>(object));
        };
    }
    if constexpr (requires { &T::changed; }) {
        e.listen = [](ProviderGraph& graph, QObject& object, Slot source) {
            return QObject::connect(static_cast<T*>(&object), &T::changed, &graph, [&graph, source] { graph.sourceChanged(source); });
        };
    }
    e.dispose = [](QObject& object) {
        if constexpr (requires(T& t) { t.dispose(); }) static_cast<T&>(object).dispose();
    };
    install(slot, std::move(e));
}

} // namespace corvane
