#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// What one broadcast attempt says about whether a node took the signed bytes.
enum class NonEvmBroadcastKind {
    /// The node took the bytes (or holds them already).
    accepted,
    /// The node answered that it will not take them; nothing of this attempt can land.
    refused,
    /// Anything else: the bytes may have reached a node whose answer was lost or unreadable.
    unclear,
};

/// One broadcast attempt as a family's client read its node's answer.
struct NonEvmBroadcastAnswer {
    NonEvmBroadcastKind kind = NonEvmBroadcastKind::unclear;
    /// For a refusal the sentence to show ("TRX broadcast rejected: …"); otherwise a note.
    QString detail{};

    static NonEvmBroadcastAnswer accepted() { return {NonEvmBroadcastKind::accepted, {}}; }
    static NonEvmBroadcastAnswer refused(QString sentence) { return {NonEvmBroadcastKind::refused, std::move(sentence)}; }
    static NonEvmBroadcastAnswer unclear(QString note) { return {NonEvmBroadcastKind::unclear, std::move(note)}; }
};

/// The HTTP-level reading every family shares: a request that provably never left this
/// machine is refused; no answer, 408, 429 and 5xx are unclear (a gateway can fail after its
/// node took the bytes). Nothing for any other answer, which the family's client reads.
std::optional<NonEvmBroadcastAnswer> nonEvmBroadcastTransportAnswer(const HttpResponse& response,
                                                                    const QString& familyName);

/// How a settled broadcast ended.
enum class NonEvmSettlement {
    /// A node took the bytes, or a lookup found the transaction.
    sent,
    /// The bytes may have reached a node and no lookup found them within the wait.
    maybeSent,
};

/// The broadcast rule of the non-EVM sends: the signed bytes go out up to `attempts` times;
/// once an attempt may have reached a node, no later answer is taken as a failure — the
/// transaction is looked up by its id for `lookupWindow`, every `lookupInterval`, and an id
/// still unknown then is "maybe sent". Only a definite refusal while no attempt can have
/// arrived (and a single lookup that does not find the id) is a failure. Process-wide
/// settings; tests shorten the durations.
class NonEvmBroadcastSettler {
public:
    using Broadcast = std::function<QCoro::Task<NonEvmBroadcastAnswer>()>;
    /// True when a node knows the transaction; never throws (a failed read is "not yet").
    using Lookup = std::function<QCoro::Task<bool>()>;

    static NonEvmBroadcastSettler& instance();
    /// Restores the production settings.
    static void resetForTests();

    int attempts = 2;
    std::chrono::milliseconds retryPause{1000};
    std::chrono::milliseconds lookupWindow{30000};
    std::chrono::milliseconds lookupInterval{2000};

    /// Runs the rule over one signed transaction. Throws AppError with the refusal's
    /// sentence when the first attempts were refused before any may have arrived.
    QCoro::Task<NonEvmSettlement> settle(Broadcast broadcast, Lookup lookup) const;
};

} // namespace corvane
