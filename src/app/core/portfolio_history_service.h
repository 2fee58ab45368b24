#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// One stored daily portfolio value. `v` is in the user's fiat currency at the time, named
/// by `currency` (an ISO code such as "USD"; nothing for values stored before the code was
/// kept), so a chart never joins values of two currencies.
struct PortfolioSnapshot {
    QDateTime ts;  ///< local date-time
    double v = 0;
    std::optional<QString> currency{};

    /// "PortfolioSnapshot(2024-05-01T21:07:33.412, $1520.4)".
    QString toString() const;
    /// The stored text: a JSON object with "ts" (local ISO 8601 with milliseconds), "v" and,
    /// when known, "currency".
    QString toStoredText() const;
    /// Nothing for text that is not such an object ("ts" a date-time text, "v" a number).
    static std::optional<PortfolioSnapshot> fromStoredText(const QString& text);

    bool operator==(const PortfolioSnapshot&) const = default;
};

/// The daily history of the portfolio value under "portfolio_snapshots_v1": one snapshot
/// per local calendar day, the newest 365, oldest first. Holds no state; every operation
/// reads and writes the preferences store afresh, with no suspension in between, so
/// overlapping calls cannot lose each other's day. Unreadable stored entries are skipped
/// (and left out of the next write). Errors of the preferences store reach the caller.
class PortfolioHistoryService {
public:
    static const QString kStorageKey;
    static constexpr int kMaxSnapshots = 365;

    /// Stores `value` (in the currency `currency`, an ISO code; empty: unknown) as today's
    /// snapshot, replacing an earlier one of the same local day. A value that is not finite
    /// is ignored: JSON cannot hold it.
    QCoro::Task<void> recordSnapshot(double value, QString currency) const;
    /// Every stored snapshot, oldest first.
    QCoro::Task<QList<PortfolioSnapshot>> getHistory() const;

    /// The local date of `moment` as "2024-05-01".
    static QString dayKey(const QDateTime& moment);
};

} // namespace corvane
