#pragma once

#include "models/fiat_quote_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

/// What one sell quote is asked for: `amount` of `assetSymbol` sold for `fiatCurrency`, paid
/// out to the user; `walletAddress` goes into the provider's sell page.
struct FiatSellQuoteRequest {
    QString assetSymbol;
    QString fiatCurrency;
    bool liveQuotesEnabled = false;
    QString regionCode;
    QString walletAddress;
    double amount = 0;
};

/// A sell provider.
class FiatOffRampAdapter {
public:
    virtual ~FiatOffRampAdapter() = default;

    /// The key is not empty.
    virtual bool hasApiKeyConfigured() const = 0;
    /// The offer for the request; none when the provider offers none. A failed live request
    /// gives the estimate.
    virtual QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatSellQuoteRequest request) = 0;
    /// The same in the positional form: asset, fiat code, live switch, region, wallet, amount.
    QCoro::Task<std::optional<FiatQuoteModel>> quote(QString assetSymbol, QString fiatCurrency, bool liveQuotesEnabled,
                                                     QString regionCode, QString walletAddress, double amount);
};

/// The fixed terms of one sell provider.
struct FiatSellProviderTerms {
    enum class Kind { moonPay, transak, ramp };
    Kind kind = Kind::moonPay;
    QString provider;
    QSet<QString> fiatCurrencies;
    QSet<QString> assets;
    bool refusesRestrictedRegions = true;  ///< KP, IR and SY get no quote
    double feeRate = 0;
    double networkFee = 0;  ///< flat, in the fiat currency
    QString paymentMethods;
    QHash<QString, double> usdPrices;  ///< reference prices; 1.0 for any other symbol
};

/// MoonPay, Transak and Ramp share everything but their terms and their live request. A call
/// copies what it needs, so an adapter dropped mid-call leaves the call intact.
class FiatSellAdapter : public FiatOffRampAdapter {
public:
    bool hasApiKeyConfigured() const override { return !m_apiKey.isEmpty(); }
    QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatSellQuoteRequest request) override;
    using FiatOffRampAdapter::quote;

    const QString& apiKey() const { return m_apiKey; }
    const FiatSellProviderTerms& terms() const { return m_terms; }
    /// Limit of each live request (8 s); tests shorten it.
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

protected:
    FiatSellAdapter(FiatSellProviderTerms terms, QString apiKey);

private:
    FiatSellProviderTerms m_terms;
    QString m_apiKey;
    std::chrono::milliseconds m_requestTimeout{8000};
};

class MoonPaySellAdapter : public FiatSellAdapter {
public:
    explicit MoonPaySellAdapter(QString apiKey = QString());
};

class TransakSellAdapter : public FiatSellAdapter {
public:
    explicit TransakSellAdapter(QString apiKey = QString());
};

/// Estimates only, with a prepared sell link.
class RampSellAdapter : public FiatSellAdapter {
public:
    explicit RampSellAdapter(QString apiKey = QString());
};

/// Compares the sell offers of MoonPay, Transak and Ramp, asked all at once.
class FiatOffRampService {
public:
    using Adapters = QList<std::shared_ptr<FiatOffRampAdapter>>;

    /// Without `adapters`, the three adapters without keys.
    explicit FiatOffRampService(std::optional<Adapters> adapters = std::nullopt, bool liveQuotesEnabled = false);

    /// The service with the keys of the key store; live quotes are on when any key is set.
    static QCoro::Task<FiatOffRampService> create();

    /// The offers, best payout first (equal payouts in adapter order); empty for an amount that
    /// is not a finite number above 0. The adapters run together; one that fails gives nothing.
    QCoro::Task<QList<FiatQuoteModel>> getQuotes(QString assetSymbol, QString fiatCurrency, QString regionCode,
                                                 QString walletAddress, double amount) const;

    /// Live quotes are on and at least one adapter has a key.
    bool hasLiveProviders() const;

    const Adapters& adapters() const { return m_adapters; }
    bool liveQuotesEnabled() const { return m_liveQuotesEnabled; }

private:
    Adapters m_adapters;
    bool m_liveQuotesEnabled = false;
};

/// The amount of a sell link: `amount` in `decimals` smallest units, fraction cut, from the
/// amount's shortest decimal text (so 0.07 ETH is 70000000000000000, never a binary
/// neighbour); "0" for an amount that is no number or not above 0.
QString fiatSellSmallestUnits(double amount, int decimals);

} // namespace corvane
