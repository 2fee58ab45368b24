#include "core/config/local_admin_bridge.h"

namespace corvane {

QCoro::Task<std::optional<AdminConfigModel>> LocalAdminBridge::load()
{
    co_return std::nullopt;
}

} // namespace corvane
