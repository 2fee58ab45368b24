/*
 * Checks the 0x quote source against a local server that answers a price path and a quote path
 * from fixtures. A request without a wallet goes to the price path and gives figures only; one
 * with a wallet goes to the quote path and must bring a complete transaction. The tests follow a
 * request through asset resolution, scaling to the smallest unit, fee parameters and the reading
 * of the answer. The server's request list is shared within a test and is cleared before a step
 * that counts requests or reads the first one anew.
 */
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Stands for the chain's native coin where the API expects a token address. The source sends it in
// exactly this mixed case.
const QString kNative = QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE");
const QString kUsdcMainnet = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
const QString kAllowanceHolder = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
const QString kPricePath = QStringLiteral("/swap/allowance-holder/price");
const QString kQuotePath = QStringLiteral("/swap/allowance-holder/quote");

class ZeroXSourceTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        SwapSourceTest::SetUp();
        // Both paths are served from the start, so a request to the wrong one shows up in the
        // recorded path and not as an HTTP error.
        zeroX.route("GET", kPricePath, ScriptedResponse::json(swapFixture(QStringLiteral("zerox_price.json"))));
        zeroX.route("GET", kQuotePath, ScriptedResponse::json(swapFixture(QStringLiteral("zerox_quote.json"))));
    }

    SwapQuoteSource& subject() override { return source; }

    /// Answers the quote path with the quote fixture edited by `edit`.
    void serveQuote(const std::function<void(QJsonObject&)>& edit)
    {
        zeroX.route("GET", kQuotePath, ScriptedResponse::json(editedFixture(QStringLiteral("zerox_quote.json"), edit)));
    }

    // The key has to arrive unchanged in the "0x-api-key" header; a source built without one is
    // tested separately.
    ZeroXLiveSwapQuoteSource source{QStringLiteral("zx-secret-key")};
};

TEST_F(ZeroXSourceTest, WithoutAWalletThePricePathGivesAPriceOnlyQuote)
{
    // No wallet is passed, which is what selects the price path.
    const SwapQuoteModel q = quote(swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1")));

    ASSERT_EQ(zeroX.requests().size(), 1);
    const RecordedRequest& sent = zeroX.requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, kPricePath);
    EXPECT_EQ(queryValue(sent, QStringLiteral("chainId")), QStringLiteral("1"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("sellToken")), kNative);
    EXPECT_EQ(queryValue(sent, QStringLiteral("buyToken")), kUsdcMainnet);
    // 1 ETH at 18 decimals.
    EXPECT_EQ(queryValue(sent, QStringLiteral("sellAmount")), QStringLiteral("1000000000000000000"));
    // 0.5 % expressed in basis points, 0.5 * 100 = 50.
    EXPECT_EQ(queryValue(sent, QStringLiteral("slippageBps")), QStringLiteral("50"));
    // Taker and fee parameters are left out entirely, not sent empty, when there is no wallet and
    // no active fee.
    EXPECT_FALSE(sent.query.hasQueryItem(QStringLiteral("taker")));
    EXPECT_FALSE(sent.query.hasQueryItem(QStringLiteral("swapFeeBps")));
    EXPECT_EQ(sent.header("0x-api-key"), "zx-secret-key");
    EXPECT_EQ(sent.header("0x-version"), "v2");
    EXPECT_EQ(sent.header("accept"), "application/json");

    EXPECT_EQ(q.provider, QStringLiteral("0x"));
    EXPECT_EQ(q.route, QStringLiteral("0x Aggregation Router · chain 1"));
    EXPECT_EQ(q.note, QStringLiteral("0x API live quote (chain 1)"));
    EXPECT_EQ(q.fromSymbol, QStringLiteral("ETH"));
    EXPECT_DOUBLE_EQ(q.amountIn, 1);
    EXPECT_DOUBLE_EQ(q.amountOut, 3512.44);
    // Equals the output less 0.5 %: 3512.44 * 0.995 = 3494.8778.
    EXPECT_DOUBLE_EQ(q.minReceived, 3494.8778);
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 1.25);
    EXPECT_DOUBLE_EQ(q.priceImpactPct, 0.12);
    EXPECT_FALSE(q.requiresApproval);
    // A quote from the price path is not marked indicative, although it has no transaction to
    // execute.
    EXPECT_FALSE(q.isIndicative);
    EXPECT_EQ(q.expiresAt, clock->now().addSecs(30));
    EXPECT_FALSE(q.hasExecutionPayload());
    EXPECT_FALSE(q.executionTo.has_value());
    EXPECT_FALSE(q.executionGasLimit.has_value());
    EXPECT_FALSE(q.approvalSpender.has_value());
    EXPECT_EQ(q.executionChainId, 1);
}

TEST_F(ZeroXSourceTest, WithAWalletTheQuotePathCarriesTheTakerAndThePreparedTransaction)
{
    // Built without a key. The key header then stays empty, while the version header is still
    // sent.
    ZeroXLiveSwapQuoteSource keyless;
    const QList<SwapQuoteModel> quotes =
        await(keyless.loadQuotes(swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet)));
    ASSERT_EQ(quotes.size(), 1);
    const SwapQuoteModel& q = quotes[0];

    ASSERT_EQ(zeroX.requests().size(), 1);
    const RecordedRequest& sent = zeroX.requests()[0];
    EXPECT_EQ(sent.path, kQuotePath);
    EXPECT_EQ(queryValue(sent, QStringLiteral("taker")), kEvmWallet);
    EXPECT_TRUE(sent.header("0x-api-key").isEmpty());
    EXPECT_EQ(sent.header("0x-version"), "v2");

    EXPECT_TRUE(q.hasExecutionPayload());
    EXPECT_EQ(q.executionTo, kAllowanceHolder);
    EXPECT_EQ(q.executionDataHex,
              QStringLiteral("0x2213bc0b000000000000000000000000000000000000000000000000000000000000002a"));
    // The value comes as a hexadecimal string here; a decimal one is accepted as well, as the
    // fallback test shows with "12".
    EXPECT_EQ(q.executionValueWei, pow10(18));  // "0x0de0b6b3a7640000"
    EXPECT_EQ(q.executionGasLimit, 288079);
    // The spender is reported although ETH is sold, so its presence alone does not mean that an
    // approval is needed.
    EXPECT_EQ(q.approvalSpender, kAllowanceHolder);
    // A null fee counts as zero and does not make the quote fail.
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 0);  // "gasFee": null
}

TEST_F(ZeroXSourceTest, AssetsResolveByAddressFirstThenNativeSetThenTable)
{
    const QString token = QStringLiteral("0x9702230a8ea53601f5cd2dc00fdbc13d4df4a8c7");
    // One resolution case: the request, the two addresses expected in the query, and what follows
    // from them in the quote.
    struct Case {
        const char* name;
        SwapQuoteRequest request;
        QString sellToken;
        QString buyToken;
        bool requiresApproval;
        double amountOut;  ///< buyAmount 3512440000 at the buy side's decimals
    };
    SwapQuoteRequest avaxToToken = swapRequest(43114, QStringLiteral("AVAX"), QStringLiteral("TKN"), QStringLiteral("1"));
    // The blanks must be trimmed before the address is sent. No decimals are given, so 18 apply
    // and 3512440000 reads as 3512440000e-18.
    avaxToToken.toAddress = QStringLiteral(" ") + token + QStringLiteral(" ");
    SwapQuoteRequest avaxToUsdc6 = avaxToToken;
    // The same token with its decimals stated: 3512440000 / 10^6 = 3512.44.
    avaxToUsdc6.toDecimals = 6;
    // A real contract under a native symbol is that contract, and needs an approval.
    SwapQuoteRequest ethByAddress = swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"));
    ethByAddress.fromAddress = token;
    SwapQuoteRequest placeholder = swapRequest(1, QStringLiteral("FOO"), QStringLiteral("usdc"), QStringLiteral("1"));
    // The placeholder makes the side native whatever its symbol says, even in lower case, and it
    // is sent in the usual spelling. No approval is needed then.
    placeholder.fromAddress = kNative.toLower();
    // The approval flag follows the sold side only: false for each native sale, true for a token,
    // whether it was found by address or in the table. Symbols match in any case, so "CBBTC" finds
    // the table's cbBTC.
    const Case cases[] = {
        {"native to addressed token off the table", avaxToToken, kNative, token, false, 3512440000e-18},
        {"addressed token with given decimals", avaxToUsdc6, kNative, token, false, 3512.44},
        {"native symbol with a contract address", ethByAddress, token, kUsdcMainnet, true, 3512.44},
        {"native placeholder address", placeholder, kNative, kUsdcMainnet, false, 3512.44},
        {"native symbol in its own case", swapRequest(100, QStringLiteral("XDAI"), QStringLiteral("USDC"), QStringLiteral("1")),
         kNative, QStringLiteral("0xDDAfbb505ad214D7b80b1f830fcCc89B60fb7A83"), false, 3512.44},
        {"table symbol in other case", swapRequest(8453, QStringLiteral("CBBTC"), QStringLiteral("ETH"), QStringLiteral("1")),
         QStringLiteral("0xcbB7C0000aB88B473b1f5aFd9ef808440eed33Bf"), kNative, true, 3512440000e-18},
    };
    for (const Case& c : cases) {
        // Each case expects exactly one request, so those of the case before have to go first.
        zeroX.clearRequests();
        const SwapQuoteModel q = quote(c.request);
        // Stops the test here if nothing was sent, because the next line reads the first entry.
        ASSERT_EQ(zeroX.requests().size(), 1) << c.name;
        const RecordedRequest& sent = zeroX.requests()[0];
        EXPECT_EQ(queryValue(sent, QStringLiteral("chainId")), QString::number(*c.request.chainId)) << c.name;
        EXPECT_EQ(queryValue(sent, QStringLiteral("sellToken")), c.sellToken) << c.name;
        EXPECT_EQ(queryValue(sent, QStringLiteral("buyToken")), c.buyToken) << c.name;
        EXPECT_EQ(q.requiresApproval, c.requiresApproval) << c.name;
        EXPECT_DOUBLE_EQ(q.amountOut, c.amountOut) << c.name;
    }
    // Decimals follow the resolved token: the table's count for the table's own contract,
    // the address rule for a contract given under another symbol (USDC's sold as "ETH": 6).
    const auto sellAmountOf = [&](SwapQuoteRequest r) {
        zeroX.clearRequests();
        quote(r);
        return queryValue(zeroX.requests().value(0), QStringLiteral("sellAmount"));
    };
    // cbBTC has 8 decimals in the table: 1.5 * 10^8 = 150000000.
    EXPECT_EQ(sellAmountOf(swapRequest(8453, QStringLiteral("cbBTC"), QStringLiteral("ETH"), QStringLiteral("1.5"))),
              QStringLiteral("150000000"));
    SwapQuoteRequest usdcAsEth = swapRequest(1, QStringLiteral("ETH"), QStringLiteral("DAI"), QStringLiteral("2"));
    usdcAsEth.fromAddress = kUsdcMainnet;
    // The symbol says ETH but the contract is USDC's, so 6 decimals apply: 2 * 10^6. Scaling by
    // the symbol would sell 10^12 times as much.
    EXPECT_EQ(sellAmountOf(usdcAsEth), QStringLiteral("2000000"));
    usdcAsEth.fromAddress = token;
    // This contract is not in the table and no decimals are given, so 18 apply.
    EXPECT_EQ(sellAmountOf(usdcAsEth), QStringLiteral("2000000000000000000"));
}

TEST_F(ZeroXSourceTest, UnsupportedPairsAndAmountsFailBeforeAnyRequest)
{
    // AVAX itself resolves on chain 43114, as the test above shows, so the pair fails because USDC
    // has no entry there. "1,234.5" is not read as 1234.5, and the negative amount gets the same
    // message as zero.
    const std::pair<SwapQuoteRequest, QString> cases[] = {
        {swapRequest(43114, QStringLiteral("AVAX"), QStringLiteral("USDC"), QStringLiteral("1")),
         QStringLiteral("Selected pair is not supported in live mode on chain 43114.")},
        {swapRequest(1, QStringLiteral("ETH"), QStringLiteral("PEPE"), QStringLiteral("1")),
         QStringLiteral("Selected pair is not supported in live mode on chain 1.")},
        {swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("0")),
         QStringLiteral("Sell amount must be greater than 0.")},
        {swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1,234.5")),
         QStringLiteral("Sell amount must be greater than 0.")},
        {swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("-1e3")),
         QStringLiteral("Sell amount must be greater than 0.")},
    };
    for (const auto& [r, message] : cases) EXPECT_EQ(failure(r), message) << r.amountText.toStdString();
    // The pair and the amount are checked before the network is used, so none of these cases costs
    // a request.
    EXPECT_TRUE(zeroX.requests().isEmpty());
}

TEST_F(ZeroXSourceTest, AnActiveFeeIsPassedOnInSellTokenCappedAtTenPercent)
{
    // Sets the fee, sells 100 USDC and returns the recorded request. It returns a copy, because
    // the next call clears the server's list.
    const auto feeQuery = [&](int bps) {
        setFee(bps, kEvmFeeWallet);
        zeroX.clearRequests();
        quote(swapRequest(1, QStringLiteral("USDC"), QStringLiteral("ETH"), QStringLiteral("100")));
        return zeroX.requests().value(0);
    };
    const RecordedRequest low = feeQuery(25);
    EXPECT_EQ(queryValue(low, QStringLiteral("swapFeeRecipient")), kEvmFeeWallet);
    EXPECT_EQ(queryValue(low, QStringLiteral("swapFeeBps")), QStringLiteral("25"));
    // The fee is taken in the sold token, so both parameters have to name the same contract.
    EXPECT_EQ(queryValue(low, QStringLiteral("swapFeeToken")), queryValue(low, QStringLiteral("sellToken")));
    EXPECT_EQ(queryValue(low, QStringLiteral("swapFeeToken")), kUsdcMainnet);
    EXPECT_EQ(queryValue(low, QStringLiteral("sellAmount")), QStringLiteral("100000000"));
    // 1500 basis points are lowered to 1000, which is 10 %, and the quote still goes through.
    EXPECT_EQ(queryValue(feeQuery(1500), QStringLiteral("swapFeeBps")), QStringLiteral("1000"));

    // A Solana fee wallet suits no EVM chain: the request fails rather than drop the fee.
    setFee(25, kSolanaFeeWallet);
    // Removes the requests of the fee queries above, so that the empty list below speaks for this
    // failure alone.
    zeroX.clearRequests();
    EXPECT_EQ(failure(swapRequest(1, QStringLiteral("USDC"), QStringLiteral("ETH"), QStringLiteral("100"))),
              QStringLiteral("Swap fee is enabled but fee_wallet_address is invalid for this chain."));
    EXPECT_TRUE(zeroX.requests().isEmpty());
}

TEST_F(ZeroXSourceTest, AnswerFiguresFallBackAsDocumented)
{
    // Takes away the preferred fields one by one and supplies the ones the source falls back to.
    // All of it is done in one answer, so each expectation below belongs to a different fallback.
    serveQuote([](QJsonObject& answer) {
        answer.remove(QStringLiteral("minBuyAmount"));
        answer.insert(QStringLiteral("buyAmount"), QStringLiteral("100000000"));
        answer.insert(QStringLiteral("fees"), QJsonObject{{QStringLiteral("gasFee"), QJsonObject{{QStringLiteral("amountUsd"), 0}}}});
        answer.remove(QStringLiteral("estimatedPriceImpact"));
        answer.insert(QStringLiteral("priceImpact"), 0.7);
        // Target and call data at the top level, spender from allowanceTarget.
        const QJsonObject transaction = answer.take(QStringLiteral("transaction")).toObject();
        answer.insert(QStringLiteral("to"), transaction.value(QStringLiteral("to")));
        answer.insert(QStringLiteral("data"), transaction.value(QStringLiteral("data")));
        answer.insert(QStringLiteral("value"), QStringLiteral("12"));
        // Without an allowance entry under "issues" the spender has to come from
        // "allowanceTarget".
        answer.insert(QStringLiteral("issues"), QJsonObject());
        answer.insert(QStringLiteral("allowanceTarget"), QStringLiteral("0x3333333333333333333333333333333333333333"));
    });
    const SwapQuoteModel q = quote(swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet));
    EXPECT_DOUBLE_EQ(q.amountOut, 100);
    // With "minBuyAmount" gone the minimum is worked out from the output and the slippage: 100 *
    // 0.995 = 99.5.
    EXPECT_DOUBLE_EQ(q.minReceived, 99.5);
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 0);
    EXPECT_DOUBLE_EQ(q.priceImpactPct, 0.7);
    EXPECT_EQ(q.executionTo, kAllowanceHolder);
    EXPECT_EQ(q.executionValueWei, BigInt(12));
    // No gas limit is made up when the answer has none; the quote remains valid without it.
    EXPECT_FALSE(q.executionGasLimit.has_value());
    EXPECT_EQ(q.approvalSpender, QStringLiteral("0x3333333333333333333333333333333333333333"));
}

TEST_F(ZeroXSourceTest, AnswersWithoutAnAmountOrAWellFormedTransactionAreRefused)
{
    const QString missing = QStringLiteral("Live quote missing transaction payload.");
    // Makes an edit that changes one field of the transaction. Key and value are captured by
    // value, since the edit runs long after setTx has returned, and the changed copy has to be
    // inserted into the answer again.
    const auto setTx = [](const QString& key, const QJsonValue& value) {
        return [key, value](QJsonObject& answer) {
            QJsonObject transaction = answer.value(QStringLiteral("transaction")).toObject();
            transaction.insert(key, value);
            answer.insert(QStringLiteral("transaction"), transaction);
        };
    };
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        QString message;
    };
    // A target needs "0x" and 40 hexadecimal digits, 42 characters in all, so 41 fail. Call data
    // needs the prefix and an even number of digits, since two make a byte. A malformed spender
    // refuses the whole quote even if the target is fine. "1e6" is not taken as 1000000, because
    // the amount has to be plain decimal digits.
    const Case cases[] = {
        {"no data anywhere", setTx(QStringLiteral("data"), QJsonValue()), missing},
        {"41-character target", setTx(QStringLiteral("to"), QStringLiteral("0x0000000000001ff3684f28c67538d4d072c2273")), missing},
        {"target not hex", setTx(QStringLiteral("to"), QStringLiteral("0x0000000000001ff3684f28c67538d4d072c2273z")), missing},
        {"odd call data", setTx(QStringLiteral("data"), QStringLiteral("0xabc")), missing},
        {"call data without prefix", setTx(QStringLiteral("data"), QStringLiteral("abcd")), missing},
        {"value not a number", setTx(QStringLiteral("value"), QStringLiteral("-1")), missing},
        {"spender not an address",
         [](QJsonObject& answer) {
             answer.insert(QStringLiteral("issues"),
                           QJsonObject{{QStringLiteral("allowance"), QJsonObject{{QStringLiteral("spender"), QStringLiteral("0xdead")}}}});
         },
         missing},
        {"zero amount", [](QJsonObject& answer) { answer.insert(QStringLiteral("buyAmount"), QStringLiteral("0")); },
         QStringLiteral("Live quote provider returned empty quote amount.")},
        {"amount not decimal", [](QJsonObject& answer) { answer.insert(QStringLiteral("buyAmount"), QStringLiteral("1e6")); },
         QStringLiteral("Live quote provider returned empty quote amount.")},
    };
    for (const Case& c : cases) {
        serveQuote(c.edit);
        // The wallet matters: a request without one uses the price path, where the quote may lack
        // a transaction.
        EXPECT_EQ(failure(swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet)), c.message)
            << c.name;
    }
    // An empty body ends in the message for a zero amount, not in one about the transaction, so
    // the amount is judged first.
    zeroX.route("GET", kQuotePath, ScriptedResponse::text(QByteArray()));
    EXPECT_EQ(failure(swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet)),
              QStringLiteral("Live quote provider returned empty quote amount."));
}

TEST_F(ZeroXSourceTest, AnAnswerAboveOneMebibyteIsRefused)
{
    // 1 << 20 is 1048576 bytes. Both limits are members of the source's HTTP settings and are
    // pinned here to their defaults.
    EXPECT_EQ(source.http.maxResponseBodySize, qsizetype(1) << 20);
    EXPECT_EQ(source.http.requestTimeout, std::chrono::milliseconds(6000));
    QByteArray padded = swapFixture(QStringLiteral("zerox_price.json"));
    // The padding goes in right after the opening brace as an ordinary field, so the body remains
    // valid JSON and its size is the only reason to refuse it. The padding alone exceeds the limit
    // by 16 bytes, whatever the fixture's length.
    padded.insert(padded.indexOf('{') + 1, "\"padding\":\"" + QByteArray((1 << 20) + 16, 'x') + "\",");
    zeroX.route("GET", kPricePath, ScriptedResponse::json(padded));
    // Going over the limit shows up as a transport exception, not as an empty list or a message
    // about the quote.
    EXPECT_THROW(await(source.loadQuotes(swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1")))),
                 SocketException);
}

} // namespace
