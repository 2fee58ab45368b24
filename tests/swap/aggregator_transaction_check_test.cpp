// The aggregators' answers as stand-ins on loopback serve them, read by the real sources, and
// then held against the reviewed swap: one honest answer per entry point, and the same answer
// with one word of its call data, its target or its spender changed.
#include "core/encoding/abi_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/one_inch_live_swap_quote_source.h"
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kUsdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
const QString kNative = QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE");
const QString kAllowanceHolder = QStringLiteral("0x0000000000001fF3684f28c67538d4D072C22734");
const QString kOneInchRouter = QStringLiteral("0x111111125421cA6dc452d289314280a0f8842A65");
const QString kSettler = QStringLiteral("0x5555555555555555555555555555555555555555");
const QString kExecutor = QStringLiteral("0x6666666666666666666666666666666666666666");
const QString kThief = QStringLiteral("0x000000000000000000000000000000000000dEaD");
const BigInt kOneEth("1000000000000000000");
const BigInt kUsdcOut("3512440000");
const BigInt kUsdcMin("3494877800"); // 0.5 % below the output

/// The words of a swap call that the tests change one at a time.
struct CallWords {
    QString soldToken;
    BigInt amount;
    QString boughtToken;
    QString recipient;
    BigInt minimum;
    bool otherSelector = false; ///< the same arguments under an entry point nobody decodes
};

QString hexOf(const QByteArray& bytes, bool otherSelector)
{
    QByteArray call = bytes;
    if (otherSelector) call.replace(0, 4, QByteArray::fromHex("12345678"));
    return HexCodec::encodePrefixed(call);
}

AbiValue address(const QString& text)
{
    const QString lower = text.toLower();
    return AbiValue::fromAddress(QStringView(lower));
}

QString zeroXCall(const CallWords& w)
{
    const QByteArray inner = AbiCodec::encodeCall(
        QStringLiteral("execute((address,address,uint256),bytes[],bytes32)"),
        {AbiValue::fromList({address(w.recipient), address(w.boughtToken), AbiValue::fromInteger(w.minimum)}),
         AbiValue::fromList(std::vector<AbiValue>{}), AbiValue::fromBytes(QByteArray(32, '\x01'))});
    return hexOf(AbiCodec::encodeCall(QStringLiteral("exec(address,address,uint256,address,bytes)"),
                                      {address(kSettler), address(w.soldToken), AbiValue::fromInteger(w.amount), address(kSettler),
                                       AbiValue::fromBytes(inner)}),
                 w.otherSelector);
}

QString oneInchCall(const CallWords& w)
{
    return hexOf(AbiCodec::encodeCall(
        QStringLiteral("swap(address,(address,address,address,address,uint256,uint256,uint256),bytes)"),
                   {address(kExecutor),
                    AbiValue::fromList({address(w.soldToken), address(w.boughtToken), address(kExecutor), address(w.recipient),
                                        AbiValue::fromInteger(w.amount), AbiValue::fromInteger(w.minimum), AbiValue::fromInteger(0)}),
                    AbiValue::fromBytes(QByteArray::fromHex("deadbeef"))}),
                 w.otherSelector);
}

/// One way the answer differs from the honest one.
struct Lie {
    const char* what{};
    std::function<void(CallWords&)> words{};
    QString to{};       ///< the transaction's target; empty keeps the router
    QString spender{};  ///< the approval spender; empty keeps the router
    bool passes = false;
};

class AggregatorTransactionCheckTest : public SwapSourceTest {
protected:
    void TearDown() override
    {
        resetAggregatorContractsForTests();
        SwapSourceTest::TearDown();
    }

    /// ETH → USDC (native sold) or USDC → ETH (token sold) on chain 1 from `aggregator`'s
    /// stand-in, whose answer carries `lie`.
    SwapQuoteModel loadQuote(SwapAggregator aggregator, bool tokenSold, const Lie& lie)
    {
        CallWords words{tokenSold ? kUsdc : kNative, tokenSold ? BigInt(1000000) : kOneEth,
                        tokenSold ? kNative : kUsdc, kEvmWallet, tokenSold ? BigInt("280000000000000") : kUsdcMin, false};
        const BigInt out = tokenSold ? BigInt("281407035175879") : kUsdcOut;
        if (lie.words) lie.words(words);
        const QString router = aggregator == SwapAggregator::zeroX ? kAllowanceHolder : kOneInchRouter;
        const QString to = lie.to.isEmpty() ? router : lie.to;
        const QString spender = lie.spender.isEmpty() ? router : lie.spender;
        const QString value = tokenSold ? QStringLiteral("0") : toDecimalString(kOneEth);
        SwapQuoteRequest request = tokenSold ? swapRequest(1, QStringLiteral("USDC"), QStringLiteral("ETH"), QStringLiteral("1"), kEvmWallet)
                                             : swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet);
        request.fromDecimals = tokenSold ? 6 : 18;
        request.toDecimals = tokenSold ? 18 : 6;
        QList<SwapQuoteModel> quotes;
        if (aggregator == SwapAggregator::zeroX) {
            QJsonObject answer{{"buyAmount", toDecimalString(out)},
                               {"minBuyAmount", toDecimalString(tokenSold ? BigInt("280000000000000") : kUsdcMin)},
                               {"transaction", QJsonObject{{"to", to}, {"data", zeroXCall(words)}, {"value", value}, {"gas", "288079"}}}};
            if (tokenSold) answer.insert("issues", QJsonObject{{"allowance", QJsonObject{{"actual", "0"}, {"spender", spender}}}});
            zeroX.route("GET", QStringLiteral("/swap/*"), ScriptedResponse::json(jsonBytes(answer)));
            quotes = await(zeroXSource.loadQuotes(request));
        } else {
            // 1inch names no spender of its own: its router is the one approved.
            const QJsonObject answer{{"dstAmount", toDecimalString(out)},
                                     {"tx", QJsonObject{{"to", to}, {"data", oneInchCall(words)}, {"value", value}, {"gas", 210000}}}};
            oneInch.route("GET", QStringLiteral("/swap/*"), ScriptedResponse::json(jsonBytes(answer)));
            quotes = await(oneInchSource.loadQuotes(request));
            if (!lie.spender.isEmpty() && !quotes.isEmpty()) quotes[0].approvalSpender = lie.spender;
        }
        EXPECT_EQ(quotes.size(), 1);
        return quotes.value(0);
    }

    static ReviewedSwapCall reviewed(const SwapQuoteModel& quote, bool tokenSold)
    {
        ReviewedSwapCall r;
        r.chainId = 1;
        r.wallet = kEvmWallet;
        r.soldToken = tokenSold ? kUsdc : QString();
        r.boughtToken = tokenSold ? QString() : kUsdc;
        r.soldAtomic = tokenSold ? BigInt(1000000) : kOneEth;
        r.minimumBoughtAtomic = reviewedMinimumAtomic(quote.minReceived, tokenSold ? 18 : 6).value_or(BigInt(0));
        return r;
    }

    ZeroXLiveSwapQuoteSource zeroXSource;
    OneInchLiveSwapQuoteSource oneInchSource;
};

QList<Lie> lies()
{
    return {
        {"honest", {}, {}, {}, true},
        {"recipient changed", [](CallWords& w) { w.recipient = kThief; }},
        {"amount sold doubled", [](CallWords& w) { w.amount *= 2; }},
        {"minimum lowered", [](CallWords& w) { w.minimum = w.minimum * 99 / 100; }},
        {"bought token changed", [](CallWords& w) { w.boughtToken = kThief; }},
        {"sold token changed", [](CallWords& w) { w.soldToken = kThief; }},
        {"unknown selector", [](CallWords& w) { w.otherSelector = true; }},
        {"router not in the table", {}, QStringLiteral("0x7777777777777777777777777777777777777777"), QStringLiteral("0x7777777777777777777777777777777777777777")},
        {"spender other than the router", {}, {}, kThief},
    };
}

TEST_F(AggregatorTransactionCheckTest, OnlyTheHonestAnswerOfEachEntryPointIsTheReviewedSwap)
{
    for (const SwapAggregator aggregator : {SwapAggregator::zeroX, SwapAggregator::oneInch}) {
        for (const bool tokenSold : {false, true}) {
            for (const Lie& lie : lies()) {
                // A changed spender only matters where a token is approved.
                if (!tokenSold && QLatin1String(lie.what) == QLatin1String("spender other than the router")) continue;
                SCOPED_TRACE(std::string(aggregator == SwapAggregator::zeroX ? "0x " : "1inch ") + (tokenSold ? "token sold: " : "native sold: ")
                             + lie.what);
                const SwapQuoteModel quote = loadQuote(aggregator, tokenSold, lie);
                const std::optional<QString> mismatch = aggregatorCallMismatch(aggregator, quote, reviewed(quote, tokenSold));
                EXPECT_EQ(!mismatch.has_value(), lie.passes) << mismatch.value_or(QStringLiteral("passed")).toStdString();
            }
        }
    }
}

TEST_F(AggregatorTransactionCheckTest, TheEnvelopeOfTheCallMustBeTheReviewedOneToo)
{
    const SwapQuoteModel honest = loadQuote(SwapAggregator::zeroX, false, Lie{"honest"});
    const ReviewedSwapCall r = reviewed(honest, false);
    ASSERT_FALSE(aggregatorCallMismatch(SwapAggregator::zeroX, honest, r));

    struct Case {
        const char* what;
        std::function<void(SwapQuoteModel&, ReviewedSwapCall&)> change;
    };
    const QList<Case> cases{
        {"another chain", [](SwapQuoteModel& q, ReviewedSwapCall&) { q.executionChainId = 56; }},
        {"no chain", [](SwapQuoteModel& q, ReviewedSwapCall&) { q.executionChainId.reset(); }},
        {"more value than sold", [](SwapQuoteModel& q, ReviewedSwapCall&) { q.executionValueWei += 1; }},
        {"call data that is not hexadecimal", [](SwapQuoteModel& q, ReviewedSwapCall&) { q.executionDataHex = *q.executionDataHex + u'z'; }},
        {"call data cut short", [](SwapQuoteModel& q, ReviewedSwapCall&) { q.executionDataHex = q.executionDataHex->left(200); }},
        {"the other aggregator's router", [](SwapQuoteModel& q, ReviewedSwapCall&) { q.executionTo = kOneInchRouter; }},
        {"a higher reviewed minimum", [](SwapQuoteModel&, ReviewedSwapCall& rv) { rv.minimumBoughtAtomic += 1000; }},
        {"another wallet signing", [](SwapQuoteModel&, ReviewedSwapCall& rv) { rv.wallet = kEvmFeeWallet; }},
        {"no reviewed minimum", [](SwapQuoteModel&, ReviewedSwapCall& rv) { rv.minimumBoughtAtomic = 0; }},
    };
    for (const Case& c : cases) {
        SwapQuoteModel q = honest;
        ReviewedSwapCall rv = r;
        c.change(q, rv);
        EXPECT_TRUE(aggregatorCallMismatch(SwapAggregator::zeroX, q, rv).has_value()) << c.what;
    }
}

TEST_F(AggregatorTransactionCheckTest, ARouterIsKnownOnlyOnTheChainsItsAggregatorPublishesItFor)
{
    EXPECT_TRUE(aggregatorContracts(SwapAggregator::zeroX, 1).contains(kAllowanceHolder.toLower()));
    EXPECT_TRUE(aggregatorContracts(SwapAggregator::oneInch, 8453).contains(kOneInchRouter.toLower()));
    EXPECT_FALSE(aggregatorContracts(SwapAggregator::oneInch, 324).contains(kOneInchRouter.toLower()));
    EXPECT_TRUE(aggregatorContracts(SwapAggregator::zeroX, 1337).isEmpty());
    addAggregatorContractForTests(SwapAggregator::zeroX, 1337, kSettler);
    EXPECT_EQ(aggregatorContracts(SwapAggregator::zeroX, 1337), QStringList{kSettler});
    EXPECT_TRUE(aggregatorContracts(SwapAggregator::oneInch, 1337).isEmpty());
}

TEST(ReviewedMinimum, IsTheShownFigureRoundedDownAndNeverAboveTheQuotes)
{
    // A hair below the shown figure, so a double's last bits never lift it above the quote's.
    EXPECT_EQ(reviewedMinimumAtomic(3494.8778, 6), BigInt("3494877799"));
    EXPECT_EQ(reviewedMinimumAtomic(197.4, 18), BigInt("197399999") * pow10(12));
    EXPECT_EQ(reviewedMinimumAtomic(0.123456789, 18), BigInt(123456) * pow10(12));
    EXPECT_EQ(reviewedMinimumAtomic(12.5, 2), BigInt(1249));
    EXPECT_FALSE(reviewedMinimumAtomic(0, 18));
    EXPECT_FALSE(reviewedMinimumAtomic(-1, 18));
    EXPECT_FALSE(reviewedMinimumAtomic(std::nan(""), 18));
    EXPECT_FALSE(reviewedMinimumAtomic(0.0000001, 18)) << "below what the review can show";
}

} // namespace
