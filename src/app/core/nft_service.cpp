#include "core/nft_service.h"

#include "core/config/api_key_repository.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "utils/errors.h"
#include "utils/logger.h"
#include "utils/outside_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace corvane {

namespace {

constexpr qsizetype kMaxOwnerText = 128;

/// A map that keeps insertion order and, past its limit, drops the single entry fetched
/// longest ago (the first inserted among equal times). Replacing a key keeps its place.
template <typename V>
class BoundedCache {
public:
    struct Entry {
        QString key;
        V value;
        qint64 fetchedAtMs = 0;
        bool isExpired(qint64 nowMs) const { return nowMs - fetchedAtMs > NftService::kFreshForMs; }
    };

    explicit BoundedCache(int limit) : m_limit(limit) {}

    const Entry* find(const QString& key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_entries[*it];
    }

    void put(const QString& key, V value, qint64 fetchedAtMs)
    {
        if (const auto it = m_index.constFind(key); it != m_index.cend()) {
            m_entries[*it].value = std::move(value);
            m_entries[*it].fetchedAtMs = fetchedAtMs;
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry{key, std::move(value), fetchedAtMs});
        if (m_entries.size() <= m_limit) return;
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < m_entries.size(); ++i) {
            if (m_entries[i].fetchedAtMs < m_entries[oldest].fetchedAtMs) oldest = i;
        }
        m_entries.removeAt(oldest);
        m_index.clear();
        for (qsizetype i = 0; i < m_entries.size(); ++i) m_index.insert(m_entries[i].key, i);
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    int size() const { return int(m_entries.size()); }

private:
    int m_limit;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

BoundedCache<QList<NftModel>>& listCache()
{
    static BoundedCache<QList<NftModel>> cache(NftService::kListCacheLimit);
    return cache;
}

BoundedCache<QJsonObject>& metadataCache()
{
    static BoundedCache<QJsonObject> cache(NftService::kMetadataCacheLimit);
    return cache;
}

NftService::Settings& settingsSlot()
{
    static NftService::Settings settings = NftService::builtInSettings();
    return settings;
}

qint64 nowMs()
{
    return Clock::instance().monotonicMs();
}

QString listKey(const QString& owner, qint64 chainId)
{
    return owner + u':' + QString::number(chainId);
}

std::optional<QString> moralisChainName(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("eth");
    case 10: return QStringLiteral("optimism");
    case 56: return QStringLiteral("bsc");
    case 137: return QStringLiteral("polygon");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum");
    default: return std::nullopt;
    }
}

/// The text form of an id that indexers send as a number or as text.
QJsonValue idText(const QJsonValue& value)
{
    if (value.isDouble()) return QString::number(value.toDouble(), 'f', 0);
    return value;
}

QString nonEmptyText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

/// A metadata text that is not a JSON object counts as an empty object.
QJsonObject decodeMetadata(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonValue firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) return value;
    }
    return QJsonValue();
}

QString extractImageUrl(const QJsonObject& row)
{
    const QJsonArray items = row.value(QLatin1String("media")).toObject().value(QLatin1String("items")).toArray();
    if (!items.isEmpty()) {
        const QJsonObject first = items.first().toObject();
        for (const char* key : {"originalUrl", "gateway", "thumbnail"}) {
            const QString url = nonEmptyText(first.value(QLatin1String(key)));
            if (!url.isEmpty()) return NftService::normalizeMediaUri(url);
        }
    }
    const QJsonValue metadata = row.value(QLatin1String("metadata"));
    if (metadata.isString()) {
        const QString image = nonEmptyText(decodeMetadata(metadata.toString()).value(QLatin1String("image")));
        if (!image.isEmpty()) return NftService::normalizeMediaUri(image);
    }
    return {};
}

NftModel mapMoralisRow(const QJsonValue& value)
{
    if (!value.isObject()) throw FormatError(QStringLiteral("NFT row is not an object"));
    const QJsonObject row = value.toObject();
    QJsonObject json;
    json.insert(QStringLiteral("token_address"), row.value(QLatin1String("token_address")));
    json.insert(QStringLiteral("token_id"), idText(row.value(QLatin1String("token_id"))));
    json.insert(QStringLiteral("contract_type"), row.value(QLatin1String("contract_type")));
    json.insert(QStringLiteral("name"), firstPresent(row, {"name", "token_name"}));
    const QJsonValue metadata = row.value(QLatin1String("metadata"));
    json.insert(QStringLiteral("description"), metadata.isString()
                                                   ? decodeMetadata(metadata.toString()).value(QLatin1String("description"))
                                                   : QJsonValue(QString()));
    json.insert(QStringLiteral("image"), extractImageUrl(row));
    json.insert(QStringLiteral("collection_name"), row.value(QLatin1String("name")));
    json.insert(QStringLiteral("token_uri"), row.value(QLatin1String("token_uri")));
    // Absent members decode as missing; null ones too.
    for (auto it = json.begin(); it != json.end();) {
        if (it.value().isUndefined()) {
            it = json.erase(it);
        } else {
            ++it;
        }
    }
    return NftModel::fromJson(json);
}

NftModel mapReservoirToken(const QJsonValue& element)
{
    if (!element.isObject()) throw FormatError(QStringLiteral("NFT row is not an object"));
    const QJsonObject token = element.toObject().value(QLatin1String("token")).toObject();
    NftModel nft;
    nft.tokenAddress = nonEmptyText(token.value(QLatin1String("contract")));
    nft.collectionAddress = nft.tokenAddress;
    const QJsonValue id = idText(token.value(QLatin1String("tokenId")));
    nft.tokenId = id.isString() ? id.toString() : QString();
    const QString kind = nonEmptyText(token.value(QLatin1String("tokenKind")));
    nft.contractType = kind.isEmpty() ? QStringLiteral("ERC721") : kind.toUpper();
    const QString name = nonEmptyText(token.value(QLatin1String("name")));
    nft.name = name.isEmpty() ? QStringLiteral("Unnamed NFT") : name;
    nft.image = NftService::normalizeMediaUri(nonEmptyText(token.value(QLatin1String("image"))));
    nft.description = nonEmptyText(token.value(QLatin1String("description")));
    const QJsonValue collectionName = token.value(QLatin1String("collection")).toObject().value(QLatin1String("name"));
    if (collectionName.isString()) nft.collectionName = collectionName.toString();
    const QJsonValue uri = token.value(QLatin1String("metadataURI"));
    if (uri.isString()) nft.tokenUri = uri.toString();
    return nft;
}

std::optional<NftModel> mapHeliusItem(const QJsonValue& value)
{
    const QJsonObject item = value.toObject();
    const QString id = nonEmptyText(item.value(QLatin1String("id"))).trimmed();
    if (id.isEmpty()) return std::nullopt;
    const QJsonObject content = item.value(QLatin1String("content")).toObject();
    const QJsonObject metadata = content.value(QLatin1String("metadata")).toObject();
    NftModel nft;
    nft.tokenAddress = id;
    nft.tokenId = id;
    nft.contractType = QStringLiteral("Metaplex");
    const QJsonValue name = metadata.value(QLatin1String("name"));
    if (!name.isUndefined() && !name.isNull() && !name.isString())
        throw FormatError(QStringLiteral("NFT name is not a text"));
    nft.name = name.isString() ? name.toString().trimmed() : QStringLiteral("Unnamed NFT");
    nft.description = nonEmptyText(metadata.value(QLatin1String("description")));
    for (const QJsonValue& fileValue : content.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = fileValue.toObject();
        QString uri = nonEmptyText(file.value(QLatin1String("uri")));
        if (uri.isEmpty()) uri = nonEmptyText(file.value(QLatin1String("cdn_uri")));
        const QString mime = nonEmptyText(file.value(QLatin1String("mime")));
        if (!uri.isEmpty() && (mime.isEmpty() || mime.startsWith(QLatin1String("image/")))) {
            nft.image = NftService::normalizeMediaUri(uri);
            break;
        }
    }
    if (nft.image.isEmpty()) {
        const QString link = nonEmptyText(content.value(QLatin1String("links")).toObject().value(QLatin1String("image")));
        if (!link.isEmpty()) nft.image = NftService::normalizeMediaUri(link);
    }
    for (const QJsonValue& groupValue : item.value(QLatin1String("grouping")).toArray()) {
        const QJsonObject group = groupValue.toObject();
        if (group.value(QLatin1String("group_key")).toString() == QLatin1String("collection")) {
            nft.collectionAddress = nonEmptyText(group.value(QLatin1String("group_value")));
            break;
        }
    }
    const QJsonValue jsonUri = content.value(QLatin1String("json_uri"));
    if (jsonUri.isString()) nft.tokenUri = jsonUri.toString();
    return nft;
}

/// The JSON object of a 200 answer; throws for a body that is not one.
QJsonObject objectBody(const HttpResponse& response)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FormatError(QStringLiteral("Answer is not a JSON object"));
    return document.object();
}

/// The list under `key`; none gives an empty list, anything else throws.
QJsonArray listMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw FormatError(QStringLiteral("Answer list is not a list"));
    return value.toArray();
}

// Error texts carry no URL: the Helius key travels in a query.
void report(const char* where, std::exception_ptr error)
{
    Logger::error(QLatin1String(where) + errorTextForm(error));
}

} // namespace

NftService::Settings NftService::builtInSettings()
{
    Settings s;
    s.moralisBase = QUrl(QStringLiteral("https://deep-index.moralis.io"));
    s.reservoirBases = {
        {1, QUrl(QStringLiteral("https://api.reservoir.tools"))},
        {10, QUrl(QStringLiteral("https://api-optimism.reservoir.tools"))},
        {137, QUrl(QStringLiteral("https://api-polygon.reservoir.tools"))},
        {8453, QUrl(QStringLiteral("https://api-base.reservoir.tools"))},
        {42161, QUrl(QStringLiteral("https://api-arbitrum.reservoir.tools"))},
    };
    s.heliusRpc = QUrl(QStringLiteral("https://mainnet.helius-rpc.com/"));
    s.ipfsGateway = QUrl(QStringLiteral("https://ipfs.io"));
    s.openSeaBase = QUrl(QStringLiteral("https://opensea.io"));
    s.blurBase = QUrl(QStringLiteral("https://blur.io"));
    s.magicEdenBase = QUrl(QStringLiteral("https://magiceden.io"));
    return s;
}

const NftService::Settings& NftService::settings()
{
    return settingsSlot();
}

void NftService::setSettings(Settings settings)
{
    settingsSlot() = std::move(settings);
}

void NftService::resetSettingsForTesting()
{
    settingsSlot() = builtInSettings();
}

NftService::NftService(HttpClient* client) : m_client(client ? client : &HttpClient::instance()) {}

void NftService::clearCache()
{
    listCache().clear();
    metadataCache().clear();
}

int NftService::listCacheSizeForTesting()
{
    return listCache().size();
}

bool NftService::listCacheContainsForTesting(const QString& owner, qint64 chainId)
{
    return listCache().find(listKey(owner, chainId)) != nullptr;
}

QString NftService::normalizeMediaUri(const QString& uri)
{
    QString gateway = settings().ipfsGateway.toString(QUrl::FullyEncoded);
    while (gateway.endsWith(u'/')) gateway.chop(1);
    gateway += QStringLiteral("/ipfs/");
    if (uri.startsWith(QLatin1String("ipfs://ipfs/"))) return gateway + uri.mid(12);
    if (uri.startsWith(QLatin1String("ipfs://"))) return gateway + uri.mid(7);
    return uri;
}

QCoro::Task<QList<NftModel>> NftService::getNfts(QString owner, qint64 chainId, bool forceRefresh)
{
    const QString key = listKey(owner, chainId);
    if (!forceRefresh) {
        if (const auto* entry = listCache().find(key); entry && !entry->isExpired(nowMs())) co_return entry->value;
    }
    QList<NftModel> nfts;
    if (owner.trimmed().isEmpty() || owner.size() > kMaxOwnerText) {
        // Nothing to ask for; an empty answer is cached like any other.
    } else if (chainId == kSolanaChainId) {
        nfts = co_await fetchSolanaNfts(owner);
    } else {
        nfts = co_await tryMoralis(owner, chainId);
        if (nfts.isEmpty()) nfts = co_await tryReservoir(owner, chainId);
    }
    listCache().put(key, nfts, nowMs());
    co_return nfts;
}

QCoro::Task<QList<NftModel>> NftService::tryMoralis(QString owner, qint64 chainId)
{
    // Asking for "eth" on an unlisted chain would show Ethereum NFTs there.
    const std::optional<QString> chain = moralisChainName(chainId);
    if (!chain) co_return {};
    QString apiKey;
    try {
        auto getMoralisApiKeyTask = ApiKeyRepository::getMoralisApiKey();
        apiKey = co_await std::move(getMoralisApiKeyTask);
    } catch (...) {
        co_return {};
    }
    if (apiKey.isEmpty()) co_return {};
    const std::optional<QString> ownerSegment = OutsideUrl::pathSegment(owner);
    if (!ownerSegment) co_return {};

    HttpRequest request;
    request.url = OutsideUrl::join(settings().moralisBase,
                                   QStringLiteral("/api/v2.2/") + *ownerSegment + QStringLiteral("/nft"),
                                   {{QStringLiteral("chain"), *chain},
                                    {QStringLiteral("format"), QStringLiteral("decimal")},
                                    {QStringLiteral("media_items"), QStringLiteral("true")}});
    request.headers = {{"X-API-Key", apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    request.timeout = m_requestTimeout;
    const HttpResponse response = co_await m_client->send(std::move(request));
    if (!response.answered() || response.status != 200) co_return {};
    try {
        QList<NftModel> nfts;
        for (const QJsonValue& row : listMember(objectBody(response), "result")) nfts.append(mapMoralisRow(row));
        co_return nfts;
    } catch (...) {
        report("NftService._tryMoralis error: ", std::current_exception());
    }
    co_return {};
}

QCoro::Task<QList<NftModel>> NftService::tryReservoir(QString owner, qint64 chainId)
{
    const auto base = settings().reservoirBases.constFind(chainId);
    if (base == settings().reservoirBases.cend()) co_return {};
    const std::optional<QString> ownerSegment = OutsideUrl::pathSegment(owner);
    if (!ownerSegment) co_return {};
    HttpRequest request;
    request.url = OutsideUrl::join(*base, QStringLiteral("/users/") + *ownerSegment + QStringLiteral("/tokens/v10"),
                                   {{QStringLiteral("limit"), QStringLiteral("50")},
                                    {QStringLiteral("sortBy"), QStringLiteral("acquiredAt")}});
    request.timeout = m_requestTimeout;
    const HttpResponse response = co_await m_client->send(std::move(request));
    if (!response.answered() || response.status != 200) co_return {};
    try {
        QList<NftModel> nfts;
        for (const QJsonValue& element : listMember(objectBody(response), "tokens"))
            nfts.append(mapReservoirToken(element));
        co_return nfts;
    } catch (...) {
        report("NftService._tryReservoir error: ", std::current_exception());
    }
    co_return {};
}

QCoro::Task<QList<NftModel>> NftService::fetchSolanaNfts(QString owner)
{
    QString apiKey;
    try {
        auto getHeliusApiKeyTask = ApiKeyRepository::getHeliusApiKey();
        apiKey = co_await std::move(getHeliusApiKeyTask);
    } catch (...) {
        co_return {};
    }
    QList<QPair<QString, QString>> query;
    if (!apiKey.isEmpty()) query.append({QStringLiteral("api-key"), apiKey});
    const QUrl& rpc = settings().heliusRpc;
    QUrl url = OutsideUrl::join(rpc, rpc.path().endsWith(u'/') ? QStringLiteral("/") : QString(), query);

    QJsonObject params{
        {QStringLiteral("ownerAddress"), owner},
        {QStringLiteral("page"), 1},
        {QStringLiteral("limit"), 1000},
        {QStringLiteral("displayOptions"),
         QJsonObject{{QStringLiteral("showFungible"), false}, {QStringLiteral("showNativeBalance"), false}}},
    };
    const QJsonObject body{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), QStringLiteral("get-assets")},
        {QStringLiteral("method"), QStringLiteral("getAssetsByOwner")},
        {QStringLiteral("params"), params},
    };
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = m_requestTimeout;
    const HttpResponse response = co_await m_client->send(std::move(request));
    if (!response.answered() || response.status != 200) co_return {};
    try {
        const QJsonObject answer = objectBody(response);
        if (answer.contains(QLatin1String("error"))) {
            const QJsonValue error = answer.value(QLatin1String("error"));
            const QString text = error.isObject() ? QString::fromUtf8(QJsonDocument(error.toObject()).toJson(QJsonDocument::Compact))
                                                  : error.toVariant().toString();
            Logger::error(QStringLiteral("NftService._fetchSolanaNfts RPC error: ") + text.left(400));
            co_return {};
        }
        QList<NftModel> nfts;
        for (const QJsonValue& item : listMember(answer.value(QLatin1String("result")).toObject(), "items")) {
            try {
                if (auto nft = mapHeliusItem(item)) nfts.append(std::move(*nft));
            } catch (...) {
                report("NftService._mapHeliusItem error: ", std::current_exception());
            }
        }
        co_return nfts;
    } catch (...) {
        report("NftService._fetchSolanaNfts error: ", std::current_exception());
    }
    co_return {};
}

QCoro::Task<QJsonObject> NftService::getMetadata(QString tokenUri)
{
    const QString trimmed = tokenUri.trimmed();
    if (trimmed.isEmpty()) co_return {};
    const QString normalized = normalizeMediaUri(trimmed);
    if (const auto* entry = metadataCache().find(normalized); entry && !entry->isExpired(nowMs())) co_return entry->value;
    // An "ipfs://" link was rewritten to the configured gateway; anything else is outside data.
    const bool viaGateway = normalized != trimmed;
    QJsonObject metadata = co_await fetchMetadata(normalized, *m_client, m_requestTimeout, viaGateway);
    metadataCache().put(normalized, metadata, nowMs());
    co_return metadata;
}

std::optional<QString> NftService::getCollectionUrl(const QString& contractAddress, const QString& chainName)
{
    const QString chain = chainName.toLower();
    const Settings& s = settings();
    const std::optional<QString> segment = OutsideUrl::pathSegment(contractAddress);
    if (!segment) return std::nullopt;
    auto link = [&segment](const QUrl& base, const char* path) {
        QString text = base.toString(QUrl::FullyEncoded);
        while (text.endsWith(u'/')) text.chop(1);
        return text + QLatin1String(path) + *segment;
    };
    if (chain == QLatin1String("eth") || chain == QLatin1String("ethereum")) return link(s.openSeaBase, "/assets/ethereum/");
    if (chain == QLatin1String("polygon")) return link(s.openSeaBase, "/assets/matic/");
    if (chain == QLatin1String("base")) return link(s.openSeaBase, "/assets/base/");
    if (chain == QLatin1String("optimism")) return link(s.openSeaBase, "/assets/optimism/");
    if (chain == QLatin1String("arbitrum")) return link(s.blurBase, "/collection/");
    if (chain == QLatin1String("solana")) return link(s.magicEdenBase, "/marketplace/");
    return std::nullopt;
}

QCoro::Task<QJsonObject> fetchMetadata(QString uri, HttpClient& client, std::chrono::milliseconds timeout,
                                       bool trustedSource)
{
    uri = uri.trimmed();
    if (uri.isEmpty()) co_return {};
    static const QLatin1String kDataPrefix("data:application/json;base64,");
    if (uri.startsWith(kDataPrefix)) {
        const QByteArray encoded = uri.mid(kDataPrefix.size()).toLatin1();
        if (encoded.size() > kOutsideDocumentMaxBytes * 4 / 3 + 4) co_return {};
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) co_return {};
        const QJsonDocument document = QJsonDocument::fromJson(*decoded);
        co_return document.isObject() ? document.object() : QJsonObject();
    }
    const QUrl url(uri, QUrl::StrictMode);
    if (trustedSource && !url.isValid()) co_return {};
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = timeout;
    request.maxBodySize = kOutsideDocumentMaxBytes;
    HttpResponse response;
    if (trustedSource) {
        response = co_await client.send(std::move(request));
    } else {
        std::optional<HttpResponse> outside = co_await OutsideUrl::send(client, std::move(request));
        if (!outside) co_return {};
        response = std::move(*outside);
    }
    if (!response.answered() || response.status != 200) co_return {};
    const QByteArray body = response.body.trimmed();
    if (body.isEmpty()) co_return {};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    co_return document.isObject() ? document.object() : QJsonObject();
}

} // namespace corvane
