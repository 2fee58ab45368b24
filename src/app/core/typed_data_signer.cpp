#include "core/typed_data_signer.h"

#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/abi_codec.h"
#include "core/encoding/abi_type.h"
#include "core/encoding/abi_value.h"
#include "core/encoding/hex_codec.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <map>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <vector>

namespace corvane {

namespace {

const QString kKeyFormatError = QStringLiteral("Invalid private key format for typed-data signing");
const QString kEmptyPayload = QStringLiteral("Typed data payload is empty");
const QString kNotJson = QStringLiteral("jsonData format must be correct");
const QString kNotTypedMessage = QStringLiteral("jsonData format is not corresponding to TypedMessage");
const QString kNotLegacy = QStringLiteral("jsonData format is not corresponding to EIP712TypedData");

// A JSON tree that keeps numbers as the text the sender wrote and members in their order:
// typed data is hashed from those digits, and a double would silently round them.
struct JsonNode {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    QString text;  // number digits or string content
    std::vector<JsonNode> items;
    std::vector<std::pair<QString, JsonNode>> members;

    bool isObject() const { return kind == Kind::object; }
    bool isArray() const { return kind == Kind::array; }
    bool isString() const { return kind == Kind::string; }
    bool isNumber() const { return kind == Kind::number; }

    const JsonNode* member(QStringView name) const
    {
        for (const auto& [key, value] : members) {
            if (key == name) return &value;
        }
        return nullptr;
    }
};

class TreeBuilder {
public:
    static constexpr std::size_t kMaxDepth = 256;

    JsonNode root;

    bool Null() { return add(JsonNode{}); }
    bool Bool(bool b)
    {
        JsonNode n;
        n.kind = JsonNode::Kind::boolean;
        n.boolean = b;
        return add(std::move(n));
    }
    // With kParseNumbersAsStringsFlag every number arrives through RawNumber.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        JsonNode n;
        n.kind = JsonNode::Kind::number;
        n.text = QString::fromUtf8(str, length);
        return add(std::move(n));
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        JsonNode n;
        n.kind = JsonNode::Kind::string;
        n.text = QString::fromUtf8(str, length);
        return add(std::move(n));
    }
    bool StartObject()
    {
        JsonNode n;
        n.kind = JsonNode::Kind::object;
        return open(std::move(n));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        m_pendingKey = QString::fromUtf8(str, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        m_open.pop_back();
        return true;
    }
    bool StartArray()
    {
        JsonNode n;
        n.kind = JsonNode::Kind::array;
        return open(std::move(n));
    }
    bool EndArray(rapidjson::SizeType)
    {
        m_open.pop_back();
        return true;
    }

private:
    JsonNode* place(JsonNode&& node)
    {
        if (m_open.empty()) {
            root = std::move(node);
            return &root;
        }
        JsonNode* parent = m_open.back();
        if (parent->isArray()) {
            parent->items.push_back(std::move(node));
            return &parent->items.back();
        }
        parent->members.emplace_back(m_pendingKey, std::move(node));
        return &parent->members.back().second;
    }
    bool add(JsonNode&& node)
    {
        place(std::move(node));
        return true;
    }
    bool open(JsonNode&& node)
    {
        // Payloads come from web pages: bound the nesting so hashing and teardown, which
        // recurse, cannot exhaust the stack.
        if (m_open.size() >= kMaxDepth) return false;
        // Ancestors on the stack never move: only the innermost open container grows.
        m_open.push_back(place(std::move(node)));
        return true;
    }

    std::vector<JsonNode*> m_open;
    QString m_pendingKey;
};

JsonNode parseExact(QByteArrayView utf8)
{
    TreeBuilder builder;
    rapidjson::Reader reader;
    const QByteArray copy = utf8.toByteArray();  // the reader wants a terminated buffer
    rapidjson::StringStream stream(copy.constData());
    const auto result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag |
                                     rapidjson::kParseIterativeFlag>(
        stream, builder);
    if (result.IsError()) {
        throw FormatError(QStringLiteral("Invalid JSON: %1 (at offset %2)")
                              .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
                              .arg(result.Offset()));
    }
    // The reader stops after the first value; anything but blanks after it is not JSON.
    for (qsizetype i = static_cast<qsizetype>(stream.Tell()); i < copy.size(); ++i) {
        const char c = copy[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            throw FormatError(QStringLiteral("Invalid JSON: trailing data (at offset %1)").arg(i));
        }
    }
    return std::move(builder.root);
}

void writeNode(rapidjson::Writer<rapidjson::StringBuffer>& writer, const JsonNode& node)
{
    switch (node.kind) {
    case JsonNode::Kind::null: writer.Null(); break;
    case JsonNode::Kind::boolean: writer.Bool(node.boolean); break;
    case JsonNode::Kind::number: {
        const QByteArray digits = node.text.toUtf8();
        writer.RawValue(digits.constData(), static_cast<rapidjson::SizeType>(digits.size()), rapidjson::kNumberType);
        break;
    }
    case JsonNode::Kind::string: {
        const QByteArray s = node.text.toUtf8();
        writer.String(s.constData(), static_cast<rapidjson::SizeType>(s.size()));
        break;
    }
    case JsonNode::Kind::array:
        writer.StartArray();
        for (const auto& item : node.items) writeNode(writer, item);
        writer.EndArray();
        break;
    case JsonNode::Kind::object:
        writer.StartObject();
        for (const auto& [key, value] : node.members) {
            const QByteArray k = key.toUtf8();
            writer.Key(k.constData(), static_cast<rapidjson::SizeType>(k.size()));
            writeNode(writer, value);
        }
        writer.EndObject();
        break;
    }
}

QString encodeCompact(const JsonNode& node)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeNode(writer, node);
    return QString::fromUtf8(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

SecretBytes normalizePrivateKey(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) digits = digits.mid(2);
    if (digits.size() != 64) throw InvalidArgumentError(kKeyFormatError);
    SecretBytes key(32);
    for (qsizetype i = 0; i < 32; ++i) {
        int byte = 0;
        for (qsizetype j = 0; j < 2; ++j) {
            const char16_t c = digits[i * 2 + j].unicode();
            int d;
            if (c >= u'0' && c <= u'9') d = c - u'0';
            else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
            else throw InvalidArgumentError(kKeyFormatError);
            byte = byte * 16 + d;
        }
        key.data()[i] = static_cast<std::uint8_t>(byte);
    }
    // Zero or a value at or above the curve order is no key (and would sign garbage).
    if (!Secp256k1::isValidPrivateKey(key.view())) throw InvalidArgumentError(kKeyFormatError);
    return key;
}

// ---- values ---------------------------------------------------------------------------

[[noreturn]] void typeError(const QString& what)
{
    throw FormatError(what);
}

AbiType parseAtomicType(const QString& name)
{
    try {
        return AbiType::parse(name);
    } catch (const AppError&) {
        typeError(QStringLiteral("Unsupported or invalid type: %1").arg(name));
    }
}

// Integers come as JSON numbers or as decimal or 0x-hex text; nothing else is an integer
// (no exponents, fractions or blanks: "1e3" must not be signed as some other amount).
BigInt integerOf(const JsonNode& value, const QString& field)
{
    if (value.isNumber() || value.isString()) {
        const QString t = value.text;
        std::optional<BigInt> parsed;
        if (t.startsWith(u"0x") || t.startsWith(u"0X")) parsed = parseBigIntHex(t);
        else if (t.startsWith(u"-0x") || t.startsWith(u"-0X")) {
            parsed = parseBigIntHex(QStringView(t).mid(1));
            if (parsed) parsed = BigInt(-*parsed);
        } else parsed = parseBigIntDecimal(t);
        if (parsed) return *parsed;
    }
    typeError(QStringLiteral("Invalid integer value for field %1").arg(field));
}

QByteArray hexBytesOf(const JsonNode& value, const QString& field)
{
    if (value.isString() && (value.text.startsWith(u"0x") || value.text.startsWith(u"0X"))) {
        QString digits = value.text.mid(2);
        if (digits.size() % 2 == 1) digits.prepend(u'0');
        if (auto bytes = HexCodec::tryDecode(digits)) return *bytes;
    }
    typeError(QStringLiteral("Invalid hexadecimal value for field %1").arg(field));
}

// A number given where bytes are expected stands for its big-endian bytes.
QByteArray numberBytes(const JsonNode& value, const QString& field)
{
    const BigInt n = integerOf(value, field);
    if (n < 0) typeError(QStringLiteral("Invalid integer value for field %1").arg(field));
    if (n == 0) return {};
    QString hex = toHexString(n);
    if (hex.size() % 2 == 1) hex.prepend(u'0');
    return HexCodec::decode(hex);
}

bool isHexText(const JsonNode& value)
{
    if (!value.isString() || !(value.text.startsWith(u"0x") || value.text.startsWith(u"0X"))) return false;
    return HexCodec::tryDecode(value.text.size() % 2 == 0 ? value.text : QStringLiteral("0x0") + value.text.mid(2))
        .has_value();
}

AbiValue abiValueOf(const AbiType& type, const JsonNode& value, const QString& field)
{
    switch (type.kind()) {
    case AbiType::Kind::unsignedInt:
    case AbiType::Kind::signedInt: return AbiValue::fromInteger(integerOf(value, field));
    case AbiType::Kind::boolean:
        if (value.kind == JsonNode::Kind::boolean) return AbiValue::fromBool(value.boolean);
        // Only unambiguous forms: the text "false" must never be signed as true.
        if (value.isNumber() && (value.text == u"0" || value.text == u"1")) return AbiValue::fromBool(value.text == u"1");
        typeError(QStringLiteral("Invalid boolean value for field %1").arg(field));
    case AbiType::Kind::address: {
        const BigInt n = value.isString() && !isHexText(value) ? BigInt(-1) : integerOf(value, field);
        if (n < 0 || n >= (BigInt(1) << 160)) typeError(QStringLiteral("Invalid address value for field %1").arg(field));
        QString hex = toHexString(n).rightJustified(40, u'0');
        return AbiValue::fromAddress(QByteArrayView(HexCodec::decode(hex)));
    }
    case AbiType::Kind::fixedBytes: {
        QByteArray bytes = value.isNumber() ? numberBytes(value, field) : hexBytesOf(value, field);
        if (bytes.size() > type.length()) typeError(QStringLiteral("Value too long for field %1").arg(field));
        bytes.append(QByteArray(type.length() - bytes.size(), '\0'));  // bytesN is left-aligned
        return AbiValue::fromBytes(bytes);
    }
    case AbiType::Kind::bytes:
        if (value.isNumber()) return AbiValue::fromBytes(numberBytes(value, field));
        return AbiValue::fromBytes(hexBytesOf(value, field));
    case AbiType::Kind::string:
        if (!value.isString()) typeError(QStringLiteral("Invalid string value for field %1").arg(field));
        return AbiValue::fromString(value.text);
    case AbiType::Kind::array:
    case AbiType::Kind::fixedArray: {
        if (!value.isArray()) typeError(QStringLiteral("Invalid array value for field %1").arg(field));
        std::vector<AbiValue> items;
        for (const auto& item : value.items) items.push_back(abiValueOf(type.element(), item, field));
        return AbiValue::fromList(std::move(items));
    }
    case AbiType::Kind::tuple: break;
    }
    typeError(QStringLiteral("Unsupported or invalid type for field %1").arg(field));
}

// ---- legacy (v1) ------------------------------------------------------------------------

QByteArray legacyHash(const JsonNode& root)
{
    std::vector<const JsonNode*> entries;
    if (root.isArray()) {
        for (const auto& item : root.items) entries.push_back(&item);
    } else if (root.isObject()) {
        entries.push_back(&root);
    }
    if (entries.empty()) throw FormatError(kNotLegacy);

    std::vector<AbiType> schemaTypes;
    std::vector<AbiValue> schema;
    std::vector<AbiType> types;
    std::vector<AbiValue> values;
    for (const JsonNode* entry : entries) {
        const JsonNode* type = entry->isObject() ? entry->member(u"type") : nullptr;
        const JsonNode* name = entry->isObject() ? entry->member(u"name") : nullptr;
        const JsonNode* value = entry->isObject() ? entry->member(u"value") : nullptr;
        if (!type || !type->isString() || !name || !name->isString() || name->text.isEmpty() || !value) {
            throw FormatError(kNotLegacy);
        }
        const AbiType abiType = parseAtomicType(type->text);
        schemaTypes.push_back(AbiType::string());
        schema.push_back(AbiValue::fromString(type->text + u' ' + name->text));
        types.push_back(abiType);
        values.push_back(abiValueOf(abiType, *value, name->text));
    }
    QByteArray packed = keccak256(AbiCodec::encodePacked(schemaTypes, schema));
    try {
        packed += keccak256(AbiCodec::encodePacked(types, values));
    } catch (const InvalidArgumentError& e) {
        throw FormatError(e.message());
    }
    return keccak256(packed);
}

// ---- EIP-712 (v3, v4) -------------------------------------------------------------------

struct Field {
    QString name;
    QString type;
};
using TypeTable = std::map<QString, std::vector<Field>>;

QString baseTypeName(const QString& type)
{
    qsizetype end = 0;
    while (end < type.size() && (type[end].isLetterOrNumber() || type[end] == u'_')) ++end;
    return type.left(end);
}

class Eip712Hasher {
public:
    Eip712Hasher(TypeTable types, TypedDataSignVersion version) : m_types(std::move(types)), m_version(version) {}

    QByteArray hashStruct(const QString& type, const JsonNode* data) const
    {
        return keccak256(encodeData(type, data));
    }

private:
    void dependencies(const QString& type, QStringList& found) const
    {
        const QString base = baseTypeName(type);
        if (found.contains(base) || !m_types.contains(base)) return;
        found.append(base);
        for (const Field& f : m_types.at(base)) dependencies(f.type, found);
    }

    QString encodeType(const QString& primary) const
    {
        QStringList deps;
        dependencies(primary, deps);
        deps.removeAll(primary);
        std::sort(deps.begin(), deps.end());
        deps.prepend(primary);
        QString out;
        for (const QString& t : deps) {
            QStringList parts;
            const auto it = m_types.find(t);
            if (it != m_types.end()) {
                for (const Field& f : it->second) parts.append(f.type + u' ' + f.name);
            }
            out += t + u'(' + parts.join(u',') + u')';
        }
        return out;
    }

    QByteArray encodeData(const QString& type, const JsonNode* data) const
    {
        if (!data || !data->isObject()) typeError(QStringLiteral("Invalid struct value of type %1").arg(type));
        QByteArray out = keccak256(encodeType(type).toUtf8());
        const auto it = m_types.find(type);
        if (it == m_types.end()) typeError(QStringLiteral("Unsupported or invalid type: %1").arg(type));
        for (const Field& f : it->second) {
            const JsonNode* value = data->member(f.name);
            // v3 leaves absent members out of the encoding, as its published form does.
            if (m_version == TypedDataSignVersion::v3 && !value) continue;
            out += encodeField(f.name, f.type, value);
        }
        return out;
    }

    QByteArray encodeField(const QString& name, const QString& type, const JsonNode* value) const
    {
        if (m_types.contains(type)) {
            if (m_version == TypedDataSignVersion::v4 && (!value || value->kind == JsonNode::Kind::null)) {
                return QByteArray(32, '\0');
            }
            return hashStruct(type, value);
        }
        if (!value) typeError(QStringLiteral("Missing value for field %1 of type %2").arg(name, type));
        if (type == u"bytes") {
            if (value->isNumber()) return keccak256(numberBytes(*value, name));
            if (isHexText(*value)) return keccak256(hexBytesOf(*value, name));
            if (value->isString()) return keccak256(value->text.toUtf8());
            typeError(QStringLiteral("Invalid bytes value for field %1").arg(name));
        }
        if (type == u"string") {
            if (value->isNumber()) return keccak256(numberBytes(*value, name));
            if (value->isString()) return keccak256(value->text.toUtf8());
            if (value->kind == JsonNode::Kind::null) return keccak256(QByteArray());
            typeError(QStringLiteral("Invalid string value for field %1").arg(name));
        }
        if (type.endsWith(u']')) {
            if (m_version == TypedDataSignVersion::v3) {
                typeError(QStringLiteral("Arrays are unimplemented in encodeData; use V4 extension"));
            }
            if (!value->isArray()) typeError(QStringLiteral("Invalid array value for field %1").arg(name));
            const QString element = type.left(type.lastIndexOf(u'['));
            QByteArray words;
            for (const auto& item : value->items) words += encodeField(name, element, &item);
            return keccak256(words);
        }
        const AbiType abiType = parseAtomicType(type);
        if (abiType.isDynamic() || abiType.kind() == AbiType::Kind::tuple) {
            typeError(QStringLiteral("Unsupported or invalid type: %1").arg(type));
        }
        try {
            return AbiCodec::encode({abiType}, {abiValueOf(abiType, *value, name)});
        } catch (const InvalidArgumentError& e) {
            throw FormatError(e.message());
        }
    }

    TypeTable m_types;
    TypedDataSignVersion m_version;
};

TypedDataHashes typedMessageHashes(const JsonNode& root, TypedDataSignVersion version)
{
    const JsonNode* types = root.isObject() ? root.member(u"types") : nullptr;
    const JsonNode* primary = root.isObject() ? root.member(u"primaryType") : nullptr;
    const JsonNode* domain = root.isObject() ? root.member(u"domain") : nullptr;
    const JsonNode* message = root.isObject() ? root.member(u"message") : nullptr;
    if (!types || !types->isObject() || !primary || !primary->isString() || !domain || !domain->isObject() ||
        !message || !message->isObject()) {
        throw FormatError(kNotTypedMessage);
    }
    TypeTable table;
    table[QStringLiteral("EIP712Domain")];  // a payload may omit it: the domain then has no fields
    for (const auto& [typeName, fields] : types->members) {
        if (!fields.isArray()) throw FormatError(kNotTypedMessage);
        std::vector<Field> list;
        for (const auto& f : fields.items) {
            const JsonNode* n = f.isObject() ? f.member(u"name") : nullptr;
            const JsonNode* t = f.isObject() ? f.member(u"type") : nullptr;
            if (!n || !n->isString() || !t || !t->isString()) throw FormatError(kNotTypedMessage);
            list.push_back({n->text, t->text});
        }
        table[typeName] = std::move(list);
    }
    const Eip712Hasher hasher(std::move(table), version);
    TypedDataHashes out;
    out.domainSeparator = hasher.hashStruct(QStringLiteral("EIP712Domain"), domain);
    QByteArray preimage = QByteArray::fromHex("1901") + out.domainSeparator;
    if (primary->text != u"EIP712Domain") {
        out.messageHash = hasher.hashStruct(primary->text, message);
        preimage += out.messageHash;
    }
    out.digest = keccak256(preimage);
    return out;
}

JsonNode parsePayload(const QString& payload)
{
    const QString normalized = TypedDataSigner::normalizeTypedData(payload);
    try {
        return parseExact(normalized.toUtf8());
    } catch (const FormatError&) {
        throw FormatError(kNotJson);
    }
}

} // namespace

QString toString(TypedDataSignVersion version)
{
    switch (version) {
    case TypedDataSignVersion::v1: return QStringLiteral("TypedDataSignVersion.v1");
    case TypedDataSignVersion::v3: return QStringLiteral("TypedDataSignVersion.v3");
    case TypedDataSignVersion::v4: break;
    }
    return QStringLiteral("TypedDataSignVersion.v4");
}

TypedDataSignVersion typedDataSignVersionForMethod(QStringView method)
{
    if (method == u"eth_signTypedData") return TypedDataSignVersion::v1;
    if (method == u"eth_signTypedData_v3") return TypedDataSignVersion::v3;
    return TypedDataSignVersion::v4;
}

QString TypedDataSigner::normalizeTypedData(QString payload)
{
    const QString trimmed = payload.trimmed();
    if (trimmed.isEmpty()) throw InvalidArgumentError(kEmptyPayload);
    return encodeCompact(parseExact(trimmed.toUtf8()));
}

QString TypedDataSigner::normalizePayloadJson(QByteArrayView paramJson)
{
    JsonNode node;
    try {
        node = parseExact(paramJson);
    } catch (const FormatError&) {
        throw InvalidArgumentError(QStringLiteral("Invalid typed data payload"));
    }
    if (node.isString()) return normalizeTypedData(node.text);
    if (node.isObject() || node.isArray()) return encodeCompact(node);
    throw InvalidArgumentError(QStringLiteral("Invalid typed data payload"));
}

QString TypedDataSigner::normalizePayload(const QJsonValue& param)
{
    if (param.isString()) return normalizeTypedData(param.toString());
    if (param.isObject()) return QString::fromUtf8(QJsonDocument(param.toObject()).toJson(QJsonDocument::Compact));
    if (param.isArray()) return QString::fromUtf8(QJsonDocument(param.toArray()).toJson(QJsonDocument::Compact));
    throw InvalidArgumentError(QStringLiteral("Invalid typed data payload"));
}

TypedDataHashes TypedDataSigner::hashTypedMessage(QString payload, TypedDataSignVersion version)
{
    const JsonNode root = parsePayload(payload);
    if (version == TypedDataSignVersion::v1) throw FormatError(kNotTypedMessage);
    return typedMessageHashes(root, version);
}

QByteArray TypedDataSigner::hash(QString payload, TypedDataSignVersion version)
{
    const JsonNode root = parsePayload(payload);
    if (version == TypedDataSignVersion::v1) return legacyHash(root);
    return typedMessageHashes(root, version).digest;
}

QString TypedDataSigner::sign(QString privateKey, QString payload, TypedDataSignVersion version)
{
    const SecretBytes key = normalizePrivateKey(privateKey);
    const QByteArray digest = hash(std::move(payload), version);
    const RecoverableSignature signature = Secp256k1::sign(digest, key.view());
    return QStringLiteral("0x") + HexCodec::encode(signature.r) + HexCodec::encode(signature.s) +
           QString::number(27 + signature.recoveryId, 16);
}

} // namespace corvane
