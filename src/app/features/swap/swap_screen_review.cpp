// The swap screen's review sheet and what its confirmation sets off: the funds check, token
// approvals, re-authentication, the live broadcast or the swap state's execution, and the
// sheets and follow-ups after it.
#include "features/swap/swap_screen.h"

#include "core/evm/evm_transfer_orchestrator.h"
#include "core/evm/transaction_rejected_error.h"
#include "core/firebase/firestore_fee_tracker.h"
#include "core/monetization/swap_fee_config.h"
#include "core/observability/app_zone.h"
#include "core/rpc_service.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/swap_diagnostics.h"
#include "core/security/secure_clipboard_service.h"
#include "core/security/sensitive_operation_policy.h"
#include "features/redesign/shell_tab_scope.h"
#include "features/swap/swap_review_sheets.h"
#include "features/swap/swap_token_options.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "platform/url_launcher.h"
#include "screens/screen_registry.h"
#include "state/settings_provider.h"
#include "state/swap_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QLineEdit>
#include <QCoro/QCoroTimer>
#include <QUrl>
#include <cmath>

namespace corvane {

namespace {

const char* const kStablecoins[] = {"BUSD", "DAI", "FDUSD", "PYUSD", "USDC", "USDP", "USDT"};
const QString kSelectionChanged = QStringLiteral("The network or account changed. Review the swap again.");

// Always writes plain decimals with a set number of places, never an exponent: 1.5 with 6 decimals
// becomes "1.500000".
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Text that is not a finite number counts as 0, so callers need only test for a value above zero:
// " 1.5 " gives 1.5, while an empty field or "abc" gives 0.
double readAmount(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// The highest value a uint256 can hold, sent as the approval amount when the user chose an
// unlimited allowance.
BigInt maxUint256() { return (BigInt(1) << 256) - 1; }

// One gwei is 10^9 wei, so gwei(20) is 20000000000 wei.
BigInt gwei(int n) { return BigInt(n) * BigInt(1000000000); }

/// What the failure dialog reads from an error: the node's own text where it refused.
QString errorTextOf(std::exception_ptr error)
{
    // Rethrowing is the only way to learn the type behind an exception_ptr. Handlers are tried
    // from top to bottom, so the node's refusal, whose own text is preferred, is matched before
    // the general ones. Every result carries the "Exception: " prefix, and an error of an unknown
    // type falls through to the fixed text at the end.
    try {
        std::rethrow_exception(error);
    } catch (const TransactionRejectedError& rejected) {
        return QStringLiteral("Exception: ") + (rejected.nodeMessage().isEmpty() ? rejected.message() : rejected.nodeMessage());
    } catch (const AppError& failed) {
        return QStringLiteral("Exception: ") + failed.message();
    } catch (const std::exception& failed) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(failed.what());
    } catch (...) {
    }
    return QStringLiteral("Exception: Swap failed");
}

// The event is taken by value because the task is spawned and not awaited: it has to live in the
// coroutine's frame after confirmSwap has moved on. An error here ends this task alone and does
// not turn a sent swap into a failed one.
QCoro::Task<void> recordSwapFeeEvent(SwapFeeEvent event)
{
    auto recording = FirestoreFeeTracker::instance().recordSwapFee(std::move(event));
    co_await std::move(recording);
}

// The guarded pointer lets the delayed refresh after a swap find out that the wallet provider has
// gone, in which case nothing happens.
QCoro::Task<void> refreshWallet(QPointer<WalletProvider> wallet, bool quick)
{
    if (!wallet) co_return;
    auto refreshing = wallet->refreshWalletData(quick);
    co_await std::move(refreshing);
}

QCoro::Task<void> copyHash(QPointer<QWidget> sheet, QString hash)
{
    auto copying = SecureClipboardService::copyText(std::move(hash));
    co_await std::move(copying);
    // The sheet can be closed or destroyed while the copy runs, so it is looked at again before a
    // message is attached to it.
    if (sheet && sheet->isVisible()) WalletSnackBar::success(sheet.data(), QStringLiteral("Transaction hash copied"));
}

QCoro::Task<void> openExternal(QString url)
{
    // Only absolute http and https links are launched. Strict parsing rejects malformed text, and
    // another scheme such as "file:" ends here without a message. QUrl keeps schemes in lower
    // case, so the comparison needs no case folding.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))) co_return;
    auto launching = UrlLauncher::instance().launch(parsed);
    const bool launched = co_await std::move(launching);
    Q_UNUSED(launched);
}

} // namespace

// State of one opened review sheet. The screen holds it in m_reviewSession, and a running
// confirmation holds its own shared pointer, so a confirmation can still write to it after the
// sheet has closed and the screen has let go of it.
struct SwapScreen::ReviewSession {
    TokenModel from, to;
    std::optional<double> networkFeeUsd;
    double fromBalance = 0;
    double tradeUsd = 0;
    double platformFeeUsd = 0;
    // Set while a confirmation or a re-quote runs for this sheet. The confirm action and
    // confirmSwap both return at once while it is true, so each path that leaves the sheet usable
    // has to clear it.
    bool submitting = false;
    QString status;
    // An approval covers the reviewed amount unless the user asks for an unlimited one.
    bool exact = true;
    // Both are guarded pointers: the sheet and its overlay can be destroyed while a confirmation
    // is suspended, and then read as null.
    QPointer<SwapReviewSheet> sheet;
    QPointer<Overlay> overlay;

    // A closing overlay already counts as not shown, so no dialog is opened on behalf of a sheet
    // that is on its way out, and a new review may start before the old one has finished closing.
    bool isShown() const { return sheet && overlay && !overlay->isClosing() && !overlay->isCompleted(); }
};

/// Everything one confirmation uses, taken once when it starts.
struct SwapScreen::SwapSnapshot {
    qint64 chainId = 0;
    QString chainName;
    ChainFamily family = ChainFamily::evm;
    // The wallet's selection epoch at the start. It is compared again after waits and before
    // sending; a difference means the network or account changed, and the confirmation fails
    // instead of signing with another selection.
    quint64 epoch = 0;
    QString nativeSymbol;
    SwapQuoteModel quote;
    TokenModel from, to;
    // The sold amount in the token's smallest unit: "1.5" of a token with 6 decimals is 1500000.
    // The allowance comparison, the exact approval and the check of the call all use this one
    // figure.
    BigInt soldAtomic;
    GasSpeed speed = GasSpeed::market;
    bool exact = false;
    bool live = false;
    // The shared pointer keeps this client in use for the whole confirmation, so allowance, nonce
    // and receipt are read through the same one even if the wallet switches to another meanwhile.
    std::shared_ptr<RpcService> rpc;
    // Empty when the wallet has no address; the allowance step is then skipped.
    QString owner;
    QString pairLabel;
    double tradeUsd = 0;
    double platformFeeUsd = 0;
    // Deadline on the monotonic clock. When it is absent, snapshotExpired() falls back on the
    // quote's own expiry.
    std::optional<qint64> expiresAtMonotonicMs;
};

SwapReviewSheet* SwapScreen::reviewSheet() const { return m_reviewSession ? m_reviewSession->sheet.data() : nullptr; }

// Speed changes the fee shown on the screen and in the open sheet, so both are redrawn. A
// confirmation past its snapshot keeps the speed it started with.
void SwapScreen::setSpeed(SwapExecutionSpeed speed)
{
    m_speed = speed;
    refresh();
    rebuildReview();
}

// ---- opening -----------------------------------------------------------------------------

QCoro::Task<void> SwapScreen::runReviewSheet(TokenModel from, TokenModel to, std::optional<double> networkFeeUsd, double fromBalance)
{
    // Runs from the opening of the sheet until its overlay completes. It sets up the session,
    // hands the sheet its callbacks, and then only waits; the confirmation itself is a separate
    // task started by the confirm callback.
    QPointer<SwapScreen> self(this);
    if (!m_swap || !m_wallet) co_return;
    // One review at a time: a second request while a sheet is up does nothing.
    if (m_reviewSession && m_reviewSession->isShown()) co_return;
    if (!m_swap->selectedQuote() || m_swap->isQuoteExpired() || !shownQuoteMatchesInputs()) {
        SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::warning, QStringLiteral("Get a fresh quote before review"));
        spec.duration = std::chrono::milliseconds(4000);
        WalletSnackBar::present(this, spec);
        co_return;
    }
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;

    auto session = std::make_shared<ReviewSession>();
    session->from = from;
    session->to = to;
    session->networkFeeUsd = networkFeeUsd;
    session->fromBalance = fromBalance;
    // The typed amount is valued first, and the quote's input amount stands in when nothing usable
    // is typed. Without a price the value is 0, and the platform fee below is then 0 as well.
    const double typed = readAmount(m_amountEdit->text());
    const double price = from.priceUsd.value_or(0);
    session->tradeUsd = typed > 0 && price > 0 ? typed * price : m_swap->selectedQuote()->amountIn * price;
    // Basis points are hundredths of a percent: 50 bps on a trade of 200 is 200 * 50 / 10000 = 1.
    const int bps = SwapFeeConfigHolder::config().feeBps();
    session->platformFeeUsd =
        bps > 0 && std::isfinite(session->tradeUsd) && session->tradeUsd > 0 ? session->tradeUsd * bps / 10000.0 : 0.0;

    SwapReviewSheet::Actions actions;
    // The sheet's callbacks hold the session weakly, so a button neither prolongs a finished
    // review nor acts on one.
    std::weak_ptr<ReviewSession> weak = session;
    actions.confirm = [self, weak] {
        std::shared_ptr<ReviewSession> s = weak.lock();
        // Two quick presses start one confirmation: confirmSwap sets submitting before its first
        // suspension, so the second press returns here.
        if (!self || !s || s->submitting) return;
        AppZone::spawn(self->confirmSwap(s));
    };
    actions.setExactApproval = [self, weak](bool on) {
        std::shared_ptr<ReviewSession> s = weak.lock();
        if (!self || !s) return;
        // Changes only the session. A confirmation already past its snapshot keeps the approval
        // choice it copied.
        s->exact = on;
        self->rebuildReview();
    };
    actions.receive = [self, weak] {
        std::shared_ptr<ReviewSession> s = weak.lock();
        if (s && s->overlay) s->overlay->close();
        if (!self) return;
        // The receive screen opens on a later turn of the event loop, after close() has returned
        // to the button's handler. The screen is the timer's context, so nothing fires once it is
        // destroyed.
        QTimer::singleShot(0, self, [self] {
            if (self) AppZone::spawn(self->openReceiveScreen());
        });
    };
    auto* sheet = new SwapReviewSheet(std::move(actions));
    session->sheet = sheet;
    m_reviewSession = session;
    // The view is filled before the sheet is shown, so that it does not first appear empty. The
    // session must already be in m_reviewSession, because rebuildReview() reads it from there.
    rebuildReview();
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 600;
    Overlay* overlay = host->showSheet(sheet, options);
    session->overlay = overlay;
    // The sheet is the context object of these connections, so Qt drops them together with it and
    // repeated reviews do not pile up handlers on the providers.
    connect(m_wallet.data(), &WalletProvider::changed, sheet, [self] {
        if (self) self->rebuildReview();
    });
    connect(m_swap.data(), &SwapProvider::changed, sheet, [self] {
        if (self) self->rebuildReview();
    });
    if (m_settings) {
        connect(m_settings.data(), &SettingsProvider::changed, sheet, [self] {
            if (self) self->rebuildReview();
        });
    }
    detail::CompletionAwaiter awaiter(overlay, &Overlay::completed);
    const QVariant closed = co_await awaiter;
    Q_UNUSED(closed);
    // A new review can begin while this sheet is still closing. The member is therefore cleared
    // only if it still points to this session, otherwise the newer review would lose its state.
    if (self && self->m_reviewSession == session) self->m_reviewSession.reset();
}

// Builds the whole view anew from the providers and the session. It does nothing without a sheet,
// so callers may use it at any point of a confirmation, including after the sheet was closed.
void SwapScreen::rebuildReview()
{
    if (!m_reviewSession || !m_reviewSession->sheet || !m_swap || !m_wallet) return;
    m_reviewSession->sheet->setView(reviewView(*m_reviewSession));
}

// Tells whether the quote carries something that can be sent on the selected chain. A quote made
// for chain 1 is refused while the wallet is on chain 56; one that names no chain passes that
// test. Solana needs a non-blank serialized transaction, the other families a target and call
// data.
bool SwapScreen::canExecuteLiveSwap(const SwapQuoteModel& quote) const
{
    if (!m_wallet) return false;
    const ChainModel& chain = m_wallet->currentChain();
    if (quote.executionChainId && *quote.executionChainId != chain.chainId) return false;
    if (chain.chainFamily == ChainFamily::solana)
        return quote.executionSerializedTransactionBase64 && !quote.executionSerializedTransactionBase64->trimmed().isEmpty();
    return quote.executionTo.has_value() && quote.executionDataHex.has_value();
}

// Both conditions are needed: live execution is switched on, and this quote can be sent.
// confirmSwap() applies the same pair of tests when it takes its snapshot.
bool SwapScreen::reviewIsLive() const
{
    return m_swap && m_swap->selectedQuote() && m_swap->isLiveExecutionEnabled() && canExecuteLiveSwap(*m_swap->selectedQuote());
}

// The price of one gas unit at the chosen speed; m_wallet must not be null. With no suggestion yet
// it is 20 gwei. A chain without EIP-1559 has one price for every speed. Otherwise it is the
// maximum fee, so estimates built on it are an upper bound for the given gas amount.
BigInt SwapScreen::feePerGasWeiForSpeed(GasSpeed speed) const
{
    const std::optional<GasFeeSuggestion>& gas = m_wallet->gasSuggestion();
    if (!gas) return gwei(20);
    if (!m_wallet->currentChain().supportsEip1559) return gas->fallbackGasPrice;
    switch (speed) {
    case GasSpeed::slow:
        return gas->slow.maxFee;
    case GasSpeed::fast:
        return gas->fast.maxFee;
    default:
        return gas->market.maxFee;
    }
}

// Solana gets a flat 10000 of its smallest unit. Elsewhere it is gas limit times fee: 200000 gas
// at 20 gwei is 4000000 gwei, or 0.004 of the native coin. A quote without a gas limit is counted
// with the default one.
BigInt SwapScreen::estimateNetworkFeeWei(const SwapQuoteModel& quote) const
{
    if (family() == ChainFamily::solana) return BigInt(10000);
    // The funds check counts with the speed the swap will be sent at.
    return BigInt(quote.executionGasLimit.value_or(kDefaultSwapGasLimit)) * feePerGasWeiForSpeed(gasSpeedFor(m_speed));
}

// Compares the native balance with the value sent plus the network fee; an exact match is enough.
// The balance of a sold token is not looked at. The needed amount is written to required on
// success too, as the sheet prints it.
bool SwapScreen::hasSufficientFunds(const SwapQuoteModel& quote, const TokenModel& from, BigInt* required) const
{
    BigInt value = quote.executionValueWei;
    // For a native Solana sale the value comes from the typed amount instead of the quote: 1.5
    // with 9 decimals is 1500000000, and with the flat fee the need is 1500010000. Text that
    // cannot be parsed counts as 0.
    if (family() == ChainFamily::solana && from.isNative)
        value = tryParseDecimalToAtomicUnits(m_swap->amountText(), from.decimals).value_or(BigInt(0));
    const BigInt need = value + estimateNetworkFeeWei(quote);
    if (required) *required = need;
    return m_wallet->nativeBalanceWei() >= need;
}

// A pure reading of the providers and the session into the sheet's view. It dereferences m_swap
// and m_wallet without a test, which rebuildReview() does beforehand.
SwapReviewView SwapScreen::reviewView(const ReviewSession& session) const
{
    SwapReviewView v;
    const SwapProvider& swap = *m_swap;
    const std::optional<SwapQuoteModel>& quote = swap.selectedQuote();
    const QString n = m_wallet->currentChain().symbol.toUpper();
    const ChainFamily fam = family();
    const bool estimated = swap.isIndicativeQuote();
    const bool live = reviewIsLive();
    // The order decides: a missing quote, or one that no longer fits the inputs, hides everything
    // else, and an indicative quote is labelled as an estimate before live or simulated is
    // considered.
    v.mode = !quote || !shownQuoteMatchesInputs() ? SwapReviewView::Mode::unavailable
             : estimated ? SwapReviewView::Mode::estimated
             : live      ? SwapReviewView::Mode::live
                         : SwapReviewView::Mode::simulation;
    v.nativeSymbol = n;
    // reviewIsLive() is true only with a selected quote, so dereferencing quote below has a value
    // to read.
    if (live) {
        BigInt required;
        v.insufficientFunds = !hasSufficientFunds(*quote, session.from, &required);
        v.fundsText = QStringLiteral("Not enough ") + n + QStringLiteral(" for network fees. You need ") + n
                      + QStringLiteral(" upfront (received assets cannot pay fees).\nRequired ~")
                      + swap_review::formatNativeFromWei(required, fam) + u' ' + n + QStringLiteral(", available ")
                      + swap_review::formatNativeFromWei(m_wallet->nativeBalanceWei(), fam) + u' ' + n + u'.';
    }
    // Another sheet's confirmation still running keeps this one's Confirm off.
    v.submitting = session.submitting || m_confirmInFlight;
    v.statusText = session.status;
    v.expired = swap.isQuoteExpired();
    v.youPay = fixed(swap.amount(), 6) + u' ' + swap.fromSymbol();
    v.receiveLabel = estimated ? QStringLiteral("Estimated receive") : QStringLiteral("You receive");
    v.receiveValue = swap.estimatedOutput() + u' ' + swap.toSymbol();
    v.route = swap.routeLabel();
    v.provider = swap.providerLabel();
    v.slippage = swap.slippage();
    v.priceImpact = estimated ? QStringLiteral("--") : fixed(swap.priceImpactPct(), 2) + u'%';
    v.priceImpactPct = swap.priceImpactPct();
    v.minReceived = swap.minReceived() > 0 ? fixed(swap.minReceived(), 6) + u' ' + swap.toSymbol() : QStringLiteral("--");
    v.showApproval = swap.requiresApproval() && !session.from.isNative;
    v.exactApproval = session.exact;
    // The same fallback the confirmation uses: the quote's approval spender, else the contract the
    // swap is sent to. The sheet thus names the address that an approval would be given to.
    QString spender = QStringLiteral("this spender");
    if (quote && quote->approvalSpender) spender = *quote->approvalSpender;
    else if (quote && quote->executionTo) spender = *quote->executionTo;
    v.spenderShort = swap_review::shortAddress(spender);
    const QString provider = quote ? quote->provider.trimmed().toLower() : QString();
    v.approvalSubtitle = provider == QLatin1String("0x") || provider == QLatin1String("1inch")
                             ? QStringLiteral("0x and 1inch usually work best with unlimited approvals. Exact approval may require approving again later.")
                             : QStringLiteral("Approve only the exact swap amount.");
    // The figure the screen shows for the same quote and speed, also after a re-quote.
    v.networkFee = quote ? formatNetworkFee(shownNetworkFeeUsd()) : formatNetworkFee(session.networkFeeUsd);
    const SwapFeeConfig& fee = SwapFeeConfigHolder::config();
    if (fee.isActive()) {
        // A fraction of 0.005 becomes "0.50", and with a fee of 1 the row reads "0.50% (~$1.00)".
        // Without a known trade value only the percentage is shown.
        const QString pct = fixed(fee.feeFraction() * 100, 2);
        v.platformFee = session.platformFeeUsd > 0 ? pct + QStringLiteral("% (~$") + fixed(session.platformFeeUsd, 2) + u')' : pct + u'%';
    }
    v.speed = swapExecutionSpeedLabel(m_speed);
    return v;
}

// ---- confirmation ------------------------------------------------------------------------

bool SwapScreen::snapshotExpired(const SwapSnapshot& snap) const
{
    // The monotonic clock does not move when the system time is changed, so that deadline is
    // preferred. Reaching it exactly already counts as expired.
    if (snap.expiresAtMonotonicMs) return Clock::instance().monotonicMs() >= *snap.expiresAtMonotonicMs;
    return snap.quote.isExpired();
}

// Asks the provider for the deadline of its current quote, whereas snapshotExpired() judges the
// copy taken by a confirmation. No deadline means not expired.
bool SwapScreen::snapshotExpiresNow() const
{
    const std::optional<qint64> end = m_swap ? m_swap->quoteExpiresAtMonotonicMs() : std::nullopt;
    return end && Clock::instance().monotonicMs() >= *end;
}

// Replaces an aged quote and leaves the sheet open with a note. It never continues the swap
// itself: the user has to press Confirm again, having seen the new figures.
QCoro::Task<void> SwapScreen::refreshQuoteForReview(std::shared_ptr<ReviewSession> session)
{
    QPointer<SwapScreen> self(this);
    session->submitting = true;
    session->status = QStringLiteral("Refreshing quote…");
    rebuildReview();
    std::exception_ptr failure;
    try {
        auto requoting = requestQuote(true);
        co_await std::move(requoting);
    } catch (...) {
        // The error is kept for later because C++ does not allow co_await inside a catch handler,
        // and showing the dialog needs one.
        failure = std::current_exception();
    }
    if (!self) co_return;
    session->submitting = false;
    // The note about a new quote appears only when there is one; after a failure the line is
    // cleared and the dialog speaks instead.
    session->status = failure || !m_swap || !m_swap->selectedQuote()
                          ? QString()
                          : QString::fromLatin1(swap_review::kRequotedText);
    self->rebuildReview();
    if (failure && session->isShown()) {
        auto showing = showSwapFailureDialog(errorTextOf(failure));
        co_await std::move(showing);
    }
}

// Compares what would be signed with what the user saw. The envelope is tested for every quote; a
// quote from a known aggregator also has its call data checked against the sold amount, both
// tokens, the wallet and the minimum received.
bool SwapScreen::liveCallIsTheReviewedSwap(const SwapSnapshot& snap)
{
    if (!swap_review::liveTransactionEnvelopeMatchesQuote(snap.quote, snap.chainId, snap.from.isNative, snap.soldAtomic)) return false;
    const std::optional<SwapAggregator> aggregator = swapAggregatorOf(snap.quote);
    // The router quotes' call data is built here from the reviewed figures.
    if (!aggregator) return true;
    // Without a usable minimum there is nothing to hold the call data to, so the swap is refused
    // rather than checked against zero.
    const std::optional<BigInt> minimum = reviewedMinimumAtomic(snap.quote.minReceived, snap.to.decimals);
    if (!minimum) return false;
    ReviewedSwapCall reviewed;
    reviewed.chainId = snap.chainId;
    reviewed.wallet = snap.owner;
    // An empty address stands for the native coin in this structure. A token whose address is
    // missing would look the same, which is why both sides are tested for that before the
    // comparison.
    reviewed.soldToken = snap.from.isNative ? QString() : snap.from.address.trimmed();
    reviewed.boughtToken = snap.to.isNative ? QString() : snap.to.address.trimmed();
    reviewed.soldAtomic = snap.soldAtomic;
    reviewed.minimumBoughtAtomic = *minimum;
    if (snap.from.isNative == false && reviewed.soldToken.isEmpty()) return false;
    if (snap.to.isNative == false && reviewed.boughtToken.isEmpty()) return false;
    const std::optional<QString> mismatch = aggregatorCallMismatch(*aggregator, snap.quote, reviewed);
    if (mismatch) qCDebug(lcSwapDiagnostics) << "Aggregator transaction refused:" << *mismatch;
    return !mismatch;
}

// Runs one confirmation from press to result: snapshot, check of the call, authentication,
// allowance, sending, then the follow-ups and sheets. Each stage that waits is followed by a test
// of whether the screen still exists, since either it or the wallet may vanish meanwhile. Failures
// are collected and shown at one place near the end.
QCoro::Task<void> SwapScreen::confirmSwap(std::shared_ptr<ReviewSession> session)
{
    QPointer<SwapScreen> self(this);
    QPointer<SwapProvider> swap = m_swap;
    QPointer<WalletProvider> wallet = m_wallet;
    if (!swap || !wallet || session->submitting || m_confirmInFlight) co_return;
    // One confirmation per screen at a time, whichever sheet started it; it ends with this call.
    m_confirmInFlight = true;
    // The destructor runs on every way out, including early co_return, so the flag cannot stay set
    // and block later confirmations. The redraw enables Confirm again in whichever sheet is then
    // open.
    struct InFlight {
        QPointer<SwapScreen> screen;
        ~InFlight()
        {
            if (!screen) return;
            screen->m_confirmInFlight = false;
            screen->rebuildReview();
        }
    } inFlight{self};
    session->submitting = true;
    session->status = QStringLiteral("Preparing swap…");
    rebuildReview();

    // An aged quote is replaced and shown again; the user confirms the new one.
    if (swap->isQuoteStale() || swap->isQuoteExpired() || snapshotExpiresNow()) {
        auto refreshing = refreshQuoteForReview(session);
        co_await std::move(refreshing);
        co_return;
    }

    std::exception_ptr failure;
    // Stays empty when a failure was found first. The code below dereferences it only when there
    // is no failure or a result exists.
    std::optional<SwapSnapshot> snapshot;
    if (!failure) {
        if (!swap->selectedQuote()) {
            failure = std::make_exception_ptr(AppError(QStringLiteral("No active quote")));
        } else if (!shownQuoteMatchesInputs()) {
            // A quote of another chain, family or input is never confirmed, not even as a simulation.
            failure = std::make_exception_ptr(AppError(kSelectionChanged));
        } else {
            SwapSnapshot s;
            // There is no suspension between the quote checks above and the last field copied, so
            // chain, account, quote and amounts all belong to the same moment.
            const ChainModel chain = wallet->currentChain();
            s.chainId = chain.chainId;
            s.chainName = chain.name;
            s.family = chain.chainFamily;
            s.epoch = wallet->selectionEpoch();
            s.nativeSymbol = chain.symbol.toUpper();
            s.quote = *swap->selectedQuote();
            s.from = session->from;
            s.to = session->to;
            // The amount goes from text to integer units directly, without a double in between, so
            // no digits are lost to rounding.
            s.soldAtomic = tryParseDecimalToAtomicUnits(swap->amountText(), session->from.decimals).value_or(BigInt(0));
            s.speed = gasSpeedFor(m_speed);
            s.exact = session->exact;
            s.live = swap->isLiveExecutionEnabled() && canExecuteLiveSwap(s.quote);
            s.rpc = wallet->rpc();
            s.owner = wallet->address().value_or(QString());
            s.pairLabel = swap->fromSymbol() + u'/' + swap->toSymbol();
            s.tradeUsd = session->tradeUsd;
            s.platformFeeUsd = session->platformFeeUsd;
            s.expiresAtMonotonicMs = swap->quoteExpiresAtMonotonicMs();
            snapshot = std::move(s);
        }
    }

    std::optional<SwapExecutionResult> result;
    bool stopped = false;
    // Set when the quote ran out during authentication or approval. Nothing is sent then, and the
    // new quote is put before the user further down.
    bool requote = false;
    if (!failure) {
        const SwapSnapshot& snap = *snapshot;
        try {
            const bool evmLive = snap.live && snap.family == ChainFamily::evm;
            // Only a transaction that is the reviewed one reaches the signer, and nothing is
            // asked of the user for one that is not.
            if (evmLive && !liveCallIsTheReviewedSwap(snap)) throw AppError(QString::fromLatin1(swap_review::kMismatchText));
            if (snap.live) {
                // Asked before the first transaction of the confirmation, so an approval is not
                // sent either without it.
                auto authenticating = authenticateSwapExecution(snap.from, snap.quote);
                const bool allowed = co_await std::move(authenticating);
                if (!self || !wallet) co_return;
                if (!allowed) throw AppError(QStringLiteral("Authentication required to confirm the swap."));
                // The prompt can stay open for any length of time, so the selection is compared
                // again once it is answered.
                if (wallet->selectionEpoch() != snap.epoch) throw AppError(kSelectionChanged);
                requote = snapshotExpired(snap);
            }
            // Filled only if an approval was sent or waited for. The swap then takes the nonce
            // right after it; otherwise no explicit nonce is passed.
            std::optional<BigInt> nonce;
            const QString spender = snap.quote.approvalSpender.value_or(snap.quote.executionTo.value_or(QString())).trimmed();
            // An allowance matters only for a token sold in a live EVM swap. The native coin has
            // no allowance, and without owner, token or spender there is nothing to ask the
            // contract about.
            if (!requote && evmLive && !snap.from.isNative && !snap.from.address.trimmed().isEmpty() && !snap.owner.isEmpty()
                && !spender.isEmpty()) {
                auto approving = runAllowanceStep(session, snap);
                const AllowanceOutcome outcome = co_await std::move(approving);
                if (!self || !wallet) co_return;
                stopped = outcome.stop;
                nonce = outcome.swapNonce;
                // The approval can take longer than the quote lives: an expired quote is asked
                // again and shown, and the standing allowance serves the next confirmation.
                requote = !stopped && snapshotExpired(snap);
            }
            if (!stopped && !requote) {
                session->status = QStringLiteral("Submitting swap…");
                self->rebuildReview();
                if (evmLive) {
                    auto executing = executeLiveSwap(nonce, snap);
                    result = co_await std::move(executing);
                } else {
                    // A Solana route is signed only while its simulated effect is the reviewed one.
                    if (snap.live && snap.family == ChainFamily::solana) {
                        // Mirrors the EVM check: no minimum, or a token without an address, means
                        // the simulated effect could not be compared, so the route is refused.
                        const std::optional<BigInt> minimum = reviewedMinimumAtomic(snap.quote.minReceived, snap.to.decimals);
                        if (!minimum || (!snap.from.isNative && snap.from.address.trimmed().isEmpty())
                            || (!snap.to.isNative && snap.to.address.trimmed().isEmpty()))
                            throw AppError(QString::fromLatin1(swap_review::kMismatchText));
                        // The bounds have to be in place before executeReviewedSwap() starts,
                        // because they apply to this execution. They are cleared once it ends, so
                        // they do not carry over to another one.
                        m_reviewedSolanaBounds = SolanaSwapBounds{snap.from.isNative ? QString() : snap.from.address.trimmed(), snap.soldAtomic,
                                                                  snap.to.isNative ? QString() : snap.to.address.trimmed(), *minimum};
                    }
                    // The reviewed quote itself, live only when the review said so.
                    auto executing = swap->executeReviewedSwap(snap.quote, snap.live);
                    std::exception_ptr executionFailure;
                    // The error is caught only so the bounds are cleared on failure too, and is
                    // then rethrown to the common handler below.
                    try {
                        result = co_await std::move(executing);
                    } catch (...) {
                        executionFailure = std::current_exception();
                    }
                    // What follows the broadcast runs also when the screen has gone.
                    if (self) self->m_reviewedSolanaBounds.reset();
                    if (executionFailure) std::rethrow_exception(executionFailure);
                }
            }
        } catch (...) {
            // A declined prompt, a changed selection, a failed approval and a refused broadcast
            // all arrive here. The text is shown later, where awaiting a dialog is possible.
            failure = std::current_exception();
        }
    }

    // This block comes before the test for the screen on purpose and uses only the snapshot and
    // guarded pointers, so fee record, token tracking and refresh also happen after the user has
    // left.
    if (result) {
        const SwapSnapshot& snap = *snapshot;
        // The swap is out: what follows runs on its own, whether or not the sheet or the
        // screen is still there.
        if (result->mode == SwapExecutionMode::live) {
            SwapFeeEvent event;
            event.chainId = int(snap.chainId);
            event.chainName = snap.chainName;
            event.dex = snap.quote.provider;
            event.feeAsset = snap.from.symbol.toUpper();
            event.feeBps = SwapFeeConfigHolder::config().feeBps();
            event.feeUsd = std::max(0.0, snap.platformFeeUsd);
            event.swapUsd = snap.tradeUsd > 0 ? snap.tradeUsd : 0.0;
            event.fromToken = snap.from.symbol.toUpper();
            AppZone::spawn(recordSwapFeeEvent(std::move(event)));
        }
        AppZone::spawn(maybeTrackDiscoveredOutputToken(self, wallet, snap.to));
        // A quick refresh runs at once and a full one after a delay. The timer's context is the
        // wallet, so it is dropped if the wallet goes first.
        AppZone::spawn(refreshWallet(wallet, true));
        if (wallet) {
            QTimer::singleShot(fullRefreshDelay, wallet.data(), [wallet] { AppZone::spawn(refreshWallet(wallet, false)); });
        }
    }
    if (!self) co_return;

    if (requote && !failure && !result) {
        auto refreshing = refreshQuoteForReview(session);
        co_await std::move(refreshing);
        co_return;
    }
    if (failure) {
        session->submitting = false;
        session->status.clear();
        const QString text = errorTextOf(failure);
        // With the sheet already closed no dialog is shown; the session is simply reset.
        if (session->isShown()) {
            auto showing = showSwapFailureDialog(text);
            co_await std::move(showing);
            if (!self) co_return;
        }
        self->rebuildReview();
        co_return;
    }
    // When the allowance step stopped, it has already reset the session and explained the
    // shortage, so nothing more is shown.
    if (stopped || !result) co_return;

    const bool live = result->mode == SwapExecutionMode::live;
    const bool maybeSent = live && wallet && wallet->isMaybeSent(result->txHash);
    session->submitting = false;
    session->status.clear();
    if (!session->isShown()) {
        WalletSnackBar::success(this, live ? QStringLiteral("Swap submitted") : QStringLiteral("Swap simulated"));
        co_return;
    }
    Haptics::instance().mediumImpact();
    // The review is closed before the next sheet or dialog opens, so the confirmed swap is no
    // longer on offer beneath it.
    if (session->overlay) session->overlay->close();
    if (maybeSent) {
        // The node may hold the swap: it is never offered for confirmation again from here.
        auto showing = showMaybeSentDialog(result->txHash);
        co_await std::move(showing);
        co_return;
    }
    SwapSuccessView view;
    view.pairLabel = snapshot->pairLabel;
    view.simulated = !live;
    view.estimatedMode = !live && swap && (swap->liveExecutionRequested() || swap->liveQuotesRequested());
    view.sourceLabel = result->sourceLabel;
    view.lifecycleStatus = result->lifecycleStatus;
    view.supportsCancel = result->supportsCancel;
    view.supportsSpeedUp = result->supportsSpeedUp;
    view.txHash = result->txHash;
    if (live && wallet) view.explorerUrl = wallet->explorerTxUrlForCurrentChain(result->txHash);
    auto showing = showSwapSuccessSheet(view);
    co_await std::move(showing);
    if (!self) co_return;
    self->navigateToActivityTab();
}

// Makes sure the spender may take the sold amount. The outcome either stops the confirmation or
// lets it go on, with the nonce the swap must use if an approval came before it. It throws when an
// approval fails or is not mined in time.
QCoro::Task<SwapScreen::AllowanceOutcome> SwapScreen::runAllowanceStep(std::shared_ptr<ReviewSession> session, SwapSnapshot snap)
{
    QPointer<SwapScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    const QString spender = snap.quote.approvalSpender.value_or(snap.quote.executionTo.value_or(QString())).trimmed();
    const QString token = snap.from.address.trimmed();
    session->status = QStringLiteral("Checking allowance…");
    rebuildReview();

    BigInt current = 0;
    if (snap.rpc) {
        try {
            auto reading = snap.rpc->getTokenAllowance(snap.owner, spender, token);
            const TolerantRead<BigInt> read = co_await std::move(reading);
            current = read.value;
        } catch (...) {
            // A failed read counts as no allowance, so the step goes on to ask for an approval
            // instead of assuming one exists.
            current = 0;
        }
    }
    if (!self || !wallet) co_return AllowanceOutcome{true, std::nullopt};
    // Enough is allowed already, so no transaction is needed. A remembered approval has served its
    // purpose or is no longer needed, and is forgotten.
    if (current >= snap.soldAtomic) {
        self->m_pendingApproval.reset();
        co_return AllowanceOutcome{};
    }

    // An approval sent by an earlier confirmation and not mined yet is waited for, not sent again.
    if (self->m_pendingApproval && self->m_pendingApproval->chainId == snap.chainId
        && self->m_pendingApproval->owner.compare(snap.owner, Qt::CaseInsensitive) == 0
        && self->m_pendingApproval->token.compare(token, Qt::CaseInsensitive) == 0
        && self->m_pendingApproval->spender.compare(spender, Qt::CaseInsensitive) == 0) {
        // Copied, because waitForApprovalReceipt() can reset the member while this step still
        // needs the hash and nonce.
        const PendingApproval pending = *self->m_pendingApproval;
        session->status = QStringLiteral("Waiting for approval…");
        self->rebuildReview();
        auto waiting = self->waitForApprovalReceipt(pending.hash, snap);
        const bool mined = co_await std::move(waiting);
        if (!self) co_return AllowanceOutcome{true, std::nullopt};
        // The record is kept on this path, so the next confirmation waits for the same approval
        // instead of paying for a second one.
        if (!mined) throw AppError(QStringLiteral("The token approval is not confirmed yet. Try again once it is."));
        self->m_pendingApproval.reset();
        co_return AllowanceOutcome{false, pending.swapNonce};
    }

    // A remaining allowance above zero is first set to zero, which costs a second approval. The
    // gas therefore covers the swap plus one or two approvals.
    const qint64 gas = snap.quote.executionGasLimit.value_or(kDefaultSwapGasLimit) + kApprovalGasLimit * (current > 0 ? 2 : 1);
    // A 15% margin is added: 300000 gas at 20 gwei is 0.006 of the native coin, and 0.0069 with
    // the margin. Multiplying before dividing keeps the integer arithmetic from cutting the margin
    // off.
    const BigInt fee = feePerGasWeiForSpeed(snap.speed) * BigInt(gas) * 115 / 100;
    const BigInt required = snap.quote.executionValueWei + fee;
    if (wallet->nativeBalanceWei() < required) {
        // The session is released before the dialog opens, so the review shows no running state
        // while the user reads it.
        session->submitting = false;
        session->status.clear();
        rebuildReview();
        if (session->isShown()) {
            auto asking = showFundsDialog(session, required, wallet->nativeBalanceWei());
            co_await std::move(asking);
        }
        co_return AllowanceOutcome{true, std::nullopt};
    }
    if (!snap.rpc) throw AppError(QStringLiteral("RPC error"));

    session->status = QStringLiteral("Submitting approval…");
    rebuildReview();
    // The pending count includes transactions not mined yet, so the approval queues behind them
    // instead of replacing one.
    auto nonceRead = snap.rpc->getPendingNonce(snap.owner);
    BigInt nonce = co_await std::move(nonceRead);
    if (!self || !wallet) co_return AllowanceOutcome{true, std::nullopt};

    // Builds an approval as a call to the token contract with no native value. The nonce is given
    // explicitly so that reset, approval and swap keep their order. An amount of zero withdraws
    // the allowance.
    auto approve = [&](const BigInt& amount, const BigInt& useNonce) {
        EvmContractSendRequest request;
        request.to = token;
        request.dataHex = QStringLiteral("0x") + QString::fromLatin1(RpcService::encodeErc20ApproveData(amount, spender, token).toHex());
        request.valueWei = BigInt(0);
        request.speed = snap.speed;
        request.explicitNonce = useNonce;
        request.suggestedGasLimit = kApprovalGasLimit;
        request.transferType = QStringLiteral("approve");
        return wallet->sendContractTransaction(std::move(request));
    };
    // Some tokens, USDT on Ethereum among them, refuse to change one non-zero allowance into
    // another, so the old one is set to zero first. The reset is not waited for; consecutive
    // nonces keep the order. If the reset takes nonce 7, the approval takes 8 and the swap 9.
    if (current > 0) {
        if (wallet->selectionEpoch() != snap.epoch) throw AppError(kSelectionChanged);
        auto resetting = approve(BigInt(0), nonce);
        const QString resetHash = co_await std::move(resetting);
        Q_UNUSED(resetHash);
        if (!self || !wallet) co_return AllowanceOutcome{true, std::nullopt};
        // The nonce the client last issued is preferred, as it reflects what was really sent; the
        // requested one is the fallback.
        nonce = snap.rpc->lastIssuedNonce().value_or(nonce) + 1;
    }
    // Compared once more right before signing, because reading the nonce and sending the reset
    // both gave time for a switch.
    if (wallet->selectionEpoch() != snap.epoch) throw AppError(kSelectionChanged);
    auto approving = approve(snap.exact ? snap.soldAtomic : maxUint256(), nonce);
    const QString hash = co_await std::move(approving);
    const BigInt swapNonce = snap.rpc->lastIssuedNonce().value_or(nonce) + 1;
    if (!self || !wallet) co_return AllowanceOutcome{true, std::nullopt};
    // Recorded before the wait starts. If the wait times out, the next confirmation finds the
    // approval here and does not send another.
    self->m_pendingApproval = PendingApproval{snap.chainId, snap.owner, token, spender, hash, swapNonce};

    // A quote without a gas limit is estimated by the node, which reverts until the allowance
    // is on chain: the swap waits for the approval to be mined.
    session->status = QStringLiteral("Waiting for approval…");
    self->rebuildReview();
    auto waiting = self->waitForApprovalReceipt(hash, snap);
    const bool mined = co_await std::move(waiting);
    if (!self) co_return AllowanceOutcome{true, std::nullopt};
    if (!mined) throw AppError(QStringLiteral("The token approval is not confirmed yet. Try again once it is."));
    self->m_pendingApproval.reset();
    co_return AllowanceOutcome{false, swapNonce};
}

// Polls until the approval has a receipt. It returns true once mined, false on timeout or when the
// screen has closed, and throws when the approval failed on chain.
QCoro::Task<bool> SwapScreen::waitForApprovalReceipt(QString hash, SwapSnapshot snap)
{
    QPointer<SwapScreen> self(this);
    // The app's overlay host outlives this screen: it tells the user when the screen closes
    // during the wait, so a sent approval never leaves its swap silently unsent.
    QPointer<QWidget> host(OverlayHost::of(this));
    const auto screenClosed = [host] {
        if (host) WalletSnackBar::warning(host.data(), QString::fromLatin1(swap_review::kApprovalWaitEndedText));
    };
    const std::chrono::milliseconds pollEvery = approvalReceiptPoll;
    const qint64 timeoutMs = approvalReceiptTimeout.count();
    const qint64 started = Clock::instance().monotonicMs();
    // Owned by this wait, not by the screen, so the wait resumes and ends when the screen goes.
    QTimer poll;
    poll.setSingleShot(true);
    while (true) {
        auto reading = snap.rpc->getTransactionReceipt(hash);
        const std::optional<EvmTransactionReceipt> receipt = co_await std::move(reading);
        if (!self) {
            screenClosed();
            co_return false;
        }
        if (receipt) {
            if (receipt->succeeded == false) {
                // A failed approval will never grant anything, so it is forgotten and the next
                // confirmation sends a new one.
                self->m_pendingApproval.reset();
                throw AppError(QStringLiteral("The token approval failed on chain, so the swap was not sent."));
            }
            co_return true;
        }
        // The limit is tested after a read, so at least one read takes place and an approval mined
        // during the last pause is still noticed.
        if (Clock::instance().monotonicMs() - started >= timeoutMs) co_return false;
        poll.start(pollEvery);
        QTimer* timer = &poll;
        // QCoro resumes the coroutine when the timer fires, so the event loop keeps running
        // between two reads.
        co_await timer;
        if (!self) {
            screenClosed();
            co_return false;
        }
    }
}

// Explains that approval and swap together cost more than the balance. It only informs and offers
// the receive screen; the caller stops the swap whatever the answer is.
QCoro::Task<void> SwapScreen::showFundsDialog(std::shared_ptr<ReviewSession> session, BigInt required, BigInt available)
{
    QPointer<SwapScreen> self(this);
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    const QString n = m_wallet->currentChain().symbol.toUpper();
    const ChainFamily fam = family();
    const QString text = QStringLiteral("This swap requires an approval and a swap transaction.\n\nRequired ~")
                         + swap_review::formatNativeFromWei(required, fam) + u' ' + n + QStringLiteral(",\navailable ")
                         + swap_review::formatNativeFromWei(available, fam) + u' ' + n + u'.';
    auto* dialog = new SwapMessageDialog(QStringLiteral("Not enough ") + n + QStringLiteral(" for fees"), text, QString(),
                                         {QStringLiteral("Close"), QStringLiteral("Receive ") + n});
    auto asking = host->showDialogForResult(dialog);
    const QVariant answer = co_await std::move(asking);
    // The answer is the index of the button: 0 is Close, 1 is Receive. A dialog dismissed without
    // a button gives an invalid value, which is treated like Close.
    if (answer.toInt() != 1 || !answer.isValid()) co_return;
    if (session->isShown()) session->overlay->close();
    if (!self) co_return;
    auto opening = self->openReceiveScreen();
    co_await std::move(opening);
}

QCoro::Task<void> SwapScreen::openReceiveScreen()
{
    QPointer<SwapScreen> self(this);
    auto opening = openScreen(ScreenRegistry::instance().receiveScreen, QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this));
    Route* route = co_await std::move(opening);
    Q_UNUSED(route);
}

// Values the sold amount in dollars for the authentication level. With a price of 90 in the user's
// currency and a rate of 0.9 per dollar, the unit price is 100, so 2 units give 200. A missing
// price or rate, or a figure that is not finite and positive, gives no value at all.
std::optional<double> SwapScreen::estimateSwapUsdValue(const TokenModel& from, const SwapQuoteModel& quote) const
{
    if (!std::isfinite(quote.amountIn) || !(quote.amountIn > 0)) return std::nullopt;
    std::optional<double> usdPrice;
    // A stablecoin without a price is taken at one dollar, which needs no exchange rate.
    if (!from.priceUsd && from.isStablecoinEstimate()) {
        usdPrice = 1.0;
    } else {
        // Prices are kept in the user's currency; the threshold is in dollars.
        std::optional<double> price = from.priceUsd;
        if (!price && from.isNative && m_wallet->nativePrice() > 0) price = m_wallet->nativePrice();
        const std::optional<double> rate = m_wallet->usdToFiatRate();
        if (price && rate && *rate > 0) usdPrice = *price / *rate;
    }
    if (!usdPrice || !std::isfinite(*usdPrice) || !(*usdPrice > 0)) return std::nullopt;
    const double value = quote.amountIn * *usdPrice;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Chooses between two prompts by the dollar value: the stricter one for a sensitive or unknown
// amount, the ordinary one otherwise. False means the swap must not go on.
QCoro::Task<bool> SwapScreen::authenticateSwapExecution(TokenModel from, SwapQuoteModel quote)
{
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return false;
    const std::optional<double> usd = estimateSwapUsdValue(from, quote);
    // A value that cannot be told is not taken for a small one.
    if (!usd || requiresSensitiveReauthForUsd(usd)) {
        auto asking = wallet->authenticateForSensitiveOperation(QStringLiteral("Authenticate to confirm a swap above $50"));
        const bool allowed = co_await std::move(asking);
        co_return allowed;
    }
    auto unlocking = wallet->authenticate();
    const bool allowed = co_await std::move(unlocking);
    co_return allowed;
}

// Sends the quote's own target, call data and value through the wallet. Both parameters are taken
// by value, so they stay in the frame while the send is awaited, and a supplied nonce places the
// swap right after its approval.
QCoro::Task<SwapExecutionResult> SwapScreen::executeLiveSwap(std::optional<BigInt> nonce, SwapSnapshot snap)
{
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
    // The last comparison before the wallet is asked to sign: the earlier steps may have waited
    // minutes for an approval.
    if (wallet->selectionEpoch() != snap.epoch) throw AppError(kSelectionChanged);
    EvmContractSendRequest request;
    request.to = snap.quote.executionTo.value_or(QString());
    request.dataHex = snap.quote.executionDataHex.value_or(QString());
    request.valueWei = snap.quote.executionValueWei;
    request.suggestedGasLimit = snap.quote.executionGasLimit;
    request.explicitNonce = nonce;
    request.speed = snap.speed;
    request.transferType = QStringLiteral("swap");
    auto sending = wallet->sendContractTransaction(std::move(request));
    const QString hash = co_await std::move(sending);
    SwapExecutionResult result;
    result.txHash = hash;
    result.mode = SwapExecutionMode::live;
    result.sourceLabel = snap.quote.provider + QStringLiteral(" router broadcast");
    result.statusLabel = QStringLiteral("Submitted on-chain");
    result.lifecycleStatus = SwapExecutionLifecycleStatus::submitted;
    result.supportsSpeedUp = true;
    result.supportsCancel = true;
    co_return result;
}

// ---- after the swap ----------------------------------------------------------------------

QCoro::Task<void> SwapScreen::showSwapSuccessSheet(SwapSuccessView view)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    SwapSuccessSheet::Actions actions;
    // The callbacks are moved into the sheet's constructor before its address is known, so they
    // share a holder that is filled in afterwards. Once the sheet is destroyed the holder reads as
    // null.
    auto sheetRef = std::make_shared<QPointer<QWidget>>();
    actions.copyHash = [sheetRef](const QString& hash) { AppZone::spawn(copyHash(*sheetRef, hash)); };
    actions.openExplorer = [](const QString& url) { AppZone::spawn(openExternal(url)); };
    auto* sheet = new SwapSuccessSheet(view, std::move(actions));
    *sheetRef = sheet;
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 600;
    options.maxHeightFraction = 0.88;
    Overlay* overlay = host->showSheet(sheet, options);
    detail::CompletionAwaiter awaiter(overlay, &Overlay::completed);
    const QVariant closed = co_await awaiter;
    Q_UNUSED(closed);
}

QCoro::Task<void> SwapScreen::showSwapFailureDialog(QString errorText)
{
    // Nothing is shown while the screen is hidden, so an error does not pop up over a page the
    // user has since moved to.
    OverlayHost* host = isVisible() ? OverlayHost::of(this) : nullptr;
    if (!host || !m_wallet) co_return;
    // The raw error text, with its prefix, is turned into the wording for the user here; the
    // native symbol is passed along for it.
    const QString message = swap_review::failureMessage(errorText, m_wallet->currentChain().symbol.toUpper());
    auto* dialog = new SwapMessageDialog(QStringLiteral("Transaction failed"), message, QString(), {QStringLiteral("Close")});
    dialog->setObjectName(QStringLiteral("swapFailureDialog"));
    auto showing = host->showDialogForResult(dialog);
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
}

// For a broadcast whose outcome is unknown. It shows the hash and offers Close alone, with no way
// to send again.
QCoro::Task<void> SwapScreen::showMaybeSentDialog(QString hash)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    auto* dialog = new SwapMessageDialog(QString(), QString::fromLatin1(swap_review::kMaybeSentText), hash, {QStringLiteral("Close")});
    dialog->setObjectName(QStringLiteral("swapMaybeSentDialog"));
    auto showing = host->showDialogForResult(dialog);
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
}

// Adds the bought token to the wallet's list if it is missing. It works through the two pointers
// and its own copy of the token, as it is spawned and may outlive the screen; in that case the
// token is still added and only the message is dropped.
QCoro::Task<void> SwapScreen::maybeTrackDiscoveredOutputToken(QPointer<SwapScreen> screen, QPointer<WalletProvider> wallet, TokenModel to)
{
    if (!wallet || to.isNative || to.address.trimmed().isEmpty() || !to.hasDiscoveryMetadata()) co_return;
    const QString key = swap_tokens::selectionKey(to);
    // A token already in the list ends the task, so no duplicate is added and no message appears.
    for (const TokenModel& held : wallet->tokens())
        if (swap_tokens::selectionKey(held) == key) co_return;
    bool added = true;
    try {
        auto adding = wallet->addTrackedToken(to.address.trimmed(), to.decimals, to.name, to.symbol, to.iconUrl);
        co_await std::move(adding);
    } catch (...) {
        // A failure here does not affect the swap, which is already out; it only selects the other
        // message.
        added = false;
    }
    if (!screen) co_return;
    if (added) {
        SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                    to.symbol.toUpper() + QStringLiteral(" added to your wallet so received balance can be tracked."));
        WalletSnackBar::present(screen.data(), spec);
    } else {
        WalletSnackBar::warning(screen.data(), QStringLiteral("Selected token could not be added automatically. You can still swap, but may "
                                                              "need to add it manually to see the received balance."));
    }
}

// Leads to the activity tab of the home shell. The screen's own scope is tried first, then the
// shell under another route, and with no shell at all the history screen takes this screen's
// place.
void SwapScreen::navigateToActivityTab()
{
    Navigator* navigator = Navigator::of(this);
    ShellTabScope* scope = ShellTabScope::maybeOf(this);
    Route* own = navigator ? navigator->routeOf(this) : nullptr;
    // A swap screen pushed over the home shell reaches the shell beneath its own route.
    if (!scope && navigator) {
        // The whole list is walked without stopping, so if several pages hold a shell, the last
        // one in the navigator's order is used.
        for (Route* route : navigator->routes()) {
            if (route == own || !route->page()) continue;
            if (auto* found = route->page()->findChild<ShellTabScope*>()) scope = found;
        }
    }
    if (scope) {
        scope->changeTab(QStringLiteral("activity"));
        // The screen leaves only if it was pushed above the shell and is still on top. As a tab
        // inside the shell it stays, and with another route above it, popping would remove that
        // one instead.
        if (navigator && own && !ShellTabScope::maybeOf(this) && navigator->currentRoute() == own && navigator->canPop()) navigator->pop();
        return;
    }
    if (!navigator || !own) return;
    const auto& entry = ScreenRegistry::instance().historyScreen;
    navigator->pushReplacement(new WalletPageRoute(entry.pageBuilder(), entry.name()));
}

} // namespace corvane
