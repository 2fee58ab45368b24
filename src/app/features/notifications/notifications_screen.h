#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace corvane {

class IconButton;
class NotificationProvider;
class WalletPageRoute;

/// The age of a notification as its card shows it: "now" under a minute (and for any time in
/// the future), else whole minutes ("5m") under an hour, whole days ("1d") from a day on, and
/// whole hours ("3h") between.
QString notificationAgeLabel(const QDateTime& createdAt, const QDateTime& now);

/// The in-app notification list of the notification state, newest first: tap a card to mark
/// it read, mark all read, clear all after a confirmation, and pull (scroll up past the top,
/// or the refresh key) to reload. It keeps no data of its own and rebuilds its cards whenever
/// the provider changes; errors of the provider's operations are not shown.
class NotificationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsScreen(NotificationProvider& provider, QWidget* parent = nullptr);

    /// The page route the settings screen pushes.
    static WalletPageRoute* route(NotificationProvider& provider);

    /// The pull-to-refresh action: the provider's refresh; failures leave the list as it was.
    QCoro::Task<void> refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void markAllRead();
    QCoro::Task<void> confirmAndClear();

    QPointer<NotificationProvider> m_provider;
    IconButton* m_markAllRead;
    IconButton* m_clearAll;
    QScrollArea* m_scroll;
    QVBoxLayout* m_items;
    bool m_refreshing = false;
};

} // namespace corvane
