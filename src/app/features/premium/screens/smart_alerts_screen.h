#pragma once

#include "models/smart_alert_item.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane {

class KeyedWidgetList;
class PremiumProvider;

namespace insight_blocks {
class StatBox;
}

namespace smart_alerts_view {

/// Critical first, then warning, then info; within one severity the later `createdAt`
/// first; alerts equal in both keep their order.
QList<SmartAlertItem> sortedAlerts(QList<SmartAlertItem> alerts);

} // namespace smart_alerts_view

/// "Smart Alerts": every current smart alert of the insights state, most severe and newest
/// first, with their counts by severity. Changes no data; follows the insights state.
class SmartAlertsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SmartAlertsScreen(PremiumProvider* premium, QWidget* parent = nullptr);

    KeyedWidgetList* alertList() const { return m_list; }
    QWidget* emptyState() const { return m_empty; }
    /// "Critical", "Watch", "Signal".
    QList<insight_blocks::StatBox*> statBoxes() const { return m_stats; }
    const QList<SmartAlertItem>& shownAlerts() const { return m_shown; }

private:
    void sync();

    QPointer<PremiumProvider> m_premium;
    QList<SmartAlertItem> m_shown;
    QList<insight_blocks::StatBox*> m_stats;
    KeyedWidgetList* m_list = nullptr;
    QWidget* m_empty = nullptr;
};

} // namespace corvane
