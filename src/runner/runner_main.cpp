#include "runner_main.h"

#include "process_hardening.h"

#include "app_delegate.h"
#include "deep_link_bridge.h"
#include "engine/engine.h"
#include "engine/engine_application.h"
#include "generated_plugin_registrant.h"
#include "keychain_secure_store.h"
#include "main.h"
#include "main_flutter_window.h"
#include "single_instance.h"
#include "startup_warm_up.h"

#include <QUrl>
#include <cstdio>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION ""
#endif

namespace corvane {

std::optional<QString> firstUrlArgument(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(u'-')) continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && argument.contains(u':')) return argument;
    }
    return std::nullopt;
}

int runCorvane(int argc, char** argv)
{
    // Before any secret can be read: none may reach a core file.
    hardenProcessAgainstDumps();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<QString> url = firstUrlArgument(arguments);

    // Before any application object: a second launch must not open a window or touch the
    // profile the first one uses.
    SingleInstance instance(SingleInstance::defaultDirectory());
    switch (instance.acquire()) {
    case SingleInstance::Role::secondary:
        if (instance.forward(url.value_or(SingleInstance::activateMessage))) return 0;
        std::fprintf(stderr, "Corvane is already running but did not answer.\n");
        return 1;
    case SingleInstance::Role::failed:
        std::fprintf(stderr, "Corvane cannot start: %s\n", qPrintable(instance.errorText()));
        return 1;
    case SingleInstance::Role::primary:
        break;
    }

    EngineApplication app(argc, argv);
    // Beside the window's construction and App's entry, so neither App's first text layout
    // nor the secure store's first read (which the wallet starts at once) loads these on the
    // UI thread. Started after the application object: before it, they slowed the display
    // connection down more than they saved.
    StartupWarmUp fonts(&loadFontConfiguration);
    StartupWarmUp secureStore(&KeychainSecureStore::preloadBackend);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    Engine engine;
    MainFlutterWindow window(engine);
    registerGeneratedPlugins(engine.plugins());
    DeepLinkBridge::shared().configure(engine.hostMessenger());

    AppDelegate delegate(&window);
    delegate.installSignalHandlers();
    if (!instance.listen([&delegate](const QString& message) { delegate.handleInstanceMessage(message); })) {
        std::fprintf(stderr, "Corvane: later launches cannot reach this one: %s\n", qPrintable(instance.errorText()));
    }
    if (url) delegate.openUrls({*url});

    QCoro::Task<void> entry = appMain(engine);
    // Showing lays out the first texts.
    fonts.wait();
    window.show();
    // What the first frame does not show waits for it: the window icon (decoded by a worker;
    // task switchers and panels ask for 256 pixels at most) and the plug-ins that start late.
    runAfterFirstFrame(engine, [] {
        setWindowIconInBackground(QStringLiteral(":/assets/images/app_icon_%1.png"), {16, 32, 48, 64, 128, 256});
        startPluginsAfterFirstFrame();
    });
    const int code = app.exec();
    instance.stopListening();
    return code;
}

} // namespace corvane
