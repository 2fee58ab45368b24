#pragma once

#include "features/send/unified_send_wizard_screen.h"

namespace corvane {

/// Reaches the send wizard's view state that only its later steps (preview, fees) move.
struct UnifiedSendWizardScreenTestAccess {
    UnifiedSendWizardScreen& screen;

    /// Puts the wizard on `step` as a built preview would.
    void setStep(int step)
    {
        screen.m_step = step;
        if (step == 3) screen.m_builtPreview = SendPreview{QStringLiteral("recipient")};
        screen.refreshView();
    }
    bool loadingFees() const { return screen.m_loadingFees; }
    bool hasFeesUpdatedAt() const { return screen.m_feesUpdatedAtMs.has_value(); }
    const QString& selectedAssetId() const { return screen.m_selectedAssetId; }
    QCoro::Task<void> loadInitial() { return screen.loadInitial(); }
};

} // namespace corvane
