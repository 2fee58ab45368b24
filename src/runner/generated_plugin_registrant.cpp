/*
 * Binds the platform facilities to their implementations on this host. One table pairs each
 * plug-in name with an install function; the name list and the registration both read that table,
 * so they cannot drift apart. Registration has to come before startPluginsAfterFirstFrame(), which
 * looks up the connectivity object installed there and starts its slower part.
 */
#include "generated_plugin_registrant.h"

#include "desktop_services.h"
#include "engine/plugin_registry.h"
#include "keychain_secure_store.h"
#include "network_information_connectivity.h"
#include "pam_device_owner_verifier.h"
#include "platform/app_directories.h"
#include "platform/clipboard.h"
#include "platform/device_info.h"
#include "platform/connectivity.h"
#include "platform/file_picker.h"
#include "platform/local_database.h"
#include "platform/local_authentication.h"
#include "platform/package_info.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/share_service.h"
#include "platform/url_launcher.h"
#include "platform/web_view.h"
#include "project_package_info.h"
#include "qt_app_directories.h"
#include "qt_device_info.h"
#include "qt_file_picker.h"
#include "settings_preferences_store.h"
#include "sqlite_local_database.h"
#include "ui_kit/device_owner_password_authentication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#ifndef CORVANE_VERSION
// Used only when the build sets no version. A value from the build must be a quoted string
// literal, as it is wrapped in QStringLiteral below; the same holds for the build number.
#define CORVANE_VERSION ""
#endif
#ifndef CORVANE_BUILD_NUMBER
#define CORVANE_BUILD_NUMBER "0"
#endif

namespace corvane {

namespace {

using Install = std::function<void()>;

// An installed program keeps the module in its library folder; a program run from the build
// folder finds the build's copy, which the factory knows already.
QString installedWebEngineModule()
{
    // Relative to the executable's folder, not the working directory: for a program in /usr/bin
    // the path leads to /usr/lib/corvane/libcorvane_web_engine.so.
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvane/libcorvane_web_engine.so");
    // The file is only looked for, not loaded. When it is missing, the empty result goes to
    // WebViewFactory::setModulePath() as it is.
    return QFileInfo::exists(installed) ? installed : QString();
}

// The back end is never set up by the host, so its plug-ins are registered and stay unused:
// their facilities are not installed and the back-end gate stays shut.
void backEndUnavailable() {}

// The order of the entries is the order of registration and of generatedPluginNames(). The table
// is built anew on each call, which has no effect on the facilities, since their objects are made
// inside the install functions and not while the table is built.
std::vector<std::pair<QString, Install>> plugins()
{
    return {
        {QStringLiteral("backend_document_store"), backEndUnavailable},
        {QStringLiteral("backend_functions"), backEndUnavailable},
        {QStringLiteral("connectivity"), [] { Connectivity::install(std::make_shared<NetworkInformationConnectivity>()); }},
        {QStringLiteral("device_info"), [] { DeviceInfoSource::install(std::make_shared<QtDeviceInfo>()); }},
        {QStringLiteral("file_picker"), [] { FilePicker::install(std::make_shared<QtFilePicker>()); }},
        {QStringLiteral("backend_analytics"), backEndUnavailable},
        {QStringLiteral("backend_auth"), backEndUnavailable},
        {QStringLiteral("backend_core"), backEndUnavailable},
        {QStringLiteral("backend_crash_reporting"), backEndUnavailable},
        {QStringLiteral("backend_messaging"), backEndUnavailable},
        {QStringLiteral("backend_remote_config"), backEndUnavailable},
        {QStringLiteral("secure_store"), [] { SecureStore::install(std::make_shared<KeychainSecureStore>()); }},
        {QStringLiteral("local_authentication"),
         [] {
             // Two layers: the outer object is the facility that gets installed, and the PAM
             // verifier is handed to it as the part that checks the device owner. Another way of
             // checking can be put in here without touching the outer one.
             LocalAuthentication::install(
                 std::make_shared<DeviceOwnerPasswordAuthentication>(std::make_shared<PamDeviceOwnerVerifier>()));
         }},
        {QStringLiteral("package_info"),
         [] {
             // Both values are passed on as text; the build number is not parsed here.
             PackageInfoSource::install(std::make_shared<ProjectPackageInfo>(QStringLiteral(CORVANE_VERSION),
                                                                             QStringLiteral(CORVANE_BUILD_NUMBER)));
         }},
        {QStringLiteral("app_directories"), [] { AppDirectories::install(std::make_shared<QtAppDirectories>()); }},
        {QStringLiteral("share"), [] { ShareService::install(std::make_shared<DesktopShareService>()); }},
        {QStringLiteral("preferences"), [] { PreferencesStore::install(std::make_shared<SettingsPreferencesStore>()); }},
        {QStringLiteral("sql_database"), [] { LocalDatabase::install(std::make_shared<SqliteLocalDatabase>()); }},
        {QStringLiteral("url_launcher"), [] { UrlLauncher::install(std::make_shared<DesktopUrlLauncher>()); }},
        // Only says where the engine module is: it is loaded when the first page opens.
        {QStringLiteral("web_view"), [] { WebViewFactory::setModulePath(installedWebEngineModule()); }},
    };
}

} // namespace

QStringList generatedPluginNames()
{
    QStringList names;
    // The install functions are left uncalled, so the names can be asked for before registration
    // or without it.
    for (const auto& [name, install] : plugins()) names.append(name);
    return names;
}

void registerGeneratedPlugins(PluginRegistry& registry)
{
    // The clipboard is the engine's own text service, not a plug-in.
    Clipboard::install(std::make_shared<QtClipboard>());
    // Each name is made known to the registry before its facility is installed. The back-end
    // entries take the same path, but their install function is empty.
    for (const auto& [name, install] : plugins()) {
        registry.registrarFor(name);
        install();
    }
}

void startPluginsAfterFirstFrame()
{
    // The cast gives null when some other Connectivity implementation is installed, and then there
    // is nothing to start. loadBackend() belongs to this class and not to the general interface,
    // hence the cast.
    if (auto* connectivity = dynamic_cast<NetworkInformationConnectivity*>(&Connectivity::instance())) {
        connectivity->loadBackend();
    }
}

} // namespace corvane
