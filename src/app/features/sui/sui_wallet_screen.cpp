/*
 * Builds the Sui page and keeps it in step with its provider: the constructor lays out the cards
 * once, then sync() copies the provider's state into labels, the send button and three row lists.
 * Each list remembers the rows it last drew and is rebuilt when they differ, so a sync with
 * unchanged lists leaves their widgets alone. Sending runs as a coroutine that reads the form,
 * refuses bad input before touching the provider, awaits the transfer and then reports the outcome
 * if the view still exists and is on screen. The screen class supplies the factory that creates
 * this view from the wallet and the phrase.
 */
#include "features/sui/sui_wallet_screen.h"

#include "core/chain_registry.h"
#include "core/observability/app_zone.h"
#include "state/sui_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

namespace corvane {

// Shown for an empty recipient, and also handed to amountRefusal() as its message argument.
const QString SuiWalletView::kInvalidForm = QStringLiteral("Enter valid recipient and amount");

namespace {

const QString kNoAccount = QStringLiteral("No account loaded");
// A full Sui address is 0x plus 64 hex digits, 66 characters, so this limit does not cut one
// short.
constexpr int kAddressMaxLength = 128;
constexpr int kAmountMaxLength = 100;

QString hintUrl() { return ChainRegistry::builtInEndpoints(ChainFamily::sui).defaultUrl; }

} // namespace

// Makes the provider here and delegates, so both constructors share one layout and one start-up
// order.
SuiWalletView::SuiWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent)
    : SuiWalletView(new SuiProvider(ChainWalletAccess::of(wallet)), std::move(phrase), parent)
{
}

// The provider goes to the base class, which hands it back through chainProvider(); the view keeps
// no typed pointer of its own.
SuiWalletView::SuiWalletView(SuiProvider* state, std::optional<SecretBytes> phrase, QWidget* parent)
    : ChainWalletView(state, QStringLiteral("Sui"), parent)
{
    setObjectName(QStringLiteral("suiWalletView"));
    const AppTheme& t = Theme::current();
    addEndpointAndImportActions(QStringLiteral("Sui RPC URL"), hintUrl(), QStringLiteral("Import Sui Private Key"),
                                QStringLiteral("Base64 private key (32-byte seed)"),
                                &SuiProvider::importPrivateKeyBase64);

    // Account card.
    auto* account = new QWidget;
    auto* accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->setSpacing(8);
    accountColumn->addWidget(text(QStringLiteral("Sui Account"), t.titleMedium.withWeight(700), QStringLiteral("accountHeading")));
    m_address = text(kNoAccount, t.bodyMedium.withColor(t.onSurfaceVariant), QStringLiteral("accountAddress"), true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accountColumn->addWidget(m_address);
    m_balance = text(QString(), t.bodyMedium, QStringLiteral("suiBalance"));
    accountColumn->addWidget(m_balance);
    m_gasPrice = text(QString(), t.bodyMedium, QStringLiteral("gasPrice"));
    accountColumn->addWidget(m_gasPrice);
    frame()->addCard(card(account, QStringLiteral("accountCard")));

    // The Sui error card has no retry.
    m_error = new ChainErrorCard;
    frame()->addCard(m_error);

    // Send SUI.
    auto* send = new QWidget;
    auto* sendColumn = new QVBoxLayout(send);
    sendColumn->setContentsMargins(0, 0, 0, 0);
    sendColumn->setSpacing(10);
    sendColumn->addWidget(text(QStringLiteral("Send SUI"), t.titleMedium.withWeight(700), QStringLiteral("sendHeading")));
    auto* recipient = new WalletTextField(QStringLiteral("Recipient"), QStringLiteral("0x... Sui address"));
    recipient->setObjectName(QStringLiteral("suiRecipientBox"));
    recipient->setMaxLength(kAddressMaxLength);
    recipient->edit()->setObjectName(QStringLiteral("suiRecipient"));
    m_recipient = recipient->edit();
    sendColumn->addWidget(recipient);
    auto* amount = new WalletTextField(QStringLiteral("Amount (SUI)"), QString());
    amount->setObjectName(QStringLiteral("suiAmountBox"));
    amount->setMaxLength(kAmountMaxLength);
    amount->edit()->setObjectName(QStringLiteral("suiAmount"));
    m_amount = amount->edit();
    // Only a hint to on-screen keyboards: other characters can still be typed or pasted, so
    // sendFromForm() checks the text itself.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    sendColumn->addWidget(amount);
    // Starts with no press handler; sync() installs one once an account is present and no send is
    // running.
    m_send = new WalletPrimaryButton(Glyph::send, QStringLiteral("Send SUI"), {}, true);
    m_send->setObjectName(QStringLiteral("sendSuiButton"));
    sendColumn->addWidget(m_send);
    frame()->addCard(card(send, QStringLiteral("sendCard")));

    // Adds a card with a heading and an empty row layout, returned through rows. The heading sits
    // outside that layout, so clearing the rows on a rebuild leaves it in place. The name is a
    // prefix: "coins" gives "coinsHeading" and "coinsCard".
    auto listCard = [&](const QString& heading, const QString& name, QVBoxLayout** rows) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(text(heading, t.titleMedium.withWeight(700), name + QStringLiteral("Heading")));
        *rows = new QVBoxLayout;
        (*rows)->setSpacing(8);
        column->addLayout(*rows);
        frame()->addCard(card(body, name + QStringLiteral("Card")));
    };
    listCard(QStringLiteral("Coin Balances"), QStringLiteral("coins"), &m_coins);
    listCard(QStringLiteral("Owned Objects"), QStringLiteral("objects"), &m_objects);
    listCard(QStringLiteral("Recent Transactions"), QStringLiteral("history"), &m_transactions);

    // Must stay below the widget setup, because sync() writes to the labels, button and row
    // layouts without null checks. The phrase is moved into initialize() on the next line and must
    // not be read afterwards.
    follow();
    AppZone::spawn(state->initialize(std::move(phrase)));
}

// The cast holds because both constructors accept only a SuiProvider for the base class.
SuiProvider* SuiWalletView::provider() const { return static_cast<SuiProvider*>(chainProvider()); }

QString SuiWalletView::shortCoinType(const QString& coinType)
{
    // "0x2::sui::SUI" has 13 characters and stays whole, while "0xabcdef12::usdc::USDC" has 22 and
    // becomes "0xabcdef12...USDC". A shortened type is always 17 characters long.
    if (coinType.size() <= 16) return coinType;
    return coinType.left(10) + QStringLiteral("...") + coinType.right(4);
}

void SuiWalletView::sync()
{
    const SuiProvider* state = provider();
    // The rebuild methods dereference provider() unchecked and rely on this test having passed
    // first.
    if (!state) return;
    const QString address = state->address().value_or(kNoAccount);
    if (m_address->text() != address) m_address->setText(address);
    // Rounded to six decimals for display, so 1.2345678 reads "1.234568" and 499 MIST (0.000000499
    // SUI) reads "0.000000".
    m_balance->setText(QStringLiteral("Balance: ") + QString::number(state->suiBalance(), 'f', 6) + QStringLiteral(" SUI"));
    m_gasPrice->setText(QStringLiteral("Reference gas price: ") + QString::number(state->referenceGasPrice()) + QStringLiteral(" MIST"));
    m_error->setError(state->error());

    const bool enabled = state->hasAccount() && !state->isSending();
    // The optional starts unset and then differs from both true and false, so the first sync
    // always sets the handler; later ones do so only when the state flips.
    if (m_sendEnabled != enabled) {
        m_sendEnabled = enabled;
        // The handler holds a guarded pointer, so a press that arrives after the view is gone does
        // nothing.
        QPointer<SuiWalletView> self(this);
        m_send->setOnPressed(enabled ? std::function<void()>([self] {
            if (self) AppZone::spawn(self->sendFromForm());
        })
                                     : std::function<void()>());
    }
    const QString label = state->isSending() ? QStringLiteral("Sending...") : QStringLiteral("Send SUI");
    if (m_send->text() != label) m_send->setLabel(label);
    rebuildCoins();
    rebuildObjects();
    rebuildHistory();
}

void SuiWalletView::rebuildCoins()
{
    const QList<SuiCoinBalanceModel>& rows = provider()->coinBalances();
    // An unset optional never equals a list, not even an empty one, so the first sync still draws
    // the "No coin balances loaded" line.
    if (m_shownCoins == rows) return;
    m_shownCoins = rows;
    clearRows(m_coins);
    const AppTheme& t = Theme::current();
    if (rows.isEmpty()) {
        m_coins->addWidget(text(QStringLiteral("No coin balances loaded"), t.bodyMedium.withColor(t.onSurfaceVariant),
                                QStringLiteral("coinsEmpty")));
        return;
    }
    for (const SuiCoinBalanceModel& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("coinRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(text(row.symbol + QStringLiteral(" • ") + row.formattedBalance, t.bodyMedium, QStringLiteral("coinRowText")), 1);
        layout->addWidget(text(shortCoinType(row.coinType), t.bodySmall.withColor(t.onSurfaceVariant), QStringLiteral("coinRowType")));
        m_coins->addWidget(line);
    }
}

void SuiWalletView::rebuildObjects()
{
    // Cut before the comparison: a change beyond the first kMaxObjects entries does not cause a
    // rebuild.
    const QList<SuiOwnedObjectModel> rows = provider()->ownedObjects().mid(0, kMaxObjects);
    if (m_shownObjects == rows) return;
    m_shownObjects = rows;
    clearRows(m_objects);
    const AppTheme& t = Theme::current();
    if (rows.isEmpty()) {
        m_objects->addWidget(text(QStringLiteral("No owned objects loaded"), t.bodyMedium.withColor(t.onSurfaceVariant),
                                  QStringLiteral("objectsEmpty")));
        return;
    }
    for (const SuiOwnedObjectModel& row : rows) {
        // Covers both a missing and an empty type, so the dereference is reached only when there
        // is text to show.
        const QString type = row.type.value_or(QString()).isEmpty() ? QStringLiteral("object") : *row.type;
        auto* label = text(row.objectId.left(10) + QStringLiteral("... • ") + type, t.bodyMedium, QStringLiteral("objectRowText"));
        label->setElide(true);
        m_objects->addWidget(label);
    }
}

void SuiWalletView::rebuildHistory()
{
    // Keeps the first kMaxTransactions entries in the provider's order; nothing is sorted here.
    const QList<SuiTransactionModel> rows = provider()->history().mid(0, kMaxTransactions);
    if (m_shownHistory == rows) return;
    m_shownHistory = rows;
    clearRows(m_transactions);
    const AppTheme& t = Theme::current();
    if (rows.isEmpty()) {
        m_transactions->addWidget(text(QStringLiteral("No transactions loaded"), t.bodyMedium.withColor(t.onSurfaceVariant),
                                       QStringLiteral("historyEmpty")));
        return;
    }
    for (const SuiTransactionModel& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("historyRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(text(row.kind + QStringLiteral(" • ") + row.digest.left(10) + QStringLiteral("..."), t.bodyMedium,
                               QStringLiteral("historyRowText")),
                          1);
        layout->addWidget(text(row.status, t.bodyMedium.withWeight(700), QStringLiteral("historyRowStatus")));
        m_transactions->addWidget(line);
    }
}

QCoro::Task<void> SuiWalletView::sendFromForm()
{
    // The view can be destroyed while the send is awaited, so everything after the await goes
    // through this pointer instead of this.
    QPointer<SuiWalletView> self(this);
    const QString recipient = m_recipient->text().trimmed();
    const QString amount = m_amount->text().trimmed();
    // The recipient is checked only for being empty. The amount is checked against SUI's 9
    // decimals (1 SUI is 1,000,000,000 MIST) and the largest unsigned 64-bit value,
    // 18446744073709551615 MIST.
    const std::optional<QString> refusal =
        recipient.isEmpty() ? std::optional<QString>(kInvalidForm)
                            : amountRefusal(amount, 9, QStringLiteral("SUI"), BigInt(std::numeric_limits<quint64>::max()), kInvalidForm);
    if (refusal) {
        WalletSnackBar::error(this, *refusal);
        // A refused form also counts as an ended action, so a listener hears of it without a
        // transfer having started.
        Q_EMIT sendActionFinished();
        co_return;
    }
    QPointer<SuiProvider> state(provider());
    std::optional<ChainSendResult> result;
    std::optional<QString> amountRefused;
    std::exception_ptr failure;
    // Failures are stored rather than shown here, so that each outcome passes the same two checks
    // below: the view still exists, and it is on screen.
    try {
        QCoro::Task<ChainSendResult> sending = state->sendSui(amount, recipient);
        result = co_await std::move(sending);
    } catch (const RangeError& refused) {
        // An amount the balance cannot cover is refused in its own words.
        amountRefused = refused.message();
    } catch (...) {
        failure = std::current_exception();
    }
    // Has to come before any use of a member, since the coroutine may resume after the view's
    // destruction.
    if (!self) co_return;
    if (self->isOnScreen()) {
        if (amountRefused) {
            WalletSnackBar::error(self, *amountRefused);
        } else if (failure) {
            WalletSnackBar::error(self, UserFacingError::from(failure, UserFacingContext::send));
        } else {
            // Reached only when neither failure variable was set, which means the await returned
            // and result holds a value.
            if (result->pending) {
                self->showPending(QStringLiteral("SUI"), *result);
            } else {
                WalletSnackBar::success(self, QStringLiteral("SUI sent: ") + result->txid);
            }
            // Cleared for pending and completed sends alike; after a refusal or failure the fields
            // keep their text for another try.
            self->m_recipient->clear();
            self->m_amount->clear();
        }
    }
    Q_EMIT self->sendActionFinished();
}

// ---- screen ------------------------------------------------------------------------------

SuiWalletScreen::SuiWalletScreen(WalletProvider& walletRef, QWidget* parent)
    : ChainWalletScreen(
          walletRef,
          [wallet = QPointer<WalletProvider>(&walletRef)](QWidget* parent, std::optional<SecretBytes> phrase) -> ChainWalletView* {
              // The factory can run after the constructor has returned, so it watches the wallet
              // and yields no view once that is gone.
              if (!wallet) return nullptr;
              return new SuiWalletView(*wallet, std::move(phrase), parent);
          },
          parent)
{
    setObjectName(QStringLiteral("suiWalletScreen"));
}

} // namespace corvane
