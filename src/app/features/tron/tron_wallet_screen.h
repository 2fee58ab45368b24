#pragma once

#include "features/chain_wallet/chain_wallet_frame.h"
#include "models/tron_token_balance_model.h"
#include "models/tron_transaction_model.h"
#include "utils/big_int.h"

#include <QList>
#include <QString>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class ChainErrorCard;
class StyledLabel;
class TronProvider;
class WalletActionButtonShell;
class WalletProvider;

/// The Tron page: the account with its TRX balance, free bandwidth and energy, a TRX send and a
/// TRC-20 send form, the TRC-20 balances and recent transactions, the endpoint choice and the
/// private-key import.
class TronWalletScreen : public ChainWalletScreen {
    Q_OBJECT
public:
    explicit TronWalletScreen(WalletProvider& wallet, QWidget* parent = nullptr);
};

/// The Tron view: made by the gate with the phrase, which goes to its state object's
/// initialisation and is not kept.
class TronWalletView : public ChainWalletView {
    Q_OBJECT
public:
    static constexpr int kMaxBalances = 12;
    static constexpr int kMaxTransactions = 10;

    static const QString kInvalidTrxForm;
    static const QString kInvalidTrc20Form;

    TronWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);
    /// Over a state object made by the caller (which the view takes).
    TronWalletView(TronProvider* provider, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);

    TronProvider* provider() const;

    /// The send actions of the two forms, as their buttons run them.
    QCoro::Task<void> sendTrxFromForm();
    QCoro::Task<void> sendTrc20FromForm();

    /// A TRC-20 amount as typed: a whole number above 0 of at most 78 digits that fits 256
    /// bits; none otherwise.
    static std::optional<BigInt> parseRawUnits(const QString& text);
    /// A contract address as the balance lines end: longer than 12 characters, its first 6,
    /// "..." and its last 4.
    static QString shortContract(const QString& contract);

Q_SIGNALS:
    /// A send action of the view has ended (shown, or dropped because the view closed).
    void sendActionFinished();

protected:
    void sync() override;

private:
    void rebuildBalances();
    void rebuildHistory();

    StyledLabel* m_address = nullptr;
    StyledLabel* m_balance = nullptr;
    StyledLabel* m_bandwidth = nullptr;
    StyledLabel* m_energy = nullptr;
    ChainErrorCard* m_error = nullptr;
    QLineEdit* m_trxRecipient = nullptr;
    QLineEdit* m_trxAmount = nullptr;
    WalletActionButtonShell* m_trxSend = nullptr;
    QLineEdit* m_trc20Recipient = nullptr;
    QLineEdit* m_trc20Contract = nullptr;
    QLineEdit* m_trc20Amount = nullptr;
    WalletActionButtonShell* m_trc20Send = nullptr;
    QVBoxLayout* m_balances = nullptr;
    QVBoxLayout* m_transactions = nullptr;
    std::optional<QList<TronTokenBalanceModel>> m_shownBalances;
    std::optional<QList<TronTransactionModel>> m_shownHistory;
    std::optional<bool> m_sendEnabled;
};

} // namespace corvane
