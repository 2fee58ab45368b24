#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace corvane {

/// Which typed-data convention a dApp request asks for.
enum class TypedDataSignVersion { v1, v3, v4 };

/// "TypedDataSignVersion." followed by the value name.
QString toString(TypedDataSignVersion version);

/// eth_signTypedData → v1, eth_signTypedData_v3 → v3, every other typed-data method → v4.
TypedDataSignVersion typedDataSignVersionForMethod(QStringView method);

/// The three hashes of an EIP-712 message (v3 and v4).
struct TypedDataHashes {
    QByteArray domainSeparator;  ///< hash of the EIP712Domain struct of `domain`
    QByteArray messageHash;      ///< hash of the `primaryType` struct of `message` (empty for EIP712Domain)
    QByteArray digest;           ///< Keccak-256 of 0x19 0x01 domainSeparator messageHash

    friend bool operator==(const TypedDataHashes&, const TypedDataHashes&) = default;
};

/// Signs eth_signTypedData (v1), _v3 and _v4 requests after the user approved them.
///
/// Payloads are read with an exact JSON reader: numbers keep the digits the dApp wrote,
/// so values beyond 2^53 or 2^64 hash as written, never through a double. Stateless.
class TypedDataSigner {
public:
    /// Signs `payload` (JSON text) with the secp256k1 key given as 64 hex digits (optional
    /// "0x"/"0X", surrounding blanks allowed). Answers "0x" r s v (v = 1b or 1c), 132
    /// characters. Throws InvalidArgumentError("Invalid private key format for typed-data
    /// signing") for a bad key, InvalidArgumentError("Typed data payload is empty"),
    /// FormatError for text that is not JSON, and FormatError with "jsonData format is not
    /// corresponding to TypedMessage" / "… EIP712TypedData" or a type error for payloads that
    /// cannot be hashed. No text ever quotes the key.
    static QString sign(QString privateKey, QString payload, TypedDataSignVersion version);

    /// The 32-byte hash that `sign` signs. Same failures as `sign` minus the key.
    static QByteArray hash(QString payload, TypedDataSignVersion version);

    /// Domain separator, message hash and digest of a v3 or v4 payload.
    static TypedDataHashes hashTypedMessage(QString payload, TypedDataSignVersion version);

    /// One request param as typed-data JSON text. `paramJson` is the param's own raw JSON
    /// (so numbers keep their digits): a JSON string is normalised as its content, an object
    /// or array is re-encoded compactly; anything else throws
    /// InvalidArgumentError("Invalid typed data payload").
    static QString normalizePayloadJson(QByteArrayView paramJson);

    /// As `normalizePayloadJson` for a param already decoded by Qt (a string, object or array).
    static QString normalizePayload(const QJsonValue& param);

    /// Trims the text and re-encodes it as compact JSON with key order and number digits kept.
    /// Throws InvalidArgumentError("Typed data payload is empty") or FormatError.
    static QString normalizeTypedData(QString payload);
};

} // namespace corvane
