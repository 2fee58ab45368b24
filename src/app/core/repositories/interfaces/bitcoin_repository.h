#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/models/bitcoin_wallet_snapshot.h"
#include "models/btc_account_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

/// Storage and chain access of the Bitcoin wallet screen. Every operation runs on the UI
/// event loop; the repository must outlive the operations it started.
class BitcoinRepository {
public:
    virtual ~BitcoinRepository() = default;

    /// The Bitcoin family's API base URL from the chain registry, once it has loaded.
    virtual QCoro::Task<QString> loadRpcBaseUrl() = 0;
    /// The preference `wallet.bitcoin.account_index`, 0 when absent; RangeError outside 0..2^31−1.
    virtual QCoro::Task<int> loadAccountIndex() = 0;
    /// The BIP-84 account of the phrase at `index`.
    virtual QCoro::Task<BtcAccountModel> deriveFromMnemonic(SecretBytes phrase, int index) = 0;
    /// Writes the hex key into the vault's Bitcoin entry.
    virtual QCoro::Task<void> storeAccountPrivateKey(SecretBytes keyHex) = 0;
    /// The account of the vault's Bitcoin entry; none when the entry is empty.
    virtual QCoro::Task<std::optional<BtcAccountModel>> loadStoredAccount() = 0;
    /// Saves the family's endpoint in the chain registry for the whole system.
    virtual QCoro::Task<void> saveRpcBaseUrl(QString url) = 0;
    /// Balances, spendable outputs, history and fee rates of `address`, read together.
    virtual QCoro::Task<BitcoinWalletSnapshot> loadSnapshot(QString address, QString baseUrl) = 0;
};

} // namespace corvane
