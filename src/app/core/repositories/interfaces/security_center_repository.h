#pragma once

#include "core/models/security_center_snapshot.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// The wallet's security facts, read fresh on every call.
class SecurityCenterRepository {
public:
    virtual ~SecurityCenterRepository() = default;

    /// The posture as wallet state and the browser's visit store hold it now; the custom RPC
    /// fields and the stale session count are left at zero for the callers that know them.
    virtual QCoro::Task<SecurityCenterSnapshot> loadSnapshot() = 0;
};

} // namespace corvane
