#pragma once

#include "core/walletconnect/reown_wallet_service.h"

#include <QPointer>

namespace corvane {

class WalletProvider;

/// The wallet state as the WalletConnect service reads it. Only EVM networks are offered to
/// dApps: the pseudo chain ids of the other families are no "eip155" chains. A wallet state
/// that has gone reads as no wallet and signs nothing. Signatures go through the wallet
/// state's signing service, so the key stays inside the wallet state.
class WalletConnectWalletAccess : public WalletConnectWallet {
public:
    explicit WalletConnectWalletAccess(WalletProvider* wallet);

    std::optional<QString> evmAddress() const override;
    QList<ChainModel> networks() const override;
    ChainModel selectedNetwork() const override;

    bool canSign() const override;
    std::shared_ptr<RpcService> rpc() const override;
    QCoro::Task<QByteArray> signPersonalMessage(QByteArray message) override;
    QCoro::Task<QString> signTypedData(QString json, TypedDataSignVersion version) override;
    QCoro::Task<QString> sendTransaction(WalletConnectTransaction transaction) override;
    QCoro::Task<QString> signTransaction(WalletConnectTransaction transaction) override;
    bool isMaybeSent(const QString& hash) const override;
    std::optional<QString> fiatValueOfNative(const BigInt& wei) const override;
    std::optional<qint64> signedGasLimit(const WalletConnectTransaction& tx, bool send) const override;
    QCoro::Task<void> switchNetwork(ChainModel network) override;
    QCoro::Task<void> addOrUpdateCustomNetwork(ChainModel network) override;
    QCoro::Task<void> addTrackedToken(QString address, int decimals, QString name, QString symbol,
                                      std::optional<QString> iconUrl) override;

private:
    QPointer<WalletProvider> m_wallet;
};

} // namespace corvane
