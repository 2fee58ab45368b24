// Inputs as a hostile node, dApp, deep link or paste would send them. Each must be refused
// by its length or budget before any heavy work; none is timed (bench/ measures that).
#include "core/encoding/abi_codec.h"
#include "core/encoding/rlp.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/multichain/base58_codec.h"
#include "core/multichain/payment_uri_parser.h"
#include "core/typed_data_signer.h"
#include "core/validation/address_validation.h"
#include "models/transaction_model.h"
#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <QJsonObject>
#include <QJsonValue>
#include <functional>
#include <tuple>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

constexpr qsizetype kMegabyte = 1 << 20;

const QString kBtc = QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");

QByteArray word(quint64 value)
{
    QByteArray w(32, '\0');
    for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return w;
}

// `uint256[][][]` data whose every offset at one level points at the same array of the
// next: about 3·n words that would decode to n³ values.
QByteArray sharedOffsetsBlob(quint64 n)
{
    QByteArray data = word(32);  // the outer array follows the head
    data += word(n);
    for (quint64 i = 0; i < n; ++i) data += word(32 * n);  // every item: the one middle array
    data += word(n);
    for (quint64 i = 0; i < n; ++i) data += word(32 * n);  // every item: the one inner array
    data += word(n);
    for (quint64 i = 0; i < n; ++i) data += word(7);
    return data;
}

struct Hostile {
    const char* name;
    std::function<bool()> refused;
};

bool throwsFormatError(const std::function<void()>& run)
{
    try {
        run();
    } catch (const FormatError&) {
        return true;
    } catch (const InvalidArgumentError&) {
        return true;
    }
    return false;
}

TEST(HostileInput, EveryParserRefusesByLengthOrBudget)
{
    const QString digits(kMegabyte, u'7');
    const QString zerosThenOne = QString(kMegabyte, u'0') + u'1';
    const QString base58(kMegabyte, u'z');
    const QString hex40 = QStringLiteral("0x") + QString(40, u'f');
    const QString hex65 = QStringLiteral("0x1") + QString(64, u'0');
    const QByteArray bigJsonNumber = QByteArray(kMegabyte, '9');

    const std::vector<Hostile> cases = {
        // Numbers: capped at the digits 256 bits need.
        {"1 MB decimal digits", [&] { return !parseBigIntDecimal(digits).has_value(); }},
        {"79 decimal digits", [&] { return !parseBigIntDecimal(QString(79, u'1')).has_value(); }},
        {"65 hex digits", [&] { return !parseBigIntHex(hex65).has_value(); }},
        {"a second 0x prefix", [&] { return !parseBigIntHex(u"0x0x12").has_value(); }},
        {"1 MB amount", [&] { return !tryParseDecimalToAtomicUnits(digits, 18).has_value(); }},
        {"1 MB fraction beyond 77 decimals", [&] { return !tryParseDecimalToAtomicUnits(QStringLiteral("1.") + digits, 78).has_value(); }},
        {"amount of 61 whole digits at 18 decimals",
         [&] { return !tryParseDecimalToAtomicUnits(QString(61, u'1'), 18).has_value(); }},
        {"1 MB quantity text", [&] { return throwsFormatError([&] { parseJsonRpcQuantity(QJsonValue(digits)); }); }},
        {"1 MB of leading zeros", [&] { return throwsFormatError([&] { parseJsonRpcQuantity(QJsonValue(zerosThenOne)); }); }},
        {"1 MB JSON number", [&] { return throwsFormatError([&] { parseJsonRpcQuantityJson(bigJsonNumber); }); }},
        {"exponent beyond 256 bits", [&] { return throwsFormatError([&] { parseJsonRpcQuantityJson("1e9999"); }); }},
        {"65-digit hex quantity", [&] { return throwsFormatError([&] { parseJsonRpcQuantity(QJsonValue(hex65)); }); }},
        {"40-digit hex for a 64-bit field", [&] { return !evm::parseHexInt(QJsonValue(hex40)).has_value(); }},
        {"0x0x quantity", [&] { return throwsFormatError([&] { parseJsonRpcQuantity(QJsonValue("0x0x12")); }); }},
        // Base58: refused by length before the quadratic decode.
        {"1 MB Base58", [&] { return !Base58Codec::decode(base58, Base58Codec::kMaxKeyOrAddressLength).has_value(); }},
        {"1 MB Base58Check", [&] { return !Base58Codec::decodeCheck(base58, Base58Codec::kMaxKeyOrAddressLength); }},
        {"1 MB Base58 key", [&] {
             return throwsFormatError([&] { Base58Codec::decodeOrThrow(base58, Base58Codec::kMaxKeyOrAddressLength); });
         }},
        {"1 MB Solana address", [&] { return !AddressValidation::isValidSolanaAddress(base58); }},
        {"1 MB pasted payment text", [&] { return !PaymentUriParser::tryParse(base58).has_value(); }},
        // ABI: zero-size elements and shared offsets.
        {"()[]", [] { return throwsFormatError([] { AbiType::parse(u"()[]"); }); }},
        {"()[4096][4096]", [] { return throwsFormatError([] { AbiType::parse(u"()[4096][4096]"); }); }},
        {"(())[2]", [] { return throwsFormatError([] { AbiType::parse(u"(())[2]"); }); }},
        {"uint and 50,000 []", [] {
             return throwsFormatError([] { AbiType::parse(QStringLiteral("uint") + QStringLiteral("[]").repeated(50000)); });
         }},
        {"nested shared ABI offsets", [] {
             const std::vector<AbiType> types{AbiType::parse(u"uint256[][][]")};
             return throwsFormatError([&] { AbiCodec::decode(types, sharedOffsetsBlob(1000)); });
         }},
        {"a count beyond the data", [] {
             const std::vector<AbiType> types{AbiType::parse(u"uint256[]")};
             return throwsFormatError([&] { AbiCodec::decode(types, word(32) + word(0xffffffff)); });
         }},
        {"a fixed array beyond the data", [] {
             const std::vector<AbiType> types{AbiType::parse(u"uint256[500000]")};
             return throwsFormatError([&] { AbiCodec::decode(types, word(1)); });
         }},
        // RLP: an item budget and 256-bit integers.
        {"1 MB of empty RLP lists", [] {
             // One list of 1,048,575 empty lists.
             const QByteArray data = QByteArray::fromHex("fa0fffff") + QByteArray(0x0fffff, '\xc0');
             return throwsFormatError([&] { Rlp::decode(data); });
         }},
        {"a 33-byte RLP integer", [] {
             return throwsFormatError([] { RlpItem::fromBytes(QByteArray(33, '\x01')).toUint(); });
         }},
        // Typed data: one value per key, one member per field name.
        {"repeated typed-data keys", [] {
             const QString payload = QStringLiteral(
                 R"({"types":{"EIP712Domain":[],"M":[{"name":"v","type":"uint256"}]},"primaryType":"M",)"
                 R"("domain":{},"message":{"v":1,"v":1000000}})");
             return throwsFormatError([&] { TypedDataSigner::hash(payload, TypedDataSignVersion::v4); });
         }},
        {"repeated struct field names", [] {
             const QString payload = QStringLiteral(
                 R"({"types":{"EIP712Domain":[],"M":[{"name":"v","type":"uint256"},{"name":"v","type":"uint256"}]},)"
                 R"("primaryType":"M","domain":{},"message":{"v":1}})");
             return throwsFormatError([&] { TypedDataSigner::hash(payload, TypedDataSignVersion::v4); });
         }},
        {"typed-data type with 50,000 []", [] {
             const QString type = QStringLiteral("uint") + QStringLiteral("[]").repeated(50000);
             const QString legacy = QStringLiteral(R"([{"type":"%1","name":"a","value":[]}])").arg(type);
             const QString v4 = QStringLiteral(R"({"types":{"EIP712Domain":[],"M":[{"name":"a","type":"%1"}]},)"
                                               R"("primaryType":"M","domain":{},"message":{"a":[]}})")
                                    .arg(type);
             return throwsFormatError([&] { TypedDataSigner::hash(legacy, TypedDataSignVersion::v1); })
                    && throwsFormatError([&] { TypedDataSigner::hash(v4, TypedDataSignVersion::v4); });
         }},
        {"bytes that are not UTF-8 at the end of a string", [] {
             return throwsFormatError([] { TypedDataSigner::normalizePayloadJson(QByteArray("\"\xf3")); })
                    && throwsFormatError([] { TypedDataSigner::normalizeTypedData(QString::fromLatin1("\"\xf3")); });
         }},
        // Payment URIs: one bad escape refuses the whole request.
        {"%ZZ beside req-", [] {
             return !PaymentUriParser::tryParse(QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?req-x=1&label=%ZZ"));
         }},
        {"%ZZ beside the amount", [] {
             return !PaymentUriParser::tryParse(QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=1&label=%ZZ"));
         }},
        {"1 MB of digits as an amount", [&] {
             return !PaymentUriParser::tryParse(QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=") + digits);
         }},
    };
    for (const Hostile& c : cases) EXPECT_TRUE(c.refused()) << c.name;
}

TEST(HostileInput, HonestNeighboursOfTheHostileCasesStillRead)
{
    EXPECT_EQ(parseBigIntDecimal(QString(78, u'9')), BigInt(std::string(78, '9')));
    EXPECT_EQ(parseBigIntHex(QStringLiteral("0x") + QString(64, u'f')), (BigInt(1) << 256) - 1);
    EXPECT_EQ(evm::parseHexInt(QJsonValue(QStringLiteral("0x") + QString(30, u'0') + QStringLiteral("7fffffffffffffff"))),
              std::optional<qint64>(9223372036854775807LL));
    EXPECT_EQ(Base58Codec::decode(QString(112, u'1'), Base58Codec::kMaxKeyOrAddressLength), QByteArray(112, '\0'));
    EXPECT_EQ(tryParseDecimalToAtomicUnits(QString(78, u'9'), 0), BigInt(std::string(78, '9')));
    EXPECT_EQ(tryParseDecimalToAtomicUnits(QString(1000, u'0') + QStringLiteral("1.5"), 18), BigInt("1500000000000000000"));
    EXPECT_EQ(tryParseDecimalToAtomicUnits(QStringLiteral("1"), 77), pow10(77));
    EXPECT_EQ(TransactionModel::fromJson(QJsonObject{{"hash", "h"}, {"tokenDecimals", 77}}).tokenDecimals, 77);
    EXPECT_EQ(TransactionModel::fromJson(QJsonObject{{"hash", "h"}, {"tokenDecimals", 78}}).tokenDecimals, std::nullopt);
    EXPECT_EQ(RlpItem::fromBytes(QByteArray(32, '\xff')).toUint(), (BigInt(1) << 256) - 1);

    // Exact integers from decimal text in plain or exponent form.
    const std::vector<std::tuple<const char*, bool, std::optional<BigInt>>> numbers{
        {"2.014e18", false, BigInt("2014000000000000000")}, {"1E+3", false, BigInt(1000)},
        {"0.000e5", false, BigInt(0)},                      {"150e-2", false, std::nullopt},
        {"150e-2", true, BigInt(1)},                        {"1.5", false, std::nullopt},
        {"1.50e1", false, BigInt(15)},                      {"-1", false, std::nullopt},
        {"1e78", false, std::nullopt},                      {"1e77", false, pow10(77)},
        {"e5", false, std::nullopt},                        {"1e", false, std::nullopt},
    };
    for (const auto& [text, truncate, expected] : numbers) {
        EXPECT_EQ(parseDecimalNumberAsInteger(QString::fromLatin1(text), truncate), expected) << text;
    }

    EXPECT_NO_THROW(AbiType::parse(u"()"));  // the parameters of a call without arguments
    EXPECT_NO_THROW(AbiType::parse(u"(())"));
    EXPECT_NO_THROW(AbiType::parse(QStringLiteral("uint") + QStringLiteral("[]").repeated(32)));

    // The shared blob's honest twin: the same values, each array written once.
    const std::vector<AbiType> types{AbiType::parse(u"uint256[][]")};
    const QByteArray honest = word(32) + word(2) + word(64) + word(128) + word(1) + word(5) + word(1) + word(6);
    const std::vector<AbiValue> values = AbiCodec::decode(types, honest);
    ASSERT_EQ(values.size(), 1u);
    ASSERT_EQ(values[0].items().size(), 2u);
    EXPECT_EQ(values[0].items()[1].items()[0].integer(), BigInt(6));
    // A little sharing stays within the budget: two heads naming one array.
    const QByteArray shared = word(32) + word(2) + word(64) + word(64) + word(1) + word(5);
    EXPECT_EQ(AbiCodec::decode(types, shared)[0].items()[1].items()[0].integer(), BigInt(5));
}

} // namespace
