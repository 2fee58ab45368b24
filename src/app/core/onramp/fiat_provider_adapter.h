#pragma once

#include "models/fiat_quote_model.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

/// The operator's Transak settings. `apiKey` is kept trimmed and `environment` upper case
/// ("PRODUCTION" or "STAGING").
struct TransakConfig {
    QString apiKey;
    QString environment = QStringLiteral("PRODUCTION");
    QString fiatCurrency = QStringLiteral("USD");
    bool enabled = false;

    bool operator==(const TransakConfig&) const = default;
};

/// What one buy quote is asked for. `fiatPerUsd` is the fiat currency's rate against the US
/// dollar (150 for JPY at 150 yen a dollar); estimates are priced in dollars, so a currency
/// other than USD without a rate gets no estimate, while a live answer still counts.
struct FiatBuyQuoteRequest {
    QString assetSymbol;
    int chainId = 0;
    QString fiatCurrency;
    bool liveQuotesEnabled = false;
    QString regionCode;
    double fiatAmount = 0;
    std::optional<double> fiatPerUsd;
};

/// The fixed terms of one buy provider.
struct FiatBuyProviderTerms {
    enum class Kind { moonPay, transak, ramp };
    Kind kind = Kind::moonPay;
    QString id;
    QString displayName;
    QString paymentMethods;
    QSet<QString> fiatCurrencies;
    QSet<QString> assets;
    QSet<int> chains;
    double feeRate = 0;
    double networkFeeUsd = 0;  ///< flat, in US dollars
};

/// A buy provider: its fixed properties and its quote, live from the provider's API when it
/// can, else estimated from reference prices.
class FiatProviderAdapter {
public:
    virtual ~FiatProviderAdapter() = default;

    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    /// The live label when the adapter has a key, else "Internal reference pricing".
    virtual QString sourceLabel() const = 0;
    virtual FiatQuoteMode quoteMode() const = 0;
    virtual QSet<QString> supportedFiatCurrencies() const = 0;
    virtual QSet<QString> supportedAssets() const = 0;
    virtual QSet<int> supportedChains() const = 0;
    /// The key, trimmed, is not empty.
    virtual bool hasApiKeyConfigured() const = 0;

    /// The offer for the request; none when the provider offers no quote for it. Never fails
    /// for a provider that does not answer: that gives the estimate.
    virtual QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatBuyQuoteRequest request) = 0;
    /// The same in the positional form: asset, chain, fiat code, live switch, region, amount.
    QCoro::Task<std::optional<FiatQuoteModel>> quote(QString assetSymbol, int chainId, QString fiatCurrency,
                                                     bool liveQuotesEnabled, QString regionCode, double fiatAmount);
};

/// MoonPay, Transak and Ramp share everything but their terms and their live request. A call
/// copies what it needs, so an adapter dropped mid-call leaves the call intact.
class FiatBuyAdapter : public FiatProviderAdapter {
public:
    QString id() const override { return m_terms.id; }
    QString displayName() const override { return m_terms.displayName; }
    QString sourceLabel() const override;
    FiatQuoteMode quoteMode() const override { return FiatQuoteMode::live; }
    QSet<QString> supportedFiatCurrencies() const override { return m_terms.fiatCurrencies; }
    QSet<QString> supportedAssets() const override { return m_terms.assets; }
    QSet<int> supportedChains() const override { return m_terms.chains; }
    bool hasApiKeyConfigured() const override { return !m_apiKey.trimmed().isEmpty(); }
    QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatBuyQuoteRequest request) override;
    using FiatProviderAdapter::quote;

    const QString& apiKey() const { return m_apiKey; }
    const FiatBuyProviderTerms& terms() const { return m_terms; }
    /// Limit of each live request (8 s); tests shorten it.
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    /// "MoonPay live quote API" and its twins.
    QString liveLabel() const;
    /// "MoonPay live quote unavailable, fallback estimate" and its twins.
    QString fallbackLabel() const;

protected:
    FiatBuyAdapter(FiatBuyProviderTerms terms, QString apiKey);

private:
    FiatBuyProviderTerms m_terms;
    QString m_apiKey;
    std::chrono::milliseconds m_requestTimeout{8000};
};

class MoonPayAdapter : public FiatBuyAdapter {
public:
    explicit MoonPayAdapter(QString apiKey = QString());
};

class TransakAdapter : public FiatBuyAdapter {
public:
    explicit TransakAdapter(QString apiKey = QString());
};

class RampAdapter : public FiatBuyAdapter {
public:
    explicit RampAdapter(QString apiKey = QString());
};

/// The estimate of `terms` for the request, labelled `label`: none for an unsupported pair or
/// chain, or for a currency other than USD without a usable rate; an unavailable quote for the
/// regions KP, IR and SY.
std::optional<FiatQuoteModel> buildEstimatedBuyQuote(const FiatBuyProviderTerms& terms, const FiatBuyQuoteRequest& request,
                                                     const QString& label);

/// The provider's live quote, or none when it gives none (no key, switched off, an unsupported
/// pair, a failed or unusable answer). Never fails.
QCoro::Task<std::optional<FiatQuoteModel>> tryLiveBuyQuote(FiatBuyProviderTerms terms, QString apiKey,
                                                           std::chrono::milliseconds timeout, FiatBuyQuoteRequest request);

/// The reference price of an estimate, US dollars per coin.
double fiatReferenceUsdPrice(const QString& symbol);

/// The regions no provider serves: KP, IR and SY (letter case and spaces ignored).
bool isRestrictedFiatRegion(const QString& regionCode);

} // namespace corvane
