#pragma once

#include "core/price_alert_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QStackedLayout;

namespace corvane {

class KeyedWidgetList;
class ProgressRing;
class WalletPageRoute;

/// The user's price alerts: a list in stored order (a "Triggered" badge on alerts that have
/// fired), "+" to add one in a dialog, and a delete button or a leftward drag of the row to
/// remove one. It reads and writes only through `PriceAlertService`; the settings hub opens
/// it on the page route.
class PriceAlertsScreen : public QWidget {
    Q_OBJECT
public:
    /// How far a row must be dragged to the left, as a share of its width, to delete it.
    static constexpr qreal swipeDeleteFraction = 0.35;

    explicit PriceAlertsScreen(QWidget* parent = nullptr);

    static WalletPageRoute* route();

    bool isLoading() const { return m_loading; }
    const QList<PriceAlert>& alerts() const { return m_alerts; }
    /// Completes when the first load has ended (at once if it has).
    QCoro::Task<void> loaded();

Q_SIGNALS:
    void loadFinished();
    /// After a shown alert was added or removed.
    void alertsChanged();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> addAlert();
    QCoro::Task<void> deleteAlert(QString id);
    void sync();

    QList<PriceAlert> m_alerts;
    bool m_loading = true;
    bool m_dialogOpen = false;
    QStackedLayout* m_stack;
    ProgressRing* m_progress;
    KeyedWidgetList* m_list;
};

} // namespace corvane
