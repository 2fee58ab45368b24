#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/models/tron_wallet_snapshot.h"
#include "core/non_evm/non_evm_send_path.h"
#include "core/repositories/interfaces/tron_repository.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

/// The Tron screen's endpoint and the address it shows, with where a send reads the key.
struct TronBootstrapResult {
    QString rpcUrl{};
    std::optional<QString> address{};
    NonEvmKeySource keySource = NonEvmKeySource::vaultKey;
    int accountIndex = 0;
};

/// Which account the screen shows: the vault's Tron key when the entry holds one; else, with
/// a phrase, the derived account, whose key is written into the empty entry; else the Tron
/// account of the vault's EVM key; else none.
class InitializeTronUseCase {
public:
    explicit InitializeTronUseCase(std::shared_ptr<TronRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<TronBootstrapResult> execute(std::optional<SecretBytes> phrase) const;

private:
    std::shared_ptr<TronRepository> m_repository;
};

class RefreshTronUseCase {
public:
    explicit RefreshTronUseCase(std::shared_ptr<TronRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<TronWalletSnapshot> execute(QString address, QString rpcUrl) const;

private:
    std::shared_ptr<TronRepository> m_repository;
};

class UpdateTronRpcUseCase {
public:
    explicit UpdateTronRpcUseCase(std::shared_ptr<TronRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<QString> execute(QString url) const;

private:
    std::shared_ptr<TronRepository> m_repository;
};

/// Imports a key and makes it the Tron entry of the vault (replacing what was there); gives
/// the account's address.
class ImportTronAccountUseCase {
public:
    explicit ImportTronAccountUseCase(std::shared_ptr<TronRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<QString> execute(SecretBytes keyText) const;

private:
    std::shared_ptr<TronRepository> m_repository;
};

class SendTronUseCase {
public:
    explicit SendTronUseCase(std::shared_ptr<TronRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<NonEvmSendResult> sendTrx(BigInt amountSun, NonEvmSender sender, QString rpcUrl, QString recipient) const;
    QCoro::Task<NonEvmSendResult> sendTrc20(BigInt amount, QString contract, NonEvmSender sender, QString rpcUrl,
                                            QString recipient) const;
    QCoro::Task<TronConfirmation> waitForConfirmation(QString rpcUrl, QString txid, std::chrono::milliseconds pollInterval,
                                                      std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<TronRepository> m_repository;
};

} // namespace corvane
