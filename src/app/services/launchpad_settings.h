#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

/// Where the token launchpad lives and what it is called. The display name and the current
/// API host are the token discovery service's own settings: reading and writing this record
/// goes through them, so the two never disagree.
struct LaunchpadSettings {
    QString displayName;
    /// The launchpad's coin API: its current host, an independent mirror, its older host.
    QUrl apiBase;
    QUrl mirrorBase;
    QUrl legacyBase;
    /// The launchpad's site; a coin's page is this, "/" and its mint.
    QUrl siteBase;
    /// The launchpad's domain, as the Discover dApp rules match it.
    QString domain;

    static LaunchpadSettings current();
    static void setCurrent(const LaunchpadSettings& settings);
    /// Back to the built-in values (the discovery service's two included).
    static void resetForTesting();

    bool operator==(const LaunchpadSettings&) const = default;
};

} // namespace corvane
