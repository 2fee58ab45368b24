#pragma once

#include "core/evm/evm_rpc_validator.h"
#include "core/typed_data_signer.h"
#include "core/walletconnect/sign_client.h"
#include "core/walletconnect/wallet_connect_client.h"
#include "core/walletconnect/walletconnect_session_store.h"
#include "models/chain_model.h"
#include "models/walletconnect_session_snapshot.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class RpcService;

/// One transaction a dApp asked to send or sign, read exactly from its request and checked;
/// what the user confirmed is this record and nothing read later.
struct WalletConnectTransaction {
    QString to;  ///< EIP-55
    BigInt valueWei{};
    QString dataHex;  ///< "0x…" for a contract call, empty for a plain value transfer
    std::optional<qint64> gasLimit;
    std::optional<BigInt> nonce;
    std::optional<BigInt> gasPrice;
    std::optional<BigInt> maxFeePerGas;
    std::optional<BigInt> maxPriorityFeePerGas;

    bool isContractCall() const { return !dataHex.isEmpty(); }
};

/// A failure that carries its WalletConnect answer: an EIP-1193 or JSON-RPC code and the
/// message the dApp receives unchanged.
class WalletConnectRpcError : public AppError {
public:
    WalletConnectRpcError(int code, QString message) : AppError(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

/// A disconnection that ended the session here but could not tell the dApp (the relay was
/// down or refused); the dApp may still show itself connected until its session lapses.
class WalletConnectPeerNotToldError : public AppError {
public:
    static inline const QString kMessage =
        QStringLiteral("Disconnected here, but the dApp could not be told. It may still show the wallet as connected.");
    explicit WalletConnectPeerNotToldError(QString message = kMessage) : AppError(std::move(message)) {}
};

/// One decision the service asks of the user. Besides what is shown (title, message) it
/// names whom it is for: the session's topic (a proposal's pairing topic) and the dApp's
/// name and host, so an answer can never be taken for another dApp's; and the method, so a
/// per-method warning still shows when the request waited in the background.
struct WalletConnectApprovalRequest {
    QString title;
    QString message;
    std::optional<QString> method;
    QString topic;
    QString dappName;
    QString dappHost;
    /// The phishing verdict on the dApp's address; empty when it is not flagged.
    QString phishingWarning{};
    /// The answer this prompt gives (a `detail::WcApprovalAnswer`): it emits `done()` when
    /// the question is settled elsewhere (the time-out, the service stopping), and a dialog
    /// still showing then closes as a no.
    QPointer<QObject> settledBy{};
};

/// Answers one approval: true approves. A failure counts as a no.
using WalletConnectApprovalHandler = std::function<QCoro::Task<bool>(WalletConnectApprovalRequest request)>;

/// What the service reads of the wallet. The wallet state adapts itself to this, since core
/// code may not reach the state layer.
class WalletConnectWallet {
public:
    virtual ~WalletConnectWallet() = default;
    /// The current EVM account in its EIP-55 form; nothing while no wallet is loaded.
    virtual std::optional<QString> evmAddress() const = 0;
    /// The wallet's networks, in list order.
    virtual QList<ChainModel> networks() const = 0;
    virtual ChainModel selectedNetwork() const = 0;

    // Requests of sessions. The key never leaves the wallet: it signs and sends itself.

    /// True while the current account's key is unlocked (not locked, not watch-only).
    virtual bool canSign() const = 0;
    /// The selected network's node client; none without one.
    virtual std::shared_ptr<RpcService> rpc() const = 0;
    /// 65 bytes r ‖ s ‖ v of the EIP-191 personal message, v = 27 + recovery id; throws
    /// StateError("Wallet is locked") without the key.
    virtual QCoro::Task<QByteArray> signPersonalMessage(QByteArray message) = 0;
    /// The EIP-712 signature text; throws StateError("Wallet is locked") without the key.
    virtual QCoro::Task<QString> signTypedData(QString json, TypedDataSignVersion version) = 0;
    /// Broadcasts from the current account on the selected network; the transaction hash,
    /// also when the broadcast may have arrived without an answer (see `isMaybeSent`).
    virtual QCoro::Task<QString> sendTransaction(WalletConnectTransaction transaction) = 0;
    /// The raw signed transaction as "0x" hex; nothing is broadcast.
    virtual QCoro::Task<QString> signTransaction(WalletConnectTransaction transaction) = 0;
    virtual bool isMaybeSent(const QString& hash) const = 0;
    /// The gas limit the wallet signs for `tx` (sent when `send`), which may add its own
    /// margin to the dApp's figure; nothing when the dApp gave none (the wallet estimates).
    virtual std::optional<qint64> signedGasLimit(const WalletConnectTransaction& tx, bool send) const
    {
        static_cast<void>(send);
        return tx.gasLimit;
    }
    /// `wei` of the selected network's coin in the user's fiat currency ("$1.23"), when the
    /// wallet knows a price; nothing otherwise.
    virtual std::optional<QString> fiatValueOfNative(const BigInt& wei) const
    {
        static_cast<void>(wei);
        return std::nullopt;
    }
    virtual QCoro::Task<void> switchNetwork(ChainModel network) = 0;
    virtual QCoro::Task<void> addOrUpdateCustomNetwork(ChainModel network) = 0;
    virtual QCoro::Task<void> addTrackedToken(QString address, int decimals, QString name, QString symbol,
                                              std::optional<QString> iconUrl) = 0;
};

/// The wallet's identity towards dApps, the relay and the service's timings. Durations are
/// settings so tests can shorten them; the defaults are the product's.
struct WalletConnectServiceSettings {
    QString siteUrl = QStringLiteral("https://corvane.app");
    QString iconUrl = QStringLiteral("https://corvane.app/icon.png");
    QString universalLink = QStringLiteral("https://corvane.app/wc");
    QString nativeLink = QStringLiteral("corvaneevm://");
    WalletConnectRelaySettings relay;
    /// Where the default client keeps itself; empty members mean the installed stores.
    SignClientStores stores;

    std::chrono::milliseconds approvalTimeout{300000};
    std::chrono::milliseconds reconnectBaseDelay{1000};
    std::chrono::milliseconds reconnectDelayCap{30000};
    int maxReconnectAttempts = 5;
    std::chrono::milliseconds healthInterval{300000};
    qint64 expiringSoonSeconds = 3600;

    /// Per session: prompts that may wait for the user at once, and requests in one second.
    int maxWaitingPrompts = 3;
    int maxRequestsPerSecond = 20;
    /// Per pairing: proposals that may wait for the user at once, and proposals in a minute.
    int maxWaitingProposalsPerPairing = 2;
    int maxProposalsPerMinute = 5;
};

namespace detail {
/// The yes or no of one approval, given once: by the handler, its time-out or the service
/// going away, whichever comes first.
class WcApprovalAnswer : public QObject {
    Q_OBJECT
public:
    explicit WcApprovalAnswer(std::chrono::milliseconds timeout);
    void settle(bool value);
    bool isSettled() const { return m_settled; }
    bool value() const { return m_value; }
    void stopTimer() { m_timer.stop(); }
Q_SIGNALS:
    void done();
    void timedOut();

private:
    ClockTimer m_timer;
    bool m_settled = false;
    bool m_value = false;
};
} // namespace detail

/// The wallet side of WalletConnect v2 over a `WalletConnectClient`: start-up, account
/// registration, the relay's transport state with its reconnect schedule (delays 1, 2, 4, 8
/// and 16 s, at most 5 attempts until the relay connects again), the lifecycle reaction, the
/// one approval gateway (300 s limit; a queue while the program is in the background),
/// session proposals, the stored session snapshots and method grants, and expiry handling.
///
/// Intervals run on the monotonic clock (ClockTimer); expiries are wall-clock seconds as the
/// client stores them. Every operation but `init` does nothing (or throws, for `pairUri`)
/// until `init` has started the service.
class ReownWalletService : public QObject {
    Q_OBJECT
public:
    using ClientFactory =
        std::function<QCoro::Task<std::unique_ptr<WalletConnectClient>>(QString projectId, WcMetadata metadata)>;

    static inline const QString kApprovalPendingTitle = QStringLiteral("WalletConnect approval pending");
    static inline const QString kApprovalPendingBody =
        QStringLiteral("Open the app to review a pending WalletConnect request from a connected dApp");
    static inline const QString kProposalTitle = QStringLiteral("WalletConnect Session Request");
    /// A dApp's fee cap above this many times the node's current gas price is refused.
    static constexpr int kDappFeeCapMultiple = 10;

    /// No client is made yet. Without a factory `init` opens our own `SignClient`.
    explicit ReownWalletService(std::shared_ptr<WalletConnectWallet> wallet, WalletConnectServiceSettings settings = {},
                                ClientFactory factory = {}, QObject* parent = nullptr);
    ~ReownWalletService() override;

    /// What dApps are shown about the wallet.
    static WcMetadata walletMetadata(const WalletConnectServiceSettings& settings);

    /// Starts the service: stored snapshots, the client, its events, grants, transport state,
    /// account registration, the health timer and a first reconnect when sessions wait. An
    /// empty id, or a started service, returns at once; a client failure reaches the caller
    /// and leaves the service not started.
    QCoro::Task<void> init(std::optional<QString> projectId);
    /// Registers the wallet's account and both events on every network of the wallet.
    QCoro::Task<void> registerCurrentAccount();
    /// Connects the relay; its failure reaches the caller.
    QCoro::Task<void> connectRelay();
    /// Schedules a reconnect when sessions exist and the relay is not connected.
    QCoro::Task<void> ensureTransportReady();
    /// Pairs the trimmed URI; throws StateError("WalletConnect not initialized") before `init`.
    QCoro::Task<void> pairUri(QString uri);
    /// Ends the session with 6000 "User disconnected" and forgets its grant and mark, also
    /// when the dApp cannot be told; then throws WalletConnectPeerNotToldError.
    QCoro::Task<void> disconnectSession(QString topic);
    /// The wallet is being removed: ends every session (best effort), has the client forget
    /// every key and record in memory and in the stores, drops the snapshots and grants, and
    /// stops. Nothing is written afterwards, also by a client that was still opening: it is
    /// shut down and forgets as soon as it opens. Never throws.
    QCoro::Task<void> endForWalletRemoval();
    QCoro::Task<void> extendSession(QString topic);
    QList<WcSession> getSessions() const;
    void onLifecycleStateChanged(AppLifecycleState state);
    /// Stops timers, answers every queued approval no and drops the client.
    QCoro::Task<void> dispose();

    /// Every decision of the service goes through here. No handler, a failing handler and no
    /// answer within the approval time-out all mean no. In the background the request waits
    /// in a queue, where an identical pending message or typed-data signature of the same
    /// session shares its answer; every other request (transactions above all) is asked on
    /// its own.
    QCoro::Task<bool> requestApproval(WalletConnectApprovalRequest request);

    // Snapshots, grants and expiry.
    QList<WalletConnectSessionSnapshot> sessionSnapshots() const { return m_snapshots; }
    /// Ends the session with 6001 "Session expired", then forgets its grant and mark.
    QCoro::Task<void> disconnectExpiredSession(QString topic);
    QCoro::Task<void> emitAccountsChanged(QString address);
    QCoro::Task<void> emitChainChanged(qint64 chainId);
    /// The methods the session may call; a lost grant is rebuilt from the live session.
    QSet<QString> approvedMethodsForTopic(const QString& topic);
    /// True when the topic's session is gone or expired and was cleaned up.
    QCoro::Task<bool> pruneExpiredSessionIfNeeded(QString topic);
    /// Sorted chain references the session's namespaces cover.
    QStringList chainsForSession(const WcSession& session) const;

    WalletConnectApprovalHandler approvalHandler;
    WalletConnectApprovalHandler globalApprovalHandler;
    std::function<void()> onChanged;

    bool isStarted() const { return m_started && m_client; }
    WalletConnectClient* client() const { return m_client.get(); }
    WalletConnectTransportState transportState() const { return m_transportState; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    bool isReconnectPending() const { return m_reconnectTimer.isActive(); }
    bool isHealthTimerActive() const { return m_healthTimer.isActive(); }
    int queuedApprovalCount() const;
    const WalletConnectServiceSettings& settings() const { return m_settings; }
    /// The delay before reconnect attempt `attempt` (from 1): 2^(attempt-1) s within 1..30 s.
    std::chrono::milliseconds reconnectDelay(int attempt) const;

private:
    struct QueuedApproval {
        WalletConnectApprovalRequest request;
        std::shared_ptr<detail::WcApprovalAnswer> answer;
    };
    struct ClientDeleter {
        void operator()(WalletConnectClient* client) const;
    };

    void subscribe();
    void unsubscribe();
    void changed();
    void setTransportState(WalletConnectTransportState state, bool persist = true);
    void scheduleReconnect();
    QCoro::Task<void> runReconnectAttempt();
    void onRelayConnected();
    void onRelayDisconnected();
    bool hasLiveSession() const;
    qint64 nowSeconds() const;

    QCoro::Task<bool> askHandler(WalletConnectApprovalHandler handler, WalletConnectApprovalRequest request);
    QCoro::Task<bool> enqueueApproval(WalletConnectApprovalRequest request);
    QCoro::Task<void> processQueuedApprovals();
    void onQueuedApprovalTimedOut(detail::WcApprovalAnswer* answer);

    QCoro::Task<void> onSessionProposal(WcSessionProposal proposal);
    QCoro::Task<void> answerProposal(WcSessionProposal proposal);
    QCoro::Task<void> rejectProposal(QString proposalId, int code, QString message);
    QCoro::Task<void> onSessionRequest(WcSessionRequest request);
    struct RequestContext;
    struct RequestAnswer {
        QJsonValue result;
        std::optional<int> errorCode;
        QString errorMessage;
    };
    /// The answer to one request: a result, or an error code and message. Never throws.
    QCoro::Task<RequestAnswer> handleSessionRequest(WcSessionRequest request);
    QCoro::Task<QJsonValue> dispatchRequest(std::shared_ptr<RequestContext> context);
    QCoro::Task<QJsonValue> personalSign(std::shared_ptr<RequestContext> context);
    QCoro::Task<QJsonValue> signTypedData(std::shared_ptr<RequestContext> context);
    QCoro::Task<QJsonValue> transaction(std::shared_ptr<RequestContext> context, bool send);
    /// Throws −32602 for fee fields that contradict each other or exceed
    /// `kDappFeeCapMultiple` times the node's current gas price (at least 1 gwei).
    QCoro::Task<void> checkFeeBounds(WalletConnectTransaction tx);
    QCoro::Task<QJsonValue> switchChain(std::shared_ptr<RequestContext> context);
    QCoro::Task<QJsonValue> addChain(std::shared_ptr<RequestContext> context);
    QCoro::Task<QJsonValue> watchAsset(std::shared_ptr<RequestContext> context);
    QCoro::Task<QJsonValue> readPassThrough(std::shared_ptr<RequestContext> context);
    /// Asks the user for this request; throws the −32005 refusal when the session already
    /// has its most prompts waiting.
    QCoro::Task<bool> askForRequest(std::shared_ptr<RequestContext> context, QString title, QString message,
                                    std::optional<QString> method);
    /// After a wait: throws 4100 or 4901 unless the account and network are still those the
    /// request started with and the key is still unlocked.
    void ensureSameSelection(const RequestContext& context, bool checkChain = true) const;
    bool overRequestRate(const QString& topic);
    /// Throws 5100, 5103 or 3001 unless the session approves the request's chain, holds the
    /// wallet's account there and was granted the method.
    void checkAgainstSession(const WcSession& session, const WcSessionRequest& request, const QString& address);

    void loadSnapshots();
    void persistSnapshots();
    void syncSnapshotsFromLiveSessions();
    void loadApprovedMethods();
    void persistApprovedMethods();
    void forgetTopic(const QString& topic);
    void startHealthTimer();
    QCoro::Task<void> pruneExpiredSessions();

    std::shared_ptr<WalletConnectWallet> m_wallet;
    WalletConnectServiceSettings m_settings;
    ClientFactory m_factory;
    WalletConnectSessionStore m_store;
    std::unique_ptr<WalletConnectClient, ClientDeleter> m_client;
    bool m_started = false;
    bool m_initializing = false;
    /// Counts disposals, so a client that opens after one is never taken up.
    quint64 m_lifetime = 0;
    /// Set by a wallet removal; shared with a start under way, which may outlive this service.
    std::shared_ptr<bool> m_removed = std::make_shared<bool>(false);
    bool m_lifecycleObserved = false;
    AppLifecycleState m_lifecycle = AppLifecycleState::resumed;
    WalletConnectTransportState m_transportState = WalletConnectTransportState::disconnected;
    int m_reconnectAttempts = 0;
    ClockTimer m_reconnectTimer;
    ClockTimer m_healthTimer;
    QSet<QString> m_expiringSoon;
    QList<WalletConnectSessionSnapshot> m_snapshots;
    QList<QueuedApproval> m_queue;
    bool m_draining = false;
    QHash<QString, QSet<QString>> m_grants;
    QHash<QString, int> m_waitingPrompts;
    QHash<QString, std::deque<qint64>> m_recentRequests;
    QHash<QString, int> m_waitingProposals;
    QHash<QString, std::deque<qint64>> m_recentProposals;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace corvane
