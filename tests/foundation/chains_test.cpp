#include "core/chains.h"
#include "utils/constants.h"

#include "support/qt_printers.h"

#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Row {
    qint64 chainId;
    const char* name;
    const char* symbol;
    const char* coingeckoId;
    bool supportsEip1559;
    int furtherEndpoints;
};

const Row kTable[] = {
    {1, "Ethereum", "ETH", "ethereum", true, 3},
    {56, "BNB Smart Chain", "BNB", "binancecoin", false, 3},
    {137, "Polygon", "POL", "matic-network", true, 3},
    {42161, "Arbitrum One", "ETH", "ethereum", true, 2},
    {10, "Optimism", "ETH", "ethereum", true, 2},
    {8453, "Base", "ETH", "ethereum", true, 3},
    {43114, "Avalanche", "AVAX", "avalanche-2", true, 3},
    {250, "Fantom", "FTM", "fantom", false, 3},
    {59144, "Linea", "ETH", "ethereum", true, 3},
    {324, "zkSync Era", "ETH", "ethereum", true, 2},
    {534352, "Scroll", "ETH", "ethereum", true, 3},
    {81457, "Blast", "ETH", "ethereum", true, 3},
    {5000, "Mantle", "MNT", "mantle", false, 3},
    {42220, "Celo", "CELO", "celo", true, 3},
    {100, "Gnosis", "xDAI", "xdai", true, 3},
    {25, "Cronos", "CRO", "crypto-com-chain", false, 3},
    {146, "Sonic", "S", "sonic-3", true, 2},
    {34443, "Mode", "ETH", "ethereum", true, 2},
    {204, "opBNB", "BNB", "binancecoin", true, 2},
    {1088, "Metis", "METIS", "metis-token", false, 2},
    {2222, "Kava", "KAVA", "kava", true, 2},
    {1284, "Moonbeam", "GLMR", "moonbeam", true, 2},
    {1313161554, "Aurora", "ETH", "ethereum", false, 1},
    {1101, "Polygon zkEVM", "ETH", "ethereum", true, 3},
    {169, "Manta Pacific", "ETH", "ethereum", true, 2},
};

bool isHttpsUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && text == text.trimmed();
}

ChainModel custom(qint64 chainId, const char* name)
{
    ChainModel chain;
    chain.chainId = chainId;
    chain.name = QString::fromLatin1(name);
    chain.rpcUrl = QStringLiteral("https://rpc.example");
    chain.symbol = QStringLiteral("TST");
    return chain;
}

TEST(Chains, BuiltInTableRowsInOrder)
{
    const QList<ChainModel>& table = Chains::builtIn();
    ASSERT_EQ(table.size(), 25);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Row& row = kTable[i];
        const ChainModel& chain = table[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chain.chainId, row.chainId);
        EXPECT_EQ(chain.name, QString::fromLatin1(row.name));
        EXPECT_EQ(chain.symbol, QString::fromLatin1(row.symbol));
        EXPECT_EQ(chain.coingeckoId, QString::fromLatin1(row.coingeckoId));
        EXPECT_EQ(chain.supportsEip1559, row.supportsEip1559);
        EXPECT_EQ(chain.rpcUrls.size(), row.furtherEndpoints);
        EXPECT_EQ(chain.chainFamily, ChainFamily::evm);
        EXPECT_FALSE(chain.isCustom);

        EXPECT_TRUE(isHttpsUrl(chain.rpcUrl)) << chain.rpcUrl.toStdString();
        EXPECT_TRUE(isHttpsUrl(chain.explorerUrl)) << chain.explorerUrl.toStdString();
        for (const QString& url : chain.rpcUrls) EXPECT_TRUE(isHttpsUrl(url)) << url.toStdString();
        // Every endpoint is distinct, so all of them survive allRpcUrls.
        EXPECT_EQ(chain.allRpcUrls().size(), 1 + row.furtherEndpoints);
    }
}

TEST(Chains, NoEndpointCarriesACredential)
{
    for (const ChainModel& chain : Chains::builtIn()) {
        for (const QString& text : chain.allRpcUrls()) {
            const QUrl url(text);
            EXPECT_TRUE(url.userInfo().isEmpty()) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("key"), Qt::CaseInsensitive)) << text.toStdString();
        }
    }
}

TEST(Chains, WithCustomReplacesInPlaceOrAppends)
{
    EXPECT_EQ(Chains::withCustom({}), Chains::builtIn());

    const QList<ChainModel> replaced = Chains::withCustom({custom(1, "My Ethereum")});
    ASSERT_EQ(replaced.size(), 25);
    EXPECT_EQ(replaced.first().name, "My Ethereum");
    EXPECT_TRUE(replaced.first().isCustom);
    EXPECT_EQ(replaced[1], Chains::builtIn()[1]);

    const QList<ChainModel> appended = Chains::withCustom({custom(7, "Seven"), custom(8, "Eight")});
    ASSERT_EQ(appended.size(), 27);
    EXPECT_EQ(appended[25].name, "Seven");
    EXPECT_EQ(appended[26].name, "Eight");
    EXPECT_TRUE(appended[25].isCustom);
}

TEST(Chains, LaterCustomNetworkWithSameIdTakesEarlierPosition)
{
    const QList<ChainModel> merged =
        Chains::withCustom({custom(7, "First"), custom(9, "Nine"), custom(7, "Second")});
    ASSERT_EQ(merged.size(), 27);
    EXPECT_EQ(merged[25].name, "Second");
    EXPECT_EQ(merged[26].name, "Nine");
}

TEST(Chains, TryByChainIdAgreesWithTheMergedList)
{
    EXPECT_EQ(Chains::tryByChainId(169)->name, "Manta Pacific");
    EXPECT_EQ(Chains::tryByChainId(100001), std::nullopt);

    const QList<ChainModel> customs{custom(7, "First"), custom(1, "Mine"), custom(7, "Second")};
    const QList<ChainModel> merged = Chains::withCustom(customs);
    for (const qint64 id : {qint64(1), qint64(7), qint64(56), qint64(8)}) {
        std::optional<ChainModel> expected;
        for (const ChainModel& chain : merged) {
            if (chain.chainId == id) {
                expected = chain;
                break;
            }
        }
        EXPECT_EQ(Chains::tryByChainId(id, customs), expected) << id;
    }
}

TEST(Constants, DefaultGasPriceIsThirtyGwei)
{
    EXPECT_EQ(Constants::defaultGasPrice, BigInt(30) * BigInt(1'000'000'000));
}

} // namespace
