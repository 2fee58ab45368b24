#include "core/typed_data_signer.h"

#include "core/crypto/keccak.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

using namespace corvane;

namespace {

const QString kMail = QStringLiteral(R"({
  "types": {
    "EIP712Domain": [{"name":"name","type":"string"},{"name":"version","type":"string"},
                     {"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],
    "Person": [{"name":"name","type":"string"},{"name":"wallet","type":"address"}],
    "Mail": [{"name":"from","type":"Person"},{"name":"to","type":"Person"},{"name":"contents","type":"string"}]
  },
  "primaryType": "Mail",
  "domain": {"name":"Ether Mail","version":"1","chainId":1,
             "verifyingContract":"0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"},
  "message": {"from":{"name":"Cow","wallet":"0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"},
              "to":{"name":"Bob","wallet":"0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"},
              "contents":"Hello, Bob!"}
})");

const QString kMailV4 = QStringLiteral(R"({
  "types": {
    "EIP712Domain": [{"name":"name","type":"string"},{"name":"version","type":"string"},
                     {"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],
    "Person": [{"name":"name","type":"string"},{"name":"wallets","type":"address[]"}],
    "Mail": [{"name":"from","type":"Person"},{"name":"to","type":"Person[]"},{"name":"contents","type":"string"}],
    "Group": [{"name":"name","type":"string"},{"name":"members","type":"Person[]"}]
  },
  "domain": {"name":"Ether Mail","version":"1","chainId":1,
             "verifyingContract":"0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"},
  "primaryType": "Mail",
  "message": {
    "from": {"name":"Cow","wallets":["0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826",
                                     "0xDeaDbeefdEAdbeefdEadbEEFdeadbeEFdEaDbeeF"]},
    "to": [{"name":"Bob","wallets":["0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB",
                                   "0xB0BdaBea57B0BDABeA57b0bdABEA57b0BDabEa57",
                                   "0xB0B0b0b0b0b0B000000000000000000000000000"]}],
    "contents": "Hello, Bob!"
  }
})");

// Members left out of a recursive struct hash as 32 zero bytes in v4.
const QString kFamilyTree = QStringLiteral(R"({
  "types": {
    "EIP712Domain": [{"name":"name","type":"string"},{"name":"version","type":"string"},
                     {"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],
    "Person": [{"name":"name","type":"string"},{"name":"mother","type":"Person"},{"name":"father","type":"Person"}]
  },
  "domain": {"name":"Family Tree","version":"1","chainId":1,
             "verifyingContract":"0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"},
  "primaryType": "Person",
  "message": {"name":"Jon","mother":{"name":"Lyanna","father":{"name":"Rickard"}},
              "father":{"name":"Rhaegar","father":{"name":"Aeris II"}}}
})");

QString cowKey()
{
    return HexCodec::encode(keccak256("cow"));
}

QString hex(const QByteArray& bytes)
{
    return HexCodec::encodePrefixed(bytes);
}

template <typename F>
QString errorText(F&& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(TypedDataSignerTest, MailExampleMatchesPublishedHashesAndSignature)
{
    const TypedDataHashes hashes = TypedDataSigner::hashTypedMessage(kMail, TypedDataSignVersion::v3);
    EXPECT_EQ(hex(hashes.domainSeparator), "0xf2cee375fa42b42143804025fc449deafd50cc031ca257e0b194a650a912090f");
    EXPECT_EQ(hex(hashes.messageHash), "0xc52c0ee5d84264471806290a3f2c4cecfc5490626bf912d01f240d7a274b371e");
    EXPECT_EQ(hex(hashes.digest), "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");
    // Without arrays v4 hashes as v3 does.
    EXPECT_EQ(TypedDataSigner::hashTypedMessage(kMail, TypedDataSignVersion::v4), hashes);

    const QString signature = TypedDataSigner::sign(cowKey(), kMail, TypedDataSignVersion::v3);
    EXPECT_EQ(signature, "0x4355c47d63924e8a72e509b65029052eb6c299d53a04e167c5775fd466751c9d"
                         "07299936d304c153f6443dfa05f40ff007d72911b6f72307f996231605b915621c");
    EXPECT_EQ(signature.size(), 132);
}

TEST(TypedDataSignerTest, V4ArraysAndRecursiveStructsMatchPublishedVectors)
{
    const TypedDataHashes mail = TypedDataSigner::hashTypedMessage(kMailV4, TypedDataSignVersion::v4);
    EXPECT_EQ(hex(mail.messageHash), "0xeb4221181ff3f1a83ea7313993ca9218496e424604ba9492bb4052c03d5c3df8");
    EXPECT_EQ(hex(mail.digest), "0xa85c2e2b118698e88db68a8105b794a8cc7cec074e89ef991cb4f5f533819cc2");
    EXPECT_EQ(TypedDataSigner::sign(cowKey(), kMailV4, TypedDataSignVersion::v4),
              "0x65cbd956f2fae28a601bebc9b906cea0191744bd4c4247bcd27cd08f8eb6b71c"
              "78efdf7a31dc9abee78f492292721f362d296cf86b4538e07b51303b67f749061b");

    const TypedDataHashes family = TypedDataSigner::hashTypedMessage(kFamilyTree, TypedDataSignVersion::v4);
    EXPECT_EQ(hex(family.domainSeparator), "0xfacb2c1888f63a780c84c216bd9a81b516fc501a19bae1fc81d82df590bbdc60");
    EXPECT_EQ(hex(family.messageHash), "0xfdc7b6d35bbd81f7fa78708604f57569a10edff2ca329c8011373f0667821a45");
    EXPECT_EQ(hex(family.digest), "0x807773b9faa9879d4971b43856c4d60c2da15c6f8c062bd9d33afefb756de19c");
    EXPECT_EQ(TypedDataSigner::sign(HexCodec::encode(keccak256("dragon")), kFamilyTree, TypedDataSignVersion::v4),
              "0xf2ec61e636ff7bb3ac8bc2a4cc2c8b8f635dd1b2ec8094c963128b358e79c85c"
              "5ca6dd637ed7e80f0436fe8fce39c0e5f2082c9517fe677cc2917dcd6c84ba881c");

    // v3 has no arrays.
    EXPECT_EQ(errorText([] { TypedDataSigner::hash(kMailV4, TypedDataSignVersion::v3); }),
              "Arrays are unimplemented in encodeData; use V4 extension");
}

TEST(TypedDataSignerTest, LegacyVectors)
{
    struct Case {
        const char* payload;
        const char* hash;
    };
    const Case cases[] = {
        {R"([{"type":"string","name":"message","value":"Hi, Alice!"}])",
         "0x14b9f24872e28cc49e72dc104d7380d8e0ba84a3fe2e712704bcac66a5702bd5"},
        {R"([{"type":"string","name":"message","value":"Hi, Alice!"},{"type":"uint8","name":"value","value":10}])",
         "0xf7ad23226db5c1c00ca0ca1468fd49c8f8bbc1489bc1c382de5adc557a69c229"},
        {R"([{"type":"bytes","name":"message","value":"0xdeadbeaf"}])",
         "0x6c69d03412450b174def7d1e48b3bcbbbd8f51df2e76e2c5b3a5d951125be3a9"},
        // A single entry object is accepted as a one-entry list.
        {R"({"type":"string","name":"message","value":"Hi, Alice!"})",
         "0x14b9f24872e28cc49e72dc104d7380d8e0ba84a3fe2e712704bcac66a5702bd5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(TypedDataSigner::hash(QString::fromUtf8(c.payload), TypedDataSignVersion::v1)), c.hash)
            << c.payload;
    }
    EXPECT_EQ(TypedDataSigner::sign("4af1bceebf7f3634ec3cff8a2c38e51178d5d4ce585c52d6043e5e2cc3418bb0",
                                    QString::fromUtf8(cases[0].payload), TypedDataSignVersion::v1),
              "0x49e75d475d767de7fcc67f521e0d86590723d872e6111e51c393e8c1e2f21d03"
              "2dfaf5833af158915f035db6af4f37bf2d5d29781cd81f28a44c5cb4b9d241531b");
}

TEST(TypedDataSignerTest, LargeNumbersHashFromTheirDigits)
{
    // 2^53 + 1 and 2^64 + 1 round in a double; written as text they are the exact values.
    const auto payload = [](const QString& amount, const QString& nonce) {
        return QStringLiteral(R"({"types":{"EIP712Domain":[{"name":"chainId","type":"uint256"}],
            "Permit":[{"name":"amount","type":"uint256"},{"name":"nonce","type":"uint64"},{"name":"delta","type":"int128"}]},
            "primaryType":"Permit","domain":{"chainId":1},
            "message":{"amount":%1,"nonce":%2,"delta":-170141183460469231731687303715884105728}})")
            .arg(amount, nonce);
    };
    const QByteArray asNumbers =
        TypedDataSigner::hash(payload("18446744073709551617", "9007199254740993"), TypedDataSignVersion::v4);
    const QByteArray asTexts =
        TypedDataSigner::hash(payload("\"18446744073709551617\"", "\"0x20000000000001\""), TypedDataSignVersion::v4);
    EXPECT_EQ(asNumbers, asTexts);
    const QByteArray rounded =
        TypedDataSigner::hash(payload("18446744073709551616", "9007199254740992"), TypedDataSignVersion::v4);
    EXPECT_NE(asNumbers, rounded);

    // The struct hash follows from the words by hand: typeHash, the two integers, int128 min.
    const QByteArray typeHash = keccak256("Permit(uint256 amount,uint64 nonce,int128 delta)");
    const QByteArray words = typeHash + HexCodec::decode(u"0000000000000000000000000000000000000000000000010000000000000001") +
                             HexCodec::decode(u"0000000000000000000000000000000000000000000000000020000000000001") +
                             HexCodec::decode(u"ffffffffffffffffffffffffffffffff80000000000000000000000000000000");
    const TypedDataHashes hashes =
        TypedDataSigner::hashTypedMessage(payload("18446744073709551617", "9007199254740993"), TypedDataSignVersion::v4);
    EXPECT_EQ(hashes.messageHash, keccak256(words));

    // Out of range for the type, or not a plain integer: refused, never wrapped or rounded.
    for (const QString& bad : {QStringLiteral("18446744073709551616"), QStringLiteral("1e3"),
                               QStringLiteral("1.5"), QStringLiteral("\"12abc\"")}) {
        EXPECT_THROW(TypedDataSigner::hash(payload("1", bad), TypedDataSignVersion::v4), FormatError) << bad.toStdString();
    }
}

TEST(TypedDataSignerTest, KeyAndPayloadNormalisation)
{
    const QString key = cowKey();
    const QString reference = TypedDataSigner::sign(key, kMail, TypedDataSignVersion::v3);
    EXPECT_EQ(TypedDataSigner::sign("  0X" + key.toUpper() + " \n", "\n " + kMail + " ", TypedDataSignVersion::v3),
              reference);
    // Deterministic nonces: signing again gives the same text.
    EXPECT_EQ(TypedDataSigner::sign(key, kMail, TypedDataSignVersion::v3), reference);

    for (const QString& badKey : {key.left(63), key + "0", QString(64, u'0'), key.left(62) + "zz"}) {
        const QString text = errorText([&] { TypedDataSigner::sign(badKey, kMail, TypedDataSignVersion::v3); });
        EXPECT_EQ(text, "Invalid private key format for typed-data signing");
        EXPECT_FALSE(text.contains(key.left(16)));
    }
    EXPECT_EQ(errorText([&] { TypedDataSigner::sign(key, "  \t", TypedDataSignVersion::v4); }),
              "Typed data payload is empty");
    EXPECT_THROW(TypedDataSigner::sign(key, "{not json", TypedDataSignVersion::v4), FormatError);
    EXPECT_EQ(errorText([&] { TypedDataSigner::sign(key, R"({"types":{}})", TypedDataSignVersion::v4); }),
              "jsonData format is not corresponding to TypedMessage");
    EXPECT_EQ(errorText([&] { TypedDataSigner::sign(key, "[]", TypedDataSignVersion::v1); }),
              "jsonData format is not corresponding to EIP712TypedData");
    EXPECT_EQ(errorText([&] { TypedDataSigner::sign(key, R"([{"type":"string","value":"x"}])", TypedDataSignVersion::v1); }),
              "jsonData format is not corresponding to EIP712TypedData");

    // Hostile nesting is refused, not recursed into.
    EXPECT_THROW(TypedDataSigner::sign(key, QString(100000, u'[') + QString(100000, u']'), TypedDataSignVersion::v1),
                 FormatError);

    // Compact re-encoding keeps member order and the digits of numbers.
    EXPECT_EQ(TypedDataSigner::normalizeTypedData(R"( { "b" : 1, "a" : [ 18446744073709551617 , "x" ] } )"),
              R"({"b":1,"a":[18446744073709551617,"x"]})");
}

TEST(TypedDataSignerTest, RequestParamsNormaliseToTheSamePayload)
{
    const QString key = cowKey();
    const QString reference = TypedDataSigner::sign(key, kMail, TypedDataSignVersion::v4);
    const QJsonObject decoded = QJsonDocument::fromJson(kMail.toUtf8()).object();
    EXPECT_EQ(TypedDataSigner::sign(key, TypedDataSigner::normalizePayload(decoded), TypedDataSignVersion::v4),
              reference);
    EXPECT_EQ(TypedDataSigner::sign(key, TypedDataSigner::normalizePayload(QJsonValue(kMail)), TypedDataSignVersion::v4),
              reference);
    // Raw param JSON: an object as is, or a JSON string holding the payload.
    const QByteArray quoted = QJsonDocument(QJsonArray{kMail}).toJson(QJsonDocument::Compact);
    EXPECT_EQ(TypedDataSigner::normalizePayloadJson(quoted.mid(1, quoted.size() - 2)),
              TypedDataSigner::normalizeTypedData(kMail));
    EXPECT_EQ(TypedDataSigner::normalizePayloadJson(kMail.toUtf8()), TypedDataSigner::normalizeTypedData(kMail));

    for (const QJsonValue& bad : {QJsonValue(42), QJsonValue(true), QJsonValue()}) {
        EXPECT_EQ(errorText([&] { TypedDataSigner::normalizePayload(bad); }), "Invalid typed data payload");
    }
    EXPECT_EQ(errorText([] { TypedDataSigner::normalizePayloadJson("12"); }), "Invalid typed data payload");
    EXPECT_EQ(typedDataSignVersionForMethod(u"eth_signTypedData"), TypedDataSignVersion::v1);
    EXPECT_EQ(typedDataSignVersionForMethod(u"eth_signTypedData_v3"), TypedDataSignVersion::v3);
    EXPECT_EQ(typedDataSignVersionForMethod(u"eth_signTypedData_v4"), TypedDataSignVersion::v4);
    EXPECT_EQ(toString(TypedDataSignVersion::v3), "TypedDataSignVersion.v3");
}
