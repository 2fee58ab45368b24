#pragma once

#include "core/bitcoin/btc_rpc_service.h"
#include "core/solana/solana_rpc_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/tron/tron_rpc_service.h"
#include "models/transaction_model.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvane {

/// One page of a non-EVM address's recent transactions; `error` is set when the fetch failed.
struct NonEvmHistoryPage {
    QList<TransactionModel> items;
    std::optional<QString> error;

    bool operator==(const NonEvmHistoryPage&) const = default;
};

/// What the history needs from a Solana RPC client. The Solana client is built elsewhere;
/// a caller wraps it in these functions.
struct SolanaHistorySource {
    QString primaryRpcUrl;
    std::function<QCoro::Task<QJsonArray>(QString address, int limit)> getSignaturesForAddress;
    /// The transaction in parsed JSON form, or nothing.
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString signature)> getTransactionParsed;
};

/// One transaction block of a Sui address, with the directions ("in", "out") it was found in.
struct SuiHistoryEntry {
    QJsonObject block;
    QStringList directions;
};

/// What the history needs from a Sui RPC client.
struct SuiHistorySource {
    QString primaryRpcUrl;
    std::function<QCoro::Task<QList<SuiHistoryEntry>>(QString address, int limit)> queryTransactionsByAddress;
};

/// What the history needs from a Tron HTTP client.
struct TronHistorySource {
    QString primaryRpcUrl;
    std::function<QCoro::Task<QJsonArray>(QString address, int limit)> getTransactions;
};

/// Loads the recent transactions of a Bitcoin, Solana, Sui or Tron address as activity
/// records. Pages are kept in one process-wide cache for 60 seconds, keyed by chain,
/// address, the client's primary URL and the page limit; only successful pages are kept.
/// Never throws: a failure gives an empty page carrying the error text. UI loop only.
class NonEvmTransactionHistoryService {
public:
    static constexpr qint64 kCacheTtlMs = 60'000;
    static constexpr int kBitcoinLimit = 30;
    static constexpr int kOtherLimit = 25;

    QCoro::Task<NonEvmHistoryPage> fetchBitcoin(QString address, BtcRpcService rpc) const;
    QCoro::Task<NonEvmHistoryPage> fetchSolana(QString address, SolanaHistorySource source) const;
    /// As above through the Solana RPC client (signatures, then each parsed transaction in turn).
    QCoro::Task<NonEvmHistoryPage> fetchSolana(QString address, SolanaRpcService rpc) const;
    QCoro::Task<NonEvmHistoryPage> fetchSui(QString address, SuiHistorySource source) const;
    /// As above through the Sui RPC client (its "__directions" field gives the directions).
    QCoro::Task<NonEvmHistoryPage> fetchSui(QString address, SuiRpcService rpc) const;
    QCoro::Task<NonEvmHistoryPage> fetchTron(QString address, TronHistorySource source) const;
    /// As above through the Tron HTTP client.
    QCoro::Task<NonEvmHistoryPage> fetchTron(QString address, TronRpcService rpc) const;

    /// The activity record of one explorer transaction for the wallet address `address`.
    /// Throws FormatError when a present field has the wrong JSON kind.
    static TransactionModel mapBitcoin(const QJsonObject& tx, const QString& address);

    /// Test hook: forgets every cached page.
    static void clearCacheForTests();
};

} // namespace corvane
