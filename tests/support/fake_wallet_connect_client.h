#pragma once

#include "core/walletconnect/wallet_connect_client.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane::test {

/// A WalletConnectClient that records what the service asks of it and fails when told, for
/// service tests that need no relay. Events are raised with the `raise…` helpers. A failure
/// set with `failNext` is thrown by the next operation (after it has been recorded: like a
/// relay write that may have landed), then cleared.
class FakeWalletConnectClient : public WalletConnectClient {
    Q_OBJECT
public:
    struct Response {
        QString topic;
        QString requestId;
        QJsonValue result;
        std::optional<int> errorCode;
        QString errorMessage;
    };
    struct Event {
        QString topic;
        QString chainId;
        QString name;
        QJsonValue data;
    };

    using WalletConnectClient::WalletConnectClient;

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
    QList<WcSession> getActiveSessions() const override { return sessions; }
    void registerAccount(QString account) override { accounts << account; }
    void registerEventEmitter(QString chainId, QString event) override { emitters << chainId + u'|' + event; }
    QCoro::Task<void> connectRelay() override;
    bool isRelayConnected() const override { return relayUp; }

    void failNext(QString message) { m_failure = std::move(message); }
    void raiseProposal(const WcSessionProposal& proposal) { Q_EMIT sessionProposal(proposal); }
    void raiseRequest(const WcSessionRequest& request) { Q_EMIT sessionRequest(request); }

    QStringList pairedUris;
    QStringList approved;  // proposal ids
    QList<QPair<QString, int>> rejected;  // proposal id, code
    QStringList rejectedMessages;  // beside `rejected`
    QList<QJsonObject> approvedNamespaces;  // beside `approved`
    QList<Response> responses;
    QList<Event> events;
    QList<QPair<QString, int>> disconnected;  // topic, code
    QStringList extended;
    QStringList pinged;
    QStringList accounts;
    QStringList emitters;
    QList<WcSession> sessions;
    /// The code each shutDownAndForget was called with; also kept in `shutDownLog` when a
    /// test sets one, since the client itself is deleted on the next turn.
    QList<int> shutDowns;
    std::shared_ptr<QList<int>> shutDownLog;
    int relayConnects = 0;
    bool relayUp = false;
    /// How many of the next relay connects fail, as a relay that cannot be reached.
    int failingConnects = 0;

private:
    void throwIfTold();
    std::optional<QString> m_failure;
};

} // namespace corvane::test
