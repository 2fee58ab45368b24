// The engine's sandbox refuses to start as root (CI containers run as root); there the
// real-engine tests run it without the sandbox and without GPU. Set before main makes the
// application object.
#include <QByteArray>
#include <QtGlobal>
#include <unistd.h>

namespace {
// Headless runs have no OpenGL: the engine's view then draws through Qt Quick's software path.
[[maybe_unused]] const bool kSoftwareQuick = [] {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) return false;
    qputenv("QT_QUICK_BACKEND", "software");
    return true;
}();

[[maybe_unused]] const bool kEngineFlagsSet = [] {
    if (geteuid() != 0) return false;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags.append(" --no-sandbox --disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    return true;
}();
} // namespace
