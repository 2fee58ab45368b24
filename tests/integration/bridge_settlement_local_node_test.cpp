// Bridge settlement against a real local chain started as chain 1: the source transaction's
// receipt decides pending, failed or confirmed, and the wallet's real balance growth on the
// destination confirms a transfer no status service speaks for.
#include "support/build_paths.h"
#include "core/bridge/bridge_settlement_service.h"
#include "core/chains.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "support/coro.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QJsonObject>

namespace corvane::test {
namespace {

// Microseconds in a second, the unit of the clock's nowUs.
constexpr qint64 kSecondUs = 1'000'000;

class BridgeSettlementNodeTest : public LocalEvmNodeTest {
protected:
    // One node, with chain id 1, serves all tests of the suite, so transactions and balances from
    // one test are still there in the next.
    static void SetUpTestSuite() { startNode(1); }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A return inside the base SetUp does not leave this one, so a skip or fatal failure there
        // has to be checked before the service is used.
        if (IsSkipped() || HasFatalFailure()) return;
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        // The node's first own account pays for everything; the node signs for it, so the tests
        // need no private key.
        owner = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray().at(0).toString();
    }
    void TearDown() override
    {
        settleNetwork();
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    // Builds the service under test with chain 1 pointed at the local node. Any other chain id
    // resolves to nothing.
    BridgeSettlementService settlement()
    {
        BridgeSettlementService::Options options;
        // Copied into the resolver, which lives on in the returned service after this function has
        // ended.
        const QString url = node->url();
        options.chainResolver = [url](qint64 chainId) -> std::optional<ChainModel> {
            std::optional<ChainModel> chain = Chains::tryByChainId(chainId);
            if (!chain || chainId != 1) return std::nullopt;
            chain->rpcUrl = url;
            // Emptied so that the chain's listed public endpoints cannot be used in place of the
            // local node.
            chain->rpcUrls = {};
            return chain;
        };
        // No status service is asked in these tests; a refused port stands for any host.
        options.hosts = BridgeStatusHosts{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9"),
                                          QStringLiteral("http://127.0.0.1:9")};
        return BridgeSettlementService(options);
    }

    // Sends from an account the node holds and expects a receipt at once. Only the receipt's
    // presence is checked, not its status, so a reverted transaction passes here too, which the
    // tests rely on.
    QString send(const QJsonObject& transaction)
    {
        const QString hash = await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {transaction})).toString();
        EXPECT_TRUE(await(service->getTransactionReceipt(hash)).has_value());
        return hash;
    }
    // Deploys the contract whose creation code stands as hex text in a test data file; trimming
    // removes a line break at the end that would spoil the data field. Gives an empty text when
    // there is no receipt or no contract address, so callers check the result before using it.
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        const QString hash = send({{"from", owner}, {"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}});
        const auto receipt = await(service->getTransactionReceipt(hash));
        return receipt && receipt->contractAddress ? *receipt->contractAddress : QString();
    }

    /// An open transfer on chain 1 to chain 1, made 60 s ago and last changed 30 s ago.
    BridgeTransferModel transfer(const QString& sourceHash, const QString& provider = QStringLiteral("deBridge"))
    {
        BridgeTransferModel t;
        t.id = QStringLiteral("t-1");
        t.provider = provider;
        t.sourceChainId = 1;
        t.destinationChainId = 1;
        t.assetSymbol = QStringLiteral("ETH");
        t.amountIn = 10;
        t.status = BridgeTransferStatus::inTransit;
        t.sourceTxHash = sourceHash;
        t.statusSource = QStringLiteral("Recorded");
        // Times are set in microseconds, with the part below a millisecond kept in a field of its
        // own, so that updatedAtUs can later be compared exactly with the clock.
        t.createdAt = bridgeTransferTime(clock->nowUs() - 60 * kSecondUs, &t.createdAtSubMs);
        t.updatedAt = bridgeTransferTime(clock->nowUs() - 30 * kSecondUs, &t.updatedAtSubMs);
        return t;
    }

    std::shared_ptr<FakeClock> clock;
    QString owner;
};

TEST_F(BridgeSettlementNodeTest, TheSourceReceiptDecidesPendingFailedOrOnItsWay)
{
    // A plain transfer of 1 wei, enough for a receipt that reports success.
    const QString mined = send({{"from", owner}, {"to", QStringLiteral("0x00000000000000000000000000000000000b0b00")}, {"value", "0x1"}});
    const QString reverter = deploy("always_revert.hex");
    ASSERT_FALSE(reverter.isEmpty());
    // The gas is given because a node asked to estimate it would run the call, see it revert and
    // refuse to send. With a fixed limit the transaction is mined and leaves a receipt that
    // reports failure.
    const QString reverted = send({{"from", owner}, {"to", reverter}, {"gas", "0x30000"}});
    const BridgeSettlementService s = settlement();

    // The blank before the hash is deliberate: the lookup must still find the transaction.
    const BridgeTransferModel onItsWay = await(s.reconcileTransfer(transfer(QStringLiteral(" ") + mined)));
    EXPECT_EQ(onItsWay.status, BridgeTransferStatus::inTransit);
    EXPECT_EQ(onItsWay.statusSource, QStringLiteral("Source confirmed, waiting destination settlement"));
    // The transfer was last changed 30 s ago, so this shows that the check stamped it with the
    // present time. The fake clock stands still, which allows an exact comparison.
    EXPECT_EQ(onItsWay.updatedAtUs(), clock->nowUs());

    const BridgeTransferModel failed = await(s.reconcileTransfer(transfer(reverted)));
    EXPECT_EQ(failed.status, BridgeTransferStatus::failed);
    EXPECT_EQ(failed.statusSource, QStringLiteral("Source tx failed"));
    EXPECT_EQ(failed.failureReason, QStringLiteral("Source transaction reverted on-chain."));

    // Not yet known to the chain is pending, never failed.
    const BridgeTransferModel unknown = await(s.reconcileTransfer(transfer(QStringLiteral("0x") + QString(64, u'e'))));
    // The hash is well formed, 64 hex digits, but belongs to no transaction, so the node has no
    // receipt for it.
    EXPECT_EQ(unknown.status, BridgeTransferStatus::pending);
    EXPECT_EQ(unknown.statusSource, QStringLiteral("Source tx pending confirmation"));

    // The destination transaction's own receipt settles it, whichever way it went.
    BridgeTransferModel withDestination = transfer(mined);
    // Source and destination are both chain 1, so the two transactions sent above can serve as
    // either side. The source succeeded here, which leaves the destination receipt as the cause of
    // the failure.
    withDestination.destinationTxHash = reverted;
    const BridgeTransferModel destinationFailed = await(s.reconcileTransfer(withDestination));
    EXPECT_EQ(destinationFailed.status, BridgeTransferStatus::failed);
    EXPECT_EQ(destinationFailed.statusSource, QStringLiteral("Destination tx failed"));
    withDestination.destinationTxHash = mined;
    EXPECT_EQ(await(s.reconcileTransfer(withDestination)).statusSource, QStringLiteral("Destination on-chain confirmed"));
}

TEST_F(BridgeSettlementNodeTest, ARealBalanceGrowthAboveSixTenthsOfTheExpectedAmountConfirmsTheTransfer)
{
    const QString source = send({{"from", owner}, {"to", QStringLiteral("0x00000000000000000000000000000000000b0b00")}, {"value", "0x1"}});
    // The transfer starts from a balance of 100 ETH and expects at least 10, so the growth has to
    // pass 0.6 × 10 = 6 ETH. A balance of 106.5 is a growth of 6.5 and completes; 105.9 is a
    // growth of 5.9 and does not. Each case has a wallet of its own, as a shared one would hold
    // 212.4 ETH by the second case.
    const struct {
        const char* wallet;
        const char* weiReceived;
        bool completes;
    } cases[] = {
        {"0x00000000000000000000000000000000000a11ce", "0x5c5fc01bd231a0000", true},   // 106.5 ETH
        {"0x00000000000000000000000000000000000ca201", "0x5bda860eaf1de0000", false},  // 105.9 ETH
    };
    const BridgeSettlementService s = settlement();
    for (const auto& c : cases) {
        // Sends the whole final balance at once, including the 100 ETH that the transfer records
        // as already there.
        send({{"from", owner}, {"to", QString::fromLatin1(c.wallet)}, {"value", QString::fromLatin1(c.weiReceived)}});
        BridgeTransferModel t = transfer(source);
        t.walletAddress = QString::fromLatin1(c.wallet);
        // These amounts are in ETH, while the node counts in wei, 10^18 to one ETH.
        t.destinationPreBalance = 100.0;
        t.destinationExpectedMinReceive = 10.0;
        const BridgeTransferModel result = await(s.reconcileTransfer(t));
        if (c.completes) {
            EXPECT_EQ(result.status, BridgeTransferStatus::completed) << c.wallet;
            EXPECT_EQ(result.statusSource, QStringLiteral("Destination balance delta confirmed"));
        } else {
            // Too little growth is no failure: the transfer stays open with the same status text
            // as one whose source alone is confirmed.
            EXPECT_EQ(result.status, BridgeTransferStatus::inTransit) << c.wallet;
            EXPECT_EQ(result.statusSource, QStringLiteral("Source confirmed, waiting destination settlement"));
        }
    }
}

} // namespace
} // namespace corvane::test
