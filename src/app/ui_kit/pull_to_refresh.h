#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

class QAbstractScrollArea;
class QWheelEvent;

namespace corvane {

/// Pull-to-refresh on a desktop, which has no drag to pull with: scrolling up while the list
/// is already at its top asks for a refresh once per gesture, and so does the Refresh key
/// (F5) anywhere in `shortcutScope`.
class PullToRefresh : public QObject {
public:
    PullToRefresh(QAbstractScrollArea* area, QWidget* shortcutScope, std::function<void()> onRefresh);

    /// A wheel has no phases: its gesture ends when no notch came for this long.
    std::chrono::milliseconds gestureGap{400};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onWheel(const QWheelEvent& wheel);

    QPointer<QAbstractScrollArea> m_area;
    std::function<void()> m_onRefresh;
    bool m_inGesture = false;
    QTimer m_gestureEnd;
};

} // namespace corvane
