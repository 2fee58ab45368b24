#include "ui_kit/components/sheet_extent_drag.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace corvane {

SheetExtentDrag::SheetExtentDrag(QWidget* sheet, QAbstractScrollArea* list, Limits limits)
    : QObject(sheet), m_sheet(sheet), m_list(list), m_limits(limits),
      m_extent(std::clamp(limits.initial, limits.min, limits.max))
{
    m_list->viewport()->installEventFilter(this);
}

int SheetExtentDrag::availableHeight() const
{
    return m_sheet->parentWidget() ? m_sheet->parentWidget()->height() : kStandaloneHeight;
}

int SheetExtentDrag::sheetHeight() const { return qRound(m_extent * availableHeight()); }

void SheetExtentDrag::setExtent(qreal extent)
{
    extent = std::clamp(extent, m_limits.min, m_limits.max);
    if (extent == m_extent) return;
    m_extent = extent;
    if (m_sheet->parentWidget()) {
        const int h = sheetHeight();
        m_sheet->setGeometry(m_sheet->x(), m_sheet->geometry().bottom() + 1 - h, m_sheet->width(), h);
    }
    m_sheet->updateGeometry();
    Q_EMIT extentChanged(m_extent);
}

void SheetExtentDrag::dragBy(qreal dy)
{
    if (!m_list) return;
    const qreal available = std::max(1, availableHeight());
    QScrollBar* bar = m_list->verticalScrollBar();
    if (dy < 0) {
        const qreal room = std::max<qreal>(0, (m_limits.max - m_extent) * available);
        const qreal left = -dy - room;
        // Reaching the limit lands on it exactly, not a rounding step short of it.
        if (left >= 0) setExtent(m_limits.max);
        else setExtent(m_extent - dy / available);
        if (left > 0) bar->setValue(bar->value() + qRound(left));
    } else if (dy > 0) {
        const qreal back = std::min<qreal>(dy, bar->value());
        if (back > 0) bar->setValue(bar->value() - qRound(back));
        const qreal left = dy - back;
        if (left <= 0) return;
        const qreal room = std::max<qreal>(0, (m_extent - m_limits.min) * available);
        if (left >= room) setExtent(m_limits.min);
        else setExtent(m_extent - left / available);
    }
}

bool SheetExtentDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_list || watched != m_list->viewport()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        m_dragging = true;
        m_lastDragY = mouse->globalPosition().y();
        // Children of the list (buttons) still take their own presses: only presses that
        // reach the viewport itself start a drag.
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragging || !(mouse->buttons() & Qt::LeftButton)) break;
        const qreal y = mouse->globalPosition().y();
        const qreal dy = y - m_lastDragY;
        m_lastDragY = y;
        dragBy(dy);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !m_dragging) break;
        m_dragging = false;
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
