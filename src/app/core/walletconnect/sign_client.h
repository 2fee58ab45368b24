#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/walletconnect/relay_connection.h"
#include "core/walletconnect/wallet_connect_client.h"
#include "utils/async_mutex.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <memory>

namespace corvane {

class PreferencesStore;
class SecureStore;

/// Where a client keeps itself across restarts: pairings, sessions and proposals (no key
/// material) in the preferences, every key (the relay identity and each topic's symmetric
/// key) in one secure-store item that one serial writer replaces whole, so the wallet
/// removal's clear of the secure store takes them all.
struct SignClientStores {
    std::shared_ptr<SecureStore> secure;
    std::shared_ptr<PreferencesStore> preferences;
};

/// Our WalletConnect v2 wallet client over one relay connection.
///
/// Pairings come from `pair`; a dApp's wc_sessionPropose on a pairing topic becomes
/// `sessionProposal`; `approveSession` derives the session key (X25519 + HKDF), answers the
/// proposal on the pairing topic and settles the session (7 days) on the new topic. Only the
/// wallet, as the session's controller, updates or extends it: a peer's wc_sessionUpdate or
/// wc_sessionExtend is answered with an error and changes nothing. wc_sessionAuthenticate
/// gets no answer, so the dApp falls back to its proposal. A request past its
/// expiryTimestamp is answered 8000 "Request expired" without reaching `sessionRequest`. A
/// request id is handed out once per session: the ids seen are kept with the session record
/// (at most `kMaxRememberedRequestIds`, each until its request's expiry, without one for the
/// session's life), so a replay, re-encrypted or after a restart, is dropped unanswered.
/// Envelopes that fail authentication or name a topic without a key are dropped.
///
/// Expiries: proposals at their expiryTimestamp, pairings 5 minutes after pairing unless a
/// session makes them active (30 days), sessions at their expiry; checked every
/// `expiryCheckInterval` and before a request is handed out.
class SignClient : public WalletConnectClient {
    Q_OBJECT
public:
    static constexpr qint64 kSessionLifetimeSeconds = 7 * 24 * 3600;
    static constexpr qint64 kInactivePairingSeconds = 5 * 60;
    static constexpr qint64 kActivePairingSeconds = 30 * 24 * 3600;
    static constexpr int kMaxRememberedRequestIds = 1024;

    SignClient(WalletConnectRelaySettings settings, std::shared_ptr<const RelayAuth> auth, WcMetadata metadata,
               QObject* parent = nullptr);
    ~SignClient() override;

    static inline const QString kKeysItem = QStringLiteral("walletconnect.client.keys.v1");
    static inline const QString kRecordsKey = QStringLiteral("walletconnect.client.records.v1");

    /// A client over the stores: its relay identity is read from (or, the first time, made
    /// and written to) the keys item, and the pairings, sessions and proposals that have not
    /// expired come back with their keys and are subscribed at the next connect. Unreadable
    /// entries are skipped.
    static QCoro::Task<std::unique_ptr<SignClient>> open(WalletConnectRelaySettings settings, WcMetadata metadata,
                                                         SignClientStores stores);

    QCoro::Task<void> pair(QString uri) override;
    QCoro::Task<WcSession> approveSession(QString proposalId, QJsonObject namespaces, QJsonObject sessionProperties) override;
    QCoro::Task<void> rejectSession(QString proposalId, int code, QString message) override;
    QCoro::Task<void> respondSessionRequest(QString topic, QString requestId, QJsonValue result,
                                            std::optional<int> errorCode = std::nullopt, QString errorMessage = {}) override;
    QCoro::Task<void> emitSessionEvent(QString topic, QString chainId, QString name, QJsonValue data) override;
    QCoro::Task<void> disconnectSession(QString topic, int code, QString message) override;
    QCoro::Task<void> shutDownAndForget(int code, QString message) override;
    QCoro::Task<void> extendSession(QString topic) override;
    QCoro::Task<void> pingSession(QString topic) override;
    QList<WcSession> getActiveSessions() const override;
    void registerAccount(QString account) override;
    void registerEventEmitter(QString chainId, QString event) override;
    QCoro::Task<void> connectRelay() override;
    bool isRelayConnected() const override;

    QList<WcSessionProposal> pendingProposals() const { return m_proposals.values(); }
    RelayConnection& relay() { return *m_relay; }
    /// Ends what has expired now (proposals, pairings, sessions).
    void checkExpiries();

private:
    struct Pairing {
        QString topic;
        qint64 expiry = 0;
        bool active = false;
    };

    void onRelayMessage(const RelayMessage& message);
    void handleRequest(const QString& topic, const QString& id, const QString& method, const QJsonObject& params,
                       const QByteArray& frame);
    void handleResponse(const QString& topic, const QString& id, const QJsonObject& frame);
    QCoro::Task<void> send(QString topic, QString payload, qint64 ttl, int tag);
    QCoro::Task<void> sendRequest(QString topic, QString method, QJsonValue params, qint64 ttl, int tag);
    void reply(const QString& topic, const QString& payload, qint64 ttl, int tag);
    void forgetSession(const QString& topic);
    /// False when the session saw `id` already; else remembers it until `expiry` (0: while
    /// the session lives) and stores the records.
    bool rememberRequestId(const QString& topic, const QString& id, qint64 expiry);
    void persistRecords();
    void forgetPairing(const QString& topic);
    qint64 nowSeconds() const;
    QString nextId();
    void persist();
    QCoro::Task<void> writeKeys();
    void restoreRecords(const QJsonObject& records, qint64 now);

    std::unique_ptr<RelayConnection> m_relay;
    WcMetadata m_metadata;
    QHash<QString, SecretBytes> m_symKeys;  // topic -> key
    QHash<QString, Pairing> m_pairings;
    QHash<QString, WcSessionProposal> m_proposals;  // raw id -> proposal
    QHash<QString, WcSession> m_sessions;
    struct SeenRequest {
        QString id;
        qint64 expiry = 0;
    };
    QHash<QString, QList<SeenRequest>> m_seenRequests;  // session topic -> ids in arrival order
    QHash<QString, QString> m_pendingSettles;  // settle request id -> session topic
    QSet<QString> m_accounts;
    QSet<QString> m_eventEmitters;
    QTimer m_expiryTimer;
    quint64 m_idCounter = 0;
    SignClientStores m_stores;
    SecretBytes m_relaySeed;
    AsyncMutex m_keyWriter;
    bool m_shutDown = false;
};

} // namespace corvane
