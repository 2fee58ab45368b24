#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

/// Only `pending` orders are still followed; the other three are final. Stored by name.
enum class OnRampOrderStatus { pending, completed, failed, cancelled };

/// "pending", "completed", "failed", "cancelled".
QString onRampOrderStatusName(OnRampOrderStatus status);

/// One purchase recorded when the user left for a provider's checkout.
struct OnRampOrderModel {
    QString id{};  ///< microseconds since the epoch, "-", a random number
    QString provider{};
    QString fiatCurrency = QStringLiteral("USD");
    QString assetSymbol = QStringLiteral("ETH");
    qint64 chainId = 1;
    double fiatAmount = 0;
    double estimatedCryptoAmount = 0;
    QString checkoutUrl{};
    QString callbackUri{};
    OnRampOrderStatus status = OnRampOrderStatus::pending;
    std::optional<QString> providerReference{};
    std::optional<QString> failureReason{};
    QString statusSource{};
    std::optional<QString> walletAddress{};
    std::optional<QString> assetAddress{};
    std::optional<int> assetDecimals{};
    std::optional<double> preOrderBalance{};
    std::optional<double> expectedMinReceive{};
    QDateTime createdAt{};
    QDateTime updatedAt{};

    bool operator==(const OnRampOrderModel&) const = default;
};

} // namespace corvane
