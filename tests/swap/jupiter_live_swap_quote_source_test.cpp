/*
 * Checks how a Jupiter quote is requested, read and turned into a payload to sign, with fixture
 * answers from a loopback server. A GET fetches the quote; when the request names a wallet, the
 * raw quote answer goes on in a POST that returns the transaction. The fixture installs a good
 * answer for both steps, and a test replaces one route to change one step. Recorded requests pile
 * up over a test, so the tests clear the list where a later check needs a fresh start.
 */
#include "core/swap/jupiter_live_swap_quote_source.h"
#include "swap_test_support.h"

#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

namespace {

// The mint sent for SOL when the request carries no address for that side.
const QString kWsol = QStringLiteral("So11111111111111111111111111111111111111112");
const QString kUsdcMint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
const QString kBonkMint = QStringLiteral("DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263");
const QString kSolanaWallet = QStringLiteral("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");

// No chain is set, which the source takes as Solana. The source mint is left out too, so it has to
// follow from the symbol. The amount stays text and does not pass through a double on its way to
// the source.
SwapQuoteRequest request(const QString& from, const QString& to, const QString& amountText,
                         std::optional<QString> toMint = std::nullopt, std::optional<QString> wallet = std::nullopt)
{
    SwapQuoteRequest r = swapRequest(std::nullopt, from, to, amountText, std::move(wallet));
    r.toAddress = std::move(toMint);
    return r;
}

// Both steps answer well from the start, so a test scripts just the answer it wants to change.
class JupiterSourceTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        SwapSourceTest::SetUp();
        jupiter.route("GET", QStringLiteral("/swap/v1/quote"), ScriptedResponse::json(swapFixture(QStringLiteral("jupiter_quote.json"))));
        jupiter.route("POST", QStringLiteral("/swap/v1/swap"), ScriptedResponse::json(swapFixture(QStringLiteral("jupiter_swap.json"))));
    }

    // Hands this source to the base fixture, whose quote() and failure() take a request but no
    // source.
    SwapQuoteSource& subject() override { return source; }

    // Replaces the answer of the first step; the swap route from SetUp stays in place.
    void serveQuote(const QByteArray& body)
    {
        jupiter.route("GET", QStringLiteral("/swap/v1/quote"), ScriptedResponse::json(body));
    }

    JupiterLiveSwapQuoteSource source;
};

// Without a wallet there is no account to build a transaction for, so the flow ends after the
// quote: no payload, and a network fee of zero.
TEST_F(JupiterSourceTest, WithoutAWalletOneQuoteRequestGivesAPriceOnlyQuote)
{
    const SwapQuoteModel q = quote(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint));

    // Stops the test if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(jupiter.requests().size(), 1);
    const RecordedRequest& sent = jupiter.requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, QStringLiteral("/swap/v1/quote"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("inputMint")), kWsol);
    EXPECT_EQ(queryValue(sent, QStringLiteral("outputMint")), kUsdcMint);
    // 0.5 SOL at 9 decimals is 500000000 base units.
    EXPECT_EQ(queryValue(sent, QStringLiteral("amount")), QStringLiteral("500000000"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("swapMode")), QStringLiteral("ExactIn"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("slippageBps")), QStringLiteral("50"));
    EXPECT_FALSE(sent.query.hasQueryItem(QStringLiteral("platformFeeAccount")));

    EXPECT_EQ(q.provider, QStringLiteral("Jupiter"));
    EXPECT_EQ(q.route, QStringLiteral("Jupiter via Raydium → Orca"));
    EXPECT_EQ(q.note, QStringLiteral("Jupiter Swap API (live)"));
    EXPECT_DOUBLE_EQ(q.amountOut, 80.123456);
    // Taken from otherAmountThreshold in the answer. It equals the output less 50 basis points,
    // 79.72283872, cut to the 6 decimals of USDC.
    EXPECT_DOUBLE_EQ(q.minReceived, 79.722838);
    EXPECT_DOUBLE_EQ(q.priceImpactPct, 0.12);
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 0);
    EXPECT_FALSE(q.requiresApproval);
    EXPECT_EQ(q.expiresAt, clock->now().addSecs(30));
    EXPECT_FALSE(q.hasExecutionPayload());
    // A request without a chain still yields a chain to execute on; one that names its chain keeps
    // it, as with 103 further down.
    EXPECT_EQ(q.executionChainId, 100002);
}

// The quote answer has to be spliced into the swap body as raw bytes. Passing it through
// QJsonObject would sort the keys and could change large numbers.
TEST_F(JupiterSourceTest, TheSwapRequestCarriesTheQuoteAnswerByteForByte)
{
    const SwapQuoteModel q =
        quote(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint, kSolanaWallet));

    ASSERT_EQ(jupiter.requests().size(), 2);
    const RecordedRequest& swap = jupiter.requests()[1];
    EXPECT_EQ(swap.method, "POST");
    EXPECT_EQ(swap.path, QStringLiteral("/swap/v1/swap"));
    EXPECT_TRUE(swap.header("Content-Type").startsWith("application/json"));
    // Trimmed so that a line break at the end of the fixture does not affect the comparison.
    const QByteArray quoteAnswer = swapFixture(QStringLiteral("jupiter_quote.json")).trimmed();
    EXPECT_TRUE(swap.body.contains("\"quoteResponse\":" + quoteAnswer)) << swap.body.toStdString();
    EXPECT_TRUE(swap.body.contains("\"contextSlot\":123456789012345678901"));  // above 2^53, not rounded
    // The remaining fields are compared after parsing, where their order does not matter. The slot
    // number had to be checked on the raw bytes, because parsing it here would round it as well.
    const QJsonObject body = QJsonDocument::fromJson(swap.body).object();
    EXPECT_EQ(body.value(QStringLiteral("userPublicKey")), kSolanaWallet);
    EXPECT_EQ(body.value(QStringLiteral("wrapAndUnwrapSol")), true);
    EXPECT_EQ(body.value(QStringLiteral("dynamicComputeUnitLimit")), true);
    EXPECT_EQ(body.value(QStringLiteral("prioritizationFeeLamports")), QStringLiteral("auto"));

    EXPECT_TRUE(q.hasExecutionPayload());
    EXPECT_EQ(q.executionSerializedTransactionBase64, swapFixtureObject(QStringLiteral("jupiter_swap.json"))
                                                          .value(QStringLiteral("swapTransaction")).toString());
    EXPECT_NEAR(q.networkFeeUsd, 0.016, 1e-12);  // (95000 + 5000) lamports at 160 USD
    EXPECT_EQ(q.executionValueWei, BigInt(0));

    // Without the field the fee is 0.0016 USD, which is 10000 lamports at 160 USD per SOL. An
    // absent priority fee is therefore not counted as zero: 5000 lamports alone would give 0.0008.
    jupiter.route("POST", QStringLiteral("/swap/v1/swap"),
                  ScriptedResponse::json(editedFixture(QStringLiteral("jupiter_swap.json"),
                                                       [](QJsonObject& a) { a.remove(QStringLiteral("prioritizationFeeLamports")); })));
    EXPECT_NEAR(quote(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint, kSolanaWallet))
                    .networkFeeUsd,
                0.0016, 1e-12);

    // A transaction that is not Base64 is no payload to sign.
    jupiter.route("POST", QStringLiteral("/swap/v1/swap"),
                  ScriptedResponse::json(editedFixture(QStringLiteral("jupiter_swap.json"), [](QJsonObject& a) {
                      // The asterisk and the space are outside the Base64 alphabet. A decoder that
                      // skips such characters, as QByteArray::fromBase64 does by default, would
                      // let this text through.
                      a.insert(QStringLiteral("swapTransaction"), QStringLiteral("AQAB*not base64"));
                  })));
    EXPECT_EQ(failure(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint, kSolanaWallet)),
              QStringLiteral("Live quote missing transaction payload."));

    // A failed swap request fails the whole call.
    jupiter.route("POST", QStringLiteral("/swap/v1/swap"), ScriptedResponse::json("{}", 503));
    // Awaited directly because the exception type matters, not just its message. The quote step
    // still succeeds, yet no price-only quote is returned in its place.
    EXPECT_THROW(await(source.loadQuotes(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint,
                                                 kSolanaWallet))),
                 SwapHttpError);
}

TEST_F(JupiterSourceTest, ChainsMintsDecimalsAndSlippage)
{
    // This and the next two requests are refused before anything is sent, which the empty request
    // list confirms afterwards.
    SwapQuoteRequest ethereum = request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("1"), kUsdcMint);
    ethereum.chainId = 1;
    EXPECT_EQ(failure(ethereum), QStringLiteral("Jupiter quotes are only available on Solana."));
    // The BONK symbol alone is not enough to find a mint, so the request has to bring one.
    EXPECT_EQ(failure(request(QStringLiteral("SOL"), QStringLiteral("BONK"), QStringLiteral("1"))),
              QStringLiteral("Solana swaps require mint addresses for both assets."));
    // 1e-3 is a positive number, but amount text in exponent form is not accepted and ends in the
    // same message as a zero amount.
    EXPECT_EQ(failure(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("1e-3"), kUsdcMint)),
              QStringLiteral("Swap amount must be greater than zero."));
    EXPECT_TRUE(jupiter.requests().isEmpty());

    // BONK counts 5 decimals when the request gives none; devnet is served.
    SwapQuoteRequest bonk = request(QStringLiteral("SOL"), QStringLiteral("BONK"), QStringLiteral("2"), kBonkMint);
    bonk.chainId = 103;
    // 0.001 percent is a tenth of a basis point; it goes out as 1, not as 0.
    bonk.slippagePct = 0.001;
    const SwapQuoteModel q = quote(bonk);
    // The fixture still reports 80123456 base units: 80.123456 at the 6 decimals of USDC,
    // 801.23456 at the 5 of BONK.
    EXPECT_DOUBLE_EQ(q.amountOut, 801.23456);
    EXPECT_EQ(q.executionChainId, 103);
    EXPECT_EQ(queryValue(jupiter.requests().value(0), QStringLiteral("slippageBps")), QStringLiteral("1"));
    EXPECT_EQ(queryValue(jupiter.requests().value(0), QStringLiteral("outputMint")), kBonkMint);

    // An amount without text is converted from its shortest form; mints keep their case and
    // are encoded, so an odd one cannot add query items of its own.
    jupiter.clearRequests();
    // The amount text is left empty, so the number set on the next line is what counts.
    SwapQuoteRequest odd = request(QStringLiteral("USDC"), QStringLiteral("SOL"), QString());
    odd.amount = 2.5;
    // Unencoded, the ampersand would start a second amount item and the number sign would end the
    // query.
    odd.fromAddress = QStringLiteral("MiNt&amount=1#x");
    quote(odd);
    const RecordedRequest sent = jupiter.requests().value(0);
    EXPECT_EQ(queryValue(sent, QStringLiteral("inputMint")), QStringLiteral("MiNt&amount=1#x"));
    // Compares the whole list of values, because a second amount could hide behind the first. 2.5
    // USDC at 6 decimals is 2500000.
    EXPECT_EQ(sent.query.allQueryItemValues(QStringLiteral("amount")), QStringList{QStringLiteral("2500000")});
    // SOL without an address resolves to the same mint on the output side as on the input side.
    EXPECT_EQ(queryValue(sent, QStringLiteral("outputMint")), kWsol);
}

TEST_F(JupiterSourceTest, RouteLabelsFromThePlan)
{
    const auto step = [](const QJsonValue& label) {
        QJsonObject info{{QStringLiteral("ammKey"), QStringLiteral("x")}};
        if (!label.isUndefined()) info.insert(QStringLiteral("label"), label);
        return QJsonObject{{QStringLiteral("swapInfo"), info}, {QStringLiteral("percent"), 100}};
    };
    // Labels are trimmed, blank ones skipped and a repeated one shown once. If no label is left,
    // the steps are counted, including entries that are not objects, with "hop" in the singular
    // for one. An empty plan or a value that is not a list gives the general text.
    const std::pair<QJsonValue, QString> cases[] = {
        {QJsonArray{step(QStringLiteral("Orca")), step(QStringLiteral(" Orca "))}, QStringLiteral("Jupiter via Orca")},
        {QJsonArray{step(QStringLiteral("Raydium")), step(QStringLiteral("")), step(QStringLiteral("Orca"))},
         QStringLiteral("Jupiter via Raydium → Orca")},
        {QJsonArray{step(QJsonValue()), step(QJsonValue()), step(QJsonValue())}, QStringLiteral("Jupiter · 3 hops")},
        {QJsonArray{step(QJsonValue())}, QStringLiteral("Jupiter · 1 hop")},
        {QJsonArray{QStringLiteral("odd"), 5}, QStringLiteral("Jupiter · 2 hops")},
        {QJsonArray{}, QStringLiteral("Jupiter route")},
        {QStringLiteral("not a list"), QStringLiteral("Jupiter route")},
    };
    // describeRoute is static and needs just the answer object, so no request is made here.
    for (const auto& [plan, label] : cases) {
        EXPECT_EQ(JupiterLiveSwapQuoteSource::describeRoute(QJsonObject{{QStringLiteral("routePlan"), plan}}), label);
    }
    // The key is absent altogether here, which gives the same text as an empty plan.
    EXPECT_EQ(JupiterLiveSwapQuoteSource::describeRoute(QJsonObject()), QStringLiteral("Jupiter route"));
}

TEST_F(JupiterSourceTest, QuoteAnswersWithoutAnOutputFailAndAZeroThresholdIsNoMinimum)
{
    const SwapQuoteRequest r = request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint);
    // An empty body has its own message, apart from a well-formed answer whose output is zero.
    serveQuote(QByteArray());
    EXPECT_EQ(failure(r), QStringLiteral("Jupiter returned an empty quote response."));
    // A zero output is a failure, not a quote that pays nothing.
    serveQuote(editedFixture(QStringLiteral("jupiter_quote.json"), [](QJsonObject& a) { a.insert(QStringLiteral("outAmount"), QStringLiteral("0")); }));
    EXPECT_EQ(failure(r), QStringLiteral("Jupiter returned an empty output amount."));
    serveQuote(editedFixture(QStringLiteral("jupiter_quote.json"),
                             [](QJsonObject& a) { a.insert(QStringLiteral("otherAmountThreshold"), QStringLiteral("0")); }));
    const SwapQuoteModel q = quote(r);
    EXPECT_GT(q.amountOut, 0);
    EXPECT_EQ(q.minReceived, 0) << "the review shows no minimum rather than the whole output";
}

TEST_F(JupiterSourceTest, AnActiveFeeGoesAsPlatformFeeToASolanaWalletOnly)
{
    // The padded address must arrive trimmed; the account and the 25 basis points travel together
    // in the quote request.
    setFee(25, QStringLiteral(" ") + kSolanaFeeWallet + QStringLiteral(" "));
    quote(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint));
    const RecordedRequest sent = jupiter.requests().value(0);
    EXPECT_EQ(queryValue(sent, QStringLiteral("platformFeeAccount")), kSolanaFeeWallet);
    EXPECT_EQ(queryValue(sent, QStringLiteral("feeBps")), QStringLiteral("25"));

    jupiter.clearRequests();
    // An EVM address cannot collect a fee on Solana. The source stops before it asks, instead of
    // quoting without the fee.
    setFee(25, kEvmFeeWallet);
    EXPECT_EQ(failure(request(QStringLiteral("SOL"), QStringLiteral("USDC"), QStringLiteral("0.5"), kUsdcMint)),
              QStringLiteral("Swap fee is enabled but fee_wallet_address is invalid for this chain."));
    EXPECT_TRUE(jupiter.requests().isEmpty());
}

} // namespace
