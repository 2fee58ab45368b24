#pragma once

#include "core/repositories/interfaces/tron_repository.h"
#include "core/tron/tron_wallet_service.h"

#include <memory>

namespace corvane {

class VaultService;

/// The Tron screen's repository over the vault, the preferences store, the chain registry,
/// the Tron services and the shared sign-once send path.
class TronRepositoryImpl : public TronRepository {
public:
    static constexpr const char* accountIndexKey = "wallet.tron.account_index";

    explicit TronRepositoryImpl(std::shared_ptr<VaultService> vault, TronWalletService wallet = {});

    QCoro::Task<QString> loadRpcUrl() override;
    QCoro::Task<int> loadAccountIndex() override;
    QCoro::Task<TronAccountModel> deriveFromMnemonic(SecretBytes phrase, int index) override;
    QCoro::Task<void> storeAccountPrivateKey(SecretBytes keyHex) override;
    QCoro::Task<std::optional<TronAccountModel>> loadStoredAccount() override;
    QCoro::Task<std::optional<TronAccountModel>> loadEvmKeyAccount() override;
    TronAccountModel importFromPrivateKeyHex(const QString& keyText) override;
    QCoro::Task<void> saveRpcUrl(QString url) override;
    /// The balance, TRC-20 rows and history start together; the resources are read while
    /// they run; the first failure fails the load once all have ended.
    QCoro::Task<TronWalletSnapshot> loadSnapshot(QString address, QString rpcUrl) override;
    QCoro::Task<NonEvmSendResult> sendTrx(BigInt amountSun, NonEvmSender sender, QString rpcUrl, QString recipient) override;
    QCoro::Task<NonEvmSendResult> sendTrc20(BigInt amount, QString contract, NonEvmSender sender, QString rpcUrl,
                                            QString recipient) override;
    QCoro::Task<TronConfirmation> waitForConfirmation(QString rpcUrl, QString txid, std::chrono::milliseconds pollInterval,
                                                      std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<VaultService> m_vault;
    TronWalletService m_wallet;
};

} // namespace corvane
