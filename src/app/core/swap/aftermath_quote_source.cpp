#include "core/swap/aftermath_quote_source.h"

#include "core/price/price_json.h"
#include "core/swap/swap_api_hosts.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace corvane {

namespace {

struct SuiCoin {
    const char* symbol;
    const char* coinType;
    int decimals;
};

constexpr SuiCoin kSuiCoins[] = {
    {"SUI", "0x2::sui::SUI", 9},
    {"USDC", "0x5d4b302506645c37ff133b98c4b50a5ae14841659738d6d733d59d0d217a93bf::coin::COIN", 6},
    {"USDT", "0xc060006111016b8a020ad5b33834984a437aaa7d3c74c18e09a95d48aceab08c::coin::COIN", 6},
    // Kept as the router knows it, without a module suffix.
    {"WETH", "0xaf8cd5edc19c4512f4259f0bee101a40d41ebed738ade5874359610ef8523", 8},
};

const SuiCoin* suiCoin(const QString& symbol)
{
    for (const SuiCoin& coin : kSuiCoins) {
        if (symbol == QLatin1String(coin.symbol)) return &coin;
    }
    return nullptr;
}

QString coinType(const std::optional<QString>& given, const SuiCoin* known)
{
    const QString trimmed = given.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    return known ? QString::fromLatin1(known->coinType) : QString();
}

} // namespace

AftermathQuoteSource::AftermathQuoteSource(HttpClient* httpClient) { http.client = httpClient; }

QCoro::Task<QList<SwapQuoteModel>> AftermathQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    const LiveQuoteHttp transport = http;
    HttpClient* client = transport.resolvedClient();

    const qint64 chainId = request.chainId.value_or(100003);
    if (chainId != 784 && chainId != 100003)
        throw AppError(QStringLiteral("Aftermath quotes are only available on Sui (chainId=") + QString::number(chainId) +
                       QStringLiteral(")."));

    const QString fromSymbol = request.fromSymbol.trimmed().toUpper();
    const QString toSymbol = request.toSymbol.trimmed().toUpper();
    const SuiCoin* knownFrom = suiCoin(fromSymbol);
    const SuiCoin* knownTo = suiCoin(toSymbol);
    const QString fromType = coinType(request.fromAddress, knownFrom);
    const QString toType = coinType(request.toAddress, knownTo);
    if (fromType.isEmpty() || toType.isEmpty())
        throw AppError(QStringLiteral("Aftermath: coin type required for ") + fromSymbol + u'/' + toSymbol + u'.');

    const int fromDecimals = request.fromDecimals.value_or(knownFrom ? knownFrom->decimals : 9);
    const int toDecimals = request.toDecimals.value_or(knownTo ? knownTo->decimals : 9);
    const BigInt amountIn = decimalStringToBaseUnits(swapAmountText(request), fromDecimals);
    if (amountIn <= 0) throw AppError(QStringLiteral("Aftermath: swap amount must be greater than zero."));

    const SwapQuery query = {
        {QStringLiteral("coinInType"), fromType},
        {QStringLiteral("coinOutType"), toType},
        {QStringLiteral("coinInAmount"), toDecimalString(amountIn)},
        {QStringLiteral("slippage"), QString::number(request.slippagePct / 100, 'f', 4)},
    };
    HttpRequest httpRequest = transport.request(
        "GET", swapApiUrl(SwapApiHosts::current().aftermath, QStringLiteral("/api/router/trades"), query),
        {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}});
    auto fetching = fetchSwapAnswer(client, std::move(httpRequest), QStringLiteral("Aftermath"));
    const QByteArray body = co_await std::move(fetching);

    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) throw AppError(QStringLiteral("Aftermath returned an unexpected response."));
    const QJsonObject answer = document.object();

    const QJsonValue coinOut = answer.value(QLatin1String("coinOut"));
    const QJsonValue outputValue =
        coinOut.isObject() ? coinOut.toObject().value(QLatin1String("amount")) : answer.value(QLatin1String("amountOut"));
    const BigInt output = integerTextField(outputValue).value_or(BigInt(0));
    if (output <= 0) throw AppError(QStringLiteral("Aftermath returned zero output amount."));

    const std::optional<double> impact = jsonDecimal(answer.value(QLatin1String("priceImpact")));
    QStringList pools;
    for (const QJsonValue& route : answer.value(QLatin1String("routes")).toArray()) {
        for (const QJsonValue& entry : route.toObject().value(QLatin1String("pools")).toArray()) {
            if (!entry.isObject()) continue;
            const QJsonObject pool = entry.toObject();
            QString text = pool.value(QLatin1String("name")).toString().trimmed();
            if (text.isEmpty()) text = pool.value(QLatin1String("poolId")).toString().trimmed();
            if (!text.isEmpty() && !pools.contains(text)) pools.append(text);
        }
    }

    SwapQuoteModel quote{
        .provider = QStringLiteral("Aftermath"),
        .route = pools.isEmpty() ? QStringLiteral("Aftermath") : QStringLiteral("Aftermath · ") + pools.join(QStringLiteral(" → ")),
        .fromSymbol = fromSymbol,
        .toSymbol = toSymbol,
        .amountIn = request.amount,
        .amountOut = approximateAtomicUnits(output, toDecimals),
        .priceImpactPct = impact && std::isfinite(*impact) ? std::abs(*impact) : 0,
        .networkFeeUsd = 0.01,
        .requiresApproval = false,
        .expiresAt = Clock::instance().now().addMSecs(30'000),
        .isIndicative = true,
        .note = QStringLiteral("Aftermath Finance (live indicative)"),
        .executionChainId = chainId,
    };
    quote.minReceived = minimumAfterSlippage(quote.amountOut, request.slippagePct);
    co_return QList<SwapQuoteModel>{quote};
}

} // namespace corvane
