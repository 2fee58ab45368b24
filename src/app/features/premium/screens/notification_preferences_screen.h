#pragma once

#include "features/premium/models/notification_preference.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane {

class NotificationProvider;
class WalletPageRoute;
class WalletSwitch;

/// The rows of the preferences screen for the provider's switches, in display order.
QList<NotificationPreference> notificationPreferenceRows(const NotificationProvider& provider);

/// The notification categories with a switch each. Every change is stored at once through the
/// provider; the switches follow the provider whenever it changes. Security and promotional
/// rows are locked.
class NotificationPreferencesScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPreferencesScreen(NotificationProvider& provider, QWidget* parent = nullptr);

    static WalletPageRoute* route(NotificationProvider& provider);

    /// The switch of a row (for the row's title as accessible name).
    WalletSwitch* switchFor(NotificationPreferenceType type) const;

private:
    void sync();
    void change(NotificationPreferenceType type, bool value);

    QPointer<NotificationProvider> m_provider;
    QList<WalletSwitch*> m_switches;  ///< indexed by the row type
};

} // namespace corvane
