#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace corvane {

/// Where the engine hands errors that escaped App's code: an exception out of an event
/// handler (the framework route) and one out of a channel handler (the platform dispatcher
/// route). App's entry connects both to its own hooks; without them the engine prints the
/// error's type name only.
class EngineErrorHooks {
public:
    /// `context` names what the engine was doing ("while delivering MouseButtonPress to ...").
    using FrameworkHook = std::function<void(std::exception_ptr error, const QString& context)>;
    /// Answers whether the error was handled.
    using DispatcherHook = std::function<bool(std::exception_ptr error)>;

    static void setFrameworkHook(FrameworkHook hook);
    static void setDispatcherHook(DispatcherHook hook);

    static void reportFrameworkError(std::exception_ptr error, const QString& context) noexcept;
    static bool reportDispatcherError(std::exception_ptr error) noexcept;

    static void resetForTesting();
};

/// The unqualified name of the thrown object's type ("StorageError"), or "Object" when
/// nothing is held.
QString exceptionTypeName(std::exception_ptr error);

/// The text an exception carries (`what()`), or the empty text for anything else.
QString exceptionText(std::exception_ptr error);

} // namespace corvane
