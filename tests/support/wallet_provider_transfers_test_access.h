#pragma once

#include "state/wallet_provider.h"

namespace corvane {

/// Reaches the sends, records, pending monitor and replacements, and sets the fields that
/// other areas (unlock, balances, gas suggestions) would set, so that these tests do not
/// depend on them.
struct WalletProviderTransfersTestAccess {
    WalletProvider& wallet;

    using Network = WalletProvider::PendingNetworkStatus;
    using Gas = WalletProvider::ReplacementGasParams;

    /// As an unlock of `key` would leave the wallet.
    void unlockWith(const EvmPrivateKey& key)
    {
        wallet.m_privateKey = key;
        wallet.m_address = key.address();
        wallet.m_accounts = {key.address()};
        wallet.m_accountBalances = {QStringLiteral("0")};
        wallet.m_isLocked = false;
    }
    /// As `switchAccount` leaves an unlocked wallet: a new selection and key epoch, and the
    /// other account's key and address.
    void switchAccountTo(const EvmPrivateKey& key)
    {
        wallet.advanceSelectionEpoch();
        ++wallet.m_keyEpoch;
        wallet.m_privateKey = key;
        wallet.m_address = key.address();
        wallet.m_accounts.append(key.address());
        wallet.m_currentAccountIndex = int(wallet.m_accounts.size()) - 1;
    }
    /// A new client for the selected chain in place of the current one, as a change of the
    /// chain's endpoints makes it; the selection stays.
    void replaceRpcClient() { wallet.installRpcClient(wallet.makeRpcClient(wallet.m_currentChain)); }
    void lock()
    {
        wallet.m_privateKey.reset();
        wallet.m_address.reset();
        wallet.m_isLocked = true;
    }
    void setGasSuggestion(std::optional<GasFeeSuggestion> suggestion) { wallet.m_gasSuggestion = std::move(suggestion); }
    void setNativeBalanceWei(BigInt wei) { wallet.m_nativeBalanceWei = std::move(wei); }
    void setTokens(QList<TokenModel> tokens) { wallet.m_tokens = std::move(tokens); }
    void setTransactions(QList<TransactionModel> transactions) { wallet.m_transactions = std::move(transactions); }

    QCoro::Task<void> refreshPendingTransactions() { return wallet.refreshPendingTransactions(); }
    QCoro::Task<void> syncPendingTracker() { return wallet.syncPendingTrackerFromLocalTransactions(); }
    void startPendingMonitor() { wallet.startPendingMonitor(); }
    std::optional<std::chrono::milliseconds> pendingMonitorInterval() const { return wallet.m_pendingMonitorInterval; }
    const QTimer* pendingMonitorTimer() const { return wallet.m_pendingMonitorTimer.get(); }
    void stopPendingMonitor()
    {
        if (wallet.m_pendingMonitorTimer) wallet.m_pendingMonitorTimer->stop();
        wallet.m_pendingMonitorTimer.reset();
        wallet.m_pendingMonitorInterval.reset();
    }
    QCoro::Task<Network> resolvePendingStatus(TransactionModel record) { return wallet.resolvePendingStatus(std::move(record)); }
    QCoro::Task<PendingTxPollResult> resolveTrackedEvm(PendingTransactionModel item)
    {
        return wallet.resolveEvmPendingStatus(std::move(item));
    }
    QCoro::Task<void> applyPendingTxStatusChange(PendingTransactionModel item)
    {
        return wallet.applyPendingTxStatusChange(std::move(item));
    }
    QCoro::Task<void> recordPending(EvmPendingTransactionRecord record, std::optional<QString> sender)
    {
        return wallet.recordPendingTransaction(std::move(record), std::move(sender));
    }
    std::optional<PendingTransactionModel> buildTracked(qint64 chainId, const QString& hash, const QString& symbol,
                                                        std::optional<int> decimals, std::optional<QString> type,
                                                        const BigInt& value) const
    {
        return wallet.buildTrackedPendingTransaction(chainId, hash, QDateTime::fromMSecsSinceEpoch(0), symbol, decimals,
                                                     type, value);
    }
    const QSet<QString>& scheduledBroadcastRefreshes() const { return wallet.m_scheduledBroadcastRefreshes; }
    const std::optional<QString>& lastPreviewFingerprint() const { return wallet.m_lastPreviewFingerprint; }

    static BigInt decimalStringToRaw(const QString& text) { return WalletProvider::decimalStringToRaw(text); }
    static std::optional<QString> extractEvmRevertReason(const QString& text)
    {
        return WalletProvider::extractEvmRevertReason(text);
    }
    static Gas replacementGas(const TransactionModel& record, bool eip1559, const EvmGasParams& suggested,
                              const std::optional<GasFeeSuggestion>& held)
    {
        return WalletProvider::replacementGasParamsFor(record, eip1559, suggested, held);
    }
    static QList<BtcUtxoModel> candidateBtcUtxos(const QString& address, const QJsonObject& tx)
    {
        return WalletProvider::candidateBtcUtxosFromTx(address, tx);
    }
    static bool isRbfSignaled(const QJsonObject& tx) { return WalletProvider::isRbfSignaled(tx); }
};

} // namespace corvane
