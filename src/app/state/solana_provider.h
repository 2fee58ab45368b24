#pragma once

#include "core/solana/solana_token_service.h"
#include "core/solana/solana_transaction_service.h"
#include "state/chain_wallet_provider.h"

#include <QList>
#include <chrono>

namespace corvane {

/// The Solana wallet screen's state: the account's address, SOL balance, SPL token accounts
/// (empty ones too) and recent signatures; SOL sends on the shared sign-once path, closes of
/// empty token accounts to reclaim their rent, and the private-key import. Keys stay in the
/// vault (or the phrase) and are read for each send or close only.
class SolanaProvider : public ChainWalletProvider {
    Q_OBJECT
public:
    static constexpr const char* accountIndexKey = "wallet.solana.account_index";
    static const QString kNoAccount;
    static const QString kAmountNotPositive;
    static const QString kAmountTooLarge;
    static const QString kSendNotConfirmed;
    static const QString kCloseNotConfirmed;

    explicit SolanaProvider(ChainWalletAccess access, QObject* parent = nullptr);

    /// The account of the Solana vault entry when it holds a key (that key is what the rest of
    /// the program signs with); else, with a phrase, the derived account, whose key is not
    /// stored; else none. Never fails.
    QCoro::Task<void> initialize(std::optional<SecretBytes> phrase) override;
    QCoro::Task<void> refresh() override;

    /// Sends the SOL amount typed (plain decimal text; more than 9 decimals are refused) to
    /// `recipient`. Throws "No Solana account loaded", "Amount must be greater than 0" (for
    /// `amount` not above 0), "Amount is too large for one transfer" (above 2^63 - 1 lamports),
    /// "Amount exceeds spendable balance (...) after fees." (more than the balance less the
    /// fee and the rent-exempt reserve) or "Wallet is locked" before anything starts; then the send path's failures and "Solana
    /// transaction was not confirmed". An open confirmation gives a pending result.
    QCoro::Task<ChainSendResult> sendSol(QString amountText, QString recipient, double amount);
    /// Closes the owner's token account `tokenAccount`; its rent goes back to the owner. Throws
    /// "No Solana account loaded" or "Wallet is locked" first, then the chain's refusal and
    /// "Solana account close was not confirmed".
    QCoro::Task<ChainSendResult> closeTokenAccount(QString tokenAccount);
    /// Imports a Base58 key (32-byte seed or 64-byte secret) as the Solana account for the
    /// whole program. Never fails: a failure, or a locked wallet, becomes the error text and
    /// the previous account stays.
    QCoro::Task<void> importPrivateKeyBase58(SecretBytes keyText);

    /// An initialisation, refresh or import runs.
    bool isLoading() const { return m_loads > 0; }
    double solBalance() const { return m_solBalance; }
    /// The SOL balance in lamports as of the last refresh, exact.
    qint64 solBalanceLamports() const { return m_solLamports; }
    const QList<SolanaTokenBalanceModel>& splTokens() const { return m_splTokens; }
    const QList<SolanaTransactionModel>& history() const { return m_history; }

    /// The confirmation wait's poll interval and limit (2 s and 45 s).
    std::chrono::milliseconds confirmationPollInterval{2000};
    std::chrono::milliseconds confirmationTimeout{45000};

protected:
    QCoro::Task<QString> saveRpcUrl(QString url) override;

private:
    void beginLoad();
    void endLoad();

    int m_loads = 0;
    double m_solBalance = 0;
    qint64 m_solLamports = 0;
    QList<SolanaTokenBalanceModel> m_splTokens;
    QList<SolanaTransactionModel> m_history;
};

} // namespace corvane
