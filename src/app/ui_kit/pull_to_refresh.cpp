#include "ui_kit/pull_to_refresh.h"

#include "utils/wallet_ui_colors.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace corvane {

RefreshIndicator::RefreshIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("refreshIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSide, kSide);
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
    hide();
}

void RefreshIndicator::setRunning(bool running)
{
    m_running = running;
    setVisible(running);
    if (running) {
        raise();
        m_spin.start();
    } else {
        m_spin.stop();
    }
}

void RefreshIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(WalletUiColors::sheet));
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    QPen pen(WalletUiColors::primary(), kStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(11, 11, -11, -11);
    p.drawArc(ring, -m_angle * 16, 270 * 16);
}

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, Action action, bool showIndicator, QObject* parent)
    : QObject(parent ? parent : area), m_area(area), m_action(std::move(action))
{
    m_viewport = area->viewport();
    m_viewport->installEventFilter(this);
    if (showIndicator) {
        m_indicator = new RefreshIndicator(area);
        area->installEventFilter(this);
    }
    m_gestureEnd.setSingleShot(true);
    connect(&m_gestureEnd, &QTimer::timeout, this, [this] { m_gesture = false; });
}

void PullToRefresh::addRefreshKey(QWidget* scope)
{
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, scope);
    connect(refreshKey, &QShortcut::activated, this, [this] { trigger(); });
}

QCoro::Task<void> PullToRefresh::trigger()
{
    if (m_refreshing || !m_action) co_return;
    QPointer<PullToRefresh> self(this);
    m_refreshing = true;
    if (m_indicator) {
        placeIndicator();
        m_indicator->setRunning(true);
    }
    try {
        QCoro::Task<void> run = m_action();
        co_await std::move(run);
    } catch (...) {
        // The action reports its own failures; the pull only ends.
    }
    if (!self) co_return;
    m_refreshing = false;
    if (m_indicator) m_indicator->setRunning(false);
}

void PullToRefresh::onWheel(const QWheelEvent& wheel)
{
    const std::chrono::milliseconds gap = m_gap ? m_gap() : std::chrono::milliseconds(400);
    // Momentum after the fingers left belongs to the gesture that is ending.
    if (wheel.phase() == Qt::ScrollMomentum) {
        if (m_gesture) m_gestureEnd.start(gap);
        return;
    }
    const bool pulling = wheel.angleDelta().y() > 0 && m_area && m_area->verticalScrollBar()->value() == 0;
    if (pulling && !m_gesture) {
        m_gesture = true;
        trigger();
    }
    if (wheel.phase() == Qt::ScrollEnd) {
        m_gesture = false;
        m_gestureEnd.stop();
    } else if (m_gesture) {
        m_gestureEnd.start(gap);
    }
}

void PullToRefresh::placeIndicator()
{
    if (!m_indicator || !m_area) return;
    m_indicator->move((m_area->width() - m_indicator->width()) / 2, 12);
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    // Only pointers are compared here: while the scroll area is being destroyed its children
    // still send events, and a member call on the half-destroyed area is undefined.
    if (event->type() == QEvent::Wheel && m_viewport && watched == m_viewport.data())
        onWheel(*static_cast<QWheelEvent*>(event));
    if (event->type() == QEvent::Resize && m_area && watched == m_area.data()) placeIndicator();
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
