#include "core/swap/sunswap_quote_source.h"

#include "core/price/price_json.h"
#include "core/swap/swap_api_hosts.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QJsonArray>
#include <cmath>

namespace corvane {

namespace {

struct TronToken {
    const char* symbol;
    const char* address;
    int decimals;
};

constexpr TronToken kTronTokens[] = {
    {"TRX", "T9yD14Nj9j7xAB4dbGeiX9h8unkKHxuWwb", 6},   {"USDT", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", 6},
    {"USDC", "TEkxiTehnzSmSe2XqrBj4w32RUN966rdz8", 6},  {"WTRX", "TNUC9Qb1rRpN8SKWbkmmagMbh7takbGfbx", 6},
    {"BTT", "TAFjULxiVgT4qWk6UZwjqwZXTSaGaqnVp4", 18},  {"WIN", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU7", 6},
    {"SUN", "TSSMHYeV2uE9qYH95DqyoCuNCzEL1NvU3S", 18},  {"JST", "TCFLL5dx5ZJdKnWuesXxi1VPwjLVmWZZy9", 18},
};

const TronToken* tronToken(const QString& symbol)
{
    for (const TronToken& token : kTronTokens) {
        if (symbol == QLatin1String(token.symbol)) return &token;
    }
    return nullptr;
}

QString tronAddress(const std::optional<QString>& given, const TronToken* known)
{
    const QString trimmed = given.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    return known ? QString::fromLatin1(known->address) : QString();
}

} // namespace

SunSwapQuoteSource::SunSwapQuoteSource(HttpClient* httpClient) { http.client = httpClient; }

QCoro::Task<QList<SwapQuoteModel>> SunSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    const LiveQuoteHttp transport = http;
    HttpClient* client = transport.resolvedClient();

    const qint64 chainId = request.chainId.value_or(100004);
    if (chainId != 728126428 && chainId != 2494104990 && chainId != 100004)
        throw AppError(QStringLiteral("SunSwap quotes are only available on Tron (chainId=") + QString::number(chainId) +
                       QStringLiteral(")."));

    const QString fromSymbol = request.fromSymbol.trimmed().toUpper();
    const QString toSymbol = request.toSymbol.trimmed().toUpper();
    const TronToken* knownFrom = tronToken(fromSymbol);
    const TronToken* knownTo = tronToken(toSymbol);
    const QString fromAddress = tronAddress(request.fromAddress, knownFrom);
    const QString toAddress = tronAddress(request.toAddress, knownTo);
    if (fromAddress.isEmpty() || toAddress.isEmpty())
        throw AppError(QStringLiteral("SunSwap: token address required for ") + fromSymbol + u'/' + toSymbol + u'.');

    const int fromDecimals = request.fromDecimals.value_or(knownFrom ? knownFrom->decimals : 6);
    const int toDecimals = request.toDecimals.value_or(knownTo ? knownTo->decimals : 6);
    const BigInt amountIn = decimalStringToBaseUnits(swapAmountText(request), fromDecimals);
    if (amountIn <= 0) throw AppError(QStringLiteral("SunSwap: swap amount must be greater than zero."));

    const SwapQuery query = {
        {QStringLiteral("tokenInAddress"), fromAddress},
        {QStringLiteral("tokenOutAddress"), toAddress},
        {QStringLiteral("amountIn"), toDecimalString(amountIn)},
        {QStringLiteral("slippage"), QString::number(request.slippagePct, 'f', 2)},
    };
    HttpRequest httpRequest = transport.request(
        "GET", swapApiUrl(SwapApiHosts::current().sunSwap, QStringLiteral("/v2/path"), query),
        {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}});
    auto fetching = fetchSwapAnswer(client, std::move(httpRequest), QStringLiteral("SunSwap"));
    const QByteArray body = co_await std::move(fetching);

    const QJsonValue dataValue = swapAnswerObject(body).value(QLatin1String("data"));
    if (!dataValue.isObject()) throw AppError(QStringLiteral("SunSwap returned an unexpected response."));
    const QJsonObject data = dataValue.toObject();

    const BigInt output = integerTextField(data.value(QLatin1String("amountOut"))).value_or(BigInt(0));
    if (output <= 0) throw AppError(QStringLiteral("SunSwap returned zero output amount."));

    const std::optional<double> impact = jsonDecimal(data.value(QLatin1String("priceImpact")));
    QStringList hops;
    for (const QJsonValue& entry : data.value(QLatin1String("paths")).toArray()) {
        if (!entry.isObject()) continue;
        const QJsonObject path = entry.toObject();
        QString text = path.value(QLatin1String("label")).toString().trimmed();
        if (text.isEmpty()) text = path.value(QLatin1String("poolAddress")).toString().trimmed();
        if (!text.isEmpty()) hops.append(text);
    }

    SwapQuoteModel quote{
        .provider = QStringLiteral("SunSwap"),
        .route = hops.isEmpty() ? QStringLiteral("SunSwap V2") : QStringLiteral("SunSwap · ") + hops.join(QStringLiteral(" → ")),
        .fromSymbol = fromSymbol,
        .toSymbol = toSymbol,
        .amountIn = request.amount,
        .amountOut = approximateAtomicUnits(output, toDecimals),
        .priceImpactPct = impact && std::isfinite(*impact) ? std::abs(*impact) : 0,
        .networkFeeUsd = 0.002,
        .requiresApproval = fromSymbol != QLatin1String("TRX"),
        .expiresAt = Clock::instance().now().addMSecs(30'000),
        .isIndicative = true,
        .note = QStringLiteral("SunSwap V2 (live indicative)"),
        .executionChainId = chainId,
    };
    quote.minReceived = minimumAfterSlippage(quote.amountOut, request.slippagePct);
    co_return QList<SwapQuoteModel>{quote};
}

} // namespace corvane
