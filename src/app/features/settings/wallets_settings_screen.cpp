/*
 * Builds the accounts page once and afterwards refreshes only its changeable parts. The
 * constructor lays out the fixed frame (warning card, active address, an empty account list, the
 * add button), connects the provider's `changed` signal to `rebuild` and calls `rebuild` itself
 * for the first fill. Adding, switching and renaming are handed to the WalletProvider; their
 * outcome is not drawn at the place of the click but when `changed` runs `rebuild` again. The copy
 * and rename coroutines can outlive the screen, so they hold a QPointer to it and check that after
 * the wait before they touch a member.
 */
#include "features/settings/wallets_settings_screen.h"

#include "core/security/secure_clipboard_service.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/settings_blocks.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }

/// A pencil on the 24-unit grid, for the rename buttons.
void paintPencil(QPainter& p, const QRectF& box, const QColor& color)
{
    // The unit comes from the width alone, so a box that is not square does not distort the
    // pencil. A 24-wide box gives u = 1 and a pen 1.8 wide, an 18-wide one u = 0.75 and a pen 1.35
    // wide.
    const qreal u = box.width() / 24.0;
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    QPen pen(color, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Five corners, starting at the tip in the lower left, as y grows downwards. The first corner
    // is appended again because drawPolyline does not close a shape by itself.
    QPolygonF body{at(4, 20), at(4.6, 16), at(15.5, 5.1), at(18.9, 8.5), at(8, 19.4)};
    body.append(body.first());
    p.drawPolyline(body);
    // The band near the blunt end: that end's edge from (15.5, 5.1) to (18.9, 8.5), moved 2 units
    // left and 2 down.
    p.drawLine(at(13.5, 7.1), at(16.9, 10.5));
    p.restore();
}

// Gives the copy glyph the same signature as `paintPencil`, so that IconButton can take either as
// its paint function.
void paintCopy(QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::copy).paint(p, box, color); }

} // namespace

QString WalletsSettingsScreen::shortAddress(const QString& address)
{
    // Up to 14 characters there is nothing to hide, since the 8 leading and 6 trailing ones
    // already cover the text. A 42-character address becomes 8 + 3 + 6 = 17 characters.
    if (address.size() <= 14) return address;
    return address.left(8) + QStringLiteral("...") + address.right(6);
}

WalletsSettingsScreen::WalletsSettingsScreen(WalletProvider& wallet, QWidget* parent) : QWidget(parent), m_wallet(&wallet)
{
    setObjectName(QStringLiteral("walletsSettingsScreen"));
    const AppTheme& t = Theme::current();
    // The button callbacks capture this guarded pointer, not `this`, so a call that arrives after
    // the screen is gone does nothing.
    QPointer<WalletsSettingsScreen> self(this);

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Wallets"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("walletsSettingsScroll"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    // The vault could not reach the secure store.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new IconView(Glyph::warningAmber, 24, amber()), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(shell_tab::label(QStringLiteral("Secure storage unavailable"), t.titleMedium.withWeight(700).withColor(amber()),
                                          QStringLiteral("volatileVaultTitle"), true));
        texts->addWidget(shell_tab::label(
            QStringLiteral("Your keys are session-only and will be lost when the app closes. On web this is intentional: "
                           "browser storage is not treated as equivalent to mobile secure storage for non-custodial seed material."),
            t.bodySmall.withColor(amber()), QStringLiteral("volatileVaultText"), true));
        line->addLayout(texts, 1);
        AppCardParams params;
        params.color = WalletUiColors::at(amber(), 0.15);
        // The card is built in any case; `rebuild` shows or hides it by the vault's present mode.
        m_volatileCard = new AppCard(body, params);
        m_volatileCard->setObjectName(QStringLiteral("volatileVaultCard"));
        column->addWidget(m_volatileCard);
    }

    // The active address.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(shell_tab::glyphLabel(ShellGlyph::person, WalletUiColors::primary(), 24));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(shell_tab::label(QStringLiteral("Active address"), t.titleMedium.withWeight(700),
                                          QStringLiteral("activeAddressTitle")));
        // Left empty here; `rebuild` writes the address, or "--" while there is none.
        m_address = shell_tab::label(QString(), t.bodySmall.withColor(muted()), QStringLiteral("activeAddress"), true);
        m_address->setWordWrap(true);
        m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = m_address->font();
        mono.setFamily(QStringLiteral("monospace"));
        // The family name may not exist on a platform; the hint makes Qt pick a fixed-width font
        // then.
        mono.setStyleHint(QFont::Monospace);
        m_address->setFont(mono);
        texts->addWidget(m_address);
        line->addLayout(texts, 1);
        // Starts with an empty callback. `rebuild` sets a real one only while there is an address
        // to copy.
        m_copy = new IconButton(&paintCopy, QStringLiteral("Copy"), {});
        m_copy->setObjectName(QStringLiteral("copyActiveAddress"));
        line->addWidget(m_copy);
        auto* card = new AppCard(body);
        card->setObjectName(QStringLiteral("activeAddressCard"));
        column->addWidget(card);
    }

    auto* accounts = new QWidget;
    accounts->setObjectName(QStringLiteral("walletAccounts"));
    // `rebuild` empties and refills this inner layout alone. The add button sits beside it in
    // `column` and therefore survives each refresh.
    m_accounts = new QVBoxLayout(accounts);
    m_accounts->setContentsMargins(0, 0, 0, 0);
    m_accounts->setSpacing(10);
    column->addWidget(accounts);

    auto* add = new FilledButton(QStringLiteral("Add Account"), [self] {
        if (!self || !self->m_wallet) return;
        // No card is added here; the list follows when the provider's `changed` leads to
        // `rebuild`.
        settings_blocks::runQuietly(self->m_wallet->addAccount());
    });
    add->setObjectName(QStringLiteral("addAccountButton"));
    add->setIcon(UiIcon(Glyph::add));
    column->addWidget(add);
    column->addStretch(1);

    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // The first `rebuild` has to come after the whole layout, because it uses m_volatileCard,
    // m_address, m_copy and m_accounts without null checks.
    connect(m_wallet.data(), &WalletProvider::changed, this, &WalletsSettingsScreen::rebuild);
    rebuild();
}

void WalletsSettingsScreen::rebuild()
{
    // With the provider gone, the page keeps what was drawn last.
    if (!m_wallet) return;
    const WalletProvider& wallet = *m_wallet;
    const AppTheme& t = Theme::current();
    QPointer<WalletsSettingsScreen> self(this);

    m_volatileCard->setVisible(wallet.isVaultInVolatileMode());
    const std::optional<QString>& address = wallet.address();
    // Lower-cased just as in `copyActiveAddress`, so the text on screen and the copied text are
    // the same.
    m_address->setText(address ? address->toLower() : QStringLiteral("--"));
    // The empty function takes away a callback set by an earlier `rebuild`, for the case that the
    // address has disappeared since.
    m_copy->setOnPressed(address ? std::function<void()>([self] {
        if (self) self->copyActiveAddress();
    })
                                 : std::function<void()>());

    // Every card is made anew, because its callbacks captured a list index that holds only for the
    // account list it was built from.
    shell_tab::clearLayout(m_accounts);
    const QStringList& accounts = wallet.accounts();
    for (int i = 0; i < accounts.size(); ++i) {
        const bool current = i == wallet.currentAccountIndex();
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // People count from 1: the account at index 0 carries the number "1".
        line->addWidget(new settings_blocks::LetterCircle(QString::number(i + 1),
                                                          current ? WalletUiColors::at(WalletUiColors::primary(), 0.20)
                                                                  : WalletUiColors::at(t.surface, 0.40),
                                                          18));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString title = wallet.labelForAccount(i);
        texts->addWidget(shell_tab::label(title, t.titleMedium.withWeight(600), QStringLiteral("accountTitle")));
        texts->addWidget(shell_tab::label(shortAddress(accounts[i]), t.bodySmall.withColor(muted()),
                                          QStringLiteral("accountSubtitle")));
        line->addLayout(texts, 1);
        if (current) {
            auto* check = new IconView(Glyph::checkCircle, 22, green());
            check->setObjectName(QStringLiteral("currentAccountCheck"));
            line->addWidget(check);
        }
        auto* rename = new IconButton(&paintPencil, QStringLiteral("Rename"), [self, i] {
            if (self) self->showRenameDialog(i);
        });
        rename->setObjectName(QStringLiteral("renameAccount"));
        line->addWidget(rename);
        AppCardParams params;
        params.padding = QMargins(14, 10, 10, 10);
        // Tapping the card switches to its account. Screen and provider are both checked at the
        // time of the tap, since either may have gone after the card was built.
        params.onTap = [self, i] {
            if (self && self->m_wallet) settings_blocks::runQuietly(self->m_wallet->switchAccount(i));
        };
        auto* card = new AppCard(body, params);
        card->setObjectName(QStringLiteral("accountCard"));
        card->setAccessibleName(title);
        m_accounts->addWidget(card);
        // A layout shows a new child of a shown parent only at the next turn of the event
        // loop; until then the list would hold cards that nobody sees.
        if (m_accounts->parentWidget() && m_accounts->parentWidget()->isVisible()) card->show();
    }
}

QCoro::Task<void> WalletsSettingsScreen::copyActiveAddress()
{
    QPointer<WalletsSettingsScreen> self(this);
    if (!m_wallet || !m_wallet->address()) co_return;
    // Taken as a copy before the wait: the active account may change, or the provider go, while
    // the clipboard is busy.
    const QString address = m_wallet->address()->toLower();
    try {
        auto copying = SecureClipboardService::copyAddress(address);
        co_await std::move(copying);
    } catch (...) {
        // Nothing is reported here; the clipboard keeps what it had.
        co_return;
    }
    // The copy itself stands even if the screen was closed meanwhile; only the notice is dropped,
    // as it needs the screen to appear on.
    if (!self) co_return;
    SnackBarSpec notice = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                QStringLiteral("Address copied. Clipboard will be cleared in 60s."));
    notice.duration = std::chrono::seconds(4);
    WalletSnackBar::present(self.data(), notice);
}

QCoro::Task<void> WalletsSettingsScreen::showRenameDialog(int index)
{
    // One rename dialog at a time: a further request returns without effect while the first is
    // open. The flag is set only after the overlay host was found, so the early exits leave it
    // clear.
    if (m_renaming || !m_wallet) co_return;
    QPointer<WalletsSettingsScreen> self(this);
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    const AppTheme& t = Theme::current();

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("renameAccountDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(shell_tab::label(QStringLiteral("Rename account"), t.titleLarge.withWeight(700), QStringLiteral("renameTitle")));
    auto* field = new WalletTextField(QStringLiteral("Label"), QStringLiteral("e.g. Hot Wallet, Savings…"));
    field->setMaxLength(kLabelMaxLength);
    QLineEdit* edit = field->edit();
    edit->setObjectName(QStringLiteral("renameField"));
    edit->setText(m_wallet->labelForAccount(index));
    column->addWidget(field);
    // The overlay is looked up when a button is pressed, because `body` enters one only later,
    // through showDialogForResult.
    auto closeWith = [body](const QVariant& answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Cancel answers with an invalid QVariant, while Save answers with a string, even an empty
    // one. The type check after the wait tells the two apart, so clearing the field and saving
    // still reaches `renameAccount`.
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(QVariant()); }, QStringLiteral("renameCancel")));
    auto submit = [closeWith, edit] { closeWith(QVariant(edit->text())); };
    auto* save = new FilledButton(QStringLiteral("Save"), submit);
    save->setObjectName(QStringLiteral("renameSave"));
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Enter in the field does the same as Save. With `save` as the context object the connection
    // ends together with the button.
    QObject::connect(edit, &QLineEdit::returnPressed, save, submit);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(360);

    m_renaming = true;
    // Focus and selection are put off to the next turn of the event loop, after the call below has
    // handed the dialog to the host. `edit` as the context drops the call if the field is gone by
    // then.
    QTimer::singleShot(0, edit, [edit] {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    });
    auto asking = host->showDialogForResult(dialog);
    const QVariant answer = co_await std::move(asking);
    // This check comes before the flag is cleared, since the screen may have been destroyed while
    // the dialog was open and m_renaming with it.
    if (!self) co_return;
    m_renaming = false;
    if (answer.typeId() != QMetaType::QString || !m_wallet) co_return;
    settings_blocks::runQuietly(m_wallet->renameAccount(index, answer.toString()));
}

} // namespace corvane
