#pragma once

#include "models/token_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// One token's share of the portfolio. The "Usd" names are kept from the export format;
/// values are in the snapshot's `currency`.
struct PortfolioTokenAllocation {
    QString symbol;
    double valueUsd = 0;
    double percent = 0;
    bool operator==(const PortfolioTokenAllocation&) const = default;
};

struct PortfolioChainAllocation {
    QString chainName;
    double valueUsd = 0;
    double percent = 100;
    bool operator==(const PortfolioChainAllocation&) const = default;
};

/// The portfolio at one moment: totals and changes as wallet state keeps them, allocation by
/// token (largest first) and by the selected chain, and the best and worst 24 h movers.
struct PortfolioAnalyticsSnapshot {
    QDateTime generatedAt;  ///< local date-time
    QString currency;       ///< ISO code of every value here; empty when unknown
    double totalValueUsd = 0;
    double dailyChangePct = 0;
    double weeklyChangePct = 0;
    double monthlyChangePct = 0;
    QList<PortfolioTokenAllocation> tokenAllocations;
    QList<PortfolioChainAllocation> chainAllocations;
    std::optional<QString> topGainer;
    std::optional<QString> topLoser;
    bool operator==(const PortfolioAnalyticsSnapshot&) const = default;
};

/// Builds the analytics snapshot from wallet state's visible rows and renders it as CSV.
/// Rows are valued by `TokenModel::balanceUsd`. Holds no state; never fails.
class PortfolioAnalyticsService {
public:
    /// `totalValue` is used when above 0 (or not a number); otherwise the rows' sum.
    /// `currency` is the ISO code of the user's fiat currency that the figures are in.
    PortfolioAnalyticsSnapshot buildSnapshot(const QString& chainName, const QList<TokenModel>& tokens,
                                             double totalValue, double dailyChangePct, double weeklyChangePct,
                                             double monthlyChangePct, const QString& currency) const;

    /// "section,key,value" lines joined by a line feed, no final line feed. Texts from
    /// outside (symbols, chain names) are quoted as RFC 4180 asks and, when they start like
    /// a spreadsheet formula, prefixed with "'"; numbers have two decimals ("NaN" for none).
    QString toCsv(const PortfolioAnalyticsSnapshot& snapshot) const;

    /// One CSV text field as `toCsv` writes it.
    static QString csvTextField(const QString& text);
};

} // namespace corvane
