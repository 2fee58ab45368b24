#pragma once

#include "core/solana/solana_token_service.h"
#include "core/solana/solana_transaction_service.h"
#include "features/chain_wallet/chain_wallet_frame.h"

#include <QList>
#include <QString>
#include <optional>

class QLineEdit;

namespace corvane {

class ChainErrorCard;
class CrossFadeSwitcher;
class EmptyState;
class FilledButton;
class ProgressRing;
class SolanaProvider;
class StyledLabel;
class WalletActionButtonShell;
class WalletProvider;

/// The Solana page: the account with its SOL balance and endpoint, a SOL send form, the SPL
/// token accounts (empty ones with "Reclaim rent"), recent signatures, the endpoint choice and
/// the private-key import.
class SolanaWalletScreen : public ChainWalletScreen {
    Q_OBJECT
public:
    explicit SolanaWalletScreen(WalletProvider& wallet, QWidget* parent = nullptr);
};

/// The Solana view: made by the gate with the phrase, which goes to its state object's
/// initialisation and is not kept.
class SolanaWalletView : public ChainWalletView {
    Q_OBJECT
public:
    static constexpr int kMaxTransactions = 10;
    static const QString kInvalidForm;
    /// The rent a closed token account gives back, as the reclaim texts name it.
    static const QString kRentSol;

    SolanaWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);
    /// Over a state object made by the caller (which the view takes).
    SolanaWalletView(SolanaProvider* provider, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);

    SolanaProvider* provider() const;

    /// The send form's action, as its button runs it.
    QCoro::Task<void> sendFromForm();
    /// The reclaim of one empty token account: the confirmation dialog, then the close.
    QCoro::Task<void> reclaimRent(QString tokenAccount);

    /// A mint as its row shows it: longer than 10 characters, its first 4, "..." and its last 4.
    static QString shortMint(const QString& mint);
    /// A signature as its row shows it: longer than 14 characters, its first 6, "..." and its
    /// last 6.
    static QString shortSignature(const QString& signature);
    /// "Finalized", "Confirmed", or the status itself.
    static QString statusText(const QString& status);

    /// The bodies of the two list cards, which cross-fade between their states.
    CrossFadeSwitcher* tokensBody() const { return m_tokensBody; }
    CrossFadeSwitcher* historyBody() const { return m_historyBody; }

Q_SIGNALS:
    /// A send or reclaim action of the view has ended (shown, or dropped because the view closed).
    void sendActionFinished();
    void reclaimActionFinished();

protected:
    void sync() override;

private:
    void rebuildTokens();
    void rebuildHistory();

    StyledLabel* m_address = nullptr;
    StyledLabel* m_balance = nullptr;
    StyledLabel* m_rpc = nullptr;
    ChainErrorCard* m_error = nullptr;
    QLineEdit* m_recipient = nullptr;
    QLineEdit* m_amount = nullptr;
    WalletActionButtonShell* m_send = nullptr;
    CrossFadeSwitcher* m_tokensBody = nullptr;
    CrossFadeSwitcher* m_historyBody = nullptr;
    ProgressRing* m_tokensProgress = nullptr;
    EmptyState* m_tokensEmpty = nullptr;
    QWidget* m_tokenRows = nullptr;
    ProgressRing* m_historyProgress = nullptr;
    EmptyState* m_historyEmpty = nullptr;
    QWidget* m_historyRows = nullptr;
    QList<FilledButton*> m_reclaimButtons;
    std::optional<QList<SolanaTokenBalanceModel>> m_shownTokens;
    std::optional<QList<SolanaTransactionModel>> m_shownHistory;
    std::optional<bool> m_sendEnabled;
    bool m_confirmingReclaim = false;
};

} // namespace corvane
