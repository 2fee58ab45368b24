#pragma once

#include "ui_kit/ui_icon.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <deque>
#include <optional>

class QLabel;

namespace corvane {

/// Everything one floating notice shows.
struct SnackBarSpec {
    QColor background;
    std::chrono::milliseconds duration{3000};
    UiIcon icon;
    QColor accent;
    QString message;
    /// White at 10 % when absent.
    std::optional<QColor> borderColor;
};

/// One floating notice: the icon (18, accent colour), a gap of 10 and the message (white, 13,
/// weight 500, wrapping) in a rounded box (radius 12, 1-unit border, padding 14 by 12).
class SnackBarView : public QWidget {
    Q_OBJECT
public:
    explicit SnackBarView(const SnackBarSpec& spec, QWidget* parent = nullptr);
    const SnackBarSpec& spec() const { return m_spec; }
    QString message() const { return m_spec.message; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBarSpec m_spec;
    QLabel* m_label;
};

/// The snack-bar layer of an overlay host. It shows one notice at a time, floating 20 above
/// the bottom edge with 16 on either side, for its duration; a notice asked for while another
/// shows waits in a queue and appears once the current one has left. It never takes pointer
/// input, so the page under it stays usable.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    explicit SnackBarHost(QWidget* parent = nullptr);

    /// Queues `spec`; it shows at once when nothing else is shown or queued.
    void enqueue(const SnackBarSpec& spec);
    /// Starts the exit of the notice on screen, if any (the queue then moves on).
    void hideCurrent();
    /// Hides the current notice and drops the queue.
    void clear();

    /// The notice on screen (entering, staying or leaving), or null.
    SnackBarView* current() const { return m_current; }
    bool isCurrentLeaving() const { return m_leaving; }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }

    void setAnimationsEnabled(bool enabled) { m_animationsEnabled = enabled; }
    /// Entrance and exit times of a notice (250 ms each by default).
    void setTransitionDurations(int enterMs, int exitMs);

Q_SIGNALS:
    void shown(const QString& message);
    void dismissed(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showNext();
    void place();
    void setProgress(qreal progress);
    void finishExit();

    std::deque<SnackBarSpec> m_queue;
    QPointer<SnackBarView> m_current;
    bool m_leaving = false;
    bool m_animationsEnabled = true;
    int m_enterMs = 250;
    int m_exitMs = 250;
    qreal m_progress = 0;
    QTimer m_dismissTimer;
    QVariantAnimation m_animation;
};

} // namespace corvane
