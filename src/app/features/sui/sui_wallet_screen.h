#pragma once

#include "core/sui/sui_asset_service.h"
#include "features/chain_wallet/chain_wallet_frame.h"
#include "models/sui_transaction_model.h"

#include <QList>
#include <QString>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class ChainErrorCard;
class StyledLabel;
class SuiProvider;
class WalletActionButtonShell;
class WalletProvider;

/// The Sui page: the account with its SUI balance and the reference gas price, a SUI send
/// form, the coin balances, owned objects and recent transactions, the endpoint choice and
/// the private-key import.
class SuiWalletScreen : public ChainWalletScreen {
    Q_OBJECT
public:
    explicit SuiWalletScreen(WalletProvider& wallet, QWidget* parent = nullptr);
};

/// The Sui view: made by the gate with the phrase, which goes to its state object's
/// initialisation and is not kept.
class SuiWalletView : public ChainWalletView {
    Q_OBJECT
public:
    static constexpr int kMaxObjects = 15;
    static constexpr int kMaxTransactions = 10;
    static const QString kInvalidForm;

    SuiWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);
    /// Over a state object made by the caller (which the view takes).
    SuiWalletView(SuiProvider* provider, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);

    SuiProvider* provider() const;

    /// The send form's action, as its button runs it.
    QCoro::Task<void> sendFromForm();

    /// A coin type as its balance line ends: longer than 16 characters, its first 10, "..."
    /// and its last 4.
    static QString shortCoinType(const QString& coinType);

Q_SIGNALS:
    /// A send action of the view has ended (shown, or dropped because the view closed).
    void sendActionFinished();

protected:
    void sync() override;

private:
    void rebuildCoins();
    void rebuildObjects();
    void rebuildHistory();

    StyledLabel* m_address = nullptr;
    StyledLabel* m_balance = nullptr;
    StyledLabel* m_gasPrice = nullptr;
    ChainErrorCard* m_error = nullptr;
    QLineEdit* m_recipient = nullptr;
    QLineEdit* m_amount = nullptr;
    WalletActionButtonShell* m_send = nullptr;
    QVBoxLayout* m_coins = nullptr;
    QVBoxLayout* m_objects = nullptr;
    QVBoxLayout* m_transactions = nullptr;
    std::optional<QList<SuiCoinBalanceModel>> m_shownCoins;
    std::optional<QList<SuiOwnedObjectModel>> m_shownObjects;
    std::optional<QList<SuiTransactionModel>> m_shownHistory;
    std::optional<bool> m_sendEnabled;
};

} // namespace corvane
