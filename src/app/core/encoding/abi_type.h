#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <vector>

namespace corvane {

/// A type of the Ethereum contract ABI: address, bool, uint<M>/int<M> (M = 8..256 in
/// steps of 8), bytes<M> (M = 1..32), bytes, string, T[] and T[k] arrays and tuples.
/// Immutable. Constructors throw InvalidArgumentError for an impossible type (a width of
/// 7, bytes33, a fixed array whose static size would exceed 16 MiB, an array of elements
/// that take no bytes such as the empty tuple).
class AbiType {
public:
    enum class Kind { address, boolean, unsignedInt, signedInt, fixedBytes, bytes, string, array, fixedArray, tuple };

    static AbiType address();
    static AbiType boolean();
    static AbiType unsignedInt(int bits = 256);
    static AbiType signedInt(int bits = 256);
    static AbiType fixedBytes(int size);
    static AbiType bytes();
    static AbiType string();
    static AbiType array(AbiType element);
    static AbiType fixedArray(AbiType element, int length);
    static AbiType tuple(std::vector<AbiType> components);

    /// Parses a type as written in signatures: "uint256", "address[]", "(uint256,string)[2]".
    /// "uint" and "int" are read as uint256 and int256. No blanks. Throws
    /// InvalidArgumentError("Invalid ABI type") for anything else, nesting deeper than 32
    /// (tuples and array suffixes alike) and arrays of the empty tuple ("()[]") included.
    /// The empty tuple itself, as "()" alone, is the parameter list of a call without
    /// arguments.
    static AbiType parse(QStringView text);

    /// Reads a parameter of a JSON ABI description: its "type" member and, for "tuple",
    /// "tuple[]" and the like, its "components". Throws InvalidArgumentError when malformed.
    static AbiType fromJson(const QJsonObject& parameter);

    Kind kind() const noexcept { return m_kind; }
    /// Width in bits of an integer type; 0 for others.
    int bits() const noexcept { return m_size; }
    /// Size of bytes<M> or length of a fixed array; 0 for others.
    int length() const noexcept { return m_size; }
    /// The element type of an array (only valid for array and fixedArray).
    const AbiType& element() const noexcept { return m_children.front(); }
    /// The component types of a tuple (empty for others).
    const std::vector<AbiType>& components() const noexcept { return m_children; }

    /// bytes, string, T[], and arrays and tuples containing a dynamic type.
    bool isDynamic() const noexcept { return m_dynamic; }
    /// Bytes this type takes in the head of its enclosing tuple: 32 for dynamic types, the
    /// whole inline encoding for static ones.
    qsizetype headSize() const noexcept { return m_headSize; }

    /// The canonical form used in signatures ("uint256", "(address,bytes)[]").
    QString canonicalName() const;

    friend bool operator==(const AbiType&, const AbiType&) = default;

private:
    AbiType(Kind kind, int size, std::vector<AbiType> children);

    Kind m_kind = Kind::boolean;
    int m_size = 0;
    std::vector<AbiType> m_children;
    bool m_dynamic = false;
    qsizetype m_headSize = 32;
};

} // namespace corvane
