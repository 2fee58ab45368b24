#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>

namespace corvane {

/// The guarded zone the program runs in: errors that nothing else caught end in its hook
/// instead of ending the program. Every operation that is started and not awaited goes
/// through `spawn`, so its failure is reported rather than lost.
class AppZone {
public:
    using Hook = std::function<void(std::exception_ptr error)>;

    /// The program's entry installs the zone hook first of all.
    static void setHook(Hook hook);
    static bool hasHook();

    /// Hands an uncaught error to the hook; without one, prints its type name. Never throws.
    static void reportError(std::exception_ptr error) noexcept;

    /// Runs `task` to its end without anyone awaiting it; an exception that escapes it
    /// reaches the zone hook.
    static void spawn(QCoro::Task<void> task);

    /// Test hook: removes the hook.
    static void resetForTesting();
};

/// The name of an error's run-time type as diagnostics send it: the kind of the program's
/// own errors ("StorageException"), else the thrown type's unqualified name.
QString errorTypeName(std::exception_ptr error);

} // namespace corvane
