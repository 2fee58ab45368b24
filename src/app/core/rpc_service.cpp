/*
 * Sends JSON-RPC requests to a list of endpoints, retrying failed attempts with jittered waits and
 * keeping a health record for each endpoint. For each attempt the failover loops call
 * selectRpcIndex, make the result active with activateRpcIndex, send, and report to recordSuccess
 * or recordFailure. Those records drive the scores and circuits that the next selection reads. A
 * node's ordinary error answer ends the loop and counts as a success for the endpoint, since the
 * node did respond. Each request coroutine holds a reference to the service while it is suspended,
 * because it uses the members again after waiting.
 */
#include "core/rpc_service.h"

#include "core/observability/telemetry_service.h"

#include "platform/clock.h"

#include <QCoro/QCoroTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kLastErrorLimit = 220;
// The cool-down grows by one step for each consecutive failure from the threshold on: 20 s at the
// first, 160 s from the eighth, before jitter.
constexpr qint64 kCooldownStepMs = 20000;
constexpr qint64 kMaxCooldownSteps = 8;
constexpr qint64 kMinCooldownMs = 1500;

// One hook for the whole process, so replacing it affects every RpcService at once.
RpcService::HealthTelemetry& telemetryHook()
{
    static RpcService::HealthTelemetry hook;
    return hook;
}

// A hook function that is set replaces the TelemetryService call; one left empty falls through to
// it. The two functions of the hook are checked separately.
void reportDegraded(const QString& provider)
{
    if (telemetryHook().degraded) {
        telemetryHook().degraded(provider);
        return;
    }
    TelemetryService::instance().trackProviderDegraded(provider);
}

void reportFailed(const QString& errorClass, const QString& provider)
{
    if (telemetryHook().failed) {
        telemetryHook().failed(errorClass, provider);
        return;
    }
    TelemetryService::instance().trackProviderFailed(errorClass, provider);
}

// Keeps the given order, so the primary stays first, or the first usable fallback does when the
// primary is blank. Repeats are found by exact text after trimming: two spellings that differ by a
// trailing slash remain two endpoints.
QStringList normalizeUrls(const QString& primary, const QStringList& fallbacks)
{
    QStringList urls;
    auto add = [&urls](const QString& url) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty() && !urls.contains(trimmed)) urls.append(trimmed);
    };
    add(primary);
    for (const QString& url : fallbacks) add(url);
    return urls;
}

// Both ends are included, and `low` must not exceed `high`; the callers pass -spread and spread
// with a spread that is not negative.
qint64 uniformBetween(std::mt19937_64& random, qint64 low, qint64 high)
{
    return std::uniform_int_distribution<qint64>(low, high)(random);
}

QString errorKind(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) return QString::fromLatin1(appError->kind());
    return QStringLiteral("Exception");
}

QString errorText(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) return appError->message();
    return QString::fromUtf8(error.what());
}

} // namespace

std::chrono::milliseconds RpcRetryPolicy::delayForAttempt(int attempt, std::mt19937_64& random) const
{
    if (attempt < 0) return std::chrono::milliseconds(0);
    const qint64 base = baseDelay.count();
    const qint64 maximum = maxDelay.count();
    qint64 raw = 0;
    if (attempt <= 63 && base > 0) {
        // base × 2^attempt saturates at the cap long before it could overflow.
        raw = (attempt >= 62 || base > (std::numeric_limits<qint64>::max() >> attempt)) ? maximum : base << attempt;
    }
    const qint64 capped = std::min(raw, maximum);
    if (capped > 0 && jitterRatio > 0) {
        // With the read policy, attempt 2 gives 220 × 4 = 880 ms and a spread of 220, so the wait
        // lies in 660..1100 ms.
        const auto spread = static_cast<qint64>(std::llround(static_cast<double>(capped) * jitterRatio));
        const qint64 delay = capped + uniformBetween(random, -spread, spread);
        // Jitter is added after the cap and clamped again, so it can shorten a capped wait but not
        // lengthen it: attempt 4 is cut from 3520 to 3000 ms and ends up in 2250..3000.
        return std::chrono::milliseconds(std::clamp<qint64>(delay, 0, std::max<qint64>(maximum, 0)));
    }
    return std::chrono::milliseconds(std::max<qint64>(capped, 0));
}

QString toString(RpcHealthStatus status)
{
    switch (status) {
    case RpcHealthStatus::healthy: return QStringLiteral("RpcHealthStatus.healthy");
    case RpcHealthStatus::degraded: return QStringLiteral("RpcHealthStatus.degraded");
    case RpcHealthStatus::circuitOpen: return QStringLiteral("RpcHealthStatus.circuitOpen");
    }
    return {};
}

// Not a pure query: once the cool-down has passed it also clears the deadline. The run of
// consecutive failures is left alone, so an endpoint let back in after three failures reopens on
// its next one, now with two steps of cool-down.
bool RpcService::EndpointState::isCircuitOpen(qint64 nowMs)
{
    if (!circuitOpenUntilMs) return false;
    if (nowMs < *circuitOpenUntilMs) return true;
    circuitOpenUntilMs.reset();
    return false;
}

RpcService::RpcService(QString primaryUrl, QStringList fallbackUrls, Options options)
    : m_urls(normalizeUrls(primaryUrl, fallbackUrls)),
      m_configuredChainId(options.configuredChainId),
      m_onHealthChanged(std::move(options.onHealthChanged)),
      m_random(std::random_device{}())
{
    // The other methods rely on a list that is never empty: front() below, activeRpcUrl and the
    // clamp in activateRpcIndex would have no valid index without it.
    if (m_urls.isEmpty()) throw InvalidArgumentError(QStringLiteral("At least one RPC URL is required"));
    for (const QString& url : m_urls) m_states.insert(url, EndpointState{});
    m_client = std::make_shared<EvmJsonRpcClient>(m_urls.front());
}

RpcService::~RpcService() = default;

void RpcService::setHealthTelemetryForTesting(HealthTelemetry telemetry) { telemetryHook() = std::move(telemetry); }

// Drops the port, path, query and user part, where provider URLs often carry an access key, so
// that telemetry receives the scheme and host alone.
QString RpcService::sanitiseRpcUrl(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return QStringLiteral("rpc_endpoint");
    return parsed.scheme() + QStringLiteral("://") + parsed.host();
}

// The reference is good only until the next insertion into the hash. The constructor adds every
// listed URL, so loops over m_urls do not insert; a URL outside the list gets a record here but
// does not show up in endpointHealth.
RpcService::EndpointState& RpcService::stateFor(const QString& url)
{
    auto it = m_states.find(url);
    if (it == m_states.end()) it = m_states.insert(url, EndpointState{});
    return *it;
}

// Starts at 70 and weighs lifetime counts against the current run of failures. Ten successes
// followed by one failure give 70 + 20 - 5 - 12 = 73; a fresh endpoint that fails once drops to
// 53. The caps let a long record recover: with 15 or more successes and no current run, even many
// old failures leave 45.
int RpcService::scoreFor(EndpointState& state, qint64 nowMs)
{
    if (state.isCircuitOpen(nowMs)) return 0;
    const qint64 score = 70 + std::min<qint64>(2 * state.successes, 30) - std::min<qint64>(5 * state.failures, 55)
                         - std::min<qint64>(12 * state.consecutiveFailures, 45);
    return static_cast<int>(std::clamp<qint64>(score, 0, 100));
}

void RpcService::notifyHealthChanged()
{
    if (m_onHealthChanged) m_onHealthChanged();
}

QList<RpcEndpointHealth> RpcService::endpointHealth()
{
    // One time for the whole report, so the score and the open flag of an entry cannot disagree
    // when a cool-down ends in between.
    const qint64 now = Clock::instance().monotonicMs();
    QList<RpcEndpointHealth> report;
    for (const QString& url : m_urls) {
        EndpointState& state = stateFor(url);
        const int score = scoreFor(state, now);
        report.append({url, score, state.isCircuitOpen(now)});
    }
    std::stable_sort(report.begin(), report.end(),
                     [](const RpcEndpointHealth& a, const RpcEndpointHealth& b) { return a.score > b.score; });
    return report;
}

RpcHealthStatus RpcService::overallHealthStatus()
{
    const QList<RpcEndpointHealth> report = endpointHealth();
    if (std::all_of(report.begin(), report.end(), [](const RpcEndpointHealth& e) { return e.circuitOpen; }))
        return RpcHealthStatus::circuitOpen;
    // 70 is also the score of an unused endpoint, so a new service reports healthy before its
    // first request.
    if (std::any_of(report.begin(), report.end(), [](const RpcEndpointHealth& e) { return e.score >= 70; }))
        return RpcHealthStatus::healthy;
    return RpcHealthStatus::degraded;
}

// Looks up without creating a record. The text outlives a recovery, because recordSuccess does not
// clear it.
std::optional<QString> RpcService::lastError(const QString& url) const
{
    const auto it = m_states.constFind(url);
    if (it == m_states.constEnd()) return std::nullopt;
    return it->lastError;
}

// A single success ends the run of failures and closes the circuit at once, even before its
// cool-down is over. The lifetime failure count stays and keeps weighing on the score.
void RpcService::recordSuccess(const QString& url)
{
    EndpointState& state = stateFor(url);
    ++state.successes;
    state.consecutiveFailures = 0;
    state.circuitOpenUntilMs.reset();
    notifyHealthChanged();
}

void RpcService::recordFailure(const QString& url, const std::exception& error)
{
    const qint64 now = Clock::instance().monotonicMs();
    EndpointState& state = stateFor(url);
    ++state.failures;
    ++state.consecutiveFailures;
    QString text = errorText(error);
    if (text.size() > kLastErrorLimit) text = text.left(kLastErrorLimit) + QStringLiteral("...");
    state.lastError = text;

    // Read before the deadline is set below, so that the move from closed to open can be told from
    // a failure on a circuit that was open already.
    const bool wasOpen = state.isCircuitOpen(now);
    if (state.consecutiveFailures >= circuitThreshold) {
        // With a threshold of 3, the third failure in a row gives one step, 20 s ± 6 s, and the
        // tenth gives the full eight, 160 s ± 48 s. A failure while the circuit is open sets a new
        // deadline counted from now.
        const qint64 steps = std::min(state.consecutiveFailures - circuitThreshold + 1, kMaxCooldownSteps);
        const qint64 base = steps * kCooldownStepMs;
        const auto spread = static_cast<qint64>(std::llround(static_cast<double>(base) * 0.3));
        const qint64 cooldown = std::max(base + uniformBetween(m_random, -spread, spread), kMinCooldownMs);
        state.circuitOpenUntilMs = now + cooldown;
    }
    const bool isOpen = state.isCircuitOpen(now);
    // Reported only on the change to open; further failures during the same cool-down send no
    // telemetry.
    if (!wasOpen && isOpen) {
        reportFailed(errorKind(error), sanitiseRpcUrl(url));
        notifyHealthChanged();
        return;
    }
    // Tested for equality so that a run of failures reports degradation once. With a threshold of
    // 2 or less the circuit opens first, and the branch above reports instead.
    if (!isOpen && state.consecutiveFailures == 2) reportDegraded(sanitiseRpcUrl(url));
    notifyHealthChanged();
}

// Ranks the endpoints whose circuits are closed by score, with ties in list order, and picks by
// attempt number. It changes state too: expired circuits are closed, and one may be let back in
// early.
int RpcService::selectRpcIndex(int attempt)
{
    const qint64 now = Clock::instance().monotonicMs();
    QList<int> candidates;
    for (int i = 0; i < m_urls.size(); ++i) {
        if (!stateFor(m_urls[i]).isCircuitOpen(now)) candidates.append(i);
    }
    if (candidates.isEmpty()) {
        // Every circuit is open: a request must still go somewhere, so the endpoint whose
        // cool-down ends first is let back in early.
        int earliest = 0;
        qint64 earliestUntil = std::numeric_limits<qint64>::max();
        for (int i = 0; i < m_urls.size(); ++i) {
            const auto& until = stateFor(m_urls[i]).circuitOpenUntilMs;
            const qint64 value = until ? *until : std::numeric_limits<qint64>::min();
            if (value < earliestUntil) {
                earliestUntil = value;
                earliest = i;
            }
        }
        // Only the deadline is cleared. The failure run remains, so another failure opens this
        // circuit again straight away.
        stateFor(m_urls[earliest]).circuitOpenUntilMs.reset();
        candidates.append(earliest);
    }
    QList<int> scores;
    for (int index = 0; index < m_urls.size(); ++index) scores.append(scoreFor(stateFor(m_urls[index]), now));
    std::stable_sort(candidates.begin(), candidates.end(), [&scores](int a, int b) { return scores[a] > scores[b]; });
    // The first attempt stays with the active endpoint as long as its circuit is closed, even if
    // another scores higher, so that small score changes do not make the client hop between nodes.
    if (attempt == 0 && candidates.contains(m_activeIndex)) return m_activeIndex;
    const int count = static_cast<int>(candidates.size());
    // Wraps attempts beyond the number of candidates. The added count keeps the index valid for a
    // negative attempt: with three candidates, -1 gives 2.
    return candidates[((attempt % count) + count) % count];
}

QString RpcService::activateRpcIndex(int index)
{
    const int clamped = std::clamp(index, 0, static_cast<int>(m_urls.size()) - 1);
    // The client is rebuilt only on a real change. Requests in flight keep the previous client
    // through their own shared pointer.
    if (clamped != m_activeIndex) {
        m_activeIndex = clamped;
        m_client = std::make_shared<EvmJsonRpcClient>(m_urls[clamped]);
        notifyHealthChanged();
    }
    return m_urls[m_activeIndex];
}

// The endpoint list and health records stay, so requests still work: runWithFailover makes a
// client of its own when none is bound.
void RpcService::dispose() { m_client.reset(); }

QCoro::Task<QJsonObject> RpcService::postJsonRpc(QString method, QJsonArray params,
                                                 std::optional<std::chrono::milliseconds> timeout, QString url)
{
    // Keeps the service alive while the coroutine is suspended. lock() gives null when no
    // shared_ptr owns the object, where shared_from_this would throw; in that case the owner must
    // outlive the call.
    const auto keepAlive = weak_from_this().lock();
    if (url.isEmpty()) url = activeRpcUrl();
    auto posting = EvmJsonRpcClient::post(std::move(url), std::move(method), std::move(params),
                                          timeout.value_or(EvmJsonRpcClient::defaultTimeout));
    const QJsonObject answer = co_await std::move(posting);
    co_return answer;
}

QCoro::Task<std::optional<QJsonObject>> RpcService::rpcPostWithFailover(QString method, QJsonArray params,
                                                                        bool allowRpcErrorResponse)
{
    const auto keepAlive = weak_from_this().lock();
    // At least one attempt is made even if the policy asks for zero or fewer.
    const int attempts = std::max(readRetryPolicy.maxAttempts, 1);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString url = activateRpcIndex(selectRpcIndex(attempt));
        try {
            auto posting = EvmJsonRpcClient::post(url, method, params);
            QJsonObject answer = co_await std::move(posting);
            const QJsonValue error = answer.value(QStringLiteral("error"));
            // Thrown so that it lands in the general handler below, which records a failure and
            // lets the loop go on.
            if (!error.isUndefined() && EvmJsonRpcClient::isTemporaryNodeError(error))
                throw RpcTemporaryNodeError(EvmJsonRpcClient::errorMessage(error), error);
            // The node answered; a refusal is about the request, not the endpoint.
            recordSuccess(url);
            if (!error.isUndefined() && !allowRpcErrorResponse)
                throw RpcJsonRpcError(EvmJsonRpcClient::errorMessage(error), error);
            // Reached with an `error` member only when the caller allowed it, so such a caller
            // must check for one.
            co_return answer;
        } catch (const RpcJsonRpcError&) {
            // This handler must come before the general one, which would otherwise count the
            // node's refusal as an endpoint failure and repeat the request.
            throw;
        } catch (const std::exception& error) {
            recordFailure(url, error);
        }
        // The wait stands outside the handler because co_await is not allowed inside a catch
        // block. There is none after the last attempt, as nothing follows it.
        if (attempt + 1 < attempts) {
            const auto wait = readRetryPolicy.delayForAttempt(attempt, m_random);
            auto pause = QCoro::sleepFor(wait);
            co_await std::move(pause);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QJsonValue> RpcService::runWithFailover(QString method, QJsonArray params)
{
    const auto keepAlive = weak_from_this().lock();
    const int attempts = std::max(readRetryPolicy.maxAttempts, 1);
    std::exception_ptr lastError;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString url = activateRpcIndex(selectRpcIndex(attempt));
        // The local pointer keeps this client alive across the await, while another operation may
        // switch endpoints and rebind m_client. For the same reason health is recorded under
        // client->url() and not under the URL active by then.
        const std::shared_ptr<EvmJsonRpcClient> client = m_client ? m_client : std::make_shared<EvmJsonRpcClient>(url);
        try {
            auto calling = client->call(method, params);
            QJsonValue result = co_await std::move(calling);
            recordSuccess(client->url());
            co_return result;
        } catch (const RpcJsonRpcError&) {
            recordSuccess(client->url());
            throw;
        } catch (const std::exception& error) {
            recordFailure(client->url(), error);
            // Kept as an exception_ptr so that the rethrow after the last attempt preserves the
            // concrete type, which callers may tell apart.
            lastError = std::current_exception();
        }
        if (attempt + 1 < attempts) {
            const auto wait = readRetryPolicy.delayForAttempt(attempt, m_random);
            auto pause = QCoro::sleepFor(wait);
            co_await std::move(pause);
        }
    }
    if (lastError) std::rethrow_exception(lastError);
    throw AppError(QStringLiteral("All RPC endpoints failed"));
}

QCoro::Task<QJsonValue> RpcService::rawRequest(QString method, QJsonArray params)
{
    const auto keepAlive = weak_from_this().lock();
    // Asks for error answers to be returned, so nothing here means that every attempt failed,
    // while a refusal arrives as an object and is turned into an exception below. `method` is
    // copied because the failure message still needs it.
    auto asking = rpcPostWithFailover(method, params, true);
    const std::optional<QJsonObject> answer = co_await std::move(asking);
    if (!answer) throw AppError(QStringLiteral("RPC request failed: ") + method);
    if (answer->contains(QStringLiteral("error"))) {
        const QJsonValue error = answer->value(QStringLiteral("error"));
        throw RpcJsonRpcError(EvmJsonRpcClient::errorMessage(error), error);
    }
    co_return answer->value(QStringLiteral("result"));
}

} // namespace corvane
