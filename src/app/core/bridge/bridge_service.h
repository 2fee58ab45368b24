#pragma once

#include "core/bridge/lifi_live_bridge_quote_source.h"
#include "core/bridge/mayan_live_bridge_quote_source.h"

namespace corvane {

/// The bridge runtime policy set by the operator's feature flags. The wallet makes no bridge
/// quotes and executes no bridge transfers itself, so nothing acts on the flags yet; they are
/// kept so the state can tell when the policy changed.
class BridgeService {
public:
    /// Makes the LI.FI and Mayan quote sources the live policy would use; with no bridge
    /// quotes made they are not kept.
    BridgeService()
    {
        const LifiLiveBridgeQuoteSource lifi;
        const MayanLiveBridgeQuoteSource mayan;
    }

    void configureRuntimePolicy(bool liveQuotes, bool liveExecution)
    {
        m_liveQuotesEnabled = liveQuotes;
        m_liveExecutionEnabled = liveExecution;
    }
    bool liveQuotesEnabled() const { return m_liveQuotesEnabled; }
    bool liveExecutionEnabled() const { return m_liveExecutionEnabled; }

private:
    bool m_liveQuotesEnabled = false;
    bool m_liveExecutionEnabled = false;
};

} // namespace corvane
