#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// Why a payment request that `PaymentUriParser::tryParse` refuses cannot be paid by this
/// wallet, when it asks for something the send path cannot put in the transaction: a Solana
/// Pay "memo" or "reference" (the payee matches payments by them, so a payment without them
/// may never be credited) or EIP-681 call data ("data"). Nothing for any other text, also
/// for one refused as malformed. Never throws.
std::optional<QString> paymentUriRefusal(const QString& text);

/// The sentences `paymentUriRefusal` gives.
extern const QString kPaymentMemoRefused;
extern const QString kPaymentReferenceRefused;
extern const QString kPaymentCallDataRefused;

} // namespace corvane
