#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane {

/// Where the program would publish a portfolio summary to a desktop widget. No widget exists
/// on this platform: both operations accept their input and complete at once without effect,
/// which keeps the call sites (start-up, wallet state after refreshes) in place.
class PortfolioWidgetService {
public:
    static PortfolioWidgetService& instance();

    /// Completes at once.
    QCoro::Task<void> initialize();
    /// Up to three lines ("ETH:$1234.56"), the portfolio's 24-hour change and its total value;
    /// completes at once.
    QCoro::Task<void> update(QStringList topHoldings, double change24h, double totalValue);

    /// Whether a widget can show the summary; never on this platform.
    bool isSupported() const { return m_supported; }

private:
    PortfolioWidgetService() = default;
    const bool m_supported = false;
};

} // namespace corvane
