#pragma once

#include "core/sui/sui_asset_service.h"
#include "models/sui_transaction_model.h"
#include "state/chain_wallet_provider.h"

#include <QList>
#include <chrono>

namespace corvane {

/// The Sui wallet screen's state: the account's address, SUI balance, the network's reference
/// gas price, coin balances, owned objects and recent transaction blocks; SUI sends on the
/// shared sign-once path and the private-key import. Keys stay in the vault (or the phrase)
/// and are read for each send only.
class SuiProvider : public ChainWalletProvider {
    Q_OBJECT
public:
    static constexpr const char* accountIndexKey = "wallet.sui.account_index";
    static const QString kNoAccount;
    static const QString kNotConfirmed;

    explicit SuiProvider(ChainWalletAccess access, QObject* parent = nullptr);

    /// The account of the Sui vault entry when it holds a key; else, with a phrase, the
    /// derived account, whose key is written into the empty entry; else none. Never fails.
    QCoro::Task<void> initialize(std::optional<SecretBytes> phrase) override;
    /// Five loads at once; the gas price is taken only when all five succeed. Never fails.
    QCoro::Task<void> refresh() override;

    /// Sends the SUI amount typed (plain decimal text; more than 9 decimals are refused) to
    /// `recipient`. Throws "No Sui account loaded" or "Wallet is locked" before anything
    /// starts, and "Amount exceeds spendable balance (...) after fees." for more than the
    /// balance less the gas budget; then the service's refusals ("Amount must be greater than 0", "Insufficient SUI
    /// balance", ...) and "Sui transaction was not confirmed". An open confirmation gives a
    /// pending result.
    QCoro::Task<ChainSendResult> sendSui(QString amountText, QString recipient);
    /// Imports a Base64 key as the Sui account for the whole program. Never fails: a failure,
    /// or a locked wallet, becomes the error text and the previous account stays.
    QCoro::Task<void> importPrivateKeyBase64(SecretBytes keyText);

    double suiBalance() const { return m_suiBalance; }
    /// The SUI balance in MIST as of the last refresh, exact.
    const BigInt& suiBalanceMist() const { return m_suiMist; }
    qint64 referenceGasPrice() const { return m_referenceGasPrice; }
    const QList<SuiCoinBalanceModel>& coinBalances() const { return m_coinBalances; }
    const QList<SuiOwnedObjectModel>& ownedObjects() const { return m_ownedObjects; }
    const QList<SuiTransactionModel>& history() const { return m_history; }

    /// The confirmation wait's poll interval and limit (2 s and 45 s).
    std::chrono::milliseconds confirmationPollInterval{2000};
    std::chrono::milliseconds confirmationTimeout{45000};

protected:
    QCoro::Task<QString> saveRpcUrl(QString url) override;

private:
    double m_suiBalance = 0;
    BigInt m_suiMist;
    qint64 m_referenceGasPrice = 0;
    QList<SuiCoinBalanceModel> m_coinBalances;
    QList<SuiOwnedObjectModel> m_ownedObjects;
    QList<SuiTransactionModel> m_history;
};

} // namespace corvane
