#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace corvane {

class EmptyState;
class IconButton;
class KeyedWidgetList;
class NotificationProvider;
class WalletPageRoute;
class WalletScrollArea;

/// The age of a notification as its card shows it: "now" under a minute (and for any time in
/// the future), else whole minutes ("5m") under an hour, whole days ("1d") from a day on, and
/// whole hours ("3h") between.
QString notificationAgeLabel(const QDateTime& createdAt, const QDateTime& now);

/// The in-app notification list of the notification state, newest first: tap a card to mark
/// it read, mark all read, clear all after a confirmation, and pull (scroll up past the top,
/// or the refresh key) to reload. It keeps no data of its own: whenever the provider changes
/// it brings its cards up to date in place (one card per notification id, kept across
/// refreshes and taps; ages recounted). Errors of the provider's operations are not shown.
class NotificationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsScreen(NotificationProvider& provider, QWidget* parent = nullptr);

    /// The page route the settings screen pushes. A provider gone by the time the page is
    /// built gives the screen with an empty list.
    static WalletPageRoute* route(NotificationProvider& provider);

    /// The pull-to-refresh action: the provider's refresh; failures leave the list as it was.
    /// While one runs, another pull starts nothing.
    QCoro::Task<void> refresh();

    /// Quiet time after the last scroll event of a pull gesture before a new pull counts.
    std::chrono::milliseconds pullGestureGap{400};

private:
    explicit NotificationsScreen(QPointer<NotificationProvider> provider, QWidget* parent);
    void sync();
    void markAllRead();
    QCoro::Task<void> confirmAndClear();

    QPointer<NotificationProvider> m_provider;
    IconButton* m_markAllRead;
    IconButton* m_clearAll;
    WalletScrollArea* m_scroll;
    EmptyState* m_empty;
    KeyedWidgetList* m_list;
    QDateTime m_now;
    bool m_any = false;
    bool m_refreshing = false;
};

} // namespace corvane
