#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// How a buy provider prices. Every buy adapter reports `live`, keyed or not: one without a
/// key still answers with estimates.
enum class FiatQuoteMode { live };

/// One provider's offer to buy (fiat paid, crypto received) or to sell (crypto sold, fiat
/// received, always on chain 1). Shown amounts only: nothing here is ever signed or sent, so
/// they stay doubles.
struct FiatQuoteModel {
    QString provider;
    QString fiatCurrency;  ///< upper case
    QString assetSymbol;   ///< upper case
    int chainId = 0;
    double fiatAmount = 0;
    double cryptoAmount = 0;
    double feeAmount = 0;   ///< in the fiat currency
    double networkFee = 0;  ///< in the fiat currency
    QString paymentMethods;
    bool isAvailable = true;  ///< false when the provider refuses the user's region
    QString checkoutUrl;      ///< empty when unavailable
    bool isEstimated = true;  ///< internal reference pricing rather than the provider's answer
    QString sourceLabel;
    std::optional<QString> tokenAddress;  ///< none for a chain's native coin
    std::optional<int> tokenDecimals;

    bool operator==(const FiatQuoteModel&) const = default;
};

} // namespace corvane
