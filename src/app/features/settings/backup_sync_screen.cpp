/*
 * Builds a settings page with two cards: one writes contacts and custom tokens to a
 * password-encrypted file and shares it, the other restores them from pasted text. Both flows are
 * coroutines that ask through modal dialogs, hand the data to the backup service and report
 * through a snack bar. Each flow has its own busy flag, raised once the password is given and
 * cleared at the end, and updateCards turns the flags into spinners. The page can be destroyed
 * while a flow waits, so the flows hold a guarded pointer to it and check that before they touch
 * members again.
 */
#include "features/settings/backup_sync_screen.h"

#include "core/export/export_files.h"
#include "core/sync/wallet_backup_service.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/backup_dialogs.h"
#include "platform/clock.h"
#include "platform/share_service.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The palette values are packed colour numbers. fromRgba keeps their alpha, which QColor's
// constructor from QRgb would ignore.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }

/// An icon in a square tinted with its own colour.
class TintedIcon : public QWidget {
public:
    TintedIcon(UiIcon icon, QColor color) : m_icon(std::move(icon)), m_color(std::move(color)) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(box, WalletUiColors::at(m_color, 0.16));
        // The 44-pixel square inset by 11 on each side leaves the icon an area of 22 by 22.
        m_icon.paint(p, QRectF(rect()).adjusted(11, 11, -11, -11), m_color);
    }

private:
    UiIcon m_icon;
    QColor m_color;
};

// Ends the dialog that contains body. The result given here is what showModal hands to its caller,
// so a button handler must store further data before it calls this. Does nothing when body is not
// inside an overlay.
void closeOverlayOf(QWidget* body, const QVariant& result)
{
    if (Overlay* overlay = Overlay::of(body)) overlay->close(result);
}

// Dialog defaults with dismissal turned off, so that the answer comes from one of the dialog's own
// buttons.
Overlay::Options modal()
{
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.dismissible = false;
    return options;
}

// Shows the dialog and suspends until its overlay completes, then returns the value the overlay
// was closed with. The callers read that value with toBool, and an invalid QVariant reads as
// false, so an ending without a value counts as a cancel.
QCoro::Task<QVariant> showModal(OverlayHost* host, QWidget* dialog, Overlay::Options options)
{
    Overlay* overlay = host->showDialog(dialog, options);
    // Created before the first suspension: control does not return to the event loop between
    // showing the dialog and listening for its end.
    auto closing = detail::CompletionAwaiter(overlay, &Overlay::completed);
    const QVariant result = co_await std::move(closing);
    co_return result;
}

} // namespace

/// `_BackupActionCard`: icon, title, description and a full-width button that shows a
/// spinner in place of its label while its own flag is set.
class BackupSyncScreen::ActionCard : public QWidget {
public:
    // The name is also the prefix for the object names of the parts: "backupExport" gives
    // "backupExportTitle", "backupExportDescription", "backupExportButton" and
    // "backupExportSpinner". Changing it renames them all.
    ActionCard(UiIcon icon, const QColor& accent, const QString& title, const QString& description,
               const QString& buttonLabel, std::function<void()> action, const QString& name)
        : m_label(buttonLabel), m_action(std::move(action))
    {
        setObjectName(name);
        const AppTheme& t = Theme::current();
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(new TintedIcon(std::move(icon), accent), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(shell_tab::label(title, t.titleMedium.withWeight(700), name + QStringLiteral("Title")));
        texts->addWidget(shell_tab::label(description, t.bodyMedium.withColor(muted()), name + QStringLiteral("Description"), true));
        head->addLayout(texts, 1);
        column->addLayout(head);
        m_button = new FilledButton(buttonLabel, m_action);
        m_button->setObjectName(name + QStringLiteral("Button"));
        m_button->setMinimumHeight(44);
        m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // This layout belongs to the button itself, so the spinner sits inside the button, centred
        // where the label is otherwise drawn.
        auto* buttonRow = new QHBoxLayout(m_button);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        m_spinner = new ProgressRing(18);
        m_spinner->setObjectName(name + QStringLiteral("Spinner"));
        m_spinner->hide();
        buttonRow->addWidget(m_spinner, 0, Qt::AlignCenter);
        column->addWidget(m_button);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AppCard(body));
    }

    // Switches between the two looks of the button. While busy the handler is replaced by an empty
    // function, so a press cannot start the action again; afterwards the stored handler and label
    // are put back. Repeating a call with the same value leaves the same state.
    void setBusy(bool busy)
    {
        m_button->setOnPressed(busy ? std::function<void()>() : m_action);
        // The visible text is empty while busy, so the accessible name keeps the button
        // identifiable to assistive tools.
        m_button->setAccessibleName(m_label);
        m_spinner->setVisible(busy);
        // The label gives way to the spinner.
        m_button->setText(busy ? QString() : m_label);
    }
    FilledButton* button() const { return m_button; }

private:
    // Kept here because the button's own text is cleared while busy and could not be read back
    // from it.
    QString m_label;
    // The handler setBusy restores after a run.
    std::function<void()> m_action;
    FilledButton* m_button = nullptr;
    ProgressRing* m_spinner = nullptr;
};

// Lays out the page once: app bar, information box, the two action cards and the tips. Later
// changes of state reach the page through the cards.
BackupSyncScreen::BackupSyncScreen(ProviderGraph& graph, QWidget* parent)
    : QWidget(parent), m_service(std::make_unique<WalletBackupService>()), m_wallet(&graph.walletProvider())
{
    setObjectName(QStringLiteral("backupSyncScreen"));
    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Backup & Sync"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("backupSyncScroll"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(16);

    // The information box.
    auto* info = new QWidget;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(12);
    infoRow->addWidget(shell_tab::glyphLabel(ShellGlyph::shield, green(), 28), 0, Qt::AlignTop);
    auto* infoTexts = new QVBoxLayout;
    infoTexts->setSpacing(4);
    infoTexts->addWidget(shell_tab::label(QStringLiteral("Your keys stay on device"), t.titleMedium.withWeight(700),
                                          QStringLiteral("backupInfoTitle")));
    infoTexts->addWidget(shell_tab::label(QStringLiteral("Backups include only your contacts and custom tokens. Seed "
                                                         "phrases and private keys are never included."),
                                          t.bodyMedium.withColor(muted()), QStringLiteral("backupInfoText"), true));
    infoRow->addLayout(infoTexts, 1);
    AppCardParams infoParams;
    infoParams.color = WalletUiColors::at(green(), 0.08);
    column->addWidget(new AppCard(info, infoParams));

    // The guard turns a press into a no-op once the page is gone. The tasks returned by
    // startExport and startImport are dropped: a QCoro task starts at once and runs on without its
    // handle, so nobody waits for its outcome and each flow has to report its own errors.
    QPointer<BackupSyncScreen> self(this);
    m_exportCard = new ActionCard(
        Glyph::arrowUp, WalletUiColors::primary(), QStringLiteral("Export Backup"),
        QStringLiteral("Create an encrypted backup of your contacts and custom tokens. Protected with a password you choose."),
        QStringLiteral("Export Now"), [self] { if (self) self->startExport(); }, QStringLiteral("backupExport"));
    m_importCard = new ActionCard(
        Glyph::arrowDown, green(), QStringLiteral("Import Backup"),
        QStringLiteral("Restore contacts and custom tokens from a previously exported backup file."),
        QStringLiteral("Import Backup"), [self] { if (self) self->startImport(); }, QStringLiteral("backupImport"));
    column->addWidget(m_exportCard);
    column->addWidget(m_importCard);

    column->addWidget(shell_tab::label(QStringLiteral("Tips"), t.titleMedium.withWeight(700), QStringLiteral("backupTipsTitle")));
    for (const QString& tip : {QStringLiteral("Store your backup file in a safe location (cloud storage, USB drive)."),
                               QStringLiteral("Use a strong, unique password \u2014 lose it and the backup is unrecoverable."),
                               QStringLiteral("Re-export after adding new contacts or custom tokens.")}) {
        column->addWidget(shell_tab::label(QStringLiteral("\u2022 ") + tip, t.bodyMedium.withColor(muted()),
                                           QStringLiteral("backupTip"), true));
    }
    // Takes up the spare height, so the content stays at the top of a tall window.
    column->addStretch(1);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    // Both cards must exist by now, because updateCards dereferences them without a check.
    updateCards();
}

// Defined here, where WalletBackupService is a complete type, as deleting m_service requires.
BackupSyncScreen::~BackupSyncScreen() = default;

// Year, month and day are zero-padded and in that order, so the names sort by date. Two exports on
// the same local day get the same name.
QString BackupSyncScreen::fileNameFor(const QDate& localDate)
{
    return QStringLiteral("corvane_backup_") + localDate.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".cvbak");
}

// Names only the kinds that were restored. With 3 contacts and 2 tokens it gives "Import complete
// — restored 3 contact(s) and 2 custom token(s)."; with 3 and 0 the token part and the "and" are
// left out; with 0 and 0 it gives "Import finished."
QString BackupSyncScreen::formatImportSummary(int contactsImported, int customTokensImported)
{
    QStringList parts;
    if (contactsImported > 0) parts.append(QString::number(contactsImported) + QStringLiteral(" contact(s)"));
    if (customTokensImported > 0) parts.append(QString::number(customTokensImported) + QStringLiteral(" custom token(s)"));
    if (parts.isEmpty()) return QStringLiteral("Import finished.");
    return QStringLiteral("Import complete \u2014 restored ") + parts.join(QStringLiteral(" and ")) + u'.';
}

// Copies the two flags to the cards; call it after changing either. The flags are independent, so
// a running export does not put the import card into its busy state.
void BackupSyncScreen::updateCards()
{
    m_exportCard->setBusy(m_exporting);
    m_importCard->setBusy(m_importing);
}

// Asks for a password, loads contacts and tokens, has the service encrypt them, writes the text to
// a file and offers that file for sharing. Both lists are loaded only after the password is given,
// so they hold the data as it is then.
QCoro::Task<void> BackupSyncScreen::startExport()
{
    if (m_exporting) co_return;
    QPointer<BackupSyncScreen> self(this);
    auto asking = askPassword(QStringLiteral("Encrypt & Export"),
                              QStringLiteral("Choose a strong password to encrypt your backup. You will need it to restore."),
                              QStringLiteral("Set Backup Password"));
    std::optional<SecretBytes> password = co_await std::move(asking);
    if (!self || !password) co_return;
    // Raised only after the password dialog, so cancelling leaves nothing to reset. From here on
    // the early returns are taken only when the page no longer exists; every other path reaches
    // the reset at the end.
    m_exporting = true;
    updateCards();
    try {
        auto loadingContacts = m_contacts.loadContacts();
        QList<WalletContactModel> contacts = co_await std::move(loadingContacts);
        // Checked after each load because the next step reads a member, and that would touch freed
        // memory if the page was closed during the wait.
        if (!self) co_return;
        auto loadingTokens = m_service->loadCustomTokenEntriesForBackup();
        QList<BackupCustomTokenEntry> tokens = co_await std::move(loadingTokens);
        if (!self) co_return;
        // The lists and the password are moved into the export, so none of them may be used after
        // this line.
        auto exporting = m_service->exportBackup(std::move(contacts), std::move(tokens), std::move(*password));
        const QString text = co_await std::move(exporting);
        // One clock reading supplies both the file name and the day in the share title, so the two
        // agree even around midnight.
        const QDate date = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::LocalTime).date();
        if (!self) co_return;
        // A private folder: a fixed name in the shared temporary folder could follow a planted link.
        m_lastExportPath = ExportFiles::writeFile(ExportFiles::privateTemporaryDirectory(), fileNameFor(date), text);
        const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
        auto sharing = ShareService::instance().shareFiles(
            {m_lastExportPath}, QStringLiteral("Keep this backup file safe. You will need your password to restore it."),
            QStringLiteral("Corvane Backup ") + day);
        co_await std::move(sharing);
        if (!self) co_return;
        WalletSnackBar::success(this, QStringLiteral("Backup exported successfully"));
    } catch (const BackupLimitError& refused) {
        // Nothing was written: say what would make the file unrestorable.
        if (self) WalletSnackBar::error(this, refused.message());
    } catch (...) {
        // An exception can also arrive after the page has gone, so the guard is needed in the
        // handlers too.
        if (self) WalletSnackBar::error(this, QStringLiteral("Export failed. Please try again."));
    }
    // Reached after a success and after either handler, so a failed export also makes the card
    // usable again.
    if (!self) co_return;
    m_exporting = false;
    updateCards();
}

// Takes the pasted text, checks its form, asks for the password and lets the service restore the
// data. A single snack bar then tells how it went.
QCoro::Task<void> BackupSyncScreen::startImport()
{
    if (m_importing) co_return;
    QPointer<BackupSyncScreen> self(this);
    auto pasting = askBackupBlob();
    const std::optional<QString> pasted = co_await std::move(pasting);
    // A cancelled dialog and a blank paste both end here without a message, before the card turns
    // busy.
    if (!self || !pasted || pasted->trimmed().isEmpty()) co_return;
    const QString text = pasted->trimmed();
    // This check needs only the text, so unusable data is refused before the user is asked for a
    // password. Whether the password fits is found out later, by importBackup.
    if (!WalletBackupService::verifyBackupIntegrity(text)) {
        WalletSnackBar::error(this, WalletBackupService::kInvalidBackupFileMessage);
        co_return;
    }
    auto asking = askPassword(QStringLiteral("Decrypt & Import"),
                              QStringLiteral("Enter the password you used when exporting this backup."),
                              QStringLiteral("Enter Backup Password"));
    std::optional<SecretBytes> password = co_await std::move(asking);
    if (!self || !password) co_return;
    m_importing = true;
    updateCards();
    try {
        // The service can call this during the import to ask about trusted marks. If the page is
        // gone the answer is false, so the marks are not kept. The captured pointer is read only
        // before the wait; after it the coroutine uses nothing but its local result.
        WalletBackupService::TrustQuestion ask = [self](int count) -> QCoro::Task<bool> {
            if (!self) co_return false;
            auto question = self->askKeepTrust(count);
            const bool keep = co_await std::move(question);
            co_return keep;
        };
        auto importing = m_service->importBackup(text, std::move(*password), std::move(ask));
        const BackupImportResult result = co_await std::move(importing);
        if (!self) co_return;
        const QString summary = formatImportSummary(result.contactsImported, result.customTokensImported);
        // Chooses the message from three facts: success, the imported count and the warnings. 5
        // contacts without warnings show the plain summary as a success; 5 with 2 warnings show
        // "Import complete — restored 5 contact(s). 2 item(s) skipped or downgraded."; success
        // with a count of 0 is a warning that nothing was restored. Without success the first
        // warning is shown as the error, or a general text when there is none.
        if (result.success && result.importedCount > 0 && result.warnings.isEmpty()) {
            WalletSnackBar::success(this, summary);
        } else if (result.success && result.importedCount > 0) {
            WalletSnackBar::warning(this, summary + u' ' + QString::number(result.warnings.size()) +
                                              QStringLiteral(" item(s) skipped or downgraded."));
        } else if (result.success) {
            WalletSnackBar::warning(this, result.warnings.isEmpty()
                                              ? QStringLiteral("Import finished, but no supported data was restored.")
                                              : result.warnings.first() + QStringLiteral(" No supported data was restored."));
        } else {
            WalletSnackBar::error(this, result.warnings.isEmpty()
                                            ? QStringLiteral("Import failed \u2014 wrong password or corrupt backup.")
                                            : result.warnings.first());
        }
        // Restored tokens show at once, not at the wallet's next load.
        if (result.customTokensImported > 0 && m_wallet) m_wallet->reloadChainTokenSets();
    } catch (...) {
        if (self) WalletSnackBar::error(this, QStringLiteral("Import failed. Please try again."));
    }
    // An import that reports no success does not have to throw, so that outcome passes through
    // here as well as the exceptions.
    if (!self) co_return;
    m_importing = false;
    updateCards();
}

// Shows a password form and returns what was typed, or nothing when there is no overlay host, the
// user cancels or the page disappears during the wait. Callers therefore treat an empty result as
// a quiet stop, not an error.
QCoro::Task<std::optional<SecretBytes>> BackupSyncScreen::askPassword(QString confirmLabel, QString message, QString title)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return std::nullopt;
    QPointer<BackupSyncScreen> self(this);
    const AppTheme& t = Theme::current();
    // The button label decides the form. "Encrypt & Export" contains "Encrypt" and gets a second
    // field; "Decrypt & Import" does not, and gets one. Rewording a label at the call site can
    // therefore add or remove the confirmation.
    const bool withConfirm = confirmLabel.contains(QLatin1String("Encrypt"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("backupPasswordDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(title, t.titleLarge.withWeight(700), QStringLiteral("backupPasswordTitle")));
    column->addWidget(shell_tab::label(message, t.bodyMedium.withColor(muted()), QStringLiteral("backupPasswordMessage"), true));
    QLineEdit* password = backup_dialogs::secretEdit(QStringLiteral("Password"), QStringLiteral("backupPassword"));
    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("backupPasswordToggle"));
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setIcon(shell_tab::glyphIcon(ShellGlyph::eye, 20));
    toggle->setToolTip(QStringLiteral("Show password"));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    fieldRow->addWidget(password, 1);
    fieldRow->addWidget(toggle);
    column->addLayout(fieldRow);
    auto* error = shell_tab::label(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)),
                                   QStringLiteral("backupPasswordError"), true);
    error->hide();
    column->addWidget(error);
    // Stays null when no confirmation is asked for. The handlers below capture this pointer by
    // value, so it has to be set before they are created, and each use tests it.
    QLineEdit* confirm = nullptr;
    if (withConfirm) {
        confirm = backup_dialogs::secretEdit(QStringLiteral("Confirm Password"), QStringLiteral("backupPasswordConfirm"));
        column->addWidget(confirm);
    }
    // The dialog body is the context object, so the connection ends with the dialog and the
    // captured widgets are not used after it.
    QObject::connect(toggle, &QToolButton::clicked, body, [password, confirm, toggle] {
        // The current echo mode of the first field serves as the state, so no separate flag can
        // get out of step. Both fields are then set to the same mode.
        const bool show = password->echoMode() == QLineEdit::Password;
        for (QLineEdit* edit : {password, confirm})
            if (edit) edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(shell_tab::glyphIcon(show ? ShellGlyph::eyeOff : ShellGlyph::eye, 20));
        toggle->setToolTip(show ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    });
    // Editing either field hides the last complaint, which no longer describes what is typed.
    auto clearError = [error] { error->hide(); };
    QObject::connect(password, &QLineEdit::textChanged, body, clearError);
    if (confirm) QObject::connect(confirm, &QLineEdit::textChanged, body, clearError);

    // Shared by the button handler, which fills it, and this coroutine, which reads it after the
    // dialog has closed. The password thus travels outside the overlay's result, which carries
    // only true or false, and nothing is read from the fields after the wait.
    auto answer = std::make_shared<std::optional<SecretBytes>>();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(shell_tab::dialogCancelButton([body] { closeOverlayOf(body, false); }, QStringLiteral("backupPasswordCancel")));
    // Checks the length first, then the match. A failed check shows its message and returns
    // without closing, so the dialog stays open for another try.
    auto* ok = new FilledButton(confirmLabel, [body, password, confirm, error, answer] {
        // Counted as typed: spaces are part of a password.
        const QString typed = password->text();
        // size counts UTF-16 units, so 7 letters are refused and 8 accepted, while a character
        // outside the basic plane, such as many emoji, counts as 2. The same limit applies when
        // importing.
        if (typed.size() < 8) {
            error->setText(QStringLiteral("Password must be at least 8 characters"));
            error->show();
            return;
        }
        if (confirm && confirm->text() != typed) {
            error->setText(QStringLiteral("Passwords do not match"));
            error->show();
            return;
        }
        *answer = backup_dialogs::takeSecret(password, false);
        // takeSecret is given only the first field, so the repeated password is cleared from the
        // second one here.
        if (confirm) confirm->clear();
        // Must come last: closing completes the overlay, and the waiting coroutine then expects
        // the answer to be filled.
        closeOverlayOf(body, true);
    });
    ok->setObjectName(QStringLiteral("backupPasswordConfirmButton"));
    buttons->addWidget(ok);
    column->addLayout(buttons);

    auto showing = showModal(host, backup_dialogs::card(body), modal());
    const QVariant result = co_await std::move(showing);
    // Cancel closes with false. The page is checked as well, so no password is handed on to a flow
    // whose page has gone.
    if (!self || result.toBool() != true || !*answer) co_return std::nullopt;
    // One star goes through the shared pointer, the other through the optional. Moving takes the
    // secret out of the holder that the button handler also shares.
    co_return std::move(**answer);
}

// Returns nothing on cancel or without an overlay host, and the trimmed text on Continue. That
// text may be empty, since the dialog does not validate it; startImport handles both cases.
QCoro::Task<std::optional<QString>> BackupSyncScreen::askBackupBlob()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return std::nullopt;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("backupPasteDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Paste Backup Data"), t.titleLarge.withWeight(700), QStringLiteral("backupPasteTitle")));
    column->addWidget(shell_tab::label(QStringLiteral("Paste the contents of your .cvbak backup file below."),
                                       t.bodyMedium.withColor(muted()), QStringLiteral("backupPasteMessage"), true));
    QPlainTextEdit* field = backup_dialogs::monospaceEdit(5, QStringLiteral("backupPasteField"));
    field->setPlaceholderText(QStringLiteral("Paste backup data\u2026"));
    column->addWidget(field);
    auto answer = std::make_shared<QString>();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(shell_tab::dialogCancelButton([body] { closeOverlayOf(body, false); }, QStringLiteral("backupPasteCancel")));
    auto* ok = new FilledButton(QStringLiteral("Continue"), [body, field, answer] {
        *answer = field->toPlainText().trimmed();
        // The text is stored first, because the coroutine reads only the shared string once the
        // dialog has closed.
        closeOverlayOf(body, true);
    });
    ok->setObjectName(QStringLiteral("backupPasteContinue"));
    buttons->addWidget(ok);
    column->addLayout(buttons);
    auto showing = showModal(host, backup_dialogs::card(body, 420), modal());
    const QVariant result = co_await std::move(showing);
    // Only locals are used after the wait, so the page needs no check here; startImport makes it
    // before going on.
    if (result.toBool() != true) co_return std::nullopt;
    co_return *answer;
}

// Asks whether contacts marked as trusted in the backup keep that mark. True comes only from the
// "Keep trusted" button; a missing overlay host or an ending without a value gives false, so trust
// is never granted by default.
QCoro::Task<bool> BackupSyncScreen::askKeepTrust(int trustedCount)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return false;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("backupTrustDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Keep trusted marks?"), t.titleLarge.withWeight(700), QStringLiteral("backupTrustTitle")));
    column->addWidget(shell_tab::label(QStringLiteral("This backup marks %1 contact(s) as trusted. Trusted contacts skip the "
                                                      "large-send check. Keep them only if you made this backup yourself.")
                                           .arg(trustedCount),
                                       t.bodyMedium.withColor(muted()), QStringLiteral("backupTrustMessage"), true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* keep = new FilledButton(QStringLiteral("Keep trusted"), [body] { closeOverlayOf(body, true); },
                                  FilledButton::Variant::outlined);
    keep->setObjectName(QStringLiteral("backupTrustKeep"));
    // Sends the same false as an unanswered dialog. The import continues either way; the answer
    // concerns only the trusted marks.
    auto* untrusted = new FilledButton(QStringLiteral("Import as untrusted"), [body] { closeOverlayOf(body, false); });
    untrusted->setObjectName(QStringLiteral("backupTrustDrop"));
    buttons->addWidget(keep);
    buttons->addWidget(untrusted);
    column->addLayout(buttons);
    auto showing = showModal(host, backup_dialogs::card(body), modal());
    const QVariant result = co_await std::move(showing);
    co_return result.toBool() == true;
}

} // namespace corvane
