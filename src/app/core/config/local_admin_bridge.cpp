#include "core/config/local_admin_bridge.h"

namespace corvane {

namespace {
std::optional<AdminConfigModel>& supplied()
{
    static std::optional<AdminConfigModel> config;
    return config;
}
} // namespace

QCoro::Task<std::optional<AdminConfigModel>> LocalAdminBridge::load()
{
    co_return supplied();
}

void LocalAdminBridge::supplyForTesting(std::optional<AdminConfigModel> config) { supplied() = std::move(config); }

} // namespace corvane
