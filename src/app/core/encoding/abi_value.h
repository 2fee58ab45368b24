#pragma once

#include "utils/big_int.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <vector>

namespace corvane {

/// A value to encode with, or decoded from, the contract ABI. Which kinds fit which types:
/// integer → uint<M>/int<M>; boolean → bool; address → address; bytes → bytes and
/// bytes<M> (exactly M bytes); string → string; list → arrays and tuples (one item per
/// element or component).
class AbiValue {
public:
    enum class Kind { integer, boolean, address, bytes, string, list };

    static AbiValue fromInteger(BigInt value);
    static AbiValue fromBool(bool value);
    /// A 20-byte address; another size throws InvalidArgumentError.
    static AbiValue fromAddress(QByteArrayView address);
    /// "0x" and 40 hexadecimal digits; mixed case must carry a valid EIP-55 checksum, a
    /// likely typo otherwise. Throws InvalidArgumentError("Invalid EVM address").
    static AbiValue fromAddress(QStringView address);
    static AbiValue fromBytes(QByteArray bytes);
    static AbiValue fromString(QString text);
    static AbiValue fromList(std::vector<AbiValue> items);
    static AbiValue fromList(std::initializer_list<AbiValue> items);

    Kind kind() const noexcept { return m_kind; }
    const BigInt& integer() const noexcept { return m_integer; }
    bool boolean() const noexcept { return m_boolean; }
    /// The bytes of a bytes value, or the 20 bytes of an address.
    const QByteArray& bytes() const noexcept { return m_bytes; }
    const QString& text() const noexcept { return m_text; }
    const std::vector<AbiValue>& items() const noexcept { return m_items; }
    /// An address value as EIP-55 checksummed text.
    QString addressText() const;

    friend bool operator==(const AbiValue&, const AbiValue&) = default;

private:
    Kind m_kind = Kind::integer;
    BigInt m_integer;
    bool m_boolean = false;
    QByteArray m_bytes;
    QString m_text;
    std::vector<AbiValue> m_items;
};

} // namespace corvane
