#include "ui_kit/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace corvane {

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, QWidget* shortcutScope, std::function<void()> onRefresh)
    : QObject(area), m_area(area), m_onRefresh(std::move(onRefresh))
{
    m_gestureEnd.setSingleShot(true);
    connect(&m_gestureEnd, &QTimer::timeout, this, [this] { m_inGesture = false; });
    area->viewport()->installEventFilter(this);
    if (shortcutScope) {
        auto* refreshKey = new QShortcut(QKeySequence::Refresh, shortcutScope);
        connect(refreshKey, &QShortcut::activated, this, [this] {
            if (m_onRefresh) m_onRefresh();
        });
    }
}

void PullToRefresh::onWheel(const QWheelEvent& wheel)
{
    // Momentum after the fingers left belongs to the gesture that is ending.
    if (wheel.phase() == Qt::ScrollMomentum) {
        if (m_inGesture) m_gestureEnd.start(gestureGap);
        return;
    }
    const bool pulling = wheel.angleDelta().y() > 0 && m_area->verticalScrollBar()->value() == 0;
    if (pulling && !m_inGesture) {
        m_inGesture = true;
        if (m_onRefresh) m_onRefresh();
    }
    if (wheel.phase() == Qt::ScrollEnd) {
        m_inGesture = false;
        m_gestureEnd.stop();
    } else if (m_inGesture) {
        m_gestureEnd.start(gestureGap);
    }
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Wheel) {
        onWheel(*static_cast<QWheelEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
