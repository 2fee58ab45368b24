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
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace corvane {

/// The one button a notice may carry at its end.
struct SnackBarAction {
    QString label;
    QColor color = Qt::white;
    /// Runs after the notice has started to leave.
    std::function<void()> onPressed;
};

/// Everything one floating notice shows.
struct SnackBarSpec {
    QColor background;
    std::chrono::milliseconds duration{3000};
    UiIcon icon;
    QColor accent;
    QString message;
    /// White at 10 % when absent.
    std::optional<QColor> borderColor;
    std::optional<SnackBarAction> action;
    /// Stays on screen, whatever `duration` says, until its action is pressed, the user
    /// dismisses it (a click on the notice) or another notice replaces it.
    bool persistent = false;
    /// The message's colour (white when absent) and weight.
    std::optional<QColor> messageColor;
    int messageWeight = 500;
};

/// One floating notice: the icon (18, accent colour), a gap of 10 and the message (white, 13,
/// weight 500, wrapping) in a rounded box (radius 12, 1-unit border, padding 14 by 12), and
/// the action's button at the end when it has one. Only a notice with an action or one that
/// stays takes pointer input.
class SnackBarView : public QWidget {
    Q_OBJECT
public:
    explicit SnackBarView(const SnackBarSpec& spec, QWidget* parent = nullptr);
    const SnackBarSpec& spec() const { return m_spec; }
    QString message() const { return m_spec.message; }
    /// The action's button, or null.
    QAbstractButton* actionButton() const { return m_action; }
    bool isInteractive() const { return m_spec.action.has_value() || m_spec.persistent; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void actionPressed();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int actionWidth() const;

    SnackBarSpec m_spec;
    QLabel* m_label;
    QAbstractButton* m_action = nullptr;
};

/// The snack-bar layer of an overlay host. It shows one notice at a time, floating 20 above
/// the bottom edge with 16 on either side, for its duration (or until acted on, when it stays);
/// a notice asked for while another shows waits in a queue and appears once the current one
/// has left. Only an interactive notice takes pointer input, and only within its own box, so
/// the page under it stays usable.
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
    void updateInputRegion();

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
