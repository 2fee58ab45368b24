#include "qt_sql_local_database.h"

#include "platform/app_directories.h"
#include "utils/errors.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace corvane {

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

bool isPlainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(name).hasMatch();
}

} // namespace

QtSqlLocalDatabase::QtSqlLocalDatabase(std::optional<QString> directory) : m_directory(std::move(directory))
{
    static std::atomic<int> instances{0};
    m_prefix = QStringLiteral("corvane-local-%1-").arg(++instances);
}

QtSqlLocalDatabase::~QtSqlLocalDatabase()
{
    for (const QString& connection : std::as_const(m_connections)) {
        {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
}

std::optional<QString> QtSqlLocalDatabase::directory() const
{
    if (m_directory) return m_directory;
    const std::shared_ptr<AppDirectories> directories = AppDirectories::current();
    return directories ? directories->supportDirectory() : std::nullopt;
}

bool QtSqlLocalDatabase::isAvailable() const { return QSqlDatabase::isDriverAvailable(kDriver) && directory().has_value(); }

QString QtSqlLocalDatabase::connectionFor(const QString& name)
{
    if (!isPlainName(name)) throw AppError(QStringLiteral("Not a local database name: ") + name.left(64));
    if (!QSqlDatabase::isDriverAvailable(kDriver)) throw AppError(QStringLiteral("The local database driver is not installed"));
    const std::optional<QString> folder = directory();
    if (!folder) throw AppError(QStringLiteral("The application has no support directory for its local database"));
    const QString connection = m_prefix + name;
    if (!m_connections.contains(connection)) {
        if (!QDir().mkpath(*folder)) throw AppError(QStringLiteral("The local database folder cannot be created"));
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
        db.setDatabaseName(QDir(*folder).filePath(name + QStringLiteral(".sqlite")));
        m_connections.insert(connection);
    }
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() && !db.open()) {
        throw AppError(QStringLiteral("The local database cannot be opened: ") + db.lastError().text());
    }
    return connection;
}

QList<QVariantMap> QtSqlLocalDatabase::execute(const QString& name, const QString& statement, const QVariantList& bindings)
{
    const QString connection = connectionFor(name);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.prepare(statement)) throw AppError(QStringLiteral("The local database refused the statement: ") + query.lastError().text());
    for (const QVariant& value : bindings) query.addBindValue(value);
    if (!query.exec()) throw AppError(QStringLiteral("The local database statement failed: ") + query.lastError().text());
    QList<QVariantMap> rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i) row.insert(record.fieldName(i), record.value(i));
        rows.append(row);
    }
    return rows;
}

} // namespace corvane
