#include "core/multichain/adapters/bitcoin_chain_adapter.h"
#include "core/multichain/adapters/monero_chain_adapter.h"
#include "core/multichain/adapters/sui_chain_adapter.h"
#include "core/multichain/base58_codec.h"
#include "core/multichain/chain_adapter_registry.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString kMainnetSegwit = QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
const QString kTestnetSegwit = QStringLiteral("tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7");

ChainModel bitcoinChain(const QString& name, const QString& rpcUrl)
{
    ChainModel chain;
    chain.chainId = PseudoChainId::bitcoin;
    chain.name = name;
    chain.rpcUrl = rpcUrl;
    chain.symbol = QStringLiteral("BTC");
    chain.chainFamily = ChainFamily::bitcoin;
    return chain;
}

TEST(ChainAdapterRegistry, ResolvesFamiliesByChainId)
{
    const QList<QPair<qint64, ChainFamily>> cases = {
        {1, ChainFamily::evm},        {123456, ChainFamily::evm},          {0, ChainFamily::bitcoin},
        {100001, ChainFamily::bitcoin}, {103, ChainFamily::solana},        {101, ChainFamily::solana},
        {2494104990, ChainFamily::tron}, {728126428, ChainFamily::tron},   {784, ChainFamily::sui},
        {100003, ChainFamily::sui},
    };
    for (const auto& [id, family] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ChainAdapterRegistry::resolveFamilyByChainId(id), family);
    }
    const ChainAdapterRegistry registry = ChainAdapterRegistry::defaultRegistry();
    EXPECT_EQ(registry.adapterForChainId(100002), registry.adapterForFamily(ChainFamily::solana));
}

TEST(ChainAdapterRegistry, MissingFamilyFallsBackToEvm)
{
    const ChainAdapterRegistry registry({});
    const auto adapter = registry.adapterForFamily(ChainFamily::sui);
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->validateAddress(QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed")));
}

TEST(ChainAdapterRegistry, BitcoinRecordsValidateForTheirNetwork)
{
    const ChainAdapterRegistry registry = ChainAdapterRegistry::defaultRegistry();
    struct Case {
        ChainModel chain;
        bool testnet;
    };
    const QList<Case> cases = {
        {bitcoinChain(QStringLiteral("Bitcoin"), QStringLiteral("https://mempool.space/api")), false},
        {bitcoinChain(QStringLiteral("Bitcoin TestNet"), QStringLiteral("https://mempool.space/api")), true},
        {bitcoinChain(QStringLiteral("Bitcoin"), QStringLiteral("https://mempool.space/signet/api")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain.name.toStdString() + " " + c.chain.rpcUrl.toStdString());
        const auto adapter = registry.adapterForChainModel(c.chain);
        EXPECT_EQ(adapter->validateAddress(kTestnetSegwit), c.testnet);
        EXPECT_EQ(adapter->validateAddress(kMainnetSegwit), !c.testnet);
    }
}

TEST(ChainAdapters, ValidateAddressesPerFamily)
{
    const ChainAdapterRegistry registry = ChainAdapterRegistry::defaultRegistry();
    const QString hex64 = QString(64, QLatin1Char('A'));
    const QString monero95 = QStringLiteral("4") + QString(94, QLatin1Char('A'));
    struct Case {
        ChainFamily family;
        QString address;
        bool valid;
    };
    const QList<Case> cases = {
        {ChainFamily::sui, QStringLiteral("0x") + hex64, true},
        {ChainFamily::sui, hex64.toLower(), true},
        {ChainFamily::sui, QStringLiteral("0x") + QString(62, QLatin1Char('a')), false},
        {ChainFamily::sui, QStringLiteral("0x") + QString(66, QLatin1Char('a')), false},
        {ChainFamily::sui, QStringLiteral("0x"), false},
        {ChainFamily::solana, QStringLiteral(" ") + Base58Codec::encode(QByteArray(32, '\x05')) + QStringLiteral(" "), true},
        {ChainFamily::solana, Base58Codec::encode(QByteArray(31, '\x05')), false},
        {ChainFamily::solana, Base58Codec::encode(QByteArray(33, '\x05')), false},
        {ChainFamily::tron, Base58Codec::encodeCheck(QByteArray(1, '\x41') + QByteArray(20, '\x11')), true},
        {ChainFamily::tron, QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"), false},
        {ChainFamily::monero, monero95, true},
        {ChainFamily::monero, QStringLiteral("5") + QString(94, QLatin1Char('A')), false},
        {ChainFamily::monero, QStringLiteral("40") + QString(93, QLatin1Char('A')), false},
        {ChainFamily::monero, QStringLiteral("4O") + QString(93, QLatin1Char('A')), false},
        {ChainFamily::monero, QStringLiteral("4I") + QString(93, QLatin1Char('A')), false},
        {ChainFamily::monero, QStringLiteral("4l") + QString(93, QLatin1Char('A')), false},
        {ChainFamily::bitcoin, kMainnetSegwit, true},
        {ChainFamily::bitcoin, kTestnetSegwit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(chainFamilyName(c.family).toStdString() + " " + c.address.toStdString());
        EXPECT_EQ(registry.adapterForFamily(c.family)->validateAddress(c.address), c.valid);
    }
}

TEST(ChainAdapters, BuildExplorerLinks)
{
    const ChainAdapterRegistry registry = ChainAdapterRegistry::defaultRegistry();
    const QString base = QStringLiteral(" https://explorer.example///");
    struct Case {
        ChainFamily family;
        QString tx;
        QString address;
    };
    const QList<Case> cases = {
        {ChainFamily::solana, QStringLiteral("https://explorer.example/tx/abc"), QStringLiteral("https://explorer.example/account/xyz")},
        {ChainFamily::sui, QStringLiteral("https://explorer.example/txblock/abc"), QStringLiteral("https://explorer.example/address/xyz")},
        {ChainFamily::tron, QStringLiteral("https://explorer.example/#/transaction/abc"),
         QStringLiteral("https://explorer.example/#/address/xyz")},
        {ChainFamily::evm, QStringLiteral("https://explorer.example/tx/abc"), QStringLiteral("https://explorer.example/address/xyz")},
        {ChainFamily::bitcoin, QStringLiteral("https://explorer.example/tx/abc"), QStringLiteral("https://explorer.example/address/xyz")},
        {ChainFamily::monero, QStringLiteral("https://explorer.example/tx/abc"), QStringLiteral("https://explorer.example/address/xyz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(chainFamilyName(c.family).toStdString());
        const auto adapter = registry.adapterForFamily(c.family);
        EXPECT_EQ(adapter->buildExplorerTxUrl(base, QStringLiteral("abc")), c.tx);
        EXPECT_EQ(adapter->buildExplorerAddressUrl(QStringLiteral("xyz"), base), c.address);
    }
    EXPECT_EQ(SuiChainAdapter().buildExplorerTxUrl(QString(), QStringLiteral("d")), QStringLiteral("/txblock/d"));
}

TEST(ChainAdapters, ExplorerLinksEncodeOutsideValues)
{
    const BitcoinChainAdapter adapter;
    // A value from a node or a paste cannot add path, query or fragment parts to the link.
    EXPECT_EQ(adapter.buildExplorerTxUrl(QStringLiteral("https://x.example"), QStringLiteral("ab/../c?d=1#e f")),
              QStringLiteral("https://x.example/tx/ab%2F..%2Fc%3Fd%3D1%23e%20f"));
    EXPECT_EQ(adapter.buildExplorerAddressUrl(QStringLiteral(" bc1q "), QStringLiteral("https://x.example")),
              QStringLiteral("https://x.example/address/%20bc1q%20"));
}

} // namespace
