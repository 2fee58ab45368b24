#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// Values that belong to a deployment of the program rather than to its code: the product's
/// own web pages, its package name and the support address. A build sets them with the
/// CORVANE_DEPLOY_* definitions; without one each has the product's default.
struct DeploymentSettings {
    QString website;          ///< the product's own website, also the base of its safety page
    QString privacyUrl;
    QString termsUrl;
    QString bundleId;         ///< shown after "Package: "
    QString supportEmail;
    QString dappBrowserStartUrl;  ///< the first page of the DApp browser row

    /// The safety page: "/security" on the website.
    QString safetyUrl() const;

    /// What this build carries, or the test override.
    static const DeploymentSettings& current();
    /// The built-in values, before any override.
    static DeploymentSettings defaults();
    /// Test hook: `settings` replaces the build's values; nothing restores them.
    static void overrideForTesting(std::optional<DeploymentSettings> settings);
};

} // namespace corvane
