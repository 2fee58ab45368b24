#pragma once

namespace corvane {

/// The bridge runtime policy set by the operator's feature flags. The wallet makes no bridge
/// quotes and executes no bridge transfers itself, so nothing acts on the flags yet; they are
/// kept so the state can tell when the policy changed.
class BridgeService {
public:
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
