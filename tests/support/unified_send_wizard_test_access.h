#pragma once

#include "features/send/unified_send_wizard_screen.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// Reaches the send wizard's view state that only its later steps (preview, fees) move.
struct UnifiedSendWizardScreenTestAccess {
    UnifiedSendWizardScreen& screen;

    /// Puts the wizard on `step` as a built preview would.
    void setStep(int step)
    {
        if (step == 3) priceGasAsABuildWould();
        screen.m_step = step;
        if (step == 3) screen.m_builtPreview = keyed(SendPreview{QStringLiteral("recipient")});
        screen.refreshView();
    }
    /// A preview made by a test is keyed to the inputs on screen, as a build would key it.
    SendPreview keyed(SendPreview preview) const
    {
        if (preview.inputs.asset.id.isEmpty()) preview.inputs = screen.currentPreviewInputs();
        if (!preview.btcPlan) preview.btcPlan = screen.m_btcPlan;
        return preview;
    }
    /// An EVM build holds the gas speeds before it keys its preview to their caps; without
    /// them the Preview step's gas picker fetches and reports its own, which drops the preview.
    void priceGasAsABuildWould()
    {
        if (screen.m_gasOptions || !screen.selectedAsset().isEvm()) return;
        QCoro::Task<void> fetching = screen.fetchGasOptions();
        QCoro::waitFor(std::move(fetching));
    }
    quint64 previewGeneration() const { return screen.m_previewGeneration; }
    bool loadingFees() const { return screen.m_loadingFees; }
    bool hasFeesUpdatedAt() const { return screen.m_feesUpdatedAtMs.has_value(); }
    const QString& selectedAssetId() const { return screen.m_selectedAssetId; }
    QCoro::Task<void> loadInitial() { return screen.loadInitial(); }
    /// Selects an entry as a tap in the asset list does, whatever its balance.
    QCoro::Task<void> chooseAsset(const QString& id) { return screen.chooseAsset(id); }
    QCoro::Task<void> applyScannedPaymentUri(const QString& text) { return screen.applyScannedPaymentUri(text); }
    QCoro::Task<void> loadRecipientShortcuts() { return screen.loadRecipientShortcuts(); }
    bool amountFromQr() const { return screen.m_amountFromQr; }
    std::optional<QString> qrAmountText() const { return screen.m_qrAmountText; }
    std::optional<QString> blockingMessage() const { return screen.currentStepBlockingMessage(); }
    std::optional<QString> recipientFieldErrorText() const { return screen.recipientFieldErrorText(); }
    QStringList recipientWarnings() const { return screen.recipientWarnings(screen.selectedAsset()); }
    /// Shows `preview` as a finished build on the Preview step; none: as if none was built.
    void setPreview(std::optional<SendPreview> preview)
    {
        priceGasAsABuildWould();
        screen.m_step = 3;
        screen.m_builtPreview = preview ? std::optional<SendPreview>(keyed(std::move(*preview))) : std::nullopt;
        screen.m_previewError.reset();
        screen.refreshView();
    }
    void setContactsRepository(std::shared_ptr<ContactsRepository> repository)
    {
        screen.m_contactsRepository = std::move(repository);
    }
    void setPoisoningSignal(std::optional<AddressPoisoningSignal> signal)
    {
        screen.m_poisoningSignal = std::move(signal);
        screen.refreshView();
    }
    QCoro::Task<void> loadPreviewRecipientContact(const QString& address, qint64 chainId)
    {
        return screen.loadPreviewRecipientContact(address, chainId);
    }
    bool previewContactLoading() const { return screen.m_previewContactLoading; }
    QCoro::Task<void> send() { return screen.send(); }
};

} // namespace corvane
