// Shared main of every test executable: an offscreen QApplication, isolated settings and
// standard paths, then GoogleTest.
#include "core/evm/evm_nonce_queue.h"

#include <QApplication>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <gtest/gtest.h>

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
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(qEnvironmentVariable("CORVANE_TEST_AREA", QStringLiteral("tests")));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshNonceQueue);
    return RUN_ALL_TESTS();
}
