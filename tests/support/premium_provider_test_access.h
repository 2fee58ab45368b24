#pragma once

#include "state/premium_provider.h"

namespace corvane {

/// Sets what the insights state holds, as a finished sync would, and notifies.
struct PremiumProviderTestAccess {
    PremiumProvider& premium;
    void setWhaleActivity(QList<WhaleActivityItem> items)
    {
        premium.m_whales = std::move(items);
        Q_EMIT premium.changed();
    }
    void setAlerts(QList<SmartAlertItem> alerts)
    {
        premium.m_alerts = std::move(alerts);
        Q_EMIT premium.changed();
    }
    void setInsight(std::optional<PortfolioInsight> insight)
    {
        premium.m_insight = std::move(insight);
        Q_EMIT premium.changed();
    }
    void setTaxSummary(TaxSummary summary)
    {
        premium.m_taxSummary = std::move(summary);
        Q_EMIT premium.changed();
    }
    void setReports(QList<TaxReport> reports)
    {
        premium.m_reports = std::move(reports);
        Q_EMIT premium.changed();
    }
    /// Sets everything at once and notifies once, as one committed sync does.
    void commit(std::optional<PortfolioInsight> insight, QList<SmartAlertItem> alerts, QList<WhaleActivityItem> whales)
    {
        premium.m_insight = std::move(insight);
        premium.m_alerts = std::move(alerts);
        premium.m_whales = std::move(whales);
        Q_EMIT premium.changed();
    }
};

} // namespace corvane
