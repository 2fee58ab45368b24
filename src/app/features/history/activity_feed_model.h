#pragma once

#include "features/history/history_feed_presenter.h"
#include "state/wallet_provider.h"

#include <QAbstractListModel>
#include <QColor>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

/// The activity history as list rows: row 0 is the screen's header (a widget the view places
/// there), then either five skeleton rows, or the day headers and records of the first
/// `visibleLimit` filtered records with a "Show more (N remaining)" row while records remain,
/// or nothing (the header then holds the empty block). Rebuilt only by `rebuild`; the texts of
/// a record row are built once, the first time the row is drawn or read.
class ActivityFeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { header, skeleton, dayHeader, record, showMore };
    enum class RecordKind { approval, bridge, swap, receive, send };
    enum Role {
        KindRole = Qt::UserRole + 1,
        /// The labels of a record's chips, as assistive technology announces them.
        ChipLabelsRole,
        ExplorerUrlRole,
        HashRole,
    };
    enum class Body { rows, skeleton, empty };

    static constexpr int pageSize = 200;
    static constexpr int pageStep = 100;
    static constexpr int skeletonRows = 5;

    /// What rows are built from besides the records.
    struct Context {
        std::function<QString(const TransactionModel&)> explorerUrl;
        std::function<WalletProvider::PendingTransactionCapabilities(const TransactionModel&)> capabilities;
        QList<TokenModel> tokens;
        HistoryPriceScope priceScope;
        bool showFiat = true;
    };

    struct RecordTexts {
        QString letter;
        QString title;
        QString chainSymbol;
        QString subtitle;      ///< chain symbol, " • ", relative time
        QString counterparty;  ///< "From …" or "To …"
        QString amount;
        QString fiat;
        QString status;        ///< "Failed", "Unconfirmed" or the humanised status
        QColor statusColor;
        bool statusIsTag = false;
        QString explorerUrl;
    };

    struct RecordRow {
        TransactionModel tx;
        RecordKind kind = RecordKind::send;
        bool pendingDot = false;
        bool failed = false;
        bool simulated = false;
        QString speedUpLabel;  ///< empty: no speed-up chip
        QString cancelLabel;   ///< empty: no cancel chip
        bool hasChips() const { return !speedUpLabel.isEmpty() || !cancelLabel.isEmpty(); }
    };

    struct Row {
        RowKind kind = RowKind::header;
        int record = -1;  ///< index into the record rows
        QString dayLabel;
        bool gapBefore = false;
    };

    explicit ActivityFeedModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /// Replaces every row below the header (the header row and its widget stay).
    void rebuild(const QList<TransactionModel>& filtered, int visibleLimit, Body body, Context context);
    /// As above over `order`, positions in `all` in feed order; only shown records are copied.
    void rebuild(const QList<TransactionModel>& all, const QList<qsizetype>& order, int visibleLimit, Body body,
                 Context context);

    const Row& row(int index) const { return m_rows[static_cast<size_t>(index)]; }
    const RecordRow& record(int index) const { return m_records[static_cast<size_t>(index)]; }
    /// The record's texts, built on first use and kept until the next rebuild.
    const RecordTexts& texts(int index) const;
    int recordCount() const { return static_cast<int>(m_records.size()); }
    /// Filtered records not turned into rows.
    int remaining() const { return m_remaining; }
    bool hasPendingDots() const { return m_pendingDots > 0; }
    bool showsSkeleton() const { return m_body == Body::skeleton; }
    /// The model row of record `index`, or -1.
    int rowOfRecord(int index) const;

    /// "just now", "N min ago", "N h ago", "N d ago", else "MMM d"; "--" without a time.
    static QString relativeTime(std::optional<qint64> timestamp, qint64 nowMs);
    /// "Confirmed", "Failed", "Pending", "Replaced", "Dropped", "Cancelled", "Unknown", or the
    /// status with its first character upper-cased.
    static QString humanizedStatus(const QString& status);
    static QColor statusColor(const QString& status);
    static RecordKind recordKind(const TransactionModel& tx);
    /// The first 6 characters, "..." and the last 4 of an address longer than 14.
    static QString shortAddress(const QString& address);

    /// Tells the view the header's height changed.
    void headerChanged();

private:
    std::vector<Row> m_rows;
    std::vector<RecordRow> m_records;
    mutable std::vector<std::optional<RecordTexts>> m_texts;
    Context m_context;
    Body m_body = Body::rows;
    int m_remaining = 0;
    int m_pendingDots = 0;
};

} // namespace corvane
