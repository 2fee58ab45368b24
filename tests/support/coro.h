#pragma once

#include "support/await.h"
#include "support/qt_printers.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <functional>

namespace corvane::test {

/// Runs the event loop for the given time (timers, queued calls, network replies).
void spinFor(std::chrono::milliseconds duration);

/// Runs the event loop until `condition` holds or `limit` passes; returns whether it held.
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace corvane::test
