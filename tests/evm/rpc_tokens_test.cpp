#include "rpc_test_fixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString kToken = "0x6b175474e89094c44da98b954eedeac495271d0f";
const QString kOwner = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
const QString kSpender = "0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359";

QString word(const QString& hexDigits) { return hexDigits.rightJustified(64, u'0'); }

class RpcTokensTest : public RpcTest {
protected:
    /// The token answers eth_call by the call data's selector.
    void token(QHash<QString, QJsonValue> answers)
    {
        node("/a", [this, answers](const QString& method, const QJsonArray& params, const QJsonValue& id) {
            EXPECT_EQ(method, "eth_call");
            const QString data = params[0].toObject().value("data").toString();
            calls.append(data);
            const QJsonValue answer = answers.value(data.left(10), QJsonValue::Undefined);
            if (answer.isUndefined()) return error(id, {{"code", 3}, {"message", "execution reverted"}});
            return result(id, answer);
        });
        service = client({"/a"});
    }
    std::shared_ptr<RpcService> service;
    QStringList calls;
};

TEST_F(RpcTokensTest, MetadataInStringAndBytes32Forms)
{
    const QString mkr = "0x" + QString("4d4b52").leftJustified(64, u'0');
    const QString emptyName = "0x" + word("20") + word("0");
    token({{"0x95d89b41", mkr}, {"0x06fdde03", emptyName}});
    EXPECT_EQ(await(service->tryGetTokenSymbolStrict(kToken)), "MKR");
    EXPECT_EQ(await(service->getTokenSymbol(kToken)), (TolerantRead<QString>{"MKR", false}));
    EXPECT_EQ(await(service->tryGetTokenNameStrict(kToken)), std::nullopt);
    EXPECT_EQ(await(service->getTokenName(kToken)), (TolerantRead<QString>{"Unknown Token", true}));
}

TEST_F(RpcTokensTest, StringAnswersWithBadBoundsGiveNothing)
{
    const QString dai = "0x" + word("20") + word("3") + QString("444149").leftJustified(64, u'0');
    const QList<QPair<QString, std::optional<QString>>> cases{
        {dai, "DAI"},
        {"0x" + word("20") + word("40") + QString("444149").leftJustified(64, u'0'), std::nullopt},  // length past the end
        {"0x" + word("ffffffffffffffffff") + word("3"), std::nullopt},                                   // offset beyond 2^63
        {"0x" + word("3"), std::nullopt},                                                                // one word, no letters
        {"0x" + QString(80, u'0'), std::nullopt},                                                        // 40 bytes
        {"0xzz", std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        server.clearRoutes();
        token({{"0x95d89b41", answer}});
        EXPECT_EQ(await(service->tryGetTokenSymbolStrict(kToken)), expected) << answer.toStdString();
    }
}

TEST_F(RpcTokensTest, DecimalsOutsideTheRangeAreNoDecimals)
{
    const QList<QPair<QJsonValue, std::optional<int>>> cases{
        {"0x" + word("12"), 18},
        {"0x" + word("0"), 0},
        {"0x" + word("24"), 36},
        {"0x" + word("25"), std::nullopt},
        {"0x" + word("80000000"), std::nullopt},
        {"0x" + QString(64, u'f'), std::nullopt},
        {"0x", std::nullopt},       // an account without code
        {"garbage", std::nullopt},  // "Invalid eth_call response"
        {QJsonValue::Undefined, std::nullopt},  // reverted
    };
    for (const auto& [answer, expected] : cases) {
        server.clearRoutes();
        QHash<QString, QJsonValue> answers;
        if (!answer.isUndefined()) answers.insert("0x313ce567", answer);
        token(answers);
        EXPECT_EQ(await(service->tryGetTokenDecimalsStrict(kToken)), expected) << answer.toString().toStdString();
        const TolerantRead<int> tolerant = await(service->getTokenDecimals(kToken));
        EXPECT_EQ(tolerant, (TolerantRead<int>{expected.value_or(18), !expected.has_value()}));
    }
}

TEST_F(RpcTokensTest, BalanceAndAllowanceSayWhenTheyFellBack)
{
    token({{"0x70a08231", "0x" + QString(64, u'f')}, {"0xdd62ed3e", "0x" + word("2a")}});
    EXPECT_EQ(await(service->getTokenBalance(kToken, kOwner)), (TolerantRead<BigInt>{(BigInt(1) << 256) - 1, false}));
    EXPECT_EQ(calls.last(), "0x70a08231" + word(kOwner.mid(2)));
    EXPECT_EQ(await(service->getTokenAllowance(kOwner, kSpender, kToken)), (TolerantRead<BigInt>{42, false}));
    EXPECT_EQ(calls.last(), "0xdd62ed3e" + word(kOwner.mid(2)) + word(kSpender.mid(2)));

    const auto callsBefore = calls.size();
    EXPECT_EQ(await(service->getTokenBalance("0xnot-a-token", kOwner)), (TolerantRead<BigInt>{0, true}));
    EXPECT_EQ(calls.size(), callsBefore);

    server.clearRoutes();
    token({{"0x70a08231", "0x"}});
    EXPECT_EQ(await(service->getTokenBalance(kToken, kOwner)), (TolerantRead<BigInt>{0, true}));
    EXPECT_EQ(await(service->getTokenAllowance(kOwner, kSpender, kToken)), (TolerantRead<BigInt>{0, true}));
}

TEST_F(RpcTokensTest, AnUnreachableTokenFallsBackAndLeavesFailuresRecorded)
{
    server.route("POST", "/down", ScriptedResponse::json("{}", 500));
    auto down = client({"/down"});
    EXPECT_EQ(await(down->getTokenBalance(kToken, kOwner)), (TolerantRead<BigInt>{0, true}));
    EXPECT_EQ(down->lastError(down->activeRpcUrl()), "HTTP 500");
    EXPECT_EQ(failed.size(), 1);
}

TEST(TokenCallData, MatchesTheContractAbi)
{
    const QString from = "0x" + QString(40, u'1');
    const QString to = "0x" + QString(40, u'2');
    const QString collection = "0x" + QString(40, u'3');
    const QString fromWord = word(QString(40, u'1'));
    const QString toWord = word(QString(40, u'2'));

    EXPECT_EQ(RpcService::encodeErc1155SafeTransferFromData(1, from, to, collection, 5).toHex(),
              "f242432a" + fromWord + toWord + word("5") + word("1") + word("a0") + word("0"));
    EXPECT_EQ(RpcService::encodeErc721TransferFromData(from, to, collection, 5).toHex(), "23b872dd" + fromWord + toWord + word("5"));
    EXPECT_EQ(RpcService::encodeErc721SafeTransferFromData(from, to, collection, 5).toHex(), "42842e0e" + fromWord + toWord + word("5"));
    EXPECT_EQ(RpcService::encodeErc20TransferData(BigInt(1000), to, collection).toHex(), "a9059cbb" + toWord + word("3e8"));
    EXPECT_EQ(RpcService::encodeErc20ApproveData((BigInt(1) << 256) - 1, to, collection).toHex(),
              "095ea7b3" + toWord + QString(64, u'f'));
}

TEST(TokenCallData, RefusesMalformedAddressesAndAmounts)
{
    const QString good = "0x" + QString(40, u'1');
    const QString badChecksum = "0x5AAeb6053f3e94c9b9a09f33669435e7ef1beaed";
    EXPECT_THROW(RpcService::encodeErc20TransferData(1, good, "0x1234"), InvalidArgumentError);
    EXPECT_THROW(RpcService::encodeErc20TransferData(1, good, badChecksum), InvalidArgumentError);
    EXPECT_THROW(RpcService::encodeErc20TransferData(1, "0x12", good), InvalidArgumentError);
    EXPECT_THROW(RpcService::encodeErc20TransferData(-1, good, good), InvalidArgumentError);
    EXPECT_THROW(RpcService::encodeErc20TransferData(BigInt(1) << 256, good, good), InvalidArgumentError);
}

} // namespace
} // namespace corvane::test
