#pragma once

#include <QString>

namespace corvane {

/// Where exported files (activity CSV, backups) are written before they are shared.
namespace ExportFiles {

/// A directory of this process alone (created once, mode 0700, unpredictable name), for
/// exported files: a fixed name in the shared temporary folder could follow a link another
/// user planted. Throws `std::runtime_error` when none can be made.
QString privateTemporaryDirectory();

/// Writes `text` as UTF-8 to `directory`/`fileName` atomically (a temporary file in the
/// same directory, renamed over the old one), replacing a file of that name. The path;
/// throws `std::runtime_error` when the file cannot be written.
QString writeFile(const QString& directory, const QString& fileName, const QString& text);

/// Copies `source` to `target` atomically: the old target stays whole until the copy has
/// landed, so a failed copy loses neither. Throws `std::runtime_error` on failure.
void copyFile(const QString& source, const QString& target);

} // namespace ExportFiles

} // namespace corvane
