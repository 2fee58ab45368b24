#pragma once

#include "models/token_model.h"
#include "models/transaction_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace corvane {

/// Activity kinds the feed filters by, in the order the screen offers them.
enum class HistoryActivityFilter { all, send, receive, swap, bridge, approval, nft };
/// Statuses the feed filters by, in the order the screen offers them.
enum class HistoryStatusFilter { all, pending, failed, completed };

/// "All", "Send", "Receive", "Swap", "Bridge", "Approvals", "NFT".
QString historyActivityLabel(HistoryActivityFilter filter);
/// "All", "Pending", "Failed", "Completed".
QString historyStatusLabel(HistoryStatusFilter filter);

/// The feed's filter state, built anew on every rebuild.
struct HistoryQuery {
    QString searchText{};
    HistoryActivityFilter activity = HistoryActivityFilter::all;
    HistoryStatusFilter status = HistoryStatusFilter::all;
    std::optional<QString> network{};  ///< a chain symbol; absent: every network
    std::optional<QString> asset{};    ///< an upper-case symbol; absent: every asset

    /// Any filter set: a search that is not blank, either enum not `all`, or a network or
    /// asset present (even empty).
    bool hasActiveFilters() const;
    bool operator==(const HistoryQuery&) const = default;
};

struct ActivitySummaryCounts {
    int pending = 0;
    int failed = 0;
    int completed = 0;
    bool operator==(const ActivitySummaryCounts&) const = default;
};

/// Where the token rows that price the feed come from: the selected chain, its native coin's
/// price and the user's currency. Records of another chain have no price here.
struct HistoryPriceScope {
    qint64 chainId = 0;
    std::optional<double> nativePrice{};
    QString currencyCode = QStringLiteral("USD");
};

/// Local calendar days of timestamps in feed order, converting a timestamp to local time only
/// when it leaves the day of the one before (a long history has far fewer days than records).
/// The zone's rules are read once per grouper: the C library's local time re-reads the zone
/// file on every conversion, which dominated a rebuild of a long history.
class HistoryDayGrouper {
public:
    HistoryDayGrouper();

    /// The local date `dayDate` gives for `timestamp`.
    QDate dayOf(std::optional<qint64> timestamp);
    /// Today's local date, read when the grouper was made.
    QDate today() const { return m_today; }
    /// `dayLabel` of a date this grouper gave.
    QString labelOf(const QDate& day) const;

private:
    QTimeZone m_zone;
    QDate m_today;
    qint64 m_startMs = 1;
    qint64 m_endMs = 0;
    QDate m_day;
};

/// The activity feed's logic without a view: classification, filtering and order, summary
/// counts, day groups and their labels, row amount and fiat texts, chain symbols and the
/// option lists of the filters. Pure functions of their arguments and the clock.
class HistoryFeedPresenter {
public:
    HistoryFeedPresenter() = delete;

    /// Matching records in feed order: pending-like first, then newest first (an absent
    /// timestamp counts as 0).
    static QList<TransactionModel> filterTransactions(const QList<TransactionModel>& transactions,
                                                      const HistoryQuery& query);
    /// The same selection and order as positions in `transactions`, copying no record.
    static QList<qsizetype> filterIndices(const QList<TransactionModel>& transactions, const HistoryQuery& query);
    static ActivitySummaryCounts summarize(const QList<TransactionModel>& transactions);
    /// Distinct chain symbols, sorted by code units.
    static QStringList buildNetworkOptions(const QList<TransactionModel>& transactions);
    /// Distinct non-empty upper-cased symbols, sorted by code units.
    static QStringList buildAssetOptions(const QList<TransactionModel>& transactions);

    /// Local midnight of the record's local date; an absent timestamp or one below 1 is now.
    static QDateTime dayDate(std::optional<qint64> timestamp);
    /// "Today", "Yesterday", a weekday, "Last Week", "N weeks ago", a month, or month and year.
    static QString dayLabel(const QDateTime& day);
    /// The same label against a given local date of today.
    static QString dayLabel(const QDate& date, const QDate& today);

    /// "Approval update", or the signed amount with the upper-cased symbol ("-0.0125 ETH").
    static QString amountLabel(const TransactionModel& transaction);
    /// "••••" when values are hidden; "--" without a price of the record's own asset on its
    /// own chain (its chain's native coin, or the token row with its contract); else the
    /// value in the user's currency: 0 fraction digits from 1000 up, 2 below, no grouping.
    static QString fiatLabel(const QList<TokenModel>& tokens, const TransactionModel& transaction, bool showFiat,
                             const HistoryPriceScope& scope = {});
    static QString chainSymbolForId(qint64 chainId);
    /// Decimals assumed for a record without its own: BTC 8, SOL and SUI 9, TRX, USDT and
    /// USDC 6, others 18.
    static int symbolDecimals(const QString& symbol);

    static bool isApprovalTx(const TransactionModel& transaction);
    static bool isNftTx(const TransactionModel& transaction);
    static bool isBridgeTx(const TransactionModel& transaction);
    static bool isSwapTx(const TransactionModel& transaction);
    static bool isPendingLike(const TransactionModel& transaction);
    static bool isCompleted(const TransactionModel& transaction);
    static bool isFailed(const TransactionModel& transaction);
};

} // namespace corvane
