// Shared main of every test executable: an offscreen QApplication, isolated settings and
// standard paths, then GoogleTest.
#include "core/evm/evm_nonce_queue.h"

#include <QApplication>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// No test may reach a host on the internet: a request that a test did not point at one of its
// loopback stand-ins goes to a proxy port that refuses at once, so it fails fast and the
// same way on every machine, with or without a network.
class LoopbackOnlyProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.isEmpty() || host == QLatin1String("localhost") || address.isLoopback()) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
    }
};

// Each test starts from the chain state of its own node (the local node reverts to a snapshot
// between tests), so no nonce counted by an earlier test may carry over.
class FreshNonceQueue : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { corvane::EvmNonceQueue::instance().resetForTesting(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Screens the program registers can make real web views. Headless there is no OpenGL, so
    // the engine's view draws through Qt Quick's software path; and the engine's sandbox
    // refuses to start as root (CI containers), so there it runs without it and without GPU.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    if (geteuid() == 0) {
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox --disable-gpu").trimmed());
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(qEnvironmentVariable("CORVANE_TEST_AREA", QStringLiteral("tests")));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshNonceQueue);
    return RUN_ALL_TESTS();
}
