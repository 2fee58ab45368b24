/*
 * Shows a Bitcoin account with its balances, unspent outputs and latest transactions, and opens
 * the receive screen. The screen class only gives ChainWalletScreen a factory for the view, which
 * builds its cards once and then starts its provider with the optional phrase. sync() copies the
 * provider's state into the widgets, handing each list card ready-made text lines, and a card
 * rebuilds its rows only when those lines differ.
 */
#include "features/bitcoin/bitcoin_wallet_screen.h"

#include "core/chain_registry.h"
#include "core/observability/app_zone.h"
#include "features/history/activity_blocks.h"
#include "screens/screen_registry.h"
#include "state/bitcoin_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/cross_fade_switcher.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "utils/decimal_amount.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Stands in the address label at construction and again whenever the provider has no address.
const QString kNoAccount = QStringLiteral("No account loaded");

QString hintUrl() { return ChainRegistry::builtInEndpoints(ChainFamily::bitcoin).defaultUrl; }

/// `widget` centred in a row of its own.
QWidget* centredRow(QWidget* widget)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(widget, 0, Qt::AlignHCenter);
    return row;
}

} // namespace

// ---- list card ---------------------------------------------------------------------------

BitcoinListCard::BitcoinListCard(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    // The name is also the prefix for the parts inside: "utxos" gives "utxosHeading", "utxosBody"
    // and "utxosRows", and later "utxosRowText" for the labels made in setLines().
    setObjectName(objectName);
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_heading = new StyledLabel(QString(), t.titleMedium.withWeight(700));
    m_heading->setObjectName(objectName + QStringLiteral("Heading"));
    column->addWidget(m_heading);
    // The body changes between its three states with a cross-fade.
    m_body = new CrossFadeSwitcher;
    m_body->setObjectName(objectName + QStringLiteral("Body"));
    m_empty = new EmptyState(activityIcon(ActivityGlyph::bitcoin), QStringLiteral("No transactions yet"),
                             QStringLiteral("Bitcoin transactions will appear here"));
    m_empty->setObjectName(objectName + QStringLiteral("Empty"));
    m_body->addPage(m_empty);
    m_progress = new ProgressRing(28);
    m_progress->setObjectName(objectName + QStringLiteral("Progress"));
    m_body->addPage(centredRow(m_progress));
    m_rows = new QWidget;
    m_rows->setObjectName(objectName + QStringLiteral("Rows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_body->addPage(m_rows);
    column->addWidget(m_body);
}

void BitcoinListCard::setHeading(const QString& heading)
{
    if (m_heading->text() != heading) m_heading->setText(heading);
}

void BitcoinListCard::setLines(const QList<std::pair<QString, QString>>& lines, bool loading)
{
    // Existing lines win over the ring, so a refresh keeps them in view and the ring shows only
    // while there is nothing to list. The ring's page is the row made by centredRow(), which is
    // the ring's parent; the switcher has to be given that row, not the ring.
    if (!lines.isEmpty()) m_body->showPage(m_rows);
    else if (loading) m_body->showPage(m_progress->parentWidget());
    else m_body->showPage(m_empty);
    // Equal lines leave the row widgets alone, so a sync() without news does not rebuild them. The
    // page is chosen before this return because `loading` can change while the lines stay the
    // same.
    if (m_built && lines == m_shown) return;
    m_built = true;
    m_shown = lines;
    ChainWalletView::clearRows(m_rowsLayout);
    const AppTheme& t = Theme::current();
    for (const auto& [left, right] : lines) {
        auto* row = new QWidget;
        row->setObjectName(objectName() + QStringLiteral("Row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* leftLabel = new StyledLabel(left, t.bodyMedium);
        leftLabel->setObjectName(objectName() + QStringLiteral("RowText"));
        line->addWidget(leftLabel, 1);
        // An empty right text gets no label at all; the UTXO lines use this, as they carry
        // everything on the left.
        if (!right.isEmpty()) {
            auto* rightLabel = new StyledLabel(right, t.bodyMedium.withWeight(600));
            rightLabel->setObjectName(objectName() + QStringLiteral("RowAmount"));
            line->addWidget(rightLabel, 0, Qt::AlignRight);
        }
        m_rowsLayout->addWidget(row);
    }
}

// ---- view --------------------------------------------------------------------------------

BitcoinWalletView::BitcoinWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent)
    : BitcoinWalletView(wallet, new BitcoinProvider(ChainWalletAccess::of(wallet)), std::move(phrase), parent)
{
}

BitcoinWalletView::BitcoinWalletView(WalletProvider&, BitcoinProvider* state, std::optional<SecretBytes> phrase,
                                     QWidget* parent)
    : ChainWalletView(state, QStringLiteral("Receive-only Bitcoin"), parent)
{
    setObjectName(QStringLiteral("bitcoinWalletView"));
    const AppTheme& t = Theme::current();
    // The callbacks below capture this weak pointer, so one that fires after the view is destroyed
    // does nothing.
    QPointer<BitcoinWalletView> self(this);
    frame()->addAction(rpcButton(
        [self] {
            if (self) AppZone::spawn(self->promptRpc(QStringLiteral("Bitcoin API Base URL"), hintUrl()));
        },
        frame()->appBar()));

    // Account card.
    auto* account = new QWidget;
    auto* accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->setSpacing(8);
    accountColumn->addWidget(text(QStringLiteral("Bitcoin Account"), t.titleMedium.withWeight(700), QStringLiteral("accountHeading")));
    m_address = text(kNoAccount, t.bodyMedium.withColor(t.onSurfaceVariant), QStringLiteral("accountAddress"), true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accountColumn->addWidget(m_address);
    m_confirmed = text(QString(), t.bodyMedium, QStringLiteral("confirmedBalance"));
    accountColumn->addWidget(m_confirmed);
    m_pending = text(QString(), t.bodyMedium, QStringLiteral("pendingBalance"));
    accountColumn->addWidget(m_pending);
    // Starts with an empty handler; sync() installs one when the provider has an account.
    m_receive = new WalletTonalButton(activityIcon(ActivityGlyph::qrCode), QStringLiteral("Receive"), {}, true);
    m_receive->setObjectName(QStringLiteral("receiveButton"));
    accountColumn->addSpacing(4);
    accountColumn->addWidget(m_receive);
    frame()->addCard(card(account, QStringLiteral("accountCard")));

    // Information card.
    auto* info = new QWidget;
    auto* infoLine = new QHBoxLayout(info);
    infoLine->setContentsMargins(0, 0, 0, 0);
    infoLine->setSpacing(12);
    auto* icon = new ActivityGlyphView(ActivityGlyph::bitcoin, 22, WalletUiColors::primary());
    infoLine->addWidget(icon, 0, Qt::AlignTop);
    auto* infoColumn = new QVBoxLayout;
    infoColumn->setSpacing(4);
    infoColumn->addWidget(text(QStringLiteral("Bitcoin wallet"), t.titleMedium.withWeight(700), QStringLiteral("infoHeading")));
    infoColumn->addWidget(text(QStringLiteral("You can monitor balances, review activity, receive BTC, and open the unified "
                                              "send flow for Bitcoin transfers."),
                               t.bodyMedium.withColor(t.onSurfaceVariant), QStringLiteral("infoText"), true));
    infoLine->addLayout(infoColumn, 1);
    frame()->addCard(card(info, QStringLiteral("infoCard")));

    // The card's callback starts a refresh. The provider is checked as well as the view, since it
    // can be null here just as in sync().
    m_error = new ChainErrorCard([self] {
        if (self && self->provider()) AppZone::spawn(self->provider()->refresh());
    });
    frame()->addCard(m_error);

    m_utxos = new BitcoinListCard(QStringLiteral("utxos"));
    frame()->addCard(card(m_utxos, QStringLiteral("utxoCard")));
    m_history = new BitcoinListCard(QStringLiteral("history"));
    // This heading stays fixed, while the UTXO card's contains a count and is set by sync().
    m_history->setHeading(QStringLiteral("Recent Transactions"));
    frame()->addCard(card(m_history, QStringLiteral("historyCard")));

    // All cards exist by now, which matters because sync() writes to the labels, the error card
    // and both lists without null checks.
    follow();
    // The phrase is handed over by move, so it must not be read after this line.
    AppZone::spawn(state->initialize(std::move(phrase)));
}

// The static_cast holds because the constructors give the base class a BitcoinProvider and nothing
// else.
BitcoinProvider* BitcoinWalletView::provider() const { return static_cast<BitcoinProvider*>(chainProvider()); }

QString BitcoinWalletView::btcText(qint64 sats)
{
    // One BTC is 100,000,000 satoshis, hence the 8 decimals, which are kept even when they are
    // zeros: 150000 sats reads "0.00150000 BTC". Whole digits are not grouped, so 1234 coins start
    // with "1234", not "1,234".
    AtomicFormatOptions options;
    options.groupWhole = false;
    options.minFractionDigits = 8;
    return formatAtomicUnits(BigInt(sats), 8, 8, options) + QStringLiteral(" BTC");
}

void BitcoinWalletView::sync()
{
    const BitcoinProvider* state = provider();
    if (!state) return;
    const QString address = state->address().value_or(kNoAccount);
    if (m_address->text() != address) m_address->setText(address);
    m_confirmed->setText(QStringLiteral("Confirmed: ") + btcText(state->confirmedSats()));
    m_pending->setText(QStringLiteral("Pending: ") + btcText(state->pendingSats()));
    const bool canReceive = state->hasAccount();
    // The handler is replaced only when the account appears or goes away, not on each sync().
    // Without an account it is empty, so the button cannot open the receive screen.
    if (canReceive != m_receiveEnabled) {
        m_receiveEnabled = canReceive;
        QPointer<BitcoinWalletView> self(this);
        m_receive->setOnPressed(canReceive ? std::function<void()>([self] {
            if (self) AppZone::spawn(self->openReceive());
        })
                                           : std::function<void()>());
    }
    m_error->setError(state->error());

    QList<std::pair<QString, QString>> outputs;
    // mid() caps the rows at kMaxLines and copes with a shorter list. A txid beginning
    // "abcdef0123" with output 1 worth 5000 sats becomes "abcdef0123...:1 • 5000 sats".
    for (const BtcUtxoModel& utxo : state->utxos().mid(0, kMaxLines)) {
        outputs.append({utxo.txid.left(10) + QStringLiteral("...:") + QString::number(utxo.vout) + QStringLiteral(" • ") +
                            QString::number(utxo.valueSats) + QStringLiteral(" sats"),
                        QString()});
    }
    // Counts all outputs, not just the listed ones, so the number can exceed the rows below it.
    m_utxos->setHeading(QStringLiteral("UTXOs (") + QString::number(state->utxos().size()) + u')');
    m_utxos->setLines(outputs, state->isLoading());

    QList<std::pair<QString, QString>> rows;
    // Capped like the outputs. The direction goes in upper case on the left and the amount on the
    // right, in whole satoshis rather than in BTC as the balances are.
    for (const BtcTransactionModel& tx : state->history().mid(0, kMaxLines)) {
        rows.append({tx.direction.toUpper() + QStringLiteral(" • ") + tx.txid.left(10) + QStringLiteral("..."),
                     QString::number(tx.amountSats) + QStringLiteral(" sats")});
    }
    m_history->setLines(rows, state->isLoading());
}

QCoro::Task<void> BitcoinWalletView::openReceive()
{
    // The navigator and this view are passed as weak pointers, since either can be destroyed while
    // the screen is opening. Nothing of the view is used after the await.
    QCoro::Task<Route*> opening = openScreen(ScreenRegistry::instance().receiveScreen,
                                             QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this));
    co_await std::move(opening);
}

// ---- screen ------------------------------------------------------------------------------

BitcoinWalletScreen::BitcoinWalletScreen(WalletProvider& walletRef, QWidget* parent)
    : ChainWalletScreen(
          walletRef,
          [wallet = QPointer<WalletProvider>(&walletRef)](QWidget* parent, std::optional<SecretBytes> phrase) -> ChainWalletView* {
              // The base class keeps this factory and may call it when the wallet no longer
              // exists; it then gets a null view instead of one built on a dangling reference.
              if (!wallet) return nullptr;
              return new BitcoinWalletView(*wallet, std::move(phrase), parent);
          },
          parent)
{
    setObjectName(QStringLiteral("bitcoinWalletScreen"));
}

} // namespace corvane
