#include "core/onramp/fiat_offramp_service.h"

#include "core/config/api_key_repository.h"
#include "core/onramp/fiat_provider_adapter.h"
#include "core/onramp/fiat_quote_http.h"
#include "core/onramp/fiat_ramp_hosts.h"
#include "core/onramp/fiat_token_table.h"
#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/number_format.h"
#include "utils/url_component.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

const QSet<QString> kSellFiats{QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")};

FiatSellProviderTerms moonPaySellTerms()
{
    return {FiatSellProviderTerms::Kind::moonPay,
            QStringLiteral("MoonPay"),
            kSellFiats,
            {QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("USDC"), QStringLiteral("USDT")},
            true,
            0.015,
            2,
            QStringLiteral("Bank transfer"),
            {{QStringLiteral("ETH"), 2500.0}, {QStringLiteral("BTC"), 42000.0}, {QStringLiteral("USDC"), 1.0}, {QStringLiteral("USDT"), 1.0}}};
}

FiatSellProviderTerms transakSellTerms()
{
    return {FiatSellProviderTerms::Kind::transak,
            QStringLiteral("Transak"),
            kSellFiats,
            {QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("USDC")},
            true,
            0.01,
            2,
            QStringLiteral("Bank transfer"),
            {{QStringLiteral("ETH"), 2500.0}, {QStringLiteral("BTC"), 42000.0}, {QStringLiteral("USDC"), 1.0}}};
}

FiatSellProviderTerms rampSellTerms()
{
    return {FiatSellProviderTerms::Kind::ramp,
            QStringLiteral("Ramp Network"),
            kSellFiats,
            {QStringLiteral("ETH"), QStringLiteral("USDC")},
            false,
            0.008,
            1.5,
            QStringLiteral("Bank transfer, Card"),
            {{QStringLiteral("ETH"), 2500.0}, {QStringLiteral("USDC"), 1.0}}};
}

double usdExchangeRate(const QString& fiat)
{
    if (fiat == QLatin1String("EUR")) return 0.92;
    if (fiat == QLatin1String("GBP")) return 0.79;
    return 1.0;
}

// What one sell quote works with, fixed when it starts.
struct SellContext {
    FiatSellProviderTerms terms;
    QString apiKey;
    std::chrono::milliseconds timeout{8000};
    QString asset;       // upper case
    QString fiat;        // upper case
    QString amountText;  // shortest decimal text
    FiatSellQuoteRequest request;
};

FiatQuoteModel sellQuote(const SellContext& c, double payout, double fee, double networkFee, bool estimated, QString label,
                         QString checkoutUrl)
{
    FiatQuoteModel quote;
    quote.provider = c.terms.provider;
    quote.fiatCurrency = c.fiat;
    quote.assetSymbol = c.asset;
    quote.chainId = 1;
    quote.fiatAmount = payout;
    quote.cryptoAmount = c.request.amount;
    quote.feeAmount = fee;
    quote.networkFee = networkFee;
    quote.paymentMethods = c.terms.paymentMethods;
    quote.isAvailable = true;
    quote.checkoutUrl = std::move(checkoutUrl);
    quote.isEstimated = estimated;
    quote.sourceLabel = std::move(label);
    return quote;
}

FiatQuoteModel estimate(const SellContext& c, QString label, QString checkoutUrl)
{
    const double gross = c.terms.usdPrices.value(c.asset, 1.0) * c.request.amount * usdExchangeRate(c.fiat);
    const double fee = gross * c.terms.feeRate;
    const double payout = std::max(0.0, gross - fee - c.terms.networkFee);
    return sellQuote(c, payout, fee, c.terms.networkFee, true, std::move(label), std::move(checkoutUrl));
}

// A field of a live answer: 0 when absent or null, the number when it is one, none otherwise.
std::optional<double> numberField(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return 0.0;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
    return value.toDouble();
}

QCoro::Task<FiatQuoteModel> moonPaySell(SellContext c)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    const QString estimateLink = fiatRampLink(hosts.moonPaySell, fiatQueryString({{QStringLiteral("baseCurrencyCode"), c.asset.toLower()},
                                                                                  {QStringLiteral("baseCurrencyAmount"), c.amountText},
                                                                                  {QStringLiteral("quoteCurrencyCode"), c.fiat.toLower()},
                                                                                  {QStringLiteral("walletAddress"), c.request.walletAddress}}));
    if (!c.request.liveQuotesEnabled || c.apiKey.isEmpty()) {
        co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    }
    const QString url = fiatRampLink(hosts.moonPayApi, "/v3/currencies/" + urlComponent(c.asset.toLower()) + "/sell_quote"
                                                           + fiatQueryString({{QStringLiteral("baseCurrencyCode"), c.asset.toLower()},
                                                                              {QStringLiteral("baseCurrencyAmount"), c.amountText},
                                                                              {QStringLiteral("quoteCurrencyCode"), c.fiat.toLower()},
                                                                              {QStringLiteral("apiKey"), c.apiKey}}));
    auto fetching = fetchFiatAnswer(fiatQuoteRequest(url, {}, c.timeout), c.terms.provider);
    const std::optional<QByteArray> body = co_await std::move(fetching);
    if (!body) co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject()) {
        logUnusableFiatAnswer(c.terms.provider, body->trimmed().isEmpty() ? QStringLiteral("Empty response") : QStringLiteral("not an object"));
        co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    }
    const QJsonObject map = document.object();
    const std::optional<double> payout = numberField(map, "quoteCurrencyAmount");
    const std::optional<double> fee = numberField(map, "feeAmount");
    const std::optional<double> networkFee = numberField(map, "networkFeeAmount");
    if (!payout || !fee || !networkFee) {
        logUnusableFiatAnswer(c.terms.provider, QStringLiteral("an amount is no number"));
        co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    }
    const QString link = fiatRampLink(hosts.moonPaySell, fiatQueryString({{QStringLiteral("apiKey"), c.apiKey},
                                                                          {QStringLiteral("baseCurrencyCode"), c.asset.toLower()},
                                                                          {QStringLiteral("baseCurrencyAmount"), c.amountText},
                                                                          {QStringLiteral("quoteCurrencyCode"), c.fiat.toLower()},
                                                                          {QStringLiteral("walletAddress"), c.request.walletAddress}}));
    co_return sellQuote(c, *payout, *fee, *networkFee, false, QStringLiteral("MoonPay live sell API"), link);
}

QCoro::Task<FiatQuoteModel> transakSell(SellContext c)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    const QString estimateLink = fiatRampLink(hosts.transakCheckout, fiatQueryString({{QStringLiteral("cryptoCurrencyCode"), c.asset},
                                                                                      {QStringLiteral("cryptoAmount"), c.amountText},
                                                                                      {QStringLiteral("defaultFiatCurrency"), c.fiat},
                                                                                      {QStringLiteral("isSell"), QStringLiteral("true")},
                                                                                      {QStringLiteral("walletAddress"), c.request.walletAddress}}));
    // A key that could end its header would let operator text add headers: estimate only.
    if (!c.request.liveQuotesEnabled || c.apiKey.isEmpty() || !isHeaderSafeKey(c.apiKey)) {
        co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    }
    const QString url = fiatRampLink(hosts.transakApi, "/api/v2/currencies/price"
                                                           + fiatQueryString({{QStringLiteral("partnerApiKey"), c.apiKey},
                                                                              {QStringLiteral("cryptoCurrency"), c.asset},
                                                                              {QStringLiteral("fiatCurrency"), c.fiat},
                                                                              {QStringLiteral("cryptoAmount"), c.amountText},
                                                                              {QStringLiteral("isBuyOrSell"), QStringLiteral("SELL")},
                                                                              {QStringLiteral("network"), QStringLiteral("ethereum")}}));
    const HttpHeaders headers{{"api-key", c.apiKey.toLatin1()}, {"accept", "application/json"}};
    auto fetching = fetchFiatAnswer(fiatQuoteRequest(url, headers, c.timeout), c.terms.provider);
    const std::optional<QByteArray> body = co_await std::move(fetching);
    if (!body) co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    const QJsonValue response = QJsonDocument::fromJson(*body).object().value(QStringLiteral("response"));
    if (!response.isObject()) {
        logUnusableFiatAnswer(c.terms.provider, QStringLiteral("Empty response"));
        co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    }
    const std::optional<double> payout = numberField(response.toObject(), "fiatAmount");
    const std::optional<double> fee = numberField(response.toObject(), "totalFee");
    if (!payout || !fee) {
        logUnusableFiatAnswer(c.terms.provider, QStringLiteral("an amount is no number"));
        co_return estimate(c, QStringLiteral("Internal reference pricing"), estimateLink);
    }
    const QString link = fiatRampLink(hosts.transakCheckout, fiatQueryString({{QStringLiteral("apiKey"), c.apiKey},
                                                                              {QStringLiteral("cryptoCurrencyCode"), c.asset},
                                                                              {QStringLiteral("cryptoAmount"), c.amountText},
                                                                              {QStringLiteral("defaultFiatCurrency"), c.fiat},
                                                                              {QStringLiteral("isSell"), QStringLiteral("true")},
                                                                              {QStringLiteral("walletAddress"), c.request.walletAddress}}));
    co_return sellQuote(c, *payout, *fee, 0, false, QStringLiteral("Transak live sell API"), link);
}

FiatQuoteModel rampSell(const SellContext& c)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    if (c.apiKey.isEmpty()) {
        return estimate(c, QStringLiteral("Internal reference pricing"),
                        fiatRampLink(hosts.rampSell, fiatQueryString({{QStringLiteral("hostAppName"), QStringLiteral("Corvane")}})));
    }
    const int decimals = c.asset == QLatin1String("USDC") ? fiatTokenMetaFor(1, c.asset).value_or(FiatTokenMeta{QString(), 6}).decimals : 18;
    const QString link = fiatRampLink(hosts.rampSell, fiatQueryString({{QStringLiteral("hostApiKey"), c.apiKey},
                                                                       {QStringLiteral("hostAppName"), QStringLiteral("Corvane")},
                                                                       {QStringLiteral("swapAsset"), c.asset + QStringLiteral("_ETH")},
                                                                       {QStringLiteral("swapAmount"), fiatSellSmallestUnits(c.request.amount, decimals)},
                                                                       {QStringLiteral("offrampWebhookV3Url"), QString()},
                                                                       {QStringLiteral("userAddress"), c.request.walletAddress}}));
    return estimate(c, QStringLiteral("Ramp Network (estimated)"), link);
}

QCoro::Task<std::optional<FiatQuoteModel>> sellQuoteWith(FiatSellProviderTerms terms, QString apiKey,
                                                         std::chrono::milliseconds timeout, FiatSellQuoteRequest request)
{
    SellContext c;
    c.asset = request.assetSymbol.toUpper();
    c.fiat = request.fiatCurrency.toUpper();
    if (!terms.fiatCurrencies.contains(c.fiat) || !terms.assets.contains(c.asset)) co_return std::nullopt;
    if (terms.refusesRestrictedRegions) {
        const QString region = request.regionCode.toUpper();
        if (region == QLatin1String("KP") || region == QLatin1String("IR") || region == QLatin1String("SY")) co_return std::nullopt;
    }
    c.terms = std::move(terms);
    c.apiKey = std::move(apiKey);
    c.timeout = timeout;
    c.amountText = formatShortestDecimal(request.amount);
    c.request = std::move(request);
    if (c.terms.kind == FiatSellProviderTerms::Kind::moonPay) {
        auto asking = moonPaySell(c);
        FiatQuoteModel quote = co_await std::move(asking);
        co_return quote;
    }
    if (c.terms.kind == FiatSellProviderTerms::Kind::transak) {
        auto asking = transakSell(c);
        FiatQuoteModel quote = co_await std::move(asking);
        co_return quote;
    }
    co_return rampSell(c);
}

// One adapter's answer; its failure counts as no quote.
QCoro::Task<std::optional<FiatQuoteModel>> guarded(std::shared_ptr<FiatOffRampAdapter> adapter, FiatSellQuoteRequest request)
{
    try {
        auto asking = adapter->quote(std::move(request));
        std::optional<FiatQuoteModel> quote = co_await std::move(asking);
        co_return quote;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<FiatQuoteModel>> gather(FiatOffRampService::Adapters adapters, FiatSellQuoteRequest request)
{
    // Tasks start when made: every request is on its way before the first answer is awaited.
    std::vector<QCoro::Task<std::optional<FiatQuoteModel>>> running;
    running.reserve(static_cast<std::size_t>(adapters.size()));
    for (const auto& adapter : adapters) running.push_back(guarded(adapter, request));
    QList<FiatQuoteModel> quotes;
    for (auto& task : running) {
        std::optional<FiatQuoteModel> quote = co_await std::move(task);
        if (quote) quotes.append(std::move(*quote));
    }
    std::stable_sort(quotes.begin(), quotes.end(),
                     [](const FiatQuoteModel& a, const FiatQuoteModel& b) { return a.fiatAmount > b.fiatAmount; });
    co_return quotes;
}

QCoro::Task<QList<FiatQuoteModel>> noQuotes() { co_return QList<FiatQuoteModel>{}; }

} // namespace

QCoro::Task<std::optional<FiatQuoteModel>> FiatOffRampAdapter::quote(QString assetSymbol, QString fiatCurrency, bool liveQuotesEnabled,
                                                                     QString regionCode, QString walletAddress, double amount)
{
    FiatSellQuoteRequest request;
    request.assetSymbol = std::move(assetSymbol);
    request.fiatCurrency = std::move(fiatCurrency);
    request.liveQuotesEnabled = liveQuotesEnabled;
    request.regionCode = std::move(regionCode);
    request.walletAddress = std::move(walletAddress);
    request.amount = amount;
    return quote(std::move(request));
}

FiatSellAdapter::FiatSellAdapter(FiatSellProviderTerms terms, QString apiKey) : m_terms(std::move(terms)), m_apiKey(std::move(apiKey)) {}

QCoro::Task<std::optional<FiatQuoteModel>> FiatSellAdapter::quote(FiatSellQuoteRequest request)
{
    return sellQuoteWith(m_terms, m_apiKey, m_requestTimeout, std::move(request));
}

MoonPaySellAdapter::MoonPaySellAdapter(QString apiKey) : FiatSellAdapter(moonPaySellTerms(), std::move(apiKey)) {}

TransakSellAdapter::TransakSellAdapter(QString apiKey) : FiatSellAdapter(transakSellTerms(), std::move(apiKey)) {}

RampSellAdapter::RampSellAdapter(QString apiKey) : FiatSellAdapter(rampSellTerms(), std::move(apiKey)) {}

FiatOffRampService::FiatOffRampService(std::optional<Adapters> adapters, bool liveQuotesEnabled) : m_liveQuotesEnabled(liveQuotesEnabled)
{
    if (adapters) {
        m_adapters = std::move(*adapters);
    } else {
        m_adapters = {std::make_shared<MoonPaySellAdapter>(), std::make_shared<TransakSellAdapter>(), std::make_shared<RampSellAdapter>()};
    }
}

QCoro::Task<FiatOffRampService> FiatOffRampService::create()
{
    auto readingMoonPay = ApiKeyRepository::getMoonPayApiKey();
    const QString moonPayKey = co_await std::move(readingMoonPay);
    auto readingTransak = ApiKeyRepository::getTransakApiKey();
    const QString transakKey = co_await std::move(readingTransak);
    auto readingRamp = ApiKeyRepository::getRampApiKey();
    const QString rampKey = co_await std::move(readingRamp);
    const bool live = !moonPayKey.isEmpty() || !transakKey.isEmpty() || !rampKey.isEmpty();
    co_return FiatOffRampService(Adapters{std::make_shared<MoonPaySellAdapter>(moonPayKey), std::make_shared<TransakSellAdapter>(transakKey),
                                          std::make_shared<RampSellAdapter>(rampKey)},
                                 live);
}

QCoro::Task<QList<FiatQuoteModel>> FiatOffRampService::getQuotes(QString assetSymbol, QString fiatCurrency, QString regionCode,
                                                                 QString walletAddress, double amount) const
{
    // Infinity passes "above 0" but prices nothing; not a number fails it anyway.
    if (!std::isfinite(amount) || amount <= 0) return noQuotes();
    FiatSellQuoteRequest request;
    request.assetSymbol = std::move(assetSymbol);
    request.fiatCurrency = std::move(fiatCurrency);
    request.liveQuotesEnabled = m_liveQuotesEnabled;
    request.regionCode = std::move(regionCode);
    request.walletAddress = std::move(walletAddress);
    request.amount = amount;
    return gather(m_adapters, std::move(request));
}

bool FiatOffRampService::hasLiveProviders() const
{
    if (!m_liveQuotesEnabled) return false;
    return std::any_of(m_adapters.begin(), m_adapters.end(), [](const auto& adapter) { return adapter->hasApiKeyConfigured(); });
}

QString fiatSellSmallestUnits(double amount, int decimals)
{
    if (!std::isfinite(amount) || amount <= 0) return QStringLiteral("0");
    const std::optional<BigInt> units = tryParseDecimalToAtomicUnits(formatShortestDecimal(amount), decimals);
    return units ? toDecimalString(*units) : QStringLiteral("0");
}

} // namespace corvane
