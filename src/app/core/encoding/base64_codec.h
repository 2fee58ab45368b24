#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// The two RFC 4648 alphabets: standard ("+", "/") and URL-safe ("-", "_").
enum class Base64Alphabet { standard, urlSafe };

/// Base64 text of bytes (RFC 4648). Decoding is strict about characters and padding: no
/// blanks or line breaks, "=" only at the end and only as much as the length needs. Text
/// without its padding is accepted; the unused low bits of the last character are not
/// checked, as common encoders and decoders treat them.
class Base64Codec {
public:
    /// Base64 of `bytes`; with `padding` the text length is a multiple of 4.
    static QString encode(QByteArrayView bytes, Base64Alphabet alphabet = Base64Alphabet::standard,
                          bool padding = true);

    /// Bytes of text in `alphabet`. Throws FormatError("Invalid Base64 data") for any other
    /// text; the message never quotes the input.
    static QByteArray decode(QStringView text, Base64Alphabet alphabet = Base64Alphabet::standard);
    /// As `decode`, giving nothing instead of throwing.
    static std::optional<QByteArray> tryDecode(QStringView text, Base64Alphabet alphabet = Base64Alphabet::standard);

    /// As `decode`, accepting the characters of both alphabets, for input whose writer is
    /// not known (a pasted backup).
    static QByteArray decodeAnyAlphabet(QStringView text);
};

} // namespace corvane
