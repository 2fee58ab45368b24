#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

/// What the error hook receives: the error's text form ("Kind: message", or the caller's
/// message when no error was given) and its kind name.
struct LoggedError {
    QString text;
    QString kind;
};

/// The single entry point for errors. It writes nothing itself: the crash-reporting set-up
/// installs the one hook, and without it `error` has no effect.
class Logger {
public:
    using Hook = std::function<void(const LoggedError& error, const std::optional<QString>& stackTrace)>;

    /// `message` is a fixed description of what failed; `error` the caught failure, if any.
    static void error(const QString& message, std::exception_ptr error = nullptr,
                      std::optional<QString> stackTrace = std::nullopt) noexcept;

    static void setHook(Hook hook);
    static bool hasHook();
};

} // namespace corvane
