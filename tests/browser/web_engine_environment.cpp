// The engine's sandbox refuses to start as root (CI containers run as root); there the
// real-engine tests run it without the sandbox and without GPU. Set before main makes the
// application object.
#include <QByteArray>
#include <QtGlobal>
#include <unistd.h>

namespace {
const bool kEngineFlagsSet = [] {
    if (geteuid() != 0) return false;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags.append(" --no-sandbox --disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    return true;
}();
} // namespace
