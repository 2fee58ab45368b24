#pragma once
// Peers that are slow or silent the way real ones are: a secure store that answers each
// operation only after a delay on the fake clock (a keychain queued behind other work), and
// an HTTP client whose outside endpoints never answer (a machine without network where
// connections hang), while loopback requests still reach the test's own servers.
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "platform/network_http_client.h"
#include "platform/secure_store.h"
#include "utils/shared_result.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <memory>

namespace corvane::test {

/// Every operation of the inner store, each answered `delay` after it was asked.
class SlowSecureStore : public SecureStore {
public:
    SlowSecureStore(std::shared_ptr<SecureStore> inner, std::chrono::milliseconds delay) : m_inner(std::move(inner)), m_delay(delay) {}

    QCoro::Task<std::optional<QString>> read(QString key) override { return readLater(mark(), m_inner, m_delay, std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override
    {
        return writeLater(mark(), m_inner, m_delay, std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return removeLater(mark(), m_inner, m_delay, std::move(key)); }
    QCoro::Task<QStringList> keys() override { return keysLater(mark(), m_inner, m_delay); }
    QCoro::Task<void> clear() override { return clearLater(mark(), m_inner, m_delay); }

    /// Calls started and not yet answered: a test ends only once this is 0, since a call left
    /// waiting holds the vault's queue into the next test.
    int waiting() const { return *m_waiting; }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    // Counts one call until its coroutine body ends (a frame can outlive its end while the
    // task that holds it is kept).
    struct Mark {
        explicit Mark(std::shared_ptr<int> count) : count(std::move(count)) { ++*this->count; }
        ~Mark() { --*count; }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        std::shared_ptr<int> count;
    };
    using MarkPtr = std::shared_ptr<int>;
    MarkPtr mark() const { return m_waiting; }

    static QCoro::Task<void> pause(std::chrono::milliseconds delay)
    {
        ClockTimer timer;
        timer.start(delay);
        auto fired = qCoro(&timer, &ClockTimer::timeout);
        co_await std::move(fired);
    }
    // Free of `this`: a store dropped while an answer is on its way leaves nothing dangling.
    static QCoro::Task<std::optional<QString>> readLater(MarkPtr count, std::shared_ptr<SecureStore> inner, std::chrono::milliseconds delay, QString key)
    {
        const Mark mark(std::move(count));
        auto paused = pause(delay);
        co_await std::move(paused);
        auto reading = inner->read(std::move(key));
        co_return co_await std::move(reading);
    }
    static QCoro::Task<void> writeLater(MarkPtr count, std::shared_ptr<SecureStore> inner, std::chrono::milliseconds delay, QString key, QString value)
    {
        const Mark mark(std::move(count));
        auto paused = pause(delay);
        co_await std::move(paused);
        auto writing = inner->write(std::move(key), std::move(value));
        co_await std::move(writing);
    }
    static QCoro::Task<void> removeLater(MarkPtr count, std::shared_ptr<SecureStore> inner, std::chrono::milliseconds delay, QString key)
    {
        const Mark mark(std::move(count));
        auto paused = pause(delay);
        co_await std::move(paused);
        auto removing = inner->remove(std::move(key));
        co_await std::move(removing);
    }
    static QCoro::Task<QStringList> keysLater(MarkPtr count, std::shared_ptr<SecureStore> inner, std::chrono::milliseconds delay)
    {
        const Mark mark(std::move(count));
        auto paused = pause(delay);
        co_await std::move(paused);
        auto listing = inner->keys();
        co_return co_await std::move(listing);
    }
    static QCoro::Task<void> clearLater(MarkPtr count, std::shared_ptr<SecureStore> inner, std::chrono::milliseconds delay)
    {
        const Mark mark(std::move(count));
        auto paused = pause(delay);
        co_await std::move(paused);
        auto clearing = inner->clear();
        co_await std::move(clearing);
    }

    std::shared_ptr<SecureStore> m_inner;
    std::chrono::milliseconds m_delay;
    std::shared_ptr<int> m_waiting = std::make_shared<int>(0);
};

/// Loopback requests go to the network; every other request waits until `release`, then
/// fails as a time-out.
class SilentHttpClient : public HttpClient {
public:
    /// Requests to outside endpoints asked so far, and those still waiting.
    QStringList asked;
    int waiting() const { return m_state->waiting; }

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        const QString host = request.url.host();
        if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) return m_network.send(std::move(request));
        asked.append(request.url.toString());
        return hang(m_state);
    }
    /// Every waiting request ends now.
    void release() { Q_EMIT m_state->relay.finished(); }

private:
    struct State {
        SharedResultSignal relay;  // `finished`: the requests are released
        int waiting = 0;
    };
    static QCoro::Task<HttpResponse> hang(std::shared_ptr<State> state)
    {
        ++state->waiting;
        auto released = qCoro(&state->relay, &SharedResultSignal::finished);
        co_await std::move(released);
        --state->waiting;
        HttpResponse response;
        response.failure = HttpFailure::timeout;
        response.errorText = QStringLiteral("no answer");
        co_return response;
    }

    NetworkHttpClient m_network;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace corvane::test
