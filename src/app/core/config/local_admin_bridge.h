#pragma once

#include "core/config/admin_config_model.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace corvane {

/// Hook for an admin configuration supplied on the machine itself. None is supplied in this
/// program, so `load` always completes with nothing; the start-up gate then downloads.
class LocalAdminBridge {
public:
    static QCoro::Task<std::optional<AdminConfigModel>> load();
};

} // namespace corvane
