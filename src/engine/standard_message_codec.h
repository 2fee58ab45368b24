#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace corvane {

/// A value the codec cannot carry, or bytes that are not a message of the codec.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The one codec of the channels. It carries plain values only: null (an invalid QVariant
/// or nullptr), bool, integers that fit 64 signed bits, double, text, bytes, lists of these
/// and maps with text keys. Anything else is refused with `CodecError` rather than turned
/// into something the other side would misread.
///
/// Decoding takes bytes from the other side of a channel: it is bounded (message size,
/// nesting depth, counts checked against the bytes left), linear in the message length and
/// refuses malformed input (unknown tags, truncation, bad UTF-8, duplicate keys, trailing
/// bytes). Integers decode as qint64, maps as QVariantMap, lists as QVariantList.
class StandardMessageCodec {
public:
    static constexpr qsizetype maxMessageBytes = 16 * 1024 * 1024;
    static constexpr int maxDepth = 64;

    static QByteArray encode(const QVariant& value);
    static QVariant decode(const QByteArray& message);

    /// True for a value `encode` accepts.
    static bool isPlainValue(const QVariant& value);
};

} // namespace corvane
