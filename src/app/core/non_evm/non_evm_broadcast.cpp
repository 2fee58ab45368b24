#include "core/non_evm/non_evm_broadcast.h"

#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <algorithm>

namespace corvane {

std::optional<NonEvmBroadcastAnswer> nonEvmBroadcastTransportAnswer(const HttpResponse& response,
                                                                    const QString& familyName)
{
    if (response.failure == HttpFailure::transport && response.neverSent)
        return NonEvmBroadcastAnswer::refused(familyName + QStringLiteral(" network error during broadcast."));
    if (response.failure == HttpFailure::timeout) return NonEvmBroadcastAnswer::unclear(QStringLiteral("time-out"));
    if (response.failure == HttpFailure::transport)
        return NonEvmBroadcastAnswer::unclear(QStringLiteral("connection lost"));
    if (response.status == 408 || response.status == 429 || response.status >= 500)
        return NonEvmBroadcastAnswer::unclear(QStringLiteral("HTTP ") + QString::number(response.status));
    return std::nullopt;
}

NonEvmBroadcastSettler& NonEvmBroadcastSettler::instance()
{
    static NonEvmBroadcastSettler settler;
    return settler;
}

void NonEvmBroadcastSettler::resetForTests()
{
    instance() = NonEvmBroadcastSettler{};
}

QCoro::Task<NonEvmSettlement> NonEvmBroadcastSettler::settle(Broadcast broadcast, Lookup lookup) const
{
    // Settings are read once, so a change during the wait does not mix two policies.
    const int total = std::max(attempts, 1);
    const std::chrono::milliseconds pause = retryPause;
    const std::chrono::milliseconds interval = std::max(lookupInterval, std::chrono::milliseconds(0));
    // A count rather than a deadline: the wait is bounded even under a clock that stands still.
    const qint64 lookups = 1 + (interval.count() > 0 ? lookupWindow.count() / interval.count() : 0);

    bool mayHaveArrived = false;
    QString refusal;
    for (int i = 0; i < total; ++i) {
        if (i > 0) {
            auto pausing = QCoro::sleepFor(pause);
            co_await std::move(pausing);
        }
        QCoro::Task<NonEvmBroadcastAnswer> attempt = broadcast();
        const NonEvmBroadcastAnswer answer = co_await std::move(attempt);
        if (answer.kind == NonEvmBroadcastKind::accepted) co_return NonEvmSettlement::sent;
        if (answer.kind == NonEvmBroadcastKind::unclear) {
            mayHaveArrived = true;
            continue;
        }
        // A refusal after an unclear attempt may be the node meeting the bytes it already took
        // (expired, inputs spent, objects used): only the lookup can tell.
        refusal = answer.detail;
        break;
    }
    if (!mayHaveArrived) {
        // The HTTP stack may have resent a request whose connection closed, so a refusal can
        // be a node meeting bytes it took a moment ago: one lookup tells.
        QCoro::Task<bool> looking = lookup();
        const bool known = co_await std::move(looking);
        if (known) co_return NonEvmSettlement::sent;
        throw AppError(refusal.isEmpty() ? QStringLiteral("Transaction was refused") : refusal);
    }

    for (qint64 poll = 0; poll < lookups; ++poll) {
        if (poll > 0) {
            auto waiting = QCoro::sleepFor(interval);
            co_await std::move(waiting);
        }
        QCoro::Task<bool> looking = lookup();
        const bool known = co_await std::move(looking);
        if (known) co_return NonEvmSettlement::sent;
    }
    co_return NonEvmSettlement::maybeSent;
}

} // namespace corvane
