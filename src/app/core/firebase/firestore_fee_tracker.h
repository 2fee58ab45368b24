#pragma once

#include "core/firebase/admin_ops_service.h"
#include "utils/async_mutex.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// The device's own bookkeeping of platform fees charged by swaps, followed by the fee event
/// to the operator's back end when that is available.
///
/// Preferences written: "fee_tracker_total_usd", "fee_tracker_today_usd",
/// "fee_tracker_today_date" (local YYYY-MM-DD), "fee_tracker_event_count" and
/// "fee_tracker_recent_events" (newest 50 records, newest first, each a JSON object text).
class FirestoreFeeTracker {
public:
    static FirestoreFeeTracker& instance();

    /// Adds the fee to the local totals, then hands the event to `AdminOpsService`. Never
    /// throws; a refused or failed event does not undo the local bookkeeping. Records that
    /// arrive together are applied one after the other, so none is lost.
    QCoro::Task<void> recordSwapFee(SwapFeeEvent fee);

private:
    FirestoreFeeTracker() = default;
    QCoro::Task<void> recordLocal(SwapFeeEvent fee);

    AsyncMutex m_writer;
};

} // namespace corvane
