#pragma once

#include <QString>

class QUrl;

namespace corvane {

/// The origin of a web address as the key of a site's grants: "scheme://" + `asciiHost`, with
/// ":port" only for a port that is not the scheme's default (80 for http, 443 for https).
/// Empty for anything but an http or https address with a host.
QString dappOrigin(const QUrl& url);

} // namespace corvane
