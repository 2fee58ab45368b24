#pragma once

#include "platform/local_database.h"

namespace corvane {

/// Local SQL databases through Qt SQL's SQLite driver, in the "databases" folder of the
/// program's data directory (or of `directory` when given). Each opened database is a Qt
/// SQL connection of its own, removed when the connection object is dropped.
class SqliteLocalDatabase : public LocalDatabase {
public:
    explicit SqliteLocalDatabase(QString directory = {});

    std::optional<QString> databasesDirectory() const override;
    std::unique_ptr<LocalDatabaseConnection> open(const QString& name) override;

    /// Whether Qt SQL has its SQLite driver on this system.
    static bool driverAvailable();

private:
    QString m_directory;
};

} // namespace corvane
