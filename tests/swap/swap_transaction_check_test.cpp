// Prepared swap transactions from stand-in aggregators on loopback, read by the real quote
// sources and then held against what the user reviewed: only the honest answer passes.
#include "core/encoding/abi_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/swap/one_inch_live_swap_quote_source.h"
#include "core/swap/swap_transaction_check.h"
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "swap_test_support.h"
#include "utils/decimal_amount.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The placeholder address that stands for the chain's native coin in aggregator call data.
// `ReviewedEvmSwap` marks the native coin by an empty optional instead.
const QString kNative = QStringLiteral("0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kDai = QStringLiteral("0x6b175474e89094c44da98b954eedeac495271d0f");
// This and the 1inch router are written in lower case because `outcome` lower-cases the spender
// before the tests compare it.
const QString kAllowanceHolder = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
const QString kOneInchRouter = QStringLiteral("0x111111125421ca6dc452d289314280a0f8842a65");
const QString kSettler = QStringLiteral("0x5555555555555555555555555555555555555555");
const QString kExecutor = QStringLiteral("0xe37e799d5077682fa0a244d46e5649f71457bd09");
const QString kThief = QStringLiteral("0x000000000000000000000000000000000000dead");

AbiValue address(const QString& text) { return AbiValue::fromAddress(QStringView(text)); }
AbiValue number(const BigInt& value) { return AbiValue::fromInteger(value); }

/// The fields of one prepared swap, honest unless a case changes them.
struct Prepared {
    // The tests fill this struct by position, so reordering fields would silently shift addresses
    // into the wrong slots. The 1inch cases leave `operatorAddress` and `target` empty, as
    // `oneInchData` does not use them.
    QString to;
    QString spender;
    QString operatorAddress;  ///< 0x: the contract the allowance holder lends to
    QString target;           ///< 0x: the contract it calls
    QString sellToken;
    BigInt amount;
    QString buyToken;
    QString recipient;
    // Goes into the call data only. The minimum that 0x states in its JSON comes from
    // `honestMinimum`, so lowering this one makes the two disagree.
    BigInt minOut;
    BigInt value;
    QString selector;  ///< replaces the real one when set
};

QString withSelector(QByteArray call, const QString& selector)
{
    // Only the four selector bytes change; the arguments behind them stay well formed, which
    // isolates the selector as the lie.
    if (!selector.isEmpty()) call.replace(0, 4, HexCodec::decode(selector));
    return HexCodec::encodePrefixed(call);
}

QString zeroXData(const Prepared& p)
{
    // Two calls are nested. This inner one carries the recipient, the bought token and the minimum
    // output; the outer `exec` carries the operator, the sold token, the amount and the target,
    // with the inner call as its bytes argument. Reading the outer call alone would miss a changed
    // recipient. A replaced selector is the outer one.
    const QByteArray settle = AbiCodec::encodeCall(
        u"execute((address,address,uint256),bytes[],bytes32)",
        {AbiValue::fromList({address(p.recipient), address(p.buyToken), number(p.minOut)}),
         AbiValue::fromList({AbiValue::fromBytes(QByteArray::fromHex("38c9c147"))}), AbiValue::fromBytes(QByteArray(32, '\0'))});
    return withSelector(AbiCodec::encodeCall(u"exec(address,address,uint256,address,bytes)",
                                             {address(p.operatorAddress), address(p.sellToken), number(p.amount), address(p.target),
                                              AbiValue::fromBytes(settle)}),
                        p.selector);
}

QString oneInchData(const Prepared& p)
{
    // Here the reviewed figures sit in one call, without the nesting of `zeroXData`. In the tuple
    // the recipient is the fourth entry, right after the executor, and the amount and the minimum
    // follow it.
    return withSelector(
        AbiCodec::encodeCall(u"swap(address,(address,address,address,address,uint256,uint256,uint256),bytes)",
                             {address(kExecutor),
                              AbiValue::fromList({address(p.sellToken), address(p.buyToken), address(kExecutor), address(p.recipient),
                                                  number(p.amount), number(p.minOut), number(0)}),
                              AbiValue::fromBytes(QByteArray::fromHex("00"))}),
        p.selector);
}

/// What 0x states as the least output, whatever its call data says.
BigInt honestMinimum(bool buysNative) { return buysNative ? BigInt("29850000000000000") : BigInt("3494877800"); }

struct Case {
    const char* what;
    std::function<void(Prepared&)> lie;  ///< none: the honest answer
};

/// The lies a hostile aggregator can tell in a prepared swap, one at a time.
QList<Case> lies()
{
    // Each entry tells one lie, so a case that passes points at the check that did not catch it.
    // The router lie moves the spender along with `to`, keeping them equal, so that equality
    // cannot expose it. The spender lie leaves `to` honest and breaks the equality.
    return {
        {"honest", {}},
        {"recipient changed", [](Prepared& p) { p.recipient = kThief; }},
        {"amount in doubled", [](Prepared& p) { p.amount *= 2; }},
        {"minimum lowered", [](Prepared& p) { p.minOut = p.minOut / 2; }},
        {"bought token changed", [](Prepared& p) { p.buyToken = kDai; }},
        {"unknown selector", [](Prepared& p) { p.selector = QStringLiteral("0xdeadbeef"); }},
        {"router not in the table", [](Prepared& p) { p.to = kThief; p.spender = kThief; }},
        {"spender not the router", [](Prepared& p) { p.spender = kThief; }},
    };
}

class SwapTransactionCheckTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        SwapSourceTest::SetUp();
        // Registered routers outlive a single test, so one added elsewhere must not decide the
        // cases here.
        resetRegisteredUniswapV2RoutersForTests();
    }

    /// Whether the quote the source made from `prepared` passes the check for `reviewed`.
    static QString outcome(const SwapQuoteModel& q, const ReviewedEvmSwap& reviewed)
    {
        // Both results become text, so one comparison covers honest and lying cases. An exception
        // of another type is not caught and fails the test.
        try {
            const CheckedEvmSwap checked = checkEvmSwapTransaction(q, reviewed);
            return QStringLiteral("passes, spender ") + checked.spender.toLower();
        } catch (const SwapTransactionMismatchError& e) {
            return e.message();
        }
    }
    static QString mismatch() { return QString::fromLatin1(kSwapTransactionMismatchText); }

    SwapQuoteModel zeroXQuote(const Prepared& p, const SwapQuoteRequest& r)
    {
        // Follows the token in `p`, lies included: when the bought token changes from native to
        // DAI, the stated amounts switch to the other pair as well.
        const bool buysNative = p.buyToken == kNative;
        // The stated minimum lies 0.5 % below the amount in both pairs: 3512440000 × 0.995 =
        // 3494877800, and 30000000000000000 × 0.995 = 29850000000000000.
        QJsonObject answer{{"buyAmount", buysNative ? "30000000000000000" : "3512440000"},
                           {"minBuyAmount", toDecimalString(honestMinimum(buysNative))},
                           {"transaction", QJsonObject{{"to", p.to}, {"data", zeroXData(p)}, {"value", toDecimalString(p.value)}, {"gas", "210000"}}},
                           {"issues", QJsonObject{{"allowance", QJsonObject{{"spender", p.spender}}}}}};
        zeroX.route("GET", QStringLiteral("/swap/allowance-holder/quote"), ScriptedResponse::json(jsonBytes(answer)));
        ZeroXLiveSwapQuoteSource source;
        return await(source.loadQuotes(r)).value(0);
    }

    SwapQuoteModel oneInchQuote(const Prepared& p, const SwapQuoteRequest& r)
    {
        // Unlike the 0x answer, this one states no minimum, so the quote's minimum has to follow
        // from the amount and the request's slippage: 200000000 less 0.5 % is 199000000.
        QJsonObject answer{{"dstAmount", "200000000"},
                           {"tx", QJsonObject{{"to", p.to}, {"data", oneInchData(p)}, {"value", toDecimalString(p.value)}, {"gas", 210000}}}};
        oneInch.route("GET", QStringLiteral("/swap/v6.0/1/swap"), ScriptedResponse::json(jsonBytes(answer)));
        OneInchLiveSwapQuoteSource source;
        return await(source.loadQuotes(r)).value(0);
    }
};

ReviewedEvmSwap reviewedFor(const SwapQuoteModel& q, std::optional<QString> sold, const BigInt& soldAtomic, std::optional<QString> bought,
                            int boughtDecimals)
{
    // An empty `sold` or `bought` means the native coin. The owner is the wallet that honest call
    // data names as recipient.
    ReviewedEvmSwap r;
    r.chainId = 1;
    r.owner = kEvmWallet;
    r.soldToken = std::move(sold);
    r.soldAtomic = soldAtomic;
    r.boughtToken = std::move(bought);
    // What the review printed is what the call data must honour.
    r.minOutAtomic = reviewedMinimumAtomic(q.minReceived, boughtDecimals);
    return r;
}

TEST_F(SwapTransactionCheckTest, ZeroXTokenSaleOnlyTheHonestAnswerPasses)
{
    SwapQuoteRequest request = swapRequest(1, QStringLiteral("USDC"), QStringLiteral("ETH"), QStringLiteral("100"), kEvmWallet);
    request.fromAddress = kUsdc;
    request.fromDecimals = 6;
    request.toDecimals = 18;
    const BigInt sold = BigInt(100000000);
    for (const Case& c : lies()) {
        SCOPED_TRACE(c.what);
        Prepared p{kAllowanceHolder, kAllowanceHolder, kSettler, kSettler, kUsdc, sold, kNative, kEvmWallet, honestMinimum(true), 0, {}};
        if (c.lie) c.lie(p);
        const SwapQuoteModel q = zeroXQuote(p, request);
        // Each lie must still arrive as an executable quote; otherwise a refusal could merely mean
        // that the payload was absent.
        ASSERT_TRUE(q.hasExecutionPayload());
        const QString got = outcome(q, reviewedFor(q, kUsdc, sold, std::nullopt, 18));
        EXPECT_EQ(got, c.lie ? mismatch() : QStringLiteral("passes, spender ") + kAllowanceHolder);
    }
}

TEST_F(SwapTransactionCheckTest, ZeroXNativeSaleNeedsTheExactValueAndATrueOperator)
{
    SwapQuoteRequest request = swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet);
    request.toAddress = kUsdc;
    request.toDecimals = 6;
    const BigInt sold = pow10(18);
    QList<Case> cases = lies();
    // One wei too much, 10^18 + 1, is already refused: on a native sale the value must equal the
    // sold amount exactly.
    cases.append({"value above the amount", [](Prepared& p) { p.value += 1; }});
    // The target stays `kSettler`, so the operator no longer matches the contract being called.
    cases.append({"allowance lent to another contract", [](Prepared& p) { p.operatorAddress = kThief; }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepared p{kAllowanceHolder, kAllowanceHolder, kSettler, kSettler, kNative, sold, kUsdc, kEvmWallet, BigInt("3494877800"), sold, {}};
        if (c.lie) c.lie(p);
        const SwapQuoteModel q = zeroXQuote(p, request);
        EXPECT_EQ(outcome(q, reviewedFor(q, std::nullopt, sold, kUsdc, 6)),
                  c.lie ? mismatch() : QStringLiteral("passes, spender ") + kAllowanceHolder);
    }
}

TEST_F(SwapTransactionCheckTest, OneInchSwapOnlyTheHonestAnswerPasses)
{
    struct Side {
        const char* what;
        bool nativeSold;
    };
    for (const Side& side : {Side{"native sold", true}, Side{"token sold", false}}) {
        SCOPED_TRACE(side.what);
        SwapQuoteRequest request = side.nativeSold
                                       ? swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet)
                                       : swapRequest(1, QStringLiteral("DAI"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet);
        if (!side.nativeSold) request.fromAddress = kDai;
        request.toAddress = kUsdc;
        request.toDecimals = 6;
        const BigInt sold = pow10(18);
        QList<Case> cases = lies();
        // The honest value of a token sale is 0, so even 1 wei is refused. A native sale does
        // carry a value, so the case is left out there.
        if (!side.nativeSold) cases.append({"value on a token sale", [](Prepared& p) { p.value = 1; }});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // 200 USDC out at 0.5 % slippage: at least 199.
            Prepared p{kOneInchRouter, kOneInchRouter, {}, {}, side.nativeSold ? kNative : kDai, sold, kUsdc, kEvmWallet,
                       BigInt(199000000), side.nativeSold ? sold : BigInt(0), {}};
            if (c.lie) c.lie(p);
            const SwapQuoteModel q = oneInchQuote(p, request);
            // 1inch names no separate spender: the quote's spender is its `to`.
            if (QLatin1String(c.what) == QLatin1String("spender not the router")) {
                // `oneInchData` and the JSON ignore `p.spender`, so that lie leaves `q` honest.
                // The thief is therefore written into a copy of the finished quote.
                SwapQuoteModel lying = q;
                lying.approvalSpender = kThief;
                EXPECT_EQ(outcome(lying, reviewedFor(q, std::nullopt, sold, kUsdc, 6)), mismatch());
                continue;
            }
            const std::optional<QString> soldToken = side.nativeSold ? std::nullopt : std::optional<QString>(kDai);
            EXPECT_EQ(outcome(q, reviewedFor(q, soldToken, sold, kUsdc, 6)),
                      c.lie ? mismatch() : QStringLiteral("passes, spender ") + kOneInchRouter);
        }
    }
}

TEST_F(SwapTransactionCheckTest, AQuoteForAnotherChainOrWithoutCallDataNeverPasses)
{
    SwapQuoteRequest request = swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet);
    request.toAddress = kUsdc;
    request.toDecimals = 6;
    const BigInt sold = pow10(18);
    const Prepared p{kAllowanceHolder, kAllowanceHolder, kSettler, kSettler, kNative, sold, kUsdc, kEvmWallet, BigInt("3494877800"), sold, {}};
    const SwapQuoteModel honest = zeroXQuote(p, request);
    ReviewedEvmSwap reviewed = reviewedFor(honest, std::nullopt, sold, kUsdc, 6);
    // Establishes that the unchanged quote passes, so each refusal below comes from the one field
    // changed.
    ASSERT_NE(outcome(honest, reviewed), mismatch());

    SwapQuoteModel otherChain = honest;
    otherChain.executionChainId = 56;
    SwapQuoteModel noData = honest;
    // A single byte is shorter than a four-byte selector, yet `hasExecutionPayload` accepts such
    // data; the check has to refuse it by itself.
    noData.executionDataHex = QStringLiteral("0x12");
    SwapQuoteModel serialized = honest;
    // The honest call data stays in place here; a serialized transaction beside it is enough for a
    // refusal.
    serialized.executionSerializedTransactionBase64 = QStringLiteral("AQID");
    for (const SwapQuoteModel& q : {otherChain, noData, serialized}) EXPECT_EQ(outcome(q, reviewed), mismatch());
    // The reviewed chain decides the table: the same router is unknown off it.
    reviewed.chainId = 250;
    EXPECT_EQ(outcome(honest, reviewed), mismatch());
}

TEST(SwapTransactionCheck, TheReviewedMinimumNeverExceedsThePrintedFigure)
{
    struct Case {
        double shown;
        int decimals;
    };
    for (const Case& c : {Case{197.4, 18}, Case{3494.8778, 6}, Case{0.5, 2}, Case{1e-7, 18}, Case{123456789.123456, 8}}) {
        // At most 6 decimals are printed, so for an 18-decimal token one printed step is 10^12
        // base units.
        const int printed = std::min(c.decimals, 6);
        const BigInt figure = parseDecimalToAtomicUnits(QString::number(c.shown, 'f', printed), c.decimals);
        const BigInt unit = pow10(c.decimals - printed);
        // The result may fall short of the printed figure by up to one step but not exceed it. For
        // 0.5 at 2 decimals the figure is 50 and the step 1, so 49 and 50 both pass. For 1e-7 the
        // printed text is 0.000000, so the result must not be above 0.
        const BigInt got = reviewedMinimumAtomic(c.shown, c.decimals);
        EXPECT_LE(got, figure) << c.shown;
        EXPECT_GE(got + unit, figure) << c.shown;
    }
    // Zero and negative input both give a minimum of 0, not a negative number.
    EXPECT_EQ(reviewedMinimumAtomic(0, 18), BigInt(0));
    EXPECT_EQ(reviewedMinimumAtomic(-1, 18), BigInt(0));
}

} // namespace
