#pragma once

#include "core/encoding/abi_type.h"
#include "core/encoding/abi_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <vector>

namespace corvane {

/// A function signature: its name and parameter types.
struct AbiSignature {
    QString name;
    std::vector<AbiType> inputs;

    /// "name(type1,type2)" with canonical type names, the text the selector hashes.
    QString canonical() const;
};

/// The Ethereum contract ABI encoding as the Solidity documentation defines it: call data,
/// return data and event data, plus the non-standard packed mode that legacy typed-data
/// signing and Solidity's abi.encodePacked use.
class AbiCodec {
public:
    /// Parses "transfer(address,uint256)" (types as `AbiType::parse` reads them, no blanks,
    /// name of letters, digits, "_" and "$" not starting with a digit). Throws
    /// InvalidArgumentError("Invalid function signature").
    static AbiSignature parseSignature(QStringView signature);

    /// The 4-byte selector: the first bytes of Keccak-256 of the canonical signature, so
    /// "transfer(address,uint)" and "transfer(address,uint256)" agree.
    static QByteArray selector(QStringView signature);

    /// The values encoded as the tuple of `types`. Throws InvalidArgumentError when the
    /// counts differ or a value does not fit its type (wrong kind, an integer out of the
    /// type's range, bytes<M> of another length); the message names the type, never the
    /// value.
    static QByteArray encode(const std::vector<AbiType>& types, const std::vector<AbiValue>& values);

    /// Selector followed by the encoded arguments.
    static QByteArray encodeCall(QStringView signature, const std::vector<AbiValue>& arguments);

    /// Decodes data holding the tuple of `types` (return data, or call data after its
    /// selector). Strict: offsets and lengths must stay inside the data, and every word
    /// must be a clean value of its type (bool 0 or 1, an address or uint<M> with zero high
    /// bits, int<M> properly sign-extended, bytes<M> zero-padded). Trailing data is allowed,
    /// as nodes may append it. The decoded values may not outgrow a fixed multiple of the
    /// data (about four times its size), so heads that share one offset cannot multiply a
    /// small input into a huge result. Anything else throws FormatError("Invalid ABI data").
    static std::vector<AbiValue> decode(const std::vector<AbiType>& types, QByteArrayView data);

    /// Solidity's packed encoding: integers in their own width, address 20 bytes, bool one
    /// byte, bytes<M> M bytes, bytes and string raw, and arrays of those static types with
    /// every element in a 32-byte word. Tuples and arrays of arrays or of dynamic types
    /// have no packed form and throw InvalidArgumentError, as do values that do not fit.
    static QByteArray encodePacked(const std::vector<AbiType>& types, const std::vector<AbiValue>& values);
};

} // namespace corvane
