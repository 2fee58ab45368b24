#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// Base58 with the Bitcoin alphabet ("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"),
/// as Bitcoin, Tron, Solana and Monero texts use it, and Base58Check (payload followed by
/// the first 4 bytes of its double SHA-256).
///
/// Every decoder first removes surrounding whitespace. Each leading "1" stands for one
/// leading zero byte, and the rest is a big-endian base-58 number written without leading
/// zeros, so decode(encode(x)) == x for every byte string. Both directions take time
/// quadratic in the length (microseconds for addresses and keys, about a second for 100 000
/// characters), so every decoder takes the longest trimmed text its caller accepts and
/// refuses longer text before any work.
class Base58Codec {
public:
    /// Addresses and keys of every supported chain (an extended key has 111 characters).
    static constexpr qsizetype kMaxKeyOrAddressLength = 112;

    /// Bytes of the trimmed text; the empty text gives no bytes. Nothing when a character
    /// lies outside the alphabet (0, O, I and l among them) or the trimmed text is longer
    /// than `maxLength` characters.
    static std::optional<QByteArray> decode(QStringView text, qsizetype maxLength);

    /// As `decode`, throwing FormatError("Invalid input formatting for Base58 decoding.")
    /// for a character outside the alphabet and FormatError("Base58 text is too long.")
    /// beyond `maxLength`; the messages never quote the input.
    static QByteArray decodeOrThrow(QStringView text, qsizetype maxLength);

    /// Base58 text of `bytes` (the empty text for no bytes).
    static QString encode(QByteArrayView bytes);

    /// The payload of a Base58Check text (the decoded bytes without their 4 checksum
    /// bytes). Nothing when the text does not decode, decodes to fewer than 5 bytes, or the
    /// checksum does not match, or is longer than `maxLength` characters.
    static std::optional<QByteArray> decodeCheck(QStringView text, qsizetype maxLength);

    /// Base58Check text of `payload`.
    static QString encodeCheck(QByteArrayView payload);
};

} // namespace corvane
