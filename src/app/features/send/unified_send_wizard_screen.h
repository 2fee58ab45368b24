#pragma once

#include "core/multichain/payment_uri_parser.h"
#include "core/security/address_poisoning_detector.h"
#include "core/security/secure_screen_state_mixin.h"
#include "features/send/gas_speed_selector.h"
#include "features/send/send_asset.h"
#include "features/send/send_asset_loader.h"
#include "features/send/send_fee_estimates.h"
#include "models/btc_transfer_plan_model.h"
#include "models/btc_utxo_model.h"
#include "models/recent_recipient_model.h"
#include "models/wallet_contact_model.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QStackedLayout;
class QStackedWidget;

namespace corvane {

class AddressResolutionService;
class AddRecentRecipientUseCase;
class AdminConfigProvider;
class AppCard;
class ContactsRepository;
class GetContactsUseCase;
class GetRecentRecipientsUseCase;
class SendRecipientStep;
class ClockTimer;
class PageAppBar;
class RecipientPoisoningBanner;
class SendAmountStep;
struct SendAmountStepView;
class SendAssetStep;
class SendStepHeader;
class StyledLabel;
class WalletActionButtonShell;
class WalletProvider;
class WalletScrollArea;

/// Every input a preview was read from, taken once when its build started. The send signs
/// only these; a preview whose inputs no longer match the screen's is dropped.
struct SendPreviewInputs {
    SendAsset asset{};
    /// The address as resolved (a name's address), trimmed.
    QString recipient{};
    /// The recipient field as typed: a resolved name is kept as a contact label after a send.
    QString recipientFieldText{};
    /// The amount in the asset's atomic units, parsed once.
    BigInt atomic{};
    int decimals = 18;
    SendFeeProfile feeProfile = SendFeeProfile::market;
    SendFeeEstimate estimate{};
    GasSpeedTier gasTier = GasSpeedTier::standard;
    /// The EVM fee caps the send passes; none lets wallet state choose.
    std::optional<GasSpeedOption> gasOption{};
    std::optional<ResolvedAccount> account{};

    bool operator==(const SendPreviewInputs&) const = default;
    /// Whether both describe the same transfer: what is signed, not the fee shown.
    bool signsSameAs(const SendPreviewInputs& other) const;
};

/// What the Preview step shows and the send signs: an immutable value. Amounts are in the
/// asset's own unit, the fee in the chain's native coin, for display only; the two values
/// are in the fiat currency named beside each (empty when it is unknown), 0 when there is no
/// price.
struct SendPreview {
    QString recipient{};
    QString networkLabel{};
    QString assetSymbol{};
    double amount = 0;
    double fee = 0;
    QString feeSymbol{};
    double total = 0;
    QString eta{};
    QString note{};
    double amountUsd = 0;
    double feeUsd = 0;
    QString amountCurrency{};
    QString feeCurrency{};
    SendPreviewInputs inputs{};
    /// The Bitcoin transfer the preview planned; the send signs it unchanged.
    std::optional<BtcTransferPlanModel> btcPlan{};
    bool operator==(const SendPreview&) const = default;
};

/// "Exception: " and the message of the wizard's own failures, mapped to the Preview step's
/// short texts.
QString friendlyPreviewError(const QString& errorText);

/// Settings of the send wizard that tests shorten or replace.
struct UnifiedSendWizardOptions {
    SendAssetLoader::Options loader{};
    /// The fee timer's period and the least age of fees it renews on the Preview step.
    std::chrono::milliseconds tickInterval{5000};
    std::chrono::milliseconds autoFeeRefreshAge{15000};
    /// Renews the fee estimates of the selected asset (`force`: even when fresh). Empty until
    /// the fee step lands: fees are then never obtained.
    std::function<QCoro::Task<void>(bool force)> refreshFees{};
    /// How long the gas speed service waits for each node answer.
    std::chrono::milliseconds gasTimeout{8000};
    /// Resolves ".eth" and ".sol" recipients; none: one over the process-wide HTTP client.
    std::shared_ptr<AddressResolutionService> addressResolution{};
    /// The quiet time after the last edit before a typed name is resolved.
    std::chrono::milliseconds nameResolveDelay{450};
    /// How long the Preview step waits for the recipient's contact.
    std::chrono::milliseconds contactLookupTimeout{1000};
};

/// The one screen that sends any asset of any chain family, in four steps: Asset, Recipient,
/// Amount and Preview. It builds its own list of sendable assets with one sending account
/// per family; its widgets are built once and updated in place. While the operator's send
/// switch is off it shows only the unavailable page, and follows the switch back on.
///
/// A back action (app bar, Escape, the mouse's Back button) goes one step back on steps 1 to
/// 3 and closes the page only on step 0.
class UnifiedSendWizardScreen : public QWidget {
    Q_OBJECT
public:
    using Options = UnifiedSendWizardOptions;

    UnifiedSendWizardScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig,
                            std::optional<PaymentUriParseResult> initialPaymentUri = std::nullopt,
                            Options options = Options{}, QWidget* parent = nullptr);
    ~UnifiedSendWizardScreen() override;

    int step() const { return m_step; }
    const QList<SendAsset>& assets() const { return m_assets; }
    const SendAccounts& accounts() const { return m_accounts; }
    bool isLoadingAssets() const { return m_loadingAssets; }
    /// The entry whose id is selected; else the first; else the placeholder.
    SendAsset selectedAsset() const;
    qint64 selectedChainId() const { return selectedAsset().chainId; }
    std::optional<SendAsset> nativeAssetForChainId(qint64 chainId) const;
    const std::optional<QString>& previewError() const { return m_previewError; }
    const std::optional<QString>& feeNote() const { return m_feeNote; }
    const SendFeeEstimates& feeEstimates() const { return m_feeEstimates; }
    const std::optional<QString>& feeError() const { return m_feeError; }
    SendFeeProfile feeProfile() const { return m_feeProfile; }
    GasSpeedTier gasSpeed() const { return m_gasSpeed; }
    const std::optional<GasSpeedOptions>& gasOptions() const { return m_gasOptions; }
    /// The entry of the gas options for the gas speed, or nothing.
    std::optional<GasSpeedOption> currentGasOption() const;
    /// The estimate of the fee profile: live, else the fallback.
    SendFeeEstimate selectedFeeEstimateFor(const SendAsset& asset) const;
    /// The largest amount the checks accept for `asset`, in its own units.
    double maxSpendableAmount(const SendAsset& asset) const;
    double minimumTransferAmount(const SendAsset& asset) const;
    /// The amount field read as a number (0 when it is not a plain decimal).
    double parseAmount() const;
    /// The amount field in `asset`'s atomic units, exactly; 0 for text the checks refuse.
    BigInt atomicAmountForAsset(const SendAsset& asset) const;
    /// Why the amount field's text cannot be read as an amount of `asset`: more fraction
    /// digits than the asset has. Nothing when it reads.
    std::optional<QString> amountDecimalsRefusal(const SendAsset& asset) const;
    /// The balance, the largest sendable amount and the least amount, in atomic units.
    BigInt balanceAtomicFor(const SendAsset& asset) const;
    BigInt spendableAtomicFor(const SendAsset& asset) const;
    BigInt minimumAtomicFor(const SendAsset& asset) const;
    /// The inputs a preview built now would read.
    SendPreviewInputs currentPreviewInputs() const;
    /// "Updated just now", "Updated 12s ago", "… 3m ago", "… 1h ago"; empty without fees.
    QString feeUpdatedLabel() const;
    /// Fills the amount field with the largest amount the send accepts.
    QCoro::Task<void> setMaxAmount();
    /// The gas speed picker for an EVM entry; nothing for others or without an endpoint.
    GasSpeedSelector* buildGasSpeedSelector(const SendAsset& asset, QWidget* parent);

    /// The look-alike signal of the recipient, set when the recipient field lost focus on a
    /// flagged address; cleared once the field no longer holds its candidate. The Preview step
    /// shows it too (`RecipientPoisoningBanner`); it never blocks a step.
    const std::optional<AddressPoisoningSignal>& poisoningSignal() const { return m_poisoningSignal; }
    /// The address a send goes to: the resolved address while the field holds a name of the
    /// entry that resolved, else the field's trimmed text.
    QString resolvedRecipientForAsset(const SendAsset& asset) const;
    /// Whether `address` is one of the loaded recent recipients of the selected chain.
    bool hasSentToRecipientBefore(const QString& address) const;
    const QList<WalletContactModel>& recipientContacts() const { return m_contacts; }
    const QList<RecentRecipientModel>& recentRecipients() const { return m_recentRecipients; }
    bool isResolvingName() const { return m_resolvingName; }
    const std::optional<SendPreview>& builtPreview() const { return m_builtPreview; }
    bool isBuildingPreview() const { return m_buildingPreview; }
    bool isSending() const { return m_sending; }
    bool isAuthenticating() const { return m_authenticating; }
    /// The hash of the transfer this screen broadcast (or may have): it is never offered again.
    const std::optional<QString>& sentHash() const { return m_sentHash; }
    /// The value of the transfer in US dollars for the re-authentication rule: nothing when a
    /// part of it (the amount or a fee above 0) has no price or cannot be converted.
    std::optional<double> transferUsdValue() const;
    std::optional<double> transferUsdValueOf(const SendPreview& preview) const;
    /// The block explorer page of `hash` on `asset`'s chain, or nothing.
    std::optional<QString> explorerTxUrl(const SendAsset& asset, const QString& hash) const;

Q_SIGNALS:
    /// A load of the asset list ended and changed what is shown (or failed).
    void assetsLoaded();
    /// A send ended (sent, maybe sent, refused or failed).
    void sendFinished();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct UnifiedSendWizardScreenTestAccess;

    QWidget* buildWizardPage();
    QWidget* buildDisabledPage();
    void followSendSwitch();
    void refreshView();
    void updateBottomBar();
    void updateTitleBadge();
    void installBackHandler();
    bool handleBack();

    // Frame.
    QCoro::Task<void> loadInitial();
    void onInputsChanged();
    void handleRecipientFocusChange(bool focused);
    std::optional<QString> currentStepBlockingMessage() const;
    QCoro::Task<void> nextStep();
    void prevStep();
    void tick();
    /// Drops the preview (and any build under way) and leaves the Preview step for the one
    /// before it: Confirm stays empty until a new preview is built.
    void discardPreview();
    /// `discardPreview` when an input of the preview changed.
    void dropPreviewIfStale();

    // Assets and accounts.
    QCoro::Task<void> loadAssets();
    void resetFeeState();
    QCoro::Task<void> chooseAsset(QString id);

    // Recipient.
    QWidget* buildRecipientStep();
    void updateRecipientStep();
    QString recipientText() const;
    QCoro::Task<void> loadRecipientShortcuts();
    void maybeResolveEnsRecipient();
    QCoro::Task<void> resolvePendingName();
    QCoro::Task<void> evaluateRecipientPoisoning();
    QCoro::Task<void> applyParsedPaymentUri(PaymentUriParseResult request);
    QCoro::Task<void> applyScannedPaymentUri(QString text);
    SendAsset inferAssetForPaymentUri(const PaymentUriParseResult& request, const SendAsset& current) const;
    std::optional<SendAsset> findTrackedAssetForPaymentToken(const QString& tokenAddress) const;
    QCoro::Task<void> scanRecipientQr();
    void pasteRecipientFromClipboard();
    void openAddressBookSheet();
    void putRecipient(const QString& address);
    QCoro::Task<void> saveResolvedRecipientLabelIfNeeded(qint64 chainId, QString fieldText, QString sentTo);
    bool validateRecipient(const QString& text) const;
    bool validateRecipient(const QString& text, const SendAsset& asset) const;
    std::optional<QString> recipientFieldErrorText() const;
    QStringList recipientWarnings(const SendAsset& asset) const;

    // Slots of the later steps: until they land they hold what the frame needs.
    std::optional<QString> validateAmountStep() const;
    QCoro::Task<void> refreshFeeEstimates(bool force);
    QCoro::Task<void> runFeeRefresh(bool force);
    QCoro::Task<void> fetchGasOptions();
    /// What the send will demand beyond the amount, in atomic units, when it is known.
    std::optional<BigInt> knownFeeReserveAtomic(const SendAsset& asset) const;
    /// The largest amount in atomic units, when a known reserve fixes it.
    std::optional<BigInt> spendableAtomic(const SendAsset& asset) const;
    SendAmountStepView buildAmountStepView() const;
    void chooseFeeProfile(SendFeeProfile profile);
    void onGasOptionReported(const GasSpeedOption& option);
    /// After a change of the sent tier: a MAX amount still in the field follows it.
    void followMaxAmount();
    QString recipientForFees(const SendAsset& asset) const;
    QCoro::Task<void> setEvmMaxAmount(SendAsset asset);
    QCoro::Task<void> setBitcoinMaxAmount(SendAsset asset);
    void setFieldFromMax(const std::optional<QString>& note, const QString& text);
    void updateGasSelectorSlot();
    QCoro::Task<void> buildPreview();
    QCoro::Task<void> loadPreviewRecipientContact(QString recipient, qint64 chainId);
    QCoro::Task<void> send();
    QWidget* buildPreviewStep();
    void updatePreviewStep();
    QWidget* buildPreviewRows(const SendPreview& preview, bool top);
    QWidget* buildRecipientReviewValue(const SendPreview& preview);
    QCoro::Task<SendPreview> buildPreviewFor(SendPreviewInputs inputs);
    QCoro::Task<void> showSuccessSheet(SendAsset asset, QString hash, QString amountText);

    WalletProvider& m_wallet;
    QPointer<AdminConfigProvider> m_adminConfig;
    std::optional<PaymentUriParseResult> m_initialPaymentUri;
    Options m_options;
    SecureScreenStateMixin m_secure;
    SendAssetLoader m_loader;
    std::shared_ptr<AddressResolutionService> m_addressResolutionService;
    std::shared_ptr<ContactsRepository> m_contactsRepository;
    std::unique_ptr<GetContactsUseCase> m_getContactsUseCase;
    std::unique_ptr<GetRecentRecipientsUseCase> m_getRecentRecipientsUseCase;
    std::unique_ptr<AddRecentRecipientUseCase> m_addRecentRecipientUseCase;

    // View state.
    QList<SendAsset> m_assets;
    SendAccounts m_accounts;
    int m_step = 0;
    QString m_selectedAssetId = QStringLiteral("ethereum");
    bool m_loadingAssets = true;
    bool m_buildingPreview = false;
    bool m_sending = false;
    bool m_authenticating = false;
    bool m_resolvingName = false;
    std::optional<QString> m_resolvedNameAddress;
    std::optional<QString> m_nameResolutionError;
    std::optional<QString> m_pendingName;
    /// The entry selected when the pending name's wait started.
    SendAsset m_nameResolveAsset;
    QList<WalletContactModel> m_contacts;
    QList<RecentRecipientModel> m_recentRecipients;
    std::optional<QString> m_previewError;
    std::optional<QString> m_feeNote;
    bool m_amountFromQr = false;
    std::optional<QString> m_qrAmountText;
    bool m_applyingPaymentUri = false;
    std::optional<AddressPoisoningSignal> m_poisoningSignal;
    std::optional<SendPreview> m_builtPreview;
    /// Raised whenever a preview is dropped or a build starts: a build or a send that finds
    /// it raised after a wait drops its result, nothing signed.
    quint64 m_previewGeneration = 0;
    /// Raised by every build start: only the newest build clears the busy state.
    quint64 m_buildGeneration = 0;
    std::optional<WalletContactModel> m_previewContact;
    std::optional<BtcTransferPlanModel> m_btcPlan;
    std::optional<QString> m_sentHash;
    /// Shown on the Preview step once a transfer left (or may have left) this screen.
    std::optional<QString> m_sentNotice;
    bool m_previewContactLoading = false;
    std::optional<QString> m_previewContactKey;
    bool m_loadingFees = false;
    std::optional<QString> m_feeError;
    std::optional<qint64> m_feesUpdatedAtMs;
    std::optional<qint64> m_lastAutoFeeRefreshAtMs;
    SendFeeProfile m_feeProfile = SendFeeProfile::market;
    SendFeeEstimates m_feeEstimates;
    /// Raised by every fee refresh and asset change: only the newest refresh may write.
    quint64 m_feeGeneration = 0;
    GasSpeedTier m_gasSpeed = GasSpeedTier::standard;
    std::optional<GasSpeedOptions> m_gasOptions;
    std::optional<qint64> m_btcPlanFeeSats;
    /// What the last MAX learnt of the selected asset: the gas the node estimated (EVM
    /// native) or the spendable outputs (Bitcoin), and the text it wrote.
    struct MaxBasis {
        QString assetId{};
        std::optional<BigInt> evmGasEstimate{};
        std::optional<BigInt> evmFallbackReserveWei{};
        std::optional<QList<BtcUtxoModel>> btcUtxos{};
        QString text{};
    };
    std::optional<MaxBasis> m_maxBasis;
    bool m_paymentUriApplied = false;
    /// Raised by every load; a load that finds a later one started drops its result.
    quint64 m_loadGeneration = 0;
    bool m_sendEnabled = true;

    // Widgets.
    QStackedLayout* m_pages = nullptr;
    PageAppBar* m_appBar = nullptr;
    QWidget* m_badgeSlot = nullptr;
    QString m_badgeSymbol;
    WalletScrollArea* m_scroll = nullptr;
    SendStepHeader* m_header = nullptr;
    AppCard* m_loadingCard = nullptr;
    QStackedWidget* m_steps = nullptr;
    SendAssetStep* m_assetStep = nullptr;
    SendRecipientStep* m_recipientStep = nullptr;
    QLineEdit* m_recipientField = nullptr;
    ClockTimer* m_nameResolveDebounce = nullptr;
    QLineEdit* m_amountField = nullptr;
    SendAmountStep* m_amountStep = nullptr;
    QWidget* m_gasSelectorSlot = nullptr;
    QPointer<GasSpeedSelector> m_gasSelector;
    QWidget* m_previewBusy = nullptr;
    QWidget* m_previewErrorCard = nullptr;
    StyledLabel* m_previewErrorText = nullptr;
    WalletActionButtonShell* m_previewRetry = nullptr;
    QWidget* m_previewEmpty = nullptr;
    QWidget* m_previewContent = nullptr;
    QWidget* m_previewTop = nullptr;
    QWidget* m_previewBottom = nullptr;
    RecipientPoisoningBanner* m_previewBanner = nullptr;
    StyledLabel* m_sentNoticeLabel = nullptr;
    /// What the preview rows show now: they are rebuilt only when it changes.
    QString m_previewShownKey;
    WalletActionButtonShell* m_backButton = nullptr;
    WalletActionButtonShell* m_nextButton = nullptr;
    WalletActionButtonShell* m_confirmButton = nullptr;
    QWidget* m_sendingButton = nullptr;
    QStackedLayout* m_primarySlot = nullptr;
    ClockTimer* m_feeRefreshTimer = nullptr;
};

} // namespace corvane
