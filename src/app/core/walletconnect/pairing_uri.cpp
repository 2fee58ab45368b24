/*
 * Turns a WalletConnect pairing link into its fields and writes those fields back as a link.
 * Parsing works from the outside in: length and scheme, then topic and version, then the query
 * parameters, and the first check that fails throws InvalidArgumentError. Formatting uses the
 * matching form encoding, so parsing restores what it escapes.
 */
#include "core/walletconnect/pairing_uri.h"

#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <QMap>
#include <QRegularExpression>
#include <QUrl>

namespace corvane {

namespace {

constexpr qsizetype kMaxUriLength = 2048;

// Reasons are fixed texts without any part of the link, which keeps symKey out of the error
// message.
[[noreturn]] void refuse(const char* why)
{
    throw InvalidArgumentError(QStringLiteral("Invalid URI: ") + QString::fromLatin1(why));
}

bool isHex64(const QString& text)
{
    // Anchored at the very end: "$" would also match before a final line break, which the
    // hex decoder then refuses with an error of another kind.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    return pattern.match(text).hasMatch();
}

// application/x-www-form-urlencoded, as URLSearchParams writes and reads it.
QString formEncode(const QString& value)
{
    QString out;
    for (const char c : value.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '*' || u == '-'
            || u == '.' || u == '_') {
            out.append(QChar(u));
        } else if (u == ' ') {
            out.append(u'+');
        } else {
            // Escapes one UTF-8 byte as two upper-case hex digits: "/" becomes "%2F", and "é",
            // being two bytes, becomes "%C3%A9".
            out.append(QStringLiteral("%%1").arg(u, 2, 16, QChar(u'0')).toUpper());
        }
    }
    return out;
}

QString formDecode(QString value)
{
    // Must come before percent-decoding: "a+b%2Bc" becomes "a b+c", whereas the other order would
    // turn the escaped plus into a space too.
    value.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(value.toUtf8());
}

} // namespace

PairingUri PairingUri::parse(QString text, qint64 nowSeconds)
{
    text = text.trimmed();
    if (text.size() > kMaxUriLength) refuse("too long");
    if (text.startsWith(QStringLiteral("wc://"))) {
        text = QStringLiteral("wc:") + text.mid(5);
    }
    if (!text.startsWith(QStringLiteral("wc:"))) refuse("not a WalletConnect link");
    const QString rest = text.mid(3);
    const qsizetype queryStart = rest.indexOf(u'?');
    const QString path = queryStart < 0 ? rest : rest.left(queryStart);
    const QString query = queryStart < 0 ? QString() : rest.mid(queryStart + 1);

    const QStringList pathParts = path.split(u'@');
    if (pathParts.size() != 2) refuse("missing topic or version");
    PairingUri uri;
    if (!isHex64(pathParts[0])) refuse("bad topic");
    uri.topic = pathParts[0].toLower();
    bool versionOk = false;
    uri.version = pathParts[1].toInt(&versionOk);
    if (!versionOk || uri.version != 2) refuse("only version 2 links are supported");

    QMap<QString, QString> params;
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString key = formDecode(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : formDecode(pair.mid(eq + 1));
        // The first of repeated parameters wins; a later symKey or expiryTimestamp cannot replace
        // it.
        if (!params.contains(key)) params.insert(key, value);
    }
    uri.relayProtocol = params.value(QStringLiteral("relay-protocol"));
    if (uri.relayProtocol.isEmpty()) refuse("missing relay-protocol");
    const QString symKeyText = params.value(QStringLiteral("symKey"));
    if (!isHex64(symKeyText)) refuse("missing or malformed symKey");
    // The check above guarantees 64 hex digits, so this yields a 32-byte key.
    uri.symKey = SecretBytes::adopt(HexCodec::decode(symKeyText));
    if (params.contains(QStringLiteral("expiryTimestamp"))) {
        bool ok = false;
        const QString expiryText = params.value(QStringLiteral("expiryTimestamp"));
        // Twelve characters always fit in a qint64; a longer text leaves ok false and is refused
        // below.
        const qint64 expiry = expiryText.size() <= 12 ? expiryText.toLongLong(&ok) : 0;
        if (!ok || expiry <= 0) refuse("bad expiryTimestamp");
        uri.expiryTimestamp = expiry;
        // A link expiring exactly at nowSeconds already counts as expired.
        if (expiry <= nowSeconds) throw InvalidArgumentError(QStringLiteral("Pairing URI expired"));
    }
    const QString methods = params.value(QStringLiteral("methods"));
    if (!methods.isEmpty()) uri.methods = methods.split(u',', Qt::SkipEmptyParts);
    return uri;
}

QString PairingUri::format() const
{
    // The query order is therefore fixed whatever the order of insertion: expiryTimestamp,
    // methods, relay-protocol, symKey.
    QMap<QString, QString> params;  // sorted keys
    params.insert(QStringLiteral("relay-protocol"), relayProtocol);
    params.insert(QStringLiteral("symKey"), HexCodec::encode(symKey));
    if (expiryTimestamp) params.insert(QStringLiteral("expiryTimestamp"), QString::number(*expiryTimestamp));
    if (!methods.isEmpty()) params.insert(QStringLiteral("methods"), methods.join(u','));
    QStringList pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        pairs << formEncode(it.key()) + u'=' + formEncode(it.value());
    }
    // The query goes in last because arg() takes a percent sign and a digit for a placeholder: an
    // escaped comma, "%2C", inserted earlier would be read as %2.
    return QStringLiteral("wc:%1@%2?%3").arg(topic).arg(version).arg(pairs.join(u'&'));
}

} // namespace corvane
