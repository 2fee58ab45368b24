#include "core/encoding/abi_type.h"

#include "utils/errors.h"

#include <QJsonArray>
#include <QStringList>

namespace corvane {

namespace {

constexpr qsizetype kMaxStaticSize = qsizetype(1) << 24;
constexpr int kMaxDepth = 32;

[[noreturn]] void invalidType() { throw InvalidArgumentError(QStringLiteral("Invalid ABI type")); }

// A braced list would copy the element (and its whole subtree) once per array level.
std::vector<AbiType> only(AbiType element)
{
    std::vector<AbiType> children;
    children.push_back(std::move(element));
    return children;
}

// Reads an optional run of decimal digits as a positive number; -1 when absent.
int readNumber(QStringView text, qsizetype& position)
{
    const qsizetype start = position;
    qint64 value = 0;
    while (position < text.size() && text[position].isDigit() && text[position].unicode() < 128) {
        value = value * 10 + (text[position].unicode() - '0');
        if (value > (1 << 24)) invalidType();
        ++position;
    }
    if (position == start) return -1;
    if (text[start] == QLatin1Char('0')) invalidType();  // no leading zeros, and no zero sizes
    return static_cast<int>(value);
}

bool consume(QStringView text, qsizetype& position, QLatin1String word)
{
    if (text.sliced(position).startsWith(word)) {
        position += word.size();
        return true;
    }
    return false;
}

// Each suffix nests the type one level deeper, so it counts toward the depth limit: types
// are copied, compared and destroyed recursively.
AbiType parseArraySuffixes(AbiType type, QStringView text, qsizetype& position, int depth)
{
    while (position < text.size() && text[position] == QLatin1Char('[')) {
        if (++depth > kMaxDepth) invalidType();
        ++position;
        const int length = readNumber(text, position);
        if (position >= text.size() || text[position] != QLatin1Char(']')) invalidType();
        ++position;
        type = length < 0 ? AbiType::array(std::move(type)) : AbiType::fixedArray(std::move(type), length);
    }
    return type;
}

AbiType parseType(QStringView text, qsizetype& position, int depth)
{
    if (depth > kMaxDepth) invalidType();
    AbiType base = AbiType::boolean();
    if (position < text.size() && text[position] == QLatin1Char('(')) {
        ++position;
        std::vector<AbiType> components;
        if (position < text.size() && text[position] == QLatin1Char(')')) {
            ++position;
        } else {
            for (;;) {
                components.push_back(parseType(text, position, depth + 1));
                if (position >= text.size()) invalidType();
                if (text[position] == QLatin1Char(')')) {
                    ++position;
                    break;
                }
                if (text[position] != QLatin1Char(',')) invalidType();
                ++position;
            }
        }
        base = AbiType::tuple(std::move(components));
    } else if (consume(text, position, QLatin1String("address"))) {
        base = AbiType::address();
    } else if (consume(text, position, QLatin1String("bool"))) {
        base = AbiType::boolean();
    } else if (consume(text, position, QLatin1String("string"))) {
        base = AbiType::string();
    } else if (consume(text, position, QLatin1String("bytes"))) {
        const int size = readNumber(text, position);
        base = size < 0 ? AbiType::bytes() : AbiType::fixedBytes(size);
    } else if (consume(text, position, QLatin1String("uint"))) {
        const int bits = readNumber(text, position);
        base = AbiType::unsignedInt(bits < 0 ? 256 : bits);
    } else if (consume(text, position, QLatin1String("int"))) {
        const int bits = readNumber(text, position);
        base = AbiType::signedInt(bits < 0 ? 256 : bits);
    } else {
        invalidType();
    }
    return parseArraySuffixes(std::move(base), text, position, depth);
}

AbiType fromJsonAt(const QJsonObject& parameter, int depth)
{
    if (depth > kMaxDepth) invalidType();
    const QString type = parameter.value(QStringLiteral("type")).toString();
    if (!type.startsWith(QLatin1String("tuple"))) return AbiType::parse(type);
    const QJsonValue componentsValue = parameter.value(QStringLiteral("components"));
    if (!componentsValue.isArray()) invalidType();
    std::vector<AbiType> components;
    for (const QJsonValue& component : componentsValue.toArray()) {
        if (!component.isObject()) invalidType();
        components.push_back(fromJsonAt(component.toObject(), depth + 1));
    }
    qsizetype position = 5;  // after "tuple"
    AbiType result = parseArraySuffixes(AbiType::tuple(std::move(components)), type, position, depth);
    if (position != type.size()) invalidType();
    return result;
}

} // namespace

AbiType::AbiType(Kind kind, int size, std::vector<AbiType> children)
    : m_kind(kind), m_size(size), m_children(std::move(children))
{
    switch (m_kind) {
    case Kind::unsignedInt:
    case Kind::signedInt:
        if (m_size < 8 || m_size > 256 || m_size % 8 != 0) invalidType();
        break;
    case Kind::fixedBytes:
        if (m_size < 1 || m_size > 32) invalidType();
        break;
    case Kind::bytes:
    case Kind::string:
        m_dynamic = true;
        break;
    case Kind::array:
        // Elements that take no bytes would let a length word alone stand for any number
        // of them (the empty tuple "()[]").
        if (!m_children.front().isDynamic() && m_children.front().headSize() == 0) invalidType();
        m_dynamic = true;
        break;
    case Kind::fixedArray: {
        if (m_size < 1) invalidType();
        const AbiType& item = m_children.front();
        if (!item.isDynamic() && item.headSize() == 0) invalidType();
        m_dynamic = item.isDynamic();
        if (!m_dynamic) {
            if (item.headSize() > kMaxStaticSize / m_size) invalidType();
            m_headSize = item.headSize() * m_size;
        }
        break;
    }
    case Kind::tuple: {
        qsizetype total = 0;
        for (const AbiType& component : m_children) {
            m_dynamic = m_dynamic || component.isDynamic();
            total += component.headSize();
            if (total > kMaxStaticSize) invalidType();
        }
        if (!m_dynamic) m_headSize = total;
        break;
    }
    case Kind::address:
    case Kind::boolean:
        break;
    }
}

AbiType AbiType::address() { return AbiType(Kind::address, 0, {}); }
AbiType AbiType::boolean() { return AbiType(Kind::boolean, 0, {}); }
AbiType AbiType::unsignedInt(int bits) { return AbiType(Kind::unsignedInt, bits, {}); }
AbiType AbiType::signedInt(int bits) { return AbiType(Kind::signedInt, bits, {}); }
AbiType AbiType::fixedBytes(int size) { return AbiType(Kind::fixedBytes, size, {}); }
AbiType AbiType::bytes() { return AbiType(Kind::bytes, 0, {}); }
AbiType AbiType::string() { return AbiType(Kind::string, 0, {}); }
AbiType AbiType::array(AbiType element) { return AbiType(Kind::array, 0, only(std::move(element))); }
AbiType AbiType::fixedArray(AbiType element, int length) { return AbiType(Kind::fixedArray, length, only(std::move(element))); }
AbiType AbiType::tuple(std::vector<AbiType> components) { return AbiType(Kind::tuple, 0, std::move(components)); }

AbiType AbiType::parse(QStringView text)
{
    qsizetype position = 0;
    AbiType type = parseType(text, position, 0);
    if (position != text.size()) invalidType();
    return type;
}

AbiType AbiType::fromJson(const QJsonObject& parameter) { return fromJsonAt(parameter, 0); }

QString AbiType::canonicalName() const
{
    switch (m_kind) {
    case Kind::address: return QStringLiteral("address");
    case Kind::boolean: return QStringLiteral("bool");
    case Kind::unsignedInt: return QStringLiteral("uint%1").arg(m_size);
    case Kind::signedInt: return QStringLiteral("int%1").arg(m_size);
    case Kind::fixedBytes: return QStringLiteral("bytes%1").arg(m_size);
    case Kind::bytes: return QStringLiteral("bytes");
    case Kind::string: return QStringLiteral("string");
    case Kind::array: return element().canonicalName() + QStringLiteral("[]");
    case Kind::fixedArray: return element().canonicalName() + QStringLiteral("[%1]").arg(m_size);
    case Kind::tuple: {
        QStringList names;
        for (const AbiType& component : m_children) names.append(component.canonicalName());
        return QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    }
    return {};
}

} // namespace corvane
