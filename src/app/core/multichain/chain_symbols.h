#pragma once

#include "core/multichain/chain_family.h"

#include <QString>

namespace corvane {

/// The symbol the activity feed shows and filters a chain by: the family's coin for the
/// non-EVM families ("SOL", "BTC", "TRX", "SUI", "XMR"), the upper-cased native symbol of a
/// built-in EVM network, and "EVM" for any other id (custom networks included). Never fails.
QString chainSymbolForChainId(qint64 chainId);

/// Decimals of the atomic unit a family's fees are counted in: 18 on EVM (wei), 8 on Bitcoin
/// (satoshi), 9 on Solana (lamport) and Sui (MIST), 6 on Tron (sun), 12 on Monero.
int feeDecimalsForChainFamily(ChainFamily family);

} // namespace corvane
