/*
 * Stands in for a WalletConnect client without any network: calls are written to lists a test can
 * read, and sessions live in a plain list that approving fills and disconnecting or shutting down
 * empties. Where a call can be told to fail, it records first and throws afterwards, so a failed
 * call is on record too.
 */
#include "support/fake_wallet_connect_client.h"

#include "utils/errors.h"

#include <algorithm>

namespace corvane::test {

void FakeWalletConnectClient::throwIfTold()
{
    if (!m_failure) return;
    const QString message = *m_failure;
    // Cleared before the throw, so one set failure hits one call and the next succeeds.
    m_failure.reset();
    throw SocketException(message);
}

QCoro::Task<void> FakeWalletConnectClient::pair(QString uri)
{
    pairedUris << uri;
    throwIfTold();
    co_return;
}

QCoro::Task<WcSession> FakeWalletConnectClient::approveSession(QString proposalId, QJsonObject namespaces, QJsonObject)
{
    approved << proposalId;
    approvedNamespaces << namespaces;
    // A failure here leaves the proposal in the approved list but adds no session.
    throwIfTold();
    WcSession session;
    // The topic can be foretold by a test: proposal "7" becomes "session-7".
    session.topic = QStringLiteral("session-") + proposalId;
    session.namespaces = namespaces;
    session.acknowledged = true;
    sessions << session;
    co_return session;
}

QCoro::Task<void> FakeWalletConnectClient::rejectSession(QString proposalId, int code, QString message)
{
    rejected.append({proposalId, code});
    rejectedMessages << message;
    throwIfTold();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::respondSessionRequest(QString topic, QString requestId, QJsonValue result,
                                                                 std::optional<int> errorCode, QString errorMessage)
{
    responses.append({topic, requestId, result, errorCode, errorMessage});
    throwIfTold();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::emitSessionEvent(QString topic, QString chainId, QString name, QJsonValue data)
{
    events.append({topic, chainId, name, data});
    throwIfTold();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::disconnectSession(QString topic, int code, QString)
{
    disconnected.append({topic, code});
    // Forgotten here whatever the relay does, as the real client does.
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [&](const WcSession& s) { return s.topic == topic; }),
                   sessions.end());
    throwIfTold();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::shutDownAndForget(int code, QString)
{
    // This call does not consult throwIfTold, so a failure set earlier stays waiting for the next
    // call that does.
    shutDowns.append(code);
    if (shutDownLog) shutDownLog->append(code);
    // Must run before the list is cleared, so that each open session is recorded as disconnected
    // with the same code.
    for (const WcSession& session : std::as_const(sessions)) disconnected.append({session.topic, code});
    sessions.clear();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::extendSession(QString topic)
{
    extended << topic;
    throwIfTold();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::pingSession(QString topic)
{
    pinged << topic;
    throwIfTold();
    co_return;
}

QCoro::Task<void> FakeWalletConnectClient::connectRelay()
{
    ++relayConnects;
    throwIfTold();
    // Counts separately from the single failure above: with 2 set, two connects throw and the
    // third succeeds.
    if (failingConnects > 0) {
        --failingConnects;
        throw SocketException(QStringLiteral("Relay connection failed"));
    }
    // The signal marks the change from down to up, so connecting again while up emits nothing.
    if (!relayUp) {
        relayUp = true;
        Q_EMIT relayConnected();
    }
    co_return;
}

} // namespace corvane::test
