#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace corvane {

/// The gas limits a dApp may set without a warning, inclusive.
inline constexpr quint64 kDappGasLimitLow = 21000;
inline constexpr quint64 kDappGasLimitHigh = 2000000;

/// The warning for a dApp-supplied nonce below the account's pending nonce (a nonce already
/// used, so the transaction fails or replaces one); none when `requested` ≥ `pending`.
std::optional<QString> buildDappNonceReplayWarning(quint64 pending, quint64 requested);

/// The warning for a dApp-supplied gas limit outside 21000…2000000; none without a limit.
std::optional<QString> buildDappGasLimitWarning(std::optional<quint64> gasLimit);

} // namespace corvane
