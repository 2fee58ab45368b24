#pragma once

#include <QObject>
#include <Qt>

namespace corvane {

/// Where the application stands in its lifecycle. Only `resumed` is the foreground; every
/// other state means the user is not looking, so polling and refresh timers stand still.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

/// The lifecycle state of a Qt application state: active is resumed, inactive is inactive,
/// hidden is hidden, suspended is paused.
AppLifecycleState appLifecycleStateFromQt(Qt::ApplicationState state);

/// The process-wide lifecycle source. The root view feeds it from
/// `QGuiApplication::applicationStateChanged` (and `detached` when the application quits);
/// services that poll listen to `stateChanged`. A repeated state is not announced again.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();

    /// Resumed until the root view reports otherwise.
    AppLifecycleState state() const { return m_state; }
    void setState(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(corvane::AppLifecycleState state);

private:
    AppLifecycle() = default;
    AppLifecycleState m_state = AppLifecycleState::resumed;
};

} // namespace corvane
