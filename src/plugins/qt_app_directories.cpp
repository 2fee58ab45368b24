/*
 * Looks up the standard writable locations and creates them on demand, so a returned path named an
 * existing directory at that moment.
 */
#include "qt_app_directories.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane {

namespace {

std::optional<QString> existing(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    // mkpath also succeeds for a directory that already exists, so repeated calls give the same
    // answer.
    if (path.isEmpty() || !QDir().mkpath(path)) return std::nullopt;
    return QDir::cleanPath(path);
}

} // namespace

std::optional<QString> QtAppDirectories::temporaryDirectory() const { return existing(QStandardPaths::TempLocation); }

std::optional<QString> QtAppDirectories::supportDirectory() const { return existing(QStandardPaths::AppDataLocation); }

std::optional<QString> QtAppDirectories::documentsDirectory() const { return existing(QStandardPaths::DocumentsLocation); }

} // namespace corvane
