#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

class AsyncMutex;
class HttpClient;

/// One large on-chain transfer.
struct WhaleActivity {
    QString hash;  ///< transaction signature or hash
    QString from;  ///< empty when missing
    QString to;    ///< empty when missing
    double valueUsd = 0;
    QString symbol;
    QString chain;        ///< "solana" or "ethereum"
    QDateTime timestamp;  ///< block time, local
    bool isWatched = false;

    /// "$2.35M" from a million, "$150K" from a thousand, else "$999".
    QString valueLabel() const;
    QString fromShort() const { return shortText(from); }
    QString toShort() const { return shortText(to); }
    /// At most 10 characters unchanged; else the first 6, "…" and the last 4.
    static QString shortText(const QString& text);

    bool operator==(const WhaleActivity&) const = default;
};

/// A wallet the user watches.
struct WatchedWallet {
    QString address;  ///< trimmed
    QString label;    ///< trimmed, may be empty
    QDateTime addedAt;

    /// Keys "address", "label", "addedAt" (ISO-8601).
    QJsonObject toJson() const;
    /// Nothing unless "address" and "label" are strings and "addedAt" a date-time text.
    static std::optional<WatchedWallet> fromJson(const QJsonObject& json);

    bool operator==(const WatchedWallet&) const = default;
};

/// Large transfers for the whale tracker, from a scan of recent Solana stake-program
/// transactions valued at a fixed SOL price, and the list of watched wallets. The Ethereum
/// side has no explorer key, so it makes no requests and gives empty lists.
///
/// The scan talks to its own Solana endpoint (`solanaRpcUrl`), not the chain registry's.
/// Every write of the watched list, from any instance, goes through one serial writer.
/// The operations are virtual so a screen's tests can record what it asks for.
class WhaleTrackerService {
public:
    static constexpr const char* watchedKey = "whale_tracker.watched_wallets.v1";
    /// Where stored text that does not read at all is copied before the list is rewritten.
    static constexpr const char* unreadableKey = "whale_tracker.watched_wallets.v1.unreadable";
    static constexpr const char* stakeProgram = "Stake11111111111111111111111111111111111111";
    static constexpr double solPriceUsd = 180;
    static constexpr double minimumValueUsd = 100'000;
    static constexpr int scannedSignatures = 5;
    /// An answer larger than this is refused as malformed.
    static constexpr qsizetype maxAnswerBytes = qsizetype(1) << 20;
    static const QString kDefaultSolanaRpcUrl;

    /// `http` null uses the process-wide client.
    explicit WhaleTrackerService(HttpClient* http = nullptr);
    virtual ~WhaleTrackerService() = default;
    WhaleTrackerService(const WhaleTrackerService&) = delete;
    WhaleTrackerService& operator=(const WhaleTrackerService&) = delete;

    QString solanaRpcUrl = kDefaultSolanaRpcUrl;
    std::chrono::milliseconds signaturesTimeout{10000};
    std::chrono::milliseconds transactionTimeout{8000};

    /// The large transfers among the stake program's last signatures, in their order. Never
    /// fails: any transport failure, time-out or malformed answer gives an empty list.
    virtual QCoro::Task<QList<WhaleActivity>> getSolanaWhaleActivity() const;
    /// Empty at once, without a request (no explorer key).
    virtual QCoro::Task<QList<WhaleActivity>> getRecentWhaleActivity(double minValueUsd) const;
    virtual bool hasApiKey() const { return false; }

    /// The stored wallets that read, in the order they were added. Never fails; one
    /// unreadable entry hides only itself.
    virtual QCoro::Task<QList<WatchedWallet>> getWatchedWallets() const;
    /// Appends the trimmed address and label, unless the address is watched in any letter
    /// case. Entries that do not read are written back unchanged. Store failures propagate.
    virtual QCoro::Task<void> addWatchedAddress(QString address, QString label);
    /// Removes the address (trimmed, any letter case) and stores the list.
    virtual QCoro::Task<void> removeWatchedAddress(QString address);
    /// The Ethereum transfers of the watched wallets, newest first, at most 50: always empty.
    virtual QCoro::Task<QList<WhaleActivity>> getWatchedWalletActivity() const;

private:
    static AsyncMutex& writer();
    HttpClient* m_http;
};

} // namespace corvane
