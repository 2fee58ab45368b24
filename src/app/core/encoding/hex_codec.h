#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// Hexadecimal text of bytes, two digits per byte. Unlike QByteArray::fromHex, decoding
/// never skips characters: text is either exactly hexadecimal or refused.
class HexCodec {
public:
    /// Lower-case digits without prefix ("" for no bytes).
    static QString encode(QByteArrayView bytes);
    /// "0x" followed by lower-case digits ("0x" for no bytes).
    static QString encodePrefixed(QByteArrayView bytes);

    /// Reads an optional "0x" or "0X" prefix and then an even number of hexadecimal digits
    /// of either case ("" and "0x" give no bytes). Anything else — an odd digit count,
    /// blanks, signs, other characters — throws FormatError("Invalid hexadecimal data"),
    /// whose text never quotes the input (it may be a key).
    static QByteArray decode(QStringView text);
    /// As `decode`, giving nothing instead of throwing.
    static std::optional<QByteArray> tryDecode(QStringView text);
};

} // namespace corvane
