#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class QAbstractScrollArea;
class QVariantAnimation;
class QWheelEvent;

namespace corvane {

/// The spinner of a running pull: a ring in the brand colour on a small dark disc.
class RefreshIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 40;
    static constexpr qreal kStroke = 2.5;

    explicit RefreshIndicator(QWidget* parent = nullptr);
    void setRunning(bool running);
    bool isRunning() const { return m_running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_spin;
    int m_angle = 0;
    bool m_running = false;
};

/// Pull to refresh for a scrolling area. A desktop has no drag to pull with: scrolling up while
/// the area already is at its top asks for a refresh, once per gesture (a wheel's gesture ends
/// when its notches stop coming for the gesture gap). While a refresh runs another pull starts
/// nothing; with an indicator, it spins at the top of the area until the refresh has ended.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;
    using Gap = std::function<std::chrono::milliseconds()>;

    PullToRefresh(QAbstractScrollArea* area, Action action, bool showIndicator, QObject* parent = nullptr);

    /// Where the gesture gap is read at each wheel step; 400 ms without one.
    void setGestureGap(Gap gap) { m_gap = std::move(gap); }
    /// The Refresh key (F5) anywhere in `scope` pulls too.
    void addRefreshKey(QWidget* scope);
    /// Runs the action as a pull does; completes when it has ended (at once while one runs).
    QCoro::Task<void> trigger();
    bool isRefreshing() const { return m_refreshing; }
    RefreshIndicator* indicator() const { return m_indicator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onWheel(const QWheelEvent& wheel);
    void placeIndicator();

    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_viewport;
    Action m_action;
    Gap m_gap;
    RefreshIndicator* m_indicator = nullptr;
    bool m_refreshing = false;
    bool m_gesture = false;
    QTimer m_gestureEnd;
};

} // namespace corvane
