// The router sources against the real Uniswap V2 contracts (the pinned @uniswap packages'
// build artifacts) on the local node.

#include "core/config/chain_rpc_registry.h"
#include "core/swap/uniswap_v2_swap_quote_source.h"
#include "local_evm_node.h"
#include "support/coro.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "support/local_uniswap_v2.h"
#include "utils/decimal_amount.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kRecipient = QStringLiteral("0x3333333333333333333333333333333333333333");

class UniswapV2LocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QJsonArray accounts = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray();
        ASSERT_FALSE(accounts.isEmpty());
        const QString failure = uniswap.deploy(service, accounts.first().toString());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ChainRpcRegistry::resetInstanceForTests();
    }

    void TearDown() override
    {
        ChainRpcRegistry::resetInstanceForTests();
        LocalEvmNodeTest::TearDown();
    }

    UniswapV2Config config(bool withFactory = true) const
    {
        return UniswapV2Config{.routerAddress = uniswap.router,
                               .wrappedNativeAddress = uniswap.weth,
                               .rpcUrl = node->url(),
                               .chainId = LocalEvmNode::chainId,
                               .factoryAddress = withFactory ? std::optional<QString>(uniswap.factory) : std::nullopt,
                               .dexName = QStringLiteral("Uniswap"),
                               .nativeSymbols = {QStringLiteral("ETH")}};
    }

    static SwapQuoteRequest request(const QString& from, std::optional<QString> fromAddress, const QString& to,
                                    std::optional<QString> toAddress, const QString& amountText, int fromDecimals = 18,
                                    int toDecimals = 18)
    {
        SwapQuoteRequest r;
        r.chainId = LocalEvmNode::chainId;
        r.amountText = amountText;
        r.amount = amountText.toDouble();
        r.fromSymbol = from;
        r.fromAddress = std::move(fromAddress);
        r.fromDecimals = fromDecimals;
        r.toSymbol = to;
        r.toAddress = std::move(toAddress);
        r.toDecimals = toDecimals;
        r.slippagePct = 0.5;
        r.walletAddress = kRecipient;
        return r;
    }

    static SwapQuoteModel single(const QList<SwapQuoteModel>& quotes)
    {
        EXPECT_EQ(quotes.size(), 1);
        return quotes.value(0);
    }

    /// The minimum-out word of router call data (the first word after the selector for the
    /// native-sold form, else the second).
    static BigInt minimumOutOf(const QString& data)
    {
        const int index = data.startsWith(QStringLiteral("0x7ff36ab5")) ? 0 : 1;
        return parseBigIntHex(QStringView(data).mid(10 + 64 * index, 64)).value_or(BigInt(-1));
    }

    LocalUniswapV2 uniswap;
};

TEST_F(UniswapV2LocalNodeTest, QuotesAreTheConstantProductOutputAndTheirCallDataSwapsThat)
{
    UniswapV2SwapQuoteSource source(config());
    struct Case {
        const char* name;
        SwapQuoteRequest request;
        BigInt amountIn;
        BigInt expectedOut;
        QString selector;
        QString boughtToken;  ///< empty: the native coin
        QString route;
    };
    const BigInt oneEth = pow10(18);
    const BigInt hundredA = BigInt(100) * pow10(18);
    const BigInt tenA = BigInt(10) * pow10(18);
    const QList<Case> cases = {
        {"ETH to A", request(QStringLiteral("eth"), std::nullopt, QStringLiteral("A"), uniswap.tokenA, QStringLiteral("1")), oneEth,
         LocalUniswapV2::amountOut(oneEth, LocalUniswapV2::kEthInAPool, LocalUniswapV2::kAInEthPool), QStringLiteral("0x7ff36ab5"),
         uniswap.tokenA, QStringLiteral("Uniswap · ETH → A (direct)")},
        {"A to ETH", request(QStringLiteral("A"), uniswap.tokenA, QStringLiteral("ETH"), std::nullopt, QStringLiteral("100")), hundredA,
         LocalUniswapV2::amountOut(hundredA, LocalUniswapV2::kAInEthPool, LocalUniswapV2::kEthInAPool), QStringLiteral("0x18cbafe5"),
         QString(), QStringLiteral("Uniswap · A → ETH (direct)")},
        {"A to SIX", request(QStringLiteral("A"), uniswap.tokenA, QStringLiteral("SIX"), uniswap.six, QStringLiteral("10"), 18, 6), tenA,
         LocalUniswapV2::amountOut(tenA, LocalUniswapV2::kAInSixPool, LocalUniswapV2::kSixInAPool), QStringLiteral("0x38ed1739"),
         uniswap.six, QStringLiteral("Uniswap · A → SIX (direct)")},
        {"A to B through WETH", request(QStringLiteral("A"), uniswap.tokenA, QStringLiteral("B"), uniswap.tokenB, QStringLiteral("100")),
         hundredA,
         LocalUniswapV2::amountOut(LocalUniswapV2::amountOut(hundredA, LocalUniswapV2::kAInEthPool, LocalUniswapV2::kEthInAPool),
                                   LocalUniswapV2::kEthInBPool, LocalUniswapV2::kBInEthPool),
         QStringLiteral("0x38ed1739"), uniswap.tokenB, QStringLiteral("Uniswap · A → WETH → B (2-hop)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString snapshot = takeSnapshot();
        const SwapQuoteModel q = single(await(source.loadQuotes(c.request)));
        ASSERT_TRUE(q.executionDataHex.has_value());
        EXPECT_EQ(q.route, c.route);
        EXPECT_TRUE(q.executionDataHex->startsWith(c.selector));
        EXPECT_EQ(minimumOutOf(*q.executionDataHex), c.expectedOut * 9950 / 10000);
        EXPECT_DOUBLE_EQ(q.amountOut, approximateAtomicUnits(c.expectedOut, *c.request.toDecimals));
        EXPECT_EQ(q.executionTo, uniswap.router);
        EXPECT_EQ(q.executionChainId, LocalEvmNode::chainId);
        EXPECT_FALSE(q.isIndicative);
        const bool soldNative = c.selector == QLatin1String("0x7ff36ab5");
        EXPECT_EQ(q.executionValueWei, soldNative ? c.amountIn : BigInt(0));
        EXPECT_EQ(q.requiresApproval, !soldNative);
        EXPECT_EQ(q.approvalSpender, soldNative ? std::nullopt : std::optional<QString>(uniswap.router));

        // Sent as it stands from the deployer (the router already holds its approvals), the
        // recipient receives exactly the quoted output.
        const BigInt before = c.boughtToken.isEmpty() ? uniswap.ethBalance(kRecipient) : uniswap.tokenBalance(c.boughtToken, kRecipient);
        EXPECT_TRUE(uniswap.send(*q.executionTo, *q.executionDataHex, q.executionValueWei));
        const BigInt after = c.boughtToken.isEmpty() ? uniswap.ethBalance(kRecipient) : uniswap.tokenBalance(c.boughtToken, kRecipient);
        EXPECT_EQ(after - before, c.expectedOut);
        revertTo(snapshot);
    }
}

TEST_F(UniswapV2LocalNodeTest, WithoutAFactoryEveryPathIsDirectAndAMissingPoolGivesNoQuote)
{
    UniswapV2SwapQuoteSource source(config(false));
    // No A/B pool: getAmountsOut reverts, which is no quote rather than a failure.
    EXPECT_TRUE(await(source.loadQuotes(request(QStringLiteral("A"), uniswap.tokenA, QStringLiteral("B"), uniswap.tokenB,
                                                QStringLiteral("1")))).isEmpty());
    EXPECT_TRUE(await(source.pairExists(uniswap.tokenA, uniswap.tokenB)));

    UniswapV2SwapQuoteSource withFactory(config());
    EXPECT_FALSE(await(withFactory.pairExists(uniswap.tokenA, uniswap.tokenB)));
    EXPECT_TRUE(await(withFactory.pairExists(uniswap.six, uniswap.tokenA)));
}

TEST_F(UniswapV2LocalNodeTest, ATokenCalledLikeTheNativeCoinIsTheTokenAndAnOddWalletGetsAPriceOnly)
{
    UniswapV2SwapQuoteSource source(config());
    // The contract decides: "ETH" at token A's address sells token A.
    SwapQuoteRequest r = request(QStringLiteral("ETH"), uniswap.tokenA, QStringLiteral("SIX"), uniswap.six, QStringLiteral("10"), 18, 6);
    SwapQuoteModel q = single(await(source.loadQuotes(r)));
    EXPECT_TRUE(q.executionDataHex->startsWith(QStringLiteral("0x38ed1739")));
    EXPECT_EQ(q.executionValueWei, BigInt(0));
    EXPECT_TRUE(q.requiresApproval);

    for (const QString& wallet : {QString(), QStringLiteral("  "), QStringLiteral("0x1234"), QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"),
                                  QStringLiteral("0x33333333333333333333333333333333333333zz")}) {
        r.walletAddress = wallet;
        q = single(await(source.loadQuotes(r)));
        EXPECT_GT(q.amountOut, 0);
        EXPECT_FALSE(q.executionTo || q.executionDataHex || q.approvalSpender) << wallet.toStdString();
    }
}

TEST_F(UniswapV2LocalNodeTest, DiscoveryFindsTheRouterAtAWellKnownAddressOnce)
{
    const QString candidate = EvmAnyChainAutoSwapSource::candidateRouters().first();
    await(service->rawRequest(QStringLiteral("evm_setAccountCode"), {candidate, uniswap.code(uniswap.router)}));
    FaultInjectingRpcProxy proxy(QUrl(node->url()));
    ChainRpcRegistry::instance().updateEntries({{LocalEvmNode::chainId, ChainRpcRegistryEntry{.rpcUrl = proxy.url()}}});

    EvmAnyChainAutoSwapSource source;
    SwapQuoteRequest r = request(QStringLiteral("NATIVE"), std::nullopt, QStringLiteral("A"), uniswap.tokenA, QStringLiteral("1"));
    const SwapQuoteModel q = single(await(source.loadQuotes(r)));
    EXPECT_EQ(q.provider, QStringLiteral("DEX"));
    EXPECT_EQ(q.executionTo, candidate);
    EXPECT_EQ(q.note, QStringLiteral("DEX Router direct (chain 1337)"));
    EXPECT_EQ(minimumOutOf(*q.executionDataHex),
              LocalUniswapV2::amountOut(pow10(18), LocalUniswapV2::kEthInAPool, LocalUniswapV2::kAInEthPool) * 9950 / 10000);
    EXPECT_EQ(proxy.received(QStringLiteral("eth_call")), 3);  // WETH(), factory(), getAmountsOut

    // The found factory checks pairs: A to B is priced through WETH.
    const SwapQuoteModel twoHop =
        single(await(source.loadQuotes(request(QStringLiteral("A"), uniswap.tokenA, QStringLiteral("B"), uniswap.tokenB, QStringLiteral("1")))));
    EXPECT_TRUE(twoHop.route.contains(QStringLiteral(" → WETH → ")));
    EXPECT_EQ(proxy.received(QStringLiteral("eth_call")), 3 + 4) << "no second discovery";
}

TEST_F(UniswapV2LocalNodeTest, AChainWithoutARouterIsProbedOnceAndOtherChainsAreRefused)
{
    constexpr qint64 kBareChain = 1338;
    FaultInjectingRpcProxy proxy(QUrl(node->url()));
    ChainRpcRegistry::instance().updateEntries({{kBareChain, ChainRpcRegistryEntry{.rpcUrl = proxy.url()}}});
    EvmAnyChainAutoSwapSource source;
    SwapQuoteRequest r = request(QStringLiteral("ETH"), std::nullopt, QStringLiteral("A"), uniswap.tokenA, QStringLiteral("1"));
    r.chainId = kBareChain;
    const auto failure = [&](const SwapQuoteRequest& asked) {
        try {
            await(source.loadQuotes(asked));
        } catch (const AppError& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(failure(r), QStringLiteral("No Uniswap V2-compatible router found on chain 1338."));
    EXPECT_EQ(proxy.received(QStringLiteral("eth_call")), 6);
    EXPECT_EQ(failure(r), QStringLiteral("No Uniswap V2-compatible router found on chain 1338."));
    EXPECT_EQ(proxy.received(QStringLiteral("eth_call")), 6);

    r.chainId = 101;
    EXPECT_EQ(failure(r), QStringLiteral("EvmAnyChainAutoSwapSource only handles EVM chains."));
    r.chainId = 5;
    EXPECT_EQ(failure(r), QStringLiteral("No RPC URL registered for chain 5."));

    // The operator's own router needs no probing.
    ChainRpcRegistry::instance().updateEntries(
        {{LocalEvmNode::chainId, ChainRpcRegistryEntry{.rpcUrl = proxy.url(), .dexSwapRouterAddress = uniswap.router, .dexWethAddress = uniswap.weth}}});
    r.chainId = LocalEvmNode::chainId;
    const SwapQuoteModel q = single(await(source.loadQuotes(r)));
    EXPECT_EQ(q.executionTo, uniswap.router);
    EXPECT_EQ(proxy.received(QStringLiteral("eth_call")), 6 + 1);
}

} // namespace
