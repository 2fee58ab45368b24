/*
 * Builds the send wizard's frame and moves a transfer through steps 0 to 3: asset, recipient,
 * amount and preview. Handlers change members and then call refreshView, which pushes that state
 * into the step widgets and the bottom buttons. Loading, fee refreshes and preview building are
 * coroutines that can outlive the screen, so they hold a QPointer to it and test it after an await
 * before touching members. Counters mark overlapping work, so that an outdated result can be told
 * from the current one. A built preview holds only for the inputs it was made from: edits, asset
 * changes and reloads discard it and lead back to the amount step.
 */
#include "features/send/unified_send_wizard_screen.h"

#include "features/send/send_amount_step.h"
#include "core/address_resolution_service.h"
#include "core/repositories/contacts_repository_impl.h"
#include "core/usecases/contacts_usecases.h"
#include "features/send/send_asset_step.h"
#include "features/send/send_recipient_step.h"
#include "features/send/send_step_header.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QString kAccountsFailed = QStringLiteral("Unable to load accounts. Please try again.");

/// The plain snack bar of the wizard's blocked steps.
void showPlainSnackBar(QWidget* context, const QString& message)
{
    WalletSnackBar::present(context, WalletSnackBar::specFor(WalletSnackBar::Style::neutral, message));
}

/// The upload arrow of the unavailable page, in the muted colour.
class UploadGlyph : public QWidget {
public:
    explicit UploadGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Shapes are drawn on a 24-unit grid and scaled to the widget. At 64 pixels the factor is
        // about 2.67, so the arrow tip at (12, 4) lands near (32, 10.7), and the pen widens from
        // 1.6 to about 4.3 pixels.
        p.scale(width() / 24.0, height() / 24.0);
        p.setPen(QPen(QColor::fromRgba(WalletUiColors::muted), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 16), QPointF(12, 4));
        p.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(12, 4), QPointF(17, 9)}));
        p.drawPolyline(QPolygonF({QPointF(4, 15), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15)}));
    }
};

/// The Confirm Send button while a send runs: filled, with only a small progress ring.
class SendingButton : public QWidget {
public:
    explicit SendingButton(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->addWidget(new ProgressRing(20, 2.5, this), 0, Qt::AlignCenter);
        setMinimumHeight(72);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A quiet fill: the ring turns in the brand colour and would vanish on a brand fill.
        const QColor primary = WalletUiColors::primary();
        p.setPen(QPen(WalletUiColors::at(primary, 0.5), 1));
        p.setBrush(WalletUiColors::at(primary, 0.16));
        // The half-pixel inset puts the one-pixel border fully inside the widget; on the bare
        // rectangle half of it would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

} // namespace

// The order in the body matters: services and the debounce timer come first, then the pages, which
// create the two fields, then the signals on those fields. refreshView and loadInitial come last
// because they use all of these. The options parameter has been moved from, so the body reads
// m_options.
UnifiedSendWizardScreen::UnifiedSendWizardScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig,
                                                 std::optional<PaymentUriParseResult> initialPaymentUri,
                                                 Options options, QWidget* parent)
    : QWidget(parent), m_wallet(wallet), m_adminConfig(&adminConfig),
      m_initialPaymentUri(std::move(initialPaymentUri)), m_options(std::move(options)), m_loader(m_options.loader)
{
    // Options can supply a resolution service; without one, a service on the shared HTTP client is
    // created.
    m_addressResolutionService = m_options.addressResolution
                                     ? m_options.addressResolution
                                     : std::make_shared<AddressResolutionService>(HttpClient::instance());
    // One repository serves all three use cases and the saving of resolved names, so they work on
    // the same store.
    m_contactsRepository = std::make_shared<ContactsRepositoryImpl>();
    m_getContactsUseCase = std::make_unique<GetContactsUseCase>(m_contactsRepository);
    m_getRecentRecipientsUseCase = std::make_unique<GetRecentRecipientsUseCase>(m_contactsRepository);
    m_addRecentRecipientUseCase = std::make_unique<AddRecentRecipientUseCase>(m_contactsRepository);
    m_nameResolveDebounce = new ClockTimer(this);
    // The task is not awaited. A QCoro task starts at once and keeps running after its handle is
    // dropped, which is why the coroutine checks for itself whether the screen still exists.
    connect(m_nameResolveDebounce, &ClockTimer::timeout, this, [this] { resolvePendingName(); });

    m_sendEnabled = adminConfig.config().sendEnabled;
    m_pages = new QStackedLayout(this);
    // Both pages are built whatever the switch says, so the fields and buttons exist even while
    // sending is disabled. The switch selects the page: 0 is the wizard, 1 the unavailable notice.
    m_pages->addWidget(buildWizardPage());
    m_pages->addWidget(buildDisabledPage());
    m_pages->setCurrentIndex(m_sendEnabled ? 0 : 1);
    connect(&adminConfig, &AdminConfigProvider::changed, this, [this] { followSendSwitch(); });

    for (QLineEdit* field : {m_recipientField, m_amountField}) {
        // textChanged is also emitted for setText, so a pasted address or a QR amount takes the
        // same path as typing.
        connect(field, &QLineEdit::textChanged, this, [this] { onInputsChanged(); });
        connect(field, &QLineEdit::selectionChanged, this, [this] { onInputsChanged(); });
    }
    // QLineEdit has no signal for losing focus to any other widget, so eventFilter watches the
    // focus events.
    m_recipientField->installEventFilter(this);
    // A MAX note stands until the user edits either field.
    for (QLineEdit* field : {m_recipientField, m_amountField}) {
        // Unlike textChanged, textEdited is not emitted for setText, so this handler does not
        // clear the note when code fills in a field.
        connect(field, &QLineEdit::textEdited, this, [this] {
            if (!m_feeNote) return;
            m_feeNote.reset();
            refreshView();
        });
    }
    // Finishing the edit takes the focus away, which runs the look-alike check.
    connect(m_recipientField, &QLineEdit::returnPressed, m_recipientField, [this] { m_recipientField->clearFocus(); });
    // The warnings follow wallet state's token list.
    connect(&wallet, &WalletProvider::changed, this, [this] { updateRecipientStep(); });

    m_feeRefreshTimer = new ClockTimer(this);
    // The timer is armed again at each timeout, before the tick's work, so ticking goes on for as
    // long as the screen lives.
    connect(m_feeRefreshTimer, &ClockTimer::timeout, this, [this] {
        m_feeRefreshTimer->start(m_options.tickInterval);
        tick();
    });
    m_feeRefreshTimer->start(m_options.tickInterval);

    refreshView();
    loadInitial();
}

UnifiedSendWizardScreen::~UnifiedSendWizardScreen() = default;

// The order in which cards are added to m_steps is part of the logic: refreshView uses m_step
// directly as the page index, so asset, recipient, amount and preview must stay at 0, 1, 2 and 3.
// The step buttons get no action here; updateBottomBar supplies it on each refresh.
QWidget* UnifiedSendWizardScreen::buildWizardPage()
{
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_appBar = new PageAppBar(QStringLiteral("Send (Multi-chain)"), inner);
    auto* refresh = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::refresh).paint(p, box, color); },
        QStringLiteral("Refresh"), [this] { loadInitial(); }, m_appBar);
    refresh->setObjectName(QStringLiteral("sendRefresh"));
    m_appBar->addAction(refresh);
    // Stays empty until updateTitleBadge puts in the badge of the selected asset.
    m_badgeSlot = new QWidget(m_appBar);
    auto* badgeRow = new QHBoxLayout(m_badgeSlot);
    badgeRow->setContentsMargins(4, 0, 8, 0);
    m_appBar->addAction(m_badgeSlot);
    page->addWidget(m_appBar);

    m_scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(14);
    m_header = new SendStepHeader(
        {QStringLiteral("Asset"), QStringLiteral("Recipient"), QStringLiteral("Amount"), QStringLiteral("Preview")});
    m_header->setObjectName(QStringLiteral("sendStepHeader"));
    column->addWidget(new AppCard(m_header, content));

    auto* loadingBody = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loadingBody);
    loadingColumn->setContentsMargins(0, 24, 0, 24);
    loadingColumn->addWidget(new ProgressRing(ProgressRing::defaultDiameter, loadingBody), 0, Qt::AlignCenter);
    m_loadingCard = new AppCard(loadingBody, content);
    m_loadingCard->setObjectName(QStringLiteral("sendLoadingCard"));
    column->addWidget(m_loadingCard);

    m_steps = new QStackedWidget(content);
    m_assetStep = new SendAssetStep;
    m_assetStep->setOnChoose([this](const QString& id) { chooseAsset(id); });
    auto* assetCard = new AppCard(m_assetStep);
    assetCard->setObjectName(QStringLiteral("sendAssetStep"));
    m_steps->addWidget(assetCard);

    m_steps->addWidget(buildRecipientStep());

    SendAmountStep::Actions amountActions;
    amountActions.onMax = [this] { setMaxAmount(); };
    // A refresh asked for by the user is passed as forced, unlike the one that follows loading.
    amountActions.onRefreshFees = [this] { refreshFeeEstimates(true); };
    amountActions.onChooseProfile = [this](SendFeeProfile profile) { chooseFeeProfile(profile); };
    m_amountStep = new SendAmountStep(std::move(amountActions));
    m_amountField = m_amountStep->amountEdit();
    auto* amountCard = new AppCard(m_amountStep);
    amountCard->setObjectName(QStringLiteral("sendAmountStep"));
    m_steps->addWidget(amountCard);

    m_steps->addWidget(buildPreviewStep());
    column->addWidget(m_steps);
    column->addStretch();
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* bar = new QWidget(inner);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 16);
    barRow->setSpacing(12);
    m_backButton = new WalletTonalButton(line_icons::arrowBack(), QStringLiteral("Back"), {}, false, bar);
    m_backButton->setObjectName(QStringLiteral("sendBackButton"));
    barRow->addWidget(m_backButton, 1);
    auto* primaryHolder = new QWidget(bar);
    m_primarySlot = new QStackedLayout(primaryHolder);
    m_nextButton = new WalletPrimaryButton(line_icons::arrowForward(), QStringLiteral("Continue"), {}, false, primaryHolder);
    m_nextButton->setObjectName(QStringLiteral("sendContinueButton"));
    m_confirmButton = new WalletPrimaryButton(Glyph::send, QStringLiteral("Confirm Send"), {}, false, primaryHolder);
    m_confirmButton->setObjectName(QStringLiteral("sendConfirmButton"));
    m_sendingButton = new SendingButton(primaryHolder);
    m_sendingButton->setObjectName(QStringLiteral("sendSendingButton"));
    // updateBottomBar picks the first three pages by widget but the empty one by index, so that
    // one must remain the fourth page, index 3.
    m_primarySlot->addWidget(m_nextButton);
    m_primarySlot->addWidget(m_confirmButton);
    m_primarySlot->addWidget(m_sendingButton);
    // After a broadcast the transfer is not offered again: the slot stays empty.
    m_primarySlot->addWidget(new QWidget(primaryHolder));
    barRow->addWidget(primaryHolder, 1);
    page->addWidget(bar);

    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    holder->setObjectName(QStringLiteral("sendWizardPage"));
    return holder;
}

// Keeps no pointers to its widgets and is not touched by refreshView: its content is fixed when
// the screen is built.
QWidget* UnifiedSendWizardScreen::buildDisabledPage()
{
    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new PageAppBar(QStringLiteral("Send"), inner));
    auto* center = new QWidget(inner);
    auto* column = new QVBoxLayout(center);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(new UploadGlyph(center), 0, Qt::AlignHCenter);
    auto* heading = new StyledLabel(QStringLiteral("Send temporarily unavailable"), t.titleLarge.withWeight(700), center);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* text = new StyledLabel(QStringLiteral("This feature has been disabled by the operator. Receiving is "
                                                "unaffected \u2014 your balance is safe."),
                                 t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), center);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addStretch();
    page->addWidget(center, 1);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    holder->setObjectName(QStringLiteral("sendDisabledPage"));
    return holder;
}

void UnifiedSendWizardScreen::followSendSwitch()
{
    if (!m_adminConfig) return;
    const bool enabled = m_adminConfig->config().sendEnabled;
    // Of all configuration changes only this switch changes the page.
    if (enabled == m_sendEnabled) return;
    // Steps and field texts are kept while sending is disabled. When it is enabled again, the
    // refresh brings the wizard page up to date with what changed meanwhile.
    m_sendEnabled = enabled;
    m_pages->setCurrentIndex(enabled ? 0 : 1);
    if (enabled) refreshView();
}

void UnifiedSendWizardScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The handler is installed on showing and not in the constructor, because the route can be
    // found only once the screen is placed under a navigator.
    installBackHandler();
}

// May run at each show: a route that already has a handler is left as it is, so repeated shows do
// not stack handlers.
void UnifiedSendWizardScreen::installBackHandler()
{
    Navigator* nav = Navigator::of(this);
    Route* route = nav ? nav->routeOf(this) : nullptr;
    if (!route || route->hasBackHandler()) return;
    QPointer<UnifiedSendWizardScreen> self(this);
    // The route may outlive the screen. The QPointer then makes the handler report the back press
    // as not handled.
    route->setBackHandler([self] { return self && self->handleBack(); });
}

// Returns true when the press was used up. On a later step this holds even while prevStep refuses
// to move, so a back press during a running send neither changes the step nor closes the screen.
bool UnifiedSendWizardScreen::handleBack()
{
    // The unavailable page has no steps: back closes it.
    if (!m_sendEnabled || m_step == 0) return false;
    prevStep();
    return true;
}

SendAsset UnifiedSendWizardScreen::selectedAsset() const { return selectedSendAsset(m_assets, m_selectedAssetId); }

std::optional<SendAsset> UnifiedSendWizardScreen::nativeAssetForChainId(qint64 chainId) const
{
    // The namespace is needed: a bare name would find this member, which takes one argument, and
    // not the free function that searches the list.
    return corvane::nativeAssetForChainId(m_assets, chainId);
}

// Brings the whole screen in line with the members. It runs on each tick and after nearly every
// state change, so it must stay cheap and must not have effects that disturb a user who is typing.
void UnifiedSendWizardScreen::refreshView()
{
    // Comes first because it can move m_step from 3 back to 2, and the lines below read m_step.
    dropPreviewIfStale();
    // The fields a preview build read cannot change under it.
    const bool locked = m_buildingPreview || m_authenticating || m_sending;
    m_amountField->setReadOnly(locked);
    m_recipientField->setReadOnly(locked);
    // Worked out before the page index changes, since afterwards the opening of the recipient page
    // could no longer be seen. Without this test, each tick would pull the focus back into the
    // field.
    const bool recipientOpens = m_step == 1 && m_steps->currentIndex() != 1;
    m_header->setStep(m_step);
    m_loadingCard->setVisible(m_loadingAssets);
    m_steps->setVisible(!m_loadingAssets);
    m_steps->setCurrentIndex(m_step);
    m_assetStep->setAssets(m_assets, selectedAsset().id);
    m_amountStep->apply(buildAmountStepView());
    updateGasSelectorSlot();
    updatePreviewStep();
    updateRecipientStep();
    updateTitleBadge();
    updateBottomBar();
    if (recipientOpens && !m_loadingAssets) m_recipientField->setFocus(Qt::OtherFocusReason);
}

void UnifiedSendWizardScreen::updateTitleBadge()
{
    const QString symbol = selectedAsset().symbol;
    // refreshView runs often, so the badge is rebuilt only when the symbol differs from the one
    // shown.
    if (symbol == m_badgeSymbol) return;
    m_badgeSymbol = symbol;
    // Deleting a child widget also removes it from its layout, so the slot holds at most one
    // badge. The search is limited to direct children, which leaves widgets nested inside a badge
    // to their parent.
    qDeleteAll(m_badgeSlot->findChildren<ChainBadge*>(Qt::FindDirectChildrenOnly));
    if (!symbol.isEmpty()) {
        auto* badge = new ChainBadge(symbol, false, m_badgeSlot);
        badge->setObjectName(QStringLiteral("sendTitleBadge"));
        m_badgeSlot->layout()->addWidget(badge);
    }
}

// Sets what the two buttons show and do for the present step. An empty function leaves a button
// without an action. The primary slot goes from Continue to Review Transaction on step 2, and on
// step 3 it shows the confirm button, the running ring or nothing.
void UnifiedSendWizardScreen::updateBottomBar()
{
    // Back waits for a build, a prompt or a send under way.
    const bool busy = m_buildingPreview || m_authenticating || m_sending;
    m_backButton->setOnPressed(m_step > 0 && !busy ? std::function<void()>([this] { prevStep(); })
                                                   : std::function<void()>());
    if (m_step < 3) {
        m_primarySlot->setCurrentWidget(m_nextButton);
        m_nextButton->setLabel(m_step < 2 ? QStringLiteral("Continue")
                                          : (m_buildingPreview ? QStringLiteral("Building...")
                                                               : QStringLiteral("Review Transaction")));
        const bool enabled = !m_buildingPreview && !m_loadingAssets && !m_sending && !m_authenticating;
        m_nextButton->setOnPressed(enabled ? std::function<void()>([this] { nextStep(); }) : std::function<void()>());
    } else if (m_sending) {
        // A running send is tested before a finished one, and this widget has no action, so a
        // second press cannot start another send.
        m_primarySlot->setCurrentWidget(m_sendingButton);
    } else if (m_sentHash) {
        m_primarySlot->setCurrentIndex(3);
    } else {
        m_primarySlot->setCurrentWidget(m_confirmButton);
        m_confirmButton->setLabel(m_authenticating ? QStringLiteral("Authenticating\u2026")
                                                   : QStringLiteral("Confirm Send"));
        // Confirming needs a preview that is still held; once it has been discarded, the button
        // has nothing to run.
        const bool enabled = !m_authenticating && m_builtPreview.has_value();
        m_confirmButton->setOnPressed(enabled ? std::function<void()>([this] { send(); }) : std::function<void()>());
    }
}

// ---- frame ---------------------------------------------------------------------------------

QCoro::Task<void> UnifiedSendWizardScreen::loadInitial()
{
    // The loads run in sequence because each builds on the one before: contacts and fees depend on
    // the asset that loadAssets selects, and a payment request searches the loaded assets. The
    // Refresh button comes through here too.
    QPointer<UnifiedSendWizardScreen> self(this);
    auto loadAssetsTask = loadAssets();
    co_await std::move(loadAssetsTask);
    if (!self) co_return;
    auto loadRecipientShortcutsTask = loadRecipientShortcuts();
    co_await std::move(loadRecipientShortcutsTask);
    if (!self) co_return;
    auto refreshFeeEstimatesTask = refreshFeeEstimates(false);
    co_await std::move(refreshFeeEstimatesTask);
    if (!self) co_return;
    if (!m_paymentUriApplied && m_initialPaymentUri) {
        // Applied once in the screen's life: a later refresh keeps what the user typed since.
        m_paymentUriApplied = true;
        // The flag above is raised before this await, so a Refresh that overlaps it cannot apply
        // the same request a second time.
        QCoro::Task<void> applying = applyParsedPaymentUri(*m_initialPaymentUri);
        co_await std::move(applying);
    }
}

// Runs for user edits and for text set by code, in either field. It drops whatever no longer fits
// the inputs, namely the look-alike signal, the QR mark, the preview and the SPL fees, and then
// lets maybeResolveEnsRecipient look at the text.
void UnifiedSendWizardScreen::onInputsChanged()
{
    const QString recipient = m_recipientField->text().trimmed();
    // Remembers that a refresh has already been done, so the last branch does not do another.
    bool refreshed = false;
    if (m_poisoningSignal) {
        const QString candidate = m_poisoningSignal->candidate.value_or(QString()).trimmed();
        // The signal was raised for one candidate address. Once the field holds something else it
        // no longer applies; a difference in case alone does not count.
        if (!candidate.isEmpty() && candidate.compare(recipient, Qt::CaseInsensitive) != 0) {
            m_poisoningSignal.reset();
            refreshView();
            refreshed = true;
        }
    }
    // The QR mark lasts while the amount equals the scanned text: after a scan of 0.5, typing 0.55
    // clears it. While a request is being applied the test is off, because code is then changing
    // the fields.
    if (!m_applyingPaymentUri && m_amountFromQr && m_qrAmountText &&
        m_amountField->text().trimmed() != *m_qrAmountText) {
        m_amountFromQr = false;
        m_qrAmountText.reset();
        refreshView();
        refreshed = true;
    }
    const SendAsset asset = selectedAsset();
    // An SPL fee holds the rent of the recipient's token account, so it follows the inputs.
    const bool splFeesStale = asset.chainId == send_chain::solana && asset.splMint && asset.splTokenAccount &&
                              !m_feeEstimates.isEmpty();
    if (m_builtPreview || m_previewError || m_buildingPreview || splFeesStale) {
        // A preview still being built counts here too: discardPreview advances the generation
        // number, which separates that build from later ones.
        discardPreview();
        m_previewError.reset();
        m_feeNote.reset();
        if (splFeesStale) {
            m_feeEstimates.clear();
            m_feesUpdatedAtMs.reset();
            m_feeError.reset();
        }
        refreshView();
        if (splFeesStale && m_step == 3 && !m_loadingFees) refreshFeeEstimates(true);
    } else if (!refreshed) {
        refreshView();
    }
    maybeResolveEnsRecipient();
}

// The check runs when the user leaves the field, not at each keystroke, so half-typed addresses
// are not examined. Gaining focus does nothing.
void UnifiedSendWizardScreen::handleRecipientFocusChange(bool focused)
{
    if (!focused) evaluateRecipientPoisoning();
}

// Returns the first reason that holds the step back, or nothing if it may advance. The general
// asset tests come first because they apply to each step that Continue leaves.
std::optional<QString> UnifiedSendWizardScreen::currentStepBlockingMessage() const
{
    if (m_assets.isEmpty()) return QStringLiteral("Assets are still loading. Please wait a moment.");
    const SendAsset asset = selectedAsset();
    if (!asset.available) return QStringLiteral("Selected asset has no spendable balance.");
    // A balance that is not a number fails this test too.
    if (m_step == 0 && !(asset.balance > 0)) return QStringLiteral("Selected asset has no spendable balance.");
    if (m_step == 1) {
        const QString recipient = m_recipientField->text().trimmed();
        if (recipient.isEmpty()) return QStringLiteral("Enter a recipient address first.");
        // Has to precede validation: a name still being resolved fails validateRecipient and would
        // be reported as an invalid address.
        if (m_resolvingName) return QStringLiteral("Address name is still resolving. Please wait a moment.");
        if (!validateRecipient(recipient)) {
            // The field's own message is more exact, for example when a name was not found. It is
            // unset when a name did resolve but the result does not fit the chain; the general
            // message below then applies.
            if (const std::optional<QString> error = recipientFieldErrorText()) return error;
            return QStringLiteral("Invalid ") + asset.networkLabel + QStringLiteral(" recipient address.");
        }
    }
    if (m_step == 2) return validateAmountStep();
    return std::nullopt;
}

// Advances one step if nothing blocks it. Steps 0 and 1 move at once and load afterwards, whereas
// step 2 moves on only after fees, gas options and preview are done in that order.
QCoro::Task<void> UnifiedSendWizardScreen::nextStep()
{
    if (const std::optional<QString> message = currentStepBlockingMessage()) {
        showPlainSnackBar(this, *message);
        co_return;
    }
    QPointer<UnifiedSendWizardScreen> self(this);
    if (m_step == 0) {
        m_step = 1;
        refreshView();
    } else if (m_step == 1) {
        m_step = 2;
        refreshView();
        // Follows refreshView because that call brings the amount page to the front.
        m_amountField->setFocus();
        auto refreshFeeEstimatesTask = refreshFeeEstimates(true);
        co_await std::move(refreshFeeEstimatesTask);
    } else if (m_step == 2) {
        // From here to the built preview the step buttons wait and the inputs stay put.
        m_buildingPreview = true;
        refreshView();
        QCoro::Task<void> refreshing = refreshFeeEstimates(true);
        co_await std::move(refreshing);
        if (!self) co_return;
        // The caps the send will pass are known before the preview that carries them.
        if (selectedAsset().isEvm() && !m_gasOptions) {
            QCoro::Task<void> pricing = fetchGasOptions();
            co_await std::move(pricing);
            if (!self) co_return;
        }
        QCoro::Task<void> building = buildPreview();
        co_await std::move(building);
        // Without a built preview there is nothing to show on step 3, and a step other than 2
        // means the wizard moved while the build was running.
        if (!self || !m_builtPreview || m_step != 2) co_return;
        m_step = 3;
        refreshView();
        loadPreviewRecipientContact(m_builtPreview->recipient, m_builtPreview->inputs.asset.chainId);
    }
}

// Advances the generation along with clearing the preview. From step 3 it falls back to step 2
// unless a transfer was sent, in which case the step stays. It does not redraw, so callers outside
// refreshView have to refresh.
void UnifiedSendWizardScreen::discardPreview()
{
    ++m_previewGeneration;
    m_builtPreview.reset();
    m_btcPlan.reset();
    m_feeNote.reset();
    // A transfer that left stays on view; any other preview step goes back to the amount.
    if (m_step == 3 && !m_sentHash) {
        m_step = 2;
        m_previewContactKey.reset();
        m_previewContact.reset();
        m_previewContactLoading = false;
    }
}

void UnifiedSendWizardScreen::dropPreviewIfStale()
{
    // There is nothing to compare without a preview, and a sent transfer keeps its own. While
    // assets load the comparison waits, since the list it depends on is about to be replaced.
    if (!m_builtPreview || m_sentHash || m_loadingAssets) return;
    if (m_builtPreview->inputs.signsSameAs(currentPreviewInputs())) return;
    discardPreview();
}

void UnifiedSendWizardScreen::prevStep()
{
    // The same conditions empty the Back button's action, but handleBack calls this directly, so
    // they are tested here as well.
    if (m_step <= 0 || m_buildingPreview || m_authenticating || m_sending) return;
    --m_step;
    m_previewContactKey.reset();
    m_previewContactLoading = false;
    refreshView();
}

// Does nothing until fees have been stamped for the first time. The clock is monotonic, so a
// change of the system time cannot distort the interval.
void UnifiedSendWizardScreen::tick()
{
    if (!m_feesUpdatedAtMs) return;
    const qint64 now = Clock::instance().monotonicMs();
    if (m_step == 3 && !m_loadingFees &&
        (!m_lastAutoFeeRefreshAtMs || now - *m_lastAutoFeeRefreshAtMs >= m_options.autoFeeRefreshAge.count())) {
        // Stamped before the refresh starts, so a slow or failed one also waits out the full
        // interval. With an autoFeeRefreshAge count of 30000, a refresh at 100000 is followed by
        // the next at 130000 or later. With no stamp yet, the first suitable tick refreshes at
        // once.
        m_lastAutoFeeRefreshAtMs = now;
        refreshFeeEstimates(true);
    }
    // The fee age the fee step shows stays current.
    refreshView();
}

bool UnifiedSendWizardScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_recipientField && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        handleRecipientFocusChange(event->type() == QEvent::FocusIn);
    }
    // The event is watched but not consumed, so the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

// ---- assets and accounts -------------------------------------------------------------------

QCoro::Task<void> UnifiedSendWizardScreen::loadAssets()
{
    QPointer<UnifiedSendWizardScreen> self(this);
    QPointer<WalletProvider> wallet(&m_wallet);
    // Overlapping loads (a refresh during a load) are told apart: only the one started last
    // may replace the lists, so an older balance never lands over a newer one.
    const quint64 generation = ++m_loadGeneration;
    m_loadingAssets = true;
    refreshView();

    // Taken before the first await, so the whole load works from one state of the wallet even if
    // the wallet changes meanwhile.
    const SendWalletSnapshot snapshot = SendWalletSnapshot::of(m_wallet);
    std::optional<SendAssetLoadResult> result;
    bool failed = false;
    try {
        auto loadHdMnemonicTask = wallet->loadHdMnemonic();
        std::optional<SecretBytes> phrase = co_await std::move(loadHdMnemonicTask);
        // m_loader is a member, so the screen must still exist before the phrase is handed to it.
        if (!self) co_return;
        QCoro::Task<SendAssetLoadResult> load = m_loader.load(snapshot, std::move(phrase));
        result = co_await std::move(load);
    } catch (...) {
        failed = true;
    }
    // An outdated load leaves without touching m_loadingAssets; the newest one clears it. Clearing
    // it here would hide the loading card too early.
    if (!self || generation != m_loadGeneration) co_return;
    if (result) {
        m_accounts = std::move(result->accounts);
        m_assets = std::move(result->assets);
        m_selectedAssetId = reselectedAssetId(m_assets, m_selectedAssetId);
        resetFeeState();
        // Step 3 needs a preview, and resetFeeState has just dropped it. The cap turns 3 into 2
        // and leaves the earlier steps where they are.
        m_step = std::min(m_step, 2);
        refreshView();
        // Started without waiting, so the loading card can go as soon as the assets are in.
        refreshFeeEstimates(false);
    }
    // On failure the earlier accounts and assets stay in place and just this message is added.
    if (failed) m_previewError = kAccountsFailed;
    m_loadingAssets = false;
    refreshView();
    // Emitted after a failed load as well, so a listener learns that loading has ended, not that
    // it succeeded.
    Q_EMIT assetsLoaded();
}

// Clears what was computed for the previous entry: preview, fees, speed choices and Bitcoin plan.
// It runs whenever the selected asset or the asset list changes, and it does not redraw; the
// callers refresh afterwards.
void UnifiedSendWizardScreen::resetFeeState()
{
    // After a sent transfer discardPreview is skipped, because the step stays in view, but the
    // preview itself is still cleared by the next line.
    if (!m_sentHash) discardPreview();
    m_builtPreview.reset();
    m_previewError.reset();
    m_feeEstimates.clear();
    m_feeError.reset();
    m_feeProfile = SendFeeProfile::market;
    // A refresh still under way belongs to the entry before: it must not write.
    ++m_feeGeneration;
    // With a supplied refreshFees the flag is left to refreshFeeEstimates, which lowers it when
    // its await ends. Otherwise it is lowered here, since the outdated refresh must not write.
    if (!m_options.refreshFees) m_loadingFees = false;
    m_gasSpeed = GasSpeedTier::standard;
    m_gasOptions.reset();
    m_maxBasis.reset();
    m_btcPlanFeeSats.reset();
    m_btcPlan.reset();
}

// The id is taken by value because the coroutine goes on after the calling callback has returned.
// The new selection is shown first, then its contacts are loaded, then its fees.
QCoro::Task<void> UnifiedSendWizardScreen::chooseAsset(QString id)
{
    QPointer<UnifiedSendWizardScreen> self(this);
    m_selectedAssetId = id;
    resetFeeState();
    refreshView();
    auto loadRecipientShortcutsTask = loadRecipientShortcuts();
    co_await std::move(loadRecipientShortcutsTask);
    if (!self) co_return;
    auto refreshFeeEstimatesTask = refreshFeeEstimates(false);
    co_await std::move(refreshFeeEstimatesTask);
}

// ---- slots of the later steps --------------------------------------------------------------


QCoro::Task<void> UnifiedSendWizardScreen::refreshFeeEstimates(bool force)
{
    // Without a supplied function, runFeeRefresh does the work and this method adds nothing. With
    // one, the loading flag and the time stamp are kept here.
    if (!m_options.refreshFees) {
        QCoro::Task<void> refreshing = runFeeRefresh(force);
        co_await std::move(refreshing);
        co_return;
    }
    QPointer<UnifiedSendWizardScreen> self(this);
    m_loadingFees = true;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> refreshing = m_options.refreshFees(force);
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_loadingFees = false;
    // A failed refresh keeps the old stamp, so the displayed fee age goes on counting from the
    // last success. The exception is not passed on to the caller.
    if (!failure) m_feesUpdatedAtMs = Clock::instance().monotonicMs();
    refreshView();
}

} // namespace corvane
