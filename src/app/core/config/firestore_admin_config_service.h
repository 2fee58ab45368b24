#pragma once

#include "core/config/admin_config_model.h"

#include <QJsonObject>
#include <QObject>
#include <optional>

namespace corvane {

/// The live admin configuration document ("runtime_admin_config" in "app_config") of the
/// optional back end. It touches the back end only while the back-end gate is open, neither
/// when created nor when watched; with the gate shut a watch delivers nothing.
class FirestoreAdminConfigService : public QObject {
    Q_OBJECT
public:
    static FirestoreAdminConfigService& instance();

    /// Starts following the live document; false (and no values ever) while the back end is
    /// unavailable. Each change then arrives through `documentChanged`.
    bool watch();

    /// A snapshot's data as a record; nothing for empty data or a document that does not read.
    static std::optional<AdminConfigModel> parse(const std::optional<QJsonObject>& data);

Q_SIGNALS:
    /// One per change of the live document; nothing when it was deleted, emptied or unreadable.
    void documentChanged(const std::optional<corvane::AdminConfigModel>& config);

private:
    FirestoreAdminConfigService() = default;
    static bool backendAvailable();
};

} // namespace corvane
