#include "utils/url_checks.h"

#include <QUrl>

namespace corvane {

bool isHttpUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString asciiHost(const QUrl& url)
{
    // EncodeUnicode asks for the ACE form whatever Qt's display rules would decode.
    return url.host(QUrl::EncodeUnicode).trimmed().toLower();
}

QString asciiHost(const QString& hostText)
{
    const QString text = hostText.trimmed().toLower();
    if (text.isEmpty()) return text;

    // An IPv6 literal is already ASCII; only a name part can hold Unicode labels.
    if (text.startsWith(u'[')) return text;
    qsizetype end = text.size();
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0 && text.indexOf(u':', colon + 1) < 0) end = colon;
    const QString name = text.left(end);

    bool ascii = true;
    for (const QChar c : name) {
        if (c.unicode() > 0x7f) {
            ascii = false;
            break;
        }
    }
    if (ascii) return text;

    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty()) return text;
    return QString::fromLatin1(ace).toLower() + text.mid(end);
}

} // namespace corvane
