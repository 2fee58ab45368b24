#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvane::network_form {

/// Whether `text`, as typed, parses as a URI with the https scheme (any case). Plain http is
/// refused; the host is not examined, so "https://" alone passes.
inline bool isValidHttpUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().toLower() == QLatin1String("https");
}

/// The comma-separated pieces of `text`, trimmed, without empty pieces or repeats (the first
/// one stays), in order.
inline QStringList splitCsv(const QString& text)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : text.split(u',')) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty() || seen.contains(piece)) continue;
        seen.insert(piece);
        out.append(piece);
    }
    return out;
}

/// The trimmed text, or nothing when nothing is left.
inline std::optional<QString> toNullableTrimmed(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

/// A chain id field read as an integer: decimal digits with an optional sign, or hexadecimal
/// digits after "0x". Nothing for any other text and for a value a signed 64-bit integer
/// cannot hold (it never wraps around). The text is trimmed first.
inline std::optional<qint64> readChainIdField(const QString& text)
{
    const QString t = text.trimmed();
    auto allDigits = [](QStringView digits, bool hex) {
        if (digits.isEmpty()) return false;
        for (const QChar c : digits) {
            const char16_t u = c.unicode();
            const bool dec = u >= u'0' && u <= u'9';
            const bool letter = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
            if (!dec && !(hex && letter)) return false;
        }
        return true;
    };
    bool ok = false;
    qint64 value = 0;
    if (t.startsWith(QLatin1String("0x"))) {
        const QStringView digits = QStringView(t).mid(2);
        if (!allDigits(digits, true)) return std::nullopt;
        value = digits.toLongLong(&ok, 16);
    } else {
        QStringView digits(t);
        if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) digits = digits.mid(1);
        if (!allDigits(digits, false)) return std::nullopt;
        value = t.toLongLong(&ok, 10);
    }
    if (!ok) return std::nullopt;
    return value;
}

} // namespace corvane::network_form
