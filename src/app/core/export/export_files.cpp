#include "core/export/export_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace corvane::ExportFiles {

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

QString privateTemporaryDirectory()
{
    // One per process: made by QTemporaryDir with a random name and owner-only access, so no
    // other user can plant a file or link where the export is written.
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir || !dir->isValid() || !QDir(dir->path()).exists()) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvane-export-XXXXXX"));
    }
    if (!dir->isValid()) throw std::runtime_error("No temporary directory for the export");
    return dir->path();
}

QString writeFile(const QString& directory, const QString& fileName, const QString& text)
{
    const QString path = QDir(directory).filePath(fileName);
    // QSaveFile writes through a link to its target; a link in the way is removed instead.
    const QFileInfo existing(path);
    if (existing.isSymLink() && !QFile::remove(path)) throw std::runtime_error("The export file could not be replaced");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("The export file could not be opened");
    // Owner only from the first byte: a tax report or a backup is nobody else's to read.
    file.setPermissions(kOwnerOnly);
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw std::runtime_error("The export file could not be written");
    }
    if (!file.commit()) throw std::runtime_error("The export file could not be saved");
    // The rename kept the temporary file's mode; an older file's wider one is not inherited.
    QFile::setPermissions(path, kOwnerOnly);
    return path;
}

void copyFile(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("The file to share could not be read");
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("The destination could not be opened");
    out.setPermissions(kOwnerOnly);
    char buffer[64 * 1024];
    while (true) {
        const qint64 read = in.read(buffer, sizeof buffer);
        if (read < 0) {
            out.cancelWriting();
            throw std::runtime_error("The file to share could not be read");
        }
        if (read == 0) break;
        if (out.write(buffer, read) != read) {
            out.cancelWriting();
            throw std::runtime_error("The destination could not be written");
        }
    }
    if (!out.commit()) throw std::runtime_error("The destination could not be saved");
    QFile::setPermissions(target, kOwnerOnly);
}

} // namespace corvane::ExportFiles
