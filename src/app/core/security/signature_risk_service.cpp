#include "core/security/signature_risk_service.h"

#include "utils/errors.h"

#include <QDateTime>
#include <limits>
#include <string_view>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace corvane {

namespace {

// The calendar's limit: 100,000,000 days either side of 1970, in seconds.
constexpr qint64 kMaxDeadlineSeconds = qint64(100'000'000) * 86'400;

// The few members of a typed-data document that tell a permit, read in one pass without
// building a tree: a page's payload can be megabytes of members nobody looks at.
struct PermitFields {
    QString primaryType;  // text form, empty when missing or not a scalar
    bool hasOwner = false;
    bool hasSpender = false;
    bool hasValue = false;
    bool hasDeadline = false;
    std::optional<QString> spender;   // text form; nothing for null
    std::optional<QString> deadline;  // text form; nothing for null
};

class PermitFieldReader {
public:
    PermitFieldReader(const char* base, const rapidjson::MemoryStream& stream) : m_base(base), m_stream(stream) {}

    PermitFields fields;
    bool rootIsObject = false;

    bool Null() { return scalar(std::nullopt); }
    bool Bool(bool b) { return scalar(b ? QStringLiteral("true") : QStringLiteral("false")); }
    // With kParseNumbersAsStringsFlag every number arrives through RawNumber.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool) { return scalarText(str, length); }
    bool String(const char* str, rapidjson::SizeType length, bool) { return scalarText(str, length); }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        const std::string_view key(str, length);
        m_slot = Slot::other;
        if (m_depth == 1) {
            // A repeated member would let this check and the signer read different values;
            // the signer refuses such payloads, and so the analysis fails here too.
            if (key == "primaryType") return claim(m_seenPrimaryType, Slot::primaryType);
            if (key == "message") return claim(m_seenMessage, Slot::message);
        } else if (m_depth == 2 && m_inMessage) {
            if (key == "owner") return claim(fields.hasOwner, Slot::other);
            if (key == "spender") return claim(fields.hasSpender, Slot::spender);
            if (key == "value") return claim(fields.hasValue, Slot::other);
            if (key == "deadline") return claim(fields.hasDeadline, Slot::deadline);
        }
        return true;
    }

private:
    enum class Slot { other, primaryType, message, spender, deadline };

    bool claim(bool& seen, Slot slot)
    {
        if (seen) return false;
        seen = true;
        m_slot = slot;
        return true;
    }

    bool scalarText(const char* str, rapidjson::SizeType length)
    {
        if (m_slot != Slot::primaryType && m_slot != Slot::spender && m_slot != Slot::deadline) return scalar({});
        return scalar(QString::fromUtf8(str, static_cast<qsizetype>(length)));
    }

    bool scalar(const std::optional<QString>& text)
    {
        if (m_depth == 0) return false;  // a bare value is no typed-data document
        if (m_depth == 1 && m_slot == Slot::primaryType) fields.primaryType = text.value_or(QString());
        if (m_depth == 2 && m_inMessage) {
            if (m_slot == Slot::spender) fields.spender = text;
            if (m_slot == Slot::deadline) fields.deadline = text;
        }
        m_slot = Slot::other;
        return true;
    }

    bool open(bool object)
    {
        if (m_depth == 0) {
            if (!object) return false;
            rootIsObject = true;
        } else if (m_depth == 1 && m_slot == Slot::message && object) {
            m_inMessage = true;
        } else if (m_depth == 2 && m_inMessage && (m_slot == Slot::spender || m_slot == Slot::deadline)) {
            // A container's text form is its JSON text as written. The iterative reader calls
            // back before it takes the bracket, so the stream stands on it.
            m_captureSlot = m_slot;
            m_captureStart = m_stream.Tell();
        }
        m_slot = Slot::other;
        ++m_depth;
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_depth == 1) m_inMessage = false;
        if (m_depth == 2 && m_captureSlot != Slot::other) {
            const QString text = QString::fromUtf8(m_base + m_captureStart,
                                                   static_cast<qsizetype>(m_stream.Tell() + 1 - m_captureStart));
            (m_captureSlot == Slot::spender ? fields.spender : fields.deadline) = text;
            m_captureSlot = Slot::other;
        }
        return true;
    }

    const char* m_base;
    const rapidjson::MemoryStream& m_stream;
    int m_depth = 0;
    bool m_inMessage = false;
    bool m_seenPrimaryType = false;
    bool m_seenMessage = false;
    Slot m_slot = Slot::other;
    Slot m_captureSlot = Slot::other;
    std::size_t m_captureStart = 0;
};

std::optional<PermitFields> readPermitFields(const QString& payload)
{
    // QString's encoder always writes valid UTF-8 (a lone surrogate becomes U+FFFD), so the
    // reader need not check the encoding again.
    const QByteArray utf8 = payload.toUtf8();
    rapidjson::MemoryStream stream(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    PermitFieldReader reader(utf8.constData(), stream);
    rapidjson::Reader parser;
    // Iterative: nesting as deep as the page likes costs heap, never the call stack.
    const auto result = parser.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                                     rapidjson::kParseStopWhenDoneFlag>(stream, reader);
    if (result.IsError() || !reader.rootIsObject) return std::nullopt;
    for (qsizetype i = static_cast<qsizetype>(stream.Tell()); i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
    }
    return std::move(reader.fields);
}

// A signed 64-bit integer written in decimal or with a "0x" prefix in hexadecimal, nothing
// else: no blanks inside, no fraction, no exponent, nothing beyond 64 bits.
std::optional<qint64> parseInt64(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty()) return std::nullopt;
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 value = 0;
    for (const QChar c : text) {
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f') digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F') digit = u - u'A' + 10;
        if (digit < 0) return std::nullopt;
        if (value > (limit - static_cast<quint64>(digit)) / static_cast<quint64>(base)) return std::nullopt;
        value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
    }
    if (negative) return value == (quint64(1) << 63) ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(value);
    return static_cast<qint64>(value);
}

// Whether `text` lower-cased contains `needle` (lower-case ASCII). Only ASCII letters can
// lower-case into an ASCII needle here (the one other such letter, the Kelvin sign, lower-cases
// to "k", which no needle holds), so comparing ASCII case-insensitively gives the same answer
// without copying a payload that may be megabytes long.
bool containsLowered(QStringView text, QLatin1StringView needle)
{
    const qsizetype m = needle.size();
    if (m == 0) return true;
    const char16_t first = static_cast<unsigned char>(needle[0].toLatin1());
    const char16_t firstUpper = (first >= u'a' && first <= u'z') ? char16_t(first - 32) : first;
    const char16_t* data = text.utf16();
    const qsizetype last = text.size() - m;
    for (qsizetype i = 0; i <= last; ++i) {
        if (data[i] != first && data[i] != firstUpper) continue;
        qsizetype j = 1;
        for (; j < m; ++j) {
            char16_t c = data[i + j];
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            if (c != static_cast<unsigned char>(needle[j].toLatin1())) break;
        }
        if (j == m) return true;
    }
    return false;
}

} // namespace

QString toString(SignatureRiskLevel level)
{
    switch (level) {
    case SignatureRiskLevel::low: return QStringLiteral("SignatureRiskLevel.low");
    case SignatureRiskLevel::medium: return QStringLiteral("SignatureRiskLevel.medium");
    case SignatureRiskLevel::high: return QStringLiteral("SignatureRiskLevel.high");
    }
    return {};
}

const SignatureRiskResult& SignatureRiskResult::low()
{
    static const SignatureRiskResult result;
    return result;
}

SignatureRiskService::SignatureRiskService(QTimeZone timeZone) : m_timeZone(std::move(timeZone)) {}

const SignatureRiskService& SignatureRiskService::instance()
{
    static const SignatureRiskService service;
    return service;
}

SignatureRiskResult SignatureRiskService::evaluate(const QString& method, const QString& payload) const
{
    const QString m = method.trimmed().toLower();
    QStringList warnings;
    bool high = false;

    if (m.contains(u"typeddata")) {
        const QStringList permit = permitWarningsFromTypedData(payload);
        if (!permit.isEmpty()) {
            warnings += permit;
            high = true;
        } else if (containsLowered(payload, QLatin1StringView("permit"))) {
            warnings.append(permitText);
            high = true;
        }
        if (containsLowered(payload, QLatin1StringView("setapprovalforall"))) warnings.append(nftText);
        if (containsLowered(payload, QLatin1StringView("0xffffffffffffffff"))) warnings.append(unlimitedText);
    }

    if (m == u"personal_sign" || m == u"eth_sign") {
        if (m == u"eth_sign") {
            warnings.append(ethSignText);
            high = true;
        }
        if (payload.size() > 500) warnings.append(opaqueText);
        if (payload.size() > 120 && payload.startsWith(u"0x", Qt::CaseInsensitive)) warnings.append(hexText);
    }

    if (warnings.isEmpty()) return SignatureRiskResult::low();
    if (warnings.size() >= 2) high = true;
    return SignatureRiskResult{high ? SignatureRiskLevel::high : SignatureRiskLevel::medium, warnings};
}

QStringList SignatureRiskService::permitWarningsFromTypedData(const QString& payload) const
{
    try {
        const std::optional<PermitFields> fields = readPermitFields(payload);
        if (!fields) return {};
        const bool namedPermit = fields->primaryType.trimmed().toLower() == u"permit";
        if (!namedPermit &&
            !(fields->hasOwner && fields->hasSpender && fields->hasValue && fields->hasDeadline)) {
            return {};
        }
        QStringList warnings{permitText};
        const QString spender = fields->spender.value_or(QString()).trimmed();
        if (!spender.isEmpty()) warnings.append(QStringLiteral("Spender: ") + spender);
        if (const std::optional<QString> deadline = humanReadableDeadline(fields->deadline)) {
            warnings.append(QStringLiteral("Deadline: ") + *deadline);
        }
        return warnings;
    } catch (const FormatError&) {
        return {};
    }
}

std::optional<QString> SignatureRiskService::humanReadableDeadline(const std::optional<QString>& value) const
{
    if (!value) return std::nullopt;
    const std::optional<qint64> seconds = parseInt64(QStringView(*value).trimmed());
    if (!seconds || *seconds <= 0) return std::nullopt;
    if (*seconds > kMaxDeadlineSeconds) throw FormatError(QStringLiteral("Deadline is out of range"));
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(*seconds, m_timeZone);
    if (!moment.isValid()) throw FormatError(QStringLiteral("Deadline is out of range"));
    const QDate date = moment.date();
    const QTime time = moment.time();
    const QChar zero(u'0');
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, zero)
        .arg(date.day(), 2, 10, zero)
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero);
}

} // namespace corvane
