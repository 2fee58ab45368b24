#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace corvane {

/// Which schemes a caller lets through. Links from outside data (operator, chain records,
/// tokens, NFTs, dApps) are web links only; "mailto" is for the few callers that write a
/// support address themselves.
enum class LaunchSchemes { web, webOrMail };

/// True when `url` may be handed to the system: http or https with a host (or mailto with an
/// address, when allowed). Every other scheme — tel, sms, file, javascript, custom app
/// schemes — is refused, because the system would act on it without the user seeing where
/// it leads.
bool isLaunchableUrl(const QUrl& url, LaunchSchemes schemes = LaunchSchemes::web);

/// Opens `url` in the system's default external application through UrlLauncher. Answers the
/// launcher's result, or false without calling it when the URL is refused (see above) or the
/// launcher throws. Never opens anything inside the program.
QCoro::Task<bool> launchUrlSmart(QUrl url, LaunchSchemes schemes = LaunchSchemes::web);

} // namespace corvane
