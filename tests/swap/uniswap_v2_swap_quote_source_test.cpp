/*
 * Tests the Uniswap V2 helpers for call data, answers and slippage as plain functions, then the
 * quote sources against a JSON-RPC node played by a local server. word and amountsAnswer build the
 * hexadecimal words for both halves. The fixture registers that server as chain 100's node, tells
 * getPair from getAmountsOut by the first four bytes of the call data, and lists the calls in
 * order, so tests can check which pair checks came before a quote. Bad input is expected to throw,
 * while a bad node answer gives an empty list.
 */
#include "core/swap/uniswap_v2_swap_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kWxdai = QStringLiteral("0xe91D153E0b41518A2Ce8Dd3D7944Fa863463a97d");
const QString kHoneyRouter = QStringLiteral("0x1C232F01118CB8B424793ae03F870aa7D0ac7f77");
// Consists of digits only, so it reads the same in lower case and can be compared with call data
// directly.
const QString kToken = QStringLiteral("0x4444444444444444444444444444444444444444");

// One 32-byte ABI word as 64 hexadecimal digits without a prefix, for values that are not
// negative. word(32) is 62 zeros followed by "20".
QString word(qint64 value) { return QString::number(value, 16).rightJustified(64, u'0'); }

/// A getAmountsOut answer: offset 0x20, the length and the amounts.
QString amountsAnswer(const QList<qint64>& amounts)
{
    // The offset counts bytes from the start of the data after "0x", so 32 points just past the
    // offset word itself, at the length.
    QString out = QStringLiteral("0x") + word(32) + word(amounts.size());
    for (const qint64 amount : amounts) out += word(amount);
    return out;
}

TEST(UniswapV2Encoding, CallDataFollowsTheAbiWordLayout)
{
    // The first address is in mixed case and is expected in lower case in the encoded words.
    const QStringList path = {QStringLiteral("0xAAaaAAaaAAaaAAaaAAaaAAaaAAaaAAaaAAaaAAaa"), kToken};
    // The array's length, then each address filled up on the left: 24 zeros and 40 digits make one
    // word of 64.
    const QString pathWords = word(2) + QString(24, u'0') + QString(40, u'a') + QString(24, u'0') + QString(40, u'4');
    const QString recipient = QString(24, u'0') + QString(40, u'1');
    // Two head words, the amount and the offset, come before the array, so the offset is 2 * 32 =
    // 0x40.
    EXPECT_EQ(encodeGetAmountsOut(BigInt(1000), path), QStringLiteral("0xd06ca61f") + word(1000) + word(0x40) + pathWords);
    // Four head words put the array at 4 * 32 = 0x80. The input amount is not among them, because
    // a native sale carries it as the transaction's value.
    EXPECT_EQ(encodeSwapExactETHForTokens(BigInt(7), path, kEvmWallet, 99),
              QStringLiteral("0x7ff36ab5") + word(7) + word(0x80) + recipient + word(99) + pathWords);
    // A sold token adds the input amount as a fifth head word, which moves the array to 5 * 32 =
    // 0xa0.
    EXPECT_EQ(encodeSwapExactTokensForETH(BigInt(5), BigInt(7), path, kEvmWallet, 99),
              QStringLiteral("0x18cbafe5") + word(5) + word(7) + word(0xa0) + recipient + word(99) + pathWords);
    EXPECT_EQ(encodeSwapExactTokensForTokens(BigInt(5), BigInt(7), path, kEvmWallet, 99),
              QStringLiteral("0x38ed1739") + word(5) + word(7) + word(0xa0) + recipient + word(99) + pathWords);
    // Both sides native: the native-sold form wins.
    EXPECT_TRUE(UniswapV2SwapQuoteSource::buildSwapCalldata(BigInt(5), BigInt(7), 99, true, true, path, kEvmWallet)
                    .startsWith(QStringLiteral("0x7ff36ab5")));
}

TEST(UniswapV2Encoding, AmountsOutReadNoMoreThanTheAnswerHolds)
{
    struct Case {
        const char* name;
        QString answer;
        QList<BigInt> expected;
    };
    // One entry more than the decoder returns, to show that the list is cut after eight instead of
    // being refused.
    const QString nine = amountsAnswer({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // A length that is merely too large still yields the words present, so length 5 with one word
    // gives {11}. A length word of 2^255, whose top bit is set, gives nothing. An offset is used
    // only if it lies within the text, and one that cannot be parsed counts as 32. Decoding stops
    // at the first unreadable word and keeps what came before it, so 7, unreadable, 9 gives {7}.
    const QList<Case> cases = {
        {"two amounts", amountsAnswer({1000, 1987}), {BigInt(1000), BigInt(1987)}},
        {"upper-case prefix", QStringLiteral("0X") + amountsAnswer({1, 2}).mid(2), {BigInt(1), BigInt(2)}},
        {"shorter than three words", QStringLiteral("0x") + word(32) + word(1), {}},
        {"zero length", QStringLiteral("0x") + word(32) + word(0) + word(5), {}},
        {"a length beyond the text stops at its end", QStringLiteral("0x") + word(32) + word(5) + word(11), {BigInt(11)}},
        {"a length word of 2^255", QStringLiteral("0x") + word(32) + QStringLiteral("8") + QString(63, u'0') + word(11), {}},
        {"an offset past the text", QStringLiteral("0x") + word(4096) + word(2) + word(1) + word(2), {}},
        {"an offset of 2^256 - 1", QStringLiteral("0x") + QString(64, u'f') + word(2) + word(1) + word(2), {}},
        {"an unreadable offset means 32", QStringLiteral("0x") + QString(64, u'z') + word(2) + word(1) + word(2), {BigInt(1), BigInt(2)}},
        {"at most eight entries", nine, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"an unreadable word ends the list", QStringLiteral("0x") + word(32) + word(3) + word(7) + QString(64, u'z') + word(9), {BigInt(7)}},
        {"not hexadecimal", QStringLiteral("0xnothex"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAmountsOut(c.answer), c.expected) << c.name;
    }
}

TEST(UniswapV2Encoding, SlippageBecomesBasisPointsWithinBounds)
{
    // Percent times 100, rounded and kept within 0 to 10000: 0.005 gives 0.5 and rounds up to 1,
    // 1.234 gives 123.4 and becomes 123. NaN counts as 0. 1e300 has to be limited while still a
    // double, since converting a double beyond int's range is undefined.
    const std::pair<double, int> cases[] = {{0.5, 50}, {0.005, 1}, {1.234, 123}, {100, 10000}, {150, 10000},
                                            {-1, 0},   {std::nan(""), 0}, {1e300, 10000}};
    for (const auto& [pct, bps] : cases) EXPECT_EQ(slippageBpsFromPct(pct), bps) << pct;
}

/// The chain-aware source with chain 100's node on a loopback stand-in.
class UniswapV2SourceTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        SwapSourceTest::SetUp();
        UniswapV2RpcEndpoints endpoints;
        // Chain 100 is the only one given an endpoint here.
        endpoints.byChain.insert(100, rpc.url().toString());
        UniswapV2RpcEndpoints::setCurrent(endpoints);
        // The defaults are 10^18 in and 2000000 out, with a pair address that is not zero, so a
        // test that changes nothing gets a quote.
        answerWith(amountsAnswer({1'000'000'000'000'000'000, 2'000'000}), QStringLiteral("0x") + word(0x99));
    }
    void TearDown() override
    {
        // The endpoints are set through a static call and would otherwise still point at this
        // test's server in later tests.
        UniswapV2RpcEndpoints::reset();
        SwapSourceTest::TearDown();
    }

    /// getAmountsOut gets `amounts`, getPair gets `pair`.
    void answerWith(const QString& amounts, const QString& pair)
    {
        // Both strings are captured by value because the handler runs after answerWith has
        // returned.
        rpc.route("POST", QStringLiteral("/"), [amounts, pair](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object().value(QLatin1String("params")).toArray().first().toObject();
            // The first four bytes of the call data name the function. Whatever is not getPair is
            // answered with the amounts.
            const bool getPair = call.value(QLatin1String("data")).toString().startsWith(QStringLiteral("0xe6a43905"));
            return ScriptedResponse::json(jsonBytes(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", getPair ? pair : amounts}}));
        });
    }

    QStringList calls() const
    {
        QStringList out;
        for (const RecordedRequest& r : rpc.requests()) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object().value(QLatin1String("params")).toArray().first().toObject();
            // "0x" and eight digits, which is the function selector without its arguments.
            out.append(call.value(QLatin1String("data")).toString().left(10));
        }
        return out;
    }

    SwapQuoteSource& subject() override { return source; }

    LocalHttpServer rpc;
    UniswapV2ChainAwareSwapQuoteSource source;
};

TEST_F(UniswapV2SourceTest, XdaiInAnyCaseIsNativeAndRoutedThroughTheWrappedToken)
{
    // The sold side has no address, so only the symbol "xdai", in lower case, can mark it as
    // native. With 6 decimals on the bought side, 2000000 reads as 2.
    SwapQuoteRequest r = swapRequest(100, QStringLiteral("xdai"), QStringLiteral("TOK"), QStringLiteral("1"), kEvmWallet, 0.5);
    r.toAddress = kToken;
    r.toDecimals = 6;
    const SwapQuoteModel q = quote(r);

    EXPECT_EQ(calls(), QStringList{QStringLiteral("0xd06ca61f")}) << "a path with the wrapped token needs no pair check";
    const RecordedRequest& sent = rpc.requests().first();
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value(QLatin1String("method")).toString(), QStringLiteral("eth_call"));
    EXPECT_EQ(body.value(QLatin1String("params")).toArray().at(1).toString(), QStringLiteral("latest"));
    EXPECT_EQ(body.value(QLatin1String("params")).toArray().first().toObject().value(QLatin1String("to")).toString(), kHoneyRouter);

    EXPECT_EQ(q.provider, QStringLiteral("HoneySwap"));
    EXPECT_EQ(q.route, QStringLiteral("HoneySwap · XDAI → TOK (direct)"));
    EXPECT_EQ(q.note, QStringLiteral("HoneySwap Router direct (chain 100)"));
    EXPECT_DOUBLE_EQ(q.amountOut, 2);
    EXPECT_DOUBLE_EQ(q.minReceived, 2 * 0.995);
    // The sold amount of 1 XDAI in its smallest unit, sent as the transaction's value.
    EXPECT_EQ(q.executionValueWei, pow10(18));
    EXPECT_FALSE(q.approvalSpender.has_value());
    EXPECT_FALSE(q.requiresApproval);
    EXPECT_EQ(q.expiresAt, clock->now().addSecs(30));
    // Skips "0x" and the selector (10 characters) and three words: the minimum output, the array
    // offset and the recipient. The fourth word is the deadline.
    const QString deadline = q.executionDataHex->mid(10 + 64 * 3, 64);
    // The clock's milliseconds cut to whole seconds, plus 1200 seconds or 20 minutes.
    EXPECT_EQ(parseBigIntHex(deadline), BigInt(clock->nowMs() / 1000 + 1200));
    // The path ends the call data and starts with the wrapped token, although the quote itself
    // names XDAI.
    EXPECT_TRUE(q.executionDataHex->endsWith(QString(24, u'0') + kWxdai.mid(2).toLower() + QString(24, u'0') + kToken.mid(2)));
}

TEST_F(UniswapV2SourceTest, AZeroPairSendsTheQuoteThroughTheWrappedToken)
{
    answerWith(amountsAnswer({1000, 500, 250}), QStringLiteral("0x") + word(0));
    SwapQuoteRequest r = swapRequest(100, QStringLiteral("AAA"), QStringLiteral("TOK"), QStringLiteral("1"), kEvmWallet, 150);
    r.fromAddress = QStringLiteral("0x5555555555555555555555555555555555555555");
    r.toAddress = kToken;
    // The direct pair is zero; every later check answers zero too, so there is no path.
    EXPECT_TRUE(await(source.loadQuotes(r)).isEmpty());
    // After the direct pair, one further zero ends the search, and getAmountsOut is not called.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("0xe6a43905"), QStringLiteral("0xe6a43905")}));

    // Drops the two calls above, so that the count below covers the second quote only.
    rpc.clearRequests();
    int pairCalls = 0;
    rpc.route("POST", QStringLiteral("/"), [&pairCalls](const RecordedRequest& r) {
        const bool getPair = r.body.contains("0xe6a43905");
        // Only the first pair check, the direct one, answers zero. The later ones find a pair,
        // which opens the route through the wrapped token.
        const QString result = getPair ? (pairCalls++ == 0 ? QStringLiteral("0x") + word(0) : QStringLiteral("0x") + word(0x77))
                                       : amountsAnswer({1000, 500, 250});
        return ScriptedResponse::json(jsonBytes(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}));
    });
    const SwapQuoteModel q = quote(r);
    // The direct pair, the two legs through the wrapped token, then one getAmountsOut.
    EXPECT_EQ(calls().size(), 4);
    EXPECT_TRUE(q.route.contains(QStringLiteral(" → WETH → ")));
    // 150 % is limited to 10000 basis points, so the whole output may be lost and the minimum is
    // 0.
    EXPECT_DOUBLE_EQ(q.minReceived, 0) << "a slippage above 100 % leaves no minimum";
    // In the token-for-token form the input amount is the first word and the minimum output the
    // second, hence the skip of 10 + 64 characters.
    EXPECT_EQ(parseBigIntHex(q.executionDataHex->mid(10 + 64, 64)), BigInt(0));
    EXPECT_EQ(q.approvalSpender, kHoneyRouter);
}

TEST_F(UniswapV2SourceTest, InputAndChainProblemsThrowAndNodeProblemsGiveNoQuote)
{
    SwapQuoteRequest r = swapRequest(100, QStringLiteral("XDAI"), QStringLiteral("TOK"), QStringLiteral("1"), kEvmWallet);
    // The bought token has neither a known symbol nor an address. Adding the address below removes
    // this failure and lets the chain checks show.
    EXPECT_EQ(failure(r), QStringLiteral("Cannot resolve token addresses for XDAI → TOK on chain 100. Provide contract addresses."));
    r.toAddress = kToken;
    r.chainId = std::nullopt;
    EXPECT_EQ(failure(r), QStringLiteral("UniswapV2ChainAwareSwapQuoteSource requires a chainId."));
    r.chainId = 1;
    EXPECT_EQ(failure(r), QStringLiteral("UniswapV2 direct swap not configured for chain 1."));
    r.chainId = 100;
    // 10^-19 at 18 decimals is a tenth of the smallest unit and becomes zero, so a positive text
    // can still be refused.
    r.amountText = QStringLiteral("0.0000000000000000001");
    EXPECT_EQ(failure(r), QStringLiteral("Swap input amount must be greater than zero."));
    EXPECT_TRUE(rpc.requests().isEmpty());

    // Dereferenced without a check, so chain 100 has to have a configuration. This source is bound
    // to that one chain and refuses a request for another.
    UniswapV2SwapQuoteSource single(*UniswapV2ChainAwareSwapQuoteSource::configFor(100));
    r.chainId = 250;
    EXPECT_EQ(failureOf([&] { await(single.loadQuotes(r)); }),
              QStringLiteral("UniswapV2SwapQuoteSource for chain 100 cannot serve chain 250."));

    r.chainId = 100;
    r.amountText = QStringLiteral("1");
    // In turn: a revert, an empty result, a zero output, a list that is too short, an unreadable
    // first amount with a readable second one, an HTTP error and a body one byte above the limit.
    // XDAI is routed as the wrapped token without a pair check, so each answer reaches the reading
    // of the amounts directly.
    const QList<ScriptedResponse> broken = {
        ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":3,"message":"execution reverted"}})"),
        ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"result":"0x"})"),
        ScriptedResponse::json(jsonBytes(QJsonObject{{"result", amountsAnswer({1000, 0})}})),
        // One amount for a two-step path: the amount read is the input's, not the output.
        ScriptedResponse::json(jsonBytes(QJsonObject{{"result", amountsAnswer({1000})}})),
        ScriptedResponse::json(jsonBytes(QJsonObject{{"result", QStringLiteral("0x") + word(32) + word(2) + QString(64, u'z') + word(1987)}})),
        ScriptedResponse::json("{}", 502),
        ScriptedResponse::json(QByteArray(kMaxSwapResponseBodySize + 1, ' ')),
    };
    for (const ScriptedResponse& answer : broken) {
        rpc.route("POST", QStringLiteral("/"), answer);
        EXPECT_TRUE(await(source.loadQuotes(r)).isEmpty()) << answer.body.left(80).toStdString();
    }
}

} // namespace
