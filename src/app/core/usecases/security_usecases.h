#pragma once

#include "core/repositories/interfaces/security_center_repository.h"
#include "models/chain_model.h"

#include <QList>
#include <functional>
#include <memory>

namespace corvane {

/// The security overview: the repository's snapshot with the custom networks checked.
class GetSecurityOverviewUseCase {
public:
    using CustomNetworkSource = std::function<QCoro::Task<QList<ChainModel>>()>;

    GetSecurityOverviewUseCase(std::shared_ptr<SecurityCenterRepository> repository, CustomNetworkSource customNetworks)
        : m_repository(std::move(repository)), m_customNetworks(std::move(customNetworks))
    {
    }

    /// Counts every custom network and flags the snapshot when one of them is insecure. A
    /// failure of the repository or of the network source reaches the caller.
    QCoro::Task<SecurityCenterSnapshot> execute();

    /// A custom network on Ethereum, BNB Smart Chain, Polygon, Arbitrum One, Optimism or Base
    /// whose primary RPC URL (trimmed, any case) is plain HTTP to a host other than a loopback
    /// one. Fallback URLs are not read.
    static bool isInsecureMainnetRpc(const ChainModel& network);

private:
    std::shared_ptr<SecurityCenterRepository> m_repository;
    CustomNetworkSource m_customNetworks;
};

} // namespace corvane
