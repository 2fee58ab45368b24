#pragma once

#include "models/nft_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace corvane {

class HttpClient;

/// The NFTs an address holds on one chain (Moralis, then Reservoir; Helius' DAS API for
/// Solana, chain id -1), the metadata document behind a token URI, and marketplace links of
/// a collection. Results are cached for five minutes in caches that belong to the class, so
/// every instance shares them. Network problems give empty results, never exceptions.
class NftService {
public:
    struct Settings {
        QUrl moralisBase;
        /// Reservoir's endpoint per chain id (1, 10, 137, 8453, 42161).
        QHash<qint64, QUrl> reservoirBases;
        QUrl heliusRpc;
        /// The HTTPS gateway that "ipfs://" links are rewritten to (its "/ipfs/" path is added).
        QUrl ipfsGateway;
        QUrl openSeaBase;
        QUrl blurBase;
        QUrl magicEdenBase;
    };

    static constexpr qint64 kSolanaChainId = -1;
    static constexpr int kListCacheLimit = 64;
    static constexpr int kMetadataCacheLimit = 500;
    static constexpr qint64 kFreshForMs = 300'000;

    static Settings builtInSettings();
    /// The hosts every instance uses; tests point them at local servers.
    static const Settings& settings();
    static void setSettings(Settings settings);
    static void resetSettingsForTesting();

    explicit NftService(HttpClient* client = nullptr);

    /// The owner's NFTs on the chain; empty when nothing is found or every source fails.
    /// Moralis answers for 1, 10, 56, 137, 8453 and 42161 only; another chain is never asked
    /// as if it were Ethereum.
    QCoro::Task<QList<NftModel>> getNfts(QString owner, qint64 chainId, bool forceRefresh = false);

    /// The metadata object behind a token URI; empty for a blank URI, a refused outside URL
    /// or any failure.
    QCoro::Task<QJsonObject> getMetadata(QString tokenUri);

    /// A marketplace link of the collection for the (case-insensitive) chain name, or none.
    static std::optional<QString> getCollectionUrl(const QString& contractAddress, const QString& chainName);

    /// Empties the list and metadata caches of every instance.
    static void clearCache();

    /// "ipfs://ipfs/" or "ipfs://" rewritten to the gateway's "/ipfs/" address.
    static QString normalizeMediaUri(const QString& uri);

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    /// Test hooks: what the caches hold now.
    static int listCacheSizeForTesting();
    static bool listCacheContainsForTesting(const QString& owner, qint64 chainId);

private:
    QCoro::Task<QList<NftModel>> tryMoralis(QString owner, qint64 chainId);
    QCoro::Task<QList<NftModel>> tryReservoir(QString owner, qint64 chainId);
    QCoro::Task<QList<NftModel>> fetchSolanaNfts(QString owner);

    HttpClient* m_client;
    std::chrono::milliseconds m_requestTimeout{12000};
};

/// Downloads or decodes one metadata document: a "data:application/json;base64," text is
/// decoded locally; an "http(s)" URL is fetched only when `trustedSource` (a configured
/// gateway) or the outside-URL policy allows it, with a 1 MiB body limit. An object, or an
/// empty one on any failure.
QCoro::Task<QJsonObject> fetchMetadata(QString uri, HttpClient& client, std::chrono::milliseconds timeout,
                                       bool trustedSource);

} // namespace corvane
