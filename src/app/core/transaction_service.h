#pragma once

#include "models/chain_model.h"
#include "models/transaction_model.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace corvane {

/// The one failure of explorer history. Its message is short and fixed or the explorer's own
/// text; it never holds a URL, an API key or a transport error text.
class ExplorerFetchException : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "ExplorerFetchException"; }
    /// "ExplorerFetchException: " followed by the message.
    QString toString() const { return QStringLiteral("ExplorerFetchException: ") + message(); }
};

/// The key under which history keeps one record per transfer: internal transfers by hash and
/// trace id (else sender, recipient and amount), token transfers by hash, token, sender,
/// recipient and amount, anything else by the lower-case hash.
QString transactionIdentityKey(const TransactionModel& tx);

/// Where explorer history is fetched. Base URLs (scheme, host and port); the request paths
/// ("/v2/api", "/v2/<key>") are appended.
struct ExplorerEndpoints {
    QUrl etherscan = QUrl(QStringLiteral("https://api.etherscan.io"));
    /// Chain id → Alchemy network endpoint, for the six chains Alchemy serves here.
    QHash<qint64, QUrl> alchemy = {
        {1, QUrl(QStringLiteral("https://eth-mainnet.g.alchemy.com"))},
        {10, QUrl(QStringLiteral("https://opt-mainnet.g.alchemy.com"))},
        {137, QUrl(QStringLiteral("https://polygon-mainnet.g.alchemy.com"))},
        {8453, QUrl(QStringLiteral("https://base-mainnet.g.alchemy.com"))},
        {42161, QUrl(QStringLiteral("https://arb-mainnet.g.alchemy.com"))},
        {43114, QUrl(QStringLiteral("https://avax-mainnet.g.alchemy.com"))},
    };
};

/// Explorer history of one EVM address (Etherscan v2, else Alchemy) and the wallet's own
/// transaction list under "wallet.local_transactions". Holds no wallet state; UI loop only.
class TransactionService {
public:
    static const QString kLocalTransactionsKey;
    /// Where a stored list is kept before a rewrite drops what could not be read.
    static const QString kUnreadableLocalTransactionsKey;
    /// The 24 chains sent to Etherscan.
    static const QList<qint64>& etherscanChainIds();

    using LocalTransactionsChange = std::function<QList<TransactionModel>(QList<TransactionModel>)>;

    TransactionService() = default;
    explicit TransactionService(ExplorerEndpoints endpoints) : m_endpoints(std::move(endpoints)) {}

    const ExplorerEndpoints& endpoints() const { return m_endpoints; }
    void setEndpoints(ExplorerEndpoints endpoints) { m_endpoints = std::move(endpoints); }
    /// Per explorer request; tests shorten it.
    std::chrono::milliseconds requestTimeout{15000};

    /// The address's history on the chain, newest first; empty when no source serves the
    /// chain. Throws `ExplorerFetchException` when the chosen source fails.
    QCoro::Task<QList<TransactionModel>> fetchExplorerTransactions(QString address, ChainModel chain) const;

    /// The result rows of one decoded Etherscan answer; empty when the explorer reports no
    /// data. Throws `ExplorerFetchException` with the explorer's text on an error answer.
    static QList<QJsonObject> extractExplorerResultItems(const QJsonObject& body);

    /// Replaces the stored list with `transactions`. Goes through the same serial writer as
    /// `updateLocalTransactions`. Store errors reach the caller.
    QCoro::Task<void> saveLocalTransactions(QList<TransactionModel> transactions) const;
    /// The stored list in stored order, decoded off the UI thread; an element that cannot be
    /// read is skipped, and unreadable text gives an empty list.
    QCoro::Task<QList<TransactionModel>> loadLocalTransactions() const;
    /// The one serial writer of the stored list: loads the latest list, applies `change` and
    /// saves the result, one call after another in call order. Returns what was saved. When
    /// the stored text held something the decoded list lacks (text that does not decode, or
    /// elements that were skipped), the text is first copied to
    /// "wallet.local_transactions.unreadable". A throwing `change` saves nothing.
    QCoro::Task<QList<TransactionModel>> updateLocalTransactions(LocalTransactionsChange change) const;

private:
    ExplorerEndpoints m_endpoints;
};

} // namespace corvane
