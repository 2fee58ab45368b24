/*
 * Turns transaction records into what a history feed shows: a filtered and ordered list, status
 * counts, filter choices, day headings, and amount and fiat texts. The small predicates that
 * classify a record are shared by the filter, the counts and the labels, so changing one moves
 * records in several places at once. Filtering yields indices into the caller's list, and the
 * copying variant is built on top of it. HistoryDayGrouper keeps the last day's bounds between
 * calls and takes its heading text from the same dayLabel rules as the presenter.
 */
#include "features/history/history_feed_presenter.h"

#include "core/multichain/chain_adapter_registry.h"
#include "core/multichain/chain_symbols.h"
#include "platform/clock.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"

#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr QChar kArrow(0x2192);

bool statusIs(const QString& status, QStringView word) { return status.compare(word, Qt::CaseInsensitive) == 0; }

// A record without a transfer type matches no word.
bool transferTypeIs(const TransactionModel& tx, QStringView word)
{
    return tx.transferType && tx.transferType->compare(word, Qt::CaseInsensitive) == 0;
}

// The record's own decimals win, and the symbol's default fills in when there are none. The clamp
// keeps a bad stored value, such as -3, from reaching the formatting code.
int amountDecimals(const TransactionModel& tx)
{
    return std::clamp(tx.tokenDecimals.value_or(HistoryFeedPresenter::symbolDecimals(tx.symbol)), 0, kMaxAmountDecimals);
}

// Turns a zero, negative, infinite or NaN price into no price, so that fiatLabel writes "--"
// instead of a misleading "0.00".
std::optional<double> positivePrice(std::optional<double> price)
{
    if (price && std::isfinite(*price) && *price > 0) return price;
    return std::nullopt;
}

/// EVM contracts are hex and compare in any case; the other families' ids are case-sensitive.
bool sameToken(const QString& a, const QString& b, ChainFamily family)
{
    return a.trimmed().compare(b.trimmed(), family == ChainFamily::evm ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Finds the unit price for a record, or nothing when it can't be tied to a row with certainty. A
// record without a contract address is taken as the chain's native coin; one with an address is
// matched by that address, never by symbol.
std::optional<double> priceOf(const QList<TokenModel>& tokens, const TransactionModel& tx, const HistoryPriceScope& scope)
{
    // The rows belong to the selected chain: a record of another chain, or a token that only
    // shares a symbol with one of them (anyone can mint a "USDC"), has no price here.
    if (tx.chainId != scope.chainId) return std::nullopt;
    const QString contract = tx.tokenAddress.value_or(QString()).trimmed();
    if (contract.isEmpty()) {
        for (const TokenModel& row : tokens)
            if (row.isNative) {
                // A native row without a usable price does not end the search: later rows and then
                // the scope's native price are still tried.
                if (const auto price = positivePrice(row.priceUsd)) return price;
            }
        return positivePrice(scope.nativePrice);
    }
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(tx.chainId);
    for (const TokenModel& row : tokens) {
        // The first row with this contract decides, even if its price is unusable; a token never
        // falls back to the native price.
        if (!row.isNative && sameToken(row.address, contract, family)) return positivePrice(row.priceUsd);
    }
    return std::nullopt;
}

QString currencySign(const QString& code)
{
    const QString upper = code.trimmed().toUpper();
    // The check below treats "$" as a real sign only for USD or an empty code. If the lookup gives
    // "$" for "CHF", the result is "CHF " with a trailing space, ready to stand before the number.
    const QString sign = fiatSymbol(upper);
    // A currency without a sign of its own is written by its code, never as dollars.
    if (sign == u"$" && !upper.isEmpty() && upper != u"USD") return upper + u' ';
    return sign;
}

} // namespace

QString historyActivityLabel(HistoryActivityFilter filter)
{
    switch (filter) {
    case HistoryActivityFilter::all: return QStringLiteral("All");
    case HistoryActivityFilter::send: return QStringLiteral("Send");
    case HistoryActivityFilter::receive: return QStringLiteral("Receive");
    case HistoryActivityFilter::swap: return QStringLiteral("Swap");
    case HistoryActivityFilter::bridge: return QStringLiteral("Bridge");
    case HistoryActivityFilter::approval: return QStringLiteral("Approvals");
    case HistoryActivityFilter::nft: return QStringLiteral("NFT");
    }
    return {};
}

QString historyStatusLabel(HistoryStatusFilter filter)
{
    switch (filter) {
    case HistoryStatusFilter::all: return QStringLiteral("All");
    case HistoryStatusFilter::pending: return QStringLiteral("Pending");
    case HistoryStatusFilter::failed: return QStringLiteral("Failed");
    case HistoryStatusFilter::completed: return QStringLiteral("Completed");
    }
    return {};
}

bool HistoryQuery::hasActiveFilters() const
{
    // Search text made only of spaces counts as no filter, in line with the trimming in
    // filterIndices.
    return !searchText.trimmed().isEmpty() || activity != HistoryActivityFilter::all ||
           status != HistoryStatusFilter::all || network.has_value() || asset.has_value();
}

// Judged by a token address together with a zero value, whatever the transfer type says;
// amountLabel relies on this to avoid printing a zero amount.
bool HistoryFeedPresenter::isApprovalTx(const TransactionModel& tx) { return tx.tokenAddress && tx.valueWei == 0; }

bool HistoryFeedPresenter::isNftTx(const TransactionModel& tx)
{
    return tx.transferType && tx.transferType->contains(QLatin1String("nft"), Qt::CaseInsensitive);
}

bool HistoryFeedPresenter::isBridgeTx(const TransactionModel& tx) { return transferTypeIs(tx, u"bridge"); }

// Any one of three signs is enough: an arrow in the symbol, as in "ETH→USDC", the word "swap"
// within the symbol, or the transfer type.
bool HistoryFeedPresenter::isSwapTx(const TransactionModel& tx)
{
    return tx.symbol.contains(kArrow) || tx.symbol.contains(QLatin1String("swap"), Qt::CaseInsensitive) ||
           transferTypeIs(tx, u"swap");
}

bool HistoryFeedPresenter::isPendingLike(const TransactionModel& tx) { return tx.isPending || statusIs(tx.status, u"pending"); }

// The pending flag overrides the status text: a record marked "confirmed" whose flag is still set
// counts as pending, so no record is both pending and completed.
bool HistoryFeedPresenter::isCompleted(const TransactionModel& tx)
{
    return !tx.isPending && (statusIs(tx.status, u"confirmed") || statusIs(tx.status, u"success"));
}

bool HistoryFeedPresenter::isFailed(const TransactionModel& tx) { return statusIs(tx.status, u"failed"); }

// Returns positions in the given list, not records, so the result holds only as long as that list
// is unchanged. Each record must pass activity, status, network, asset and search in turn; the
// survivors are then sorted by small precomputed keys.
QList<qsizetype> HistoryFeedPresenter::filterIndices(const QList<TransactionModel>& transactions, const HistoryQuery& query)
{
    const QString term = query.searchText.trimmed().toLower();
    const bool byNetwork = query.network && !query.network->isEmpty();
    const bool byAsset = query.asset && !query.asset->isEmpty();
    struct Key {
        bool pending;
        qint64 time;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(transactions.size()));
    for (qsizetype i = 0; i < transactions.size(); ++i) {
        const TransactionModel& tx = transactions[i];
        bool keep = true;
        switch (query.activity) {
        case HistoryActivityFilter::all: break;
        case HistoryActivityFilter::send:
            // "Send" is what remains of the outgoing records once swaps, approvals and bridges are
            // taken out. The other kinds are not exclusive: an incoming swap is found under both
            // "Receive" and "Swap".
            keep = !tx.isIncoming && !isSwapTx(tx) && !isApprovalTx(tx) && !isBridgeTx(tx);
            break;
        case HistoryActivityFilter::receive: keep = tx.isIncoming; break;
        case HistoryActivityFilter::swap: keep = isSwapTx(tx); break;
        case HistoryActivityFilter::bridge: keep = isBridgeTx(tx); break;
        case HistoryActivityFilter::approval: keep = isApprovalTx(tx); break;
        case HistoryActivityFilter::nft: keep = isNftTx(tx); break;
        }
        if (!keep) continue;
        switch (query.status) {
        case HistoryStatusFilter::all: break;
        case HistoryStatusFilter::pending: keep = isPendingLike(tx); break;
        case HistoryStatusFilter::failed: keep = isFailed(tx); break;
        case HistoryStatusFilter::completed: keep = isCompleted(tx); break;
        }
        if (!keep) continue;
        if (byNetwork && chainSymbolForId(tx.chainId) != *query.network) continue;
        // Only the record's side is upper-cased here, so the query must hold the symbol in
        // capitals, the form buildAssetOptions produces.
        if (byAsset && tx.symbol.toUpper() != *query.asset) continue;
        if (!term.isEmpty() && !tx.symbol.contains(term, Qt::CaseInsensitive) &&
            !tx.from.contains(term, Qt::CaseInsensitive) && !tx.to.contains(term, Qt::CaseInsensitive) &&
            !tx.hash.contains(term, Qt::CaseInsensitive))
            continue;
        // Keys once per record, not once per comparison.
        keys.push_back({isPendingLike(tx), tx.timestamp.value_or(0), i});
    }
    // Pending records come first, then newest first within each group. With a completed record at
    // 300, a pending one at 100 and a completed one at 200, the order is 1, 0, 2. Records without
    // a timestamp carry 0 and sink to the end of their group, and the stable sort keeps equal ones
    // in input order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.pending != b.pending) return a.pending;
        return a.time > b.time;
    });
    QList<qsizetype> order;
    order.reserve(static_cast<qsizetype>(keys.size()));
    for (const Key& k : keys) order.append(k.index);
    return order;
}

QList<TransactionModel> HistoryFeedPresenter::filterTransactions(const QList<TransactionModel>& transactions,
                                                                 const HistoryQuery& query)
{
    const QList<qsizetype> order = filterIndices(transactions, query);
    QList<TransactionModel> out;
    out.reserve(order.size());
    for (const qsizetype i : order) out.append(transactions[i]);
    return out;
}

ActivitySummaryCounts HistoryFeedPresenter::summarize(const QList<TransactionModel>& transactions)
{
    ActivitySummaryCounts counts;
    // The tests are independent, so the three counts need not add up to the list's size: a record
    // with an unlisted status and no pending flag adds to none.
    for (const TransactionModel& tx : transactions) {
        if (isPendingLike(tx)) ++counts.pending;
        if (isFailed(tx)) ++counts.failed;
        if (isCompleted(tx)) ++counts.completed;
    }
    return counts;
}

QStringList HistoryFeedPresenter::buildNetworkOptions(const QList<TransactionModel>& transactions)
{
    // The id set limits the symbol lookup to once per chain, while the symbol set merges ids that
    // share a symbol into one option.
    QSet<qint64> seenIds;
    QSet<QString> symbols;
    for (const TransactionModel& tx : transactions) {
        if (seenIds.contains(tx.chainId)) continue;
        seenIds.insert(tx.chainId);
        symbols.insert(chainSymbolForId(tx.chainId));
    }
    QStringList out(symbols.cbegin(), symbols.cend());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList HistoryFeedPresenter::buildAssetOptions(const QList<TransactionModel>& transactions)
{
    QSet<QString> symbols;
    for (const TransactionModel& tx : transactions) {
        // Upper-casing makes "usdc" and "USDC" one option.
        if (!tx.symbol.isEmpty()) symbols.insert(tx.symbol.toUpper());
    }
    QStringList out(symbols.cbegin(), symbols.cend());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives local midnight of the record's day. A missing, zero, negative or oversized timestamp is
// replaced by the current time, so such a record lands under today.
QDateTime HistoryFeedPresenter::dayDate(std::optional<qint64> timestamp)
{
    // A stored value past year 9999 is nonsense, and its milliseconds would overflow.
    const QDateTime moment = (!timestamp || *timestamp < 1 || *timestamp > 253402300799LL)
                                 ? QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs())
                                 : QDateTime::fromMSecsSinceEpoch(*timestamp * 1000);
    return QDateTime(moment.toLocalTime().date(), QTime(0, 0));
}

// Zone and today are read once for a whole grouping pass; dayOf and labelOf do not refresh them,
// so a grouper should not be kept past midnight. Members are initialised in declaration order, so
// m_zone must be declared before m_today.
HistoryDayGrouper::HistoryDayGrouper()
    : m_zone(QTimeZone::systemTimeZone()),
      m_today(QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), m_zone).date())
{
}

QDate HistoryDayGrouper::dayOf(std::optional<qint64> timestamp)
{
    const qint64 ms = (!timestamp || *timestamp < 1 || *timestamp > 253402300799LL) ? Clock::instance().nowMs() : *timestamp * 1000;
    // The last day found is kept as a range with its end excluded. Neighbouring records of the
    // same day, the usual case in a list sorted by time, are answered by two comparisons without a
    // time zone conversion.
    if (ms >= m_startMs && ms < m_endMs) return m_day;
    m_day = QDateTime::fromMSecsSinceEpoch(ms, m_zone).date();
    m_startMs = QDateTime(m_day, QTime(0, 0), m_zone).toMSecsSinceEpoch();
    // The end is the next date's midnight, not the start plus 24 hours, so days of 23 or 25 hours
    // are covered exactly.
    m_endMs = QDateTime(m_day.addDays(1), QTime(0, 0), m_zone).toMSecsSinceEpoch();
    return m_day;
}

QString HistoryDayGrouper::labelOf(const QDate& day) const { return HistoryFeedPresenter::dayLabel(day, m_today); }

QString HistoryFeedPresenter::dayLabel(const QDateTime& day)
{
    return dayLabel(day.date(), QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime().date());
}

// The checks run from nearest to farthest, and each relies on the earlier ones having failed. A
// date 5 days back gives its weekday, 10 days "Last Week", 15 days "2 weeks ago", and from 30 days
// on the month is used.
QString HistoryFeedPresenter::dayLabel(const QDate& date, const QDate& todayDate)
{
    // Whole calendar days: a daylight-saving change does not shift the count.
    const qint64 days = date.daysTo(todayDate);
    static const char* const weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    // By calendar date: on the day after a daylight-saving change, midnight minus 24 hours is
    // not the previous midnight.
    if (date == todayDate) return QStringLiteral("Today");
    if (date == todayDate.addDays(-1)) return QStringLiteral("Yesterday");
    // Qt numbers Monday as 1, hence the minus one; the date must be valid, because an invalid one
    // reports day 0.
    if (days < 7) return QString::fromLatin1(weekdays[date.dayOfWeek() - 1]);
    if (days < 14) return QStringLiteral("Last Week");
    // Whole division: 14 to 20 days give 2, 21 to 27 give 3, and 28 or 29 give 4.
    if (days < 30) return QString::number(days / 7) + QStringLiteral(" weeks ago");
    const QString month = QString::fromLatin1(months[date.month() - 1]);
    // The year is added only when it differs: seen from February 2025, a day in December 2024
    // reads "December 2024".
    if (date.year() == todayDate.year()) return month;
    return month + u' ' + QString::number(date.year());
}

QString HistoryFeedPresenter::amountLabel(const TransactionModel& tx)
{
    if (isApprovalTx(tx)) return QStringLiteral("Approval update");
    const int decimals = amountDecimals(tx);
    // The sign shown comes from isIncoming alone, so the value is made positive first to avoid a
    // double minus.
    const BigInt magnitude = tx.valueWei < 0 ? BigInt(-tx.valueWei) : tx.valueWei;
    // Amounts below one whole unit get more digits so that small ones stay readable: 1.5 is
    // formatted with a limit of 4, 0.001234 with 6.
    const int digits = atomicUnitsHasWholeUnit(magnitude, decimals) ? 4 : 6;
    return (tx.isIncoming ? QStringLiteral("+") : QStringLiteral("-")) + formatAtomicUnits(magnitude, decimals, digits) +
           u' ' + tx.symbol.toUpper();
}

QString HistoryFeedPresenter::fiatLabel(const QList<TokenModel>& tokens, const TransactionModel& tx, bool showFiat,
                                        const HistoryPriceScope& scope)
{
    // The hidden state is checked before anything else, so the mask reveals neither the value nor
    // whether a price exists.
    if (!showFiat) return QStringLiteral("\u2022\u2022\u2022\u2022");
    const std::optional<double> price = priceOf(tokens, tx, scope);
    if (!price) return QStringLiteral("--");
    // A double is precise enough for this display value; amountLabel formats the exact integer
    // instead.
    const double amount = std::fabs(approximateAtomicUnits(tx.valueWei, amountDecimals(tx)));
    const double value = amount * *price;
    if (!std::isfinite(value)) return QStringLiteral("--");
    return currencySign(scope.currencyCode) +
           (value >= 1000 ? QString::number(value, 'f', 0) : QString::number(value, 'f', 2));
}

QString HistoryFeedPresenter::chainSymbolForId(qint64 chainId) { return chainSymbolForChainId(chainId); }

// Fallback scale for records that carry no decimals. It fixes where the decimal point goes:
// 1500000 units are 1.5 at 6 decimals but almost nothing at 18, so a symbol with another scale
// needs its own line here.
int HistoryFeedPresenter::symbolDecimals(const QString& symbol)
{
    const QString s = symbol.toUpper();
    if (s == u"BTC") return 8;
    if (s == u"SOL" || s == u"SUI") return 9;
    if (s == u"TRX" || s == u"USDT" || s == u"USDC") return 6;
    return 18;
}

} // namespace corvane
