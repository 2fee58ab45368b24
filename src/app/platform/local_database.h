#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

namespace corvane {

/// One open local SQL database; closed when dropped. Values are bound to the statement's
/// placeholders, never spliced into its text. Used on the thread that opened it.
class LocalDatabaseConnection {
public:
    virtual ~LocalDatabaseConnection() = default;
    /// The database file.
    virtual QString path() const = 0;
    /// Runs one statement with `values` bound to its `?` placeholders in order and returns
    /// the rows it selected, each with its columns in order (none for a statement that
    /// selects nothing). Throws StorageError for a statement the database refuses.
    virtual QList<QVariantList> execute(const QString& statement, const QVariantList& values = {}) = 0;
};

/// The local SQL database facility: SQLite files in a folder of the program's own.
class LocalDatabase {
public:
    virtual ~LocalDatabase() = default;
    /// The folder that holds the databases; nothing when the program has none.
    virtual std::optional<QString> databasesDirectory() const = 0;
    /// Opens the database `name` in that folder, made when missing. Throws StorageError for
    /// a name that is empty or leaves the folder (a separator, "." or ".."), a folder that
    /// cannot be made or a file that cannot be opened.
    virtual std::unique_ptr<LocalDatabaseConnection> open(const QString& name) = 0;

    /// The installed facility; null when none is installed.
    static std::shared_ptr<LocalDatabase> current();
    static void install(std::shared_ptr<LocalDatabase> database);
};

} // namespace corvane
