#pragma once

#include <QString>

namespace corvane::public_suffix {

/// True when `host` (lower-case, no port) is listed as a public suffix ("com", "co.uk",
/// "github.io") in the distribution's public-suffix list: a name under which anyone may
/// register, so it stands for no single site.
bool isPublicSuffix(const QString& host);

/// True when `host` is one site or inside one: it has a registrable domain by the list
/// ("app.uniswap.org" and "uniswap.org" do; "com", "localhost" and addresses do not).
bool hasRegistrableDomain(const QString& host);

} // namespace corvane::public_suffix
