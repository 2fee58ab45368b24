#include "core/onramp/fiat_onramp_service.h"

#include "core/config/api_key_repository.h"
#include "core/onramp/fiat_quote_http.h"
#include "core/onramp/fiat_quote_parsing.h"
#include "core/onramp/fiat_ramp_hosts.h"
#include "core/onramp/fiat_token_table.h"
#include "utils/errors.h"
#include "utils/number_format.h"
#include "utils/url_component.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

using fiatquote::firstDouble;
using fiatquote::parseDouble;
using fiatquote::toMap;

std::optional<QString> transakNetwork(int chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimism");
    case 56: return QStringLiteral("bsc");
    case 137: return QStringLiteral("polygon");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum");
    default: return std::nullopt;
    }
}

std::optional<QString> rampNetwork(int chainId)
{
    const std::optional<QString> name = transakNetwork(chainId);
    if (!name) return std::nullopt;
    return name->toUpper();
}

// What one live step works with, fixed when it starts.
struct LiveContext {
    FiatBuyProviderTerms terms;
    QString apiKey;
    std::chrono::milliseconds timeout{8000};
    FiatBuyQuoteRequest request;
    QString fiat;    // trimmed, upper case
    QString symbol;  // trimmed, upper case
    QString a2;      // the amount with two decimals
};

FiatQuoteModel liveQuote(const LiveContext& c, double cryptoAmount, double fee, double networkFee, QString checkoutUrl)
{
    FiatQuoteModel quote;
    quote.provider = c.terms.displayName;
    quote.fiatCurrency = c.fiat;
    quote.assetSymbol = c.symbol;
    quote.chainId = c.request.chainId;
    quote.fiatAmount = c.request.fiatAmount;
    quote.cryptoAmount = cryptoAmount;
    quote.feeAmount = fee;
    quote.networkFee = networkFee;
    quote.paymentMethods = c.terms.paymentMethods;
    quote.isAvailable = true;
    quote.checkoutUrl = std::move(checkoutUrl);
    quote.isEstimated = false;
    quote.sourceLabel = c.terms.displayName + QStringLiteral(" live quote API");
    if (const auto token = fiatTokenMetaFor(c.request.chainId, c.symbol)) {
        quote.tokenAddress = token->address;
        quote.tokenDecimals = token->decimals;
    }
    return quote;
}

QCoro::Task<std::optional<FiatQuoteModel>> moonPayLive(LiveContext c)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    const QString url = fiatRampLink(hosts.moonPayApi, "/v3/currencies/" + urlComponent(c.symbol.toLower()) + "/buy_quote"
                                                           + fiatQueryString({{QStringLiteral("apiKey"), c.apiKey},
                                                                              {QStringLiteral("baseCurrencyCode"), c.fiat.toLower()},
                                                                              {QStringLiteral("baseCurrencyAmount"), c.a2}}));
    const QString buyPage = fiatRampLink(hosts.moonPayBuy, fiatQueryString({{QStringLiteral("currencyCode"), c.symbol.toLower()},
                                                                            {QStringLiteral("baseCurrencyCode"), c.fiat.toLower()},
                                                                            {QStringLiteral("baseCurrencyAmount"), c.a2}}));
    auto fetching = fetchFiatAnswer(fiatQuoteRequest(url, {}, c.timeout), c.terms.displayName);
    const std::optional<QByteArray> body = co_await std::move(fetching);
    if (!body) co_return std::nullopt;

    QJsonObject map;
    if (!body->trimmed().isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(*body);
        if (!document.isObject()) {
            logUnusableFiatAnswer(c.terms.displayName, QStringLiteral("not an object"));
            co_return std::nullopt;
        }
        map = document.object();
    }
    const std::optional<double> crypto = parseDouble(map.value(QStringLiteral("quoteCurrencyAmount")));
    if (!crypto || !std::isfinite(*crypto) || *crypto <= 0) {
        logUnusableFiatAnswer(c.terms.displayName, QStringLiteral("no positive amount"));
        co_return std::nullopt;
    }
    double fee = 0;
    const std::optional<double> given = parseDouble(map.value(QStringLiteral("feeAmount")));
    if (given && std::isfinite(*given)) {
        fee = *given;
    } else {
        const std::optional<double> charged = parseDouble(map.value(QStringLiteral("baseCurrencyAmount")));
        fee = (charged && std::isfinite(*charged) ? *charged : c.request.fiatAmount) - c.request.fiatAmount;
    }
    co_return liveQuote(c, *crypto, std::max(fee, 0.0), 0, buyPage);
}

// One address of a provider that answers in several shapes: the amount and fees under the
// first of a few keys. None when the answer has no positive amount.
struct AnswerKeys {
    QList<const char*> amount;
    QList<const char*> fee;
    QList<const char*> networkFee;
};

QCoro::Task<std::optional<FiatQuoteModel>> askOneAddress(LiveContext c, QString url, HttpHeaders headers, AnswerKeys keys,
                                                         QString checkoutUrl)
{
    auto fetching = fetchFiatAnswer(fiatQuoteRequest(url, headers, c.timeout), c.terms.displayName);
    const std::optional<QByteArray> body = co_await std::move(fetching);
    if (!body) co_return std::nullopt;
    const std::optional<QJsonObject> map = toMap(*body);
    if (!map) {
        logUnusableFiatAnswer(c.terms.displayName, QStringLiteral("not an object"));
        co_return std::nullopt;
    }
    const std::optional<double> crypto = firstDouble(*map, keys.amount);
    if (!crypto || *crypto <= 0) {
        logUnusableFiatAnswer(c.terms.displayName, QStringLiteral("no positive amount"));
        co_return std::nullopt;
    }
    const double fee = firstDouble(*map, keys.fee).value_or(0);
    const double networkFee = firstDouble(*map, keys.networkFee).value_or(0);
    co_return liveQuote(c, *crypto, fee, networkFee, checkoutUrl);
}

QCoro::Task<std::optional<FiatQuoteModel>> transakLive(LiveContext c, QString network)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    const HttpHeaders headers{{"api-key", c.apiKey.toLatin1()}, {"accept", "application/json"}};
    const AnswerKeys keys{{"cryptoAmount", "toAmount", "quoteAmount", "amountReceived", "amount"},
                          {"totalFee", "fee", "processingFee"},
                          {"networkFee", "gasFee"}};
    const QString checkout = fiatRampLink(hosts.transakCheckout, fiatQueryString({{QStringLiteral("apiKey"), c.apiKey},
                                                                                  {QStringLiteral("fiatCurrency"), c.fiat},
                                                                                  {QStringLiteral("cryptoCurrencyCode"), c.symbol},
                                                                                  {QStringLiteral("network"), network},
                                                                                  {QStringLiteral("fiatAmount"), c.a2}}));
    const QString addresses[] = {
        fiatRampLink(hosts.transakApi, "/api/v2/currencies/price"
                                           + fiatQueryString({{QStringLiteral("fromCurrency"), c.fiat},
                                                              {QStringLiteral("toCurrency"), c.symbol},
                                                              {QStringLiteral("network"), network},
                                                              {QStringLiteral("isBuyOrSell"), QStringLiteral("BUY")},
                                                              {QStringLiteral("paymentMethod"), QStringLiteral("CREDIT_DEBIT_CARD")},
                                                              {QStringLiteral("fromAmount"), c.a2}})),
        fiatRampLink(hosts.transakApi, "/api/v2/price"
                                           + fiatQueryString({{QStringLiteral("fiatCurrency"), c.fiat},
                                                              {QStringLiteral("cryptoCurrency"), c.symbol},
                                                              {QStringLiteral("network"), network},
                                                              {QStringLiteral("fiatAmount"), c.a2}})),
    };
    for (const QString& url : addresses) {
        auto asking = askOneAddress(c, url, headers, keys, checkout);
        std::optional<FiatQuoteModel> quote = co_await std::move(asking);
        if (quote) co_return quote;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<FiatQuoteModel>> rampLive(LiveContext c, QString network)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    const HttpHeaders headers{{"authorization", "Bearer " + c.apiKey.toLatin1()}, {"accept", "application/json"}};
    const AnswerKeys keys{{"cryptoAmount", "receiverAmount", "amount", "quoteAmount"},
                          {"serviceFee", "fee", "totalFee"},
                          {"networkFee", "gasFee"}};
    const QString checkout = fiatRampLink(hosts.rampWeb, "/buy/" + fiatQueryString({{QStringLiteral("fiatCurrency"), c.fiat},
                                                                                    {QStringLiteral("fiatValue"), c.a2},
                                                                                    {QStringLiteral("swapAsset"), c.symbol},
                                                                                    {QStringLiteral("hostApiKey"), c.apiKey}}));
    const QString addresses[] = {
        fiatRampLink(hosts.rampApi,
                     "/api/host-api/quote"
                         + fiatQueryString({{QStringLiteral("fiatCurrency"), c.fiat},
                                            {QStringLiteral("fiatValue"), c.a2},
                                            {QStringLiteral("cryptoAssetSymbol"), c.symbol},
                                            {QStringLiteral("userAddress"), QStringLiteral("0x0000000000000000000000000000000000000000")},
                                            {QStringLiteral("network"), network}})),
        fiatRampLink(hosts.rampApi, "/api/host-api/assets/quote"
                                        + fiatQueryString({{QStringLiteral("fiatCurrency"), c.fiat},
                                                           {QStringLiteral("fiatAmount"), c.a2},
                                                           {QStringLiteral("cryptoCurrency"), c.symbol},
                                                           {QStringLiteral("network"), network}})),
    };
    for (const QString& url : addresses) {
        auto asking = askOneAddress(c, url, headers, keys, checkout);
        std::optional<FiatQuoteModel> quote = co_await std::move(asking);
        if (quote) co_return quote;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<FiatQuoteModel>> loadFrom(FiatOnRampService::Providers adapters, bool liveQuotesEnabled,
                                            FiatBuyQuoteRequest request)
{
    QList<FiatQuoteModel> quotes;
    for (const std::shared_ptr<FiatProviderAdapter>& adapter : adapters) {
        request.liveQuotesEnabled = liveQuotesEnabled;
        try {
            auto asking = adapter->quote(request);
            std::optional<FiatQuoteModel> quote = co_await std::move(asking);
            if (quote) quotes.append(std::move(*quote));
        } catch (...) {
            // One provider's failure costs only its own offer.
        }
    }
    std::stable_sort(quotes.begin(), quotes.end(),
                     [](const FiatQuoteModel& a, const FiatQuoteModel& b) { return a.cryptoAmount > b.cryptoAmount; });
    co_return quotes;
}

QCoro::Task<QList<FiatQuoteModel>> refuseAmount()
{
    throw InvalidArgumentError(QStringLiteral("Fiat amount must be greater than 0"));
    co_return QList<FiatQuoteModel>{};
}

} // namespace

QCoro::Task<std::optional<FiatQuoteModel>> tryLiveBuyQuote(FiatBuyProviderTerms terms, QString apiKey,
                                                           std::chrono::milliseconds timeout, FiatBuyQuoteRequest request)
{
    if (!request.liveQuotesEnabled || apiKey.isEmpty()) co_return std::nullopt;
    LiveContext c;
    c.fiat = request.fiatCurrency.trimmed().toUpper();
    c.symbol = request.assetSymbol.trimmed().toUpper();
    if (!terms.fiatCurrencies.contains(c.fiat) || !terms.assets.contains(c.symbol) || !terms.chains.contains(request.chainId)) {
        co_return std::nullopt;
    }
    c.terms = std::move(terms);
    c.apiKey = std::move(apiKey);
    c.timeout = timeout;
    c.request = std::move(request);
    c.a2 = formatFixedExact(c.request.fiatAmount, 2);

    if (isRestrictedFiatRegion(c.request.regionCode)) {
        FiatQuoteModel unavailable = liveQuote(c, 0, 0, 0, QString());
        unavailable.isAvailable = false;
        co_return unavailable;
    }

    if (c.terms.kind == FiatBuyProviderTerms::Kind::moonPay) {
        auto asking = moonPayLive(c);
        std::optional<FiatQuoteModel> quote = co_await std::move(asking);
        co_return quote;
    }
    const std::optional<QString> network =
        c.terms.kind == FiatBuyProviderTerms::Kind::transak ? transakNetwork(c.request.chainId) : rampNetwork(c.request.chainId);
    // A key that could end its header would let operator text add headers: no request.
    if (!network || !isHeaderSafeKey(c.apiKey)) co_return std::nullopt;
    if (c.terms.kind == FiatBuyProviderTerms::Kind::transak) {
        auto asking = transakLive(c, *network);
        std::optional<FiatQuoteModel> quote = co_await std::move(asking);
        co_return quote;
    }
    auto asking = rampLive(c, *network);
    std::optional<FiatQuoteModel> quote = co_await std::move(asking);
    co_return quote;
}

FiatOnRampService::FiatOnRampService(std::optional<Providers> providers, bool liveQuotesEnabled)
    : m_liveQuotesEnabled(liveQuotesEnabled)
{
    if (providers) {
        m_providers = std::move(*providers);
    } else {
        m_providers = {std::make_shared<MoonPayAdapter>(), std::make_shared<TransakAdapter>(), std::make_shared<RampAdapter>()};
    }
}

QCoro::Task<FiatOnRampService> FiatOnRampService::create(TransakConfig config)
{
    auto readingMoonPay = ApiKeyRepository::getMoonPayApiKey();
    const QString moonPayKey = co_await std::move(readingMoonPay);
    QString transakKey = config.apiKey.trimmed();
    if (!config.enabled || transakKey.isEmpty()) {
        auto readingTransak = ApiKeyRepository::getTransakApiKey();
        transakKey = co_await std::move(readingTransak);
    }
    auto readingRamp = ApiKeyRepository::getRampApiKey();
    const QString rampKey = co_await std::move(readingRamp);
    const bool live = !moonPayKey.isEmpty() || !transakKey.isEmpty() || !rampKey.isEmpty();
    co_return FiatOnRampService(Providers{std::make_shared<MoonPayAdapter>(moonPayKey), std::make_shared<TransakAdapter>(transakKey),
                                          std::make_shared<RampAdapter>(rampKey)},
                                live);
}

QCoro::Task<QList<FiatQuoteModel>> FiatOnRampService::loadQuotes(QString assetSymbol, int chainId, QSet<QString> enabledProviderIds,
                                                                 QString fiatCurrency, QString regionCode, double fiatAmount,
                                                                 std::optional<double> fiatPerUsd) const
{
    // Not a number and infinity are no amounts: either would price every estimate as nonsense.
    if (!std::isfinite(fiatAmount) || fiatAmount <= 0) return refuseAmount();
    Providers chosen;
    for (const auto& adapter : m_providers) {
        if (enabledProviderIds.isEmpty() || enabledProviderIds.contains(adapter->id())) chosen.append(adapter);
    }
    FiatBuyQuoteRequest request;
    request.assetSymbol = std::move(assetSymbol);
    request.chainId = chainId;
    request.fiatCurrency = std::move(fiatCurrency);
    request.regionCode = std::move(regionCode);
    request.fiatAmount = fiatAmount;
    request.fiatPerUsd = fiatPerUsd;
    return loadFrom(std::move(chosen), m_liveQuotesEnabled, std::move(request));
}

QStringList FiatOnRampService::missingLiveProviderIds() const
{
    QStringList out;
    for (const auto& adapter : m_providers) {
        if (adapter->quoteMode() == FiatQuoteMode::live && !adapter->hasApiKeyConfigured()) out.append(adapter->id());
    }
    return out;
}

QStringList FiatOnRampService::missingLiveProviderNames() const
{
    QStringList out;
    for (const auto& adapter : m_providers) {
        if (adapter->quoteMode() == FiatQuoteMode::live && !adapter->hasApiKeyConfigured()) out.append(adapter->displayName());
    }
    return out;
}

} // namespace corvane
