/*
 * Shows a Solana account with its send form, token balances and recent transactions, and lets the
 * user send SOL or close empty token accounts. The constructor builds fixed cards, then starts the
 * provider's load; afterwards sync() copies provider state into the widgets, rebuilding list rows
 * when their data differs. The two actions run as coroutines that wait on the provider, so each
 * checks that the view still exists before touching it again, reports the outcome in a snack bar
 * if the view is on screen, and ends with a signal. The screen class at the end only supplies a
 * factory for the view.
 */
#include "features/solana/solana_wallet_screen.h"

#include "core/observability/app_zone.h"
#include "features/history/activity_blocks.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/solana_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/cross_fade_switcher.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

namespace corvane {

// Serves both as the refusal for an empty recipient and as the fallback text handed to the amount
// check.
const QString SolanaWalletView::kInvalidForm = QStringLiteral("Enter valid recipient and amount");
// Display text only: it fills the reclaim prompt and the success message, and no amount is
// computed from it.
const QString SolanaWalletView::kRentSol = QStringLiteral("0.00203928");

namespace {

const QString kNoAccount = QStringLiteral("No account loaded");
constexpr int kAddressMaxLength = 128;
constexpr int kAmountMaxLength = 100;

/// The RPC prompt's hint: the shape of an address, no host.
const QString kRpcHint = QStringLiteral("https://");

/// The confirmation of a reclaim: true for "Reclaim rent", false for "Cancel" or a dismissal.
QCoro::Task<bool> confirmReclaim(QWidget* context)
{
    // Without an overlay host there is nowhere to ask, so the answer is no and the caller closes
    // nothing.
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return false;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("reclaimDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(shell_tab::label(QStringLiteral("Reclaim rent?"), t.titleLarge.withWeight(700), QStringLiteral("reclaimTitle")));
    auto* text = new StyledLabel(QStringLiteral("Closing this token account will reclaim ") + SolanaWalletView::kRentSol +
                                     QStringLiteral(" SOL in rent. You can always re-add the token later."),
                                 t.bodyMedium.withColor(t.onSurfaceVariant));
    text->setObjectName(QStringLiteral("reclaimText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is looked up when a button is pressed, because at this point the body has not
    // yet been put into a dialog. The bool passed to close() is what the awaiting coroutine below
    // receives.
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(QVariant(answer));
    };
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(false); }, QStringLiteral("reclaimCancel")));
    auto* confirm = new FilledButton(QStringLiteral("Reclaim rent"), [closeWith] { closeWith(true); }, FilledButton::Variant::filled);
    confirm->setObjectName(QStringLiteral("reclaimConfirm"));
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(380);
    dialog->setMaximumWidth(520);
    QCoro::Task<QVariant> asking = host->showDialogForResult(dialog);
    const QVariant answer = co_await std::move(asking);
    // Only a QVariant that really holds the bool true counts as consent. A dismissal that yields
    // an invalid variant, or a value of another type, reads as false.
    co_return answer.isValid() && answer.typeId() == QMetaType::Bool && answer.toBool();
}

/// The body of a list card: a progress ring, an empty state and the rows, one shown at a time.
struct ListBody {
    // The switcher that holds the three pages. Two of them are the empty and rows widgets below;
    // the third is the parent of the ring, not the ring itself.
    CrossFadeSwitcher* body;
    ProgressRing* progress;
    EmptyState* empty;
    // Carries a QVBoxLayout from the start, which the rebuild methods fetch through layout() to
    // clear and refill.
    QWidget* rows;
};

/// A list card's body: a progress indicator, an empty state or the rows, changing between
/// the three with a cross-fade.
ListBody listBody(QVBoxLayout* column, const QString& name, UiIcon icon, const QString& title, const QString& message)
{
    ListBody body{};
    body.body = new CrossFadeSwitcher;
    body.body->setObjectName(name + QStringLiteral("Body"));
    body.empty = new EmptyState(std::move(icon), title, message);
    body.empty->setObjectName(name + QStringLiteral("Empty"));
    body.body->addPage(body.empty);
    body.progress = new ProgressRing(28);
    body.progress->setObjectName(name + QStringLiteral("Progress"));
    // The ring sits in a row of its own so that it can be centred. That row is the page added to
    // the switcher, and showListState() finds it as the ring's parent, so another wrapper around
    // the ring would break the lookup.
    auto* progressRow = new QWidget;
    auto* progressLine = new QHBoxLayout(progressRow);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->addWidget(body.progress, 0, Qt::AlignHCenter);
    body.body->addPage(progressRow);
    body.rows = new QWidget;
    body.rows->setObjectName(name + QStringLiteral("Rows"));
    auto* rows = new QVBoxLayout(body.rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    body.body->addPage(body.rows);
    column->addWidget(body.body);
    return body;
}

// Picks the visible page by priority. Existing rows win even while loading, so a refresh does not
// replace a filled list with the ring; the ring appears only when loading with no rows, and the
// empty state when neither holds.
void showListState(CrossFadeSwitcher* body, ProgressRing* progress, EmptyState* empty, QWidget* rows, bool loading,
                   bool hasRows)
{
    if (hasRows) body->showPage(rows);
    else if (loading) body->showPage(progress->parentWidget());
    else body->showPage(empty);
}

} // namespace

// Builds a Solana provider over the wallet's chain access and delegates to the constructor below,
// which does all the widget work and passes the phrase on.
SolanaWalletView::SolanaWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent)
    : SolanaWalletView(new SolanaProvider(ChainWalletAccess::of(wallet)), std::move(phrase), parent)
{
}

// Takes a provider made elsewhere. The widgets are created once here and kept in members; later
// changes alter their texts, handlers and rows rather than the cards.
SolanaWalletView::SolanaWalletView(SolanaProvider* state, std::optional<SecretBytes> phrase, QWidget* parent)
    : ChainWalletView(state, QStringLiteral("Solana"), parent)
{
    setObjectName(QStringLiteral("solanaWalletView"));
    const AppTheme& t = Theme::current();
    // The callbacks capture this guarded pointer instead of the raw one, so a call arriving after
    // the view is destroyed finds null and does nothing.
    QPointer<SolanaWalletView> self(this);
    addEndpointAndImportActions(QStringLiteral("Solana RPC"), kRpcHint, QStringLiteral("Import Solana Private Key"),
                                QStringLiteral("Base58 private key (32-byte seed or 64-byte secret)"),
                                &SolanaProvider::importPrivateKeyBase58);

    // Account card.
    auto* account = new QWidget;
    auto* accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->setSpacing(8);
    accountColumn->addWidget(text(QStringLiteral("Solana Account"), t.titleMedium.withWeight(700), QStringLiteral("accountHeading")));
    m_address = text(kNoAccount, t.bodyMedium.withColor(t.onSurfaceVariant), QStringLiteral("accountAddress"), true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accountColumn->addWidget(m_address);
    m_balance = text(QString(), t.bodyMedium, QStringLiteral("solBalance"));
    accountColumn->addWidget(m_balance);
    m_rpc = text(QString(), t.bodySmall.withColor(t.onSurfaceVariant), QStringLiteral("rpcUrl"), true);
    accountColumn->addWidget(m_rpc);
    frame()->addCard(card(account, QStringLiteral("accountCard")));

    // Retry runs the provider's refresh. Both the view and its provider are checked at press time,
    // since either may be gone by then.
    m_error = new ChainErrorCard([self] {
        if (self && self->provider()) AppZone::spawn(self->provider()->refresh());
    });
    frame()->addCard(m_error);

    // Send SOL.
    auto* send = new QWidget;
    auto* sendColumn = new QVBoxLayout(send);
    sendColumn->setContentsMargins(0, 0, 0, 0);
    sendColumn->setSpacing(10);
    sendColumn->addWidget(text(QStringLiteral("Send SOL"), t.titleMedium.withWeight(700), QStringLiteral("sendHeading")));
    auto* recipient = new WalletTextField(QStringLiteral("Recipient"), QStringLiteral("Base58 Solana address"));
    recipient->setObjectName(QStringLiteral("solRecipientBox"));
    recipient->setMaxLength(kAddressMaxLength);
    recipient->edit()->setObjectName(QStringLiteral("solRecipient"));
    m_recipient = recipient->edit();
    sendColumn->addWidget(recipient);
    auto* amount = new WalletTextField(QStringLiteral("Amount (SOL)"), QString());
    amount->setObjectName(QStringLiteral("solAmountBox"));
    amount->setMaxLength(kAmountMaxLength);
    amount->edit()->setObjectName(QStringLiteral("solAmount"));
    m_amount = amount->edit();
    // The hint steers on-screen keyboards but does not restrict what can be typed or pasted, so
    // sendFromForm() still has to check the text.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    sendColumn->addWidget(amount);
    // Created with an empty handler; sync() attaches the real one once there is an account and no
    // send is under way.
    m_send = new WalletPrimaryButton(Glyph::send, QStringLiteral("Send"), {}, true);
    m_send->setObjectName(QStringLiteral("sendSolButton"));
    sendColumn->addWidget(m_send);
    frame()->addCard(card(send, QStringLiteral("sendCard")));

    // SPL tokens.
    auto* tokens = new QWidget;
    auto* tokensColumn = new QVBoxLayout(tokens);
    tokensColumn->setContentsMargins(0, 0, 0, 0);
    tokensColumn->setSpacing(10);
    tokensColumn->addWidget(text(QStringLiteral("SPL Tokens"), t.titleMedium.withWeight(700), QStringLiteral("tokensHeading")));
    const ListBody tokenBody = listBody(tokensColumn, QStringLiteral("tokens"), activityIcon(ActivityGlyph::hexagon),
                                        QStringLiteral("No SPL tokens found"), QStringLiteral("SPL token balances will appear here"));
    m_tokensBody = tokenBody.body;
    m_tokensProgress = tokenBody.progress;
    m_tokensEmpty = tokenBody.empty;
    m_tokenRows = tokenBody.rows;
    frame()->addCard(card(tokens, QStringLiteral("tokensCard")));

    // Recent transactions.
    auto* history = new QWidget;
    auto* historyColumn = new QVBoxLayout(history);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(10);
    historyColumn->addWidget(text(QStringLiteral("Recent Transactions"), t.titleMedium.withWeight(700), QStringLiteral("historyHeading")));
    const ListBody historyBody = listBody(historyColumn, QStringLiteral("history"), UiIcon(Glyph::inbox),
                                          QStringLiteral("No transactions yet"), QStringLiteral("Solana transactions will appear here"));
    m_historyBody = historyBody.body;
    m_historyProgress = historyBody.progress;
    m_historyEmpty = historyBody.empty;
    m_historyRows = historyBody.rows;
    frame()->addCard(card(history, QStringLiteral("historyCard")));

    // sync() dereferences the labels, the button and both list bodies without null checks, so
    // everything above must be built before the view starts following the provider and before the
    // load begins.
    follow();
    AppZone::spawn(state->initialize(std::move(phrase)));
}

// The cast is unchecked. It holds because both constructors accept or create a SolanaProvider and
// hand that same object to the base class; a null pointer stays null, which callers test for.
SolanaProvider* SolanaWalletView::provider() const { return static_cast<SolanaProvider*>(chainProvider()); }

// Keeps four characters at each end. The shortened form is 11 characters long, so the limit of 10
// means it never exceeds the original: "ABCDEFGHIJK" becomes "ABCD...HIJK", while ten characters
// stay whole.
QString SolanaWalletView::shortMint(const QString& mint)
{
    if (mint.size() <= 10) return mint;
    return mint.left(4) + QStringLiteral("...") + mint.right(4);
}

// Same scheme as shortMint() with six characters at each end: the result has 15 characters, so
// signatures of up to 14 are returned unchanged, including an empty one.
QString SolanaWalletView::shortSignature(const QString& signature)
{
    if (signature.size() <= 14) return signature;
    return signature.left(6) + QStringLiteral("...") + signature.right(6);
}

// Gives two known statuses a capital letter and passes anything else through as it came, so
// "processed" or an empty status is shown unaltered. The match is case-sensitive.
QString SolanaWalletView::statusText(const QString& status)
{
    if (status == QLatin1String("finalized")) return QStringLiteral("Finalized");
    if (status == QLatin1String("confirmed")) return QStringLiteral("Confirmed");
    return status;
}

// Brings the widgets in line with the provider's current state. It can be run repeatedly: the
// handler and the list rows are replaced only when what they depend on has changed.
void SolanaWalletView::sync()
{
    const SolanaProvider* state = provider();
    if (!state) return;
    const QString address = state->address().value_or(kNoAccount);
    // The label can be selected with the mouse, and setting its text again could drop a selection
    // in progress, so an unchanged address is left alone.
    if (m_address->text() != address) m_address->setText(address);
    // Rounded to six decimals for display, although SOL has nine: 1.23456789 reads 1.234568, and a
    // balance of 0.0000004 reads 0.000000.
    m_balance->setText(QStringLiteral("Balance: ") + QString::number(state->solBalance(), 'f', 6) + QStringLiteral(" SOL"));
    m_rpc->setText(QStringLiteral("RPC: ") + state->rpcUrl());
    m_error->setError(state->error());

    // Sending needs an account and no send in progress. The handler is swapped only when this
    // result flips, and an empty function takes the action away, so a press during a send does not
    // start another.
    const bool enabled = state->hasAccount() && !state->isSending();
    if (m_sendEnabled != enabled) {
        m_sendEnabled = enabled;
        QPointer<SolanaWalletView> self(this);
        m_send->setOnPressed(enabled ? std::function<void()>([self] {
            if (self) AppZone::spawn(self->sendFromForm());
        })
                                     : std::function<void()>());
    }
    const QString label = state->isSending() ? QStringLiteral("Sending...") : QStringLiteral("Send");
    if (m_send->text() != label) m_send->setLabel(label);
    rebuildTokens();
    // Must follow rebuildTokens(), which may replace the buttons in this list. It runs even when
    // the rows were kept, because a send can start or end without any balance changing.
    for (FilledButton* button : m_reclaimButtons) button->setEnabled(!state->isSending());
    rebuildHistory();
}

// Redraws the token rows from the provider's list, remembering the last list drawn so that
// unchanged balances leave the existing widgets in place.
void SolanaWalletView::rebuildTokens()
{
    const SolanaProvider* state = provider();
    const QList<SolanaTokenBalanceModel>& rows = state->splTokens();
    // Comes before the equality check because loading can start or end while the rows stay the
    // same; after the early return the ring would not give way to the empty state.
    showListState(m_tokensBody, m_tokensProgress, m_tokensEmpty, m_tokenRows, state->isLoading(), !rows.isEmpty());
    if (m_shownTokens == rows) return;
    m_shownTokens = rows;
    // These buttons live in the rows cleared next. Their pointers are dropped first, or sync()
    // would go on calling setEnabled() on widgets of removed rows.
    m_reclaimButtons.clear();
    clearRows(m_tokenRows->layout());
    const AppTheme& t = Theme::current();
    QPointer<SolanaWalletView> self(this);
    for (const SolanaTokenBalanceModel& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("tokenRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // An amount the node did not give readably is shown as such, never as an empty account.
        const QString shownAmount = row.amountUnreadable ? QStringLiteral("balance unreadable") : row.uiAmountString;
        texts->addWidget(text(row.symbol + QStringLiteral(" • ") + shownAmount, t.bodyMedium, QStringLiteral("tokenRowText")));
        texts->addWidget(text(shortMint(row.mint), t.bodySmall.withColor(t.onSurfaceVariant), QStringLiteral("tokenRowMint")));
        layout->addLayout(texts, 1);
        // Rent is offered back only for an account known to be empty. A zero amount with
        // amountUnreadable set gets no button, since that zero says nothing about what the account
        // holds.
        if (row.amount == 0 && !row.amountUnreadable) {
            // The callback keeps its own copy of the account string, as the provider's list may
            // have changed by the time the button is pressed.
            const QString tokenAccount = row.tokenAccount;
            auto* reclaim = new FilledButton(
                QStringLiteral("Reclaim rent"),
                [self, tokenAccount] {
                    if (self) AppZone::spawn(self->reclaimRent(tokenAccount));
                },
                FilledButton::Variant::tonal);
            reclaim->setObjectName(QStringLiteral("reclaimRentButton"));
            reclaim->setAccessibleDescription(tokenAccount);
            layout->addWidget(reclaim, 0, Qt::AlignVCenter);
            m_reclaimButtons.append(reclaim);
        }
        m_tokenRows->layout()->addWidget(line);
    }
}

// Works like rebuildTokens(), for transactions, but without per-row actions.
void SolanaWalletView::rebuildHistory()
{
    const SolanaProvider* state = provider();
    // Cuts the list to its first kMaxTransactions entries; a shorter list is taken whole. The cut
    // list is also the one compared and remembered, so changes beyond the limit cause no redraw.
    const QList<SolanaTransactionModel> rows = state->history().mid(0, kMaxTransactions);
    showListState(m_historyBody, m_historyProgress, m_historyEmpty, m_historyRows, state->isLoading(), !rows.isEmpty());
    if (m_shownHistory == rows) return;
    m_shownHistory = rows;
    clearRows(m_historyRows->layout());
    const AppTheme& t = Theme::current();
    for (const SolanaTransactionModel& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("historyRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(text(shortSignature(row.signature), t.bodyMedium, QStringLiteral("historyRowText")), 1);
        layout->addWidget(text(statusText(row.status), t.bodyMedium.withWeight(700), QStringLiteral("historyRowStatus")));
        m_historyRows->layout()->addWidget(line);
    }
}

// Validates the form, sends through the provider and reports the result. sendActionFinished() is
// emitted after a refusal, a failure and a success alike, but not if the view was destroyed while
// waiting.
QCoro::Task<void> SolanaWalletView::sendFromForm()
{
    QPointer<SolanaWalletView> self(this);
    // Both fields are read into locals before the first suspension, so edits made during the send
    // do not affect it.
    const QString recipient = m_recipient->text().trimmed();
    const QString amount = m_amount->text().trimmed();
    // The recipient is tested first, and only for being empty. The amount check gets SOL's nine
    // decimals and the largest signed 64-bit count of lamports, 9223372036854775807, which is
    // about 9.22 billion SOL.
    const std::optional<QString> refusal =
        recipient.isEmpty() ? std::optional<QString>(kInvalidForm)
                            : amountRefusal(amount, 9, QStringLiteral("SOL"), BigInt(std::numeric_limits<qint64>::max()), kInvalidForm);
    if (refusal) {
        WalletSnackBar::error(this, *refusal);
        Q_EMIT sendActionFinished();
        co_return;
    }
    QPointer<SolanaProvider> state(provider());
    // The outcome is collected in locals, which live in the coroutine frame and outlast the view.
    // The catch blocks below therefore touch no member, and all reporting waits until the view is
    // known to exist.
    std::optional<ChainSendResult> result;
    std::optional<QString> amountRefused;
    std::exception_ptr failure;
    try {
        QCoro::Task<ChainSendResult> sending = state->sendSol(amount, recipient, amount.toDouble());
        result = co_await std::move(sending);
    } catch (const RangeError& refused) {
        // An amount the balance cannot cover is refused in its own words.
        amountRefused = refused.message();
    } catch (...) {
        failure = std::current_exception();
    }
    // The view can be destroyed during the wait. From here on a null pointer means no widget may
    // be touched and no signal emitted.
    if (!self) co_return;
    // Messages appear only while the view is on screen; the signal after this block is emitted
    // either way.
    if (self->isOnScreen()) {
        if (amountRefused) {
            WalletSnackBar::error(self, *amountRefused);
        } else if (failure) {
            WalletSnackBar::error(self, UserFacingError::from(failure, UserFacingContext::send));
        } else {
            // With neither a refusal nor an exception, the result is set and can be dereferenced.
            // A pending transfer empties the form just as a completed one does, so another press
            // of Send does not repeat it from leftover input.
            if (result->pending) self->showPending(QStringLiteral("SOL"), *result);
            else WalletSnackBar::success(self, QStringLiteral("Sent. Signature: ") + result->txid);
            self->m_recipient->clear();
            self->m_amount->clear();
        }
    }
    Q_EMIT self->sendActionFinished();
}

// Asks for confirmation, then closes the token account through the provider. The account is taken
// by value so that it stays valid across both suspensions.
QCoro::Task<void> SolanaWalletView::reclaimRent(QString tokenAccount)
{
    // Allows one confirmation dialog at a time. A second call returns at once and does not emit
    // reclaimActionFinished(); the first call still will when it ends.
    if (m_confirmingReclaim) co_return;
    QPointer<SolanaWalletView> self(this);
    m_confirmingReclaim = true;
    QCoro::Task<bool> asking = confirmReclaim(this);
    const bool yes = co_await std::move(asking);
    if (!self) co_return;
    // Released before the answer is examined, so declining leaves the button usable again. The
    // flag covers only the question, not the closing of the account.
    m_confirmingReclaim = false;
    // A yes is also discarded if the view has left the screen in the meantime; nothing is closed,
    // yet the signal still marks the action as finished.
    if (!yes || !isOnScreen()) {
        Q_EMIT reclaimActionFinished();
        co_return;
    }
    QPointer<SolanaProvider> state(provider());
    std::optional<ChainSendResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<ChainSendResult> closing = state->closeTokenAccount(tokenAccount);
        result = co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (self->isOnScreen()) {
        // The failure is tested first because the result is empty after an exception. An
        // unconfirmed closing gets a warning with its signature rather than a claim that the rent
        // came back.
        if (failure) {
            WalletSnackBar::error(self, UserFacingError::from(failure, UserFacingContext::send));
        } else if (result->pending) {
            WalletSnackBar::warning(self, notConfirmedText(QStringLiteral("Rent reclaim"), result->txid));
        } else {
            // The text names the usual rent, whatever the closed account held.
            WalletSnackBar::success(self, QStringLiteral("Reclaimed ") + kRentSol + QStringLiteral(" SOL. Signature: ") + result->txid);
        }
    }
    Q_EMIT self->reclaimActionFinished();
}

// ---- screen ------------------------------------------------------------------------------

SolanaWalletScreen::SolanaWalletScreen(WalletProvider& walletRef, QWidget* parent)
    : ChainWalletScreen(
          walletRef,
          [wallet = QPointer<WalletProvider>(&walletRef)](QWidget* parent, std::optional<SecretBytes> phrase) -> ChainWalletView* {
              // The factory holds a guarded pointer because the wallet may be gone by the time a
              // view is requested; it then returns null instead of a view. Otherwise the phrase is
              // moved into the new view, not copied.
              if (!wallet) return nullptr;
              return new SolanaWalletView(*wallet, std::move(phrase), parent);
          },
          parent)
{
    setObjectName(QStringLiteral("solanaWalletScreen"));
}

} // namespace corvane
