#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/models/tron_wallet_snapshot.h"
#include "core/non_evm/non_evm_send_path.h"
#include "core/tron/tron_transaction_service.h"
#include "models/tron_account_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

/// Storage and chain access of the Tron wallet screen. Operations that talk to the chain
/// build a client for the endpoint they are given. UI event loop only; the repository must
/// outlive the operations it started.
class TronRepository {
public:
    virtual ~TronRepository() = default;

    virtual QCoro::Task<QString> loadRpcUrl() = 0;
    /// The preference `wallet.tron.account_index`, 0 when absent; RangeError outside 0..2^31−1.
    virtual QCoro::Task<int> loadAccountIndex() = 0;
    virtual QCoro::Task<TronAccountModel> deriveFromMnemonic(SecretBytes phrase, int index) = 0;
    virtual QCoro::Task<void> storeAccountPrivateKey(SecretBytes keyHex) = 0;
    /// The account of the vault's Tron entry; none when it is empty.
    virtual QCoro::Task<std::optional<TronAccountModel>> loadStoredAccount() = 0;
    /// The Tron account of the vault's EVM key; none when the vault holds none.
    virtual QCoro::Task<std::optional<TronAccountModel>> loadEvmKeyAccount() = 0;
    /// "Invalid Tron private key format" unless 64 hex digits with or without "0x".
    virtual TronAccountModel importFromPrivateKeyHex(const QString& keyText) = 0;
    virtual QCoro::Task<void> saveRpcUrl(QString url) = 0;
    virtual QCoro::Task<TronWalletSnapshot> loadSnapshot(QString address, QString rpcUrl) = 0;
    /// The sign-once send of `amountSun` TRX, broadcast through `rpcUrl`.
    virtual QCoro::Task<NonEvmSendResult> sendTrx(BigInt amountSun, NonEvmSender sender, QString rpcUrl, QString recipient) = 0;
    /// The sign-once send of `amount` raw units of the token at `contract`.
    virtual QCoro::Task<NonEvmSendResult> sendTrc20(BigInt amount, QString contract, NonEvmSender sender, QString rpcUrl,
                                                    QString recipient) = 0;
    /// Polls the transaction's receipt every `pollInterval` for at most `timeout`.
    virtual QCoro::Task<TronConfirmation> waitForConfirmation(QString rpcUrl, QString txid,
                                                              std::chrono::milliseconds pollInterval,
                                                              std::chrono::milliseconds timeout) = 0;
};

} // namespace corvane
