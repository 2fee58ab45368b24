#pragma once

#include "core/repositories/interfaces/approval_repository.h"
#include "core/dapp_session_service.h"
#include "core/repositories/interfaces/network_repository.h"
#include "core/repositories/interfaces/security_center_repository.h"
#include "core/repositories/interfaces/nft_repository.h"
#include "core/repositories/interfaces/token_repository.h"
#include "core/repositories/interfaces/transaction_repository.h"
#include "core/repositories/interfaces/wallet_repository.h"

#include <QPointer>

namespace corvane {

class WalletProvider;

// The repositories of the everyday actions, on top of wallet state. They live in state, not
// core, because they reach wallet state; the use cases in core see only the interfaces. Each
// holds nothing but its wallet state, and fails with StateError once that is gone.

class ProviderWalletRepository : public WalletRepository {
public:
    explicit ProviderWalletRepository(WalletProvider& wallet) : m_wallet(&wallet) {}
    QCoro::Task<SecretBytes> generateMnemonic(int wordCount) override;
    QCoro::Task<void> createFromMnemonic(SecretBytes mnemonic) override;
    QCoro::Task<void> importMnemonic(SecretBytes mnemonic) override;
    QCoro::Task<void> importPrivateKey(SecretBytes privateKey) override;

private:
    QPointer<WalletProvider> m_wallet;
};

class ProviderTransactionRepository : public TransactionRepository {
public:
    explicit ProviderTransactionRepository(WalletProvider& wallet) : m_wallet(&wallet) {}
    /// No token address (or an empty one): `amount` is whole native coins. Otherwise it is the
    /// token's atomic units as a decimal integer; any other text fails with "Invalid amount".
    QCoro::Task<EvmBroadcastResult> sendTransaction(std::optional<BigInt> maxFeePerGas,
                                                    std::optional<BigInt> maxPriorityFeePerGas, GasSpeed speed,
                                                    QString recipient, QString amount,
                                                    std::optional<QString> tokenAddress) override;
    QCoro::Task<QJsonObject> estimateFee(std::optional<BigInt> maxFeePerGas, std::optional<BigInt> maxPriorityFeePerGas,
                                         GasSpeed speed, QString recipient, QString amount,
                                         std::optional<QString> tokenAddress) override;

private:
    QPointer<WalletProvider> m_wallet;
};

class ProviderNetworkRepository : public NetworkRepository {
public:
    explicit ProviderNetworkRepository(WalletProvider& wallet) : m_wallet(&wallet) {}
    QCoro::Task<void> switchNetwork(qint64 chainId) override;
    QCoro::Task<void> saveCustomNetwork(ChainModel network) override;
    QCoro::Task<void> removeCustomNetwork(qint64 chainId) override;

private:
    QPointer<WalletProvider> m_wallet;
};

class ProviderNftRepository : public NftRepository {
public:
    explicit ProviderNftRepository(WalletProvider& wallet) : m_wallet(&wallet) {}
    /// No amount, or an empty one, sends the orchestrator's default of 1; text that is not a
    /// decimal integer fails with "Invalid amount" before anything is signed.
    QCoro::Task<EvmBroadcastResult> transferNft(std::optional<QString> amount, NftModel nft, GasSpeed speed,
                                                QString recipient) override;
    QCoro::Task<QJsonObject> previewNftTransfer(std::optional<QString> amount, NftModel nft, GasSpeed speed,
                                                QString recipient) override;

private:
    QPointer<WalletProvider> m_wallet;
};

class ProviderTokenRepository : public TokenRepository {
public:
    explicit ProviderTokenRepository(WalletProvider& wallet) : m_wallet(&wallet) {}
    QCoro::Task<void> hideToken(QString tokenId) override;
    QCoro::Task<void> unhideToken(QString tokenId) override;

private:
    QPointer<WalletProvider> m_wallet;
};

class ProviderApprovalRepository : public ApprovalRepository {
public:
    explicit ProviderApprovalRepository(WalletProvider& wallet) : m_wallet(&wallet) {}
    QCoro::Task<QList<TokenApprovalModel>> loadApprovals() override;
    QCoro::Task<EvmBroadcastResult> revokeApproval(TokenApprovalModel approval) override;

private:
    QPointer<WalletProvider> m_wallet;
};

/// The security facts of wallet state and the browser's visit store.
class SecurityCenterRepositoryImpl : public SecurityCenterRepository {
public:
    SecurityCenterRepositoryImpl(WalletProvider& wallet, DappSessionService sessions)
        : m_wallet(&wallet), m_sessions(sessions)
    {
    }
    /// Reads the visits first, then wallet state once, as it stands after that wait.
    QCoro::Task<SecurityCenterSnapshot> loadSnapshot() override;

private:
    QPointer<WalletProvider> m_wallet;
    DappSessionService m_sessions;
};

} // namespace corvane
