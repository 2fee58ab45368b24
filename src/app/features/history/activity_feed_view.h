#pragma once

#include <QListView>
#include <QTimer>

namespace corvane {

class ActivityFeedModel;
class ActivityRowDelegate;

/// The activity list: one pixel-scrolled list of painted rows under the header row, with one
/// timer that repaints only the pending dots and skeleton rows on screen, and only while any
/// are there.
class ActivityFeedView : public QListView {
    Q_OBJECT
public:
    static constexpr int pulseIntervalMs = 40;

    ActivityFeedView(ActivityFeedModel* model, ActivityRowDelegate* delegate, QWidget* parent = nullptr);

    /// Lays the rows out again (the header's height changed).
    void relayout();
    /// Starts or stops the repaint timer by what the model holds now.
    void updatePulse();
    bool isPulsing() const { return m_pulse.isActive(); }
    /// The rects repainted by the last tick (test hook: only animated parts are repainted).
    const QList<QRect>& lastPulseRects() const { return m_lastPulse; }
    /// Repaints the animated parts on screen now.
    void pulse();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ActivityFeedModel* m_model;
    ActivityRowDelegate* m_delegate;
    QTimer m_pulse;
    QList<QRect> m_lastPulse;
};

} // namespace corvane
