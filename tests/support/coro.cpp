#include "support/coro.h"

#include "platform/network_http_client.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace corvane::test {

void drainEvents()
{
    // Each pass runs what was posted before it; a chain of queued calls needs one per hop.
    // The bound only stops a queue that refills itself for ever.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 50; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
}

void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    // On a busy machine the time can be up after one turn of the loop: what is queued by then
    // still runs, so the wait never ends halfway through a chain of queued calls.
    drainEvents();
}

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool settleNetwork(std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    // Quiet for a while: a chain of requests can pause between two of them (a shared fee
    // read, a timer), so one idle turn proves nothing.
    constexpr qint64 kQuietMs = 250;
    while (quiet.elapsed() < kQuietMs) {
        if (timer.elapsed() >= limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        if (NetworkHttpClient::requestsInFlight() != 0) quiet.restart();
    }
    return true;
}

} // namespace corvane::test
