#include "core/observability/app_error_hooks.h"

namespace corvane {

namespace {
struct Hooks {
    AppErrorHooks::FrameworkHook framework;
    AppErrorHooks::DispatcherHook dispatcher;
    AppErrorHooks::WorkerErrorListener worker;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}
} // namespace

void AppErrorHooks::setFrameworkHook(FrameworkHook hook) { hooks().framework = std::move(hook); }
void AppErrorHooks::setDispatcherHook(DispatcherHook hook) { hooks().dispatcher = std::move(hook); }
void AppErrorHooks::setMainWorkerErrorListener(WorkerErrorListener listener) { hooks().worker = std::move(listener); }

bool AppErrorHooks::hasFrameworkHook() { return static_cast<bool>(hooks().framework); }
bool AppErrorHooks::hasDispatcherHook() { return static_cast<bool>(hooks().dispatcher); }

void AppErrorHooks::reportFrameworkError(const FrameworkErrorDetails& details) noexcept
{
    // A copy: the hook may replace itself while it runs.
    const FrameworkHook hook = hooks().framework;
    if (!hook) return;
    try {
        hook(details);
    } catch (...) {
        // The last-resort route must not raise a new error of its own.
    }
}

bool AppErrorHooks::reportDispatcherError(std::exception_ptr error, std::optional<QString> stackTrace) noexcept
{
    const DispatcherHook hook = hooks().dispatcher;
    if (!hook) return false;
    try {
        return hook(std::move(error), std::move(stackTrace));
    } catch (...) {
        return false;
    }
}

void AppErrorHooks::reportMainWorkerError(std::optional<QString> errorText, std::optional<QString> stackTrace) noexcept
{
    const WorkerErrorListener listener = hooks().worker;
    if (!listener) return;
    try {
        listener(std::move(errorText), std::move(stackTrace));
    } catch (...) {
    }
}

void AppErrorHooks::resetForTesting() { hooks() = Hooks{}; }

} // namespace corvane
