#pragma once
// Drives a coroutine to its end on the Qt event loop. Kept free of GoogleTest so the fuzz
// programs share it with the tests.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

namespace corvane::test {

namespace detail {
// QCoro::waitFor never returns when the awaited task throws, so tasks are driven here.
inline void runUntil(const bool& done)
{
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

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

} // namespace corvane::test
