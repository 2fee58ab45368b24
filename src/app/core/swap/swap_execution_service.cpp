#include "core/swap/swap_execution_service.h"

#include "platform/clock.h"
#include "utils/errors.h"

#include <QPointer>

namespace corvane {

namespace {

SwapExecutionResult simulatedResult(QString sourceLabel)
{
    SwapExecutionResult result;
    result.txHash = newSimulatedSwapHash();
    result.mode = SwapExecutionMode::simulated;
    result.sourceLabel = std::move(sourceLabel);
    result.statusLabel = QStringLiteral("Estimated only");
    result.lifecycleStatus = SwapExecutionLifecycleStatus::simulated;
    return result;
}

class SimulatedLifecycleWatch : public SwapLifecycleWatch {
public:
    explicit SimulatedLifecycleWatch(QString txHash) : m_txHash(std::move(txHash)) {}
    void start() override
    {
        if (m_started) return;
        m_started = true;
        if (emitUpdate({m_txHash, SwapExecutionLifecycleStatus::simulated})) finish();
    }

private:
    QString m_txHash;
    bool m_started = false;
};

// A probe that fails, or answers nothing, says "pending": not yet known is not failed.
QCoro::Task<QString> askProbe(LiveSwapExecutionSource::ProbeLifecycleStatus probe, QString txHash)
{
    QString word;
    try {
        auto task = probe(std::move(txHash));
        word = co_await std::move(task);
    } catch (...) {
        word.clear();
    }
    word = word.trimmed().toLower();
    if (word.isEmpty()) word = QStringLiteral("pending");
    co_return word;
}

QCoro::Task<void> askReplacement(LiveSwapExecutionSource::LookupReplacementHash lookup, QString txHash)
{
    try {
        auto task = lookup(std::move(txHash));
        const std::optional<QString> replacement = co_await std::move(task);
        static_cast<void>(replacement);
    } catch (...) {
        // The replacement is only looked up; the update names the followed hash either way.
    }
}

class LiveLifecycleWatch : public SwapLifecycleWatch {
public:
    LiveLifecycleWatch(QString txHash, LiveSwapExecutionSource::ProbeLifecycleStatus probe,
                       LiveSwapExecutionSource::LookupReplacementHash lookup, std::chrono::milliseconds interval,
                       std::chrono::milliseconds window)
        : m_txHash(std::move(txHash)), m_probe(std::move(probe)), m_lookup(std::move(lookup)), m_interval(interval),
          m_window(window)
    {
        connect(&m_wait, &ClockTimer::timeout, this, [this] { probeOnce(); });
    }

    void start() override
    {
        if (m_started) return;
        m_started = true;
        if (!emitUpdate({m_txHash, SwapExecutionLifecycleStatus::pending})) return;
        if (!m_probe) {
            finish();
            return;
        }
        m_startedAtMs = Clock::instance().monotonicMs();
        m_previous = QStringLiteral("pending");
        scheduleNext();
    }

private:
    void scheduleNext()
    {
        // The window is tested before each wait, so the last question may fall a little after it.
        if (Clock::instance().monotonicMs() - m_startedAtMs >= m_window.count()) {
            finish();
            return;
        }
        m_wait.start(m_interval);
    }

    void endWith(SwapExecutionLifecycleStatus status)
    {
        if (emitUpdate({m_txHash, status})) finish();
    }

    QCoro::Task<void> probeOnce()
    {
        QPointer<LiveLifecycleWatch> self(this);
        auto asking = askProbe(m_probe, m_txHash);
        const QString word = co_await std::move(asking);
        if (!self) co_return;
        if (word == m_previous) {
            scheduleNext();
            co_return;
        }
        m_previous = word;
        if (word == QLatin1String("confirmed")) {
            endWith(SwapExecutionLifecycleStatus::confirmed);
        } else if (word == QLatin1String("failed")) {
            endWith(SwapExecutionLifecycleStatus::failed);
        } else if (word == QLatin1String("replaced")) {
            if (m_lookup) {
                auto looking = askReplacement(m_lookup, m_txHash);
                co_await std::move(looking);
                if (!self) co_return;
            }
            endWith(SwapExecutionLifecycleStatus::replaced);
        } else {
            // "dropped", "unknown", ...: nothing to report, keep asking.
            scheduleNext();
        }
    }

    QString m_txHash;
    LiveSwapExecutionSource::ProbeLifecycleStatus m_probe;
    LiveSwapExecutionSource::LookupReplacementHash m_lookup;
    std::chrono::milliseconds m_interval;
    std::chrono::milliseconds m_window;
    ClockTimer m_wait;
    qint64 m_startedAtMs = 0;
    QString m_previous;
    bool m_started = false;
};

QCoro::Task<SwapExecutionResult> executeLive(LiveSwapExecutionSource::BroadcastCalldata broadcast,
                                             LiveSwapExecutionSource::SendSerializedTransaction sendSerialized,
                                             SwapQuoteModel quote)
{
    const QString serialized = quote.executionSerializedTransactionBase64.value_or(QString()).trimmed();
    SwapExecutionResult result;
    result.mode = SwapExecutionMode::live;
    result.statusLabel = QStringLiteral("Broadcast to network");
    result.lifecycleStatus = SwapExecutionLifecycleStatus::pending;
    if (!serialized.isEmpty()) {
        if (!sendSerialized) throw AppError(QStringLiteral("No serialized transaction broadcaster configured for this swap."));
        auto sending = sendSerialized(serialized);
        result.txHash = co_await std::move(sending);
        result.sourceLabel = quote.provider + QStringLiteral(" (serialized transaction)");
        co_return result;
    }
    if (!quote.hasExecutionPayload()) {
        throw AppError(QStringLiteral("No execution payload in quote. The provider did not return transaction calldata. "
                                      "Use simulation mode or refresh the quote."));
    }
    // A Solana context wires no call-data sender.
    if (!broadcast) throw AppError(QStringLiteral("No calldata broadcaster configured for this swap."));
    auto broadcasting = broadcast(*quote.executionTo, *quote.executionDataHex, quote.executionValueWei, quote.executionGasLimit);
    result.txHash = co_await std::move(broadcasting);
    result.sourceLabel = quote.provider + QStringLiteral(" (live broadcast)");
    result.supportsSpeedUp = true;
    result.supportsCancel = true;
    co_return result;
}

} // namespace

bool isFinalLifecycleStatus(SwapExecutionLifecycleStatus status)
{
    return status == SwapExecutionLifecycleStatus::confirmed || status == SwapExecutionLifecycleStatus::replaced
           || status == SwapExecutionLifecycleStatus::failed || status == SwapExecutionLifecycleStatus::simulated;
}

QString lifecycleStatusName(SwapExecutionLifecycleStatus status)
{
    switch (status) {
    case SwapExecutionLifecycleStatus::submitted: return QStringLiteral("submitted");
    case SwapExecutionLifecycleStatus::pending: return QStringLiteral("pending");
    case SwapExecutionLifecycleStatus::confirmed: return QStringLiteral("confirmed");
    case SwapExecutionLifecycleStatus::replaced: return QStringLiteral("replaced");
    case SwapExecutionLifecycleStatus::failed: return QStringLiteral("failed");
    case SwapExecutionLifecycleStatus::simulated: return QStringLiteral("simulated");
    }
    return QString();
}

QString newSimulatedSwapHash()
{
    const quint64 micros = static_cast<quint64>(Clock::instance().nowUs());
    return QStringLiteral("0xsim") + QStringLiteral("%1").arg(micros, 64, 16, QLatin1Char('0'));
}

bool SwapLifecycleWatch::emitUpdate(const SwapExecutionStatusUpdate& value)
{
    QPointer<SwapLifecycleWatch> self(this);
    Q_EMIT update(value);
    return !self.isNull();
}

void SwapLifecycleWatch::finish()
{
    if (m_finished) return;
    m_finished = true;
    Q_EMIT finished();
}

std::shared_ptr<SimulatedSwapExecutionSource> SimulatedSwapExecutionSource::shared()
{
    static const auto instance = std::make_shared<SimulatedSwapExecutionSource>();
    return instance;
}

QCoro::Task<SwapExecutionResult> SimulatedSwapExecutionSource::executeSwap(SwapQuoteModel)
{
    co_return simulatedResult(QStringLiteral("Simulation engine"));
}

std::unique_ptr<SwapLifecycleWatch> SimulatedSwapExecutionSource::watchLifecycle(const SwapExecutionResult& result)
{
    return std::make_unique<SimulatedLifecycleWatch>(result.txHash);
}

LiveSwapExecutionSource::LiveSwapExecutionSource(BroadcastCalldata broadcastCalldata, ProbeLifecycleStatus probeLifecycleStatus,
                                                 LookupReplacementHash lookupReplacementHash,
                                                 SendSerializedTransaction sendSerializedTransactionBase64)
    : m_broadcastCalldata(std::move(broadcastCalldata)), m_probe(std::move(probeLifecycleStatus)),
      m_lookupReplacement(std::move(lookupReplacementHash)), m_sendSerialized(std::move(sendSerializedTransactionBase64))
{
}

QCoro::Task<SwapExecutionResult> LiveSwapExecutionSource::executeSwap(SwapQuoteModel quote)
{
    return executeLive(m_broadcastCalldata, m_sendSerialized, std::move(quote));
}

std::unique_ptr<SwapLifecycleWatch> LiveSwapExecutionSource::watchLifecycle(const SwapExecutionResult& result)
{
    return std::make_unique<LiveLifecycleWatch>(result.txHash, m_probe, m_lookupReplacement, probeInterval, probeWindow);
}

SwapExecutionService::SwapExecutionService()
    : m_liveSource(SimulatedSwapExecutionSource::shared()), m_simulatedSource(SimulatedSwapExecutionSource::shared())
{
}

SwapExecutionService SwapExecutionService::withLiveSource(std::shared_ptr<SwapExecutionSource> liveSource)
{
    SwapExecutionService service;
    if (liveSource) service.m_liveSource = std::move(liveSource);
    service.m_liveExecutionRequested = true;
    return service;
}

std::shared_ptr<SwapExecutionSource> SwapExecutionService::activeSource() const
{
    return isLiveBroadcastEnabled() ? m_liveSource : m_simulatedSource;
}

QCoro::Task<SwapExecutionResult> SwapExecutionService::executeSwap(SwapQuoteModel quote, std::optional<qint64> expiresAtMonotonicMs)
{
    const bool expired =
        expiresAtMonotonicMs ? Clock::instance().monotonicMs() > *expiresAtMonotonicMs : quote.isExpired();
    if (expired) throw AppError(QStringLiteral("Quote expired. Refresh before execution."));
    const std::shared_ptr<SwapExecutionSource> source = activeSource();
    if (source->isLive() && !quote.hasExecutionPayload())
        co_return simulatedResult(quote.provider + QStringLiteral(" (no execution payload)"));
    auto executing = source->executeSwap(std::move(quote));
    SwapExecutionResult result = co_await std::move(executing);
    co_return result;
}

QCoro::Task<SwapExecutionResult> SwapExecutionService::simulateSwap(SwapQuoteModel quote)
{
    const std::shared_ptr<SwapExecutionSource> source = m_simulatedSource;
    auto simulating = source->executeSwap(std::move(quote));
    SwapExecutionResult result = co_await std::move(simulating);
    co_return result;
}

std::unique_ptr<SwapLifecycleWatch> SwapExecutionService::watchLifecycle(const SwapExecutionResult& result)
{
    return result.mode == SwapExecutionMode::live ? m_liveSource->watchLifecycle(result)
                                                  : m_simulatedSource->watchLifecycle(result);
}

} // namespace corvane
