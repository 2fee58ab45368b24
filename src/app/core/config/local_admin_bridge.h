#pragma once

#include "core/config/admin_config_model.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace corvane {

/// Hook for an admin configuration supplied on the machine itself. None is supplied in this
/// program, so `load` completes with nothing (the start-up gate then downloads), unless a test
/// program supplied one before the gate asked.
class LocalAdminBridge {
public:
    static QCoro::Task<std::optional<AdminConfigModel>> load();

    /// Test hook: what `load` completes with from now on (nothing again with nullopt).
    static void supplyForTesting(std::optional<AdminConfigModel> config);
};

} // namespace corvane
