#pragma once

#include "core/walletconnect/reown_wallet_service.h"

#include <QPointer>

namespace corvane {

class WalletProvider;

/// The wallet state as the WalletConnect service reads it. Only EVM networks are offered to
/// dApps: the pseudo chain ids of the other families are no "eip155" chains. A wallet state
/// that has gone reads as no wallet.
class WalletConnectWalletAccess : public WalletConnectWallet {
public:
    explicit WalletConnectWalletAccess(WalletProvider* wallet);

    std::optional<QString> evmAddress() const override;
    QList<ChainModel> networks() const override;
    ChainModel selectedNetwork() const override;

private:
    QPointer<WalletProvider> m_wallet;
};

} // namespace corvane
