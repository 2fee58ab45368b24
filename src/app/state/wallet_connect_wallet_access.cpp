#include "state/wallet_connect_wallet_access.h"

#include "core/evm/evm_address_text.h"
#include "state/wallet_provider.h"

namespace corvane {

WalletConnectWalletAccess::WalletConnectWalletAccess(WalletProvider* wallet) : m_wallet(wallet) {}

std::optional<QString> WalletConnectWalletAccess::evmAddress() const
{
    if (!m_wallet || !m_wallet->address() || m_wallet->address()->isEmpty()) return std::nullopt;
    try {
        return evm::checksummedAddress(*m_wallet->address());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<ChainModel> WalletConnectWalletAccess::networks() const
{
    QList<ChainModel> evm;
    if (!m_wallet) return evm;
    for (const ChainModel& network : m_wallet->allNetworks()) {
        if (network.chainFamily == ChainFamily::evm) evm << network;
    }
    return evm;
}

ChainModel WalletConnectWalletAccess::selectedNetwork() const
{
    return m_wallet ? m_wallet->currentChain() : ChainModel{};
}

} // namespace corvane
