// The send wizard's confirmation and sending: re-authentication, the broadcast, the
// bookkeeping after it and the success sheet.
#include "core/address_resolution_service.h"
#include "core/multichain/chain_adapter.h"
#include "core/multichain/chain_adapter_registry.h"
#include "core/observability/app_zone.h"
#include "core/repositories/interfaces/contacts_repository.h"
#include "core/security/secure_clipboard_service.h"
#include "core/security/sensitive_operation_policy.h"
#include "core/usecases/contacts_usecases.h"
#include "features/send/send_input_policy.h"
#include "features/send/send_non_evm_sender.h"
#include "features/send/unified_send_wizard_screen.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/launch_url_helper.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Takes a previewed transfer from confirmation to broadcast, then does the bookkeeping and shows
// the result. send() freezes the preview, asks for authentication when the value calls for it, and
// copies what it needs into a job that runs detached from the screen. The job and the screen share
// one outcome object, and a zero-delay timer tells the waiting screen that the job has ended. A
// hash in the outcome means the transfer has left or may have left, so later failures are reported
// beside it and do not turn it into a failed send. Because each suspension can outlive the screen,
// guarded pointers are checked again after it.
const QString kMaybeSent =
    QStringLiteral("The transfer may have been submitted. Check Activity before sending again.");

/// Everything one send needs, taken from the screen when it starts: the send runs to its end
/// without the screen.
struct SendJobInput {
    // Guarded, because the job can outlive the wallet object; code that dereferences it tests it
    // first, again after a suspension.
    QPointer<WalletProvider> wallet;
    SendAsset asset;
    QString recipient;
    // The text as it stood in the field, which can be a name; `recipient` is what gets paid. The
    // follow-ups need both to save a contact.
    QString recipientFieldText;
    // An integer in the asset's smallest unit, so the signed amount does not pass through a
    // double.
    BigInt atomic;
    // When set, its two fee caps replace the speed that `tier` would select.
    std::optional<GasSpeedOption> gasOption;
    GasSpeedTier tier = GasSpeedTier::standard;
    std::shared_ptr<ContactsRepository> contacts;
    std::optional<ResolvedAccount> account;
    std::optional<BtcTransferPlanModel> btcPlan;
};

// Written by the job and read by the screen once the timer fires; shared ownership keeps it alive
// whichever side ends first.
struct SendOutcome {
    // The deciding field: the screen looks at `failure` only when this is empty.
    std::optional<QString> hash;
    bool maybeSent = false;
    /// With `maybeSent` on a Bitcoin, Solana, Sui or Tron send: the signed bytes.
    std::optional<NonEvmSignedTransfer> signedTransfer;
    std::exception_ptr failure;
    /// What failed after the broadcast (recording, recents, the label).
    QStringList followUpFailures;
};

GasSpeed speedForTier(GasSpeedTier tier)
{
    // Custom maps to market as a fallback. A custom tier that comes with a gas option is switched
    // to GasSpeed::custom by sendEvm; without an option it goes out at market speed.
    switch (tier) {
    case GasSpeedTier::slow: return GasSpeed::slow;
    case GasSpeedTier::fast: return GasSpeed::fast;
    case GasSpeedTier::standard:
    case GasSpeedTier::custom: return GasSpeed::market;
    }
    return GasSpeed::market;
}

// Declared early because the two functions call each other: the notice starts a resend, and a
// resend that is still uncertain shows the notice again.
void offerResend(QWidget* context, NonEvmSignedTransfer signedTransfer);

/// Broadcasts a transfer left open again, the same signed bytes, and says what came of it.
QCoro::Task<void> resend(QPointer<QWidget> context, NonEvmSignedTransfer signedTransfer)
{
    std::optional<NonEvmSendResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<NonEvmSendResult> sending = rebroadcastNonEvmTransfer(signedTransfer);
        result = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The broadcast is finished by now; without a widget there is just nowhere left to report it.
    if (!context) co_return;
    if (failure) WalletSnackBar::error(context, UserFacingError::from(failure, UserFacingContext::send));
    else if (result->maybeSent) offerResend(context, signedTransfer);
    else WalletSnackBar::success(context, QStringLiteral("Transaction sent: ") + result->hash);
}

/// The "maybe sent" notice; it stays, and "Send again" re-broadcasts the same bytes.
void offerResend(QWidget* context, NonEvmSignedTransfer signedTransfer)
{
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::warning, kMaybeSent);
    spec.persistent = true;
    // The notice is persistent and its action runs later, so the widget is held weakly and tested
    // at the press.
    QPointer<QWidget> target(context);
    spec.action = SnackBarAction{QStringLiteral("Send again"), Qt::white, [target, signedTransfer] {
                                     if (target) AppZone::spawn(resend(target, signedTransfer));
                                 }};
    WalletSnackBar::present(context, spec);
}

// Call it with a non-null exception, as the catch blocks here do, since rethrowing a null one is
// undefined. AppError is tried first so that its own message is used ahead of the generic what()
// text.
QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Returns the transaction hash and reports failure by throwing. The input is taken by value so
// that the coroutine frame owns it across suspensions.
QCoro::Task<QString> sendEvm(SendJobInput input)
{
    QPointer<WalletProvider> wallet = input.wallet;
    if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
    const ChainModel chain = send_fees::resolveEvmChain(*wallet, input.asset.chainId);
    // The send requests carry no chain id, so the wallet has to be on the asset's chain before
    // either is issued. The switch is not reversed afterwards.
    if (wallet->currentChain().chainId != chain.chainId) {
        QCoro::Task<void> switching = wallet->switchChainModel(chain);
        co_await std::move(switching);
        // The wallet may have been destroyed while the switch was suspended, so the pointer is
        // tested again before use.
        if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
    }
    // With a token contract the recipient and amount go into a token transfer, and `atomic` counts
    // token units. Without one the same number is sent as wei of the native coin.
    if (input.asset.erc20Address) {
        EvmErc20SendRequest request;
        request.tokenAddress = *input.asset.erc20Address;
        request.to = input.recipient;
        request.amount = input.atomic;
        request.speed = speedForTier(input.tier);
        // The tier's speed is only a default here; an option overrides it together with both fee
        // fields.
        if (input.gasOption) {
            request.speed = GasSpeed::custom;
            request.customMaxFeePerGas = input.gasOption->maxFeePerGas;
            request.customMaxPriorityFeePerGas = input.gasOption->maxPriorityFeePerGas;
        }
        QCoro::Task<QString> sending = wallet->sendERC20(std::move(request));
        co_return co_await std::move(sending);
    }
    EvmNativeSendRequest request;
    request.to = input.recipient;
    request.valueWei = input.atomic;
    request.speed = speedForTier(input.tier);
    if (input.gasOption) {
        request.speed = GasSpeed::custom;
        request.customMaxFeePerGas = input.gasOption->maxFeePerGas;
        request.customMaxPriorityFeePerGas = input.gasOption->maxPriorityFeePerGas;
        // A chain without type-2 transactions pays one price: the option's cap.
        if (!chain.supportsEip1559) request.customGasPrice = input.gasOption->maxFeePerGas;
    }
    QCoro::Task<QString> sending = wallet->sendNativeWei(std::move(request));
    co_return co_await std::move(sending);
}

/// Steps that run after the broadcast; each failure is kept, none undoes the send.
QCoro::Task<void> runFollowUps(SendJobInput input, std::shared_ptr<SendOutcome> outcome)
{
    // Requires a hash, which runSendJob checks before calling.
    const QString hash = *outcome->hash;
    const SendAsset& asset = input.asset;
    // EVM sends skip this record. Others need a sender address and a living wallet; if either is
    // missing the step is passed over without counting as a failure.
    if (!asset.isEvm() && input.account && !input.account->address.isEmpty() && input.wallet) {
        WalletProvider::ExternalPendingTransaction record;
        record.chainId = asset.chainId;
        record.from = input.account->address;
        record.hash = hash;
        record.symbol = asset.symbol;
        record.to = input.recipient;
        record.value = input.atomic;
        if (!asset.isNative()) {
            // The first identifier present wins, in the order SPL mint, TRC-20 address, Sui coin
            // type. Native coins leave both token fields unset.
            record.tokenAddress = asset.splMint ? asset.splMint : (asset.trc20Address ? asset.trc20Address : asset.suiCoinType);
            record.tokenDecimals = asset.decimals;
        }
        // Each step has its own try block, so a failed record still lets the recent recipient and
        // the contact be saved.
        try {
            QCoro::Task<void> recording = input.wallet->recordExternalPendingTransaction(std::move(record));
            co_await std::move(recording);
        } catch (...) {
            outcome->followUpFailures.append(messageOf(std::current_exception()));
        }
    }
    try {
        AddRecentRecipientUseCase recents(input.contacts);
        QCoro::Task<void> adding = recents.execute(input.recipient, asset.chainId);
        co_await std::move(adding);
    } catch (...) {
        outcome->followUpFailures.append(messageOf(std::current_exception()));
    }
    try {
        const QString name = input.recipientFieldText.trimmed();
        // A contact is saved only when the field held something that labelForInput recognises as a
        // label. The paid address is then stored under the trimmed text; an empty field saves
        // nothing.
        if (!name.isEmpty() && AddressResolutionService::labelForInput(name)) {
            QCoro::Task<void> saving = input.contacts->upsertContact(input.recipient, asset.chainId, name);
            co_await std::move(saving);
        }
    } catch (...) {
        outcome->followUpFailures.append(messageOf(std::current_exception()));
    }
}

/// The send itself; `done` fires when it ends.
QCoro::Task<void> runSendJob(SendJobInput input, std::shared_ptr<SendOutcome> outcome, QTimer* done)
{
    // Wallet state reports failures after its own broadcasts by signal; they belong to this
    // send's outcome.
    if (input.wallet) {
        // The timer is the connection's context object, so deleting it in send() also ends the
        // subscription. The lambda holds the outcome by shared pointer and needs no screen.
        QObject::connect(input.wallet.data(), &WalletProvider::broadcastFollowUpFailed, done,
                         [outcome](const QString& hash, const QString& message) {
                             // Until the hash is known there is nothing to compare, so every
                             // reported failure is kept. Afterwards only reports for this hash
                             // count, with letter case ignored because hex hashes can differ in
                             // it.
                             if (outcome->hash && outcome->hash->compare(hash, Qt::CaseInsensitive) != 0) return;
                             outcome->followUpFailures.append(message);
                         });
    }
    try {
        if (input.asset.isEvm()) {
            QCoro::Task<QString> sending = sendEvm(input);
            outcome->hash = co_await std::move(sending);
            // sendEvm returns a bare hash, so the uncertain state has to be looked up in the
            // wallet; the non-EVM result below carries it directly.
            outcome->maybeSent = input.wallet && input.wallet->isMaybeSent(*outcome->hash);
        } else {
            NonEvmSendRequest request;
            request.asset = input.asset;
            request.recipient = input.recipient;
            request.atomic = input.atomic;
            request.account = input.account;
            request.btcPlan = input.btcPlan;
            QCoro::Task<NonEvmSendResult> sending = sendNonEvm(std::move(request), input.wallet.data());
            const NonEvmSendResult result = co_await std::move(sending);
            outcome->hash = result.hash;
            outcome->maybeSent = result.maybeSent;
            outcome->signedTransfer = result.signedTransfer;
        }
    } catch (...) {
        // Stored instead of rethrown: the screen waits on the timer, not on this task, and an
        // escaping exception would skip the timer start and leave send() waiting.
        outcome->failure = std::current_exception();
    }
    // An uncertain broadcast also has a hash, so it gets the same bookkeeping as a certain one.
    if (outcome->hash) {
        QCoro::Task<void> following = runFollowUps(input, outcome);
        co_await std::move(following);
    }
    // Fires on the next turn, so the screen resumes outside this frame.
    done->start(0);
}

} // namespace

// Uses the built preview when there is one, fee included. Before that it estimates from the typed
// amount alone; an empty result means unknown, not zero.
std::optional<double> UnifiedSendWizardScreen::transferUsdValue() const
{
    const std::optional<double> rate = m_wallet.usdToFiatRate();
    const QString fiat = m_wallet.fiatCurrency().trimmed().toUpper();
    // A value in the user's currency is converted with wallet state's rate. A part that moves
    // something without a price, or whose value cannot be converted, leaves the value unknown:
    // an unknown value is never taken for a small one.
    auto inUsd = [&](double quantity, double value, const QString& currency) -> std::optional<double> {
        // Moving nothing is worth a known 0, even without a price. The negated comparisons also
        // catch NaN: a NaN quantity counts as 0 and a NaN value as unknown.
        if (!(quantity > 0)) return 0.0;
        if (!(value > 0)) return std::nullopt;
        const QString code = currency.trimmed().toUpper();
        if (code == QLatin1String("USD")) return value;
        // The rate is fiat units per dollar, hence the division: 92 in the user's currency at a
        // rate of 0.92 gives 100 USD.
        if (code == fiat && rate && *rate > 0) return value / *rate;
        return std::nullopt;
    };
    const SendAsset asset = selectedAsset();
    if (m_builtPreview) return transferUsdValueOf(*m_builtPreview);
    const double amount = parseAmount();
    // The unit price comes from the holding itself, so balance and value must both be positive.
    // With a balance of 10 worth 500, an amount of 2 gives 2 * 500 / 10 = 100.
    if (!(amount > 0) || !(asset.balance > 0) || !(asset.fiatValue > 0)) return std::nullopt;
    return inUsd(amount, amount * asset.fiatValue / asset.balance, asset.fiatCurrency);
}

// Values the preview passed in and not the current fields, so the sum judged for authentication
// belongs to the transfer that will be signed.
std::optional<double> UnifiedSendWizardScreen::transferUsdValueOf(const SendPreview& preview) const
{
    const std::optional<double> rate = m_wallet.usdToFiatRate();
    const QString fiat = m_wallet.fiatCurrency().trimmed().toUpper();
    auto inUsd = [&](double quantity, double value, const QString& currency) -> std::optional<double> {
        if (!(quantity > 0)) return 0.0;
        if (!(value > 0)) return std::nullopt;
        const QString code = currency.trimmed().toUpper();
        if (code == QLatin1String("USD")) return value;
        if (code == fiat && rate && *rate > 0) return value / *rate;
        return std::nullopt;
    };
    // Amount and fee are converted separately because each carries its own currency code.
    const std::optional<double> amount = inUsd(preview.amount, preview.amountUsd, preview.amountCurrency);
    const std::optional<double> fee = inUsd(preview.fee, preview.feeUsd, preview.feeCurrency);
    // One unknown part makes the total unknown, since the known part alone would understate it. An
    // amount of 48 USD with a fee of 3 USD gives 51.
    if (!amount || !fee) return std::nullopt;
    return *amount + *fee;
}

// Returns nothing when no link can be formed; the success sheet then leaves its explorer button
// without an action.
std::optional<QString> UnifiedSendWizardScreen::explorerTxUrl(const SendAsset& asset, const QString& hashText) const
{
    const QString hash = hashText.trimmed();
    if (hash.isEmpty()) return std::nullopt;
    // The chain ids from bitcoin to tron are treated as one contiguous block, both ends included.
    // An id added inside that range skips the EVM branch.
    const bool family = asset.chainId >= send_chain::bitcoin && asset.chainId <= send_chain::tron;
    if (!family) {
        ChainModel chain;
        try {
            chain = send_fees::resolveEvmChain(m_wallet, asset.chainId);
        } catch (const AppError&) {
            return std::nullopt;
        }
        QString base = chain.explorerUrl.trimmed();
        while (base.endsWith(u'/')) base.chop(1);
        // Trailing slashes were removed above, so the path is joined with exactly one. An EVM
        // chain without an explorer address falls through to the adapter lookup.
        if (!base.isEmpty()) return base + QStringLiteral("/tx/") + hash;
    }
    const QString base = m_wallet.chainModelForChainId(asset.chainId).explorerUrl.trimmed();
    if (base.isEmpty()) return std::nullopt;
    const std::shared_ptr<const ChainAdapter> adapter =
        ChainAdapterRegistry::defaultRegistry().adapterForChainId(asset.chainId);
    if (!adapter) return std::nullopt;
    const QString link = adapter->buildExplorerTxUrl(base, hash);
    if (link.trimmed().isEmpty()) return std::nullopt;
    return link;
}

QCoro::Task<void> UnifiedSendWizardScreen::send()
{
    // Refuses a second entry while a prompt or a send is running, and for good once a hash is set.
    // The flags must be set before the first suspension that they are meant to cover.
    if (m_sending || m_authenticating || m_sentHash) co_return;
    QPointer<UnifiedSendWizardScreen> self(this);
    // Without a preview one is built and shown: what is signed is only ever a preview the
    // user has seen and confirmed.
    if (!m_builtPreview) {
        QCoro::Task<void> building = buildPreview();
        co_await std::move(building);
        if (!self) co_return;
        if (!m_builtPreview && m_previewError)
            WalletSnackBar::present(this, WalletSnackBar::specFor(WalletSnackBar::Style::neutral, *m_previewError));
        // Returns even when the preview was built successfully, so sending takes another call made
        // with that preview on view.
        co_return;
    }
    // Confirm signs the preview on view and nothing else: no field is read again.
    const SendPreview sentPreview = *m_builtPreview;
    // Refers into the local copy, which lives in the coroutine frame, so it stays valid when the
    // member preview is replaced during a suspension.
    const SendPreviewInputs& confirmed = sentPreview.inputs;
    const SendAsset asset = confirmed.asset;
    // Taken before the prompt can suspend. A different generation afterwards cancels the send even
    // if the preview then compares equal.
    const quint64 generation = m_previewGeneration;
    // The value judged is the value sent.
    const std::optional<double> usd = transferUsdValueOf(sentPreview);
    // An unknown value requires authentication just as a large one does. The limit itself is in
    // requiresSensitiveReauthForUsd, while the prompt's text states its own figure, so the two
    // must be changed together.
    const bool usdRule = !usd || requiresSensitiveReauthForUsd(usd);
    const QString reason = usdRule ? QStringLiteral("Authenticate to send a transfer above $50")
                                   : QStringLiteral("Confirm sending ") +
                                         formatAtomicToInput(confirmed.atomic, confirmed.decimals) + u' ' + asset.symbol;
    m_authenticating = true;
    refreshView();
    bool approved = true;
    if (usdRule) {
        try {
            QCoro::Task<bool> asking = m_wallet.authenticateForSensitiveOperation(reason);
            approved = co_await std::move(asking);
        } catch (...) {
            // The screen may have been destroyed during the prompt, so its members are touched
            // only if it still exists. Nothing is sent when the prompt throws.
            if (self) {
                m_authenticating = false;
                refreshView();
            }
            co_return;
        }
    }
    if (!self) co_return;
    m_authenticating = false;
    // An input that changed while the prompt was open dropped the preview: nothing is signed,
    // and the wizard is back on the step before the Preview.
    if (generation != m_previewGeneration || !m_builtPreview || !(*m_builtPreview == sentPreview)) {
        refreshView();
        WalletSnackBar::present(this, WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                              QStringLiteral("The transfer changed while you confirmed. "
                                                                             "Nothing was sent; review it again.")));
        Q_EMIT sendFinished();
        co_return;
    }
    refreshView();
    // Tested after the change check, so a transfer that changed during the prompt is reported as
    // changed even if authentication was also refused.
    if (!approved) {
        SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                    QStringLiteral("Biometric authentication required to send funds"));
        spec.duration = std::chrono::seconds(4);
        WalletSnackBar::present(this, spec);
        Q_EMIT sendFinished();
        co_return;
    }

    // Stays set through the broadcast, the reload and the success sheet, and is cleared on each
    // way out that still has a screen.
    m_sending = true;
    refreshView();
    SendJobInput input;
    input.wallet = &m_wallet;
    input.asset = asset;
    input.recipient = confirmed.recipient;
    input.recipientFieldText = confirmed.recipientFieldText;
    input.atomic = confirmed.atomic;
    // Only EVM sends take a gas option. The tier is copied for all assets, but only sendEvm reads
    // it.
    input.gasOption = asset.isEvm() ? confirmed.gasOption : std::nullopt;
    input.tier = confirmed.gasTier;
    input.contacts = m_contactsRepository;
    input.account = confirmed.account;
    input.btcPlan = sentPreview.btcPlan;

    auto outcome = std::make_shared<SendOutcome>();
    // Has no parent, so destroying the screen cannot delete it while the job still holds the raw
    // pointer.
    auto* done = new QTimer;
    done->setSingleShot(true);
    // Detached, so closing the screen does not cancel a broadcast. Even if the job finishes at
    // once, the timeout needs a turn of the event loop and cannot fire before the wait below is in
    // place.
    AppZone::spawn(runSendJob(std::move(input), outcome, done));
    co_await qCoro(done, &QTimer::timeout);
    // Comes before the screen check so that the timer is freed, and its signal connection dropped,
    // even when the screen is gone.
    delete done;
    if (!self) co_return;

    if (!outcome->hash) {
        m_sending = false;
        refreshView();
        WalletSnackBar::present(this, WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                              UserFacingError::from(outcome->failure,
                                                                                    UserFacingContext::send)));
        Q_EMIT sendFinished();
        co_return;
    }
    // From here on the transfer has left: it is never offered again.
    const QString hash = *outcome->hash;
    // Set before any further suspension, because this is what makes the guard at the top refuse
    // another send.
    m_sentHash = hash;
    if (outcome->maybeSent) {
        m_sentNotice = kMaybeSent;
        m_sending = false;
        refreshView();
        // Only a result with signed bytes can offer a resend, as repeating those bytes does not
        // create a second transfer. An uncertain EVM send has none and gets the plain warning.
        if (outcome->signedTransfer) offerResend(this, *outcome->signedTransfer);
        else WalletSnackBar::warning(this, kMaybeSent);
        Q_EMIT sendFinished();
        co_return;
    }
    QStringList followUps = outcome->followUpFailures;
    // Failing to refresh the lists cannot undo the send, so the error joins the follow-up failures
    // and the success path continues.
    try {
        QCoro::Task<void> loadingShortcuts = loadRecipientShortcuts();
        co_await std::move(loadingShortcuts);
        if (!self) co_return;
        QCoro::Task<void> reloading = loadAssets();
        co_await std::move(reloading);
    } catch (...) {
        followUps.append(messageOf(std::current_exception()));
    }
    if (!self) co_return;
    // The reload moves the wizard off a preview; the sent one stays on view.
    m_step = 3;
    // Restores the copy taken at confirmation, so the figures on view are those that were signed.
    m_builtPreview = sentPreview;
    m_sentNotice = QStringLiteral("Transaction sent: ") + hash;
    refreshView();
    if (!followUps.isEmpty()) {
        WalletSnackBar::warning(this, QStringLiteral("Transaction sent, but a later step failed: ") + followUps.first());
    }
    // Fixed at six decimals for display only: 1.5 appears as 1.500000.
    const QString amountTextShown = QString::number(sentPreview.amount, 'f', 6);
    // After the reload the selection may be a different asset. The refreshed entry is used only if
    // its id matches; otherwise the asset that was sent is shown.
    const SendAsset shownAsset = selectedAsset().id == asset.id ? selectedAsset() : asset;
    QCoro::Task<void> showing = showSuccessSheet(shownAsset, hash, amountTextShown);
    co_await std::move(showing);
    if (!self) co_return;
    // Not awaited, so a slow refresh does not hold up the end of the flow.
    AppZone::spawn(m_wallet.refreshWalletData(true));
    m_sending = false;
    refreshView();
    Q_EMIT sendFinished();
    if (Navigator* navigator = Navigator::of(this)) {
        // The user may have navigated elsewhere while the sheet was open, so this route is popped
        // only if it is still on top and something lies beneath it. The hash is the route's
        // result.
        if (navigator->routeOf(this) == navigator->currentRoute() && navigator->canPop()) navigator->pop(hash);
    }
}

// Finishes when the sheet closes, which is why send() clears its flag and pops the route only
// afterwards. The arguments are values because the frame outlives the call expression.
QCoro::Task<void> UnifiedSendWizardScreen::showSuccessSheet(SendAsset asset, QString hash, QString amountText)
{
    OverlayHost* host = OverlayHost::of(this);
    // A hidden screen or one without a host shows no sheet; returning at once lets send() complete
    // normally.
    if (!host || !isVisible()) co_return;
    const AppTheme& t = Theme::current();
    const std::optional<QString> link = explorerTxUrl(asset, hash);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sendSuccessSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    class Check : public QWidget {
    public:
        explicit Check(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(WalletUiColors::success, 0.16));
            p.drawEllipse(QRectF(rect()));
            // The inset of 10 on each side leaves a 36 by 36 glyph inside the 56 pixel disc.
            UiIcon(Glyph::checkCircle).paint(p, QRectF(rect()).adjusted(10, 10, -10, -10), QColor::fromRgba(WalletUiColors::success));
        }
    };
    column->addWidget(new Check(body), 0, Qt::AlignHCenter);
    auto* title = new StyledLabel(QStringLiteral("Transaction sent"),
                                  t.titleLarge.withWeight(700).withColor(QColor::fromRgba(WalletUiColors::success)), body);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* submitted = new StyledLabel(amountText + u' ' + asset.symbol + QStringLiteral(" has been submitted."),
                                      t.bodyMedium, body);
    submitted->setAlignment(Qt::AlignHCenter);
    submitted->setWordWrap(true);
    column->addWidget(submitted);
    column->addWidget(new StyledLabel(QStringLiteral("TX Hash"),
                                      t.labelMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), body));
    auto* hashLabel = new StyledLabel(hash, t.bodySmall, body);
    hashLabel->setWordWrap(true);
    hashLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hashLabel->setObjectName(QStringLiteral("sendSuccessHash"));
    column->addWidget(hashLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Held weakly by the button callbacks, because the sheet can be closed while a clipboard copy
    // is still suspended.
    QPointer<QWidget> sheet(body);
    auto* copy = new WalletTonalButton(Glyph::copy, QStringLiteral("Copy Hash"), {}, false, body);
    copy->setObjectName(QStringLiteral("sendSuccessCopyHash"));
    copy->setOnPressed([sheet, hash] {
        // The coroutine receives its data as parameters, which are copied into its frame. Captures
        // would belong to the temporary lambda and be gone after the first suspension.
        AppZone::spawn([](QPointer<QWidget> sheet, QString hash) -> QCoro::Task<void> {
            QCoro::Task<void> copying = SecureClipboardService::copySensitiveText(hash, std::chrono::seconds(45));
            co_await std::move(copying);
            // The 45 seconds are written both in the copy call and in this text, so change them
            // together.
            if (sheet && sheet->isVisible()) WalletSnackBar::info(sheet, QStringLiteral("TX hash copied \u2014 auto-clears in 45s"));
        }(sheet, hash));
    });
    buttons->addWidget(copy, 1);
    auto* explorer = new WalletPrimaryButton(Glyph::share, QStringLiteral("View Explorer"), {}, false, body);
    explorer->setObjectName(QStringLiteral("sendSuccessExplorer"));
    if (link) {
        explorer->setOnPressed([url = *link] {
            // Strict parsing rejects malformed text instead of repairing it, and an invalid result
            // opens nothing.
            const QUrl parsed(url, QUrl::StrictMode);
            if (!parsed.isValid()) return;
            AppZone::spawn([](QUrl u) -> QCoro::Task<void> {
                QCoro::Task<bool> launching = launchUrlSmart(u);
                co_await std::move(launching);
            }(parsed));
        });
    }
    buttons->addWidget(explorer, 1);
    column->addLayout(buttons);
    auto* doneButton = new WalletPrimaryButton(Glyph::none, QStringLiteral("Done"), {}, false, body);
    doneButton->setObjectName(QStringLiteral("sendSuccessDone"));
    doneButton->setOnPressed([sheet] {
        if (!sheet) return;
        // Closing the overlay completes it, which ends the wait at the bottom of this function.
        if (Overlay* overlay = Overlay::of(sheet)) overlay->close();
    });
    column->addWidget(doneButton);

    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    QPointer<Overlay> overlay = host->showSheet(new BottomSheetCard(body), options);
    // A sheet that is already gone or completed would not emit the signal again, so waiting for it
    // would leave send() suspended.
    if (!overlay || overlay->isCompleted()) co_return;
    co_await qCoro(overlay.data(), &Overlay::completed);
}

} // namespace corvane
