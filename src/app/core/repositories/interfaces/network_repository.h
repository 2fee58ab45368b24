#pragma once

#include "models/chain_model.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// Selecting networks and keeping the user's own.
class NetworkRepository {
public:
    virtual ~NetworkRepository() = default;

    /// Selects the network with that chain id; an id no network has re-selects the current chain.
    virtual QCoro::Task<void> switchNetwork(qint64 chainId) = 0;
    virtual QCoro::Task<void> saveCustomNetwork(ChainModel network) = 0;
    virtual QCoro::Task<void> removeCustomNetwork(qint64 chainId) = 0;
};

} // namespace corvane
