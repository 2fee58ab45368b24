#pragma once

#include "core/walletconnect/reown_wallet_service.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "state/wallet_connect_session_source.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class WalletProvider;

/// The one WalletConnect state of the program: it owns the WalletConnect service, starts it
/// 700 ms after the last wallet change that leaves an EVM address, tells connected dApps
/// about a new account or chain, ends expired sessions and asks for a relay reconnect on
/// every return to the foreground and every 1800 s, and answers approvals through the
/// program's dialog while no screen has taken them over.
///
/// It holds no widget: the dialog is shown by a presenter that the application installs;
/// without one every approval it is asked is a no.
class WalletConnectProvider : public WalletConnectSessionSource {
    Q_OBJECT
public:
    /// Shows one approval to the user; true approves.
    using ApprovalPresenter = std::function<QCoro::Task<bool>(WalletConnectApprovalRequest request)>;
    using ServiceFactory = std::function<std::unique_ptr<ReownWalletService>(WalletProvider* wallet)>;
    using ProjectIdReader = std::function<QCoro::Task<QString>()>;

    explicit WalletConnectProvider(QObject* parent = nullptr);
    ~WalletConnectProvider() override;

    /// The debounce of `scheduleInit` and the health interval; members so tests can shorten them.
    std::chrono::milliseconds initDelay{700};
    std::chrono::milliseconds healthInterval{1800000};

    /// Tests: how the service is made (default: over the wallet state with the product's
    /// settings) and where the project id comes from (default: the API-key store).
    void setServiceFactory(ServiceFactory factory) { m_factory = std::move(factory); }
    void setProjectIdReader(ProjectIdReader reader) { m_projectIdReader = std::move(reader); }
    void setApprovalPresenter(ApprovalPresenter presenter) { m_presenter = std::move(presenter); }

    /// Called on every change of the wallet state: a start 700 ms after the last change that
    /// leaves an EVM address; a change without one cancels a pending start.
    void scheduleInit(WalletProvider* wallet);
    /// Starts the service, or refreshes the account it announces. Only one runs at a time: a
    /// call while one runs waits for it and returns.
    QCoro::Task<void> init(WalletProvider* wallet);
    /// Ends the expired sessions, then has the relay reconnected when live sessions remain.
    QCoro::Task<void> reconnectAll();
    void onLifecycleStateChanged(AppLifecycleState state);

    /// The WalletConnect screen's approval handler; none gives approvals back to the dialog.
    void setApprovalHandler(WalletConnectApprovalHandler handler);
    QList<WcSession> sessions() const;
    QList<WalletConnectSessionSnapshot> sessionSnapshots() const override;
    WalletConnectTransportState transportState() const;
    /// The service runs its client.
    bool isReady() const;
    bool isInitializing() const { return m_initializing; }

    /// Throws StateError("WalletConnect not initialised") without a service.
    QCoro::Task<void> pairUri(QString uri);
    /// Forgets the session whatever the relay does; throws WalletConnectPeerNotToldError
    /// afterwards when its dApp could not be told.
    QCoro::Task<void> disconnectSession(QString topic) override;
    /// Disconnects every session, going on past any that fails; then throws
    /// WalletConnectPeerNotToldError when some dApp could not be told.
    QCoro::Task<void> disconnectAll();
    /// Ends every session and stops the service for a wallet removal, before the stores are
    /// cleared: the client's keys and records are gone from memory and the stores, and the
    /// next wallet starts a service of its own. Never throws.
    QCoro::Task<void> endForWalletRemoval();
    QCoro::Task<void> extendSession(QString topic);
    std::optional<WalletConnectSessionSnapshot> sessionSnapshotForTopic(const QString& topic) const;
    /// The first live session whose dApp is on `domain`, a parent or a subdomain of it.
    std::optional<WcSession> sessionForDomain(const QString& domain) const;

    /// The bare lower-case host of a page address or domain, without port or "www.".
    static QString normalizeDomain(const QString& domain);
    static bool sessionMatchesDomain(const QString& sessionUrl, const QString& normalizedDomain);

    /// Stops the timers and the service; the provider answers nothing afterwards.
    void dispose();
    ReownWalletService* service() const { return m_service.get(); }

Q_SIGNALS:
    // `changed()` comes from the session source.
    /// An initialisation ended (either path), for callers that waited for it.
    void initFinished();

private:
    QCoro::Task<void> runInit(QPointer<WalletProvider> wallet);
    QCoro::Task<void> startService(QPointer<WalletProvider> wallet, QString projectId, quint64 generation);
    QCoro::Task<void> emitWalletEventsIfNeeded(QPointer<WalletProvider> wallet);
    QCoro::Task<bool> globalApprovalDialog(WalletConnectApprovalRequest request);
    void registerLifecycleObserver();
    void startSessionHealthTimer();
    void notify() { Q_EMIT changed(); }

    std::unique_ptr<ReownWalletService> m_service;
    ServiceFactory m_factory;
    ProjectIdReader m_projectIdReader;
    ApprovalPresenter m_presenter;
    ClockTimer m_initTimer;
    ClockTimer m_healthTimer;
    QPointer<WalletProvider> m_pendingWallet;
    bool m_initializing = false;
    bool m_running = false;
    /// Counts wallet removals: a start begun for an earlier wallet stops at its next step, and
    /// a start asked for meanwhile runs after it instead of leaning on it.
    quint64 m_generation = 0;
    quint64 m_runningGeneration = 0;
    bool m_initialized = false;
    std::optional<QString> m_projectId;
    std::optional<QString> m_lastAccount;
    std::optional<qint64> m_lastChainId;
    bool m_observerRegistered = false;
    bool m_appResumed = true;
    bool m_disposed = false;
};

} // namespace corvane
