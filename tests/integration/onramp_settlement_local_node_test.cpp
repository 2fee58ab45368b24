// The on-ramp settlement check against a real local chain started as chain 1, through a
// resolver that points the chain's endpoints at the node (and at a proxy in front of it that
// misbehaves the way public nodes do).
#include "support/build_paths.h"
#include "core/chains.h"
#include "core/onramp/onramp_settlement_service.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "utils/decimal_amount.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace corvane::test {
namespace {

// Makes real transfers and contract calls on the node, hands pending orders to the settlement
// service and checks which become completed or failed and which come back unchanged. The service
// finds its endpoints through a resolver that reads the fixture's `endpoints` on each lookup and
// counts lookups in `resolved`. Tests put the proxy in that list to inject faults or count
// requests, while their own setup traffic goes to the node directly. The fake clock makes an
// order's age and its new update time exact.
const QString kWallet = QStringLiteral("0x00000000000000000000000000000000000a11ce");
constexpr qint64 kSecondUs = 1'000'000;

// One 32-byte ABI word: 65 tokens of six decimals are 65000000 units, hex 3dfd240, with 57 zeros
// in front.
QString word(const BigInt& value) { return toHexString(value).rightJustified(64, u'0'); }
// The RPC form of a number, prefixed and without padding: 5 * 10^17 gives 0x6f05b59d3b20000.
QString quantity(const BigInt& value) { return QStringLiteral("0x") + toHexString(value); }

class OnRampSettlementNodeTest : public LocalEvmNodeTest {
protected:
    // Hides the static function of the same name in the base class, so this suite gets a node with
    // its own chain id.
    static void SetUpTestSuite() { startNode(1); }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));
        endpoints = {node->url()};
        // The first account the node lists is one it can sign for, which eth_sendTransaction
        // needs.
        owner = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray().at(0).toString();
    }
    void TearDown() override
    {
        settleNetwork();
        proxy.reset();
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    /// Chain 1 as built in, its endpoints replaced by `endpoints`; `polygonAt` also answers
    /// chain 137 (native "POL") at the node.
    OnRampSettlementService settlementService()
    {
        // The lambda keeps a pointer to the fixture, so the service must not outlive the test.
        // Changing `endpoints` after this call still takes effect at the next lookup.
        return OnRampSettlementService([this](qint64 chainId) -> std::optional<ChainModel> {
            // Counted before the table is asked, so lookups of unknown chains count as well.
            ++resolved;
            std::optional<ChainModel> chain = Chains::tryByChainId(chainId);
            if (!chain) return std::nullopt;
            // The first entry is the main endpoint and the rest are the alternatives: {proxy,
            // node} gives the proxy as rpcUrl and the node alone in rpcUrls. The symbol and the
            // other chain data stay as in the table.
            chain->rpcUrl = endpoints.value(0);
            chain->rpcUrls = endpoints.mid(1);
            return chain;
        });
    }

    // Returns once a receipt exists, so the next step sees the effect on the chain. A reverted
    // transaction also has a receipt and passes here, which the receipt test relies on.
    QString send(const QJsonObject& transaction)
    {
        const QString hash = await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {transaction})).toString();
        EXPECT_TRUE(await(service->getTransactionReceipt(hash)).has_value());
        return hash;
    }
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        const QString hash = send({{"from", owner}, {"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}});
        const auto receipt = await(service->getTransactionReceipt(hash));
        // No receipt or no contract address gives an empty string without recording a failure, so
        // callers have to check it.
        return receipt && receipt->contractAddress ? *receipt->contractAddress : QString();
    }
    void transferToken(const QString& token, const BigInt& units)
    {
        // The recipient is put together by hand as a word, 24 zeros and the 40 digits of kWallet,
        // followed by the amount as a second word.
        send({{"from", owner}, {"to", token}, {"gas", "0x100000"},
              {"data", QStringLiteral("0xa9059cbb") + word(BigInt(0)).left(24) + kWallet.mid(2).toLower() + word(units)}});
    }

    /// A pending order made `ageSeconds` ago and last changed then.
    OnRampOrderModel order(const QString& symbol, qint64 ageSeconds)
    {
        OnRampOrderModel o;
        o.id = QStringLiteral("o-1");
        o.provider = QStringLiteral("MoonPay");
        o.assetSymbol = symbol;
        o.chainId = 1;
        o.estimatedCryptoAmount = 111;
        o.statusSource = QStringLiteral("Checkout initiated");
        o.walletAddress = kWallet;
        const qint64 at = clock->nowUs() - ageSeconds * kSecondUs;
        // The time is split into createdAt and a part below the millisecond. Both are copied to
        // the update time, because the tests compare whole orders and exact microseconds.
        o.createdAt = onRampOrderTime(at, &o.createdAtSubMs);
        o.updatedAt = o.createdAt;
        o.updatedAtSubMs = o.createdAtSubMs;
        return o;
    }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<FaultInjectingRpcProxy> proxy;
    QStringList endpoints;
    QString owner;
    int resolved = 0;
};

TEST_F(OnRampSettlementNodeTest, AReceiptSettlesTheOrderEitherWay)
{
    const QString paid = send({{"from", owner}, {"to", kWallet}, {"value", "0x1"}});
    const QString reverter = deploy("always_revert.hex");
    ASSERT_FALSE(reverter.isEmpty());
    // The fixed gas limit spares the node an estimate, which would fail for a call that reverts
    // and keep it from being mined.
    const QString reverted = send({{"from", owner}, {"to", reverter}, {"gas", "0x30000"}});

    const OnRampSettlementService settlement = settlementService();
    OnRampOrderModel mined = order(QStringLiteral("ETH"), 30);
    // The spaces must be trimmed before the hash is looked up, and the settled order keeps the
    // trimmed form.
    mined.providerReference = QStringLiteral(" ") + paid + QStringLiteral(" ");
    mined.preOrderBalance.reset();  // only the receipt can settle it
    const OnRampOrderModel done = await(settlement.reconcileOrder(mined));
    EXPECT_EQ(done.status, OnRampOrderStatus::completed);
    EXPECT_EQ(done.statusSource, QStringLiteral("On-chain receipt confirmed"));
    EXPECT_EQ(done.providerReference, paid);
    // The order was made 30 seconds ago, so this holds only if settling moved the update time to
    // now; the creation time must stay.
    EXPECT_EQ(done.updatedAtUs(), clock->nowUs());
    EXPECT_EQ(done.createdAtUs(), mined.createdAtUs());

    // Copied from the pending order and not from the settled one, which would be returned without
    // a check.
    OnRampOrderModel failing = mined;
    failing.providerReference = reverted;
    const OnRampOrderModel failed = await(settlement.reconcileOrder(failing));
    EXPECT_EQ(failed.status, OnRampOrderStatus::failed);
    EXPECT_EQ(failed.failureReason, QStringLiteral("Provider transaction reverted on-chain."));
    EXPECT_EQ(failed.statusSource, QStringLiteral("On-chain receipt failed"));

    // A hash the chain does not know stays pending, untouched; final orders are not looked at.
    OnRampOrderModel unknown = mined;
    // Well formed, with 64 digits after the prefix, so it is the chain that does not know it and
    // not a format check that rejects it.
    unknown.providerReference = QStringLiteral("0x") + QString(64, u'e');
    EXPECT_EQ(await(settlement.reconcileOrder(unknown)), unknown);
    // An unchanged order alone would not show that nothing was asked; an unchanged lookup count
    // does.
    const int before = resolved;
    EXPECT_EQ(await(settlement.reconcileOrder(done)), done);
    EXPECT_EQ(resolved, before);
}

TEST_F(OnRampSettlementNodeTest, AnEndpointThatDropsTheConnectionGivesWayToTheNext)
{
    const QString paid = send({{"from", owner}, {"to", kWallet}, {"value", "0x1"}});
    proxy->setRule([](const QString&, const QJsonObject&, int) { return ProxyAction::drop(); });
    // The order matters: the dropping proxy is the main endpoint, and the node is reached only as
    // the alternative.
    endpoints = {proxy->url(), node->url()};
    OnRampOrderModel mined = order(QStringLiteral("ETH"), 30);
    mined.providerReference = paid;
    mined.preOrderBalance.reset();

    const OnRampOrderModel done = await(settlementService().reconcileOrder(mined));
    EXPECT_EQ(done.status, OnRampOrderStatus::completed);
    // Tried first (the network layer may repeat a request whose connection was dropped).
    EXPECT_GE(proxy->received(QStringLiteral("eth_getTransactionReceipt")), 1);
    // Nothing got through the proxy, so the receipt that completed the order came from the node
    // itself.
    EXPECT_EQ(proxy->forwarded(QStringLiteral("eth_getTransactionReceipt")), 0);
}

TEST_F(OnRampSettlementNodeTest, ATokenBalanceGrowthCompletesOnlyPastItsThreshold)
{
    const QString token = deploy("six_decimal_erc20.hex");
    ASSERT_FALSE(token.isEmpty());
    OnRampOrderModel bought = order(QStringLiteral("USDC"), 30);
    bought.assetAddress = token;
    bought.assetDecimals = 6;
    // The baseline comes from the order record, not from the chain, where the wallet holds none of
    // this new token. With 100 expected, the balance has to reach 10 + 60 = 70.
    bought.preOrderBalance = 10;
    bought.expectedMinReceive = 100;
    const OnRampSettlementService settlement = settlementService();

    // 65 now: a growth of 55 is short of 60 % of 100.
    transferToken(token, BigInt(65) * pow10(6));
    EXPECT_EQ(await(settlement.loadAssetBalance(1, token, 6, QStringLiteral("USDC"), kWallet)), 65.0);
    // Equality covers the update time too, so a check that falls short must leave no trace on the
    // order.
    EXPECT_EQ(await(settlement.reconcileOrder(bought)), bought);

    // 70 now: a growth of 60 reaches it.
    transferToken(token, BigInt(5) * pow10(6));
    const OnRampOrderModel done = await(settlement.reconcileOrder(bought));
    EXPECT_EQ(done.status, OnRampOrderStatus::completed);
    EXPECT_EQ(done.statusSource, QStringLiteral("On-chain balance delta confirmed"));
    // A balance shows that coins arrived but not in which transaction, so no reference is filled
    // in.
    EXPECT_FALSE(done.providerReference.has_value());
    EXPECT_EQ(done.updatedAtUs(), clock->nowUs());

    // Without a baseline (an older record) the balance never settles it.
    OnRampOrderModel older = bought;
    // Everything else still matches the order that has just completed, so the missing baseline is
    // the only difference.
    older.preOrderBalance.reset();
    EXPECT_EQ(await(settlement.reconcileOrder(older)), older);
}

TEST_F(OnRampSettlementNodeTest, NativeCoinsAreReadWithGetBalanceAlsoForMaticOnAPolChain)
{
    // 5 * 10^17 wei are 0.5 coins. From a baseline of 0 that is the whole expected amount and well
    // past 60 % of it, 0.3.
    send({{"from", owner}, {"to", kWallet}, {"value", quantity(BigInt(5) * pow10(17))}});
    endpoints = {proxy->url()};
    const OnRampSettlementService settlement = settlementService();

    // The lower-case symbol must still be taken for the chain's native coin.
    OnRampOrderModel eth = order(QStringLiteral("eth"), 30);
    eth.preOrderBalance = 0;
    eth.expectedMinReceive = 0.5;
    EXPECT_EQ(await(settlement.reconcileOrder(eth)).status, OnRampOrderStatus::completed);

    OnRampOrderModel matic = eth;
    matic.assetSymbol = QStringLiteral("MATIC");
    // The resolver sends this chain to the same node, so the same 0.5 coins are read.
    matic.chainId = 137;
    // Secures the premise: the order's symbol differs from the one in the table, so a plain
    // comparison would not see a native coin.
    ASSERT_EQ(Chains::tryByChainId(137)->symbol, QStringLiteral("POL"));
    EXPECT_EQ(await(settlement.reconcileOrder(matic)).status, OnRampOrderStatus::completed);
    // One balance request for each order and no contract call, so neither was treated as a token.
    EXPECT_EQ(proxy->received(QStringLiteral("eth_getBalance")), 2);
    EXPECT_EQ(proxy->received(QStringLiteral("eth_call")), 0);
}

TEST_F(OnRampSettlementNodeTest, YoungOrdersAskNothingAndUnchangedOrdersKeepTheirTime)
{
    endpoints = {proxy->url()};
    const OnRampSettlementService settlement = settlementService();
    OnRampOrderModel young = order(QStringLiteral("ETH"), 10);
    // With both a hash and a baseline, the receipt check and the balance check would each have
    // something to ask; only the age of 10 seconds holds them back.
    young.providerReference = QStringLiteral("0x") + QString(64, u'e');
    young.preOrderBalance = 0;
    EXPECT_EQ(await(settlement.reconcileOrder(young)), young);
    EXPECT_TRUE(proxy->methods().isEmpty());
    // The order is turned away even before its chain is looked up.
    EXPECT_EQ(resolved, 0);

    // Old enough for both checks; nothing arrived, so nothing changes, not even the time.
    OnRampOrderModel waiting = order(QStringLiteral("ETH"), 30);
    waiting.preOrderBalance = 0;
    EXPECT_EQ(await(settlement.reconcileOrder(waiting)), waiting);
    // The single request shows that the balance was really read and that the order is not
    // unchanged merely because it was passed over.
    EXPECT_EQ(proxy->received(QStringLiteral("eth_getBalance")), 1);
}

TEST_F(OnRampSettlementNodeTest, ABalanceReadWithoutAUsableResultIsNoBalance)
{
    const QString token = deploy("six_decimal_erc20.hex");
    endpoints = {proxy->url()};
    const OnRampSettlementService settlement = settlementService();
    // A successful HTTP answer with neither a result nor an error must not be read as a balance of
    // zero.
    proxy->setRule([](const QString&, const QJsonObject&, int) { return ProxyAction::http(200, R"({"jsonrpc":"2.0","id":1})"); });
    EXPECT_EQ(await(settlement.loadAssetBalance(1, std::nullopt, std::nullopt, QStringLiteral("ETH"), kWallet)), std::nullopt);
    proxy->setRule([](const QString&, const QJsonObject& request, int) {
        return ProxyAction::rpcError(request, -32005, QStringLiteral("rate limited"));
    });
    EXPECT_EQ(await(settlement.loadAssetBalance(1, token, 6, QStringLiteral("USDC"), kWallet)), std::nullopt);
    // An address without code answers "0x": no balance either, where the old reading said 0.
    proxy->setRule({});
    EXPECT_EQ(await(settlement.loadAssetBalance(1, kWallet, 6, QStringLiteral("USDC"), kWallet)), std::nullopt);
    // A real zero is a zero.
    EXPECT_EQ(await(settlement.loadAssetBalance(1, token, 6, QStringLiteral("USDC"), kWallet)), 0.0);
    // With no contract address and the chain's own symbol, the native balance is read.
    EXPECT_EQ(await(settlement.loadAssetBalance(1, std::nullopt, std::nullopt, QStringLiteral("ETH"), kWallet)), 0.0);
    // A chain outside the table, and a token with no contract, read as nothing without a request.
    const int asked = static_cast<int>(proxy->methods().size());
    EXPECT_EQ(await(settlement.loadAssetBalance(999999, std::nullopt, std::nullopt, QStringLiteral("ETH"), kWallet)), std::nullopt);
    // The symbol is not the chain's native one and no address is given, so there is nothing to
    // call.
    EXPECT_EQ(await(settlement.loadAssetBalance(1, std::nullopt, std::nullopt, QStringLiteral("SIX"), kWallet)), std::nullopt);
    EXPECT_EQ(proxy->methods().size(), asked);
}

} // namespace
} // namespace corvane::test
