#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/models/bitcoin_wallet_snapshot.h"
#include "core/non_evm/non_evm_send_path.h"
#include "core/repositories/interfaces/bitcoin_repository.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// The Bitcoin screen's endpoint and the address it shows, with where a send would read the key.
struct BitcoinBootstrapResult {
    QString apiBaseUrl{};
    /// The account's address; its key stays in the vault.
    std::optional<QString> address{};
    NonEvmKeySource keySource = NonEvmKeySource::vaultKey;
    int accountIndex = 0;
};

/// Which account the screen shows: the vault's Bitcoin key when the entry holds one (the key
/// the rest of the system uses too); else, with a phrase, the derived account, whose key is
/// written into the empty entry; else none.
class InitializeBitcoinUseCase {
public:
    explicit InitializeBitcoinUseCase(std::shared_ptr<BitcoinRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<BitcoinBootstrapResult> execute(std::optional<SecretBytes> phrase) const;

private:
    std::shared_ptr<BitcoinRepository> m_repository;
};

class RefreshBitcoinUseCase {
public:
    explicit RefreshBitcoinUseCase(std::shared_ptr<BitcoinRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<BitcoinWalletSnapshot> execute(QString address, QString apiBaseUrl) const;

private:
    std::shared_ptr<BitcoinRepository> m_repository;
};

class UpdateBitcoinRpcUseCase {
public:
    explicit UpdateBitcoinRpcUseCase(std::shared_ptr<BitcoinRepository> repository) : m_repository(std::move(repository)) {}
    /// Saves `url` and gives it back.
    QCoro::Task<QString> execute(QString url) const;

private:
    std::shared_ptr<BitcoinRepository> m_repository;
};

/// Whether `phrase` holds anything but blanks.
bool hasPhrase(const std::optional<SecretBytes>& phrase);

} // namespace corvane
