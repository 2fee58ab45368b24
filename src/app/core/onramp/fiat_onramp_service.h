#pragma once

#include "core/onramp/fiat_provider_adapter.h"
#include "models/fiat_quote_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane {

/// Compares the buy offers of MoonPay, Transak and Ramp. Replaced, never changed, when keys
/// change; only the live switch is written from outside.
class FiatOnRampService {
public:
    using Providers = QList<std::shared_ptr<FiatProviderAdapter>>;

    /// Without `providers`, the three adapters without keys.
    explicit FiatOnRampService(std::optional<Providers> providers = std::nullopt, bool liveQuotesEnabled = false);

    /// The service with the keys of the key store; Transak's is the operator's key when the
    /// operator enabled Transak and gave one. Live quotes are on when any key is set. A key
    /// store that fails to read makes this fail.
    static QCoro::Task<FiatOnRampService> create(TransakConfig config);

    /// The offers for buying `fiatAmount` of `fiatCurrency` worth of `assetSymbol` on
    /// `chainId`, most crypto first (equal amounts in adapter order). The adapters in
    /// `enabledProviderIds` are asked one after the other (all when it is empty); one that
    /// fails gives nothing. `fiatPerUsd` prices the estimates of a currency other than USD.
    /// Throws InvalidArgumentError("Fiat amount must be greater than 0") for an amount that is
    /// not a finite number above 0.
    QCoro::Task<QList<FiatQuoteModel>> loadQuotes(QString assetSymbol, int chainId, QSet<QString> enabledProviderIds,
                                                  QString fiatCurrency, QString regionCode, double fiatAmount,
                                                  std::optional<double> fiatPerUsd = std::nullopt) const;

    /// Ids and display names of the live-priced adapters without a key, in adapter order.
    QStringList missingLiveProviderIds() const;
    QStringList missingLiveProviderNames() const;

    const Providers& providers() const { return m_providers; }
    bool liveQuotesEnabled() const { return m_liveQuotesEnabled; }
    void setLiveQuotesEnabled(bool enabled) { m_liveQuotesEnabled = enabled; }

private:
    Providers m_providers;
    bool m_liveQuotesEnabled = false;
};

} // namespace corvane
