#pragma once

#include "models/chain_model.h"

#include <QList>
#include <optional>

namespace corvane {

/// The built-in table of EVM networks and the merge of the user's custom networks into it.
/// Holds no state; every function is pure.
class Chains {
public:
    /// The 25 built-in EVM networks, Ethereum first, each with public HTTPS endpoints and its
    /// block explorer. `isCustom` is false for all of them.
    static const QList<ChainModel>& builtIn();

    /// The table with the custom networks merged in: each custom network, marked custom,
    /// replaces the element that already has its chain id (a table row or an earlier custom
    /// network) in place, or is appended. With no custom networks this is the plain table.
    static QList<ChainModel> withCustom(const QList<ChainModel>& customNetworks);

    /// The first record with `chainId` in `withCustom(customNetworks)`, or nothing.
    static std::optional<ChainModel> tryByChainId(qint64 chainId,
                                                  const QList<ChainModel>& customNetworks = {});
};

} // namespace corvane
