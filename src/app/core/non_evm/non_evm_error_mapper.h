#pragma once

#include <QString>
#include <exception>

namespace corvane {

/// Turns a failed request of a non-EVM chain into one short English sentence naming the
/// chain and the operation, which the chain clients throw so every layer shows the same
/// wording. Stateless.
class NonEvmErrorMapper {
public:
    /// The sentence for `error` (read in its text form, "Kind: message", lower-cased) on
    /// chain `chainName` ("Bitcoin", "Solana", "Sui", "Tron") during `operation` (an RPC
    /// method, an HTTP path or "broadcast"). The first matching rule wins: time-out, rate
    /// limit, network, insufficient balance, invalid data, otherwise a generic failure.
    /// Never throws.
    static QString map(std::exception_ptr error, const QString& chainName, const QString& operation);
    static QString map(const std::exception& error, const QString& chainName, const QString& operation);

    /// The same rules applied to an error text.
    static QString mapText(const QString& errorText, const QString& chainName, const QString& operation);

    /// Throws `map`'s sentence for `error`. A request that got no answer (TimeoutException,
    /// SocketException) keeps its kind: its node may have acted on it, which a caller that
    /// broadcasts must not take for a refusal. Anything else becomes an AppError.
    [[noreturn]] static void throwMapped(std::exception_ptr error, const QString& chainName, const QString& operation);
};

} // namespace corvane
