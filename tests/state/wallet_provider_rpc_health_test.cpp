/*
 * Drives a WalletProvider against local HTTP endpoints and checks which RPC results turn into
 * stored user notices. selectNetwork() installs a Devnet chain and switches to it, request() sends
 * one read and then moves the test clock on, and titles() or notices() read back what was stored.
 * The provider handles a health report only when at least 300 ms of clock time have passed since
 * the last handled one, so the tests advance the clock before the step they measure. Endpoints
 * fail on demand through plain fields that their request handler reads.
 */
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_test_access.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {
namespace {

using test::await;
using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

/// One JSON-RPC endpoint that answers eth_chainId, or fails with HTTP 500 while `down`.
struct Endpoint {
    LocalHttpServer server;
    bool down = false;
    int failuresLeft = 0;  ///< fail this many more requests, then answer

    Endpoint()
    {
        // The handler captures this, so an Endpoint has to stay where it was built; the tests keep
        // each one as a local.
        server.route("POST", QStringLiteral("/*"), [this](const RecordedRequest& request) {
            if (down || failuresLeft > 0) {
                // A request refused while down also uses up one of failuresLeft. With failuresLeft
                // = 1 and down false, the first request gets 500 and the second an answer.
                if (failuresLeft > 0) --failuresLeft;
                return ScriptedResponse::text("overloaded", 500);
            }
            // The id is echoed because JSON-RPC pairs answers with calls by it. The result 0x7a69
            // is 31337, the chain id that selectNetwork() configures.
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            return ScriptedResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                                    {QStringLiteral("id"), call.value(QStringLiteral("id"))},
                                                                    {QStringLiteral("result"), QStringLiteral("0x7a69")}})
                                              .toJson(QJsonDocument::Compact));
        });
    }
    QString url(const QString& path = QStringLiteral("/")) const { return server.url(path).toString(); }
};

class WalletProviderRpcHealthTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        WalletProvider::Options options;
        options.rpcTuning = [](RpcService& rpc) {
            rpc.readRetryPolicy = {3, std::chrono::milliseconds(1), std::chrono::milliseconds(1), 0.0};
            rpc.circuitThreshold = 2;
        };
        wallet = std::make_unique<WalletProvider>(options);
        ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // A listener, as screens are: the health callback notifies only when someone listens.
        QObject::connect(wallet.get(), &WalletProvider::changed, [this] { ++changes; });
    }
    void TearDown() override
    {
        // Tears down in the reverse order of SetUp(): the wallet goes while the registry and the
        // platform fixture still exist.
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    // Adds the chain first and then looks it up by id, so the switch receives the model as the
    // provider holds it. Callers advance the clock afterwards, which keeps a report made during
    // the switch from hiding theirs.
    void selectNetwork(const QString& primary, const QStringList& fallbacks)
    {
        ChainModel chain;
        chain.chainId = 31337;
        chain.name = QStringLiteral("Devnet");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = primary;
        chain.rpcUrls = fallbacks;
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(31337)));
        test::spinFor(std::chrono::milliseconds(10));
    }

    /// One read through the client's failover, then a step past the health window.
    void request()
    {
        try {
            await(wallet->rpc()->rawRequest(QStringLiteral("eth_chainId")));
        } catch (const std::exception&) {
            // Endpoints that all failed are part of some scenarios.
        }
        test::spinFor(std::chrono::milliseconds(20));  // notices are stored without waiting
        // 300 is the smallest step that lets the next report through; at 299 it would still be
        // dropped. Moving the clock after the read puts the reports of one read at the same clock
        // time.
        clock->advance(300);
    }

    // A new NotificationCenterService loads the events, so the result is what reached the store
    // and not what the wallet holds in memory.
    QList<AppNotificationModel> notices()
    {
        QList<AppNotificationModel> result = await(NotificationCenterService().loadEvents());
        std::reverse(result.begin(), result.end());  // oldest first
        return result;
    }
    QStringList titles()
    {
        QStringList result;
        for (const auto& notice : notices()) result.append(notice.title);
        return result;
    }

    std::unique_ptr<WalletProvider> wallet;
    int changes = 0;
};

TEST_F(WalletProviderRpcHealthTest, FailoverGivesOneBackupNoticeAndRecoveryGivesOneRestoredNotice)
{
    Endpoint primary;
    Endpoint backup;
    selectNetwork(primary.url(), {backup.url()});
    clock->advance(300);

    primary.down = true;
    request();  // fails over to the backup within one request
    request();  // the next handled report sees the move
    EXPECT_EQ(wallet->activeRpcUrl(), backup.url());
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Using backup RPC")});

    // Slow answers on the backup are no news: the user already knows it is the backup.
    backup.failuresLeft = 1;
    request();
    EXPECT_EQ(wallet->observedRpcHealth(), RpcHealthStatus::degraded);
    request();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Using backup RPC")});

    // The primary recovers; the client goes back to it when the backup falters again.
    primary.down = false;
    clock->advance(10 * 60 * 1000);
    backup.failuresLeft = 1;
    request();
    request();
    EXPECT_EQ(wallet->activeRpcUrl(), primary.url());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Using backup RPC"), QStringLiteral("Primary RPC restored")}));

    const QList<AppNotificationModel> stored = notices();
    EXPECT_EQ(stored.at(0).body, QStringLiteral("Network congested — using backup RPC for Devnet."));
    EXPECT_EQ(stored.at(0).metadata.value(QStringLiteral("status")).toString(), QStringLiteral("fallback"));
    EXPECT_EQ(stored.at(0).metadata.value(QStringLiteral("chainId")).toInt(), 31337);
    EXPECT_EQ(stored.at(0).metadata.value(QStringLiteral("chainName")).toString(), QStringLiteral("Devnet"));
    EXPECT_EQ(stored.at(1).body,
              QStringLiteral("Primary RPC restored for Devnet. Network requests are back on the preferred endpoint."));
    EXPECT_EQ(stored.at(1).metadata.value(QStringLiteral("status")).toString(), QStringLiteral("recovered"));
    EXPECT_GT(changes, 0);
}

TEST_F(WalletProviderRpcHealthTest, DegradedPrimaryAfterAHealthyOneGivesASlowNotice)
{
    Endpoint primary;
    selectNetwork(primary.url(), {});
    clock->advance(300);
    // No fallback is configured, so the failed answer cannot cause a move and shows up as a slow
    // primary.
    primary.failuresLeft = 1;
    request();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Slow RPC detected")});
    EXPECT_EQ(notices().first().body,
              QStringLiteral("Devnet RPC is responding slowly. Network requests may lag until the endpoint recovers."));
    EXPECT_EQ(notices().first().metadata.value(QStringLiteral("status")).toString(), QStringLiteral("degraded"));
}

TEST_F(WalletProviderRpcHealthTest, CallbacksInsideTheWindowAreDroppedNotDeferred)
{
    Endpoint primary;
    selectNetwork(primary.url(), {});
    const QString url = wallet->activeRpcUrl();
    clock->advance(1000);

    // Reports go straight to the client, without HTTP, so their clock times are exact. With the
    // first at t, those at t + 100 and t + 299 are dropped and leave the stamp at t.
    wallet->rpc()->recordSuccess(url);
    const auto first = wallet->lastRpcHealthEventAt();
    ASSERT_TRUE(first);
    clock->advance(100);
    wallet->rpc()->recordFailure(url, std::runtime_error("timed out"));
    EXPECT_EQ(wallet->lastRpcHealthEventAt(), first);
    clock->advance(199);  // 299 ms after the handled one
    wallet->rpc()->recordSuccess(url);
    EXPECT_EQ(wallet->lastRpcHealthEventAt(), first);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(titles().isEmpty());  // the dropped degraded report is not replayed later

    // Now t + 300. Dropped reports did not restart the window, or this one would be dropped too.
    clock->advance(1);
    wallet->rpc()->recordSuccess(url);
    EXPECT_EQ(wallet->lastRpcHealthEventAt(), *first + 300);
}

TEST_F(WalletProviderRpcHealthTest, StoredNoticesKeepOnlySchemeAndHostOfTheEndpoint)
{
    Endpoint primary;
    Endpoint backup;
    const QString secretBackup = backup.url(QStringLiteral("/v3/SECRETKEY123?apikey=hunter2"));
    selectNetwork(primary.url(QStringLiteral("/v3/PRIMARYKEY?apikey=x")), {secretBackup});
    clock->advance(300);
    primary.down = true;
    request();
    request();
    ASSERT_EQ(titles(), QStringList{QStringLiteral("Using backup RPC")});
    // The whole value is compared, so a port, path or query left in it fails the test.
    EXPECT_EQ(notices().first().metadata.value(QStringLiteral("rpcUrl")).toString(), QStringLiteral("http://127.0.0.1"));

    // The search covers the raw stored text, which catches a key in any field. The ASSERT above
    // matters here: with no notice stored, these checks would pass on empty text.
    const QString stored = prefs->getString(NotificationCenterService::kStorageKey).value_or(QString());
    EXPECT_FALSE(stored.contains(QStringLiteral("SECRETKEY123")));
    EXPECT_FALSE(stored.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(stored.contains(QStringLiteral("PRIMARYKEY")));
}

TEST_F(WalletProviderRpcHealthTest, ReportsOfAReplacedClientAreIgnored)
{
    Endpoint primary;
    selectNetwork(primary.url(), {});
    const auto old = wallet->rpc();
    await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
    // A full second puts the report outside the window, so only the change of client can explain
    // why the stamp stays.
    clock->advance(1000);
    const auto before = wallet->lastRpcHealthEventAt();
    old->recordFailure(primary.url(), std::runtime_error("timed out"));
    EXPECT_EQ(wallet->lastRpcHealthEventAt(), before);
}

} // namespace
} // namespace corvane
