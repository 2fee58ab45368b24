#pragma once

#include "platform/local_database.h"

#include <QSet>
#include <optional>

namespace corvane {

/// The local database over Qt SQL with its SQLite driver: one file "<name>.sqlite" per
/// database in the support directory (or in `directory`, when given), opened on first use
/// and kept open until the facility goes. Used from the UI thread only, as Qt SQL asks.
class QtSqlLocalDatabase : public LocalDatabase {
public:
    explicit QtSqlLocalDatabase(std::optional<QString> directory = std::nullopt);
    ~QtSqlLocalDatabase() override;
    QtSqlLocalDatabase(const QtSqlLocalDatabase&) = delete;
    QtSqlLocalDatabase& operator=(const QtSqlLocalDatabase&) = delete;

    bool isAvailable() const override;
    QList<QVariantMap> execute(const QString& name, const QString& statement, const QVariantList& bindings = {}) override;

private:
    std::optional<QString> directory() const;
    QString connectionFor(const QString& name);

    std::optional<QString> m_directory;
    /// A prefix of this facility's own, so two facilities never share a connection.
    QString m_prefix;
    QSet<QString> m_connections;
};

} // namespace corvane
