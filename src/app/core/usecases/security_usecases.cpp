/*
 * Builds the security overview by loading the repository's snapshot, then reading the custom
 * networks and adding their count and an insecure flag.
 */
#include "core/usecases/security_usecases.h"

#include "utils/errors.h"

#include <algorithm>
#include <array>

namespace corvane {

bool GetSecurityOverviewUseCase::isInsecureMainnetRpc(const ChainModel& network)
{
    // The length is spelled out: with fewer entries than 6 the rest would be zero, and chain id 0
    // would match.
    static constexpr std::array<qint64, 6> kMainnets{1, 56, 137, 42161, 10, 8453};
    if (std::find(kMainnets.begin(), kMainnets.end(), network.chainId) == kMainnets.end()) return false;
    // Normalised first, so a URL with capitals or outer blanks is still recognised. An https URL
    // fails the next test, as does an empty one.
    const QString url = network.rpcUrl.trimmed().toLower();
    if (!url.startsWith(QLatin1String("http://"))) return false;
    // A node on this machine is not exposed to the network. Plain prefix tests, so a host that
    // merely begins with "localhost" passes too.
    return !url.startsWith(QLatin1String("http://localhost")) && !url.startsWith(QLatin1String("http://127.0.0.1"));
}

QCoro::Task<SecurityCenterSnapshot> GetSecurityOverviewUseCase::execute()
{
    // Thrown inside the coroutine, so it surfaces when the task is awaited, not at the call.
    if (!m_repository || !m_customNetworks) throw StateError(QStringLiteral("The security overview has no sources"));
    std::shared_ptr<SecurityCenterRepository> repository = m_repository;
    // Copied so that the function object, with whatever it captured, outlives the suspension even
    // if the use case does not.
    CustomNetworkSource source = m_customNetworks;
    auto loading = repository->loadSnapshot();
    const SecurityCenterSnapshot snapshot = co_await std::move(loading);
    auto reading = source();
    const QList<ChainModel> networks = co_await std::move(reading);
    // Three networks with one insecure give (3, true); an empty list gives (0, false).
    const bool insecure = std::any_of(networks.begin(), networks.end(), &isInsecureMainnetRpc);
    co_return snapshot.copyWith(static_cast<int>(networks.size()), insecure);
}

} // namespace corvane
