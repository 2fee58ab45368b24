#pragma once

#include "models/bridge_transfer_model.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace corvane {

class AsyncMutex;

/// The bridge transfers kept on the device under "wallet.bridge.history.v1", and the
/// timeline that demonstration transfers follow. Holds no state: every call reads or writes
/// the preferences store, and every write, from any instance, goes through one serial writer.
class BridgeStatusService {
public:
    static constexpr const char* storageKey = "wallet.bridge.history.v1";
    /// Where stored text that does not read at all is copied before the list is rewritten.
    static constexpr const char* unreadableKey = "wallet.bridge.history.v1.unreadable";
    static const QString kSimulationSource;
    static const QString kSimulationTimeoutReason;

    /// The readable stored records, newest `createdAt` first, with the simulated timeline
    /// applied. Never fails: nothing stored or text that does not read gives an empty list;
    /// one unreadable record hides only itself.
    QCoro::Task<QList<BridgeTransferModel>> loadHistory() const;
    /// Replaces every stored record whose id equals `transfer.id` and writes the list back
    /// (simulated records with their derived state). An id that is not stored adds nothing.
    /// Records that do not read are written back unchanged; text that is not a JSON array is
    /// first copied to `unreadableKey`. Failures of the store reach the caller.
    QCoro::Task<void> updateTransfer(BridgeTransferModel transfer);

    /// The simulated timeline at `nowUs` (one reading for the whole list): open simulated
    /// records are in transit from 20 s of age, completed from 2 min, failed from 15 min.
    static QList<BridgeTransferModel> progressTimedStates(QList<BridgeTransferModel> transfers, qint64 nowUs);

private:
    static AsyncMutex& writer();
};

} // namespace corvane
