/*
 * Runs a ganache process for tests and resets its chain between them. start finds the script and
 * the node binary, picks a port, launches the process and polls it until eth_chainId gives a
 * result; it returns an empty string on success and a reason otherwise. takeSnapshot and revertTo
 * talk to the same address and report trouble as test failures instead of throwing.
 */
#include "support/build_paths.h"
#include "support/local_evm_node.h"

#include "core/evm/evm_json_rpc_client.h"
#include "support/coro.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <chrono>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace corvane::test {

namespace {

quint16 freePort()
{
    // Port 0 makes the system choose a free port. The probe stops listening when it goes out of
    // scope, which leaves the port for the node to bind; a return of 0 means that listening
    // failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

} // namespace

LocalEvmNode::~LocalEvmNode()
{
    // Null when start was not called or gave up before it made the process.
    if (!m_process) return;
    m_process->terminate();
    // The node gets 5 s to end by itself before it is killed. The second wait lets the process
    // finish before the QProcess is destroyed.
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString LocalEvmNode::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QString LocalEvmNode::start()
{
    const QString cli = QDir(corvane::test::nodePackagesDir()).absoluteFilePath(QStringLiteral("node_modules/ganache/dist/node/cli.js"));
    if (!QFileInfo::exists(cli)) return QStringLiteral("ganache is not installed; run scripts/install-deps.sh");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) return QStringLiteral("node is not installed");
    m_port = freePort();
    if (m_port == 0) return QStringLiteral("no free port");

    m_process = std::make_unique<QProcess>();
    // The node's errors appear in the test program's own error output, while its normal output is
    // discarded.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // A test program killed by a time limit runs no destructor; the node must not outlive it,
    // or it keeps the runner's output pipes open and the run never ends.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    m_process->start(node, {cli, QStringLiteral("--server.host"), QStringLiteral("127.0.0.1"), QStringLiteral("--server.port"),
                            QString::number(m_port), QStringLiteral("--logging.quiet"), QStringLiteral("--wallet.deterministic"),
                            QStringLiteral("--chain.chainId"), QString::number(m_chainId)});
    if (!m_process->waitForStarted(10000)) return QStringLiteral("node did not start");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reports a node that died during startup at once, rather than after the full 60 s.
        if (m_process->state() == QProcess::NotRunning) return QStringLiteral("ganache exited");
        try {
            const QJsonObject answer = await(EvmJsonRpcClient::post(url(), QStringLiteral("eth_chainId"), {}, std::chrono::milliseconds(1000)));
            if (answer.contains(QStringLiteral("result"))) return {};
        } catch (const std::exception&) {
            // A post that throws may do so long before its own 1 s limit, so the pause keeps the
            // loop from hammering a node that is still starting.
            spinFor(std::chrono::milliseconds(200));
        }
    }
    return QStringLiteral("ganache did not answer within 60 s");
}

QString LocalEvmNodeTest::takeSnapshot()
{
    try {
        const QJsonObject answer = await(EvmJsonRpcClient::post(node->url(), QStringLiteral("evm_snapshot"), {}, std::chrono::milliseconds(10000)));
        const QString id = answer.value(QStringLiteral("result")).toString();
        // ADD_FAILURE marks the test as failed but does not leave the function, so the empty id is
        // still returned and TearDown then skips the revert.
        if (id.isEmpty()) ADD_FAILURE() << "evm_snapshot gave no id";
        return id;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "evm_snapshot failed: " << error.what();
        return {};
    }
}

void LocalEvmNodeTest::revertTo(const QString& id)
{
    try {
        const QJsonObject answer =
            await(EvmJsonRpcClient::post(node->url(), QStringLiteral("evm_revert"), QJsonArray{id}, std::chrono::milliseconds(10000)));
        // A missing result compares unequal to true as well, so an answer that carries only an
        // error counts as a refusal.
        if (answer.value(QStringLiteral("result")) != QJsonValue(true)) ADD_FAILURE() << "evm_revert refused";
    } catch (const std::exception& error) {
        ADD_FAILURE() << "evm_revert failed: " << error.what();
    }
}

} // namespace corvane::test
