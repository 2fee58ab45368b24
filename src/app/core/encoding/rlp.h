#pragma once

#include "utils/big_int.h"

#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>
#include <vector>

namespace corvane {

/// One RLP item: a byte string or a list of items.
class RlpItem {
public:
    /// The empty byte string.
    RlpItem() = default;

    static RlpItem fromBytes(QByteArray bytes);
    /// A non-negative integer as its minimal big-endian bytes (0 is the empty string, as
    /// Ethereum writes quantities). Throws InvalidArgumentError for a negative value.
    static RlpItem fromUint(const BigInt& value);
    static RlpItem fromList(std::vector<RlpItem> items);
    static RlpItem fromList(std::initializer_list<RlpItem> items);

    bool isList() const noexcept { return m_isList; }
    /// The byte string (empty for a list).
    const QByteArray& bytes() const noexcept { return m_bytes; }
    /// The list's items (empty for a byte string).
    const std::vector<RlpItem>& items() const noexcept { return m_items; }

    /// The byte string read as a minimal big-endian unsigned integer. Throws FormatError
    /// for a list, a string with a leading zero byte (not canonical) or one longer than
    /// 32 bytes.
    BigInt toUint() const;

    friend bool operator==(const RlpItem&, const RlpItem&) = default;

private:
    bool m_isList = false;
    QByteArray m_bytes;
    std::vector<RlpItem> m_items;
};

/// Recursive Length Prefix encoding as Ethereum transactions use it (Yellow Paper,
/// appendix B).
class Rlp {
public:
    static QByteArray encode(const RlpItem& item);

    /// Decodes exactly one item filling all of `data`. Only the canonical encoding is
    /// accepted — a single byte below 0x80 written with a prefix, a length with leading
    /// zeros, the long form for a length under 56, a length past the data, trailing bytes
    /// or nesting deeper than 64 lists all throw FormatError — so one value has one
    /// encoding and decoding a transaction cannot be fooled by a second form. More than
    /// 65,536 items in all also throw, so hostile data cannot build millions of them.
    static RlpItem decode(QByteArrayView data);
};

} // namespace corvane
