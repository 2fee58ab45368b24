#pragma once

#include "models/token_model.h"

namespace corvane {

/// Native, or a (chain, contract) that is a curated row of the built-in popular-token table
/// with the same symbol (compared upper-cased). A symbol alone verifies nothing: anyone can
/// deploy a "USDC".
bool isVerifiedToken(const TokenModel& token, qint64 chainId);

} // namespace corvane
