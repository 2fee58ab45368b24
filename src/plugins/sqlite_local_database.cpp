#include "sqlite_local_database.h"

#include "utils/errors.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <atomic>

namespace corvane {

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

QString freshConnectionName()
{
    static std::atomic<quint64> next{0};
    return QStringLiteral("corvane_local_db_") + QString::number(next.fetch_add(1));
}

class SqliteConnection : public LocalDatabaseConnection {
public:
    SqliteConnection(QString connectionName, QString path) : m_name(std::move(connectionName)), m_path(std::move(path)) {}

    ~SqliteConnection() override
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        // Only once no handle of the connection is left.
        QSqlDatabase::removeDatabase(m_name);
    }

    QString path() const override { return m_path; }

    QList<QVariantList> execute(const QString& statement, const QVariantList& values) override
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        QSqlQuery query(db);
        if (!query.prepare(statement)) throw StorageError(QStringLiteral("SQL statement refused: ") + query.lastError().text());
        for (const QVariant& value : values) query.addBindValue(value);
        if (!query.exec()) throw StorageError(QStringLiteral("SQL statement failed: ") + query.lastError().text());
        QList<QVariantList> rows;
        if (!query.isSelect()) return rows;
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i) row.append(query.value(i));
            rows.append(std::move(row));
        }
        return rows;
    }

private:
    QString m_name;
    QString m_path;
};

bool leavesFolder(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0));
}

} // namespace

SqliteLocalDatabase::SqliteLocalDatabase(QString directory) : m_directory(std::move(directory)) {}

bool SqliteLocalDatabase::driverAvailable() { return QSqlDatabase::isDriverAvailable(kDriver); }

std::optional<QString> SqliteLocalDatabase::databasesDirectory() const
{
    QString path = m_directory;
    if (path.isEmpty()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (data.isEmpty()) return std::nullopt;
        path = data + QStringLiteral("/databases");
    }
    if (!QDir().mkpath(path)) return std::nullopt;
    return QDir::cleanPath(path);
}

std::unique_ptr<LocalDatabaseConnection> SqliteLocalDatabase::open(const QString& name)
{
    if (leavesFolder(name)) throw StorageError(QStringLiteral("Not a database name: ") + name);
    const std::optional<QString> folder = databasesDirectory();
    if (!folder) throw StorageError(QStringLiteral("No folder for local databases"));
    if (!driverAvailable()) throw StorageError(QStringLiteral("The SQLite driver of Qt SQL is not installed"));
    const QString path = *folder + QLatin1Char('/') + name;
    const QString connection = freshConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw StorageError(QStringLiteral("Cannot open the local database: ") + why);
        }
    }
    return std::make_unique<SqliteConnection>(connection, path);
}

} // namespace corvane
