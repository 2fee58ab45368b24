#pragma once

#include "models/swap_quote_model.h"
#include "platform/clock_timer.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

enum class SwapExecutionMode { live, simulated };

/// `confirmed`, `replaced`, `failed` and `simulated` are final: nothing follows them.
enum class SwapExecutionLifecycleStatus { submitted, pending, confirmed, replaced, failed, simulated };

bool isFinalLifecycleStatus(SwapExecutionLifecycleStatus status);
/// "submitted", "pending", ...
QString lifecycleStatusName(SwapExecutionLifecycleStatus status);

/// What executing a quote gave.
struct SwapExecutionResult {
    QString txHash{};  ///< EVM hash, Solana signature or simulated hash
    SwapExecutionMode mode = SwapExecutionMode::simulated;
    QString sourceLabel{};  ///< the provider and how it was executed
    QString statusLabel{};  ///< "Broadcast to network", "Estimated only"
    SwapExecutionLifecycleStatus lifecycleStatus = SwapExecutionLifecycleStatus::simulated;
    bool supportsSpeedUp = false;
    bool supportsCancel = false;

    bool operator==(const SwapExecutionResult&) const = default;
};

struct SwapExecutionStatusUpdate {
    QString txHash{};  ///< the hash that is followed
    SwapExecutionLifecycleStatus status = SwapExecutionLifecycleStatus::pending;

    bool operator==(const SwapExecutionStatusUpdate&) const = default;
};

/// "0xsim" and the clock's microseconds since the epoch as 64 lower-case hex digits.
QString newSimulatedSwapHash();

/// The life cycle of one executed swap. Nothing is emitted before `start()`, so a subscriber
/// connects first; after a final update or the end of the watch window `finished()` follows
/// once. Deleting the watch cancels it: no signal comes after that, whatever was under way.
class SwapLifecycleWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void update(const corvane::SwapExecutionStatusUpdate& update);
    void finished();

protected:
    /// Emits the update; false when a subscriber deleted the watch meanwhile.
    bool emitUpdate(const SwapExecutionStatusUpdate& value);
    void finish();

private:
    bool m_finished = false;
};

/// Executes quotes one way and follows what it executed.
class SwapExecutionSource {
public:
    virtual ~SwapExecutionSource() = default;
    virtual bool isLive() const = 0;
    virtual QCoro::Task<SwapExecutionResult> executeSwap(SwapQuoteModel quote) = 0;
    virtual std::unique_ptr<SwapLifecycleWatch> watchLifecycle(const SwapExecutionResult& result) = 0;
};

/// Nothing leaves the device: a simulated hash, and a life cycle of one `simulated` update.
class SimulatedSwapExecutionSource : public SwapExecutionSource {
public:
    /// The one shared instance.
    static std::shared_ptr<SimulatedSwapExecutionSource> shared();

    bool isLive() const override { return false; }
    QCoro::Task<SwapExecutionResult> executeSwap(SwapQuoteModel quote) override;
    std::unique_ptr<SwapLifecycleWatch> watchLifecycle(const SwapExecutionResult& result) override;
};

/// Signs and sends through callbacks the wallet side supplies; knows nothing of keys, clients
/// or chains. Its life cycle asks the probe every `probeInterval` until a final status or the
/// end of `probeWindow`.
class LiveSwapExecutionSource : public SwapExecutionSource {
public:
    using BroadcastCalldata = std::function<QCoro::Task<QString>(QString to, QString dataHex, BigInt valueWei,
                                                                 std::optional<qint64> suggestedGasLimit)>;
    using SendSerializedTransaction = std::function<QCoro::Task<QString>(QString serializedTransactionBase64)>;
    /// A status word: "pending", "confirmed", "failed", "replaced"; anything else is tolerated.
    using ProbeLifecycleStatus = std::function<QCoro::Task<QString>(QString txHash)>;
    using LookupReplacementHash = std::function<QCoro::Task<std::optional<QString>>(QString txHash)>;

    std::chrono::milliseconds probeInterval{4000};
    std::chrono::milliseconds probeWindow{180000};

    /// Any callback may be empty; a swap that needs a missing sender is refused with a message.
    LiveSwapExecutionSource(BroadcastCalldata broadcastCalldata, ProbeLifecycleStatus probeLifecycleStatus = {},
                            LookupReplacementHash lookupReplacementHash = {},
                            SendSerializedTransaction sendSerializedTransactionBase64 = {});

    bool isLive() const override { return true; }
    /// A serialized transaction goes to its sender (pending, no speed-up or cancel); otherwise
    /// the call data to the broadcaster (pending, speed-up and cancel offered). Throws without a
    /// payload or without the sender it needs; the senders' failures are passed on unchanged.
    QCoro::Task<SwapExecutionResult> executeSwap(SwapQuoteModel quote) override;
    std::unique_ptr<SwapLifecycleWatch> watchLifecycle(const SwapExecutionResult& result) override;

private:
    BroadcastCalldata m_broadcastCalldata;
    ProbeLifecycleStatus m_probe;
    LookupReplacementHash m_lookupReplacement;
    SendSerializedTransaction m_sendSerialized;
};

/// Decides whether a quote is executed live or simulated, runs it and offers its life cycle.
class SwapExecutionService {
public:
    /// Simulated only, live execution not requested.
    SwapExecutionService();
    /// Live through `liveSource`, simulated as fallback, live execution requested.
    static SwapExecutionService withLiveSource(std::shared_ptr<SwapExecutionSource> liveSource);

    bool isLiveBroadcastEnabled() const { return m_liveExecutionRequested && m_liveSource->isLive(); }
    bool liveExecutionRequested() const { return m_liveExecutionRequested; }
    void setLiveExecutionRequested(bool requested) { m_liveExecutionRequested = requested; }
    bool supportsLifecycleTracking() const { return true; }

    /// Throws "Quote expired. Refresh before execution." for an expired quote: by
    /// `expiresAtMonotonicMs` when given (the monotonic clock's reading at its end), else by
    /// the wall clock against its `expiresAt`. A live source with a quote that carries no
    /// payload gives a simulated result and calls nothing. Failures of the source are passed on.
    QCoro::Task<SwapExecutionResult> executeSwap(SwapQuoteModel quote, std::optional<qint64> expiresAtMonotonicMs = std::nullopt);
    /// A simulation of the quote that sends nothing, whatever the live settings.
    QCoro::Task<SwapExecutionResult> simulateSwap(SwapQuoteModel quote);
    /// The live source's watch for a live result, else the simulated one's.
    std::unique_ptr<SwapLifecycleWatch> watchLifecycle(const SwapExecutionResult& result);

private:
    std::shared_ptr<SwapExecutionSource> activeSource() const;

    std::shared_ptr<SwapExecutionSource> m_liveSource;
    std::shared_ptr<SwapExecutionSource> m_simulatedSource;
    bool m_liveExecutionRequested = false;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::SwapExecutionStatusUpdate)
