#pragma once

#include "core/config/admin_config_model.h"

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// The back end's live view of one document: every snapshot's data, nothing when the document
/// is missing. Errors of the underlying stream stay inside the feed. Behind the back-end gate
/// like every back-end facility; nothing installs one outside tests.
class LiveDocumentFeed {
public:
    using Listener = std::function<void(const std::optional<QJsonObject>& data)>;

    virtual ~LiveDocumentFeed() = default;
    /// Calls `listener` for the current snapshot and each later change, until the process ends.
    virtual void subscribe(QString collection, QString id, Listener listener) = 0;

    /// The installed facility, or null when none is installed.
    static std::shared_ptr<LiveDocumentFeed> acquire();
    static void install(std::shared_ptr<LiveDocumentFeed> feed);
};

/// The live admin configuration document ("runtime_admin_config" in "app_config") of the
/// optional back end. It touches the back end only while `FirebaseService::isAvailable`
/// answers true, neither when created nor when watched; with the gate shut a watch delivers
/// nothing.
class FirestoreAdminConfigService : public QObject {
    Q_OBJECT
public:
    static FirestoreAdminConfigService& instance();

    /// Starts following the live document (once; later calls only report). False, and no
    /// values ever, while the back end is unavailable or offers no live documents.
    bool watch();

    /// A snapshot's data as a record; nothing for missing or empty data and for a document
    /// that does not read.
    static std::optional<AdminConfigModel> parse(const std::optional<QJsonObject>& data);

    /// Test hook: forgets the subscription.
    static void resetForTesting();

Q_SIGNALS:
    /// One per snapshot of the live document; nothing when it was deleted, emptied or unreadable.
    void documentChanged(const std::optional<corvane::AdminConfigModel>& config);

private:
    FirestoreAdminConfigService() = default;

    bool m_subscribed = false;
};

} // namespace corvane
