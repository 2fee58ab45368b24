#pragma once

#include "core/notifications/app_notification_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

enum class PriceAlertDirection { above, below };

/// "above" or "below".
QString priceAlertDirectionName(PriceAlertDirection direction);

/// A one-shot alert on a token's USD price. Immutable value.
struct PriceAlert {
    QString id;      ///< symbol as entered, "_", direction, "_", creation time in epoch ms
    QString symbol;  ///< upper case
    double targetPrice = 0;  ///< USD
    PriceAlertDirection direction = PriceAlertDirection::above;
    bool triggered = false;
    QDateTime createdAt;  ///< local date-time

    PriceAlert copyWith(std::optional<bool> triggered) const;

    QJsonObject toJson() const;
    /// Throws `FormatError` unless "id" and "symbol" are texts, "targetPrice" a number and
    /// "createdAt" an ISO 8601 date-time text; "direction" other than "above" reads as below;
    /// "triggered" may be a boolean or null.
    static PriceAlert fromJson(const QJsonObject& json);

    bool operator==(const PriceAlert&) const = default;
};

/// The user's price alerts, kept in order of adding under "price_alerts_v1" as a list of
/// JSON texts, and their evaluation against current prices: an alert whose price is reached
/// pushes one notification and is then marked triggered for good.
///
/// Prices and targets are in USD: wallet state passes USD prices (a price it cannot state in
/// USD is left out), and every text writes them with "$".
///
/// Every operation that writes runs under one process-wide lock, so an alert added while an
/// evaluation waits on its notifications is not overwritten by the evaluation's save. A
/// stored entry that cannot be read is skipped (the next write leaves it out); it never
/// costs the other alerts. Errors of the preferences store reach the caller.
class PriceAlertService {
public:
    PriceAlertService() = delete;

    static const QString kStorageKey;

    /// The stored alerts in stored order.
    static QCoro::Task<QList<PriceAlert>> loadAlerts();
    /// Replaces the stored list.
    static QCoro::Task<void> saveAlerts(QList<PriceAlert> alerts);
    /// Appends a new untriggered alert created now and returns it. The symbol is
    /// upper-cased; the id keeps it as given. Throws `InvalidArgumentError` for a target that
    /// is not finite.
    static QCoro::Task<PriceAlert> addAlert(PriceAlertDirection direction, QString symbol, double targetPrice);
    /// Removes every alert with this id.
    static QCoro::Task<void> removeAlert(QString id);
    /// `usdPrices`: upper-case symbol to current price in USD. Each untriggered alert whose
    /// price is reached (above: price ≥ target; below: price ≤ target) pushes a notification
    /// and is marked triggered; the list is written once when any fired. A failed push ends
    /// the evaluation before anything is marked, so those alerts fire again next time.
    static QCoro::Task<void> evaluate(QMap<QString, double> usdPrices);

    /// A price as the alert texts write it: no decimals from 1000 on, else two.
    static QString formatPrice(double price);

    /// Test hook: where notifications go (null: the notification center).
    using Pusher = std::function<QCoro::Task<void>(AppNotificationModel)>;
    static void setPusherForTests(Pusher pusher);
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::PriceAlert)
