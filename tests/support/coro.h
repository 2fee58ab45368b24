#pragma once

#include "support/qt_printers.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane::test {

namespace detail {
// QCoro::waitFor never returns when the awaited task throws, so tests drive tasks themselves.
void runUntil(const bool& done);

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

/// Drives a coroutine to its end on the event loop and gives its result; an exception the
/// coroutine throws is rethrown here.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture<T>(std::move(task), &result, &error, &done);
    detail::runUntil(done);
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<void>&& task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureVoid(std::move(task), &error, &done);
    detail::runUntil(done);
    if (error) std::rethrow_exception(error);
}

/// Runs the event loop for the given time (timers, queued calls, network replies).
void spinFor(std::chrono::milliseconds duration);

/// Runs the event loop until `condition` holds or `limit` passes; returns whether it held.
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace corvane::test
