/*
 * Builds the wallet's security page and carries out what its rows ask for: the PIN, the lock
 * settings, the vault notice and the seed backup. State flows one way: `follow` takes a snapshot
 * with `watch` from the wallet and the app lock service, and `rebuild` makes the rows anew when it
 * differs from the one shown. The actions write to those two objects and leave the rows alone, so
 * a changed value reaches the page through their `changed` signals. Actions that wait are
 * coroutines, which must test their guarded pointers after a wait before touching the screen
 * again.
 */
#include "features/settings/security_settings_screen.h"

#include "features/redesign/shell_tab_widgets.h"
#include "features/security/app_lock_service.h"
#include "features/settings/settings_blocks.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace corvane {

namespace {

// `fromRgba` keeps the alpha of the packed colour, which the `QColor(QRgb)` constructor would
// drop.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }

/// The page's title bar: the plain bar on a flat fill of its own.
class FlatBar : public QWidget {
public:
    // The layout makes `bar` a child of this widget, so it is destroyed along with it. With zero
    // margins the two have the same size, and the fill shows wherever the bar itself paints
    // nothing.
    explicit FlatBar(QWidget* bar)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        setObjectName(QStringLiteral("securityTitleBar"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(SecuritySettingsScreen::kTitleBarColor));
    }
};

/// A switch row; without `onToggle` the switch shows the value and takes no input.
QWidget* switchRow(ShellGlyph glyph, const QString& title, const QString& subtitle, bool on,
                   std::function<void(bool)> onToggle = {})
{
    auto* toggle = new WalletSwitch(on);
    toggle->setObjectName(QStringLiteral("securitySwitch"));
    toggle->setAccessibleName(title);
    // An empty `std::function` converts to false, so a row built without a handler is disabled.
    // This has to be read before the next line moves the handler away.
    toggle->setEnabled(static_cast<bool>(onToggle));
    // The switch got its value in the constructor, before this connection exists, so building a
    // row never calls `onToggle`. The switch is also the context object, which ends the connection
    // when the row is destroyed.
    if (onToggle) QObject::connect(toggle, &WalletSwitch::toggled, toggle, std::move(onToggle));
    auto* row = shell_tab::rowContent(glyph, title, subtitle, toggle, true);
    row->setObjectName(QStringLiteral("securitySwitchRow"));
    row->setAccessibleName(title);
    row->setContentsMargins(14, 12, 14, 12);
    return row;
}

// Makes one of two rows: with an empty `onTap` the bare content is returned and gets its name and
// margins here, otherwise it is wrapped by `tappableRow`. Both carry the same object name, so a
// lookup by name finds either kind.
QWidget* tapRow(ShellGlyph glyph, const QString& title, const QString& subtitle, QWidget* trailing,
                std::function<void()> onTap)
{
    auto* content = shell_tab::rowContent(glyph, title, subtitle, trailing, true);
    if (!onTap) {
        content->setObjectName(QStringLiteral("securityRow"));
        content->setAccessibleName(title);
        content->setContentsMargins(14, 12, 14, 12);
        return content;
    }
    QWidget* row = shell_tab::tappableRow(content, std::move(onTap), title);
    row->setObjectName(QStringLiteral("securityRow"));
    return row;
}

QWidget* cardOf(const QList<QWidget*>& rows, const QString& name)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Dividers go between rows and not around them: four rows get three, a single row such as
        // the seed backup gets none.
        if (i > 0) column->addWidget(shell_tab::divider());
        column->addWidget(rows[i]);
    }
    AppCardParams params;
    params.padding = QMargins(0, 4, 0, 4);
    auto* card = new AppCard(body, params);
    card->setObjectName(name);
    return card;
}

QString minutesText(int minutes) { return QString::number(minutes) + QStringLiteral(" minute(s)"); }

} // namespace

// The choices in minutes, in the order the picker lists them. The list is built on first use and
// lives until the program ends, so the reference stays valid. A stored value outside it, such as
// 20, simply leaves the picker without a check mark.
const QList<int>& SecuritySettingsScreen::autoLockChoices()
{
    static const QList<int> choices{1, 2, 5, 10, 15, 30, 60};
    return choices;
}

// Collects what the page depends on into one comparable value. Something `rebuild` is to show has
// to be read here too, or a change in it alone would look to `follow` like no change and the page
// would stay as it was.
SecuritySettingsScreen::Watched SecuritySettingsScreen::watch(const WalletProvider& wallet)
{
    Watched w;
    w.autoLockMinutes = wallet.autoLockMinutes();
    w.biometricDisabledReason = wallet.biometricDisabledReason();
    w.biometricProtectionEnabled = wallet.biometricProtectionEnabled();
    // Neither can be turned on here: the device offers no biometric prompt and the
    // lifecycle lock belongs to the PIN lock.
    w.canConfigureBiometricUnlock = false;
    w.canConfigureLockOnBackground = false;
    w.isHdWallet = wallet.isHdWallet();
    w.lockOnBackground = wallet.lockOnBackground();
    w.shouldShowBackupReminder = wallet.shouldShowBackupReminder();
    // Stored the other way round from the wallet's flag: a volatile vault gives false.
    w.vaultPersists = !wallet.isVaultInVolatileMode();
    const AppLockService& appLock = AppLockService::instance();
    w.hasPin = appLock.hasPin();
    // Reduces the interval to yes or no: `immediately` is on, every other interval counts as off.
    w.lockWhenAway = appLock.autoLockInterval() == AppAutoLockInterval::immediately;
    return w;
}

SecuritySettingsScreen::SecuritySettingsScreen(WalletProvider& wallet, QWidget* parent) : QWidget(parent), m_wallet(&wallet)
{
    setObjectName(QStringLiteral("securitySettingsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FlatBar(new PageAppBar(QStringLiteral("Security"))));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("securitySettingsScroll"));
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(16, 12, 16, 24);
    m_holder->setSpacing(0);
    // The stretch stays last in the column. `rebuild` inserts the content at index 0, above it, so
    // a short page sits at the top instead of spreading over the height.
    m_holder->addStretch(1);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    connect(m_wallet.data(), &WalletProvider::changed, this, &SecuritySettingsScreen::follow);
    connect(&AppLockService::instance(), &AppLockService::changed, this, &SecuritySettingsScreen::follow);
    // Nothing has been shown yet, so this first call always gets past the comparison and builds
    // the rows.
    follow();
}

// Runs on every change of the wallet or the lock service, many of which may not concern this page.
// Comparing snapshots keeps those from replacing the rows under the user's finger.
void SecuritySettingsScreen::follow()
{
    // The wallet is held by a guarded pointer and may go before the screen does; the rows last
    // built then stay as they are.
    if (!m_wallet) return;
    const Watched now = watch(*m_wallet);
    if (m_shown && *m_shown == now) return;
    // Must be set before `rebuild`, which dereferences `m_shown` without testing it.
    m_shown = now;
    rebuild();
}

// Replaces the whole content from `m_shown` instead of updating single rows, so no row keeps state
// of its own between redraws. Call it through `follow`, which makes sure there is a snapshot.
void SecuritySettingsScreen::rebuild()
{
    ++m_redraws;
    const Watched& w = *m_shown;
    QPointer<SecuritySettingsScreen> self(this);
    if (m_content) {
        // The rebuild may have been set off by a switch inside the old content, whose signal is
        // then still being delivered, so the deletion is left to the event loop. Hiding it first
        // takes it out of the layout's space until then.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("securitySettingsContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Serves both the set and the change row: `openPinSheet` looks up for itself whether a PIN
    // exists at the moment of the tap.
    const auto pinSheet = [self] {
        if (self) self->openPinSheet();
    };
    QList<QWidget*> pinRows;
    if (!w.hasPin) {
        pinRows.append(tapRow(ShellGlyph::lock, QStringLiteral("Set PIN"),
                              QStringLiteral("Ask for a 6-digit PIN when Corvane opens"), shell_tab::chevron(), pinSheet));
    } else {
        pinRows.append(tapRow(ShellGlyph::lock, QStringLiteral("Change PIN"),
                              QStringLiteral("Enter the current PIN, then the new one"), shell_tab::chevron(), pinSheet));
        pinRows.append(tapRow(ShellGlyph::lock, QStringLiteral("Remove PIN"),
                              QStringLiteral("Needs device authentication"), shell_tab::chevron(), [self] {
                                  if (self) self->removePin();
                              }));
    }
    column->addWidget(cardOf(pinRows, QStringLiteral("securityPinCard")));

    auto* info = new IconView(Glyph::infoOutline, 18, muted());
    info->setObjectName(QStringLiteral("vaultInfoIcon"));
    // Left empty when there is no PIN, which makes `switchRow` disable the switch. The value shown
    // is masked as well: with the interval at `immediately` but no PIN, the row reads off and
    // "Needs a PIN".
    std::function<void(bool)> awayToggle;
    if (w.hasPin) {
        awayToggle = [self](bool on) {
            if (self) self->setLockWhenAway(on);
        };
    }
    column->addWidget(cardOf(
        {switchRow(ShellGlyph::face, QStringLiteral("Biometric unlock"),
                   QStringLiteral("Biometrics unavailable on this platform \u2014 this setting is disabled by platform policy"),
                   w.biometricProtectionEnabled),
         switchRow(ShellGlyph::lock, QStringLiteral("Lock on background"),
                   !w.hasPin ? QStringLiteral("Needs a PIN")
                   : w.lockWhenAway ? QStringLiteral("Locks as soon as Corvane leaves the screen")
                                    : QStringLiteral("Locks after 5 minutes away"),
                   w.hasPin && w.lockWhenAway, std::move(awayToggle)),
         tapRow(ShellGlyph::history, QStringLiteral("Auto-lock timer"),
                QStringLiteral("Lock after ") + QString::number(w.autoLockMinutes) + QStringLiteral(" minute(s)"),
                shell_tab::chevron(),
                [self] {
                    // The returned task is dropped on purpose: a QCoro task starts at once and
                    // runs on without its handle. Nobody waits for it, so the coroutine has to
                    // cope by itself with the screen going away.
                    if (self) self->pickAutoLock();
                }),
         tapRow(ShellGlyph::lock, QStringLiteral("Vault security"),
                w.vaultPersists ? QStringLiteral("AES-256 \u00B7 Secure Storage") : QStringLiteral("Session only \u00B7 Not persisted"),
                info,
                [self] {
                    if (self) self->showVaultSecurityInfo();
                })},
        QStringLiteral("securityControlsCard")));
    if (!w.hasPin) {
        // A lock setting without a PIN would otherwise look as if it protected something.
        column->addWidget(shell_tab::label(QStringLiteral("Without a PIN nothing locks: the auto-lock timer and lock on background "
                                                          "take effect once a PIN is set."),
                                           Theme::current().bodySmall.withColor(muted()), QStringLiteral("securityNoPinNotice"), true));
    }

    QWidget* backupRow = nullptr;
    const auto open = [self] {
        if (self) self->openBackup();
    };
    // The wallet kind is tested before the reminder, because a private-key wallet has no seed to
    // back up: it gets the information row without a tap action even if the reminder flag is set.
    if (!w.isHdWallet) {
        auto* icon = new IconView(Glyph::infoOutline, 20, muted());
        icon->setObjectName(QStringLiteral("seedBackupInfo"));
        backupRow = tapRow(ShellGlyph::key, QStringLiteral("Seed backup status"),
                           QStringLiteral("Private-key wallet (seed flow unavailable)"), icon, {});
    } else if (w.shouldShowBackupReminder) {
        // The button and the row around it run the same action, so a tap beside the button opens
        // the backup screen too.
        auto* backupNow = new FilledButton(QStringLiteral("Backup now"), open, FilledButton::Variant::tonal);
        backupNow->setObjectName(QStringLiteral("seedBackupNow"));
        backupRow = tapRow(ShellGlyph::key, QStringLiteral("Seed backup status"), QStringLiteral("Not confirmed"), backupNow, open);
    } else {
        auto* check = new IconView(Glyph::checkCircle, 22, green());
        check->setObjectName(QStringLiteral("seedBackupConfirmed"));
        backupRow = tapRow(ShellGlyph::key, QStringLiteral("Seed backup status"), QStringLiteral("Confirmed"), check, open);
    }
    column->addWidget(cardOf({backupRow}, QStringLiteral("seedBackupCard")));

    m_holder->insertWidget(0, m_content);
    // A widget added to a parent that is already visible does not appear at once by itself, which
    // matters for every rebuild after the page is on screen.
    m_content->show();
}

// Opens the registered backup screen on the navigator this widget sits in; outside a navigator it
// does nothing.
void SecuritySettingsScreen::openBackup()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    openScreen(ScreenRegistry::instance().backupRecoveryScreen, QPointer<Navigator>(navigator), QPointer<QWidget>(this));
}

// Authenticates first, then offers the choices in a sheet and stores the one tapped. The three
// waits split it into parts: after the first the screen is still needed, after the second only the
// wallet is.
QCoro::Task<void> SecuritySettingsScreen::pickAutoLock()
{
    if (m_picking || !m_wallet) co_return;
    QPointer<SecuritySettingsScreen> self(this);
    // A copy outside the screen's members, because the last step runs after the sheet closes, when
    // `m_wallet` may have been destroyed along with the screen.
    QPointer<WalletProvider> wallet = m_wallet;
    // Covers the authentication prompt: a second tap on the row while it is open returns at once.
    // It is released before the sheet is shown.
    m_picking = true;
    auto asking = wallet->authenticateForSensitiveOperation(QStringLiteral("Authenticate to change auto-lock settings"));
    const bool allowed = co_await std::move(asking);
    // Has to come before the flag is cleared, since `m_picking` is a member of a screen that may
    // be gone by now.
    if (!self) co_return;
    m_picking = false;
    if (!allowed) {
        WalletSnackBar::error(this, QStringLiteral("Authentication required to change this setting"));
        co_return;
    }
    OverlayHost* host = OverlayHost::of(this);
    if (!host || !wallet) co_return;

    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("autoLockSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #3A4A66; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    const int current = wallet->autoLockMinutes();
    for (const int minutes : autoLockChoices()) {
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        line->addWidget(shell_tab::label(minutesText(minutes), t.bodyMedium.withWeight(600), QStringLiteral("autoLockChoiceText")), 1);
        if (minutes == current) {
            auto* check = new IconView(Glyph::checkCircle, 20, green());
            check->setObjectName(QStringLiteral("autoLockChoiceCheck"));
            line->addWidget(check);
        }
        QWidget* row = shell_tab::tappableRow(
            content,
            [body, minutes] {
                // The tapped minutes become the overlay's result, which the coroutine below is
                // waiting for. `body` can be captured as a plain pointer because the row is its
                // child and cannot outlive it.
                if (Overlay* overlay = Overlay::of(body)) overlay->close(minutes);
            },
            minutesText(minutes));
        row->setObjectName(QStringLiteral("autoLockChoice"));
        column->addWidget(row);
    }
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    Overlay* sheet = host->showSheet(new BottomSheetCard(body), options);
    auto closing = detail::CompletionAwaiter(sheet, &Overlay::completed);
    const QVariant chosen = co_await std::move(closing);
    // A tap on 15 arrives as an int and is stored; a close that brings no int leaves the setting
    // unchanged. Nothing here touches the screen, so `self` needs no test.
    if (!chosen.isValid() || chosen.typeId() != QMetaType::Int || !wallet) co_return;
    auto storing = settings_blocks::runQuietly(wallet->setAutoLockMinutes(chosen.toInt()));
    co_await std::move(storing);
}

// Off still means a lock, after five minutes instead of at once. `watch` reads the value back the
// same way: `immediately` shows as on, `fiveMinutes` as off.
void SecuritySettingsScreen::setLockWhenAway(bool on)
{
    AppLockService::instance().setAutoLockInterval(on ? AppAutoLockInterval::immediately : AppAutoLockInterval::fiveMinutes);
}

// Builds the sheet for setting or changing a PIN. The mode is fixed when it opens: with a PIN in
// place it gets the extra `pinOld` field, and `savePin` later tells the mode from that field. The
// object names given here are the keys by which `savePin` finds the inputs and the error label, so
// the two must be changed together.
void SecuritySettingsScreen::openPinSheet()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    const bool changing = AppLockService::instance().hasPin();
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("pinSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(changing ? QStringLiteral("Change PIN") : QStringLiteral("Set PIN"),
                                       t.titleLarge.withWeight(700), QStringLiteral("pinSheetTitle")));
    const auto field = [&](const QString& label, const QString& name) {
        auto* f = new WalletTextField(label, QStringLiteral("6 digits"));
        f->setMaxLength(6);
        f->edit()->setObjectName(name);
        f->edit()->setEchoMode(QLineEdit::Password);
        // The pattern allows up to six digits so that unfinished input can be typed: "123" is
        // accepted on the way, "12a" is refused. The validator belongs to the line edit and is
        // destroyed with it.
        f->edit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), f->edit()));
        column->addWidget(f);
    };
    if (changing) field(QStringLiteral("Current PIN"), QStringLiteral("pinOld"));
    field(QStringLiteral("New PIN"), QStringLiteral("pinNew"));
    field(QStringLiteral("Repeat the new PIN"), QStringLiteral("pinRepeat"));
    QLabel* error = shell_tab::label(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)),
                                     QStringLiteral("pinSheetError"), true);
    // Hidden so that it takes no room until `savePin` has a message to put in it.
    error->hide();
    column->addWidget(error);
    QPointer<SecuritySettingsScreen> self(this);
    QPointer<QWidget> sheet(body);
    auto* save = new FilledButton(QStringLiteral("Save PIN"), [self, sheet] {
        if (self && sheet) self->savePin(sheet);
    });
    save->setObjectName(QStringLiteral("pinSave"));
    column->addWidget(save);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    host->showSheet(new BottomSheetCard(body), options);
}

// Checks the entries, hands them to the lock service and then closes the sheet or shows the reason
// in it. The sheet pointer is taken by value: the coroutine keeps its own copy while it waits,
// even if the button's handler is destroyed with the sheet.
QCoro::Task<void> SecuritySettingsScreen::savePin(QPointer<QWidget> sheet)
{
    if (m_savingPin || !sheet) co_return;
    QPointer<SecuritySettingsScreen> self(this);
    const auto text = [&](const char* name) {
        auto* edit = sheet->findChild<QLineEdit*>(QLatin1String(name));
        // A missing field reads as empty text, which is what `oldPin` gets when a first PIN is
        // being set.
        return edit ? edit->text() : QString();
    };
    const auto fail = [&](const QString& message) {
        // The user may have dismissed the sheet during the wait; the message then has nowhere to
        // go and is dropped.
        if (!sheet) return;
        if (auto* error = sheet->findChild<QLabel*>(QStringLiteral("pinSheetError"))) {
            error->setText(message);
            error->show();
        }
    };
    QString oldPin = text("pinOld");
    QString newPin = text("pinNew");
    const bool changing = sheet->findChild<QLineEdit*>(QStringLiteral("pinOld")) != nullptr;
    // Compared before the service is asked, so a slip in the repeated PIN is not passed on as an
    // attempt with the current one. It also comes before the busy flag is set, so this return has
    // nothing to reset.
    if (newPin != text("pinRepeat")) {
        fail(QStringLiteral("The PINs do not match"));
        co_return;
    }
    // Keeps a second tap on the save button from starting another change while this one waits.
    // Both outcomes below release it, so the user can try again after a failure.
    m_savingPin = true;
    bool done = false;
    QString failure;
    try {
        if (changing) {
            auto replacing = AppLockService::instance().changePin(oldPin, newPin);
            done = co_await std::move(replacing);
            // `changePin` reports a refusal as false, without a reason. The remaining lockout
            // supplies it: above zero means too many attempts, zero means the PIN was wrong.
            if (!done) failure = AppLockService::instance().lockoutRemaining().count() > 0 ? QStringLiteral("Too many attempts")
                                                                                            : QStringLiteral("Wrong PIN");
        } else {
            auto setting = AppLockService::instance().setPin(newPin);
            co_await std::move(setting);
            // `setPin` returns no result: getting here without an exception is the success.
            done = true;
        }
    } catch (const AppError& e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("The PIN could not be stored");
    }
    oldPin.fill(u'\0');
    newPin.fill(u'\0');
    if (!self) co_return;
    m_savingPin = false;
    if (!done) {
        // The sheet stays open with what was typed, so the entry can be corrected in place.
        fail(failure);
        co_return;
    }
    // The sheet may already be gone although the PIN was stored, so closing it is optional while
    // the success message below is shown either way.
    if (sheet) {
        if (Overlay* overlay = Overlay::of(sheet)) overlay->close();
    }
    WalletSnackBar::success(this, changing ? QStringLiteral("PIN changed") : QStringLiteral("PIN set"));
}

// Leaves the authentication to the lock service and reports the outcome. The rows are not touched
// here: they go back to "Set PIN" when the service signals its change and `follow` finds `hasPin`
// false.
QCoro::Task<void> SecuritySettingsScreen::removePin()
{
    QPointer<SecuritySettingsScreen> self(this);
    auto removing = AppLockService::instance().removePin();
    const bool removed = co_await std::move(removing);
    // The message needs this widget, so a screen closed during the wait ends it silently, whatever
    // the outcome.
    if (!self) co_return;
    if (!removed) {
        WalletSnackBar::error(this, QStringLiteral("Authentication required to change this setting"));
        co_return;
    }
    WalletSnackBar::success(this, QStringLiteral("PIN removed"));
}

// Explains in a dialog where the wallet's secrets are kept. The storage mode is asked of the
// wallet at the tap, not taken from the snapshot, so the text fits the state at that moment.
void SecuritySettingsScreen::showVaultSecurityInfo()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host || !m_wallet) return;
    const AppTheme& t = Theme::current();
    const bool persists = !m_wallet->isVaultInVolatileMode();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("vaultSecurityDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(shell_tab::label(QStringLiteral("Vault security"), t.titleLarge.withWeight(700), QStringLiteral("vaultDialogTitle")));
    column->addWidget(shell_tab::label(
        persists ? QStringLiteral("Your wallet secrets are stored encrypted and the encryption key is protected by the device "
                                  "secure storage (Keychain / Keystore).")
                 : QStringLiteral("This device/platform does not currently support secure storage. Secrets are kept in memory "
                                  "for this session only and will be cleared when the app closes."),
        t.bodyMedium.withColor(muted()), QStringLiteral("vaultDialogText"), true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The button is a child of `body`, so the plain pointer is valid whenever the handler can run.
    auto* ok = new FilledButton(QStringLiteral("OK"), [body] {
        if (Overlay* overlay = Overlay::of(body)) overlay->close();
    });
    ok->setObjectName(QStringLiteral("vaultDialogOk"));
    buttons->addWidget(ok);
    column->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(360);
    host->showDialog(dialog);
}

} // namespace corvane
