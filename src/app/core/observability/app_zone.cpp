#include "core/observability/app_zone.h"

#include "engine/engine_error_hooks.h"
#include "utils/errors.h"

#include <QDebug>

namespace corvane {

namespace {
AppZone::Hook& zoneHook()
{
    static AppZone::Hook hook;
    return hook;
}

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppZone::reportError(failure);
}
} // namespace

void AppZone::setHook(Hook hook) { zoneHook() = std::move(hook); }
bool AppZone::hasHook() { return static_cast<bool>(zoneHook()); }

void AppZone::reportError(std::exception_ptr error) noexcept
{
    try {
        const Hook hook = zoneHook();
        if (hook) {
            hook(std::move(error));
        } else {
            qWarning().noquote() << "Uncaught" << errorTypeName(error);
        }
    } catch (...) {
        // The last route swallows its own failures.
    }
}

void AppZone::spawn(QCoro::Task<void> task)
{
    // The coroutine frame outlives its task object and frees itself when it ends.
    guarded(std::move(task));
}

void AppZone::resetForTesting() { zoneHook() = {}; }

QString errorTypeName(std::exception_ptr error)
{
    if (!error) return QStringLiteral("Object");
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return QString::fromLatin1(e.kind());
    } catch (...) {
    }
    return exceptionTypeName(error);
}

} // namespace corvane
