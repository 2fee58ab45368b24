#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

namespace corvane {

/// What a dApp or the wallet says about itself.
struct WcMetadata {
    QString name;
    QString description;
    QString url;
    QStringList icons;
    /// How a dApp returns the user to the wallet: its own link scheme and a web link. Sent
    /// only when set; never read from peers.
    QString redirectNative{};
    QString redirectUniversal{};
    bool linkMode = false;

    QJsonObject toJson() const;
    /// Reads untrusted metadata: texts are capped (name 256, description 1024, url and each
    /// icon 2048 characters, at most 8 icons), other types read as empty.
    static WcMetadata fromJson(const QJsonObject& json);
};

/// A session proposal waiting for the user's answer.
struct WcSessionProposal {
    QString id;  // the JSON-RPC id exactly as sent (may exceed 2^53)
    QString pairingTopic;
    QJsonObject requiredNamespaces;
    QJsonObject optionalNamespaces;
    QJsonObject sessionProperties;
    WcMetadata proposer;
    QString proposerPublicKey;  // hex
    qint64 expiryTimestamp = 0;  // seconds
};

/// A settled session.
struct WcSession {
    QString topic;
    QString pairingTopic;
    WcMetadata peer;
    QJsonObject namespaces;  // key -> {chains, accounts, methods, events}
    qint64 expiry = 0;  // seconds since the epoch
    bool acknowledged = false;  // the dApp answered the settlement
    QString selfPublicKey;  // hex
    QString peerPublicKey;  // hex
};

/// A request of a dApp within a session.
struct WcSessionRequest {
    QString id;  // raw JSON-RPC id
    QString topic;
    QString method;
    QJsonValue params;
    /// `params` as the dApp wrote it, numbers with all their digits; empty when only the Qt
    /// form is known, which then stands in.
    QByteArray paramsJson;
    QString chainId;
    std::optional<qint64> expiryTimestamp;
};

/// The WalletConnect v2 wallet client the WalletConnect service is built on: pairing,
/// session store, relay connection and encryption. Failures are thrown as AppError kinds
/// whose texts never carry keys or decrypted payloads.
class WalletConnectClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WalletConnectClient() override = default;

    virtual QCoro::Task<void> pair(QString uri) = 0;
    /// Approves with the given namespaces; gives the new session (not yet acknowledged).
    virtual QCoro::Task<WcSession> approveSession(QString proposalId, QJsonObject namespaces, QJsonObject sessionProperties) = 0;
    virtual QCoro::Task<void> rejectSession(QString proposalId, int code, QString message) = 0;
    /// Answers a request with `result`, or with an error when `errorCode` is given.
    virtual QCoro::Task<void> respondSessionRequest(QString topic, QString requestId, QJsonValue result,
                                                    std::optional<int> errorCode = std::nullopt,
                                                    QString errorMessage = {}) = 0;
    virtual QCoro::Task<void> emitSessionEvent(QString topic, QString chainId, QString name, QJsonValue data) = 0;
    /// Ends the session: it is forgotten here whatever the relay does; throws afterwards when
    /// the dApp could not be told.
    virtual QCoro::Task<void> disconnectSession(QString topic, int code, QString message) = 0;
    /// The end of the wallet: every session is ended with `code` and `message` (one
    /// best-effort notice each), then every session, pairing, proposal and key is forgotten
    /// in memory and removed from the stores, once any write under way has landed. The
    /// client writes nothing and serves nothing afterwards. Never throws.
    virtual QCoro::Task<void> shutDownAndForget(int code, QString message) = 0;
    virtual QCoro::Task<void> extendSession(QString topic) = 0;
    virtual QCoro::Task<void> pingSession(QString topic) = 0;
    virtual QList<WcSession> getActiveSessions() const = 0;
    virtual void registerAccount(QString account) = 0;
    virtual void registerEventEmitter(QString chainId, QString event) = 0;
    virtual QCoro::Task<void> connectRelay() = 0;
    virtual bool isRelayConnected() const = 0;

Q_SIGNALS:
    void sessionProposal(const corvane::WcSessionProposal& proposal);
    void sessionRequest(const corvane::WcSessionRequest& request);
    void sessionConnect(const corvane::WcSession& session);
    void sessionDelete(const QString& topic);
    void sessionExpire(const QString& topic);
    void relayConnected();
    void relayDisconnected();
};

} // namespace corvane
