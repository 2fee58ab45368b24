#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// Only `pending` orders are still followed; the other three are final. Stored by name.
enum class OnRampOrderStatus { pending, completed, failed, cancelled };

/// "pending", "completed", "failed", "cancelled".
QString onRampOrderStatusName(OnRampOrderStatus status);
/// The status of that name; none for any other text.
std::optional<OnRampOrderStatus> onRampOrderStatusFromName(const QString& name);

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
    /// QDateTime keeps milliseconds; the microseconds below them (0-999) travel here, so a
    /// stored order reads back to the microsecond.
    int createdAtSubMs = 0;
    int updatedAtSubMs = 0;

    /// Microseconds since the epoch of `createdAt` / `updatedAt`.
    qint64 createdAtUs() const;
    qint64 updatedAtUs() const;

    /// The stored form: dates as local ISO-8601 text with microseconds and no zone suffix,
    /// absent values as null.
    QJsonObject toJson() const;
    /// Reads the stored form. Absent keys take the defaults above; any number reads into the
    /// numeric fields (137.0 is chain 137); an unknown or missing status is `pending`; a date
    /// text that does not read is the epoch. A value of the wrong JSON kind throws
    /// `FormatError`, naming the key.
    static OnRampOrderModel fromJson(const QJsonObject& json);

    struct Changes {
        std::optional<OnRampOrderStatus> status{};
        std::optional<QString> providerReference{};
        std::optional<QString> failureReason{};
        std::optional<QString> statusSource{};
        std::optional<qint64> updatedAtUs{};  ///< microseconds since the epoch
    };
    /// A copy with the given fields replaced; a field not given keeps its value (so a value is
    /// never cleared this way).
    OnRampOrderModel copyWith(const Changes& changes) const;

    bool operator==(const OnRampOrderModel&) const = default;
};

/// The local date-time of `us` microseconds since the epoch, with its sub-millisecond rest.
QDateTime onRampOrderTime(qint64 us, int* subMs);

} // namespace corvane
