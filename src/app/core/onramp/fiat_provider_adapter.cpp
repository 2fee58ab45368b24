/*
 * Prices crypto purchases for MoonPay, Transak and Ramp, which differ here only in their terms and
 * checkout page. A quote call copies the adapter's terms, key and time limit into quoteWith, which
 * asks tryLiveBuyQuote first and turns to buildEstimatedBuyQuote when no live answer comes. The
 * estimate awaits nothing: it takes the fees off the fiat amount, converts the rest to dollars and
 * divides by a fixed reference price. An empty result means that neither way gave a quote.
 */
#include "core/onramp/fiat_provider_adapter.h"

#include "core/onramp/fiat_ramp_hosts.h"
#include "core/onramp/fiat_token_table.h"
#include "utils/number_format.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// All three sets of terms take this one set, so a chain added here is open to estimates from every
// provider at once.
const QSet<int> kBuyChains{1, 56, 137, 42161, 10, 8453};

FiatBuyProviderTerms moonPayTerms()
{
    // The values are matched to the fields of FiatBuyProviderTerms by position. The last two are
    // both doubles, the fee rate (0.038 is 3.8 %) and then the flat dollar fee, so swapping them
    // would still compile and misprice every estimate.
    return {FiatBuyProviderTerms::Kind::moonPay,
            QStringLiteral("moonpay"),
            QStringLiteral("MoonPay"),
            QStringLiteral("Card, Apple Pay"),
            {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY")},
            {QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("USDT"), QStringLiteral("MATIC"), QStringLiteral("BNB")},
            kBuyChains,
            0.038,
            1.89};
}

FiatBuyProviderTerms transakTerms()
{
    return {FiatBuyProviderTerms::Kind::transak,
            QStringLiteral("transak"),
            QStringLiteral("Transak"),
            QStringLiteral("Card, Bank transfer"),
            {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY")},
            {QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("USDT"), QStringLiteral("MATIC"), QStringLiteral("BNB")},
            kBuyChains,
            0.032,
            2.12};
}

FiatBuyProviderTerms rampTerms()
{
    // Without JPY and USDT in these sets, Ramp gives no estimate for them, while the other two
    // providers can.
    return {FiatBuyProviderTerms::Kind::ramp,
            QStringLiteral("ramp"),
            QStringLiteral("Ramp"),
            QStringLiteral("Card, SEPA"),
            {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")},
            {QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("MATIC"), QStringLiteral("BNB")},
            kBuyChains,
            0.029,
            1.57};
}

// A kind without its own case ends at the Ramp page, so a new provider needs a case here as well
// as its terms.
QUrl estimateCheckoutPage(FiatBuyProviderTerms::Kind kind)
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    switch (kind) {
    case FiatBuyProviderTerms::Kind::moonPay:
        return hosts.moonPayBuy;
    case FiatBuyProviderTerms::Kind::transak:
        return hosts.transakCheckout;
    case FiatBuyProviderTerms::Kind::ramp:
        break;
    }
    return hosts.rampWeb;
}

QString liveLabelOf(const FiatBuyProviderTerms& terms) { return terms.displayName + QStringLiteral(" live quote API"); }

QString fallbackLabelOf(const FiatBuyProviderTerms& terms)
{
    return terms.displayName + QStringLiteral(" live quote unavailable, fallback estimate");
}

// Takes everything by value because the coroutine can still be suspended after its caller has
// returned, when references to the adapter or the request could dangle. The live call gets copies
// too, since terms and request are needed again for the estimate.
QCoro::Task<std::optional<FiatQuoteModel>> quoteWith(FiatBuyProviderTerms terms, QString apiKey,
                                                     std::chrono::milliseconds timeout, FiatBuyQuoteRequest request)
{
    auto live = tryLiveBuyQuote(terms, apiKey, timeout, request);
    std::optional<FiatQuoteModel> answer = co_await std::move(live);
    if (answer) co_return answer;
    const QString label = request.liveQuotesEnabled && !apiKey.isEmpty()
                              ? fallbackLabelOf(terms)
                              : (apiKey.trimmed().isEmpty() ? QStringLiteral("Internal reference pricing") : liveLabelOf(terms));
    co_return buildEstimatedBuyQuote(terms, request, label);
}

} // namespace

// Forwards to the virtual overload, so a subclass implements only that one. This form has no
// fiatPerUsd and leaves it unset: a EUR request can then be answered live but never by an
// estimate.
QCoro::Task<std::optional<FiatQuoteModel>> FiatProviderAdapter::quote(QString assetSymbol, int chainId, QString fiatCurrency,
                                                                      bool liveQuotesEnabled, QString regionCode, double fiatAmount)
{
    FiatBuyQuoteRequest request;
    request.assetSymbol = std::move(assetSymbol);
    request.chainId = chainId;
    request.fiatCurrency = std::move(fiatCurrency);
    request.liveQuotesEnabled = liveQuotesEnabled;
    request.regionCode = std::move(regionCode);
    request.fiatAmount = fiatAmount;
    return quote(std::move(request));
}

FiatBuyAdapter::FiatBuyAdapter(FiatBuyProviderTerms terms, QString apiKey) : m_terms(std::move(terms)), m_apiKey(std::move(apiKey)) {}

QString FiatBuyAdapter::sourceLabel() const
{
    return hasApiKeyConfigured() ? liveLabel() : QStringLiteral("Internal reference pricing");
}

QString FiatBuyAdapter::liveLabel() const { return liveLabelOf(m_terms); }

QString FiatBuyAdapter::fallbackLabel() const { return fallbackLabelOf(m_terms); }

// Not a coroutine itself: it copies the members into quoteWith's parameters before returning, so
// the running task holds no pointer to this adapter. A later setRequestTimeout affects only later
// calls.
QCoro::Task<std::optional<FiatQuoteModel>> FiatBuyAdapter::quote(FiatBuyQuoteRequest request)
{
    return quoteWith(m_terms, m_apiKey, m_requestTimeout, std::move(request));
}

MoonPayAdapter::MoonPayAdapter(QString apiKey) : FiatBuyAdapter(moonPayTerms(), std::move(apiKey)) {}

TransakAdapter::TransakAdapter(QString apiKey) : FiatBuyAdapter(transakTerms(), std::move(apiKey)) {}

RampAdapter::RampAdapter(QString apiKey) : FiatBuyAdapter(rampTerms(), std::move(apiKey)) {}

// An unknown symbol counts as a one-dollar coin. An asset worth anything else therefore needs a
// line here before it joins a provider's asset set, or its estimates will be far off.
double fiatReferenceUsdPrice(const QString& symbol)
{
    const QString s = symbol.trimmed().toUpper();
    if (s == QLatin1String("ETH")) return 3400.0;
    if (s == QLatin1String("MATIC")) return 0.95;
    if (s == QLatin1String("BNB")) return 560.0;
    return 1.0;  // USDC, USDT, DAI and anything unknown
}

// An empty or unknown region code counts as unrestricted.
bool isRestrictedFiatRegion(const QString& regionCode)
{
    const QString region = regionCode.trimmed().toUpper();
    return region == QLatin1String("KP") || region == QLatin1String("IR") || region == QLatin1String("SY");
}

std::optional<FiatQuoteModel> buildEstimatedBuyQuote(const FiatBuyProviderTerms& terms, const FiatBuyQuoteRequest& request,
                                                     const QString& label)
{
    const QString fiat = request.fiatCurrency.trimmed().toUpper();
    const QString symbol = request.assetSymbol.trimmed().toUpper();
    // The sets hold upper-case codes and the lookup is exact, so it relies on the trimming and
    // upper-casing above: " eth " matches as ETH.
    if (!terms.fiatCurrencies.contains(fiat) || !terms.assets.contains(symbol) || !terms.chains.contains(request.chainId)) {
        return std::nullopt;
    }

    FiatQuoteModel quote;
    quote.provider = terms.displayName;
    quote.fiatCurrency = fiat;
    quote.assetSymbol = symbol;
    quote.chainId = request.chainId;
    quote.fiatAmount = request.fiatAmount;
    quote.paymentMethods = terms.paymentMethods;
    quote.isEstimated = true;
    quote.sourceLabel = label;

    // Tested before the exchange rate, so a restricted region gets an unavailable quote even for
    // yen without a rate. The quote returns with no amounts, fees or checkout link filled in.
    if (isRestrictedFiatRegion(request.regionCode)) {
        quote.isAvailable = false;
        return quote;
    }

    // Reference prices and the flat network fee are in dollars: without the currency's rate
    // the estimate would price yen as dollars, so there is none.
    double fiatPerUsd = 1.0;
    if (fiat != QLatin1String("USD")) {
        // The finite test is needed beside the comparison, because NaN <= 0 is false and would let
        // NaN through into the division below.
        if (!request.fiatPerUsd || !std::isfinite(*request.fiatPerUsd) || *request.fiatPerUsd <= 0) return std::nullopt;
        fiatPerUsd = *request.fiatPerUsd;
    }

    // All three values are in the request's currency, so the flat dollar fee is converted first.
    // For 15000 JPY at 150 through MoonPay, the fee is 570, the network fee 283.5 and the net
    // 14146.5; that is 94.31 dollars, or about 0.0277 ETH at 3400. When the fees exceed the
    // amount, the net stops at 0 instead of going negative.
    const double fee = terms.feeRate * request.fiatAmount;
    const double networkFee = terms.networkFeeUsd * fiatPerUsd;
    const double net = std::max(0.0, request.fiatAmount - (fee + networkFee));
    quote.cryptoAmount = net / fiatPerUsd / fiatReferenceUsdPrice(symbol);
    quote.feeAmount = fee;
    quote.networkFee = networkFee;
    quote.isAvailable = true;
    quote.checkoutUrl = fiatRampLink(estimateCheckoutPage(terms.kind),
                                     "/" + fiatQueryString({{QStringLiteral("fiatCurrency"), fiat},
                                                            {QStringLiteral("fiatAmount"), formatFixedExact(request.fiatAmount, 2)},
                                                            {QStringLiteral("cryptoCurrency"), symbol},
                                                            {QStringLiteral("network"), QString::number(request.chainId)}}));
    // A pair missing from the token table still gets its quote, only without token address and
    // decimals.
    if (const auto token = fiatTokenMetaFor(request.chainId, symbol)) {
        quote.tokenAddress = token->address;
        quote.tokenDecimals = token->decimals;
    }
    return quote;
}

} // namespace corvane
