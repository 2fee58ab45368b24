/*
 * Splits the wallet's everyday actions into small objects, each built on the one repository
 * interface it needs. Screens await the returned task: sends give an EvmBroadcastResult, estimates
 * and previews a QJsonObject, and the remaining actions only completion or an exception. No object
 * refers to another, so an order such as estimate before send, or preview before transfer, is up
 * to the caller.
 */
#pragma once

#include "core/repositories/interfaces/network_repository.h"
#include "core/repositories/interfaces/nft_repository.h"
#include "core/repositories/interfaces/token_repository.h"
#include "core/repositories/interfaces/transaction_repository.h"
#include "core/repositories/interfaces/wallet_repository.h"

#include <memory>

namespace corvane {

// The everyday wallet actions of the screens, one per object. Each holds its repository only;
// a call keeps the repository alive until it ends.

class ImportWalletUseCase {
public:
    explicit ImportWalletUseCase(std::shared_ptr<WalletRepository> repository) : m_repository(std::move(repository)) {}
    // Phrase and private key have separate entry points, as both are SecretBytes and the type
    // alone could not tell them apart.
    QCoro::Task<void> fromMnemonic(SecretBytes mnemonic);
    QCoro::Task<void> fromPrivateKey(SecretBytes privateKey);

private:
    std::shared_ptr<WalletRepository> m_repository;
};

class SendTransactionUseCase {
public:
    explicit SendTransactionUseCase(std::shared_ptr<TransactionRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    // The fee caps are optional while the speed is required, so a speed is sent along even when
    // both caps are given. Which one wins is not decided here. The token address may be left out
    // and then arrives as nullopt, not as an empty string.
    QCoro::Task<EvmBroadcastResult> execute(std::optional<BigInt> maxFeePerGas,
                                            std::optional<BigInt> maxPriorityFeePerGas, GasSpeed speed,
                                            QString recipient, QString amount,
                                            std::optional<QString> tokenAddress = std::nullopt);

private:
    std::shared_ptr<TransactionRepository> m_repository;
};

class EstimateFeeUseCase {
public:
    explicit EstimateFeeUseCase(std::shared_ptr<TransactionRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<QJsonObject> execute(std::optional<BigInt> maxFeePerGas, std::optional<BigInt> maxPriorityFeePerGas,
                                     GasSpeed speed, QString recipient, QString amount,
                                     std::optional<QString> tokenAddress = std::nullopt);

private:
    std::shared_ptr<TransactionRepository> m_repository;
};

// Carries only the chain id, so the details of the network have to be known to the repository
// already.
class SwitchNetworkUseCase {
public:
    explicit SwitchNetworkUseCase(std::shared_ptr<NetworkRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(qint64 chainId);

private:
    std::shared_ptr<NetworkRepository> m_repository;
};

class SaveCustomNetworkUseCase {
public:
    explicit SaveCustomNetworkUseCase(std::shared_ptr<NetworkRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    // Takes the whole model, so the caller supplies a complete network, not just the changed
    // fields.
    QCoro::Task<void> execute(ChainModel network);

private:
    std::shared_ptr<NetworkRepository> m_repository;
};

class RemoveCustomNetworkUseCase {
public:
    explicit RemoveCustomNetworkUseCase(std::shared_ptr<NetworkRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(qint64 chainId);

private:
    std::shared_ptr<NetworkRepository> m_repository;
};

class TransferNftUseCase {
public:
    explicit TransferNftUseCase(std::shared_ptr<NftRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<EvmBroadcastResult> execute(std::optional<QString> amount, NftModel nft, GasSpeed speed,
                                            QString recipient);
    // Lives beside `execute` with the same parameters, so one object and one set of inputs serve
    // both the preview and the transfer.
    QCoro::Task<QJsonObject> preview(std::optional<QString> amount, NftModel nft, GasSpeed speed, QString recipient);

private:
    std::shared_ptr<NftRepository> m_repository;
};

// Two named methods instead of a flag, so a call site shows its direction. Neither reports whether
// the token was hidden before.
class HideTokenUseCase {
public:
    explicit HideTokenUseCase(std::shared_ptr<TokenRepository> repository) : m_repository(std::move(repository)) {}
    QCoro::Task<void> hide(QString tokenId);
    QCoro::Task<void> unhide(QString tokenId);

private:
    std::shared_ptr<TokenRepository> m_repository;
};

} // namespace corvane
