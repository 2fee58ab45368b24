#pragma once

#include "state/premium_provider.h"

namespace corvane {

/// Sets what the insights state holds, as a finished sync would, and notifies.
struct PremiumProviderTestAccess {
    PremiumProvider& premium;
    void setWhaleActivity(QList<WhaleActivityItem> items)
    {
        premium.m_whales = std::move(items);
        Q_EMIT premium.changed();
    }
};

} // namespace corvane
