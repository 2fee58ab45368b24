#include "core/chain_registry.h"
#include "core/solana/solana_rpc_service.h"

#include "support/solana_node_fixture.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class SolanaRpcServiceTest : public SolanaNodeTest {};

QString failureOf(QCoro::Task<qint64>&& task)
{
    try {
        await(std::move(task));
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

TEST_F(SolanaRpcServiceTest, RequestCarriesJsonRpcEnvelopeWithFreshIds)
{
    methods[QStringLiteral("getBalance")] = [](const QJsonArray&) { return valueResult(1500000000); };
    SolanaRpcService rpc(at(), {});
    EXPECT_EQ(await(rpc.getBalanceLamports(QStringLiteral("Addr1"))), 1500000000);
    EXPECT_EQ(await(rpc.getBalanceLamports(QStringLiteral("Addr1"))), 1500000000);

    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].value("jsonrpc").toString(), QStringLiteral("2.0"));
    EXPECT_EQ(calls[0].value("id").toInteger(), 1);
    EXPECT_EQ(calls[1].value("id").toInteger(), 2);
    EXPECT_EQ(calls[0].value("params").toArray(), QJsonArray{QStringLiteral("Addr1")});
    EXPECT_EQ(server.requests().first().header("Content-Type"), QByteArray("application/json"));
}

TEST_F(SolanaRpcServiceTest, BalanceAbove2To53IsExact)
{
    // Lamport balances of large accounts exceed a double's exact range.
    server.clearRoutes();
    server.route("POST", QStringLiteral("/*"), ScriptedResponse::json(
        R"({"jsonrpc":"2.0","id":1,"result":{"context":{"slot":1},"value":9007199254740993}})"));
    SolanaRpcService rpc(at(), {});
    EXPECT_EQ(await(rpc.getBalanceLamports(QStringLiteral("Addr1"))), 9007199254740993LL);
}

TEST_F(SolanaRpcServiceTest, RotationSkipsBlankAndDuplicateEndpointsAndPersists)
{
    methods[QStringLiteral("getBalance")] = [](const QJsonArray&) { return error(QStringLiteral("node busy")); };
    SolanaRpcService rpc(at(QStringLiteral("/a")), {QStringLiteral("  "), at(QStringLiteral("/b")),
                                                    at(QStringLiteral("/a")), at(QStringLiteral("/c"))});
    EXPECT_EQ(rpc.rpcUrls(), (QStringList{at(QStringLiteral("/a")), at(QStringLiteral("/b")), at(QStringLiteral("/c"))}));
    EXPECT_EQ(failureOf(rpc.getBalanceLamports(QStringLiteral("X"))),
              QStringLiteral("Solana request failed during getBalance."));
    EXPECT_EQ(paths, (QStringList{"/a", "/b", "/c"}));

    // The client keeps the endpoint it tried last; the next call starts there and wraps.
    paths.clear();
    failureOf(rpc.getBalanceLamports(QStringLiteral("X")));
    EXPECT_EQ(paths, (QStringList{"/c", "/a", "/b"}));
}

TEST_F(SolanaRpcServiceTest, FailuresAreMappedAfterThreeAttempts)
{
    struct Case {
        const char* name;
        ScriptedResponse answer;
        QString expected;
    };
    const QList<Case> cases{
        {"rate limit", ScriptedResponse::text("slow down", 429), QStringLiteral("Solana RPC rate-limited. Switching endpoint may help.")},
        {"node says invalid", error(QStringLiteral("Invalid param: WrongSize")), QStringLiteral("Invalid data for getBalance on Solana.")},
        {"not JSON", ScriptedResponse::text("<html>", 200), QStringLiteral("Invalid data for getBalance on Solana.")},
        {"HTTP 500", ScriptedResponse::text("", 500), QStringLiteral("Solana request failed during getBalance.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", QStringLiteral("/*"), c.answer);
        SolanaRpcService rpc(at(), {});
        EXPECT_EQ(failureOf(rpc.getBalanceLamports(QStringLiteral("X"))), c.expected);
        EXPECT_EQ(server.requests().size(), 3);
    }
}

TEST_F(SolanaRpcServiceTest, TimeoutAndBlankUrlAreMapped)
{
    server.clearRoutes();
    ScriptedResponse slow = valueResult(1);
    slow.delayMs = 500;
    server.route("POST", QStringLiteral("/*"), slow);
    SolanaRpcService slowRpc(at(), {});
    slowRpc.timeout = std::chrono::milliseconds(50);
    EXPECT_EQ(failureOf(slowRpc.getBalanceLamports(QStringLiteral("X"))),
              QStringLiteral("Solana getBalance timed out. Please retry."));

    SolanaRpcService blank(QStringLiteral(" "), {});
    EXPECT_EQ(blank.activeRpcUrl(), QStringLiteral(" "));
    EXPECT_FALSE(failureOf(blank.getBalanceLamports(QStringLiteral("X"))).isEmpty());
}

TEST_F(SolanaRpcServiceTest, NodeErrorsTravelWithTheMappedFailure)
{
    int n = 0;
    methods[QStringLiteral("sendTransaction")] = [&n](const QJsonArray&) {
        return ++n == 2 ? ScriptedResponse::text("", 502)
                        : error(QStringLiteral("Transaction simulation failed: Blockhash not found"));
    };
    SolanaRpcService rpc(at(), {});
    try {
        await(rpc.sendRawTransactionBase64(QStringLiteral("AQ==")));
        FAIL() << "expected a failure";
    } catch (const SolanaRpcError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Solana request failed during sendTransaction."));
        EXPECT_EQ(e.nodeErrors(), (QStringList{QStringLiteral("Transaction simulation failed: Blockhash not found"), QString(),
                                               QStringLiteral("Transaction simulation failed: Blockhash not found")}));
    }
}

TEST_F(SolanaRpcServiceTest, ShapeChecksOfTypedMethods)
{
    methods[QStringLiteral("getBalance")] = [](const QJsonArray&) { return valueResult(QStringLiteral("12")); };
    methods[QStringLiteral("getLatestBlockhash")] = [](const QJsonArray&) {
        return valueResult(QJsonObject{{QStringLiteral("blockhash"), QString()}});
    };
    methods[QStringLiteral("sendTransaction")] = [](const QJsonArray&) { return result(QJsonValue()); };
    methods[QStringLiteral("getAccountInfo")] = [](const QJsonArray&) { return valueResult(QJsonValue()); };
    methods[QStringLiteral("getTokenAccountsByOwner")] = [](const QJsonArray&) { return valueResult(QJsonObject{}); };
    SolanaRpcService rpc(at(), {});
    EXPECT_EQ(failureOf(rpc.getBalanceLamports(QStringLiteral("X"))), QStringLiteral("Invalid getBalance response"));
    EXPECT_THROW(await(rpc.getLatestBlockhash()), FormatError);
    EXPECT_THROW(await(rpc.sendRawTransactionBase64(QStringLiteral("AQ=="))), FormatError);
    EXPECT_FALSE(await(rpc.getParsedAccountInfo(QStringLiteral("X"))).has_value());
    EXPECT_TRUE(await(rpc.getParsedTokenAccountsByOwner(QStringLiteral("X"))).isEmpty());
    // Shape failures are answers, not endpoint failures: one request each.
    EXPECT_EQ(callsOf(QStringLiteral("getBalance")).size(), 1);

    const QJsonArray tokenParams = callsOf(QStringLiteral("getTokenAccountsByOwner")).first().value("params").toArray();
    EXPECT_EQ(tokenParams.at(1).toObject().value("programId").toString(),
              QStringLiteral("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"));
}

TEST_F(SolanaRpcServiceTest, SignatureStatusNeedsConfirmedCommitment)
{
    struct Case {
        QJsonValue entry;
        bool reported;
    };
    const QList<Case> cases{
        {QJsonObject{{"confirmationStatus", "processed"}, {"err", QJsonValue()}}, false},
        {QJsonObject{{"confirmationStatus", "confirmed"}, {"err", QJsonValue()}}, true},
        {QJsonObject{{"confirmationStatus", "Finalized"}, {"err", QJsonObject{{"InstructionError", 1}}}}, true},
        {QJsonObject{{"err", QJsonValue()}}, false},
        {QJsonValue(), false},
    };
    for (const Case& c : cases) {
        methods[QStringLiteral("getSignatureStatuses")] = [c](const QJsonArray&) { return valueResult(QJsonArray{c.entry}); };
        SolanaRpcService rpc(at(), {});
        const auto status = await(rpc.getSignatureStatus(QStringLiteral("sig")));
        EXPECT_EQ(status.has_value(), c.reported) << QJsonDocument(QJsonArray{c.entry}).toJson().toStdString();
        if (status) {
            EXPECT_EQ(QJsonValue(*status), c.entry);
        }
    }
    EXPECT_EQ(callsOf(QStringLiteral("getSignatureStatuses")).first().value("params").toArray(),
              (QJsonArray{QJsonValue(QJsonArray{QStringLiteral("sig")}),
                          QJsonObject{{"searchTransactionHistory", true}}}));
}

TEST_F(SolanaRpcServiceTest, PriorityFeeIsTheClampedSeventyFifthPercentile)
{
    struct Case {
        QList<qint64> fees;
        qint64 expected;
    };
    const QList<Case> cases{
        {{0, 0, 0}, 1000},  {{500}, 1000}, {{2000, 8000, 9000, 10000, 12000}, 10000},
        {{9000000}, 5000000}, {{12000, 2000, 10000, 9000, 8000}, 10000},
        // (n - 1) * 0.75 = 1.5 rounds up to index 2.
        {{3000, 1000, 2000}, 3000}, {{}, 1000},
    };
    for (const Case& c : cases) {
        QJsonArray entries;
        for (qint64 fee : c.fees) entries.append(QJsonObject{{"slot", 1}, {"prioritizationFee", fee}});
        methods[QStringLiteral("getRecentPrioritizationFees")] = [entries](const QJsonArray&) { return result(entries); };
        SolanaRpcService rpc(at(), {});
        EXPECT_EQ(await(rpc.getRecentPrioritizationFees({QStringLiteral("A")})), c.expected);
    }

    calls.clear();
    methods.remove(QStringLiteral("getRecentPrioritizationFees"));
    SolanaRpcService rpc(at(), {});
    EXPECT_EQ(await(rpc.getRecentPrioritizationFees({})), 1000);
    EXPECT_EQ(calls.first().value("params").toArray(), QJsonArray{});
}

} // namespace

namespace {

TEST_F(SolanaRpcServiceTest, WithFallbacksTakesTheRegistrysOtherEndpoints)
{
    ChainRegistry::resetInstanceForTests();
    ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::solana,
                                                  {at(QStringLiteral("/main")), {at(QStringLiteral("/spare")), at(QStringLiteral("/mine"))}});
    const SolanaRpcService rpc = SolanaRpcService::withFallbacks(at(QStringLiteral("/mine")));
    EXPECT_EQ(rpc.rpcUrl(), at(QStringLiteral("/mine")));
    EXPECT_EQ(rpc.fallbackUrls(), (QStringList{at(QStringLiteral("/main")), at(QStringLiteral("/spare"))}));
    ChainRegistry::resetInstanceForTests();
}

} // namespace
