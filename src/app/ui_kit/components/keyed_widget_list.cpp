#include "ui_kit/components/keyed_widget_list.h"

#include <QVBoxLayout>

namespace corvane {

KeyedWidgetList::KeyedWidgetList(RowFactory create, RowUpdater update, QWidget* parent)
    : QWidget(parent), m_create(std::move(create)), m_update(std::move(update)), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void KeyedWidgetList::setSpacing(int spacing) { m_column->setSpacing(spacing); }

QWidget* KeyedWidgetList::rowFor(const QString& key) const
{
    const qsizetype at = m_keys.indexOf(key);
    return at < 0 ? nullptr : m_rows.at(at);
}

void KeyedWidgetList::setKeys(const QStringList& keys)
{
    const bool sameOrder = keys == m_keys;
    QList<QWidget*> rows;
    rows.reserve(keys.size());
    if (sameOrder) {
        rows = m_rows;
    } else {
        // Rows of the current keys, per key in order, so repeated keys match one to one.
        QHash<QString, QList<QWidget*>> reusable;
        reusable.reserve(m_keys.size());
        for (qsizetype i = 0; i < m_keys.size(); ++i) reusable[m_keys.at(i)].append(m_rows.at(i));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            auto found = reusable.find(keys.at(i));
            if (found != reusable.end() && !found->isEmpty()) {
                rows.append(found->takeFirst());
            } else {
                QWidget* row = m_create(static_cast<int>(i));
                row->setParent(this);
                rows.append(row);
            }
        }
        for (const QList<QWidget*>& left : std::as_const(reusable)) qDeleteAll(left);

        // Re-seat the column only from the first place where it differs.
        qsizetype first = 0;
        while (first < rows.size() && first < m_rows.size() && rows.at(first) == m_rows.at(first)) ++first;
        while (m_column->count() > first) delete m_column->takeAt(m_column->count() - 1);
        for (qsizetype i = first; i < rows.size(); ++i) m_column->addWidget(rows.at(i));
        // A layout shows a new child of a visible parent only at the next turn of the event
        // loop; until then the list would report rows that nobody sees. Rows the factory hid
        // on purpose stay hidden.
        if (isVisible()) {
            for (QWidget* row : std::as_const(rows))
                if (row->isHidden() && !row->testAttribute(Qt::WA_WState_ExplicitShowHide)) row->show();
        }
        m_keys = keys;
        m_rows = rows;
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) m_update(m_rows.at(i), static_cast<int>(i));
}

} // namespace corvane
