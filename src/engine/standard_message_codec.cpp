/*
 * Writes a tree of variants as bytes and reads it back. A value starts with a tag byte; numbers
 * follow with eight bytes, and text, bytes, lists and maps with a four-byte size and their
 * content, all little-endian. encodeValue and decodeValue recurse with a depth that both limit,
 * and reading goes through Reader, which refuses to pass the end. Failures are thrown as
 * CodecError. A round trip does not keep every type: smaller and unsigned integers return as
 * qint64, string lists as variant lists and hashes as maps.
 */
#include "engine/standard_message_codec.h"

#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

// These numbers are the wire format: renumbering one breaks the exchange with a side that has not
// changed along.
enum Tag : quint8 {
    tagNull = 0,
    tagFalse = 1,
    tagTrue = 2,
    tagInt = 3,
    tagDouble = 4,
    tagText = 5,
    tagBytes = 6,
    tagList = 7,
    tagMap = 8,
};

void putSize(QByteArray& out, qsizetype size)
{
    // Checked before the size is narrowed to 32 bits.
    if (size > StandardMessageCodec::maxMessageBytes) throw CodecError("Value too large for a channel message");
    quint32 le = qToLittleEndian(static_cast<quint32>(size));
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// The size counts UTF-8 bytes, not characters: "é" is written as tag 05, size 02 00 00 00 and two
// bytes.
void putText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(static_cast<char>(tagText));
    putSize(out, utf8.size());
    out.append(utf8);
}

void encodeValue(QByteArray& out, const QVariant& value, int depth)
{
    if (depth > StandardMessageCodec::maxDepth) throw CodecError("Value nested too deeply for a channel message");
    // Checked at every value, so an oversized tree stops early instead of being built in full;
    // encode checks once more because the last value may still cross the limit.
    if (out.size() > StandardMessageCodec::maxMessageBytes) throw CodecError("Value too large for a channel message");
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append(static_cast<char>(tagNull));
        return;
    case QMetaType::Bool:
        out.append(static_cast<char>(value.toBool() ? tagTrue : tagFalse));
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // The wire integer is signed, so 9223372036854775807 passes and 9223372036854775808, which
        // would turn negative, is refused.
        if (value.typeId() == QMetaType::ULongLong
            && value.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
            throw CodecError("Integer too large for a channel message");
        }
        out.append(static_cast<char>(tagInt));
        // All integer types widen to 64 bits: an int 1 becomes tag 03, then 01 and seven zero
        // bytes.
        const qint64 le = qToLittleEndian(value.toLongLong());
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
        return;
    }
    case QMetaType::Double: {
        out.append(static_cast<char>(tagDouble));
        const double d = value.toDouble();
        quint64 bits = 0;
        // Copies the bit pattern, so negative zero, infinities and NaN are kept as they are.
        std::memcpy(&bits, &d, sizeof bits);
        bits = qToLittleEndian(bits);
        out.append(reinterpret_cast<const char*>(&bits), sizeof bits);
        return;
    }
    case QMetaType::QString:
        putText(out, value.toString());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        out.append(static_cast<char>(tagBytes));
        putSize(out, bytes.size());
        out.append(bytes);
        return;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out.append(static_cast<char>(tagList));
        putSize(out, list.size());
        for (const QVariant& item : list) encodeValue(out, item, depth + 1);
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // The map sorts its keys, so the bytes do not depend on a hash's iteration order.
        const QVariantMap map = value.toMap();
        out.append(static_cast<char>(tagMap));
        putSize(out, map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            putText(out, it.key());
            encodeValue(out, it.value(), depth + 1);
        }
        return;
    }
    default:
        throw CodecError(std::string("Not a plain value for a channel message: ") + value.typeName());
    }
}

// A cursor over bytes it does not own, so the array must outlive it. take checks the length before
// it moves, so a refused read leaves the position unchanged.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_data(bytes.constData()), m_left(bytes.size()) {}

    bool atEnd() const { return m_left == 0; }
    qsizetype left() const { return m_left; }

    const char* take(qsizetype n)
    {
        if (n < 0 || n > m_left) throw CodecError("Truncated channel message");
        const char* at = m_data;
        m_data += n;
        m_left -= n;
        return at;
    }
    quint8 byte() { return static_cast<quint8>(*take(1)); }
    quint32 size()
    {
        quint32 le = 0;
        // Copied rather than read through a cast pointer, as the position need not be aligned.
        std::memcpy(&le, take(sizeof le), sizeof le);
        return qFromLittleEndian(le);
    }
    quint64 word()
    {
        quint64 le = 0;
        std::memcpy(&le, take(sizeof le), sizeof le);
        return qFromLittleEndian(le);
    }

private:
    const char* m_data;
    qsizetype m_left;
};

QString readTextBody(Reader& in)
{
    const quint32 length = in.size();
    // Compared in 64 bits before the cast, since a 32-bit qsizetype would turn large lengths
    // negative.
    if (length > static_cast<quint64>(in.left())) throw CodecError("Truncated channel message");
    const char* bytes = in.take(static_cast<qsizetype>(length));
    // Stateless makes text that ends in the middle of a character an error; a stateful decoder
    // would hold the partial bytes back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    if (decoder.hasError()) throw CodecError("Channel message text is not UTF-8");
    return text;
}

QVariant decodeValue(Reader& in, int depth)
{
    if (depth > StandardMessageCodec::maxDepth) throw CodecError("Channel message nested too deeply");
    switch (in.byte()) {
    case tagNull: return {};
    case tagFalse: return false;
    case tagTrue: return true;
    case tagInt: return static_cast<qint64>(in.word());
    case tagDouble: {
        const quint64 bits = in.word();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case tagText: return readTextBody(in);
    case tagBytes: {
        const quint32 length = in.size();
        if (length > static_cast<quint64>(in.left())) throw CodecError("Truncated channel message");
        // Copies the bytes, so the value does not depend on the message's buffer.
        return QByteArray(in.take(static_cast<qsizetype>(length)), static_cast<qsizetype>(length));
    }
    case tagList: {
        const quint32 count = in.size();
        // Every item takes at least one byte: a count beyond the bytes left is a lie.
        if (count > static_cast<quint64>(in.left())) throw CodecError("Truncated channel message");
        QVariantList list;
        list.reserve(static_cast<qsizetype>(count));
        for (quint32 i = 0; i < count; ++i) list.append(decodeValue(in, depth + 1));
        return list;
    }
    case tagMap: {
        const quint32 count = in.size();
        // An entry takes at least a key tag and a value tag: with 10 bytes left, a count of 6 is
        // refused before any entry is read.
        if (count > static_cast<quint64>(in.left()) / 2) throw CodecError("Truncated channel message");
        QVariantMap map;
        for (quint32 i = 0; i < count; ++i) {
            if (in.byte() != tagText) throw CodecError("Channel message map key is not text");
            QString key = readTextBody(in);
            // Refused because insert would silently replace the earlier entry.
            if (map.contains(key)) throw CodecError("Channel message map repeats a key");
            map.insert(key, decodeValue(in, depth + 1));
        }
        return map;
    }
    default:
        throw CodecError("Unknown value in channel message");
    }
}

} // namespace

QByteArray StandardMessageCodec::encode(const QVariant& value)
{
    QByteArray out;
    encodeValue(out, value, 0);
    if (out.size() > maxMessageBytes) throw CodecError("Value too large for a channel message");
    return out;
}

QVariant StandardMessageCodec::decode(const QByteArray& message)
{
    if (message.size() > maxMessageBytes) throw CodecError("Channel message too large");
    Reader in(message);
    QVariant value = decodeValue(in, 0);
    // A message holds exactly one value: the byte 00 is null, 00 00 is refused, and an empty
    // message already fails on its missing tag.
    if (!in.atEnd()) throw CodecError("Trailing bytes after a channel message");
    return value;
}

// Runs the whole encoding and discards the bytes, so the answer covers the depth and size limits
// as well as the types, at the full cost of an encode.
bool StandardMessageCodec::isPlainValue(const QVariant& value)
{
    try {
        encode(value);
        return true;
    } catch (const CodecError&) {
        return false;
    }
}

} // namespace corvane
