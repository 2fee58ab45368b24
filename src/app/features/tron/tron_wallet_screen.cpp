/*
 * Shows a Tron account with its resources, TRC-20 balances and recent transactions, and sends TRX
 * or TRC-20 tokens from two forms. The view's constructor builds the cards once, then follows a
 * TronProvider and starts its initialization; sync() copies the provider's state into those
 * widgets and rebuilds the two row lists when their data changed. Each send coroutine checks its
 * form, awaits the provider, reports in a snack bar and emits sendActionFinished, unless the view
 * was destroyed meanwhile. The screen class at the end only supplies the factory that creates the
 * view.
 */
#include "features/tron/tron_wallet_screen.h"

#include "core/chain_registry.h"
#include "core/observability/app_zone.h"
#include "state/tron_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

namespace corvane {

// Shown for an empty recipient, and also handed to amountRefusal() for the amount check.
const QString TronWalletView::kInvalidTrxForm = QStringLiteral("Enter valid recipient and amount");
// One message covers all three TRC-20 checks: recipient, contract and amount.
const QString TronWalletView::kInvalidTrc20Form = QStringLiteral("Enter valid TRC20 transfer fields");

namespace {

const QString kNoAccount = QStringLiteral("No account loaded");
constexpr int kAddressMaxLength = 128;
// Wider than the 78 characters parseRawUnits() accepts, so a pasted number with blanks around it
// still fits and is trimmed there.
constexpr int kAmountMaxLength = 100;

QString hintUrl() { return ChainRegistry::builtInEndpoints(ChainFamily::tron).defaultUrl; }

} // namespace

// Wraps the wallet in a new TronProvider and delegates; the other constructor works on whatever
// provider it is given.
TronWalletView::TronWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent)
    : TronWalletView(new TronProvider(ChainWalletAccess::of(wallet)), std::move(phrase), parent)
{
}

TronWalletView::TronWalletView(TronProvider* state, std::optional<SecretBytes> phrase, QWidget* parent)
    : ChainWalletView(state, QStringLiteral("Tron"), parent)
{
    setObjectName(QStringLiteral("tronWalletView"));
    const AppTheme& t = Theme::current();
    addEndpointAndImportActions(QStringLiteral("Tron RPC URL"), hintUrl(), QStringLiteral("Import Tron Private Key"),
                                QStringLiteral("Private key hex (64)"),
                                &TronProvider::importPrivateKeyHex);

    // Account card.
    auto* account = new QWidget;
    auto* accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->setSpacing(8);
    accountColumn->addWidget(text(QStringLiteral("Tron Account"), t.titleMedium.withWeight(700), QStringLiteral("accountHeading")));
    m_address = text(kNoAccount, t.bodyMedium.withColor(t.onSurfaceVariant), QStringLiteral("accountAddress"), true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accountColumn->addWidget(m_address);
    m_balance = text(QString(), t.bodyMedium, QStringLiteral("trxBalance"));
    m_bandwidth = text(QString(), t.bodyMedium, QStringLiteral("bandwidth"));
    m_energy = text(QString(), t.bodyMedium, QStringLiteral("energy"));
    accountColumn->addWidget(m_balance);
    accountColumn->addWidget(m_bandwidth);
    accountColumn->addWidget(m_energy);
    frame()->addCard(card(account, QStringLiteral("accountCard")));

    m_error = new ChainErrorCard;
    frame()->addCard(m_error);

    // Builds a labelled text field and returns the box for the layout, while the inner line edit
    // goes out through `edit` for later reading. Both get object names: "trxRecipient" for the
    // edit gives "trxRecipientBox" for the box.
    auto field = [](const QString& label, const QString& hint, const QString& name, int maxLength, QLineEdit** edit) {
        auto* box = new WalletTextField(label, hint);
        box->setObjectName(name + QStringLiteral("Box"));
        box->setMaxLength(maxLength);
        box->edit()->setObjectName(name);
        *edit = box->edit();
        return box;
    };

    // Send TRX.
    auto* trx = new QWidget;
    auto* trxColumn = new QVBoxLayout(trx);
    trxColumn->setContentsMargins(0, 0, 0, 0);
    trxColumn->setSpacing(10);
    trxColumn->addWidget(text(QStringLiteral("Send TRX"), t.titleMedium.withWeight(700), QStringLiteral("sendTrxHeading")));
    trxColumn->addWidget(field(QStringLiteral("Recipient"), QStringLiteral("T... address"), QStringLiteral("trxRecipient"),
                               kAddressMaxLength, &m_trxRecipient));
    trxColumn->addWidget(field(QStringLiteral("Amount (TRX)"), QString(), QStringLiteral("trxAmount"), kAmountMaxLength, &m_trxAmount));
    // An input method hint only steers on-screen keyboards and does not filter typed or pasted
    // text, so sendTrxFromForm() still has to check the amount.
    m_trxAmount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_trxSend = new WalletPrimaryButton(Glyph::send, QStringLiteral("Send TRX"), {}, true);
    m_trxSend->setObjectName(QStringLiteral("sendTrxButton"));
    trxColumn->addWidget(m_trxSend);
    frame()->addCard(card(trx, QStringLiteral("sendTrxCard")));

    // Send TRC-20.
    auto* trc20 = new QWidget;
    auto* trc20Column = new QVBoxLayout(trc20);
    trc20Column->setContentsMargins(0, 0, 0, 0);
    trc20Column->setSpacing(10);
    trc20Column->addWidget(text(QStringLiteral("Send TRC20"), t.titleMedium.withWeight(700), QStringLiteral("sendTrc20Heading")));
    trc20Column->addWidget(field(QStringLiteral("Recipient"), QStringLiteral("T... address"), QStringLiteral("trc20Recipient"),
                                 kAddressMaxLength, &m_trc20Recipient));
    trc20Column->addWidget(field(QStringLiteral("Contract address"), QStringLiteral("T... contract"),
                                 QStringLiteral("trc20Contract"), kAddressMaxLength, &m_trc20Contract));
    trc20Column->addWidget(field(QStringLiteral("Amount (raw units)"), QString(), QStringLiteral("trc20Amount"),
                                 kAmountMaxLength, &m_trc20Amount));
    // Raw units are whole numbers, hence digits without a decimal separator. This too is only a
    // hint; parseRawUnits() does the real check.
    m_trc20Amount->setInputMethodHints(Qt::ImhDigitsOnly);
    m_trc20Send = new WalletTonalButton(Glyph::send, QStringLiteral("Send TRC20"), {}, true);
    m_trc20Send->setObjectName(QStringLiteral("sendTrc20Button"));
    trc20Column->addWidget(m_trc20Send);
    frame()->addCard(card(trc20, QStringLiteral("sendTrc20Card")));

    // TRC-20 balances.
    auto* balances = new QWidget;
    auto* balancesColumn = new QVBoxLayout(balances);
    balancesColumn->setContentsMargins(0, 0, 0, 0);
    balancesColumn->setSpacing(10);
    balancesColumn->addWidget(text(QStringLiteral("TRC20 Balances"), t.titleMedium.withWeight(700), QStringLiteral("balancesHeading")));
    // Holds only the rows. The heading sits in the outer column, so clearing this layout in
    // rebuildBalances() leaves it in place.
    m_balances = new QVBoxLayout;
    m_balances->setSpacing(8);
    balancesColumn->addLayout(m_balances);
    frame()->addCard(card(balances, QStringLiteral("balancesCard")));

    // Recent transactions.
    auto* history = new QWidget;
    auto* historyColumn = new QVBoxLayout(history);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(10);
    historyColumn->addWidget(text(QStringLiteral("Recent Transactions"), t.titleMedium.withWeight(700), QStringLiteral("historyHeading")));
    m_transactions = new QVBoxLayout;
    m_transactions->setSpacing(8);
    historyColumn->addLayout(m_transactions);
    frame()->addCard(card(history, QStringLiteral("historyCard")));

    // Keep this after all the cards: sync() uses the labels, buttons and row layouts without null
    // checks, so they must exist before provider state is shown.
    follow();
    // The phrase is moved into the initialization and must not be read here afterwards. The task
    // is spawned, so the constructor returns without waiting for the account to load.
    AppZone::spawn(state->initialize(std::move(phrase)));
}

// The static cast holds because the constructors accept nothing but a TronProvider. The result can
// be null, which sync() checks first.
TronProvider* TronWalletView::provider() const { return static_cast<TronProvider*>(chainProvider()); }

// Turns typed text into a token amount in the contract's smallest units, without applying any
// decimals: 2.5 of a token with 6 decimals has to be typed as 2500000. Returns nothing for empty
// text, a sign, a separator, zero or a value that does not fit in 256 bits.
std::optional<BigInt> TronWalletView::parseRawUnits(const QString& typed)
{
    const QString text = typed.trimmed();
    // The largest 256-bit number has 78 decimal digits, so longer text is refused before any big
    // number is built from it.
    if (text.isEmpty() || text.size() > 78) return std::nullopt;
    // Compares with ASCII '0' to '9' instead of using QChar::isDigit(), which would also accept
    // digits of other scripts.
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    const BigInt value(text.toStdString());
    // The length check alone is not enough: 78 nines pass it but exceed 2^256 - 1, which starts
    // with 11. The limit is computed once and kept for later calls.
    static const BigInt max = (BigInt(1) << 256) - 1;
    if (value <= 0 || value > max) return std::nullopt;
    return value;
}

QString TronWalletView::shortContract(const QString& contract)
{
    // The short form is 6 + 3 + 4 = 13 characters, so text of up to 12 would only grow. A
    // 34-character Tron address becomes its first six characters, three dots and its last four.
    if (contract.size() <= 12) return contract;
    return contract.left(6) + QStringLiteral("...") + contract.right(4);
}

// Copies the provider's present state into the widgets. It can run repeatedly: the address, the
// send label, the button handlers and the row lists are touched only when they differ from what is
// shown.
void TronWalletView::sync()
{
    const TronProvider* state = provider();
    if (!state) return;
    const QString address = state->address().value_or(kNoAccount);
    if (m_address->text() != address) m_address->setText(address);
    AtomicFormatOptions six;
    // TRX has 6 decimals, so 1500000 sun is 1.5 TRX. Six minimum fraction digits ask for 1.500000,
    // and the whole part is left ungrouped.
    six.groupWhole = false;
    six.minFractionDigits = 6;
    m_balance->setText(QStringLiteral("Balance: ") + formatAtomicUnits(BigInt(state->trxBalanceSun()), 6, 6, six) +
                       QStringLiteral(" TRX"));
    const TronResourceModel& r = state->resources();
    // Shows what is left, not what was used: a free limit of 600 with 150 used gives 450. Energy
    // below is worked out the same way.
    m_bandwidth->setText(QStringLiteral("Bandwidth: ") + QString::number(r.freeNetLimit - r.freeNetUsed));
    m_energy->setText(QStringLiteral("Energy: ") + QString::number(r.energyLimit - r.energyUsed));
    m_error->setError(state->error());

    // Both forms share this condition, so a running send of either kind takes the handler away
    // from both buttons until it ends.
    const bool enabled = state->hasAccount() && !state->isSending();
    if (m_sendEnabled != enabled) {
        m_sendEnabled = enabled;
        // The handlers hold a guarded pointer, so a press that arrives after the view is gone does
        // nothing. Disabling installs an empty function in place of the handler.
        QPointer<TronWalletView> self(this);
        m_trxSend->setOnPressed(enabled ? std::function<void()>([self] {
            if (self) AppZone::spawn(self->sendTrxFromForm());
        })
                                        : std::function<void()>());
        m_trc20Send->setOnPressed(enabled ? std::function<void()>([self] {
            if (self) AppZone::spawn(self->sendTrc20FromForm());
        })
                                          : std::function<void()>());
    }
    const QString label = state->isSending() ? QStringLiteral("Sending...") : QStringLiteral("Send TRX");
    if (m_trxSend->text() != label) m_trxSend->setLabel(label);
    rebuildBalances();
    rebuildHistory();
}

void TronWalletView::rebuildBalances()
{
    // The list is cut before it is compared, so a change beyond the first kMaxBalances entries
    // does not cause a rebuild. The provider is used unchecked here; sync() has already returned
    // if it was null.
    const QList<TronTokenBalanceModel> rows = provider()->trc20Balances().mid(0, kMaxBalances);
    if (m_shownBalances == rows) return;
    // Stored before the early return for an empty list, so the placeholder is not rebuilt on each
    // sync either.
    m_shownBalances = rows;
    clearRows(m_balances);
    const AppTheme& t = Theme::current();
    if (rows.isEmpty()) {
        m_balances->addWidget(text(QStringLiteral("No TRC20 balances loaded"), t.bodyMedium.withColor(t.onSurfaceVariant),
                                   QStringLiteral("balancesEmpty")));
        return;
    }
    for (const TronTokenBalanceModel& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("balanceRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        // The stretch factor of 1 gives this text the spare width and pushes the contract to the
        // right edge.
        layout->addWidget(text(row.symbol + QStringLiteral(" • ") + row.formattedBalance, t.bodyMedium,
                               QStringLiteral("balanceRowText")),
                          1);
        layout->addWidget(text(shortContract(row.contractAddress), t.bodySmall.withColor(t.onSurfaceVariant),
                               QStringLiteral("balanceRowContract")));
        m_balances->addWidget(line);
    }
}

void TronWalletView::rebuildHistory()
{
    // Same scheme as rebuildBalances(): cut to the limit, compare with what is shown, and replace
    // all rows only on a difference.
    const QList<TronTransactionModel> rows = provider()->history().mid(0, kMaxTransactions);
    if (m_shownHistory == rows) return;
    m_shownHistory = rows;
    clearRows(m_transactions);
    const AppTheme& t = Theme::current();
    if (rows.isEmpty()) {
        m_transactions->addWidget(text(QStringLiteral("No transactions loaded"), t.bodyMedium.withColor(t.onSurfaceVariant),
                                       QStringLiteral("historyEmpty")));
        return;
    }
    for (const TronTransactionModel& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("historyRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(text(row.type + QStringLiteral(" • ") + row.txID.left(10) + QStringLiteral("..."), t.bodyMedium,
                               QStringLiteral("historyRowText")),
                          1);
        layout->addWidget(text(row.status, t.bodyMedium.withWeight(700), QStringLiteral("historyRowStatus")));
        m_transactions->addWidget(line);
    }
}

// Sends the TRX form. Bad input is refused before the provider is called; after that the outcome
// ends up in exactly one of result, amountRefused or failure, and the code after the await picks
// the notice from it.
QCoro::Task<void> TronWalletView::sendTrxFromForm()
{
    QPointer<TronWalletView> self(this);
    const QString recipient = m_trxRecipient->text().trimmed();
    const QString amount = m_trxAmount->text().trimmed();
    // An empty recipient is refused first, without looking at the amount. The amount is checked
    // with 6 decimals and an upper limit of the largest signed 64-bit number, which in sun is
    // 9,223,372,036,854.775807 TRX.
    const std::optional<QString> refusal =
        recipient.isEmpty() ? std::optional<QString>(kInvalidTrxForm)
                            : amountRefusal(amount, 6, QStringLiteral("TRX"), BigInt(std::numeric_limits<qint64>::max()),
                                            kInvalidTrxForm);
    if (refusal) {
        WalletSnackBar::error(this, *refusal);
        // Emitted on refusal as well, so a listener waiting for the action to end is not left
        // hanging.
        Q_EMIT sendActionFinished();
        co_return;
    }
    QPointer<TronProvider> state(provider());
    std::optional<ChainSendResult> result;
    std::optional<QString> amountRefused;
    std::exception_ptr failure;
    try {
        QCoro::Task<ChainSendResult> sending = state->sendTrx(amount, recipient);
        result = co_await std::move(sending);
    } catch (const RangeError& refused) {
        // An amount the balance cannot cover is refused in its own words.
        amountRefused = refused.message();
    } catch (...) {
        // Kept instead of handled here, so that success and failure both pass the lifetime check
        // below before any widget is touched.
        failure = std::current_exception();
    }
    // The view may have been destroyed during the await. The local guarded pointer lives in the
    // coroutine frame and stays valid, whereas `this` may not; from here on members are reached
    // only through `self`.
    if (!self) co_return;
    // Off screen there is no notice and the fields keep their text, but the finished signal below
    // is still emitted.
    if (self->isOnScreen()) {
        if (amountRefused) {
            WalletSnackBar::error(self, *amountRefused);
        } else if (failure) {
            WalletSnackBar::error(self, UserFacingError::from(failure, UserFacingContext::send));
        } else {
            // Reached only when neither error was recorded, so the result is set. A pending send
            // counts as submitted too: the fields are cleared for it as for a confirmed one, while
            // after an error they stay for another try.
            if (result->pending) self->showPending(QStringLiteral("TRX"), *result);
            else WalletSnackBar::success(self, QStringLiteral("TRX sent: ") + result->txid);
            self->m_trxRecipient->clear();
            self->m_trxAmount->clear();
        }
    }
    Q_EMIT self->sendActionFinished();
}

// Sends the TRC-20 form along the same path as sendTrxFromForm(), with the amount already parsed
// to raw units. There is no separate RangeError case, so every exception is worded by
// UserFacingError.
QCoro::Task<void> TronWalletView::sendTrc20FromForm()
{
    QPointer<TronWalletView> self(this);
    const QString recipient = m_trc20Recipient->text().trimmed();
    const QString contract = m_trc20Contract->text().trimmed();
    const std::optional<BigInt> amount = parseRawUnits(m_trc20Amount->text());
    if (recipient.isEmpty() || contract.isEmpty() || !amount) {
        WalletSnackBar::error(this, kInvalidTrc20Form);
        Q_EMIT sendActionFinished();
        co_return;
    }
    QPointer<TronProvider> state(provider());
    std::optional<ChainSendResult> result;
    std::exception_ptr failure;
    try {
        // The provider takes the amount first, then the contract, then the recipient. Contract and
        // recipient are both strings, so the compiler would not notice if they were swapped.
        QCoro::Task<ChainSendResult> sending = state->sendTrc20(*amount, contract, recipient);
        result = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (self->isOnScreen()) {
        if (failure) {
            WalletSnackBar::error(self, UserFacingError::from(failure, UserFacingContext::send));
        } else {
            if (result->pending) self->showPending(QStringLiteral("TRC20"), *result);
            else WalletSnackBar::success(self, QStringLiteral("TRC20 sent: ") + result->txid);
            // The contract stays for the next send.
            self->m_trc20Recipient->clear();
            self->m_trc20Amount->clear();
        }
    }
    Q_EMIT self->sendActionFinished();
}

// ---- screen ------------------------------------------------------------------------------

TronWalletScreen::TronWalletScreen(WalletProvider& walletRef, QWidget* parent)
    : ChainWalletScreen(
          walletRef,
          [wallet = QPointer<WalletProvider>(&walletRef)](QWidget* parent, std::optional<SecretBytes> phrase) -> ChainWalletView* {
              // The factory runs later than this constructor, so the wallet is held by a guarded
              // pointer and no view is made once it is gone. The inner `parent` is the one passed
              // by the caller of the factory, not the screen's own parent.
              if (!wallet) return nullptr;
              return new TronWalletView(*wallet, std::move(phrase), parent);
          },
          parent)
{
    setObjectName(QStringLiteral("tronWalletScreen"));
}

} // namespace corvane
