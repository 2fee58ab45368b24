// Answers of the live swap sources: the 0x price and quote, the 1inch quote and swap, the
// Jupiter quote and swap, and a Uniswap V2 router's getAmountsOut over eth_call. A source
// gives exactly one quote (the router: at most one) or refuses with an AppError; a quote has
// a positive finite output, finite figures, and only well-formed payload fields; Jupiter's
// swap request carries the quote answer as sent.
#include "core/swap/jupiter_live_swap_quote_source.h"
#include "core/swap/one_inch_live_swap_quote_source.h"
#include "core/swap/uniswap_v2_swap_quote_source.h"
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

using namespace corvane;

namespace {

const QString kEvmWallet = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kSolanaWallet = QStringLiteral("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
const QString kUsdcMint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
const QString kToken = QStringLiteral("0x4444444444444444444444444444444444444444");
const QString kOtherToken = QStringLiteral("0x5555555555555555555555555555555555555555");
const QString kRpc = QStringLiteral("https://rpc.invalid/");
const QString kPairAnswer = QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x)") + QString(24, u'0') + QString(40, u'9')
    + QStringLiteral("\"}");
const QString kNoPairAnswer = QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x)") + QString(64, u'0') + QStringLiteral("\"}");

SwapQuoteRequest request(std::optional<qint64> chainId, const QString& from, const QString& to, std::optional<QString> wallet)
{
    SwapQuoteRequest r;
    r.chainId = chainId;
    r.amountText = QStringLiteral("1");
    r.amount = 1;
    r.fromSymbol = from;
    r.toSymbol = to;
    r.slippagePct = 0.5;
    r.walletAddress = std::move(wallet);
    return r;
}

bool isCallData(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^0x([0-9a-fA-F]{2})*$"));
    return pattern.match(text).hasMatch();
}

void checkQuote(const SwapQuoteModel& quote, const SwapQuoteRequest& asked)
{
    fuzz::check(std::isfinite(quote.amountOut) && quote.amountOut > 0, "a quote without a positive finite output");
    fuzz::check(std::isfinite(quote.minReceived) && quote.minReceived >= 0, "a minimum that is negative or no number");
    fuzz::check(std::isfinite(quote.priceImpactPct), "a price impact that is no number");
    fuzz::check(std::isfinite(quote.networkFeeUsd) && quote.networkFeeUsd >= 0, "a network fee that is negative or no number");
    fuzz::check(!quote.isIndicative, "a live quote marked indicative");
    fuzz::check(quote.executionValueWei >= 0, "a negative value to send");
    fuzz::check(!quote.executionTo || isEvmAddressForm(*quote.executionTo), "a target that is no address");
    fuzz::check(!quote.approvalSpender || isEvmAddressForm(*quote.approvalSpender), "a spender that is no address");
    fuzz::check(!quote.executionDataHex || isCallData(*quote.executionDataHex), "call data that is not whole hex bytes");
    if (asked.chainId) fuzz::check(quote.executionChainId == asked.chainId, "a quote for another chain");
    if (quote.executionSerializedTransactionBase64) {
        const auto decoded = QByteArray::fromBase64Encoding(quote.executionSerializedTransactionBase64->toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        fuzz::check(decoded && !decoded.decoded.isEmpty(), "a serialised transaction that is not Base64");
    }
}

// The amounts a getAmountsOut answer holds, read as its header states.
void checkAmountsOut(const QString& result)
{
    const QList<BigInt> amounts = decodeAmountsOut(result);
    fuzz::check(amounts.size() <= kMaxAmountsOutEntries, "more amounts than are read");
    QString digits = result.trimmed();
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) digits.remove(0, 2);
    if (digits.size() < 192) fuzz::check(amounts.isEmpty(), "amounts from an answer shorter than three words");
    for (const BigInt& amount : amounts) fuzz::check(amount >= 0, "a negative amount");
}

// The path length of a getAmountsOut call: the third word after the selector.
qsizetype pathLengthOf(const QString& data)
{
    if (!data.startsWith(QStringLiteral("0xd06ca61f")) || data.size() < 10 + 3 * 64) return -1;
    bool ok = false;
    const qsizetype length = data.mid(10 + 2 * 64, 64).toLongLong(&ok, 16);
    return ok ? length : -1;
}

struct Answers {
    QList<QByteArray> bodies;
    qsizetype next = 0;
    QByteArray quoteBody;        // the first body handed out (Jupiter's quote answer)
    QByteArray swapRequestBody;  // what Jupiter's swap request carried
    bool pairs = true;           // the router's factory knows every pair
    qsizetype pathLength = -1;   // of the last getAmountsOut call
    QString amountsResult;       // the result text of the last getAmountsOut answer
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: the source in bits 0-2 (0x price, 0x quote, 1inch quote, 1inch swap, Jupiter,
// router), a wallet for Jupiter and the router in bit 3, a factory without pairs in bit 4, a
// token rather than the native coin sold to the router in bit 5. The rest: answer bodies
// separated by NUL bytes, handed out in the order the requests are made (the last one again
// when they run out); the router's factory is answered apart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    auto answers = std::make_shared<Answers>();
    answers->bodies = fuzz::bytes(data + 1, size - 1).split('\0');
    answers->quoteBody = answers->bodies.first();
    answers->pairs = (data[0] & 0x10) == 0;
    fuzz::ScriptedHttpClient client([answers](const HttpRequest& sent) {
        HttpResponse response;
        response.status = 200;
        const bool rpc = sent.url.toString().startsWith(kRpc);
        QString callData;
        if (rpc) {
            const QJsonObject call = QJsonDocument::fromJson(sent.body).object();
            callData = call.value(QStringLiteral("params")).toArray().at(0).toObject().value(QStringLiteral("data")).toString();
            if (callData.startsWith(QStringLiteral("0xe6a43905"))) {
                response.body = (answers->pairs ? kPairAnswer : kNoPairAnswer).toUtf8();
                return response;
            }
        }
        if (sent.method == "POST" && !rpc) answers->swapRequestBody = sent.body;
        response.body = answers->bodies.at(std::min(answers->next, answers->bodies.size() - 1));
        ++answers->next;
        if (rpc) {
            answers->pathLength = pathLengthOf(callData);
            const QJsonValue result = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("result"));
            answers->amountsResult = result.isString() ? result.toString() : QString();
            if (result.isString()) checkAmountsOut(result.toString());
        }
        return response;
    });

    const int mode = (data[0] & 0x07) % 6;
    const bool withWallet = (data[0] & 0x08) != 0;
    std::unique_ptr<SwapQuoteSource> source;
    SwapQuoteRequest asked;
    switch (mode) {
    case 0:
    case 1:
        source = std::make_unique<ZeroXLiveSwapQuoteSource>(QStringLiteral("key"), &client);
        asked = request(1, QStringLiteral("ETH"), QStringLiteral("USDC"), mode == 1 ? std::optional(kEvmWallet) : std::nullopt);
        break;
    case 2:
    case 3:
        source = std::make_unique<OneInchLiveSwapQuoteSource>(QStringLiteral("key"), &client);
        asked = request(1, QStringLiteral("USDC"), QStringLiteral("ETH"), mode == 3 ? std::optional(kEvmWallet) : std::nullopt);
        break;
    case 4:
        source = std::make_unique<JupiterLiveSwapQuoteSource>(&client);
        asked = request(std::nullopt, QStringLiteral("SOL"), QStringLiteral("USDC"), withWallet ? std::optional(kSolanaWallet) : std::nullopt);
        asked.toAddress = kUsdcMint;
        asked.toDecimals = 6;
        break;
    default: {
        UniswapV2Config config = *UniswapV2ChainAwareSwapQuoteSource::configFor(100);
        config.rpcUrl = kRpc;
        source = std::make_unique<UniswapV2SwapQuoteSource>(config, &client);
        // Native sold: a direct path; a token sold: the factory is asked, maybe two hops.
        const bool native = (data[0] & 0x20) == 0;
        asked = request(100, native ? QStringLiteral("XDAI") : QStringLiteral("AAA"), QStringLiteral("TOK"),
                        withWallet ? std::optional(kEvmWallet) : std::nullopt);
        if (!native) asked.fromAddress = kOtherToken;
        asked.toAddress = kToken;
        asked.toDecimals = 6;
        break;
    }
    }

    QList<SwapQuoteModel> quotes;
    try {
        quotes = fuzz::await(source->loadQuotes(asked));
    } catch (const AppError&) {
        // A refused answer is the expected outcome for most inputs.
        return 0;
    }
    if (mode == 5) {
        fuzz::check(quotes.size() <= 1, "more than one router quote");
    } else {
        fuzz::check(quotes.size() == 1, "a live source without exactly one quote");
    }
    for (const SwapQuoteModel& quote : quotes) checkQuote(quote, asked);
    if (quotes.isEmpty()) return 0;
    const SwapQuoteModel& quote = quotes.first();

    if (mode == 1) fuzz::check(quote.hasExecutionPayload(), "a 0x quote for a wallet without its transaction");
    if (mode == 5) {
        fuzz::check(answers->pathLength == 2 || answers->pathLength == 3, "a router quote without a path");
        fuzz::check(decodeAmountsOut(answers->amountsResult).size() == answers->pathLength,
                    "a router quote from an answer without one amount per path step");
    }
    if (mode == 4 && withWallet) {
        const QJsonDocument swapRequest = QJsonDocument::fromJson(answers->swapRequestBody);
        fuzz::check(swapRequest.isObject(), "a swap request that is no JSON object");
        const QJsonObject body = swapRequest.object();
        fuzz::check(body.value(QStringLiteral("userPublicKey")) == kSolanaWallet, "a swap request for another wallet");
        fuzz::check(body.value(QStringLiteral("quoteResponse")) == QJsonDocument::fromJson(answers->quoteBody).object(),
                    "a swap request that does not carry the quote as sent");
    }
    return 0;
}
