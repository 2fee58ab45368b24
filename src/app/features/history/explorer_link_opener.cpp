/*
 * Turns a link given as text into at most two launch attempts: the text is trimmed, parsed
 * strictly and checked before the first await, and the second launcher runs only when the first
 * reports false.
 */
#include "features/history/explorer_link_opener.h"

#include "platform/url_launcher.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"

#include <QUrl>

namespace corvane {

QCoro::Task<void> openExplorerUrl(QPointer<QWidget> context, QString url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || !isLaunchableUrl(parsed, LaunchSchemes::web)) {
        WalletSnackBar::error(context.data(), QStringLiteral("Invalid explorer link"));
        co_return;
    }
    auto launchUrlSmartTask = launchUrlSmart(parsed, LaunchSchemes::web);
    bool opened = co_await std::move(launchUrlSmartTask);
    if (!opened) {
        try {
            auto launchTask = UrlLauncher::instance().launch(parsed);
            opened = co_await std::move(launchTask);
        } catch (...) {
            opened = false;
        }
    }
    // The widget may be destroyed while a launch is awaited, so the guarded pointer is tested
    // here.
    if (!opened && context) WalletSnackBar::error(context.data(), QStringLiteral("Unable to open explorer"));
}

} // namespace corvane
