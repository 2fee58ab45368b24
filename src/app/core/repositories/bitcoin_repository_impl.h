#pragma once

#include "core/bitcoin/btc_wallet_service.h"
#include "core/repositories/interfaces/bitcoin_repository.h"

#include <memory>

namespace corvane {

class VaultService;

/// The Bitcoin screen's repository over the vault, the preferences store, the chain registry
/// and the Bitcoin REST services.
class BitcoinRepositoryImpl : public BitcoinRepository {
public:
    static constexpr const char* accountIndexKey = "wallet.bitcoin.account_index";

    explicit BitcoinRepositoryImpl(std::shared_ptr<VaultService> vault, BtcWalletService wallet = {});

    QCoro::Task<QString> loadRpcBaseUrl() override;
    QCoro::Task<int> loadAccountIndex() override;
    QCoro::Task<BtcAccountModel> deriveFromMnemonic(SecretBytes phrase, int index) override;
    QCoro::Task<void> storeAccountPrivateKey(SecretBytes keyHex) override;
    QCoro::Task<std::optional<BtcAccountModel>> loadStoredAccount() override;
    QCoro::Task<void> saveRpcBaseUrl(QString url) override;
    /// Starts the summary, outputs, fee and history requests together over one client with
    /// the registry's fallbacks, then waits for all of them; the first failure fails the load.
    QCoro::Task<BitcoinWalletSnapshot> loadSnapshot(QString address, QString baseUrl) override;

private:
    std::shared_ptr<VaultService> m_vault;
    BtcWalletService m_wallet;
};

/// The preference `key` as an account index: 0 when absent, RangeError outside 0..2^31−1.
int accountIndexPreference(const QString& key);

} // namespace corvane
