#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace corvane {

enum class PortfolioRiskLevel { low, medium, high };

/// "Low", "Medium" or "High".
QString portfolioRiskLevelLabel(PortfolioRiskLevel level);

/// The health score of a portfolio: 34 to 96, exactly 62 for a wallet with nothing to judge.
struct PortfolioHealthScore {
    int value = 62;
    QString title{};
    QString detail{};

    bool operator==(const PortfolioHealthScore&) const = default;
};

/// What the insight engine made of the visible holdings and recent activity at one moment.
/// Shares are percentages (0 to 100) of the portfolio total.
struct PortfolioInsight {
    PortfolioHealthScore healthScore;
    PortfolioRiskLevel riskLevel = PortfolioRiskLevel::low;
    QString summary{};
    QStringList recommendations{};  ///< at most 3, in rule order
    QStringList watchPoints{};      ///< at most 3, in rule order
    /// Upper-case symbol to share, up to four holdings, largest first.
    QList<std::pair<QString, double>> concentration;
    double stableSharePercent = 0;
    QDateTime generatedAt{};  ///< local time

    bool operator==(const PortfolioInsight&) const = default;
};

} // namespace corvane
