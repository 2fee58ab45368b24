#pragma once

#include "core/usecases/bitcoin_usecases.h"
#include "state/chain_wallet_provider.h"

#include <QList>
#include <memory>

namespace corvane {

/// The Bitcoin wallet screen's state: the account's address, balances, spendable outputs and
/// recent transactions, and the Bitcoin API base URL. Receive-only: it never signs.
class BitcoinProvider : public ChainWalletProvider {
    Q_OBJECT
public:
    /// Over a repository of its own on the program's vault.
    explicit BitcoinProvider(ChainWalletAccess access, QObject* parent = nullptr);
    BitcoinProvider(ChainWalletAccess access, std::shared_ptr<BitcoinRepository> repository, QObject* parent = nullptr);

    QCoro::Task<void> initialize(std::optional<SecretBytes> phrase) override;
    QCoro::Task<void> refresh() override;
    QCoro::Task<void> updateRpcBaseUrl(QString url) { return updateRpcUrl(std::move(url)); }

    /// An initialisation or refresh runs.
    bool isLoading() const { return m_loading; }
    const QString& apiBaseUrl() const { return m_rpcUrl; }
    qint64 confirmedSats() const { return m_confirmedSats; }
    qint64 pendingSats() const { return m_pendingSats; }
    const QList<BtcUtxoModel>& utxos() const { return m_utxos; }
    const QList<BtcTransactionModel>& history() const { return m_history; }

protected:
    QCoro::Task<QString> saveRpcUrl(QString url) override;

private:
    void updateLoading();

    std::shared_ptr<BitcoinRepository> m_repository;
    InitializeBitcoinUseCase m_initializeUseCase;
    UpdateBitcoinRpcUseCase m_updateRpcUseCase;
    RefreshBitcoinUseCase m_refreshUseCase;
    bool m_initializing = false;
    bool m_loading = false;
    qint64 m_confirmedSats = 0;
    qint64 m_pendingSats = 0;
    QList<BtcUtxoModel> m_utxos;
    QList<BtcTransactionModel> m_history;
};

} // namespace corvane
