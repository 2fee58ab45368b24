// NFT lists from Moralis, Reservoir and Helius stand-ins, the class-level caches, metadata
// documents and the outside-URL policy on token URIs.
#include "core/config/api_key_repository.h"
#include "core/nft_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "utils/logger.h"
#include "utils/outside_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kOwner = QStringLiteral("0x1111111111111111111111111111111111111111");

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Metadata is given as JSON text inside a string, not as a nested object. With the default null
// value the key is left out of the row altogether.
QJsonObject moralisRow(const QString& id, const QJsonValue& metadata = QJsonValue())
{
    QJsonObject row{{"token_address", "0xabc"}, {"token_id", id}, {"contract_type", "ERC1155"},
                    {"name", "Collection"}, {"token_uri", "https://meta.example.org/1"}};
    if (!metadata.isNull()) row.insert("metadata", metadata);
    return row;
}

// An answer with a single token in which only the name varies, so the name a test gets back tells
// which scripted answer, cached or fresh, it came from.
QByteArray reservoirAnswer(const QString& name)
{
    return json({{"tokens", QJsonArray{QJsonObject{
                                {"token", QJsonObject{{"contract", "0xdef"},
                                                      {"tokenId", "7"},
                                                      {"tokenKind", "erc721"},
                                                      {"name", name},
                                                      {"image", "ipfs://QmReservoir/7.png"},
                                                      {"collection", QJsonObject{{"name", "Res"}}},
                                                      {"metadataURI", "https://meta.example.org/7"}}}}}}});
}

// Points every provider and the IPFS gateway at one local server, so its request log shows which
// provider was asked, with what, and whether a cache answered instead. Errors sent to the logger
// are collected in logged for the tests to inspect.
class NftServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // The key cache and the NFT caches belong to their classes, not to an instance, so they
        // outlive a test. They are cleared here and again in TearDown to keep one test's lists and
        // keys out of the next.
        ApiKeyRepository::resetCacheForTesting();
        NftService::clearCache();
        // Starts from the built-in settings and replaces only the endpoints, so everything else
        // runs with its normal values.
        NftService::Settings settings = NftService::builtInSettings();
        settings.moralisBase = server.url(QStringLiteral("/moralis"));
        // Only chain 1 gets a Reservoir endpoint; for other chains a test has to rely on Moralis
        // or expect no request.
        settings.reservoirBases = {{1, server.url(QStringLiteral("/reservoir"))}};
        settings.heliusRpc = server.url(QStringLiteral("/helius"));
        settings.ipfsGateway = server.url(QStringLiteral("/gw"));
        NftService::setSettings(settings);
        // The hook captures this fixture, so TearDown has to remove it before the object goes
        // away.
        Logger::setHook([this](const LoggedError& error, const std::optional<QString>&) { logged.append(error.text); });
    }
    void TearDown() override
    {
        Logger::setHook({});
        NftService::clearCache();
        NftService::resetSettingsForTesting();
        ApiKeyRepository::resetCacheForTesting();
        PlatformTest::TearDown();
    }

    // Drops the repository's cached state after saving, so that the service has to pick up the key
    // from storage.
    void setMoralisKey(const QString& key)
    {
        await(ApiKeyRepository::saveMoralisApiKey(key));
        ApiKeyRepository::resetCacheForTesting();
    }

    QList<NftModel> nfts(const QString& owner, qint64 chainId, bool force = false)
    {
        return await(service.getNfts(owner, chainId, force));
    }

    // Declared before the service and therefore destroyed after it, so the server is still there
    // while the service is torn down.
    LocalHttpServer server;
    NftService service;
    QStringList logged;
};

// Follows one owner and chain through a first load, a cache hit, a forced refresh and an expiry.
// Of all these calls, only three reach the server.
TEST_F(NftServiceTest, ListsAreCachedForFiveMinutesUnlessForced)
{
    server.route("GET", "/reservoir/users/*", ScriptedResponse::json(reservoirAnswer("First")));
    EXPECT_EQ(nfts(kOwner, 1)[0].name, QStringLiteral("First"));
    server.route("GET", "/reservoir/users/*", ScriptedResponse::json(reservoirAnswer("Second")));
    // The server would now answer Second; getting First again shows that the list came from the
    // cache.
    EXPECT_EQ(nfts(kOwner, 1)[0].name, QStringLiteral("First"));
    EXPECT_EQ(server.requests().size(), 1);

    // Another instance shares the cache.
    NftService other;
    EXPECT_EQ(await(other.getNfts(kOwner, 1))[0].name, QStringLiteral("First"));
    EXPECT_EQ(server.requests().size(), 1);

    // Forcing skips the cached list but stores the new one, which also restarts its five minutes.
    EXPECT_EQ(nfts(kOwner, 1, true)[0].name, QStringLiteral("Second"));
    EXPECT_EQ(server.requests().size(), 2);
    server.route("GET", "/reservoir/users/*", ScriptedResponse::json(reservoirAnswer("Third")));
    // The limit is inclusive: at an age of exactly 300000 ms the list is still served, and one
    // millisecond later it is fetched again.
    clock->advance(300'000);
    EXPECT_EQ(nfts(kOwner, 1)[0].name, QStringLiteral("Second"));
    clock->advance(1);
    EXPECT_EQ(nfts(kOwner, 1)[0].name, QStringLiteral("Third"));
    EXPECT_EQ(server.requests().size(), 3);

    const RecordedRequest request = server.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/reservoir/users/") + kOwner + QStringLiteral("/tokens/v10"));
    EXPECT_EQ(request.query.queryItemValue("limit"), QStringLiteral("50"));
    EXPECT_EQ(request.query.queryItemValue("sortBy"), QStringLiteral("acquiredAt"));

    // The clock has not moved since Third was stored, so this reads the cached list.
    const NftModel nft = nfts(kOwner, 1)[0];
    EXPECT_EQ(nft.tokenAddress, QStringLiteral("0xdef"));
    // The scripted token has one contract address, and it fills both the token address and the
    // collection address.
    EXPECT_EQ(nft.collectionAddress, QStringLiteral("0xdef"));
    EXPECT_EQ(nft.contractType, QStringLiteral("ERC721"));
    EXPECT_EQ(nft.image, server.url(QStringLiteral("/gw/ipfs/QmReservoir/7.png")).toString());
    EXPECT_EQ(nft.collectionName, QStringLiteral("Res"));
    EXPECT_EQ(nft.tokenUri, QStringLiteral("https://meta.example.org/7"));
}

TEST_F(NftServiceTest, TheSixtyFifthKeyEvictsTheOldest)
{
    // Chain 43114 has neither a Moralis name nor a Reservoir endpoint: nothing is requested.
    for (int i = 0; i < NftService::kListCacheLimit; ++i) {
        // Empty lists are cached like any others, which lets the cache fill up without a server
        // answer.
        nfts(QStringLiteral("owner%1").arg(i), 43114);
        // Gives every entry its own age, so there is exactly one oldest entry: owner0 is stored at
        // 0 ms, owner1 at 10 ms, and owner63 at 630 ms.
        clock->advance(10);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(NftService::listCacheSizeForTesting(), 64);

    // Re-storing a key evicts nothing, even the oldest one.
    nfts(QStringLiteral("owner0"), 43114, true);
    // The forced call stores owner0 again at 640 ms. That leaves the size at 64 and makes owner1,
    // from 10 ms, the oldest.
    EXPECT_EQ(NftService::listCacheSizeForTesting(), 64);
    EXPECT_TRUE(NftService::listCacheContainsForTesting(QStringLiteral("owner1"), 43114));

    nfts(QStringLiteral("owner64"), 43114);
    EXPECT_EQ(NftService::listCacheSizeForTesting(), 64);
    // owner64 is the 65th key, so one entry has to go. It is owner1, because age counts from the
    // latest store and not from the first one.
    EXPECT_FALSE(NftService::listCacheContainsForTesting(QStringLiteral("owner1"), 43114));
    EXPECT_TRUE(NftService::listCacheContainsForTesting(QStringLiteral("owner0"), 43114));
    EXPECT_TRUE(NftService::listCacheContainsForTesting(QStringLiteral("owner64"), 43114));
}

// With a key saved, Moralis is asked first, and the numeric chain id has to be turned into the
// chain name it expects: 1 becomes eth and 137 becomes polygon.
TEST_F(NftServiceTest, MoralisAnswersListedChainsOnly)
{
    setMoralisKey(QStringLiteral("moralis-key"));
    server.route("GET", "/moralis/*",
                 ScriptedResponse::json(json({{"result", QJsonArray{moralisRow(
                                                             "5", R"({"image":"ipfs://ipfs/QmX/a.png","description":"Hi"})")}}})));
    const auto list = nfts(kOwner, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].image, server.url(QStringLiteral("/gw/ipfs/QmX/a.png")).toString());
    EXPECT_EQ(list[0].description, QStringLiteral("Hi"));
    EXPECT_EQ(list[0].contractType, QStringLiteral("ERC1155"));
    EXPECT_EQ(list[0].collectionName, QStringLiteral("Collection"));
    // A single request means that Reservoir was not asked once Moralis had supplied a list.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.path, QStringLiteral("/moralis/api/v2.2/") + kOwner + QStringLiteral("/nft"));
    EXPECT_EQ(request.query.queryItemValue("chain"), QStringLiteral("eth"));
    EXPECT_EQ(request.query.queryItemValue("format"), QStringLiteral("decimal"));
    EXPECT_EQ(request.query.queryItemValue("media_items"), QStringLiteral("true"));
    EXPECT_EQ(request.header("X-API-Key"), QByteArray("moralis-key"));

    // The chain is part of the cache key, so the same owner on another chain leads to a new
    // request.
    nfts(kOwner, 137);
    EXPECT_EQ(server.requests().last().query.queryItemValue("chain"), QStringLiteral("polygon"));

    // An unlisted chain is never asked as Ethereum: its answer would be Ethereum's NFTs.
    server.clearRequests();
    EXPECT_TRUE(nfts(kOwner, 43114).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The description in the second row is a number instead of text. The whole Moralis answer is then
// given up, including the good first row, and the list comes from Reservoir alone rather than from
// a mix of both.
TEST_F(NftServiceTest, MalformedMoralisRowFallsThroughToReservoir)
{
    setMoralisKey(QStringLiteral("moralis-key"));
    server.route("GET", "/moralis/*",
                 ScriptedResponse::json(json({{"result", QJsonArray{moralisRow("1"),
                                                                    moralisRow("2", R"({"description": 42})")}}})));
    server.route("GET", "/reservoir/users/*", ScriptedResponse::json(reservoirAnswer("From Reservoir")));
    const auto list = nfts(kOwner, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, QStringLiteral("From Reservoir"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("NftService._tryMoralis error: "))) << logged[0].toStdString();
    // The log text must not give away the address that was requested.
    EXPECT_FALSE(logged[0].contains(QStringLiteral("127.0.0.1")));
}

TEST_F(NftServiceTest, OwnerTextStaysOnePathSegment)
{
    server.route("GET", "/reservoir/*", ScriptedResponse::json(R"({"tokens": []})"));
    // The slashes, question mark and hash have to be percent-encoded. Left as they are, the
    // slashes would add path segments, x=1 would become a query item and everything after the hash
    // would be cut off as a fragment.
    nfts(QStringLiteral("../../admin?x=1#"), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].path.startsWith(QStringLiteral("/reservoir/users/")));
    EXPECT_TRUE(server.requests()[0].path.endsWith(QStringLiteral("/tokens/v10")));
    EXPECT_FALSE(server.requests()[0].query.hasQueryItem("x"));

    // A bare dot segment would climb the path however it is encoded: no request.
    server.clearRequests();
    // An empty list alone proves little here, because the route also answers with no tokens; the
    // empty request log is the real check.
    EXPECT_TRUE(nfts(QStringLiteral(".."), 1).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The name is padded with spaces to show that it gets trimmed. The creator group stands before the
// collection group, so taking the first group instead of looking for the collection key would give
// C0 and not Col1.
QJsonObject heliusAsset(const QString& id, QJsonArray files, QJsonObject links = {})
{
    return QJsonObject{
        {"id", id},
        {"content", QJsonObject{{"files", files},
                                {"links", links},
                                {"json_uri", "https://meta.example.org/" + id},
                                {"metadata", QJsonObject{{"name", "  Asset " + id + " "}, {"description", "D"}}}}},
        {"grouping", QJsonArray{QJsonObject{{"group_key", "creator"}, {"group_value", "C0"}},
                                QJsonObject{{"group_key", "collection"}, {"group_value", "Col1"}}}},
    };
}

TEST_F(NftServiceTest, HeliusAssetsShowTheirFirstImage)
{
    await(ApiKeyRepository::saveHeliusApiKey(QStringLiteral("helius-secret")));
    ApiKeyRepository::resetCacheForTesting();
    // A1 has a video before its image, so the first file is not the right one, and its image is
    // given by cdn_uri alone. A2 has no files and falls back to the image among its links. The
    // last two items, one with a blank id and one whose name is a number, produce no NFT.
    const QJsonArray items{
        heliusAsset("A1", QJsonArray{QJsonObject{{"uri", "https://cdn.example.org/v.mp4"}, {"mime", "video/mp4"}},
                                     QJsonObject{{"cdn_uri", "ipfs://QmImg"}, {"mime", "image/png"}}}),
        heliusAsset("A2", QJsonArray{}, QJsonObject{{"image", "https://cdn.example.org/link.png"}}),
        QJsonObject{{"id", "  "}},
        QJsonObject{{"id", "A4"}, {"content", QJsonObject{{"metadata", QJsonObject{{"name", 5}}}}}},
    };
    server.route("POST", "/helius", ScriptedResponse::json(json({{"result", QJsonObject{{"items", items}}}})));
    const auto list = nfts(QStringLiteral("SoLOwner"), NftService::kSolanaChainId);
    // One bad item must not cost the whole list, unlike a malformed Moralis row, which makes the
    // service turn to Reservoir.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].image, server.url(QStringLiteral("/gw/ipfs/QmImg")).toString());
    EXPECT_EQ(list[0].name, QStringLiteral("Asset A1"));
    EXPECT_EQ(list[0].tokenAddress, QStringLiteral("A1"));
    EXPECT_EQ(list[0].contractType, QStringLiteral("Metaplex"));
    EXPECT_EQ(list[0].collectionAddress, QStringLiteral("Col1"));
    EXPECT_EQ(list[0].tokenUri, QStringLiteral("https://meta.example.org/A1"));
    EXPECT_EQ(list[1].image, QStringLiteral("https://cdn.example.org/link.png"));

    const RecordedRequest request = server.requests()[0];
    // The key travels in the query of the address, which is why the log checks below look for the
    // address as well as for the key.
    EXPECT_EQ(request.query.queryItemValue("api-key"), QStringLiteral("helius-secret"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body["method"].toString(), QStringLiteral("getAssetsByOwner"));
    EXPECT_EQ(body["id"].toString(), QStringLiteral("get-assets"));
    EXPECT_EQ(body["params"].toObject()["ownerAddress"].toString(), QStringLiteral("SoLOwner"));
    EXPECT_EQ(body["params"].toObject()["limit"].toInt(), 1000);

    // The bad item was reported on its own, and no text carries the URL with the key.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("NftService._mapHeliusItem error: ")));

    server.route("POST", "/helius", ScriptedResponse::json(R"({"error": {"code": -32000, "message": "bad owner"}})"));
    // Uses a different owner, since the list of the first one is cached and would be returned
    // without a request.
    EXPECT_TRUE(nfts(QStringLiteral("SoLOwner2"), NftService::kSolanaChainId).isEmpty());
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("NftService._fetchSolanaNfts RPC error: ")));
    for (const QString& text : logged) {
        EXPECT_FALSE(text.contains(QStringLiteral("helius-secret")));
        EXPECT_FALSE(text.contains(QStringLiteral("http")));
    }
}

TEST_F(NftServiceTest, MetadataFromDataUrisAndGateways)
{
    const QByteArray object = R"({"name":"On chain","attributes":[1]})";
    // A data address carries the document itself in base64, so it is decoded in place.
    auto meta = await(service.getMetadata(QStringLiteral("data:application/json;base64,") + object.toBase64()));
    EXPECT_EQ(meta.value("name").toString(), QStringLiteral("On chain"));
    EXPECT_TRUE(await(service.getMetadata(QStringLiteral("data:application/json;base64,***not base64***"))).isEmpty());
    // Valid base64 and valid JSON, but an array; metadata has to be an object.
    EXPECT_TRUE(await(service.getMetadata(QStringLiteral("data:application/json;base64,") + QByteArray("[1]").toBase64()))
                    .isEmpty());
    EXPECT_TRUE(await(service.getMetadata(QStringLiteral("   "))).isEmpty());

    server.route("GET", "/gw/ipfs/QmMeta/1.json", ScriptedResponse::json(R"(  {"name": "Via gateway"}  )"));
    // Both the address and the scripted body have blanks around them, and neither may prevent the
    // lookup.
    meta = await(service.getMetadata(QStringLiteral(" ipfs://QmMeta/1.json ")));
    EXPECT_EQ(meta.value("name").toString(), QStringLiteral("Via gateway"));
    EXPECT_EQ(server.requests().last().header("Accept"), QByteArray("application/json"));
    await(service.getMetadata(QStringLiteral("ipfs://ipfs/QmMeta/1.json")));  // same normalised key: cached
    // Counts the data addresses above too: none of them caused a request.
    EXPECT_EQ(server.requests().size(), 1);

    // An oversized document is refused by its body limit.
    server.route("GET", "/gw/ipfs/QmHuge", ScriptedResponse::json("{\"a\":\"" + QByteArray(kOutsideDocumentMaxBytes, 'x') + "\"}"));
    // The body is well-formed JSON that is 8 bytes over the limit, from 6 bytes before the filler
    // and 2 after it, so its size is the only reason to refuse it.
    EXPECT_TRUE(await(service.getMetadata(QStringLiteral("ipfs://QmHuge"))).isEmpty());
}

// The gateway from SetUp is on this same local server and is reached in the test above. The rule
// is thus about the host that a token URI names, not about the configured gateway.
TEST_F(NftServiceTest, TokenUriOnALoopbackHostIsNeverRequested)
{
    // The route would give a valid document, so an empty result cannot come from a missing page.
    server.route("GET", "/meta.json", ScriptedResponse::json(R"({"name": "local"})"));
    // Two spellings of the local host, by the server's own address and by name, then two schemes
    // that are not web addresses.
    for (const QString& uri : {server.url(QStringLiteral("/meta.json")).toString(),
                               QStringLiteral("http://localhost:%1/meta.json").arg(server.port()),
                               QStringLiteral("file:///etc/hostname"), QStringLiteral("ftp://example.org/x")}) {
        EXPECT_TRUE(await(service.getMetadata(uri)).isEmpty()) << uri.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// The chain name picks the marketplace regardless of letter case, and eth means the same as
// ethereum. Polygon appears as matic in the link, and a chain without a marketplace, such as bsc,
// gives no value instead of a guessed link.
TEST_F(NftServiceTest, CollectionLinks)
{
    EXPECT_EQ(NftService::getCollectionUrl(QStringLiteral("0xabc"), QStringLiteral("Ethereum")),
              QStringLiteral("https://opensea.io/assets/ethereum/0xabc"));
    EXPECT_EQ(NftService::getCollectionUrl(QStringLiteral("0xabc"), QStringLiteral("eth")),
              QStringLiteral("https://opensea.io/assets/ethereum/0xabc"));
    EXPECT_EQ(NftService::getCollectionUrl(QStringLiteral("0xabc"), QStringLiteral("polygon")),
              QStringLiteral("https://opensea.io/assets/matic/0xabc"));
    EXPECT_EQ(NftService::getCollectionUrl(QStringLiteral("0xabc"), QStringLiteral("arbitrum")),
              QStringLiteral("https://blur.io/collection/0xabc"));
    EXPECT_EQ(NftService::getCollectionUrl(QStringLiteral("Col1"), QStringLiteral("solana")),
              QStringLiteral("https://magiceden.io/marketplace/Col1"));
    EXPECT_FALSE(NftService::getCollectionUrl(QStringLiteral("0xabc"), QStringLiteral("bsc")).has_value());
    // The address is encoded as one path segment: the slash becomes %2F and the question mark %3F.
    EXPECT_EQ(NftService::getCollectionUrl(QStringLiteral("a/b?c"), QStringLiteral("base")),
              QStringLiteral("https://opensea.io/assets/base/a%2Fb%3Fc"));
}

} // namespace
