#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace corvane {

/// The local SQL database facility: small named databases kept in the application's support
/// directory. Nothing in the program keeps one yet; the facility exists so an area that needs
/// a table reaches it through this interface, not a driver of its own.
class LocalDatabase {
public:
    virtual ~LocalDatabase() = default;

    /// Whether databases can be opened here (the driver is present and the support directory
    /// is known).
    virtual bool isAvailable() const = 0;
    /// Runs one `statement` on the database `name` (created on first use) with `bindings` for
    /// its positional placeholders, and returns the rows it produced, each as column name to
    /// value (none for a statement that produces no rows). `name` is letters, digits, "_" and
    /// "-" only, at most 64 characters. Throws `AppError` with the reason when the name is not
    /// one, the database cannot be opened, or the statement fails; nothing is changed then.
    virtual QList<QVariantMap> execute(const QString& name, const QString& statement, const QVariantList& bindings = {}) = 0;

    /// The installed facility; null when none is installed.
    static std::shared_ptr<LocalDatabase> current();
    static void install(std::shared_ptr<LocalDatabase> database);
};

} // namespace corvane
