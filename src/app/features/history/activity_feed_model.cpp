/*
 * Flattens a list of transactions into header, day, record and "show more" rows, and builds each
 * record's display strings on first use. A rebuild takes the old rows below the header out, then
 * fills the records and one empty text slot per record before it announces the new rows. Rows
 * point to records by index, and the texts sit at the same index, so the three lists must change
 * together. A record index or text reference is good only until the next rebuild. Row 0 is created
 * with the model and is never removed.
 */
#include "features/history/activity_feed_model.h"

#include "features/history/transaction_detail_screen.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QLocale>

namespace corvane {

namespace {

// These are 0xAARRGGBB values read with fromRgba, so the leading FF is what keeps them opaque.
constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kGrey = 0xFF8B9BB4;

// Expects a status already in lower case. An empty status counts as unresolved, in line with
// texts(), which shows it as "Unconfirmed". Only records that pass this test are asked for
// speed-up and cancel capabilities.
bool awaitsOutcome(const QString& lowerStatus)
{
    return lowerStatus == u"pending" || lowerStatus == u"unknown" || lowerStatus.isEmpty();
}

QString kindWord(ActivityFeedModel::RecordKind kind)
{
    switch (kind) {
    case ActivityFeedModel::RecordKind::approval: return QStringLiteral("Approval");
    case ActivityFeedModel::RecordKind::bridge: return QStringLiteral("Bridge");
    case ActivityFeedModel::RecordKind::swap: return QStringLiteral("Swap");
    case ActivityFeedModel::RecordKind::receive: return QStringLiteral("Receive");
    case ActivityFeedModel::RecordKind::send: return QStringLiteral("Send");
    }
    return {};
}

} // namespace

namespace {
ActivityFeedModel::Row makeRow(ActivityFeedModel::RowKind kind)
{
    ActivityFeedModel::Row row;
    row.kind = kind;
    return row;
}
} // namespace

// A default Row has the header kind, so this one entry is row 0. rebuild() relies on it when it
// starts its removals and insertions at row 1.
ActivityFeedModel::ActivityFeedModel(QObject* parent) : QAbstractListModel(parent) { m_rows.push_back(Row{}); }

int ActivityFeedModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ActivityFeedModel::data(const QModelIndex& index, int role) const
{
    // row() indexes the vector unchecked, so a stale or foreign row number has to be stopped here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = row(index.row());
    if (role == KindRole) return static_cast<int>(r.kind);
    switch (r.kind) {
    case RowKind::header: return {};
    case RowKind::skeleton: return role == Qt::AccessibleTextRole ? QVariant(QStringLiteral("Loading")) : QVariant();
    case RowKind::dayHeader:
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(r.dayLabel) : QVariant();
    case RowKind::showMore: {
        // ActivityRowDelegate composes the same sentence to measure and to paint the button, so a
        // change of wording must be made there as well.
        const QString text = QStringLiteral("Show more (") + QString::number(m_remaining) + QStringLiteral(" remaining)");
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(text) : QVariant();
    }
    case RowKind::record: break;
    }
    const RecordRow& rec = record(r.record);
    // Reading any role of a record row, even the hash, builds its texts if they do not exist yet.
    const RecordTexts& t = texts(r.record);
    switch (role) {
    case Qt::DisplayRole: return t.title;
    case HashRole: return rec.tx.hash;
    case ExplorerUrlRole: return t.explorerUrl;
    // The order is speed up, cancel, explorer, and an empty label or URL leaves its entry out. The
    // accessible text below reads this same list.
    case ChipLabelsRole: {
        QStringList labels;
        if (!rec.speedUpLabel.isEmpty()) labels.append(rec.speedUpLabel);
        if (!rec.cancelLabel.isEmpty()) labels.append(rec.cancelLabel);
        if (!t.explorerUrl.isEmpty()) labels.append(QStringLiteral("View on block explorer"));
        return labels;
    }
    case Qt::AccessibleTextRole: {
        QString text = t.title + QStringLiteral(", ") + t.amount + QStringLiteral(", ") + t.status;
        if (rec.simulated) text += QStringLiteral(", Simulated");
        QStringList buttons = data(index, ChipLabelsRole).toStringList();
        if (!buttons.isEmpty()) text += QStringLiteral(". Buttons: ") + buttons.join(QStringLiteral(", "));
        return text;
    }
    default: return {};
    }
}

ActivityFeedModel::RecordKind ActivityFeedModel::recordKind(const TransactionModel& tx)
{
    // The first match wins, so a transaction that passes both the approval and the swap test is
    // shown as an approval. Direction decides only when none of the three tests match.
    if (HistoryFeedPresenter::isApprovalTx(tx)) return RecordKind::approval;
    if (HistoryFeedPresenter::isBridgeTx(tx)) return RecordKind::bridge;
    if (HistoryFeedPresenter::isSwapTx(tx)) return RecordKind::swap;
    return tx.isIncoming ? RecordKind::receive : RecordKind::send;
}

void ActivityFeedModel::rebuild(const QList<TransactionModel>& filtered, int visibleLimit, Body body, Context context)
{
    QList<qsizetype> order(filtered.size());
    for (qsizetype i = 0; i < order.size(); ++i) order[i] = i;
    rebuild(filtered, order, visibleLimit, body, std::move(context));
}

void ActivityFeedModel::rebuild(const QList<TransactionModel>& all, const QList<qsizetype>& order, int visibleLimit,
                                Body body, Context context)
{
    // With seven rows this removes 1 to 6. A model with only the header holds no records, so
    // clearing them inside this branch is enough, and it happens before endRemoveRows() lets
    // listeners look again.
    if (m_rows.size() > 1) {
        beginRemoveRows({}, 1, static_cast<int>(m_rows.size()) - 1);
        m_rows.resize(1);
        m_records.clear();
        m_texts.clear();
        endRemoveRows();
    }
    m_context = std::move(context);
    m_body = body;
    m_remaining = 0;
    m_pendingDots = 0;

    std::vector<Row> rows;
    if (body == Body::skeleton) {
        for (int i = 0; i < skeletonRows; ++i) rows.push_back(makeRow(RowKind::skeleton));
    } else if (body == Body::rows) {
        // A negative limit counts as zero. With 450 positions and a limit of 200, 200 are shown
        // and 250 remain.
        const int shown = std::min<int>(std::max(0, visibleLimit), static_cast<int>(order.size()));
        m_remaining = static_cast<int>(order.size()) - shown;
        m_records.reserve(static_cast<size_t>(shown));
        // The worst case is a separate day for each record, which takes two rows apiece, plus the
        // "show more" row.
        rows.reserve(static_cast<size_t>(shown) * 2 + 1);
        QDate previous;
        HistoryDayGrouper days;
        for (int i = 0; i < shown; ++i) {
            const TransactionModel& tx = all[order[i]];
            const QDate day = days.dayOf(tx.timestamp);
            // A header appears whenever the day differs from the record before, so the order must
            // keep records of one day together or the day is headed twice. The first record is
            // forced because `previous` starts as a null date.
            if (i == 0 || day != previous) {
                Row header = makeRow(RowKind::dayHeader);
                header.dayLabel = days.labelOf(day);
                header.gapBefore = i > 0;
                rows.push_back(std::move(header));
                previous = day;
            }
            RecordRow rec;
            rec.tx = tx;
            rec.kind = recordKind(tx);
            const QString status = tx.status.toLower();
            rec.pendingDot = status == u"pending" || tx.isPending;
            rec.failed = status == u"failed";
            rec.simulated = TransactionDetailScreen::isSimulatedHash(tx.hash);
            // The callback may be unset. A label is taken over only with its permission flag,
            // since a non-empty label is what makes a chip appear.
            if (awaitsOutcome(status) && m_context.capabilities) {
                const auto caps = m_context.capabilities(tx);
                if (caps.canSpeedUp) rec.speedUpLabel = caps.speedUpLabel;
                if (caps.canCancel) rec.cancelLabel = caps.cancelLabel;
            }
            if (rec.pendingDot) ++m_pendingDots;
            Row r = makeRow(RowKind::record);
            // The size before the push is the index that this record gets two lines below.
            r.record = static_cast<int>(m_records.size());
            rows.push_back(std::move(r));
            m_records.push_back(std::move(rec));
        }
        if (m_remaining > 0) rows.push_back(makeRow(RowKind::showMore));
    }
    // The slots must exist before the insertion is announced, because a view may ask for texts as
    // soon as endInsertRows() runs.
    m_texts.assign(m_records.size(), std::nullopt);
    // Inserting nothing would announce the invalid range 1 to 0, so an empty body skips the step.
    // Seven new rows are announced as 1 to 7.
    if (!rows.empty()) {
        beginInsertRows({}, 1, static_cast<int>(rows.size()));
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        endInsertRows();
    }
}

const ActivityFeedModel::RecordTexts& ActivityFeedModel::texts(int index) const
{
    // The slot is a reference into m_texts and is held while the explorer callback runs, so that
    // callback must not rebuild the model.
    std::optional<RecordTexts>& slot = m_texts[static_cast<size_t>(index)];
    if (slot) return *slot;
    const RecordRow& rec = record(index);
    const TransactionModel& tx = rec.tx;
    RecordTexts t;
    t.letter = tx.symbol.isEmpty() ? QStringLiteral("?") : tx.symbol.left(1).toUpper();
    t.title = kindWord(rec.kind) + u' ' + tx.symbol;
    t.chainSymbol = HistoryFeedPresenter::chainSymbolForId(tx.chainId);
    // The relative time is fixed when the texts are built. A row that says "just now" keeps saying
    // so until a rebuild.
    t.subtitle = t.chainSymbol + QStringLiteral(" \u2022 ") + relativeTime(tx.timestamp, Clock::instance().nowMs());
    t.counterparty = (tx.isIncoming ? QStringLiteral("From ") : QStringLiteral("To ")) +
                     shortAddress(tx.isIncoming ? tx.from : tx.to);
    t.amount = HistoryFeedPresenter::amountLabel(tx);
    t.fiat = HistoryFeedPresenter::fiatLabel(m_context.tokens, tx, m_context.showFiat, m_context.priceScope);
    const QString status = tx.status.toLower();
    if (status == u"failed") {
        t.status = QStringLiteral("Failed");
        t.statusColor = QColor::fromRgba(kRed);
        t.statusIsTag = true;
    } else if (status == u"unknown" || status.isEmpty()) {
        t.status = QStringLiteral("Unconfirmed");
        t.statusColor = QColor::fromRgba(kAmber);
        t.statusIsTag = true;
    } else {
        t.status = humanizedStatus(status);
        t.statusColor = statusColor(status);
    }
    // Simulated records get no URL, which also removes the explorer pill and its label.
    if (!rec.simulated && m_context.explorerUrl) t.explorerUrl = m_context.explorerUrl(tx);
    slot = std::move(t);
    return *slot;
}

// Day headers sit between records, so the row has to be searched for. With two days of one record
// each, record 1 is at row 4.
int ActivityFeedModel::rowOfRecord(int index) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == RowKind::record && m_rows[i].record == index) return static_cast<int>(i);
    return -1;
}

QString ActivityFeedModel::relativeTime(std::optional<qint64> timestamp, qint64 nowMs)
{
    if (!timestamp || *timestamp <= 0) return QStringLiteral("--");
    // Beyond year 9999 a stored value is nonsense, and its milliseconds would overflow.
    if (*timestamp > 253402300799LL) return QStringLiteral("--");
    // The timestamp is in seconds and the clock in milliseconds. A time ahead of the clock is
    // clamped to zero and reads "just now".
    const qint64 elapsed = std::max<qint64>(0, nowMs / 1000 - *timestamp);
    if (elapsed < 60) return QStringLiteral("just now");
    if (elapsed < 3600) return QString::number(elapsed / 60) + QStringLiteral(" min ago");
    // Division rounds down, so 7,100 seconds is "1 h ago". From exactly seven days on, the date is
    // shown instead.
    if (elapsed < 86'400) return QString::number(elapsed / 3600) + QStringLiteral(" h ago");
    if (elapsed < 7 * 86'400) return QString::number(elapsed / 86'400) + QStringLiteral(" d ago");
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(QDateTime::fromSecsSinceEpoch(*timestamp).toLocalTime().date(), QStringLiteral("MMM d"));
}

QString ActivityFeedModel::humanizedStatus(const QString& status)
{
    const QString s = status.toLower();
    if (s == u"confirmed" || s == u"success") return QStringLiteral("Confirmed");
    if (s == u"failed") return QStringLiteral("Failed");
    if (s == u"pending") return QStringLiteral("Pending");
    if (s == u"replaced") return QStringLiteral("Replaced");
    if (s == u"dropped") return QStringLiteral("Dropped");
    if (s == u"cancelled" || s == u"canceled") return QStringLiteral("Cancelled");
    if (s.isEmpty()) return QStringLiteral("Unknown");
    // The rest of the text keeps the case it came in, which is lower case when texts() is the
    // caller.
    return status.left(1).toUpper() + status.mid(1);
}

// Unlisted statuses, pending among them, fall through to amber. The delegate also tints the kind
// glyph with this colour.
QColor ActivityFeedModel::statusColor(const QString& status)
{
    const QString s = status.toLower();
    if (s == u"confirmed" || s == u"success") return QColor::fromRgba(kGreen);
    if (s == u"failed" || s == u"cancelled") return QColor::fromRgba(kRed);
    if (s == u"replaced") return QColor::fromRgba(kGrey);
    return QColor::fromRgba(kAmber);
}

QString ActivityFeedModel::shortAddress(const QString& address)
{
    // The short form has 13 characters, so cutting pays only from 15 on. A 42-character address
    // keeps its first 6 and last 4.
    if (address.size() <= 14) return address;
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

// ActivityFeedView answers a change of row 0 with a new layout, which asks the delegate for the
// header height again.
void ActivityFeedModel::headerChanged()
{
    const QModelIndex top = index(0);
    Q_EMIT dataChanged(top, top, {Qt::SizeHintRole});
}

} // namespace corvane
