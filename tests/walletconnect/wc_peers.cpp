/*
 * Runs two Node scripts, a relay and a dapp, as child processes and talks to them in JSON, one
 * object per line. A command goes to the script's stdin with a fresh id. Output arrives through
 * readyReadStandardOutput, is cut into objects by takeLines() and waits in m_lines until the call
 * that wants a line takes it out. The waits spin the event loop, since that is what delivers the
 * output. start() has to return an empty string before any other call writes to the peer.
 */
#include "support/build_paths.h"
#include "wc_peers.h"

#include "support/coro.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <stdexcept>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace corvane::test {

namespace {

QString supportScript(const QString& name)
{
    return QDir::cleanPath((corvane::test::testDataDir() + QStringLiteral("/../../support/walletconnect/")) + name);
}

std::unique_ptr<QProcess> startNode(const QString& script, QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    // The script's stderr goes to the test's own stderr and so never mixes with the stdout that
    // takeLines() parses.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // A test program killed by a time limit runs no destructor; the peer must not outlive it.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    arguments.prepend(script);
    process->start(QStandardPaths::findExecutable(QStringLiteral("node")), arguments);
    return process;
}

// Does nothing for a peer whose start() returned before a process was made. Otherwise the script
// sees its stdin close and gets a polite request to end; after 5 s it is killed, so a stuck script
// costs at most about 10 s.
void stop(std::unique_ptr<QProcess>& process)
{
    if (!process) return;
    process->closeWriteChannel();
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
    process.reset();
}

// Cuts the complete lines off the front of the buffer and leaves an unfinished tail for the next
// call: {"id":1}, a line break and {"ev give one object and keep {"ev. A line that is not a JSON
// object is dropped.
QList<QJsonObject> takeLines(QProcess& process, QByteArray& buffer)
{
    buffer += process.readAllStandardOutput();
    QList<QJsonObject> lines;
    qsizetype end = 0;
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end));
        buffer.remove(0, end + 1);
        if (document.isObject()) lines.append(document.object());
    }
    return lines;
}

QString packagesMissing()
{
    if (!QFileInfo::exists(nodePackagesDir() + QStringLiteral("/node_modules/@walletconnect/sign-client"))) {
        return QStringLiteral("the WalletConnect SDK is not installed; run scripts/install-deps.sh");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) return QStringLiteral("node is not installed");
    return {};
}

} // namespace

// Stopping in the destructor body matters: output that arrives during the wait can still call
// readLines(), which needs m_buffer and m_lines alive.
WcRelayPeer::~WcRelayPeer() { stop(m_process); }

QString WcRelayPeer::start()
{
    if (const QString missing = packagesMissing(); !missing.isEmpty()) return missing;
    m_process = startNode(supportScript(QStringLiteral("relay.mjs")), {nodePackagesDir()});
    if (!m_process->waitForStarted(10000)) return QStringLiteral("relay did not start");
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readLines(); });
    // Port 0 means not ready yet. The wait also ends when the process exits, so a script that
    // fails at once does not cost the full 30 s.
    spinUntil([this] { return m_port != 0 || m_process->state() == QProcess::NotRunning; }, std::chrono::milliseconds(30000));
    return m_port != 0 ? QString() : QStringLiteral("relay did not get ready");
}

void WcRelayPeer::readLines()
{
    for (const QJsonObject& line : takeLines(*m_process, m_buffer)) {
        if (line.value(QStringLiteral("event")).toString() == QStringLiteral("ready")) {
            m_port = line.value(QStringLiteral("port")).toInt();
        } else {
            m_lines.append(line);
        }
    }
}

QJsonObject WcRelayPeer::command(const QString& op, QJsonObject arguments)
{
    const int id = m_nextId++;
    arguments.insert(QStringLiteral("id"), id);
    arguments.insert(QStringLiteral("op"), op);
    m_process->write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
    QJsonObject report;
    const bool answered = spinUntil([&] {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            // A line without an id reads as 0 here, which matches no command because the ids start
            // at 1.
            if (m_lines[i].value(QStringLiteral("id")).toInt() == id) {
                report = m_lines.takeAt(i);
                return true;
            }
        }
        return false;
    });
    if (!answered) throw std::runtime_error("relay gave no report for " + op.toStdString());
    return report;
}

WcDappPeer::~WcDappPeer() { stop(m_process); }

QString WcDappPeer::start()
{
    if (const QString missing = packagesMissing(); !missing.isEmpty()) return missing;
    m_process = startNode(supportScript(QStringLiteral("dapp.mjs")), {nodePackagesDir()});
    if (!m_process->waitForStarted(10000)) return QStringLiteral("dapp peer did not start");
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readLines(); });
    const bool ready = spinUntil([this] {
        for (const QJsonObject& line : m_lines) {
            if (line.value(QStringLiteral("event")).toString() == QStringLiteral("ready")) return true;
        }
        // A dead process ends the wait with true as well, which is why the state is checked again
        // below.
        return m_process->state() == QProcess::NotRunning;
    }, std::chrono::milliseconds(30000));
    if (!ready || m_process->state() == QProcess::NotRunning) return QStringLiteral("dapp peer did not get ready");
    return {};
}

void WcDappPeer::readLines()
{
    m_lines.append(takeLines(*m_process, m_buffer));
}

QJsonValue WcDappPeer::call(const QString& op, QJsonObject arguments, int timeoutMs)
{
    const int id = begin(op, std::move(arguments));
    return finish(id, op, timeoutMs);
}

int WcDappPeer::begin(const QString& op, QJsonObject arguments)
{
    const int id = m_nextId++;
    arguments.insert(QStringLiteral("id"), id);
    arguments.insert(QStringLiteral("op"), op);
    m_process->write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
    return id;
}

// Takes only the answer with this id and leaves other lines in place, so ops started with begin()
// can be finished in any order.
QJsonValue WcDappPeer::finish(int id, const QString& op, int timeoutMs)
{
    QJsonObject answer;
    const bool answered = spinUntil([&] {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].contains(QStringLiteral("id")) && m_lines[i].value(QStringLiteral("id")).toInt() == id) {
                answer = m_lines.takeAt(i);
                return true;
            }
        }
        return false;
    }, std::chrono::milliseconds(timeoutMs));
    if (!answered) throw std::runtime_error("dapp peer gave no answer to " + op.toStdString());
    // An answer with an error becomes an exception that reads "op: text (code N)", where N is 0 if
    // the peer sent no code.
    if (answer.contains(QStringLiteral("error"))) {
        throw std::runtime_error(op.toStdString() + ": " + answer.value(QStringLiteral("error")).toString().toStdString() +
                                 " (code " + std::to_string(answer.value(QStringLiteral("code")).toInt()) + ")");
    }
    return answer.value(QStringLiteral("result"));
}

// The oldest stored event of that name is taken first, so one that came in before this call counts
// too. Each event is handed out once.
QJsonValue WcDappPeer::nextEvent(const QString& name, int timeoutMs)
{
    QJsonObject event;
    const bool arrived = spinUntil([&] {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].value(QStringLiteral("event")).toString() == name) {
                event = m_lines.takeAt(i);
                return true;
            }
        }
        return false;
    }, std::chrono::milliseconds(timeoutMs));
    if (!arrived) throw std::runtime_error("no " + name.toStdString() + " event");
    return event.value(QStringLiteral("data"));
}

} // namespace corvane::test
