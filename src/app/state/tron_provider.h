#pragma once

#include "core/usecases/tron_usecases.h"
#include "state/chain_wallet_provider.h"

#include <QList>
#include <chrono>
#include <memory>

namespace corvane {

/// The Tron wallet screen's state: the account's address, TRX balance, bandwidth and energy,
/// TRC-20 balances and recent transactions; TRX and TRC-20 sends on the shared sign-once path
/// and the private-key import.
class TronProvider : public ChainWalletProvider {
    Q_OBJECT
public:
    static const QString kNoAccount;
    static const QString kAmountNotPositive;
    static const QString kTrxNotConfirmed;
    static const QString kTrc20NotConfirmed;

    explicit TronProvider(ChainWalletAccess access, QObject* parent = nullptr);
    TronProvider(ChainWalletAccess access, std::shared_ptr<TronRepository> repository, QObject* parent = nullptr);

    QCoro::Task<void> initialize(std::optional<SecretBytes> phrase) override;
    QCoro::Task<void> refresh() override;

    /// Sends the TRX amount typed (plain decimal text; more than 6 decimals are refused) to
    /// `recipient`. Throws "No Tron account loaded", "Amount must be greater than 0", "Amount
    /// exceeds spendable balance (...) after fees." (more than the balance less the fee
    /// reserve) or "Wallet is locked" before anything starts, the send path's failures and "TRX
    /// transaction was not confirmed"; an open confirmation gives a pending result.
    QCoro::Task<ChainSendResult> sendTrx(QString amountText, QString recipient);
    /// The same for `amount` raw units of the token at `contract` ("TRC20 transaction was not
    /// confirmed").
    QCoro::Task<ChainSendResult> sendTrc20(BigInt amount, QString contract, QString recipient);
    /// Imports a hex key as the Tron account for the whole system. Never fails: a failure,
    /// or a locked wallet, becomes the error text and the previous account stays.
    QCoro::Task<void> importPrivateKeyHex(SecretBytes keyText);

    qint64 trxBalanceSun() const { return m_snapshot.trxBalanceSun; }
    const TronResourceModel& resources() const { return m_snapshot.resources; }
    const QList<TronTokenBalanceModel>& trc20Balances() const { return m_snapshot.trc20Balances; }
    const QList<TronTransactionModel>& history() const { return m_snapshot.history; }

    /// The confirmation wait's poll interval and limit (2 s and 45 s).
    std::chrono::milliseconds confirmationPollInterval{2000};
    std::chrono::milliseconds confirmationTimeout{45000};

protected:
    QCoro::Task<QString> saveRpcUrl(QString url) override;

private:
    QCoro::Task<ChainSendResult> send(BigInt amount, std::optional<QString> contract, QString recipient);

    std::shared_ptr<TronRepository> m_repository;
    InitializeTronUseCase m_initializeUseCase;
    ImportTronAccountUseCase m_importUseCase;
    UpdateTronRpcUseCase m_updateRpcUseCase;
    RefreshTronUseCase m_refreshUseCase;
    SendTronUseCase m_sendUseCase;
    TronWalletSnapshot m_snapshot;
};

} // namespace corvane
