#include "core/address_resolution_service.h"
#include "core/ens/ens_service.h"

#include "core/crypto/keccak.h"
#include "core/rpc_service.h"
#include "core/encoding/hex_codec.h"
#include "platform/http_client.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/qt_printers.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using corvane::test::LocalHttpServer;
using corvane::test::ScriptedResponse;

namespace {

const QString kRegistry = QStringLiteral("0x00000000000c2e074ec69a0dfb2997ba6c7d2e1e");
const QString kResolver = QStringLiteral("0x4976fb03c32e5b8cfe2b6ccb31c09ba78ebaba41");
const QString kAlice = QStringLiteral("0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
const QString kMallory = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kSolana = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");

QString word(const QString& address)
{
    return QStringLiteral("0x") + QString(24, u'0') + address.mid(2);
}

QString abiString(const QByteArray& utf8)
{
    QByteArray data = HexCodec::decode(QString(62, u'0') + "20");
    data += HexCodec::decode(QString::number(utf8.size(), 16).rightJustified(64, u'0'));
    QByteArray padded = utf8;
    padded.append(QByteArray((32 - utf8.size() % 32) % 32, '\0'));
    return HexCodec::encodePrefixed(data + padded);
}

// Published selectors: resolver(bytes32), addr(bytes32), name(bytes32).
QString callData(const char* selector, const QString& name)
{
    return QString::fromLatin1(selector) + HexCodec::encode(EnsService::namehash(name));
}

// A mainnet stand-in answering eth_call from a table keyed by "to|data".
struct FakeChain {
    QHash<QString, QString> answers;
    QStringList calls;
    bool fail = false;

    void setName(const QString& name, const QString& address)
    {
        answers[kRegistry + "|" + callData("0x0178b8bf", name)] = word(kResolver);
        answers[kResolver + "|" + callData("0x3b3b57de", name)] = word(address);
    }
    void setReverse(const QString& address, const QByteArray& name)
    {
        const QString node = address.mid(2).toLower() + ".addr.reverse";
        answers[kRegistry + "|" + callData("0x0178b8bf", node)] = word(kResolver);
        answers[kResolver + "|" + callData("0x691f3431", node)] = abiString(name);
    }
};

QCoro::Task<QString> fakeCall(std::shared_ptr<FakeChain> chain, QString to, QString data)
{
    chain->calls.append(data.left(10));
    if (chain->fail) throw AppError(QStringLiteral("RPC request failed: eth_call"));
    co_return chain->answers.value(to.toLower() + "|" + data, QStringLiteral("0x"));
}

EnsService::EthCall ethCallOf(const std::shared_ptr<FakeChain>& chain)
{
    return [chain](QString to, QString data) { return fakeCall(chain, std::move(to), std::move(data)); };
}

class EnsTest : public corvane::test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        clock->setWall(1'700'000'000'000);
    }

    std::optional<QString> resolve(EnsService& ens, const QString& name)
    {
        return corvane::test::await(ens.resolveName(name));
    }
    std::optional<QString> reverse(EnsService& ens, const QString& address)
    {
        return corvane::test::await(ens.reverseLookup(address));
    }

    std::shared_ptr<FakeChain> chain = std::make_shared<FakeChain>();
};

} // namespace

TEST(EnsNamehashTest, PublishedVectors)
{
    EXPECT_EQ(EnsService::namehash(""), QByteArray(32, '\0'));
    EXPECT_EQ(HexCodec::encode(EnsService::namehash("eth")),
              "93cdeb708b7545dc668eb9280176169d1c33cfd8ed6f04690a0bcc88a93fc4ae");
    EXPECT_EQ(HexCodec::encode(EnsService::namehash("foo.eth")),
              "de9b09fd7c5f901e23a3f19fecc54828e9c848539801e86591bd9801b019f84f");
    EXPECT_EQ(EnsService::namehash("foo..eth."), EnsService::namehash("foo.eth"));  // empty labels dropped
}

TEST_F(EnsTest, ForwardResolutionThroughTheRegistryWithCache)
{
    chain->setName("alice.eth", kAlice);
    chain->answers[kRegistry + "|" + callData("0x0178b8bf", "zero.eth")] = word(kResolver);
    chain->answers[kResolver + "|" + callData("0x3b3b57de", "zero.eth")] = "0x" + QString(64, u'0');
    EnsService ens(ethCallOf(chain));

    EXPECT_EQ(resolve(ens, "  Alice.ETH "), kAlice);
    EXPECT_EQ(chain->calls, (QStringList{"0x0178b8bf", "0x3b3b57de"}));
    EXPECT_EQ(resolve(ens, "alice.eth"), kAlice);
    EXPECT_EQ(chain->calls.size(), 2);  // from the cache
    clock->setWall(1'900'000'000'000);   // a changed system time does not expire it
    EXPECT_EQ(resolve(ens, "alice.eth"), kAlice);
    EXPECT_EQ(chain->calls.size(), 2);

    EXPECT_EQ(resolve(ens, "zero.eth"), std::nullopt);     // record of 32 zero bytes
    EXPECT_EQ(resolve(ens, "nobody.eth"), std::nullopt);   // no resolver
    EXPECT_EQ(resolve(ens, "nobody.eth"), std::nullopt);   // negative answer cached
    EXPECT_EQ(chain->calls.size(), 5);
    EXPECT_EQ(resolve(ens, "localhost"), std::nullopt);    // no "." is never looked up
    EXPECT_EQ(chain->calls.size(), 5);

    clock->advance(EnsService::kCacheLifetimeMs + 1);
    chain->setName("nobody.eth", kMallory);
    EXPECT_EQ(resolve(ens, "nobody.eth"), kMallory);
}

TEST_F(EnsTest, ReverseNameIsShownOnlyWhenItResolvesBack)
{
    const QString bob = QStringLiteral("0x2222222222222222222222222222222222222222");
    const QString carol = QStringLiteral("0x3333333333333333333333333333333333333333");
    chain->setName("alice.eth", kAlice);
    chain->setReverse(kAlice, " alice.eth ");
    chain->setReverse(kMallory, "alice.eth");    // claims someone else's name
    chain->setReverse(bob, "unregistered.eth");  // a name that resolves to nothing
    chain->setReverse(carol, "nodot");
    EnsService ens(ethCallOf(chain));

    EXPECT_EQ(reverse(ens, " 0xD8DA6BF26964AF9D7EED9E03E53415D37AA96045"), "alice.eth");
    EXPECT_EQ(reverse(ens, kMallory), std::nullopt);
    EXPECT_EQ(reverse(ens, bob), std::nullopt);
    EXPECT_EQ(reverse(ens, carol), std::nullopt);

    const qsizetype calls = chain->calls.size();
    EXPECT_EQ(reverse(ens, kAlice), "alice.eth");  // cached
    EXPECT_EQ(reverse(ens, "0x1234"), std::nullopt);
    EXPECT_EQ(reverse(ens, "1111111111111111111111111111111111111111"), std::nullopt);
    EXPECT_EQ(chain->calls.size(), calls);
}

TEST_F(EnsTest, RpcFailuresAreThrownAndNotCached)
{
    chain->setName("alice.eth", kAlice);
    chain->setReverse(kAlice, "alice.eth");
    chain->fail = true;
    EnsService ens(ethCallOf(chain));
    EXPECT_THROW(resolve(ens, "alice.eth"), AppError);
    EXPECT_THROW(reverse(ens, kAlice), AppError);
    chain->fail = false;
    EXPECT_EQ(resolve(ens, "alice.eth"), kAlice);
    EXPECT_EQ(reverse(ens, kAlice), "alice.eth");
}

TEST_F(EnsTest, CallsGoThroughTheRpcClientWithItsFailoverAndNodeErrors)
{
    LocalHttpServer down;
    down.route("POST", "/", ScriptedResponse::text("busy", 503));
    LocalHttpServer node;
    QString nodeError;
    node.route("POST", "/", [&](const corvane::test::RecordedRequest& request) {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QJsonValue id = call.value("id");
        EXPECT_EQ(call.value("method").toString(), "eth_call");
        const QJsonArray params = call.value("params").toArray();
        EXPECT_EQ(params.at(1).toString(), "latest");
        if (!nodeError.isEmpty()) {
            return ScriptedResponse::json(
                QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id},
                                          {"error", QJsonObject{{"code", -32000}, {"message", nodeError}}}})
                    .toJson());
        }
        const QJsonObject tx = params.at(0).toObject();
        const QString key = tx.value("to").toString().toLower() + "|" + tx.value("data").toString();
        const QJsonValue result = chain->answers.contains(key) ? QJsonValue(chain->answers.value(key)) : QJsonValue();
        return ScriptedResponse::json(
            QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}).toJson());
    });
    chain->setName("alice.eth", kAlice);
    const auto rpcOver = [](const QStringList& urls) {
        auto rpc = std::make_shared<RpcService>(urls.front(), urls.mid(1));
        rpc->readRetryPolicy = {3, std::chrono::milliseconds(0), std::chrono::milliseconds(0), 0.0};
        return rpc;
    };
    EnsService ens(EnsService::rpcEthCall(rpcOver({down.url("/").toString(), node.url("/").toString()})));

    EXPECT_EQ(resolve(ens, "alice.eth"), kAlice);
    EXPECT_EQ(resolve(ens, "nobody.eth"), std::nullopt);  // null result: no resolver

    nodeError = QStringLiteral("execution reverted");
    const qsizetype before = down.requests().size() + node.requests().size();
    try {
        resolve(ens, "carol.eth");
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "execution reverted");
    }
    // The node's answer is not retried: one request, on the endpoint that answers.
    EXPECT_EQ(down.requests().size() + node.requests().size(), before + 1);

    EnsService unreachable(EnsService::rpcEthCall(rpcOver({down.url("/").toString()})));
    try {
        resolve(unreachable, "alice.eth");
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "RPC request failed: eth_call");
    }
}

// ---- address resolution ---------------------------------------------------------------

namespace {

class AddressResolutionTest : public corvane::test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        clock->setWall(1'700'000'000'000);
    }

    AddressResolutionService makeService()
    {
        return AddressResolutionService(
            HttpClient::instance(),
            [this](QString name) -> QCoro::Task<std::optional<QString>> {
                onChainNames.append(name);
                if (onChainFails) throw AppError(QStringLiteral("RPC request failed: eth_call"));
                co_return onChain.value(name);
            },
            server.url(), server.url());
    }

    std::optional<QString> resolve(AddressResolutionService& service, ChainFamily family, const QString& input)
    {
        const auto result = corvane::test::await(service.resolve(family, input));
        if (!result) return std::nullopt;
        return result->address;
    }

    LocalHttpServer server;
    QHash<QString, std::optional<QString>> onChain;
    QStringList onChainNames;
    bool onChainFails = false;
};

} // namespace

TEST_F(AddressResolutionTest, FamiliesAndLabels)
{
    EXPECT_TRUE(AddressResolutionService::canResolve(ChainFamily::evm, " Alice.ETH "));
    EXPECT_TRUE(AddressResolutionService::canResolve(ChainFamily::solana, "bonfida.sol"));
    EXPECT_FALSE(AddressResolutionService::canResolve(ChainFamily::evm, "bonfida.sol"));
    EXPECT_FALSE(AddressResolutionService::canResolve(ChainFamily::solana, "alice.eth"));
    EXPECT_FALSE(AddressResolutionService::canResolve(ChainFamily::bitcoin, "alice.eth"));
    EXPECT_EQ(AddressResolutionService::labelForInput(" A.ETH"), "ENS");
    EXPECT_EQ(AddressResolutionService::labelForInput("b.Sol "), "SNS");
    EXPECT_EQ(AddressResolutionService::labelForInput(kAlice), std::nullopt);

    AddressResolutionService service = makeService();
    EXPECT_EQ(resolve(service, ChainFamily::evm, "bonfida.sol"), std::nullopt);
    EXPECT_EQ(resolve(service, ChainFamily::solana, "alice.eth"), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(onChainNames.isEmpty());
}

TEST_F(AddressResolutionTest, HttpAnswerIsCachedPerNormalisedInput)
{
    server.route("GET", "/ens/resolve/alice.eth",
                 ScriptedResponse::json(R"({"name":"alice.eth","address":"0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"})"));
    AddressResolutionService service = makeService();
    EXPECT_EQ(resolve(service, ChainFamily::evm, "alice.eth"), "0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045");
    EXPECT_EQ(resolve(service, ChainFamily::evm, "  ALICE.eth "), "0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045");
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(onChainNames.isEmpty());

    clock->advance(AddressResolutionService::kCacheLifetimeMs + 1);
    EXPECT_EQ(resolve(service, ChainFamily::evm, "alice.eth"), "0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045");
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(AddressResolutionTest, OnlyTheStatedAddressRecordIsTaken)
{
    // Answers whose only addresses belong to others (owner, registrant, a nested wallet),
    // a failure sentence, an error status, a non-JSON body: each falls through to the chain.
    const QList<ScriptedResponse> answers = {
        ScriptedResponse::json(R"({"owner":"0x1111111111111111111111111111111111111111"})"),
        ScriptedResponse::json(R"({"registrant":"0x1111111111111111111111111111111111111111","address":""})"),
        ScriptedResponse::json(R"({"data":{"wallet":"0x1111111111111111111111111111111111111111"}})"),
        ScriptedResponse::json(R"({"result":"Domain not found"})"),
        ScriptedResponse::json(R"({"address":"0x1234"})"),
        ScriptedResponse::json(R"({"address":"0x1111111111111111111111111111111111111111"})", 404),
        ScriptedResponse::text("<html>oops</html>"),
    };
    onChain["alice.eth"] = kAlice;
    for (const ScriptedResponse& answer : answers) {
        server.clearRoutes();
        server.route("GET", "/ens/resolve/*", answer);
        AddressResolutionService service = makeService();
        EXPECT_EQ(resolve(service, ChainFamily::evm, "alice.eth"), kAlice) << answer.body.constData();
    }
    EXPECT_EQ(onChainNames.size(), answers.size());

    // The record may sit in a result object; an on-chain miss gives nothing.
    server.clearRoutes();
    server.route("GET", "/ens/resolve/*", ScriptedResponse::json(R"({"result":{"address":")" + kMallory.toUtf8() + "\"}}"));
    AddressResolutionService service = makeService();
    EXPECT_EQ(resolve(service, ChainFamily::evm, "mallory.eth"), kMallory);
    server.clearRoutes();
    EXPECT_EQ(resolve(service, ChainFamily::evm, "nobody.eth"), std::nullopt);
}

TEST_F(AddressResolutionTest, NamesArePercentEncodedIntoThePath)
{
    server.route("GET", "/*", ScriptedResponse::json("{}", 404));
    AddressResolutionService service = makeService();
    EXPECT_EQ(resolve(service, ChainFamily::evm, "a/../b?x=1#.eth"), std::nullopt);
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_TRUE(request.path.startsWith("/ens/resolve/")) << request.path.toStdString();
    EXPECT_TRUE(request.path.endsWith(".eth")) << request.path.toStdString();
    EXPECT_TRUE(request.query.isEmpty());
}

TEST_F(AddressResolutionTest, OnChainFailureIsThrownAndNotCached)
{
    onChainFails = true;
    AddressResolutionService service = makeService();
    EXPECT_THROW(resolve(service, ChainFamily::evm, "alice.eth"), AppError);
    onChainFails = false;
    onChain["alice.eth"] = kAlice;
    EXPECT_EQ(resolve(service, ChainFamily::evm, "alice.eth"), kAlice);
}

TEST_F(AddressResolutionTest, SolanaNamesResolveThroughTheProxyOnly)
{
    server.route("GET", "/resolve/bonfida.sol", ScriptedResponse::json(R"({"s":"ok","result":")" + kSolana.toUtf8() + "\"}"));
    server.route("GET", "/resolve/bad.sol", ScriptedResponse::json(R"({"s":"ok","result":"0xd8da6bf26964af9d7eed9e03e53415d37aa96045"})"));
    AddressResolutionService service = makeService();
    EXPECT_EQ(resolve(service, ChainFamily::solana, "Bonfida.sol"), kSolana);
    EXPECT_EQ(resolve(service, ChainFamily::solana, "bad.sol"), std::nullopt);
    EXPECT_EQ(resolve(service, ChainFamily::solana, "missing.sol"), std::nullopt);
    EXPECT_TRUE(onChainNames.isEmpty());
}
