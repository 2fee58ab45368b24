#include "utils/launch_url_helper.h"

#include "platform/url_launcher.h"
#include "utils/logger.h"

namespace corvane {

bool isLaunchableUrl(const QUrl& url, LaunchSchemes schemes)
{
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") return !url.host().isEmpty();
    if (scheme == u"mailto") return schemes == LaunchSchemes::webOrMail && !url.path().trimmed().isEmpty();
    return false;
}

QCoro::Task<bool> launchUrlSmart(QUrl url, LaunchSchemes schemes)
{
    if (!isLaunchableUrl(url, schemes)) co_return false;
    try {
        auto launching = UrlLauncher::instance().launch(url);
        const bool accepted = co_await std::move(launching);
        co_return accepted;
    } catch (...) {
        Logger::error(QStringLiteral("Opening a link failed"), std::current_exception());
        co_return false;
    }
}

} // namespace corvane
