#include "core/config/firestore_admin_config_service.h"

#include <exception>

namespace corvane {

FirestoreAdminConfigService& FirestoreAdminConfigService::instance()
{
    static FirestoreAdminConfigService* service = new FirestoreAdminConfigService();
    return *service;
}

bool FirestoreAdminConfigService::backendAvailable()
{
    // The back end is never initialised in this program; this answers for its availability
    // gate until that gate is part of the build.
    return false;
}

bool FirestoreAdminConfigService::watch()
{
    return backendAvailable();
}

std::optional<AdminConfigModel> FirestoreAdminConfigService::parse(const std::optional<QJsonObject>& data)
{
    if (!data || data->isEmpty()) return std::nullopt;
    try {
        return AdminConfigModel::fromJson(*data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane
