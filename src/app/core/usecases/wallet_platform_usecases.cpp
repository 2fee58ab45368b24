/*
 * Carries the everyday wallet actions from the screens to the wallet, transaction, network, NFT
 * and token repositories. Each coroutine holds its own shared pointer across the await, and larger
 * arguments are moved into the call. Inputs are not validated or parsed here, so errors come from
 * the repository and reach whoever awaits the task.
 */
#include "core/usecases/wallet_platform_usecases.h"

namespace corvane {

// The secret is moved on at each step, so no second copy of the phrase is made here. The caller
// gives up its own SecretBytes when it moves it in.
QCoro::Task<void> ImportWalletUseCase::fromMnemonic(SecretBytes mnemonic)
{
    const auto repository = m_repository;
    co_await repository->importMnemonic(std::move(mnemonic));
}

QCoro::Task<void> ImportWalletUseCase::fromPrivateKey(SecretBytes privateKey)
{
    const auto repository = m_repository;
    co_await repository->importPrivateKey(std::move(privateKey));
}

// Both fee caps have the same type, so swapping them would still compile; the maximum fee comes
// first, the priority fee second. The amount stays text, and turning it into units is not done
// here.
QCoro::Task<EvmBroadcastResult> SendTransactionUseCase::execute(std::optional<BigInt> maxFeePerGas,
                                                                std::optional<BigInt> maxPriorityFeePerGas,
                                                                GasSpeed speed, QString recipient, QString amount,
                                                                std::optional<QString> tokenAddress)
{
    const auto repository = m_repository;
    co_return co_await repository->sendTransaction(std::move(maxFeePerGas), std::move(maxPriorityFeePerGas), speed,
                                                   std::move(recipient), std::move(amount), std::move(tokenAddress));
}

// Takes the same arguments in the same order as the send, so a screen can pass one set of inputs
// to both. The result is not remembered: a later send gets its fees from its own arguments, not
// from this estimate.
QCoro::Task<QJsonObject> EstimateFeeUseCase::execute(std::optional<BigInt> maxFeePerGas,
                                                     std::optional<BigInt> maxPriorityFeePerGas, GasSpeed speed,
                                                     QString recipient, QString amount,
                                                     std::optional<QString> tokenAddress)
{
    const auto repository = m_repository;
    co_return co_await repository->estimateFee(std::move(maxFeePerGas), std::move(maxPriorityFeePerGas), speed,
                                               std::move(recipient), std::move(amount), std::move(tokenAddress));
}

QCoro::Task<void> SwitchNetworkUseCase::execute(qint64 chainId)
{
    const auto repository = m_repository;
    co_await repository->switchNetwork(chainId);
}

QCoro::Task<void> SaveCustomNetworkUseCase::execute(ChainModel network)
{
    const auto repository = m_repository;
    co_await repository->saveCustomNetwork(std::move(network));
}

QCoro::Task<void> RemoveCustomNetworkUseCase::execute(qint64 chainId)
{
    const auto repository = m_repository;
    co_await repository->removeCustomNetwork(chainId);
}

// An absent amount is passed on as absent, not replaced by 1, so the repository can tell the two
// apart.
QCoro::Task<EvmBroadcastResult> TransferNftUseCase::execute(std::optional<QString> amount, NftModel nft,
                                                            GasSpeed speed, QString recipient)
{
    const auto repository = m_repository;
    co_return co_await repository->transferNft(std::move(amount), std::move(nft), speed, std::move(recipient));
}

QCoro::Task<QJsonObject> TransferNftUseCase::preview(std::optional<QString> amount, NftModel nft, GasSpeed speed,
                                                     QString recipient)
{
    const auto repository = m_repository;
    co_return co_await repository->previewNftTransfer(std::move(amount), std::move(nft), speed, std::move(recipient));
}

// Hiding and showing again use the same token id, so the caller has to keep the id it hid.
QCoro::Task<void> HideTokenUseCase::hide(QString tokenId)
{
    const auto repository = m_repository;
    co_await repository->hideToken(std::move(tokenId));
}

QCoro::Task<void> HideTokenUseCase::unhide(QString tokenId)
{
    const auto repository = m_repository;
    co_await repository->unhideToken(std::move(tokenId));
}

} // namespace corvane
