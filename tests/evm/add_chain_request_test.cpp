// The one reading of a dApp's add-network request, shared by the browser and WalletConnect:
// which addresses a page may give, and what the prompt learns about an imitation.
#include "core/evm/add_chain_request.h"

#include "support/await.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

DappJson parsed(const QString& json) { return *DappJson::parse(json.toUtf8()); }

DappJson proposalWith(const QString& rpc, const QString& name = QStringLiteral("Devnet"), const QString& symbol = QStringLiteral("dev"),
                      const QString& explorer = {})
{
    QString json = QStringLiteral(R"({"chainId":"0x309","chainName":"%1","nativeCurrency":{"symbol":"%2"},"rpcUrls":["%3"])")
                       .arg(name, symbol, rpc);
    if (!explorer.isEmpty()) json += QStringLiteral(R"(,"blockExplorerUrls":["%1"])").arg(explorer);
    return parsed(json + u'}');
}

ChainModel builtIn(qint64 id, const char* name, const char* symbol)
{
    ChainModel chain;
    chain.chainId = id;
    chain.name = QString::fromUtf8(name);
    chain.symbol = QString::fromUtf8(symbol);
    return chain;
}

TEST(AddChainRequest, OnlyPublicHttpsOrALoopbackNodeMayServeAChain)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://rpc.example.org", true},
        {"https://rpc.example.org:8545/v1", true},
        {"https://8.8.8.8", true},
        {"http://127.0.0.1:8545", true},
        {"http://localhost:8545", true},
        {"http://[::1]:8545", true},
        {"https://127.0.0.1:8545", true},
        {"http://rpc.example.org", false},
        {"http://192.168.1.5:8545", false},
        {"https://192.168.1.5", false},
        {"https://10.0.0.1", false},
        {"https://172.16.4.4", false},
        {"https://172.32.0.1", true},
        {"https://169.254.169.254/latest", false},
        {"https://100.64.0.1", false},
        {"https://0.0.0.0", false},
        {"https://[fe80::1]", false},
        {"https://[fd00::1]", false},
        {"https://[::ffff:192.168.0.1]", false},
        {"https://224.0.0.1", false},
        {"https://user:pw@rpc.example.org", false},
        {"ftp://rpc.example.org", false},
        {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedChainUrl(QString::fromLatin1(c.url)), c.allowed) << c.url;
}

TEST(AddChainRequest, RefusesWhatCannotBeStoredOrShownSafely)
{
    const QList<ChainModel> none;
    const struct {
        DappJson request;
        const char* message;
        bool badChainId;
    } cases[] = {
        {proposalWith(QStringLiteral("http://rpc.example.org")), "Invalid chain payload", false},
        {proposalWith(QStringLiteral("https://192.168.0.10")), "Invalid chain payload", false},
        {proposalWith(QStringLiteral(R"(https://rpc.example.org","http://rpc.example.org)")), "Invalid RPC URL", false},
        {proposalWith(QStringLiteral(R"(https://rpc.example.org","https://[fd00::1])")), "Invalid RPC URL", false},
        {proposalWith(QStringLiteral("https://rpc.example.org"), QStringLiteral("Dev"), QStringLiteral("D"),
                      QStringLiteral("http://scan.example.org")),
         "Invalid explorer URL", false},
        {proposalWith(QStringLiteral("https://rpc.example.org"), QStringLiteral("Dev\\u202Enet")), "Invalid chain payload", false},
        {proposalWith(QStringLiteral("https://rpc.example.org"), QStringLiteral("Dev"), QStringLiteral("E\\u200BTH")),
         "Invalid chain payload", false},
        {parsed(QStringLiteral(R"({"chainId":"0x0","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://a.example"]})")),
         "Invalid chain payload", true},
        {parsed(QStringLiteral(R"({"chainId":"ten","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://a.example"]})")),
         "Invalid chain payload", true},
    };
    for (const auto& c : cases) {
        try {
            (void)readAddChainProposal(c.request, none);
            ADD_FAILURE() << "accepted " << c.request.raw().toStdString();
        } catch (const AddChainRefusal& refusal) {
            EXPECT_EQ(refusal.message(), QString::fromLatin1(c.message)) << c.request.raw().toStdString();
            EXPECT_EQ(refusal.badChainId(), c.badChainId) << c.request.raw().toStdString();
        }
    }
}

TEST(AddChainRequest, AHostNameIsJudgedByTheAddressesItResolvesTo)
{
    setHostLookupForTesting([](QString name) -> QList<QHostAddress> {
        if (name == u"intranet.example") return {QHostAddress(QStringLiteral("10.1.2.3"))};
        if (name == u"metadata.example") return {QHostAddress(QStringLiteral("169.254.169.254"))};
        if (name == u"mixed.example") return {QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("fd00::5"))};
        if (name == u"public.example") return {QHostAddress(QStringLiteral("93.184.216.34"))};
        if (name == u"home.example") return {QHostAddress(QStringLiteral("127.0.0.1"))};
        return {};
    });
    const auto restore = qScopeGuard([] { setHostLookupForTesting({}); });
    const QList<ChainModel> none;
    const struct {
        const char* rpcUrls;
        const char* refusal;  ///< empty: accepted
    } cases[] = {
        {R"(https://public.example)", ""},
        {R"(https://home.example:8545)", ""},
        {R"(https://unknown.example)", ""},  // nothing to judge; the chain id probe fails it
        {R"(https://127.0.0.1:8545)", ""},
        {R"(https://intranet.example)", "Invalid chain payload"},
        {R"(https://metadata.example/latest)", "Invalid chain payload"},
        {R"(https://mixed.example)", "Invalid chain payload"},
        {R"(https://public.example","https://intranet.example:8443)", "Invalid RPC URL"},
    };
    for (const auto& c : cases) {
        const AddChainProposal read = readAddChainProposal(proposalWith(QString::fromLatin1(c.rpcUrls)), none);
        try {
            auto checking = refuseNonPublicRpcHosts(read);
            const AddChainProposal kept = await(std::move(checking));
            EXPECT_STREQ(c.refusal, "") << c.rpcUrls;
            EXPECT_EQ(kept.rpcUrls, read.rpcUrls) << c.rpcUrls;
        } catch (const AddChainRefusal& refusal) {
            EXPECT_EQ(refusal.message(), QString::fromLatin1(c.refusal)) << c.rpcUrls;
        }
    }
}

TEST(AddChainRequest, ThePromptNamesTheHostsAndWarnsOfABuiltInNetworksNameOrSymbol)
{
    const QList<ChainModel> builtIns{builtIn(1, "Ethereum", "ETH"), builtIn(137, "Polygon", "POL")};
    const AddChainProposal plain = readAddChainProposal(
        proposalWith(QStringLiteral("http://127.0.0.1:8545/rpc"), QStringLiteral("Devnet"), QStringLiteral("dev"),
                     QStringLiteral("https://scan.example.org/x")),
        builtIns);
    EXPECT_EQ(plain.chainId, 0x309);
    EXPECT_EQ(plain.symbol, QStringLiteral("DEV"));
    EXPECT_EQ(plain.rpcHost, QStringLiteral("127.0.0.1:8545"));
    EXPECT_EQ(plain.explorerHost, QStringLiteral("scan.example.org"));
    EXPECT_FALSE(plain.imitationWarning);
    EXPECT_EQ(plain.promptDetails(), QStringLiteral("RPC: 127.0.0.1:8545\nExplorer: scan.example.org"));

    const AddChainProposal copied =
        readAddChainProposal(proposalWith(QStringLiteral("https://rpc.example.org"), QStringLiteral(" ethereum "), QStringLiteral("eth")), builtIns);
    ASSERT_TRUE(copied.imitationWarning);
    EXPECT_TRUE(copied.imitationWarning->contains(QStringLiteral("name is that of Ethereum (chain 1)")));
    EXPECT_TRUE(copied.promptDetails().endsWith(*copied.imitationWarning));
    EXPECT_TRUE(copied.promptDetails().contains(QStringLiteral("Explorer: none")));

    const AddChainProposal symbol =
        readAddChainProposal(proposalWith(QStringLiteral("https://rpc.example.org"), QStringLiteral("My chain"), QStringLiteral("pol")), builtIns);
    ASSERT_TRUE(symbol.imitationWarning);
    EXPECT_TRUE(symbol.imitationWarning->contains(QStringLiteral("symbol is that of Polygon (chain 137)")));
}

} // namespace
} // namespace corvane::test
