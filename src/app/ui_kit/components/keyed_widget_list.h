#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace corvane {

/// The list block of record screens (notifications, history, tokens, contacts): a column of
/// row widgets, one per record key, that follows the records in place. `setKeys` keeps the
/// row of every key that stays (the same object, moved if the order changed), makes rows
/// only for new keys and deletes the rows of keys that left; then `update` runs for every
/// row with its index, and a row changes only what differs. The layout is touched only when
/// rows come, go or move, so a refresh that changes one record repaints one row.
///
/// A key that repeats (a record shown twice until the next reload) gets one row per
/// occurrence, matched in order.
class KeyedWidgetList : public QWidget {
    Q_OBJECT
public:
    /// Makes the row for the record at `index` (the list takes it).
    using RowFactory = std::function<QWidget*(int index)>;
    /// Brings `row` up to date with the record at `index`.
    using RowUpdater = std::function<void(QWidget* row, int index)>;

    KeyedWidgetList(RowFactory create, RowUpdater update, QWidget* parent = nullptr);

    void setSpacing(int spacing);

    /// Makes the rows follow `keys`, in that order.
    void setKeys(const QStringList& keys);

    int count() const { return static_cast<int>(m_rows.size()); }
    const QStringList& keys() const { return m_keys; }
    /// The row at `index`, or null.
    QWidget* rowAt(int index) const { return m_rows.value(index); }
    /// The first row of `key`, or null.
    QWidget* rowFor(const QString& key) const;

private:
    RowFactory m_create;
    RowUpdater m_update;
    QVBoxLayout* m_column;
    QStringList m_keys;
    QList<QWidget*> m_rows;
};

} // namespace corvane
