#include "core/encoding/rlp.h"

#include "utils/errors.h"

namespace corvane {

namespace {

constexpr int kMaxDepth = 64;
// Far more than any transaction holds (an access list of thousands of keys included), and
// small enough that a megabyte of one-byte lists cannot build millions of items.
constexpr qsizetype kMaxItems = 65536;

QByteArray minimalBigEndian(std::uint64_t value)
{
    QByteArray out;
    while (value > 0) {
        out.prepend(static_cast<char>(value & 0xff));
        value >>= 8;
    }
    return out;
}

QByteArray lengthPrefix(qsizetype length, std::uint8_t shortBase, std::uint8_t longBase)
{
    if (length < 56) return QByteArray(1, static_cast<char>(shortBase + length));
    const QByteArray lengthBytes = minimalBigEndian(static_cast<std::uint64_t>(length));
    QByteArray out(1, static_cast<char>(longBase + lengthBytes.size()));
    return out + lengthBytes;
}

void encodeInto(const RlpItem& item, QByteArray& out)
{
    if (!item.isList()) {
        const QByteArray& bytes = item.bytes();
        if (bytes.size() == 1 && static_cast<std::uint8_t>(bytes[0]) < 0x80) {
            out.append(bytes);
            return;
        }
        out.append(lengthPrefix(bytes.size(), 0x80, 0xb7));
        out.append(bytes);
        return;
    }
    QByteArray payload;
    for (const RlpItem& child : item.items()) encodeInto(child, payload);
    out.append(lengthPrefix(payload.size(), 0xc0, 0xf7));
    out.append(payload);
}

[[noreturn]] void malformed() { throw FormatError(QStringLiteral("Invalid RLP data")); }

class Decoder {
public:
    explicit Decoder(QByteArrayView data) : m_data(data) {}

    RlpItem item(qsizetype& position, qsizetype end, int depth)
    {
        if (position >= end) malformed();
        if (++m_itemCount > kMaxItems) malformed();
        const auto prefix = static_cast<std::uint8_t>(m_data[position++]);
        if (prefix < 0x80) return RlpItem::fromBytes(QByteArray(1, static_cast<char>(prefix)));

        const bool list = prefix >= 0xc0;
        const std::uint8_t base = list ? 0xc0 : 0x80;
        qsizetype length = 0;
        if (prefix - base < 56) {
            length = prefix - base;
        } else {
            const int lengthOfLength = prefix - base - 55;
            if (lengthOfLength > 8 || end - position < lengthOfLength) malformed();
            if (m_data[position] == '\0') malformed();  // leading zero in the length
            std::uint64_t value = 0;
            for (int i = 0; i < lengthOfLength; ++i) {
                value = (value << 8) | static_cast<std::uint8_t>(m_data[position++]);
            }
            if (value < 56) malformed();  // the short form was required
            if (value > static_cast<std::uint64_t>(end - position)) malformed();
            length = static_cast<qsizetype>(value);
        }
        if (length > end - position) malformed();
        const qsizetype itemEnd = position + length;

        if (!list) {
            QByteArray bytes = m_data.sliced(position, length).toByteArray();
            position = itemEnd;
            if (length == 1 && static_cast<std::uint8_t>(bytes[0]) < 0x80) malformed();  // needed no prefix
            return RlpItem::fromBytes(std::move(bytes));
        }
        if (depth >= kMaxDepth) malformed();
        std::vector<RlpItem> items;
        while (position < itemEnd) items.push_back(item(position, itemEnd, depth + 1));
        return RlpItem::fromList(std::move(items));
    }

private:
    QByteArrayView m_data;
    qsizetype m_itemCount = 0;
};

} // namespace

RlpItem RlpItem::fromBytes(QByteArray bytes)
{
    RlpItem item;
    item.m_bytes = std::move(bytes);
    return item;
}

RlpItem RlpItem::fromUint(const BigInt& value)
{
    if (value < 0) throw InvalidArgumentError(QStringLiteral("RLP integers must not be negative"));
    QByteArray bytes;
    BigInt rest = value;
    while (rest > 0) {
        bytes.prepend(static_cast<char>(static_cast<unsigned>(rest & 0xff)));
        rest >>= 8;
    }
    return fromBytes(std::move(bytes));
}

RlpItem RlpItem::fromList(std::vector<RlpItem> items)
{
    RlpItem item;
    item.m_isList = true;
    item.m_items = std::move(items);
    return item;
}

RlpItem RlpItem::fromList(std::initializer_list<RlpItem> items) { return fromList(std::vector<RlpItem>(items)); }

BigInt RlpItem::toUint() const
{
    if (m_isList) throw FormatError(QStringLiteral("Expected an RLP integer, found a list"));
    if (!m_bytes.isEmpty() && m_bytes[0] == '\0') throw FormatError(QStringLiteral("Invalid RLP integer"));
    // Every integer field of a transaction is at most 256 bits.
    if (m_bytes.size() > 32) throw FormatError(QStringLiteral("RLP integer exceeds 256 bits"));
    BigInt value = 0;
    for (const char b : m_bytes) value = (value << 8) | static_cast<std::uint8_t>(b);
    return value;
}

QByteArray Rlp::encode(const RlpItem& item)
{
    QByteArray out;
    encodeInto(item, out);
    return out;
}

RlpItem Rlp::decode(QByteArrayView data)
{
    Decoder decoder(data);
    qsizetype position = 0;
    RlpItem item = decoder.item(position, data.size(), 0);
    if (position != data.size()) malformed();
    return item;
}

} // namespace corvane
