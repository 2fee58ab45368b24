#pragma once

#include <QString>
#include <exception>

namespace corvane {

/// Turns the raw failure of a broadcast into one short message for the user.
class EvmTransactionErrorMapper {
public:
    /// The first of the known phrases found in the error's text (letter case ignored) gives
    /// its message ("insufficient funds" → "Insufficient funds", ..., "execution reverted" or
    /// another node's revert wording → "Transaction reverted by contract"). Any other text
    /// gives "Transaction failed: " and the text, scrubbed by LogRedactor, since node errors
    /// can quote endpoint URLs with access keys in them. Never fails.
    static QString map(const std::exception& error);
    static QString map(std::exception_ptr error);
    /// The same for an error known only by its text.
    static QString mapText(const QString& errorText);
};

} // namespace corvane
