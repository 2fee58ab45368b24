#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// Tron addresses in their two text forms: Base58Check ("T…", 34 characters) and hex
/// ("41" followed by the 20-byte account id). Comparisons go through the 21-byte form so
/// the same account written either way is one account.
class TronAddressCodec {
public:
    static constexpr char kVersionByte = 0x41;

    /// The 21 bytes (0x41 ‖ account id) of `text`, trimmed: 42 hex digits starting "41", or
    /// Base58Check. Throws FormatError "Invalid Tron address length" (Base58 data not 25
    /// bytes or not Base58), "Invalid Tron address checksum" or "Invalid Tron address prefix".
    static QByteArray decode(QStringView text);
    /// As `decode`, nothing instead of a failure.
    static std::optional<QByteArray> tryDecode(QStringView text);

    /// The Base58Check text of 21 address bytes (0x41 ‖ account id).
    static QString toBase58(const QByteArray& addressBytes);
    /// The 40 lower-case hex digits of the account id (no "41").
    static QString accountIdHex(QStringView text);

    /// True when both texts decode to the same account; false when either does not decode.
    static bool sameAddress(QStringView a, QStringView b);
};

} // namespace corvane
