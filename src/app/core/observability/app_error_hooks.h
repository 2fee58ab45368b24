#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

/// What the UI layer reports about an error raised while it built, laid out or painted a view
/// or handled an event.
struct FrameworkErrorDetails {
    QString errorKind;                  ///< the exception's type name ("StateError")
    QString description;                ///< its text form; may hold anything, redact before use
    std::optional<QString> stackTrace;
    QString context;                    ///< what the UI was doing ("while painting HomeScreen")
};

/// The program's three last-resort error routes. The program's entry installs its hooks here
/// at start-up; crash reporting replaces the framework and dispatcher hooks and listens to
/// main-worker errors when the back end is available. The code that catches an error nobody
/// else handled (the UI layer's event dispatch, platform message handlers, the main worker)
/// reports it here. Hooks run on the UI loop; a throwing hook is contained.
class AppErrorHooks {
public:
    using FrameworkHook = std::function<void(const FrameworkErrorDetails& details)>;
    /// Answers whether the error was handled.
    using DispatcherHook = std::function<bool(std::exception_ptr error, std::optional<QString> stackTrace)>;
    /// Text forms only: the worker's error may not be an exception of ours. Either may be absent.
    using WorkerErrorListener =
        std::function<void(std::optional<QString> errorText, std::optional<QString> stackTrace)>;

    static void setFrameworkHook(FrameworkHook hook);
    static void setDispatcherHook(DispatcherHook hook);
    /// Installs the one main-worker listener; a second call replaces the first.
    static void setMainWorkerErrorListener(WorkerErrorListener listener);

    /// Hands an error to the framework hook; no effect without one.
    static void reportFrameworkError(const FrameworkErrorDetails& details) noexcept;
    /// Hands an error to the dispatcher hook; its answer, or false without a hook.
    static bool reportDispatcherError(std::exception_ptr error, std::optional<QString> stackTrace = std::nullopt) noexcept;
    /// Hands an uncaught main-worker error to the listener; no effect without one.
    static void reportMainWorkerError(std::optional<QString> errorText, std::optional<QString> stackTrace) noexcept;

    static bool hasFrameworkHook();
    static bool hasDispatcherHook();

    /// Test hook: removes every hook and the listener.
    static void resetForTesting();
};

} // namespace corvane
