#pragma once

#include "utils/big_int.h"

namespace corvane::Constants {

/// Gas price in wei used when none can be read from the node: 30 gwei.
inline const BigInt defaultGasPrice{30'000'000'000LL};

} // namespace corvane::Constants
