#include "models/bridge_transfer_model.h"

namespace corvane {

QString bridgeTransferStatusName(BridgeTransferStatus status)
{
    switch (status) {
    case BridgeTransferStatus::pending: return QStringLiteral("pending");
    case BridgeTransferStatus::inTransit: return QStringLiteral("inTransit");
    case BridgeTransferStatus::completed: return QStringLiteral("completed");
    case BridgeTransferStatus::failed: return QStringLiteral("failed");
    }
    return {};
}

} // namespace corvane
