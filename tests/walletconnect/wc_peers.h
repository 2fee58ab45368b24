#pragma once

#include "support/build_paths.h"
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <memory>

namespace corvane::test {

/// tests/support/walletconnect/dapp.mjs: the WalletConnect SDK driven by JSON lines. `call`
/// runs the event loop while it waits, so a client under test keeps working meanwhile.
class WcDappPeer {
public:
    ~WcDappPeer();
    /// Empty when the peer is up; else why it could not start.
    QString start();
    /// The op's result; throws std::runtime_error with the peer's error text or a time-out.
    QJsonValue call(const QString& op, QJsonObject arguments = {}, int timeoutMs = 20000);
    /// Waits for the next client event of that name (session_event, session_delete, ...) and
    /// gives its data; throws on time-out.
    QJsonValue nextEvent(const QString& name, int timeoutMs = 20000);
    /// Starts an op without waiting; `finish` collects its answer.
    int begin(const QString& op, QJsonObject arguments = {});
    QJsonValue finish(int id, const QString& op, int timeoutMs = 20000);

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_lines;
    int m_nextId = 1;
    void readLines();
};

/// tests/support/walletconnect/relay.mjs on 127.0.0.1 and a port of its own choosing.
class WcRelayPeer {
public:
    ~WcRelayPeer();
    /// Empty when the relay is up; else why it could not start.
    QString start();
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }
    /// Sends a control op (drop, mute, unmute, refuse, stats) and gives its report of counts.
    QJsonObject command(const QString& op, QJsonObject arguments = {});

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_lines;
    int m_port = 0;
    int m_nextId = 1;
    void readLines();
};

} // namespace corvane::test
