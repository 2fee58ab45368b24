/*
 * Converts between typed values and Ethereum ABI bytes by walking a type tree. Standard encoding
 * is a recursion between encodeTuple, which lays out heads and tails, and encodeValue, which
 * produces the bytes of one value; calls put a four-byte selector in front. Decoding walks the
 * data twice with the same layout rules, first to measure and then to build. Packed encoding is a
 * separate walk that writes no offsets or lengths. A value that does not fit its type raises
 * InvalidArgumentError, and bytes that do not fit raise FormatError.
 */
#include "core/encoding/abi_codec.h"

#include "core/crypto/keccak.h"
#include "utils/errors.h"

#include <QStringList>

namespace corvane {

namespace {

// Heads, offsets, counts and lengths are laid out in units of this many bytes, and content is
// padded to a multiple of it.
constexpr qsizetype kWord = 32;

// For values handed in by the caller. Being noreturn, it can end a switch branch in place of a
// return.
[[noreturn]] void mismatch(const AbiType& type)
{
    throw InvalidArgumentError(QStringLiteral("ABI value does not match type %1").arg(type.canonicalName()));
}

[[noreturn]] void malformed() { throw FormatError(QStringLiteral("Invalid ABI data")); }

// Added to a negative number it gives the full-word two's complement: -1 becomes 2^256 - 1, which
// is 32 bytes of ff. Subtracting it undoes this when decoding.
const BigInt& twoTo256()
{
    static const BigInt value = BigInt(1) << 256;
    return value;
}

// `value` (0 ≤ value < 2^(8·size)) as `size` big-endian bytes.
QByteArray bigEndian(const BigInt& value, qsizetype size)
{
    QByteArray out(size, '\0');
    BigInt rest = value;
    // Fills from the last byte and stops once nothing is left, so the leading bytes keep their
    // zeros: 258 in 32 bytes sets the last byte to 2 and the one before it to 1.
    for (qsizetype i = size - 1; i >= 0 && rest > 0; --i) {
        out[i] = static_cast<char>(static_cast<unsigned>(rest & 0xff));
        rest >>= 8;
    }
    return out;
}

// The integer's two's-complement form in `bits` bits, after its range check.
BigInt integerBits(const AbiType& type, const AbiValue& value)
{
    if (value.kind() != AbiValue::Kind::integer) mismatch(type);
    const BigInt& v = value.integer();
    const int bits = type.bits();
    if (type.kind() == AbiType::Kind::unsignedInt) {
        // For 8 bits this accepts 0 to 255.
        if (v < 0 || v >= (BigInt(1) << bits)) mismatch(type);
        return v;
    }
    // For 8 bits half is 128, so -128 to 127 are accepted and -1 becomes 255. The result is only
    // `bits` wide; a caller filling a whole word must extend the sign itself.
    const BigInt half = BigInt(1) << (bits - 1);
    if (v < -half || v >= half) mismatch(type);
    return v < 0 ? v + (BigInt(1) << bits) : v;
}

// Adds nothing when the size is already a multiple of 32, which includes empty input: 0 stays 0,
// 32 stays 32 and 33 becomes 64.
QByteArray padRight(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    const qsizetype rest = out.size() % kWord;
    if (rest != 0) out.append(kWord - rest, '\0');
    return out;
}

// Declared ahead because tuples, arrays and single values encode one another.
QByteArray encodeTuple(const std::vector<AbiType>& types, const std::vector<AbiValue>& values);

// An array's items are laid out exactly like a tuple that repeats one type, so offsets of dynamic
// items count from the first item and not from the count word before it.
QByteArray encodeRepeated(const AbiType& element, const std::vector<AbiValue>& items)
{
    return encodeTuple(std::vector<AbiType>(items.size(), element), items);
}

// Returns the value's own bytes without deciding where they go: encodeTuple puts them in the head
// for a static type, or in the tail behind an offset for a dynamic one.
QByteArray encodeValue(const AbiType& type, const AbiValue& value)
{
    switch (type.kind()) {
    case AbiType::Kind::address:
        if (value.kind() != AbiValue::Kind::address) mismatch(type);
        // Addresses are padded on the left, as numbers are, while fixed bytes are padded on the
        // right.
        return QByteArray(12, '\0') + value.bytes();
    case AbiType::Kind::boolean:
        if (value.kind() != AbiValue::Kind::boolean) mismatch(type);
        return bigEndian(value.boolean() ? 1 : 0, kWord);
    case AbiType::Kind::unsignedInt:
    case AbiType::Kind::signedInt: {
        // Also performs the range check, so it must run for negative values too, although its
        // result is replaced for them: an 8-bit -1 gives 255 here, but the word must be 32 bytes
        // of ff.
        BigInt bits = integerBits(type, value);
        // Negative values extend their sign across the whole word.
        if (type.kind() == AbiType::Kind::signedInt && value.integer() < 0) bits = value.integer() + twoTo256();
        return bigEndian(bits, kWord);
    }
    case AbiType::Kind::fixedBytes:
        // The length must match exactly; shorter input is refused, not filled up.
        if (value.kind() != AbiValue::Kind::bytes || value.bytes().size() != type.length()) mismatch(type);
        return padRight(value.bytes());
    case AbiType::Kind::bytes:
    case AbiType::Kind::string: {
        QByteArray content;
        if (type.kind() == AbiType::Kind::bytes && value.kind() == AbiValue::Kind::bytes) {
            content = value.bytes();
        } else if (type.kind() == AbiType::Kind::string && value.kind() == AbiValue::Kind::string) {
            content = value.text().toUtf8();
        } else {
            mismatch(type);
        }
        // The length word counts the bytes before padding. A two-byte text gives the number 2 and
        // then 32 bytes of content; an empty one gives the length word alone.
        return bigEndian(content.size(), kWord) + padRight(content);
    }
    case AbiType::Kind::array:
        if (value.kind() != AbiValue::Kind::list) mismatch(type);
        return bigEndian(static_cast<qint64>(value.items().size()), kWord) + encodeRepeated(type.element(), value.items());
    case AbiType::Kind::fixedArray:
        // The count is part of the type and is not written, so it has to agree here.
        if (value.kind() != AbiValue::Kind::list || static_cast<qsizetype>(value.items().size()) != type.length()) {
            mismatch(type);
        }
        return encodeRepeated(type.element(), value.items());
    case AbiType::Kind::tuple:
        if (value.kind() != AbiValue::Kind::list || value.items().size() != type.components().size()) mismatch(type);
        return encodeTuple(type.components(), value.items());
    }
    mismatch(type);
}

// Example: the number 5 and the text "hi" as (uint256,string) have 64 bytes of heads. The head
// holds 5 and the offset 64; the tail holds the length 2 and the padded text, for 128 bytes in
// all.
QByteArray encodeTuple(const std::vector<AbiType>& types, const std::vector<AbiValue>& values)
{
    if (types.size() != values.size()) {
        throw InvalidArgumentError(QStringLiteral("Expected %1 ABI values, got %2").arg(types.size()).arg(values.size()));
    }
    // Summed before anything is encoded, because the first offset already has to skip all the
    // heads.
    qsizetype headSize = 0;
    for (const AbiType& type : types) headSize += type.headSize();
    QByteArray head;
    QByteArray tail;
    for (std::size_t i = 0; i < types.size(); ++i) {
        QByteArray encoded = encodeValue(types[i], values[i]);
        if (types[i].isDynamic()) {
            // The offset counts from the start of this tuple and must be taken before the append,
            // while the tail still ends where the new content will begin.
            head.append(bigEndian(headSize + tail.size(), kWord));
            tail.append(encoded);
        } else {
            head.append(encoded);
        }
    }
    return head + tail;
}

// The decoded values may take at most this multiple of the data's size, plus a small
// allowance. Honest data decodes to about its own size; heads that share one offset could
// otherwise turn a few kilobytes into billions of values.
constexpr qsizetype kOutputFactor = 4;
constexpr qsizetype kOutputAllowance = 4096;

// Reads one block of data and is meant for a single decode, since the budget is used up and not
// refilled. The measuring and the building methods must follow the same layout; a type handled in
// one pass needs its counterpart in the other.
class Decoder {
public:
    // For 64 bytes of data the budget is 4 * 64 + 4096 = 4352.
    explicit Decoder(QByteArrayView data)
        : m_data(data), m_budget(kOutputFactor * data.size() + kOutputAllowance)
    {
    }

    // The tuple of `types` at the start of the data. A first pass measures what it would
    // decode to, visiting only dynamic parts, so hostile data is refused before any value
    // is built; the second pass builds the values.
    std::vector<AbiValue> decode(const std::vector<AbiType>& types)
    {
        const qsizetype headSize = tupleHeadSize(types);
        measureSequence(types.size(), headSize, [&types](std::size_t i) -> const AbiType& { return types[i]; }, 0);
        return sequence(types.size(), headSize, [&types](std::size_t i) -> const AbiType& { return types[i]; }, 0);
    }

private:
    // A dynamic member counts with the one word of its offset, a static one with its full encoded
    // size.
    static qsizetype tupleHeadSize(const std::vector<AbiType>& types)
    {
        qsizetype headSize = 0;
        for (const AbiType& type : types) headSize += type.headSize();
        return headSize;
    }

    void charge(qsizetype cost)
    {
        // Compared before subtracting, so the budget never goes below zero.
        if (cost < 0 || cost > m_budget) malformed();
        m_budget -= cost;
    }

    // The heads of `count` items laid out as a tuple from `start` must lie in the data.
    void checkHeads(qsizetype headSize, qsizetype start) const
    {
        // Written as a subtraction, after `start` is known to lie inside the data, so that no sum
        // can overflow. Heads ending exactly at the end of the data are accepted.
        if (start < 0 || start > m_data.size() || headSize > m_data.size() - start) malformed();
    }

    // With 96 bytes of data, the count at position 0 and one-word items, (96 - 0 - 32) / 32 allows
    // 2 items, and a count of 3 is refused. Reading the word first proves that the subtraction is
    // not negative.
    qsizetype arrayCount(const AbiType& type, qsizetype position) const
    {
        const qsizetype count = smallNumber(word(position));
        // Refuse a count the data cannot hold before anything is done for it.
        if (count > (m_data.size() - position - kWord) / type.element().headSize()) malformed();
        return count;
    }

    // Only the content itself must be present; the padding behind it is not looked at.
    qsizetype contentLength(qsizetype position) const
    {
        const qsizetype length = smallNumber(word(position));
        if (length > m_data.size() - position - kWord) malformed();
        return length;
    }

    // Offsets count from the start of the enclosing tuple, not from the head that holds them: with
    // the tuple at 32, an offset of 64 leads to 96. Landing exactly at the end is allowed here, as
    // later reads check their own bounds.
    qsizetype dynamicStart(qsizetype head, qsizetype start) const
    {
        const qsizetype offset = smallNumber(word(head));
        if (offset > m_data.size() - start) malformed();
        return start + offset;
    }

    // ---- measuring: charges the size of the values as if every head and tail were laid
    // out on its own, without building any.

    template <typename TypeAt>
    void measureSequence(std::size_t count, qsizetype headSize, TypeAt typeAt, qsizetype start)
    {
        checkHeads(headSize, start);
        // Pays for the static items completely, so the loop only has to follow the dynamic ones.
        charge(headSize);
        qsizetype head = start;
        for (std::size_t i = 0; i < count; ++i) {
            const AbiType& type = typeAt(i);
            if (type.isDynamic()) measureDynamic(type, dynamicStart(head, start));
            head += type.headSize();
        }
    }

    void measureRepeated(const AbiType& element, qsizetype count, qsizetype start)
    {
        if (!element.isDynamic()) {
            // Static items are all inside their heads: nothing to visit.
            checkHeads(element.headSize() * count, start);
            charge(element.headSize() * count);
            return;
        }
        // Each dynamic item has a one-word offset as its head, whatever its content.
        measureSequence(static_cast<std::size_t>(count), kWord * count,
                        [&element](std::size_t) -> const AbiType& { return element; }, start);
    }

    void measureDynamic(const AbiType& type, qsizetype position)
    {
        switch (type.kind()) {
        case AbiType::Kind::bytes:
        case AbiType::Kind::string:
            charge(kWord + contentLength(position));
            return;
        case AbiType::Kind::array: {
            const qsizetype count = arrayCount(type, position);
            // Pays for the count word; the items are charged by measureRepeated, starting just
            // behind it.
            charge(kWord);
            measureRepeated(type.element(), count, position + kWord);
            return;
        }
        case AbiType::Kind::fixedArray:
            // No count word precedes a fixed array, so its items begin at the position itself.
            measureRepeated(type.element(), type.length(), position);
            return;
        case AbiType::Kind::tuple: {
            const std::vector<AbiType>& types = type.components();
            measureSequence(types.size(), tupleHeadSize(types),
                            [&types](std::size_t i) -> const AbiType& { return types[i]; }, position);
            return;
        }
        // Only dynamic types are passed in, and these kinds are static and already paid for with
        // their heads.
        case AbiType::Kind::address:
        case AbiType::Kind::boolean:
        case AbiType::Kind::unsignedInt:
        case AbiType::Kind::signedInt:
        case AbiType::Kind::fixedBytes:
            return;
        }
    }

    // ---- decoding

    // `count` items laid out as a tuple from `start`, the i-th of type `typeAt(i)`. Arrays
    // pass their one element type for every index instead of a copy per item.
    template <typename TypeAt>
    std::vector<AbiValue> sequence(std::size_t count, qsizetype headSize, TypeAt typeAt, qsizetype start)
    {
        // Comes before the reserve, so heads running past the data are refused before memory is
        // taken for them.
        checkHeads(headSize, start);
        std::vector<AbiValue> values;
        values.reserve(count);
        qsizetype head = start;
        for (std::size_t i = 0; i < count; ++i) {
            const AbiType& type = typeAt(i);
            // A static value is read where its head stands; a dynamic one is reached through the
            // offset stored there.
            values.push_back(value(type, type.isDynamic() ? dynamicStart(head, start) : head));
            // Not simply one word: a static tuple of two numbers, for example, fills 64 bytes of
            // head.
            head += type.headSize();
        }
        return values;
    }

    std::vector<AbiValue> repeated(const AbiType& element, qsizetype count, qsizetype start)
    {
        return sequence(static_cast<std::size_t>(count), element.headSize() * count,
                        [&element](std::size_t) -> const AbiType& { return element; }, start);
    }

    // The value of `type` whose encoding (head for static types, content for dynamic
    // ones) starts at `position`.
    AbiValue value(const AbiType& type, qsizetype position)
    {
        switch (type.kind()) {
        case AbiType::Kind::address: {
            const QByteArrayView w = word(position);
            // Non-zero padding is refused rather than dropped, so two different words cannot
            // decode to the same address.
            if (!isZero(w.first(12))) malformed();
            return AbiValue::fromAddress(w.last(20));
        }
        case AbiType::Kind::boolean: {
            const BigInt v = number(word(position));
            if (v > 1) malformed();
            return AbiValue::fromBool(v == 1);
        }
        case AbiType::Kind::unsignedInt: {
            BigInt v = number(word(position));
            // An 8-bit type refuses 256. At 256 bits the limit is 2^256, which no word can reach.
            if (v >= (BigInt(1) << type.bits())) malformed();
            return AbiValue::fromInteger(v);
        }
        case AbiType::Kind::signedInt: {
            BigInt v = number(word(position));
            // A set top bit means a negative number, so a word of all ff becomes -1. The range
            // check below then also proves the sign extension: for 8 bits, a word holding plain
            // 255 is refused, since it is neither -1 nor below 128.
            if (v >= (BigInt(1) << 255)) v -= twoTo256();
            const BigInt half = BigInt(1) << (type.bits() - 1);
            if (v < -half || v >= half) malformed();
            return AbiValue::fromInteger(v);
        }
        case AbiType::Kind::fixedBytes: {
            const QByteArrayView w = word(position);
            // The bytes behind the value must be zero, matching the padding the encoder writes.
            if (!isZero(w.sliced(type.length()))) malformed();
            return AbiValue::fromBytes(w.first(type.length()).toByteArray());
        }
        case AbiType::Kind::bytes:
        case AbiType::Kind::string: {
            const qsizetype length = contentLength(position);
            // Copied out of the view, so the decoded values do not depend on the caller's buffer.
            QByteArray content = m_data.sliced(position + kWord, length).toByteArray();
            if (type.kind() == AbiType::Kind::bytes) return AbiValue::fromBytes(std::move(content));
            // Bytes that are not valid UTF-8 become replacement characters instead of an error.
            return AbiValue::fromString(QString::fromUtf8(content));
        }
        case AbiType::Kind::array: {
            const qsizetype count = arrayCount(type, position);
            // Item offsets count from behind the count word, as in measureDynamic.
            return AbiValue::fromList(repeated(type.element(), count, position + kWord));
        }
        case AbiType::Kind::fixedArray:
            return AbiValue::fromList(repeated(type.element(), type.length(), position));
        case AbiType::Kind::tuple: {
            const std::vector<AbiType>& types = type.components();
            return AbiValue::fromList(sequence(types.size(), tupleHeadSize(types),
                                               [&types](std::size_t i) -> const AbiType& { return types[i]; }, position));
        }
        }
        malformed();
    }

    QByteArrayView word(qsizetype position) const
    {
        // Data shorter than one word makes the right side negative, so every position is refused.
        if (position < 0 || position > m_data.size() - kWord) malformed();
        return m_data.sliced(position, kWord);
    }

    static BigInt number(QByteArrayView w)
    {
        BigInt v = 0;
        // The cast matters: char may be signed, and a byte of 80 or above in hexadecimal would
        // otherwise be widened as a negative number and spoil the higher bits.
        for (const char b : w) v = (v << 8) | static_cast<std::uint8_t>(b);
        return v;
    }

    // An offset or a length: a word whose value fits comfortably in memory sizes.
    static qsizetype smallNumber(QByteArrayView w)
    {
        // With the first 28 bytes zero the value is at most 4294967295, so additions to a position
        // stay far from the limit of a 64-bit qsizetype.
        if (!isZero(w.first(kWord - 4))) malformed();
        qsizetype v = 0;
        for (const char b : w.last(4)) v = (v << 8) | static_cast<std::uint8_t>(b);
        return v;
    }

    // An empty range counts as zero, which is what remains behind a fixed value of 32 bytes.
    static bool isZero(QByteArrayView bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
    }

    // A view only: the caller's bytes must stay alive until decoding ends.
    QByteArrayView m_data;
    qsizetype m_budget;
};

// Appends to `out` in the value's natural width, or as a full word when it is an array item: a
// 16-bit 1 takes two bytes alone and 32 bytes inside an array.
void encodePackedValue(const AbiType& type, const AbiValue& value, bool inArray, QByteArray& out)
{
    switch (type.kind()) {
    case AbiType::Kind::address:
        if (value.kind() != AbiValue::Kind::address) mismatch(type);
        if (inArray) out.append(QByteArray(12, '\0'));
        out.append(value.bytes());
        return;
    case AbiType::Kind::boolean:
        if (value.kind() != AbiValue::Kind::boolean) mismatch(type);
        out.append(bigEndian(value.boolean() ? 1 : 0, inArray ? kWord : 1));
        return;
    case AbiType::Kind::unsignedInt:
    case AbiType::Kind::signedInt: {
        BigInt bits = integerBits(type, value);
        // Outside an array the narrow form is already right: a 16-bit -2 gives 65534, the bytes ff
        // fe. Inside one the sign has to fill the word.
        if (inArray && type.kind() == AbiType::Kind::signedInt && value.integer() < 0) bits = value.integer() + twoTo256();
        out.append(bigEndian(bits, inArray ? kWord : type.bits() / 8));
        return;
    }
    case AbiType::Kind::fixedBytes:
        if (value.kind() != AbiValue::Kind::bytes || value.bytes().size() != type.length()) mismatch(type);
        out.append(inArray ? padRight(value.bytes()) : value.bytes());
        return;
    case AbiType::Kind::bytes:
        if (inArray || value.kind() != AbiValue::Kind::bytes) mismatch(type);
        out.append(value.bytes());
        return;
    case AbiType::Kind::string:
        if (inArray || value.kind() != AbiValue::Kind::string) mismatch(type);
        out.append(value.text().toUtf8());
        return;
    case AbiType::Kind::array:
    case AbiType::Kind::fixedArray: {
        const AbiType& element = type.element();
        // Items must be static single values; nested arrays, tuples, texts and byte strings have
        // no packed form here and are refused.
        const bool nestable = element.kind() != AbiType::Kind::array && element.kind() != AbiType::Kind::fixedArray
                              && element.kind() != AbiType::Kind::tuple && !element.isDynamic();
        if (inArray || !nestable || value.kind() != AbiValue::Kind::list) mismatch(type);
        if (type.kind() == AbiType::Kind::fixedArray && static_cast<qsizetype>(value.items().size()) != type.length()) {
            mismatch(type);
        }
        // No count is written, so two 8-bit items give exactly 64 bytes.
        for (const AbiValue& item : value.items()) encodePackedValue(element, item, true, out);
        return;
    }
    case AbiType::Kind::tuple:
        mismatch(type);
    }
}

// The limit of 128 comes first because isLetter also accepts letters of other scripts. Names
// therefore stay ASCII, and the later toLatin1 before hashing loses nothing.
bool isIdentifierStart(QChar c) { return c.unicode() < 128 && (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$')); }
bool isIdentifierPart(QChar c) { return isIdentifierStart(c) || (c.unicode() < 128 && c.isDigit()); }

} // namespace

// The selector is a hash of this exact text, so a space or a parameter name in it would give a
// different selector.
QString AbiSignature::canonical() const
{
    QStringList names;
    for (const AbiType& type : inputs) names.append(type.canonicalName());
    return name + QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
}

AbiSignature AbiCodec::parseSignature(QStringView signature)
{
    const qsizetype open = signature.indexOf(QLatin1Char('('));
    // Covers a missing parenthesis (-1) and an empty name (0), and keeps signature[0] from being
    // read on empty text.
    if (open < 1 || !isIdentifierStart(signature[0])) {
        throw InvalidArgumentError(QStringLiteral("Invalid function signature"));
    }
    for (qsizetype i = 1; i < open; ++i) {
        if (!isIdentifierPart(signature[i])) throw InvalidArgumentError(QStringLiteral("Invalid function signature"));
    }
    // A placeholder that lets the variable outlive the try block; it is replaced or the method
    // throws.
    AbiType parameters = AbiType::boolean();
    try {
        parameters = AbiType::parse(signature.sliced(open));
    } catch (const InvalidArgumentError&) {
        throw InvalidArgumentError(QStringLiteral("Invalid function signature"));
    }
    // The part behind the name could also be an array of tuples, which is not a parameter list.
    if (parameters.kind() != AbiType::Kind::tuple) throw InvalidArgumentError(QStringLiteral("Invalid function signature"));
    return AbiSignature{signature.first(open).toString(), parameters.components()};
}

// Parses and rebuilds the signature before hashing, so the hash is taken over the canonical type
// names and not over the caller's spelling.
QByteArray AbiCodec::selector(QStringView signature)
{
    return keccak256(parseSignature(signature).canonical().toLatin1()).first(4);
}

QByteArray AbiCodec::encode(const std::vector<AbiType>& types, const std::vector<AbiValue>& values)
{
    return encodeTuple(types, values);
}

QByteArray AbiCodec::encodeCall(QStringView signature, const std::vector<AbiValue>& arguments)
{
    const AbiSignature parsed = parseSignature(signature);
    // A call with an address and a number has 4 + 64 = 68 bytes. Offsets in the arguments count
    // from behind the selector, and a wrong number of arguments is refused by encodeTuple.
    return keccak256(parsed.canonical().toLatin1()).first(4) + encodeTuple(parsed.inputs, arguments);
}

// The data must begin with the first head: the selector of a call has to be cut off beforehand, or
// all heads and offsets are read four bytes off.
std::vector<AbiValue> AbiCodec::decode(const std::vector<AbiType>& types, QByteArrayView data)
{
    return Decoder(data).decode(types);
}

QByteArray AbiCodec::encodePacked(const std::vector<AbiType>& types, const std::vector<AbiValue>& values)
{
    // Checked here because this path does not go through encodeTuple.
    if (types.size() != values.size()) {
        throw InvalidArgumentError(QStringLiteral("Expected %1 ABI values, got %2").arg(types.size()).arg(values.size()));
    }
    QByteArray out;
    // Values are joined without separators, so "a","bc" and "ab","c" give the same bytes and the
    // result cannot be decoded back.
    for (std::size_t i = 0; i < types.size(); ++i) encodePackedValue(types[i], values[i], false, out);
    return out;
}

} // namespace corvane
