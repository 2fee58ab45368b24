#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// The rows of the notification preferences screen, in display order.
enum class NotificationPreferenceType { transactions, security, gas, market, lowBalance, promo };

/// One row of the notification preferences screen. A locked row's switch is shown but cannot
/// be changed.
struct NotificationPreference {
    NotificationPreferenceType type = NotificationPreferenceType::transactions;
    QString title;
    QString description;
    bool value = false;
    bool locked = false;
    std::optional<QString> badge;

    bool operator==(const NotificationPreference&) const = default;
};

} // namespace corvane
