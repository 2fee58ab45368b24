#include "utils/logger.h"

#include "utils/errors.h"

namespace corvane {

namespace {

Logger::Hook& hookSlot()
{
    static Logger::Hook hook;
    return hook;
}

} // namespace

void Logger::error(const QString& message, std::exception_ptr error, std::optional<QString> stackTrace) noexcept
{
    auto& hook = hookSlot();
    if (!hook) return;
    try {
        LoggedError logged;
        if (error) {
            logged.text = errorTextForm(error);
            logged.kind = errorKindName(error);
        } else {
            logged.text = message;
            logged.kind = QStringLiteral("String");
        }
        hook(logged, stackTrace);
    } catch (...) {
        // A failing hook must never take the caller down with it.
    }
}

void Logger::setHook(Hook hook)
{
    hookSlot() = std::move(hook);
}

bool Logger::hasHook()
{
    return static_cast<bool>(hookSlot());
}

} // namespace corvane
