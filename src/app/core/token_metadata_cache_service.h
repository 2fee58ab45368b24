#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// The remembered symbol, name, decimals and icon of one token on one chain.
struct TokenMetadataCacheEntry {
    static constexpr qint64 kFreshForMs = 604'800'000;  // 7 days

    QString address{};  ///< lower case
    QString symbol = QStringLiteral("TKN");
    QString name = QStringLiteral("Unknown Token");
    int decimals = 18;
    std::optional<QString> iconUrl{};
    qint64 savedAt = 0;    ///< milliseconds since the epoch
    bool isStale = false;  ///< set only by `loadEntry`, on an entry older than 7 days

    /// "address", "symbol", "name", "decimals", "iconUrl", "savedAt" and "updatedAt" (both the
    /// save time).
    QJsonObject toJson() const;
    /// Missing values read as "", "TKN", "Unknown Token", 18, none; "savedAt" falls back to
    /// "updatedAt", else 0. Throws `FormatError` on a present value of another JSON kind.
    static TokenMetadataCacheEntry fromJson(const QJsonObject& json);
    /// At most 7 days old at `nowMs` (exactly 7 days is still fresh).
    bool isFresh(qint64 nowMs) const;

    bool operator==(const TokenMetadataCacheEntry&) const = default;
};

/// Token metadata per chain under "wallet.token_metadata_cache.v1" (chain id in decimal →
/// lower-case address → entry). Holds nothing in memory: each operation reads the whole cache
/// and each change writes it back whole. Operations of every instance run one at a time, in
/// the order they were called, so concurrent saves lose nothing. Store failures reach the
/// caller; a cache that cannot be read counts as empty.
class TokenMetadataCacheService {
public:
    static const QString kStorageKey;

    QCoro::Task<void> saveEntry(QString address, qint64 chainId, int decimals, std::optional<QString> iconUrl,
                                QString name, QString symbol) const;
    /// One token's metadata for `saveEntries`.
    struct Save {
        QString address;
        qint64 chainId = 0;
        int decimals = 18;
        std::optional<QString> iconUrl;
        QString name;
        QString symbol;
    };
    /// As `saveEntry` for each, in order (a later one for the same token wins), with one read
    /// and one write of the cache: a restore of a thousand tokens does not rewrite it a
    /// thousand times. Nothing for an empty list.
    QCoro::Task<void> saveEntries(QList<Save> entries) const;
    /// The entry, marked stale when older than 7 days; none when nothing is cached.
    QCoro::Task<std::optional<TokenMetadataCacheEntry>> loadEntry(QString address, qint64 chainId) const;
    /// Removes entries older than 7 days, values that are not objects and empty chains; writes
    /// the cache also when nothing was removed.
    QCoro::Task<void> clearExpired() const;
};

} // namespace corvane
