#pragma once

#include "support/await.h"
#include "support/qt_printers.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace corvane::test {

/// Runs what the event loop has ready now (queued calls, zero-time timers, what those queue in
/// turn) without waiting for anything to come.
void drainEvents();

/// Runs the event loop for the given time (timers, queued calls, network replies), then what
/// is queued by then. Only for letting queued work run or for showing that nothing happens
/// meanwhile: a test that needs something to happen waits for it with `spinUntil`.
void spinFor(std::chrono::milliseconds duration);

/// Runs the event loop until `condition` holds or `limit` passes; returns whether it held.
/// It ends as soon as the condition holds, so the limit is only how long a fault takes to
/// show; it is generous for a busy machine.
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

/// Runs the event loop until no HTTP request of the process waits for its answer, and no new
/// one starts for a short while: coroutines of objects a test is about to destroy resume now
/// instead of in a later test. Returns whether the network settled within `limit`, which lies
/// beyond the clients' own timeouts, so a node that never answers still ends here.
bool settleNetwork(std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

/// Keeps `object` alive until the process ends instead of destroying it. Coroutines of wallet
/// state resume on their object after every wait and cannot be cancelled; one still waiting
/// when a test ends (a timer, a node that never answered) would otherwise resume on freed
/// memory in a later test.
template <typename T>
void keepUntilExit(std::unique_ptr<T>& object)
{
    static_cast<void>(object.release());
}

} // namespace corvane::test
