/*
 * Checks the 1inch quote source from both ends: the HTTP request it builds from chain, pair,
 * amount and wallet, and the SwapQuoteModel it makes of the answer. A well-formed wallet leads to
 * the swap endpoint, whose answer can carry a transaction, and a malformed one to the plain quote
 * endpoint. The fixture serves canned JSON for both; a test that needs another answer calls
 * serveSwap before it asks for the quote. The recorded requests are read next to the result, which
 * also shows that some inputs are refused before anything is sent.
 */
#include "core/swap/one_inch_live_swap_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Expected as dst when ETH is bought: the chain's own coin has no contract, so this address takes
// its place.
const QString kNative = QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE");
const QString kUsdcMainnet = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
const QString kUsdcAvalanche = QStringLiteral("0xb97ef9ef8734c71904d8002f8b6bc66dd9c48a6e");
const QString kRouter = QStringLiteral("0x111111125421ca6dc452d289314280a0f8842a65");

SwapQuoteRequest request(qint64 chain, const QString& from, const QString& to, const QString& amountText,
                         std::optional<QString> wallet = std::nullopt)
{
    return swapRequest(chain, from, to, amountText, std::move(wallet), 1);
}

class OneInchSourceTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        SwapSourceTest::SetUp();
        // The wildcard covers both endpoints on every chain. A path ending in /swap gets the swap
        // fixture, any other the quote fixture.
        oneInch.route("GET", QStringLiteral("/swap/v6.0/*"), [](const RecordedRequest& r) {
            const bool swap = r.path.endsWith(QStringLiteral("/swap"));
            return ScriptedResponse::json(swapFixture(swap ? QStringLiteral("oneinch_swap.json") : QStringLiteral("oneinch_quote.json")));
        });
    }

    SwapQuoteSource& subject() override { return source; }

    void serveSwap(const std::function<void(QJsonObject&)>& edit)
    {
        // Names the full path on chain 1, so other chains keep the answer from SetUp. The tests
        // rely on this route winning over the wildcard, and on a later call winning over an
        // earlier one.
        oneInch.route("GET", QStringLiteral("/swap/v6.0/1/swap"),
                      ScriptedResponse::json(editedFixture(QStringLiteral("oneinch_swap.json"), edit)));
    }

    // Built with a key, which must come back as the Bearer token. The keyless case needs a source
    // of its own.
    OneInchLiveSwapQuoteSource source{QStringLiteral("1inch-secret-key")};
};

TEST_F(OneInchSourceTest, WithAWalletTheSwapPathPreparesTheTransaction)
{
    SwapQuoteRequest r = request(1, QStringLiteral("USDC"), QStringLiteral("ETH"), QStringLiteral("100"), kEvmWallet);
    // With 6 decimals, 100 becomes 100 x 10^6 = 100000000 base units in the amount parameter.
    r.fromDecimals = 6;
    const SwapQuoteModel q = quote(r);

    // ASSERT rather than EXPECT, because the next line indexes the list and must not run on an
    // empty one.
    ASSERT_EQ(oneInch.requests().size(), 1);
    const RecordedRequest& sent = oneInch.requests()[0];
    EXPECT_EQ(sent.path, QStringLiteral("/swap/v6.0/1/swap"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("src")), kUsdcMainnet);
    EXPECT_EQ(queryValue(sent, QStringLiteral("dst")), kNative);
    EXPECT_EQ(queryValue(sent, QStringLiteral("amount")), QStringLiteral("100000000"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("from")), kEvmWallet);
    EXPECT_EQ(queryValue(sent, QStringLiteral("slippage")), QStringLiteral("1.00"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("disableEstimate")), QStringLiteral("false"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("allowPartialFill")), QStringLiteral("false"));
    // No fee is set in this test, so the parameter has to be absent, not sent as zero.
    EXPECT_FALSE(sent.query.hasQueryItem(QStringLiteral("fee")));
    EXPECT_EQ(sent.header("Authorization"), "Bearer 1inch-secret-key");
    EXPECT_EQ(sent.header("accept"), "application/json");

    EXPECT_EQ(q.provider, QStringLiteral("1inch"));
    EXPECT_EQ(q.route, QStringLiteral("1inch Aggregation Router · chain 1"));
    EXPECT_EQ(q.note, QStringLiteral("1inch live quote API (chain 1)"));
    EXPECT_DOUBLE_EQ(q.amountOut, 200);
    // 1 % slippage off the output: 200 x 0.99 = 198.
    EXPECT_DOUBLE_EQ(q.minReceived, 198);
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 0);
    // USDC is a token contract, so its spender needs an approval first; the ETH sale in the next
    // test needs none.
    EXPECT_TRUE(q.requiresApproval);
    EXPECT_EQ(q.expiresAt, clock->now().addSecs(60));
    EXPECT_TRUE(q.hasExecutionPayload());
    EXPECT_EQ(q.executionTo, kRouter);
    EXPECT_EQ(q.approvalSpender, kRouter);
    EXPECT_EQ(q.executionValueWei, BigInt(0));
    EXPECT_EQ(q.executionGasLimit, 210000);
    EXPECT_EQ(q.executionChainId, 1);
}

TEST_F(OneInchSourceTest, WithoutAValidWalletAPlainQuoteWithoutKeyOrPayload)
{
    OneInchLiveSwapQuoteSource keyless;
    // One character short of a full address (0x and 40 hex digits), so it must count as no wallet
    // and not be passed on.
    const QString shortWallet = kEvmWallet.left(41);
    // Awaited directly on the local source, since subject() hands out the one with a key.
    const QList<SwapQuoteModel> quotes =
        await(keyless.loadQuotes(request(1, QStringLiteral("ETH"), QStringLiteral("DAI"), QStringLiteral("0.5"), shortWallet)));
    ASSERT_EQ(quotes.size(), 1);
    ASSERT_EQ(oneInch.requests().size(), 1);
    const RecordedRequest& sent = oneInch.requests()[0];
    EXPECT_EQ(sent.path, QStringLiteral("/swap/v6.0/1/quote"));
    // 0.5 x 10^18 wei, sent as plain digits without an exponent.
    EXPECT_EQ(queryValue(sent, QStringLiteral("amount")), QStringLiteral("500000000000000000"));
    for (const char* key : {"from", "slippage", "disableEstimate", "allowPartialFill"})
        EXPECT_FALSE(sent.query.hasQueryItem(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(sent.header("Authorization").isEmpty());
    EXPECT_FALSE(quotes[0].hasExecutionPayload());
    EXPECT_FALSE(quotes[0].approvalSpender.has_value());
    EXPECT_FALSE(quotes[0].requiresApproval);
    EXPECT_DOUBLE_EQ(quotes[0].amountOut, 200);  // dstAmount alone is the output
}

TEST_F(OneInchSourceTest, ChainsPairsAndAmountsItCannotServeFail)
{
    // One case for each refusal: a chain that is not served, a symbol with no known address on a
    // served chain, and an amount whose decimal comma does not parse and so counts as not above 0.
    const std::pair<SwapQuoteRequest, QString> cases[] = {
        {request(25, QStringLiteral("CRO"), QStringLiteral("USDC"), QStringLiteral("1")),
         QStringLiteral("1inch live quote not available for chain 25.")},
        {request(43114, QStringLiteral("AVAX"), QStringLiteral("USDC"), QStringLiteral("1")),
         QStringLiteral("1inch pair unsupported for selected symbols on chain 43114.")},
        {request(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("0,5")),
         QStringLiteral("Sell amount must be greater than 0.")},
    };
    for (const auto& [r, message] : cases) EXPECT_EQ(failure(r), message);
    EXPECT_TRUE(oneInch.requests().isEmpty());
}

TEST_F(OneInchSourceTest, AddressedTokensAreQuotedWithTheirOwnDecimals)
{
    // By symbol alone this pair is refused, as the test above shows; the explicit address makes it
    // quotable.
    SwapQuoteRequest avax = request(43114, QStringLiteral("AVAX"), QStringLiteral("USDC"), QStringLiteral("1"));
    avax.toAddress = kUsdcAvalanche;
    EXPECT_DOUBLE_EQ(quote(avax).amountOut, 200);  // counted as 18 decimals
    EXPECT_EQ(queryValue(oneInch.requests().value(0), QStringLiteral("dst")), kUsdcAvalanche);
    // The answer still holds 200 x 10^18 base units, so dividing by 10^6 instead of 10^18 gives
    // 200 x 10^12.
    avax.toDecimals = 6;
    EXPECT_DOUBLE_EQ(quote(avax).amountOut, 200e12);

    // A contract under a native symbol is sold as that contract and needs an approval.
    oneInch.clearRequests();
    SwapQuoteRequest eth = request(1, QStringLiteral("ETH"), QStringLiteral("DAI"), QStringLiteral("3"));
    eth.fromAddress = kUsdcMainnet;
    const SwapQuoteModel q = quote(eth);
    EXPECT_EQ(queryValue(oneInch.requests().value(0), QStringLiteral("src")), kUsdcMainnet);
    // 3 x 10^6: the amount is scaled by the 6 decimals of the contract, not by the 18 of ETH that
    // the symbol suggests.
    EXPECT_EQ(queryValue(oneInch.requests().value(0), QStringLiteral("amount")), QStringLiteral("3000000"));
    EXPECT_TRUE(q.requiresApproval);
}

TEST_F(OneInchSourceTest, AnActiveFeeGoesAsReferrerPercentage)
{
    // 30 basis points are 0.3 %, and the percentage is what the fee parameter carries. No wallet
    // is given, so the fee does not depend on one.
    setFee(30, kEvmFeeWallet);
    quote(request(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1")));
    const RecordedRequest sent = oneInch.requests().value(0);
    EXPECT_EQ(queryValue(sent, QStringLiteral("referrerAddress")), kEvmFeeWallet);
    EXPECT_EQ(queryValue(sent, QStringLiteral("fee")), QStringLiteral("0.3"));
}

TEST_F(OneInchSourceTest, AmountsAndTransactionsOfTheAnswerAreChecked)
{
    const QString missing = QStringLiteral("Live quote missing transaction payload.");
    // Builds an edit for one field of tx. QJsonObject hands out nested objects as copies, so the
    // changed tx has to be inserted again. Key and value are captured by copy because the edit
    // runs after setTx has returned.
    const auto setTx = [](const QString& key, const QJsonValue& value) {
        return [key, value](QJsonObject& answer) {
            QJsonObject tx = answer.value(QStringLiteral("tx")).toObject();
            tx.insert(key, value);
            answer.insert(QStringLiteral("tx"), tx);
        };
    };
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        QString message;
    };
    // The first case leaves dstAmount in place, so it fails only if a zero toAmount is taken as
    // the answer instead of falling back. In the others, 0xabc has half a byte too many and 1.5 is
    // not a whole number of wei.
    const Case cases[] = {
        {"toAmount 0 wins over dstAmount", [](QJsonObject& a) { a.insert(QStringLiteral("toAmount"), QStringLiteral("0")); },
         QStringLiteral("1inch live quote returned empty amount.")},
        {"no amount", [](QJsonObject& a) { a.remove(QStringLiteral("dstAmount")); },
         QStringLiteral("1inch live quote returned empty amount.")},
        {"41-character target", setTx(QStringLiteral("to"), kRouter.left(41)), missing},
        {"odd call data", setTx(QStringLiteral("data"), QStringLiteral("0xabc")), missing},
        {"value not a quantity", setTx(QStringLiteral("value"), QStringLiteral("1.5")), missing},
    };
    for (const Case& c : cases) {
        serveSwap(c.edit);
        EXPECT_EQ(failure(request(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet)), c.message)
            << c.name;
    }

    // A swap answer without a transaction is a quote that cannot be executed; a hex amount is
    // read as one.
    serveSwap([](QJsonObject& a) {
        a.remove(QStringLiteral("tx"));
        // The hex value is 10^18, which is 1 at 18 decimals; dstAmount is still there and would
        // have given 200.
        a.insert(QStringLiteral("toAmount"), QStringLiteral("0x0de0b6b3a7640000"));
    });
    const SwapQuoteModel q = quote(request(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet));
    EXPECT_FALSE(q.hasExecutionPayload());
    EXPECT_DOUBLE_EQ(q.amountOut, 1);
}

} // namespace
