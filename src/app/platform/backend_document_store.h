#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

/// Stands for "the back end's clock at the moment the write is applied".
struct ServerTimestamp {
    bool operator==(const ServerTimestamp&) const = default;
};

using DocumentValue = std::variant<QString, qint64, double, bool, ServerTimestamp>;

struct DocumentField {
    QString name;
    DocumentValue value;
    bool operator==(const DocumentField&) const = default;
};

/// Fields in the order they are written.
using DocumentFields = QList<DocumentField>;

enum class DocumentWrite {
    replace,  ///< the document becomes exactly these fields
    merge,    ///< these fields are set; the document's other fields stay
};

/// The back end's document store (collections of documents keyed by id). Behind the
/// availability gate like every back-end facility; nothing installs one outside tests.
/// Operations throw when the store refuses or cannot be reached.
class BackendDocumentStore {
public:
    virtual ~BackendDocumentStore() = default;

    virtual QCoro::Task<void> setDocument(QString collection, QString id, DocumentFields fields,
                                          DocumentWrite mode) = 0;
    /// Deleting a missing document succeeds.
    virtual QCoro::Task<void> deleteDocument(QString collection, QString id) = 0;
    /// One read of a document's data as the store keeps it; nothing when it does not exist.
    /// A store that offers no reads throws, like one that cannot be reached.
    virtual QCoro::Task<std::optional<QJsonObject>> getDocument(QString collection, QString id);

    /// The installed facility, or null when none is installed.
    static std::shared_ptr<BackendDocumentStore> acquire();
    static void install(std::shared_ptr<BackendDocumentStore> store);
};

} // namespace corvane
