#pragma once

#include <QString>

class QUrl;

namespace corvane {

/// True for a URL with the scheme http or https (any letter case) and a host, after
/// trimming. Endpoints without a host can never be reached, so they count as unusable like
/// any other scheme.
bool isHttpUrl(const QString& text);

/// The host of an address as stored and compared everywhere: lower-case ASCII, with every
/// internationalised label in its "xn--" form. Qt shows some hosts decoded, and a Unicode
/// look-alike must compare (and be judged) as the punycode it really resolves to. Empty when
/// the address has no host.
QString asciiHost(const QUrl& url);

/// The same form for a host given as text: trimmed, lower-cased, labels in "xn--" form, and
/// whatever follows the host (a port) kept. Text that is no valid host name stays trimmed and
/// lower-cased, so it still matches what was stored from the same text.
QString asciiHost(const QString& hostText);

} // namespace corvane
