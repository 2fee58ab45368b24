/*
 * Shows the feed as a scrolling list and animates it by repainting small areas on a timer. The
 * timer runs only while the view is visible and the model has something to animate. Only data
 * changes of row 0 are listened to, so whoever rebuilds the model must call updatePulse()
 * afterwards.
 */
#include "features/history/activity_feed_view.h"

#include "features/history/activity_feed_model.h"
#include "features/history/activity_row_delegate.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace corvane {

ActivityFeedView::ActivityFeedView(ActivityFeedModel* model, ActivityRowDelegate* delegate, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(delegate)
{
    setModel(model);
    setItemDelegate(delegate);
    // Row heights differ by kind, and uniform sizes would give them all one height.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    m_pulse.setInterval(pulseIntervalMs);
    connect(&m_pulse, &QTimer::timeout, this, &ActivityFeedView::pulse);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top) {
        if (top.row() == 0) relayout();
    });
}

void ActivityFeedView::relayout()
{
    // The layout is deferred, so several requests in one go cost a single pass.
    scheduleDelayedItemsLayout();
}

void ActivityFeedView::updatePulse()
{
    const bool animated = m_model->hasPendingDots() || m_model->showsSkeleton();
    if (animated && isVisible()) {
        if (!m_pulse.isActive()) m_pulse.start();
    } else {
        m_pulse.stop();
    }
}

void ActivityFeedView::pulse()
{
    m_lastPulse.clear();
    const int height = viewport()->height();
    QModelIndex index = indexAt(QPoint(1, 0));
    // If no row lies under the top edge, the walk starts at the header.
    if (!index.isValid()) index = m_model->index(0);
    for (int r = index.row(); r < m_model->rowCount(); ++r) {
        const QRect rect = visualRect(m_model->index(r));
        // Rows run downwards, so the first one below the viewport ends the walk.
        if (rect.top() >= height) break;
        if (rect.bottom() < 0) continue;
        const ActivityFeedModel::Row& row = m_model->row(r);
        if (row.kind == ActivityFeedModel::RowKind::skeleton) {
            m_lastPulse.append(rect);
        } else if (row.kind == ActivityFeedModel::RowKind::record && m_model->record(row.record).pendingDot) {
            // The dot's rect is fractional. It is rounded outwards and widened by a pixel so that
            // antialiased edges are repainted too.
            m_lastPulse.append(m_delegate->recordGeometry(rect, row.record).dot.toAlignedRect().adjusted(-1, -1, 1, 1));
        }
    }
    for (const QRect& rect : m_lastPulse) viewport()->update(rect);
}

void ActivityFeedView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The header wraps with the width, and rows are as wide as the list.
    if (event->oldSize().width() != event->size().width()) relayout();
}

void ActivityFeedView::showEvent(QShowEvent* event)
{
    // Visibility is part of the test in updatePulse(), so showing the view has to run it again.
    QListView::showEvent(event);
    updatePulse();
}

void ActivityFeedView::hideEvent(QHideEvent* event)
{
    m_pulse.stop();
    QListView::hideEvent(event);
}

} // namespace corvane
