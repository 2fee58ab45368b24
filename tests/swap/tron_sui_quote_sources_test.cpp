/*
 * Runs the SunSwap and Aftermath quote sources against two local HTTP servers. SetUp points the
 * shared host table at them and serves unedited fixtures, and a test changes an answer by routing
 * the same path again with an edited body. A quote then goes through loadQuotes, and the test
 * compares the recorded query, the returned model or the failure text. The servers keep their
 * recorded requests for the whole test, so checks on an empty or first request depend on what ran
 * before them.
 */
#include "core/swap/aftermath_quote_source.h"
#include "core/swap/sunswap_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The requests in these tests name these tokens by symbol only, so the sources themselves have to
// turn the symbols into these exact strings.
const QString kUsdtTron = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
const QString kJstTron = QStringLiteral("TCFLL5dx5ZJdKnWuesXxi1VPwjLVmWZZy9");
const QString kSuiType = QStringLiteral("0x2::sui::SUI");
const QString kUsdcSui = QStringLiteral("0x5d4b302506645c37ff133b98c4b50a5ae14841659738d6d733d59d0d217a93bf::coin::COIN");

/// SunSwap and Aftermath on their loopback stand-ins.
class TronSuiSourceTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        SwapSourceTest::SetUp();
        // Takes the current table and changes two entries, so the other hosts keep the values they
        // had. It has to be written back with setCurrent to take effect.
        SwapApiHosts hosts = SwapApiHosts::current();
        hosts.sunSwap = sunSwap.url();
        hosts.aftermath = aftermath.url();
        SwapApiHosts::setCurrent(hosts);
        serveSunSwap([](QJsonObject&) {});
        serveAftermath([](QJsonObject&) {});
    }

    void serveSunSwap(const std::function<void(QJsonObject&)>& edit)
    {
        // Routing the same method and path again replaces the earlier answer, which lets a test
        // call this repeatedly in a loop.
        sunSwap.route("GET", QStringLiteral("/v2/path"), ScriptedResponse::json(editedFixture(QStringLiteral("sunswap_path.json"), edit)));
    }
    void serveAftermath(const std::function<void(QJsonObject&)>& edit)
    {
        aftermath.route("GET", QStringLiteral("/api/router/trades"),
                        ScriptedResponse::json(editedFixture(QStringLiteral("aftermath_trades.json"), edit)));
    }

    static void editData(QJsonObject& answer, const QString& key, const QJsonValue& value)
    {
        // QJsonObject::value returns a copy, so the changed object has to be inserted into the
        // answer again or the edit would be lost.
        QJsonObject data = answer.value(QLatin1String("data")).toObject();
        data.insert(key, value);
        answer.insert(QStringLiteral("data"), data);
    }

    SwapQuoteModel quoteFrom(SwapQuoteSource& source, const SwapQuoteRequest& r)
    {
        // An empty list is reported by the expectation but does not stop the test. value(0) then
        // yields a default quote instead of reading past the end.
        const QList<SwapQuoteModel> quotes = await(source.loadQuotes(r));
        EXPECT_EQ(quotes.size(), 1);
        return quotes.value(0);
    }
    QString failureFrom(SwapQuoteSource& source, const SwapQuoteRequest& r)
    {
        return failureOf([&] { await(source.loadQuotes(r)); });
    }

    LocalHttpServer sunSwap;
    LocalHttpServer aftermath;
    SunSwapQuoteSource sun;
    AftermathQuoteSource after;
};

TEST_F(TronSuiSourceTest, SunSwapPricesTableTokensWithTheirDecimals)
{
    // The blanks and lower case in the sold symbol must not prevent the table lookup, and no chain
    // id is given. The sold amount is scaled by USDT's 6 decimals: 100 becomes 100000000.
    const SwapQuoteModel q = quoteFrom(sun, swapRequest(std::nullopt, QStringLiteral(" usdt "), QStringLiteral("JST"), QStringLiteral("100")));

    ASSERT_EQ(sunSwap.requests().size(), 1);
    const RecordedRequest& sent = sunSwap.requests()[0];
    EXPECT_EQ(queryValue(sent, QStringLiteral("tokenInAddress")), kUsdtTron);
    EXPECT_EQ(queryValue(sent, QStringLiteral("tokenOutAddress")), kJstTron);
    EXPECT_EQ(queryValue(sent, QStringLiteral("amountIn")), QStringLiteral("100000000"));
    // SunSwap takes the slippage as a percentage with two decimals, unlike Aftermath, which gets a
    // fraction.
    EXPECT_EQ(queryValue(sent, QStringLiteral("slippage")), QStringLiteral("0.50"));

    EXPECT_EQ(q.provider, QStringLiteral("SunSwap"));
    EXPECT_EQ(q.route, QStringLiteral("SunSwap · SunSwap V2 USDT/TRX → TYukBQZ2XXCcRCReAUguyXncCWNY9CEiDQ"));
    EXPECT_EQ(q.fromSymbol, QStringLiteral("USDT"));
    EXPECT_EQ(q.toSymbol, QStringLiteral("JST"));
    EXPECT_DOUBLE_EQ(q.amountIn, 100);
    EXPECT_DOUBLE_EQ(q.amountOut, 2543.1);  // 18 decimals
    // The minimum is the output less the 0.5 % slippage, hence the factor 1 - 0.5 / 100 = 0.995.
    EXPECT_DOUBLE_EQ(q.minReceived, 2543.1 * 0.995);
    EXPECT_DOUBLE_EQ(q.priceImpactPct, 0.8);
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 0.002);
    EXPECT_TRUE(q.requiresApproval);
    EXPECT_TRUE(q.isIndicative);
    EXPECT_FALSE(q.hasExecutionPayload());
    EXPECT_EQ(q.note, QStringLiteral("SunSwap V2 (live indicative)"));
    // The request had no chain id, so the source fills in its own.
    EXPECT_EQ(q.executionChainId, 100004);
    // Compared for equality, so the source has to take its time from the fixture's clock and not
    // from the system.
    EXPECT_EQ(q.expiresAt, clock->now().addSecs(30));
}

TEST_F(TronSuiSourceTest, AftermathListsEachPoolOnceAndSendsSlippageAsAFraction)
{
    // SUI has 9 decimals, so 2 is sent as 2000000000.
    const SwapQuoteModel q = quoteFrom(after, swapRequest(std::nullopt, QStringLiteral("SUI"), QStringLiteral("USDC"), QStringLiteral("2")));

    ASSERT_EQ(aftermath.requests().size(), 1);
    const RecordedRequest& sent = aftermath.requests()[0];
    EXPECT_EQ(queryValue(sent, QStringLiteral("coinInType")), kSuiType);
    EXPECT_EQ(queryValue(sent, QStringLiteral("coinOutType")), kUsdcSui);
    EXPECT_EQ(queryValue(sent, QStringLiteral("coinInAmount")), QStringLiteral("2000000000"));
    // The same 0.5 % as a fraction, 0.5 / 100 = 0.005, written with four decimals.
    EXPECT_EQ(queryValue(sent, QStringLiteral("slippage")), QStringLiteral("0.0050"));

    EXPECT_EQ(q.provider, QStringLiteral("Aftermath"));
    EXPECT_EQ(q.route, QStringLiteral("Aftermath · Cetus SUI/USDC → 0xbb02 → Turbos SUI/USDC"));
    EXPECT_DOUBLE_EQ(q.amountOut, 6.12);
    EXPECT_DOUBLE_EQ(q.priceImpactPct, 0.8);
    EXPECT_DOUBLE_EQ(q.networkFeeUsd, 0.01);
    EXPECT_FALSE(q.requiresApproval);
    EXPECT_TRUE(q.isIndicative);
    EXPECT_FALSE(q.hasExecutionPayload());
    EXPECT_EQ(q.note, QStringLiteral("Aftermath Finance (live indicative)"));
    EXPECT_EQ(q.executionChainId, 100003);
}

TEST_F(TronSuiSourceTest, EachSourceRefusesWhatItCannotPriceBeforeAsking)
{
    // Both ids pass the chain check of their source, so the unknown symbol is what fails.
    // 2494104990 and 100004 are likewise accepted by SunSwap, and 100003 by Aftermath.
    SwapQuoteRequest unknownTron = swapRequest(728126428, QStringLiteral("USDT"), QStringLiteral("FOO"), QStringLiteral("1"));
    SwapQuoteRequest unknownSui = swapRequest(784, QStringLiteral("BAR"), QStringLiteral("SUI"), QStringLiteral("1"));
    struct Case {
        // Points at a fixture member and owns nothing.
        SwapQuoteSource* source;
        SwapQuoteRequest request;
        QString message;
    } cases[] = {
        {&sun, swapRequest(1, QStringLiteral("USDT"), QStringLiteral("JST"), QStringLiteral("1")),
         QStringLiteral("SunSwap quotes are only available on Tron (chainId=1).")},
        {&after, swapRequest(1, QStringLiteral("SUI"), QStringLiteral("USDC"), QStringLiteral("1")),
         QStringLiteral("Aftermath quotes are only available on Sui (chainId=1).")},
        {&sun, unknownTron, QStringLiteral("SunSwap: token address required for USDT/FOO.")},
        {&after, unknownSui, QStringLiteral("Aftermath: coin type required for BAR/SUI.")},
        {&sun, swapRequest(2494104990, QStringLiteral("TRX"), QStringLiteral("USDT"), QStringLiteral("0")),
         QStringLiteral("SunSwap: swap amount must be greater than zero.")},
        {&after, swapRequest(784, QStringLiteral("SUI"), QStringLiteral("USDC"), QStringLiteral("1,5")),
         QStringLiteral("Aftermath: swap amount must be greater than zero.")},
    };
    // The amount "1,5" is read neither as 1.5 nor as 15; it ends in the same message as zero.
    for (const Case& c : cases) {
        EXPECT_EQ(failureFrom(*c.source, c.request), c.message);
    }
    // Has to stand before the priced request below, which adds the first entry to the SunSwap
    // list.
    EXPECT_TRUE(sunSwap.requests().isEmpty());
    EXPECT_TRUE(aftermath.requests().isEmpty());

    // With their own addresses the same symbols are priced.
    unknownTron.toAddress = QStringLiteral(" TXYZfooAddress ");
    // The table does not know FOO, so the request brings the decimals along with the address. The
    // blanks around that address must be gone in the query.
    unknownTron.toDecimals = 8;
    (void)quoteFrom(sun, unknownTron);
    EXPECT_EQ(queryValue(sunSwap.requests().value(0), QStringLiteral("tokenOutAddress")), QStringLiteral("TXYZfooAddress"));
}

TEST_F(TronSuiSourceTest, OutputsThatAreNoWholePositiveIntegerFail)
{
    // A default QJsonValue is JSON null. The 79 nines exceed 2^256 - 1, which has only 78 digits,
    // and the last entry is a JSON number instead of a string.
    const QJsonValue outputs[] = {QStringLiteral("2543.5"), QStringLiteral("0"), QStringLiteral("-5"), QJsonValue(),
                                  QStringLiteral("abc"), QString(79, u'9'), 1.5};
    const SwapQuoteRequest tron = swapRequest(100004, QStringLiteral("TRX"), QStringLiteral("USDT"), QStringLiteral("1"));
    const SwapQuoteRequest sui = swapRequest(100003, QStringLiteral("SUI"), QStringLiteral("USDC"), QStringLiteral("1"));
    for (const QJsonValue& output : outputs) {
        // The value is wrapped in an array because a QJsonDocument holds only an array or an
        // object at its top level.
        SCOPED_TRACE(QJsonDocument(QJsonArray{output}).toJson().toStdString());
        serveSunSwap([&](QJsonObject& a) { editData(a, QStringLiteral("amountOut"), output); });
        EXPECT_EQ(failureFrom(sun, tron), QStringLiteral("SunSwap returned zero output amount."));
        // Replaces the whole "coinOut" object at the top level, while SunSwap's amount sits inside
        // "data".
        serveAftermath([&](QJsonObject& a) { a.insert(QStringLiteral("coinOut"), QJsonObject{{QStringLiteral("amount"), output}}); });
        EXPECT_EQ(failureFrom(after, sui), QStringLiteral("Aftermath returned zero output amount."));
    }
}

TEST_F(TronSuiSourceTest, AnswersOfAnotherShapeAndFailedRequestsFail)
{
    const SwapQuoteRequest tron = swapRequest(100004, QStringLiteral("TRX"), QStringLiteral("USDT"), QStringLiteral("1"));
    const SwapQuoteRequest sui = swapRequest(100003, QStringLiteral("SUI"), QStringLiteral("USDC"), QStringLiteral("1"));

    // Valid JSON, but "data" is an array where an object is needed. The Aftermath case below has
    // the array at the top level.
    sunSwap.route("GET", QStringLiteral("/v2/path"), ScriptedResponse::json(R"({"data":[1,2]})"));
    EXPECT_EQ(failureFrom(sun, tron), QStringLiteral("SunSwap returned an unexpected response."));
    aftermath.route("GET", QStringLiteral("/api/router/trades"), ScriptedResponse::json("[]"));
    EXPECT_EQ(failureFrom(after, sui), QStringLiteral("Aftermath returned an unexpected response."));

    // Without "coinOut" Aftermath reads "amountOut"; without paths or pools the bare names.
    aftermath.route("GET", QStringLiteral("/api/router/trades"), ScriptedResponse::json(R"({"amountOut":"3000000"})"));
    // 3000000 at USDC's 6 decimals is 3.
    const SwapQuoteModel q = quoteFrom(after, sui);
    EXPECT_DOUBLE_EQ(q.amountOut, 3);
    EXPECT_EQ(q.route, QStringLiteral("Aftermath"));
    sunSwap.route("GET", QStringLiteral("/v2/path"), ScriptedResponse::json(R"({"data":{"amountOut":"1000000"}})"));
    EXPECT_EQ(quoteFrom(sun, tron).route, QStringLiteral("SunSwap V2"));
    // TRX is the native coin and needs no approval, in contrast to the USDT sale in the first
    // test.
    EXPECT_FALSE(quoteFrom(sun, tron).requiresApproval);

    sunSwap.route("GET", QStringLiteral("/v2/path"), ScriptedResponse::json("{}", 429));
    // Caught by type and not through failureFrom, because the status code is checked and not the
    // message.
    try {
        await(sun.loadQuotes(tron));
        ADD_FAILURE() << "a 429 was taken as a quote";
    } catch (const SwapHttpError& error) {
        EXPECT_EQ(error.status(), 429);
    }
    // Ten bytes above the limit. Only the presence of a failure message is checked, not its
    // wording.
    aftermath.route("GET", QStringLiteral("/api/router/trades"), ScriptedResponse::json(QByteArray(kMaxSwapResponseBodySize + 10, ' ')));
    EXPECT_FALSE(failureFrom(after, sui).isEmpty());
}

} // namespace
