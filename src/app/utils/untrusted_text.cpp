#include "utils/untrusted_text.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>

namespace corvane::untrusted_text {

bool isInvisibleOrControl(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

QString escapeForDisplay(const QString& text, int maxCodePoints)
{
    QString shown;
    shown.reserve(text.size());
    int kept = 0;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t c = it->unicode();
        const bool pair = it->isHighSurrogate() && (it + 1) != text.cend() && (it + 1)->isLowSurrogate();
        if (pair) c = QChar::surrogateToUcs4(*it, *(it + 1));
        if (maxCodePoints > 0 && kept == maxCodePoints) {
            shown.append(QChar(0x2026));
            break;
        }
        ++kept;
        if (isInvisibleOrControl(c) || (QChar::isSurrogate(c) && !pair)) {
            shown.append(QStringLiteral("\\u{")
                         + QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0')
                         + u'}');
        } else if (pair) {
            shown.append(*it);
            shown.append(*(it + 1));
        } else {
            shown.append(*it);
        }
        if (pair) ++it;
    }
    return shown;
}

QString capped(const QString& text, int maxCodePoints)
{
    // Every code point takes at least one UTF-16 unit.
    if (text.size() <= maxCodePoints) return text;
    const int keep = std::max(0, maxCodePoints - 1);
    qsizetype at = 0;
    qsizetype cut = 0;
    for (int counted = 0; at < text.size(); ++counted) {
        if (counted == keep) cut = at;
        if (counted == maxCodePoints) return text.left(cut) + QChar(0x2026);
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        at += pair ? 2 : 1;
    }
    return text;
}

MessageDisplay displayMessageBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    const auto asHex = [&](const char* reason) {
        return MessageDisplay{QStringLiteral("0x") + QString::fromLatin1(bytes.toHex()), true,
                              QString::fromUtf8(reason)};
    };
    // The decoder reports malformed input; a re-encode that differs catches a leading byte-order
    // mark it swallowed and anything else that would not round-trip.
    if (decoder.hasError() || text.toUtf8() != bytes) return asHex(kHexNotTextReason);
    for (const char32_t c : text.toUcs4()) {
        if (c == u'\t' || c == u'\n' || c == u'\r') continue;
        if (isInvisibleOrControl(c)) return asHex(kHexHiddenCharactersReason);
    }
    return {text, false, {}};
}

} // namespace corvane::untrusted_text
