#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace corvane {

class Engine;
class ProviderGraph;

/// What the host (or a test) may choose about App's start.
struct AppMainOptions {
    /// Builds the root view inside the mounted provider graph. Empty: `MyApp` with its first
    /// page, the admin configuration gate.
    std::function<QWidget*(ProviderGraph& graph)> rootView;
    /// Makes the provider graph (tests fill slots). Empty: the graph as declared.
    std::function<ProviderGraph*()> makeGraph;
    /// Where the hooks' redacted error texts go: debug builds print them, release builds
    /// write nothing. They never leave the device.
    std::function<void(const QString& line)> developerLog;
};

/// App's entry, run by the host once its main window is open. In one guarded zone, whose
/// hook reports what nothing else caught: stores the launch time, opens the preferences store
/// (failing that, reports it and shows why in the window, and App does not start), installs
/// the error hooks and the fallback page, mounts the provider graph with the root view in the
/// engine and, after the first frame, reports it and starts the post-launch services at idle
/// priority. Completes when the root view is in place.
QCoro::Task<void> appMain(Engine& engine, AppMainOptions options = {});

/// Crash reporting set-up, push set-up, the start-up validator's checks and the portfolio
/// widget bridge, started together; completes when all four have, then throws the first
/// failure.
QCoro::Task<void> warmPostLaunchServices();

/// The limit of an error text in the hooks' developer log.
inline constexpr int kHookErrorTextLimit = 200;

} // namespace corvane
