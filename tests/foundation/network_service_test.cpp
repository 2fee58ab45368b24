#include "core/network_service.h"
#include "core/prefs/prefs_service.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kKey = QStringLiteral("wallet.custom_networks");

ChainModel network(qint64 chainId, const QString& name = QStringLiteral("Net"),
                   const QString& symbol = QStringLiteral("NET"),
                   const QString& rpcUrl = QStringLiteral("https://rpc.example"))
{
    ChainModel chain;
    chain.chainId = chainId;
    chain.name = name;
    chain.rpcUrl = rpcUrl;
    chain.symbol = symbol;
    return chain;
}

class NetworkServiceTest : public PlatformTest {
protected:
    QList<ChainModel> saveAndLoad(QList<ChainModel> networks)
    {
        await(service.saveCustomNetworks(std::move(networks)));
        return await(service.loadCustomNetworks());
    }
    void storeText(const QString& text) { prefs->setString(kKey, text); }
    QString storedText() const { return prefs->getString(kKey).value_or(QString()); }
    static QString arrayText(const QList<ChainModel>& networks)
    {
        QJsonArray array;
        for (const ChainModel& chain : networks) array.append(chain.toJson());
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }

    NetworkService service;
};

TEST_F(NetworkServiceTest, CleaningDropsUnusableRecords)
{
    ChainModel bitcoinZero = network(0, QStringLiteral("BTC"), QStringLiteral("BTC"));
    bitcoinZero.chainFamily = ChainFamily::bitcoin;
    ChainModel evmZero = network(0);

    const QList<ChainModel> loaded = saveAndLoad({
        network(-1),
        evmZero,
        network(3, QStringLiteral("   ")),
        network(4, QStringLiteral("Four"), QStringLiteral("  ")),
        network(5, QStringLiteral("Five"), QStringLiteral("F"), QStringLiteral("ftp://rpc.example")),
        network(6, QStringLiteral("Six"), QStringLiteral("S"), QStringLiteral("wss://rpc.example")),
        network(7, QStringLiteral("Seven"), QStringLiteral("S"), QStringLiteral("rpc.example")),
        network(8, QStringLiteral("Eight"), QStringLiteral("S"), QStringLiteral("https://")),
        bitcoinZero,
        network(9, QStringLiteral("Nine"), QStringLiteral("N"), QStringLiteral("HTTP://rpc.example")),
    });
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].chainId, 0);
    EXPECT_EQ(loaded[0].chainFamily, ChainFamily::bitcoin);
    EXPECT_EQ(loaded[1].chainId, 9);
}

TEST_F(NetworkServiceTest, CleaningTrimsAndNormalisesKeptRecords)
{
    ChainModel chain = network(42, QStringLiteral("  My Net "), QStringLiteral("eth "),
                               QStringLiteral("  https://rpc.example/path  "));
    chain.rpcUrls = {QStringLiteral(" https://two.example "), QStringLiteral("ws://three.example"),
                     QStringLiteral("not a url"), QStringLiteral("http://four.example")};
    chain.explorerUrl = QStringLiteral("explorer.example");
    chain.coingeckoId = QStringLiteral("my-coin");
    chain.supportsEip1559 = false;

    const QList<ChainModel> loaded = saveAndLoad({chain});
    ASSERT_EQ(loaded.size(), 1);
    const ChainModel& clean = loaded.first();
    EXPECT_EQ(clean.name, "My Net");
    EXPECT_EQ(clean.symbol, "ETH");
    EXPECT_EQ(clean.rpcUrl, "https://rpc.example/path");
    EXPECT_EQ(clean.rpcUrls, (QStringList{"https://two.example", "http://four.example"}));
    EXPECT_EQ(clean.explorerUrl, "");
    EXPECT_EQ(clean.coingeckoId, QStringLiteral("my-coin"));
    EXPECT_FALSE(clean.supportsEip1559);
    EXPECT_TRUE(clean.isCustom);

    chain.explorerUrl = QStringLiteral(" https://explorer.example ");
    EXPECT_EQ(saveAndLoad({chain}).first().explorerUrl, "https://explorer.example");
}

TEST_F(NetworkServiceTest, SaveKeepsLastRecordPerChainIdSortedById)
{
    await(service.saveCustomNetworks({network(30, QStringLiteral("A")), network(10, QStringLiteral("B")),
                                      network(30, QStringLiteral("C"))}));
    const QJsonArray stored = QJsonDocument::fromJson(storedText().toUtf8()).array();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject().value("chainId").toInteger(), 10);
    EXPECT_EQ(stored[1].toObject().value("name").toString(), "C");
    EXPECT_TRUE(stored[1].toObject().value("isCustom").toBool());
}

TEST_F(NetworkServiceTest, LoadRewritesAnUncleanListOnce)
{
    ChainModel dirty = network(5, QStringLiteral("Five"), QStringLiteral("abc "));
    dirty.isCustom = true;
    storeText(arrayText({dirty}));

    const QList<ChainModel> first = await(service.loadCustomNetworks());
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().symbol, "ABC");
    EXPECT_EQ(prefs->writeCount, 2);  // the test's own write, then the rewrite
    EXPECT_EQ(storedText(), arrayText(first));

    EXPECT_EQ(await(service.loadCustomNetworks()), first);
    EXPECT_EQ(prefs->writeCount, 2);
}

TEST_F(NetworkServiceTest, CleanButUnsortedListIsReturnedSortedAndNotRewritten)
{
    ChainModel high = network(900);
    ChainModel low = network(2);
    high.isCustom = low.isCustom = true;
    const QString text = arrayText({high, low});
    storeText(text);
    const int writes = prefs->writeCount;

    const QList<ChainModel> loaded = await(service.loadCustomNetworks());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].chainId, 2);
    EXPECT_EQ(loaded[1].chainId, 900);
    EXPECT_EQ(prefs->writeCount, writes);
    EXPECT_EQ(storedText(), text);
}

TEST_F(NetworkServiceTest, MalformedStoredTextLoadsEmptyAndStaysStored)
{
    const QString texts[] = {
        QStringLiteral("not json"),
        QStringLiteral("{\"chainId\":1}"),
        QStringLiteral("\"text\""),
        QStringLiteral("[1,2"),
    };
    for (const QString& text : texts) {
        storeText(text);
        EXPECT_TRUE(await(service.loadCustomNetworks()).isEmpty()) << text.toStdString();
        EXPECT_EQ(storedText(), text);
    }
    prefs->remove(kKey);
    EXPECT_TRUE(await(service.loadCustomNetworks()).isEmpty());
    storeText(QString());
    EXPECT_TRUE(await(service.loadCustomNetworks()).isEmpty());
}

TEST_F(NetworkServiceTest, OneUnreadableEntryIsSkippedAndNothingIsRewritten)
{
    // The readable entries need cleaning, which would normally rewrite the text; with an
    // unreadable entry beside them the text must keep it.
    const QString text = QStringLiteral(
        R"([{"chainId":5,"name":"Five","rpcUrl":"https://five.example","symbol":"fiv"},)"
        R"({"chainId":"six","name":"Six","rpcUrl":"https://six.example","symbol":"SIX"},)"
        R"(42,)"
        R"({"chainId":3,"name":"Three","rpcUrl":"https://three.example","symbol":"THR","isCustom":true}])");
    storeText(text);
    const int writes = prefs->writeCount;

    const QList<ChainModel> loaded = await(service.loadCustomNetworks());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].chainId, 3);
    EXPECT_EQ(loaded[1].chainId, 5);
    EXPECT_EQ(loaded[1].symbol, "FIV");
    EXPECT_EQ(prefs->writeCount, writes);
    EXPECT_EQ(storedText(), text);
}

TEST_F(NetworkServiceTest, FailedRewriteStillReturnsTheNetworks)
{
    storeText(arrayText({network(5, QStringLiteral("Five"), QStringLiteral("low"))}));
    prefs->failWrites = true;
    const QList<ChainModel> loaded = await(service.loadCustomNetworks());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().symbol, "LOW");

    EXPECT_THROW(await(service.saveCustomNetworks({network(6)})), StorageError);
    EXPECT_THROW(await(service.saveSelectedChainId(6)), StorageError);
}

TEST_F(NetworkServiceTest, SelectedChainIdRoundTripsWith64Bits)
{
    EXPECT_EQ(await(service.loadSelectedChainId()), std::nullopt);
    await(service.saveSelectedChainId(1313161554));
    EXPECT_EQ(await(service.loadSelectedChainId()), 1313161554);
    EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.selected_chain_id")), 1313161554);
}

TEST(NetworkServiceWithoutStore, FailsWhenNoStoreIsInstalled)
{
    ASSERT_FALSE(PreferencesStore::isInstalled());
    NetworkService service;
    EXPECT_THROW(await(service.loadCustomNetworks()), StorageError);
    EXPECT_THROW(await(service.loadSelectedChainId()), StorageError);
    EXPECT_THROW(PrefsService::store(), StorageError);
}

TEST_F(NetworkServiceTest, PrefsServiceInitializesOnce)
{
    await(PrefsService::initialize());
    EXPECT_TRUE(PrefsService::isInitialized());
    await(PrefsService::initialize());
    EXPECT_EQ(&PrefsService::store(), prefs.get());
}

} // namespace
