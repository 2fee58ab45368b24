#include "core/config/deployment_settings.h"

#ifndef CORVANE_DEPLOY_WEBSITE
#define CORVANE_DEPLOY_WEBSITE "https://corvane.app"
#endif
#ifndef CORVANE_DEPLOY_PRIVACY_URL
#define CORVANE_DEPLOY_PRIVACY_URL "https://corvane.app/privacy"
#endif
#ifndef CORVANE_DEPLOY_TERMS_URL
#define CORVANE_DEPLOY_TERMS_URL "https://corvane.app/terms"
#endif
#ifndef CORVANE_DEPLOY_BUNDLE_ID
#define CORVANE_DEPLOY_BUNDLE_ID "app.corvane.wallet"
#endif
#ifndef CORVANE_DEPLOY_SUPPORT_EMAIL
#define CORVANE_DEPLOY_SUPPORT_EMAIL "support@corvane.app"
#endif
#ifndef CORVANE_DEPLOY_DAPP_BROWSER_START_URL
#define CORVANE_DEPLOY_DAPP_BROWSER_START_URL "https://app.uniswap.org"
#endif

namespace corvane {

namespace {
std::optional<DeploymentSettings>& overridden()
{
    static std::optional<DeploymentSettings> value;
    return value;
}
} // namespace

QString DeploymentSettings::safetyUrl() const
{
    QString base = website;
    while (base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/security");
}

DeploymentSettings DeploymentSettings::defaults()
{
    return {QStringLiteral(CORVANE_DEPLOY_WEBSITE),   QStringLiteral(CORVANE_DEPLOY_PRIVACY_URL),
            QStringLiteral(CORVANE_DEPLOY_TERMS_URL), QStringLiteral(CORVANE_DEPLOY_BUNDLE_ID),
            QStringLiteral(CORVANE_DEPLOY_SUPPORT_EMAIL), QStringLiteral(CORVANE_DEPLOY_DAPP_BROWSER_START_URL)};
}

const DeploymentSettings& DeploymentSettings::current()
{
    static const DeploymentSettings built = defaults();
    return overridden() ? *overridden() : built;
}

void DeploymentSettings::overrideForTesting(std::optional<DeploymentSettings> settings) { overridden() = std::move(settings); }

} // namespace corvane
