// The custom token list under "custom_tokens_v1" and the metadata read of one contract
// against a loopback stand-in of an EVM node.
#include "features/token/add_custom_token_sheet.h"

#include "erc20_stand_in.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The letter case is mixed, so tests can lower or raise it to show that lookups ignore case while
// the stored text keeps the spelling it was given.
const QString kToken = QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3");
const QString kKey = QString::fromLatin1(CustomTokenService::storageKey);

// The service gets no store handed in, so what it writes and what the tests seed or read through
// prefs must be the same store.
class CustomTokenServiceTest : public PlatformTest {
protected:
    CustomToken token(const QString& address, qint64 chainId) const
    {
        CustomToken t;
        t.address = address;
        t.name = QStringLiteral("Test Token");
        t.symbol = QStringLiteral("TST");
        t.decimals = 18;
        t.chainId = chainId;
        // No zone is given, so the time is local and is written without a designator. A QDateTime
        // holds milliseconds at best, which is why microseconds travel separately in
        // addedAtMicros.
        t.addedAt = QDateTime(QDate(2025, 3, 4), QTime(10, 11, 12, 345));
        return t;
    }
    QStringList stored() const { return prefs->getStringList(kKey).value_or(QStringList()); }

    CustomTokenService service;
};

TEST_F(CustomTokenServiceTest, TheStoredFormKeepsItsKeyOrderANullLogoAndMicrosecondsOnlyWhenSet)
{
    CustomToken plain = token(kToken, 1);
    // The text is compared whole, because key order and an explicit null logo belong to the stored
    // form; comparing parsed objects would hide a change in either.
    EXPECT_EQ(plain.toJsonText(),
              "{\"address\":\"0x5FbDB2315678afecb367f032d93F642f64180aa3\",\"name\":\"Test Token\",\"symbol\":\"TST\","
              "\"decimals\":18,\"chainId\":1,\"logoUrl\":null,\"addedAt\":\"2025-03-04T10:11:12.345\"}");
    CustomToken precise = plain;
    // The three digits follow the milliseconds: .345 and 678 become .345678, while the token
    // without them above ends in .345.
    precise.addedAtMicros = 678;
    precise.logoUrl = QStringLiteral("https://example.org/t.png");
    precise.name = QStringLiteral("Quote \" and \\ back");
    EXPECT_EQ(precise.toJsonText(),
              "{\"address\":\"0x5FbDB2315678afecb367f032d93F642f64180aa3\",\"name\":\"Quote \\\" and \\\\ back\","
              "\"symbol\":\"TST\",\"decimals\":18,\"chainId\":1,\"logoUrl\":\"https://example.org/t.png\","
              "\"addedAt\":\"2025-03-04T10:11:12.345678\"}");
    // What is written reads back as it was, microseconds included.
    const std::optional<CustomToken> back = CustomToken::fromJson(precise.toJsonText());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toJsonText(), precise.toJsonText());
}

TEST_F(CustomTokenServiceTest, StoredEntriesReadByTheirRulesAndUnreadableOnesAreSkipped)
{
    EXPECT_TRUE(await(service.loadTokens()).isEmpty());
    EXPECT_FALSE(await(service.isTokenSaved(kToken, 1)));
    const QString good = token(kToken, 1).toJsonText();
    // Seven entries go in and two come out. The first loads with its lenient numbers and the last
    // is well formed; between them stand a bad date, an array, decimals given as text, a logo that
    // is a number and JSON cut short.
    prefs->setStringList(kKey, {
        // a real-number decimals and chain id, no logo key, a zone designator
        R"({"address":"0xaa","name":"A","symbol":"AA","decimals":18.0,"chainId":10.7,"addedAt":"2025-03-04T10:11:12Z"})",
        R"({"address":"0xbb","name":"B","symbol":"BB","decimals":6,"chainId":1,"logoUrl":null,"addedAt":"not a date"})",
        R"(["not","an","object"])",
        R"({"address":"0xcc","name":"C","symbol":"CC","decimals":"6","chainId":1,"addedAt":"2025-03-04T10:11:12"})",
        R"({"address":"0xdd","name":"D","symbol":"DD","decimals":6,"chainId":1,"logoUrl":7,"addedAt":"2025-03-04T10:11:12"})",
        QStringLiteral("{truncated"),
        good,
    });
    const QList<CustomToken> tokens = await(service.loadTokens());
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[0].address, "0xaa");
    EXPECT_EQ(tokens[0].decimals, 18);
    // 10.7 is cut to 10, not rounded to 11.
    EXPECT_EQ(tokens[0].chainId, 10);
    EXPECT_FALSE(tokens[0].logoUrl.has_value());
    EXPECT_EQ(tokens[1].toJsonText(), good);
}

TEST_F(CustomTokenServiceTest, ASaveReplacesTheSameTokenInAnyCaseAndWritesUnreadableEntriesBackUnchanged)
{
    // Everything but the date is well formed, so loadTokens would skip this entry; a save that
    // wrote back just the loaded tokens would delete it.
    const QString damaged = R"({"address":"0xbb","name":"B","symbol":"BB","decimals":6,"chainId":1,"addedAt":"soon"})";
    // The first entry shares address and chain with the token saved below apart from letter case;
    // the last shares the address but not the chain.
    prefs->setStringList(kKey, {token(kToken.toLower(), 1).toJsonText(), damaged, token(kToken, 10).toJsonText()});

    CustomToken mixed = token(kToken, 1);
    mixed.addedAt = mixed.addedAt.addSecs(60);
    await(service.saveToken(mixed));

    // The damaged entry stays where it was; the same token on chain 1 moved to the end with
    // the new letter case and time; chain 10 keeps its own entry.
    EXPECT_EQ(stored(), (QStringList{damaged, token(kToken, 10).toJsonText(), mixed.toJsonText()}));
    // Upper-casing also turns the prefix into 0X; putting 0x back leaves a difference in the hex
    // digits alone.
    EXPECT_TRUE(await(service.isTokenSaved(kToken.toUpper().replace("0X", "0x"), 1)));
    EXPECT_TRUE(await(service.isTokenSaved(kToken.toLower(), 10)));
    EXPECT_FALSE(await(service.isTokenSaved(kToken, 56)));
    // Compared as passed: a padded address is another text.
    EXPECT_FALSE(await(service.isTokenSaved(u' ' + kToken, 1)));
}

TEST_F(CustomTokenServiceTest, SavesThatRunTogetherAllLandAndAFailedWriteChangesNothing)
{
    // All three saves are started before any is awaited, so overlapping reads and writes could
    // drop entries. The second runs on a temporary service that is gone before its task is
    // awaited, so the ordering cannot rest on one service object.
    QCoro::Task<void> first = service.saveToken(token(kToken, 1));
    QCoro::Task<void> second = CustomTokenService().saveToken(token(kToken, 10));
    QCoro::Task<void> third = service.saveToken(token(QStringLiteral("0x") + QString(40, u'1'), 1));
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    EXPECT_EQ(stored().size(), 3);

    const QStringList before = stored();
    // Writes to this key now fail. The save must pass the error on to its awaiter and leave the
    // earlier list in place.
    prefs->failingKeys.insert(kKey);
    EXPECT_THROW(await(service.saveToken(token(QStringLiteral("0x") + QString(40, u'2'), 1))), StorageError);
    prefs->failingKeys.clear();
    EXPECT_EQ(stored(), before);
    // The writer is free again after the failure.
    await(service.saveToken(token(QStringLiteral("0x") + QString(40, u'2'), 1)));
    EXPECT_EQ(stored().size(), 4);
}

TEST_F(CustomTokenServiceTest, TheAbiDecodersAreStrict)
{
    // An ABI answer holding one string begins with the offset of its length word, here 32; the
    // length and then the padded bytes follow.
    const QString head = abiWord(32);
    struct Case {
        const char* what;
        QString hex;
        std::optional<QString> text;
    };
    // The length 40 has just 32 bytes behind it, and a length of 64 f digits does not fit a 64-bit
    // number. In c328 the byte c3 opens a two-byte sequence, but 28 is no continuation byte. The
    // fixed 32-byte value has text where the offset should stand.
    const QList<Case> strings{
        {"a string", abiString(QStringLiteral("Test Token")), QStringLiteral("Test Token")},
        {"without 0x", abiString(QStringLiteral("TST")).mid(2), QStringLiteral("TST")},
        {"the empty string", QStringLiteral("0x") + head + abiWord(0), QString()},
        {"multi-byte UTF-8", abiString(QStringLiteral("\u00e9t\u00e9")), QStringLiteral("\u00e9t\u00e9")},
        {"a fixed 32-byte value", QStringLiteral("0x") + QString::fromLatin1(QByteArray("TST").toHex()).leftJustified(64, u'0'),
         std::nullopt},
        {"a length past the data", QStringLiteral("0x") + head + abiWord(40) + QString(64, u'a'), std::nullopt},
        {"a length beyond 64 bits", QStringLiteral("0x") + head + QString(64, u'f') + QString(64, u'a'), std::nullopt},
        {"malformed UTF-8", QStringLiteral("0x") + head + abiWord(2) + QStringLiteral("c328").leftJustified(64, u'0'),
         std::nullopt},
        {"a non-hex data digit", QStringLiteral("0x") + head + abiWord(2) + QStringLiteral("zz").leftJustified(64, u'0'),
         std::nullopt},
        {"nothing", QStringLiteral("0x"), std::nullopt},
    };
    for (const Case& c : strings) EXPECT_EQ(CustomTokenService::decodeAbiString(c.hex), c.text) << c.what;

    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0x") + abiWord(18)), 18);
    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0x12")), 18);
    // The result is a signed 64-bit number, so this is the largest value accepted; the next line
    // is one higher and gives none instead of turning negative.
    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0x7fffffffffffffff")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0x8000000000000000")), std::nullopt);
    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0x") + QString(64, u'f')), std::nullopt);
    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0x")), std::nullopt);
    EXPECT_EQ(CustomTokenService::decodeAbiUint(QStringLiteral("0xzz")), std::nullopt);
}

class CustomTokenMetadataTest : public CustomTokenServiceTest {
protected:
    Erc20StandIn node;
};

TEST_F(CustomTokenMetadataTest, AReadableContractGivesItsTokenFromThreePlainCalls)
{
    node.addToken(kToken, QStringLiteral("Test Token"), QStringLiteral("TST"), 18);
    // Spaces around the address are removed before use: the token and the request bodies below
    // hold the bare address, still in its mixed case.
    const std::optional<CustomToken> read =
        await(service.fetchTokenMetadata(QStringLiteral("  ") + kToken + QStringLiteral(" "), 1, node.url()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->address, kToken);
    EXPECT_EQ(read->name, "Test Token");
    EXPECT_EQ(read->symbol, "TST");
    EXPECT_EQ(read->decimals, 18);
    EXPECT_EQ(read->chainId, 1);
    EXPECT_FALSE(read->logoUrl.has_value());
    EXPECT_EQ(read->addedAt.toMSecsSinceEpoch(), clock->nowMs());

    const QList<RecordedRequest> calls = node.server.requestsTo(QStringLiteral("/rpc"));
    ASSERT_EQ(calls.size(), 3);
    QStringList bodies;
    for (const RecordedRequest& call : calls) {
        EXPECT_EQ(call.method, "POST");
        EXPECT_EQ(call.header("Content-Type"), "application/json");
        bodies.append(QString::fromUtf8(call.body));
    }
    // The test does not fix the order in which the three calls arrive, so the bodies are sorted;
    // they differ first in the data field, where 0x06 sorts before 0x31 and 0x95.
    bodies.sort();
    const QString prefix = QStringLiteral("{\"jsonrpc\":\"2.0\",\"method\":\"eth_call\",\"params\":[{\"to\":\"") + kToken +
                           QStringLiteral("\",\"data\":\"");
    const QString suffix = QStringLiteral("\"},\"latest\"],\"id\":1}");
    EXPECT_EQ(bodies, (QStringList{prefix + "0x06fdde03" + suffix, prefix + "0x313ce567" + suffix,
                                   prefix + "0x95d89b41" + suffix}));
}

TEST_F(CustomTokenMetadataTest, ContractsAndEndpointsThatAreNoTokenGiveNone)
{
    struct Case {
        const char* what;
        QString selector;  // the one call answered otherwise; empty: all three
        ScriptedResponse answer;
    };
    const QByteArray bytes32 =
        rpcResult(QStringLiteral("0x") + QString::fromLatin1(QByteArray("TST").toHex()).leftJustified(64, u'0'));
    ScriptedResponse late = ScriptedResponse::json(rpcResult(abiString(QStringLiteral("TST"))));
    // Longer than the 150 ms call time-out set below, so the service gives up first.
    late.delayMs = 400;
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    // Apart from the row without a selector, one call is spoiled and two stay good, so a token
    // needs all three. The status 500 row carries a readable body, so the status alone must refuse
    // it. Decimals of 37 and 255 decode well and fall to a range check.
    const QList<Case> cases{
        {"a bytes32 symbol", Erc20StandIn::symbolSelector, ScriptedResponse::json(bytes32)},
        {"no code at the address", QString(), ScriptedResponse::json(rpcResult(QStringLiteral("0x")))},
        {"status 500", Erc20StandIn::nameSelector, ScriptedResponse::json(rpcResult(abiString("X")), 500)},
        {"a JSON-RPC error", Erc20StandIn::decimalsSelector, ScriptedResponse::json(rpcError("execution reverted"))},
        {"a null result", Erc20StandIn::nameSelector, ScriptedResponse::json(rpcResult(QJsonValue::Null))},
        {"a result that is no text", Erc20StandIn::decimalsSelector, ScriptedResponse::json(rpcResult(18))},
        {"a body that is no object", Erc20StandIn::nameSelector, ScriptedResponse::json("[1,2]")},
        {"a body that is no JSON", Erc20StandIn::symbolSelector, ScriptedResponse::text("<html>busy</html>")},
        {"a dropped connection", Erc20StandIn::symbolSelector, dropped},
        {"an answer after the time-out", Erc20StandIn::symbolSelector, late},
        {"decimals of 255", Erc20StandIn::decimalsSelector,
         ScriptedResponse::json(rpcResult(QStringLiteral("0x") + abiWord(255)))},
        {"decimals of 37", Erc20StandIn::decimalsSelector,
         ScriptedResponse::json(rpcResult(QStringLiteral("0x") + abiWord(37)))},
    };
    service.callTimeout = std::chrono::milliseconds(150);
    for (const Case& c : cases) {
        // Adding the token again restores its good answers; without this the answer spoiled in the
        // previous round would still be there and could cause the refusal by itself.
        node.addToken(kToken, QStringLiteral("Test Token"), QStringLiteral("TST"), 18);
        auto& answers = node.contracts[kToken.toLower()];
        if (c.selector.isEmpty()) {
            for (ScriptedResponse& answer : answers) answer = c.answer;
        } else {
            answers[c.selector] = c.answer;
        }
        EXPECT_FALSE(await(service.fetchTokenMetadata(kToken, 1, node.url())).has_value()) << c.what;
    }
    // The same contract answering well again reads as a token: the stand-in was the cause.
    node.addToken(kToken, QStringLiteral("Test Token"), QStringLiteral("TST"), 36);
    // 36 is accepted where 37 was refused, which pins the upper limit for decimals.
    EXPECT_EQ(await(service.fetchTokenMetadata(kToken, 1, node.url())).value_or(CustomToken{}).decimals, 36);
    // An empty name is a name.
    node.addToken(kToken, QString(), QStringLiteral("TST"), 6);
    EXPECT_EQ(await(service.fetchTokenMetadata(kToken, 1, node.url())).value_or(CustomToken{}).name, QString());
    // A URL that is no http(s) endpoint sends nothing.
    node.server.clearRequests();
    EXPECT_FALSE(await(service.fetchTokenMetadata(kToken, 1, QStringLiteral("file:///etc/passwd"))).has_value());
    EXPECT_FALSE(await(service.fetchTokenMetadata(kToken, 1, QStringLiteral("not a url"))).has_value());
    EXPECT_TRUE(node.server.requestsTo(QStringLiteral("/rpc")).isEmpty());
}

TEST(ScannedContractAddress, TheAddressIsFoundInsideScannedTexts)
{
    const QString address = QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3");
    struct Case {
        QString text;
        std::optional<QString> address;
    };
    // The address ends after 40 hex digits, so a trailing ffff is cut off. With two addresses in
    // the transfer link, the first one wins and the recipient is not mistaken for the contract.
    // The prefix must be a lower-case 0x, and fewer than 40 digits are no address.
    const QList<Case> cases{
        {address, address},
        {QStringLiteral("  ") + address + QStringLiteral("\n"), address},
        {QStringLiteral("ethereum:") + address + QStringLiteral("@1"), address},
        {QStringLiteral("ethereum:") + address + QStringLiteral("@137/transfer?address=0x") + QString(40, u'1'), address},
        {address + QStringLiteral("ffff"), address},
        {QStringLiteral("0X") + address.mid(2), std::nullopt},
        {QStringLiteral("bitcoin:bc1qexample"), std::nullopt},
        {QStringLiteral("0x1234"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(extractScannedContractAddress(c.text), c.address) << c.text.toStdString();
}

} // namespace
