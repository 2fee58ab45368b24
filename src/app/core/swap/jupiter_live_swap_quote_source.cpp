/*
 * Turns a swap request on Solana into one live Jupiter quote and, when a wallet is given, the
 * unsigned transaction for it. loadQuotes validates chain, mints and amount before it sends
 * anything, then asks for a quote and posts that answer's bytes back to obtain the transaction.
 * The order matters, since the second request is built around the first answer. Amounts stay big
 * integers in atomic units up to the end, where they become approximate decimals for display.
 * Nothing is signed or sent to the chain here.
 */
#include "core/swap/jupiter_live_swap_quote_source.h"

#include "core/monetization/swap_fee_config.h"
#include "core/price/price_json.h"
#include "core/swap/swap_api_hosts.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Solana's base fee per signature, and the SOL price the fee estimate assumes.
constexpr double kBaseFeeLamports = 5000;
// Used when the swap answer names no usable priority fee. Together with the base fee that makes
// 10,000 lamports, or 10,000 / 1e9 × 160 = 0.0016 USD.
constexpr double kDefaultPriorityFeeLamports = 5000;
constexpr double kSolUsdEstimate = 160;

struct DecimalsRow {
    const char* symbol;
    int decimals;
};

constexpr DecimalsRow kDefaultDecimals[] = {
    {"SOL", 9}, {"USDC", 6}, {"USDT", 6}, {"JUP", 6}, {"WIF", 6}, {"BONK", 5},
};

// Only consulted when the request carries no decimals. The match is case-sensitive, so the symbol
// must be upper-cased already, and an unlisted symbol gets 9. A wrong value here would scale the
// amount sent by a power of ten.
int defaultDecimals(const QString& symbol)
{
    for (const DecimalsRow& row : kDefaultDecimals) {
        if (symbol == QLatin1String(row.symbol)) return row.decimals;
    }
    return 9;
}

// A given address wins over the symbol, and a blank one counts as absent. Only SOL can do without,
// as it trades under its wrapped mint. For other symbols there is no result, and loadQuotes
// refuses the swap instead of guessing a mint from a name.
std::optional<QString> mintOf(const std::optional<QString>& address, const QString& symbol)
{
    const QString given = address.value_or(QString()).trimmed();
    if (!given.isEmpty()) return given;
    if (symbol == QLatin1String("SOL")) return JupiterLiveSwapQuoteSource::wrappedSolMint();
    return std::nullopt;
}

// A JSON text of one string, for splicing into a body assembled by hand.
QByteArray jsonString(const QString& text)
{
    // Serialising a one-element array leaves the quoting and escaping to Qt: ["abc"] loses its
    // first and last byte and becomes "abc", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The swap body around the quote answer's own bytes: parsing and writing it again would
// reorder its keys and round its numbers beyond 2^53, and Jupiter checks what it quoted.
QByteArray swapBody(const QString& wallet, const QByteArray& quoteAnswer)
{
    // The quote bytes go in unescaped, so they must already be a valid JSON object; loadQuotes
    // checks that before calling this.
    return QByteArrayLiteral("{\"userPublicKey\":") + jsonString(wallet) + QByteArrayLiteral(",\"quoteResponse\":")
        + quoteAnswer.trimmed()
        + QByteArrayLiteral(",\"wrapAndUnwrapSol\":true,\"dynamicComputeUnitLimit\":true,"
                            "\"prioritizationFeeLamports\":\"auto\"}");
}

// The unsigned transaction as Jupiter sent it; none when absent. Text that is not Base64
// would only fail later, at signing, so it is refused here.
std::optional<QString> serializedTransaction(const QJsonValue& value)
{
    // There are three outcomes: absent, null or blank text means no transaction, a wrong type or
    // undecodable text throws, and anything else is returned. The decoded bytes serve only as a
    // check; the caller gets the trimmed Base64 text.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throwMissingPayload();
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) throwMissingPayload();
    return text;
}

} // namespace

const QList<qint64>& JupiterLiveSwapQuoteSource::supportedChainIds()
{
    static const QList<qint64> ids = {101, 103, 100002};
    return ids;
}

QString JupiterLiveSwapQuoteSource::wrappedSolMint() { return QStringLiteral("So11111111111111111111111111111111111111112"); }

JupiterLiveSwapQuoteSource::JupiterLiveSwapQuoteSource(HttpClient* httpClient) { http.client = httpClient; }

// Names the venues in the order of the route plan, each once: steps labelled A, B, A read "Jupiter
// via A → B". Steps without a label are skipped, and if none has one the number of steps is shown
// instead. A missing or empty plan gives a plain general name, so odd route data never fails a
// quote.
QString JupiterLiveSwapQuoteSource::describeRoute(const QJsonObject& quoteAnswer)
{
    const QJsonValue plan = quoteAnswer.value(QLatin1String("routePlan"));
    const QJsonArray steps = plan.toArray();
    if (!plan.isArray() || steps.isEmpty()) return QStringLiteral("Jupiter route");
    QStringList labels;
    for (const QJsonValue& step : steps) {
        const QJsonValue info = step.toObject().value(QLatin1String("swapInfo"));
        const QJsonValue label = info.toObject().value(QLatin1String("label"));
        if (!info.isObject() || !label.isString()) continue;
        const QString text = label.toString().trimmed();
        if (!text.isEmpty() && !labels.contains(text)) labels.append(text);
    }
    if (!labels.isEmpty()) return QStringLiteral("Jupiter via ") + labels.join(QStringLiteral(" → "));
    if (steps.size() == 1) return QStringLiteral("Jupiter · 1 hop");
    return QStringLiteral("Jupiter · ") + QString::number(steps.size()) + QStringLiteral(" hops");
}

QCoro::Task<QList<SwapQuoteModel>> JupiterLiveSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    const LiveQuoteHttp transport = http;
    // This raw pointer is used again after the first answer has arrived, so the client must
    // outlive the whole call.
    HttpClient* client = transport.resolvedClient();

    // A request without a chain is taken as 100002, which is in the supported list and so passes
    // the check below.
    const qint64 chainId = request.chainId.value_or(100002);
    if (!supportedChainIds().contains(chainId))
        throw AppError(QStringLiteral("Jupiter quotes are only available on Solana."));

    const QString fromSymbol = request.fromSymbol.trimmed().toUpper();
    const QString toSymbol = request.toSymbol.trimmed().toUpper();
    const std::optional<QString> inputMint = mintOf(request.fromAddress, fromSymbol);
    const std::optional<QString> outputMint = mintOf(request.toAddress, toSymbol);
    if (!inputMint || !outputMint) throw AppError(QStringLiteral("Solana swaps require mint addresses for both assets."));

    const int sellDecimals = request.fromDecimals.value_or(defaultDecimals(fromSymbol));
    const int buyDecimals = request.toDecimals.value_or(defaultDecimals(toSymbol));
    const QString typed = request.amountText.trimmed();
    // The text the user typed takes precedence, and the numeric amount is used only when that text
    // is blank. With 9 decimals, "1.5" becomes 1500000000.
    const BigInt sellAmount = typed.isEmpty() ? decimalStringToBaseUnits(swapAmountText(request), sellDecimals)
                                              : parseDecimalToAtomicUnits(typed, sellDecimals);
    // Tested after conversion, so the check applies to the atomic amount that is actually sent.
    if (sellAmount <= 0) throw AppError(QStringLiteral("Swap amount must be greater than zero."));

    const SwapFeeConfig fee = SwapFeeConfigHolder::config();
    fee.assertUsableForFamily(FeeWalletAddressFamily::solana);
    const bool feeActive = fee.isActiveForFamily(FeeWalletAddressFamily::solana);

    // The amount goes out as a decimal string of atomic units, so no digits are lost to a double.
    // Slippage is raised to at least 1 basis point, even when the user chose zero.
    SwapQuery query = {
        {QStringLiteral("inputMint"), *inputMint},
        {QStringLiteral("outputMint"), *outputMint},
        {QStringLiteral("amount"), toDecimalString(sellAmount)},
        {QStringLiteral("swapMode"), QStringLiteral("ExactIn")},
        {QStringLiteral("slippageBps"), QString::number(std::max<qint64>(1, slippageBasisPoints(request.slippagePct)))},
    };
    if (feeActive) {
        query.append({QStringLiteral("platformFeeAccount"), fee.feeWalletAddress().trimmed()});
        query.append({QStringLiteral("feeBps"), QString::number(fee.feeBps())});
    }
    // Read once and kept, so the quote and the swap built on it go to the same host even if the
    // configuration changes during the wait.
    const QUrl jupiterHost = SwapApiHosts::current().jupiter;

    HttpRequest quoteRequest = transport.request("GET", swapApiUrl(jupiterHost, QStringLiteral("/swap/v1/quote"), query),
                                                 {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}});
    auto quoting = fetchSwapAnswer(client, std::move(quoteRequest), QStringLiteral("Jupiter"));
    const QByteArray quoteBody = co_await std::move(quoting);
    const QJsonDocument quoteDocument = QJsonDocument::fromJson(quoteBody);
    // Besides catching an empty answer, this guarantees that the bytes spliced into the swap body
    // are a JSON object.
    if (!quoteDocument.isObject()) throw AppError(QStringLiteral("Jupiter returned an empty quote response."));
    const QJsonObject quoteAnswer = quoteDocument.object();

    // Missing or unreadable amounts become 0. For the output that is an error just below, while
    // for the threshold it means that no minimum is known.
    const BigInt output = decimalIntegerField(quoteAnswer.value(QLatin1String("outAmount"))).value_or(BigInt(0));
    const BigInt threshold =
        decimalIntegerField(quoteAnswer.value(QLatin1String("otherAmountThreshold"))).value_or(BigInt(0));
    if (output <= 0) throw AppError(QStringLiteral("Jupiter returned an empty output amount."));

    // The execution value is zero and no approval is asked for. The transaction itself is added
    // further down, and only for a request with a wallet.
    SwapQuoteModel quote{
        .provider = QStringLiteral("Jupiter"),
        .route = describeRoute(quoteAnswer),
        .fromSymbol = request.fromSymbol,
        .toSymbol = request.toSymbol,
        .amountIn = request.amount,
        .requiresApproval = false,
        .isIndicative = false,
        .note = QStringLiteral("Jupiter Swap API (live)"),
        .executionValueWei = BigInt(0),
        .executionChainId = chainId,
    };

    const QString wallet = request.walletAddress.value_or(QString()).trimmed();
    // Without a wallet there is nobody to build a transaction for, so the quote carries prices
    // only and no network fee is estimated.
    if (!wallet.isEmpty()) {
        HttpRequest swapRequest =
            transport.request("POST", swapApiUrl(jupiterHost, QStringLiteral("/swap/v1/swap"), {}),
                              {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")},
                               {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}});
        // Takes the raw quoteBody, not the parsed quoteAnswer, which is only read for display and
        // amounts.
        swapRequest.body = swapBody(wallet, quoteBody);
        auto swapping = fetchSwapAnswer(client, std::move(swapRequest), QStringLiteral("Jupiter"));
        const QByteArray swapBodyAnswer = co_await std::move(swapping);
        const QJsonObject swapAnswer = swapAnswerObject(swapBodyAnswer);

        quote.executionSerializedTransactionBase64 = serializedTransaction(swapAnswer.value(QLatin1String("swapTransaction")));
        // A missing, negative or non-finite fee is replaced by the default, while a reported 0 is
        // kept as a real value.
        const std::optional<double> priority = jsonNumber(swapAnswer.value(QLatin1String("prioritizationFeeLamports")));
        const double priorityLamports =
            priority && std::isfinite(*priority) && *priority >= 0 ? *priority : kDefaultPriorityFeeLamports;
        quote.networkFeeUsd = (priorityLamports + kBaseFeeLamports) / 1e9 * kSolUsdEstimate;
    }

    quote.amountOut = approximateAtomicUnits(output, buyDecimals);
    // A zero threshold is a route without a minimum: shown as none, never as the full output.
    quote.minReceived = threshold > 0 ? approximateAtomicUnits(threshold, buyDecimals) : 0.0;
    // The reported figure is multiplied by 100 to give a percentage, so 0.0012 becomes 0.12. An
    // unreadable one is shown as 0.
    const std::optional<double> impact = jsonDecimal(quoteAnswer.value(QLatin1String("priceImpactPct")));
    quote.priceImpactPct = impact && std::isfinite(*impact) ? *impact * 100 : 0;
    // The 30 seconds start here, after the last answer, not when the request was made.
    quote.expiresAt = Clock::instance().now().addMSecs(30'000);
    co_return QList<SwapQuoteModel>{quote};
}

} // namespace corvane
