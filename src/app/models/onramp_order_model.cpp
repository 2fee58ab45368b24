#include "models/onramp_order_model.h"

namespace corvane {

QString onRampOrderStatusName(OnRampOrderStatus status)
{
    switch (status) {
    case OnRampOrderStatus::pending: return QStringLiteral("pending");
    case OnRampOrderStatus::completed: return QStringLiteral("completed");
    case OnRampOrderStatus::failed: return QStringLiteral("failed");
    case OnRampOrderStatus::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

} // namespace corvane
