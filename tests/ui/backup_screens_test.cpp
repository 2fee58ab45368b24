// The backup and sync screen and the recovery phrase screen over real wallet state: reached
// from the program's own rows, their dialogs, the timed reveal and the saved backup file.
#include "core/security/secure_clipboard_service.h"
#include "core/sync/wallet_backup_service.h"
#include "core/vault_service.h"
#include "features/redesign/shell_bottom_bar.h"
#include "features/settings/backup_recovery_screen.h"
#include "features/settings/backup_sync_screen.h"
#include "features/settings/settings_screens_registration.h"
#include "platform/share_service.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include "support/drawn_layout_check.h"
#include "ui/home_shell_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace corvane::test {
namespace {

// Twelve words of which only the last differs, so a chip reading "12. junk" shows that the
// numbering follows the order of the phrase.
const QString kPhrase = QStringLiteral("test test test test test test test test test test test junk");
using Answer = ScriptedLocalAuthentication::Answer;

/// The share sheet of a test: remembers the files and their text as they were at the share.
class FileShare : public ShareService {
public:
    // The first two lists run in step: contents[i] is the text of paths[i]. Subjects has one entry
    // for each call, however many files it carried.
    QStringList paths;
    QStringList contents;
    QStringList subjects;
    // Sharing text succeeds but leaves no trace, so a test that looks at the lists sees shared
    // files alone.
    QCoro::Task<bool> shareText(QString, QString) override { co_return true; }
    QCoro::Task<bool> shareFiles(QStringList files, QString, QString subject) override
    {
        for (const QString& path : files) {
            QFile file(path);
            paths.append(path);
            // Read during the call, since the sender may remove the file afterwards. A file that
            // cannot be opened is recorded with empty text, which keeps the lists in step.
            contents.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
        }
        subjects.append(subject);
        co_return true;
    }
};

// Runs the two screens either alone in a host of their own, through open(), or inside the real
// shell. The helpers look into the top dialog first and record each notice, so a test can press,
// type and wait without holding on to widgets that a screen may rebuild.
class BackupScreensTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        share = std::make_shared<FileShare>();
        // Installed after the base set-up and before a screen exists, so an export in these tests
        // reaches the recording share.
        ShareService::install(share);
    }
    void TearDown() override
    {
        // The host goes first, because its screens hold a reference to the graph and its snack bar
        // connection writes into this fixture. The spin lets deferred deletions run before the
        // services are reset and the base class takes the rest down.
        host.reset();
        spinFor(10ms);
        SecureClipboardService::resetForTests();
        ShareService::install(nullptr);
        HomeShellTest::TearDown();
    }

    // Shows a fresh host with a screen of the given type on top and returns that screen. The
    // host's page tree owns it, so the pointer must not be used after the screen has been left or
    // the host replaced.
    template <typename Screen>
    Screen* open(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        // Without animations a page or dialog is in its final place at once, so clicks and
        // pictures do not catch it halfway.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // A snack bar can be gone before a test looks for it, so its text is kept in notices.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // A page below, so that leaving the screen has somewhere to go.
        host->navigator()->push(new Route([] { return new QWidget; }));
        host->navigator()->push(new WalletPageRoute([this] { return new Screen(*graph); }, QStringLiteral("Backup")));
        // The route builds its page through the factory, possibly later than the push, so the
        // screen is waited for.
        EXPECT_TRUE(spinUntil([&] { return host->findChild<Screen*>() != nullptr; }));
        spinFor(10ms);
        return host->findChild<Screen*>();
    }
    // The topmost overlay, or null when none is open; several may be stacked.
    Overlay* dialog() const
    {
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back();
    }
    // Searches the top dialog first and then the whole host, so a name used in both places gives
    // the dialog's widget. Null when neither has it, which some tests use to show that a field is
    // absent.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        if (Overlay* d = dialog())
            if (T* w = d->findChild<T*>(name)) return w;
        return host->findChild<T*>(name);
    }
    void click(QWidget* w)
    {
        // Spinning can delete the widget, so it is held by a guarded pointer and checked again
        // before the click. A failed assertion ends this helper only, not the test that called it.
        QPointer<QWidget> target(w);
        ASSERT_FALSE(target.isNull());
        spinFor(5ms);
        ASSERT_FALSE(target.isNull());
        // A disabled widget would swallow the click without a word; this names it instead.
        ASSERT_TRUE(target->isEnabled()) << target->objectName().toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        spinFor(15ms);
    }
    // Replaces the field's text with real key presses, so that whatever the dialog does while the
    // user types, such as removing an error, happens here too.
    void type(const QString& field, const QString& text)
    {
        auto* edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void paste(const QString& text)
    {
        auto* edit = find<QPlainTextEdit>(QStringLiteral("backupPasteField"));
        ASSERT_NE(edit, nullptr);
        edit->setPlainText(text);
    }
    // Compares whole texts, and notices is not emptied within a test. Waiting again for a text
    // that has already been shown would therefore succeed at once; a later step needs a notice
    // that differs.
    bool waitNotice(const QString& text) { return spinUntil([&] { return notices.contains(text); }); }
    QStringList shownTexts(QWidget* root) const
    {
        QStringList out;
        // A label counts only when it is visible and has an area, so text squeezed to nothing is
        // not taken as shown.
        for (QLabel* l : root->findChildren<QLabel*>())
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    // Checks the layout and saves a picture at three widths, named like backup_sync_720, then goes
    // back to the default size of open() so that the following steps meet the same layout as
    // before. An open dialog stays open and is drawn as well.
    void pictures(const QString& name)
    {
        for (const int width : {720, 900, 1280}) {
            host->resize(width, 1000);
            spinFor(20ms);
            EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << name.toStdString() << " " << width << ": "
                                                                    << drawnLayoutProblems(host.get()).join(u'\n').toStdString();
            savePicture(*host, QStringLiteral("%1_%2").arg(name).arg(width));
        }
        host->resize(900, 1000);
        spinFor(10ms);
    }
    // Puts the phrase into the vault and marks the wallet as HD. The address is a filler and is
    // not derived from the phrase, which is enough for tests that look at the phrase alone. Called
    // before open(), so the screen is built on this state.
    void makeHdWallet()
    {
        // The view points into a temporary byte array, which lives until the end of the whole
        // statement, the await included. Splitting the line would need a named array.
        await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8()))));
        WalletProviderTestAccess access{*wallet};
        access.setHdWallet(true);
        access.setAccounts({QStringLiteral("0x1111111111111111111111111111111111111111")});
        access.setAddress(QStringLiteral("0x1111111111111111111111111111111111111111"));
    }
    // Makes a real encrypted backup from JSON entries without going through the export screen, so
    // an import test can choose exactly what the file holds.
    QString backupOf(const QJsonArray& contacts, const QJsonArray& tokens, const QString& password)
    {
        QList<WalletContactModel> book;
        for (const QJsonValue& v : contacts) book.append(WalletContactModel::fromJson(v.toObject()));
        QList<BackupCustomTokenEntry> entries;
        for (const QJsonValue& v : tokens) entries.append(BackupCustomTokenEntry::fromJson(v.toObject()));
        return await(WalletBackupService().exportBackup(book, entries, SecretBytes(QByteArrayView(password.toUtf8()))));
    }

    // Shared with ShareService, which is given the same object, so what an export sends can be
    // read here.
    std::shared_ptr<FileShare> share;
    QStringList notices;
};

QJsonObject contactJson(const QString& address, const QString& label, bool trusted = false)
{
    return QJsonObject{{"chainId", 1}, {"address", address}, {"label", label}, {"isTrusted", trusted}};
}

/// A well-formed EVM address ending in `tail`; a restore skips what is not an address.
QString evm(const char* tail) { return QStringLiteral("0x") + QString::fromLatin1(tail).rightJustified(40, u'0'); }

// Names both the chain and its family, which an entry needs to be restored; the import test also
// builds one without them.
QJsonObject tokenJson(const QString& address)
{
    return QJsonObject{{"chainId", 1}, {"chainFamily", "evm"}, {"address", address}, {"symbol", "TK"}, {"name", "Token"}, {"decimals", 6}};
}

TEST_F(BackupScreensTest, TheProgramsRowsOpenBothScreens)
{
    // The settings rows find their screens in the registry, so registering comes before the shell
    // is made.
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.backupRecoveryScreen.isRegistered());
    EXPECT_FALSE(registry.backupRecoveryScreen.isReady()) << "its own module, loaded on first open";
    ASSERT_TRUE(registry.backupSyncScreen.isRegistered());

    // The pointer argument is passed as null and serves only to pick the screen type. Hidden pages
    // can stay in the tree, so a screen counts only while it is visible.
    auto shown = [this]<typename Screen>(Screen*) -> Screen* {
        for (Screen* s : host->findChildren<Screen*>())
            if (s->isVisible()) return s;
        return nullptr;
    };
    CorvaneRedesignShell& shell = makeShell();
    click(shell.bottomBar()->item(QStringLiteral("settings")));
    QWidget* row = nullptr;
    // The rows share one object name, so the right one is found by its accessible name, and polled
    // for because the settings page may still be loading.
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
            if (w->accessibleName() == QStringLiteral("Recovery Phrase") && w->isVisible()) row = w;
        return row != nullptr;
    }));
    click(row);
    ASSERT_TRUE(spinUntil([&] { return shown(static_cast<BackupRecoveryScreen*>(nullptr)) != nullptr; }));
    EXPECT_EQ(host->navigator()->routes().back()->name(), QStringLiteral("BackupRecoveryScreen"));
    EXPECT_TRUE(shownTexts(shown(static_cast<BackupRecoveryScreen*>(nullptr))).contains(QStringLiteral("Encrypted backup blob")));
    host->navigator()->pop();
    // The screen has to be gone before going on, so that the next page is not opened over one that
    // is still leaving.
    ASSERT_TRUE(spinUntil([&] { return shown(static_cast<BackupRecoveryScreen*>(nullptr)) == nullptr; }));

    // The second row is reached from the settings screen opened as a page of its own, not from the
    // shell's tab as above.
    await(openScreen(registry.settingsScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>()));
    // Cleared because the wait below ends as soon as row is set; the old pointer would end it at
    // once and the wrong row would be pressed.
    row = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
            if (w->accessibleName() == QStringLiteral("Backup & Sync") && w->isVisible()) row = w;
        return row != nullptr;
    }));
    click(row);
    ASSERT_TRUE(spinUntil([&] { return shown(static_cast<BackupSyncScreen*>(nullptr)) != nullptr; }));
    EXPECT_TRUE(shownTexts(shown(static_cast<BackupSyncScreen*>(nullptr))).contains(QStringLiteral("Your keys stay on device")));
}

TEST_F(BackupScreensTest, ExportChecksThePasswordAndSavesTheFileItShares)
{
    ContactsRepositoryImpl contacts;
    // One contact, so that the count read back from the exported file can be checked at the end.
    await(contacts.upsertContact(evm("aaa"), 1, QStringLiteral("Alice")));
    open<BackupSyncScreen>();
    pictures(QStringLiteral("backup_sync"));
    click(find(QStringLiteral("backupExportButton")));
    ASSERT_NE(find(QStringLiteral("backupPasswordDialog")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("backupPasswordConfirm")) != nullptr) << "an export asks twice";
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("backupPassword"))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("backupPassword"))->inputMethodHints() & Qt::ImhSensitiveData);
    pictures(QStringLiteral("backup_sync_password_dialog"));

    // Gives an empty text when the label is missing, hidden or without width, so "no error" means
    // that the user sees none.
    auto error = [this] {
        auto* label = find<QLabel>(QStringLiteral("backupPasswordError"));
        return label && label->isVisible() && label->width() > 0 ? label->text() : QString();
    };
    // Seven characters with the space, one short of the limit.
    type(QStringLiteral("backupPassword"), QStringLiteral("seven 7"));
    click(find(QStringLiteral("backupPasswordConfirmButton")));
    EXPECT_EQ(error(), QStringLiteral("Password must be at least 8 characters"));
    // Eight characters only if the trailing space counts, so this passes the length check because
    // the password is not trimmed.
    type(QStringLiteral("backupPassword"), QStringLiteral("eight 8 "));
    EXPECT_EQ(error(), QString()) << "typing removes the error";
    // Differs from the first field by the trailing space alone, and must be refused as a mismatch
    // for the same reason.
    type(QStringLiteral("backupPasswordConfirm"), QStringLiteral("eight 8"));
    click(find(QStringLiteral("backupPasswordConfirmButton")));
    EXPECT_EQ(error(), QStringLiteral("Passwords do not match"));
    // One toggle serves both fields, which is why the confirm field is the one looked at. Its tool
    // tip names what the next press will do.
    click(find(QStringLiteral("backupPasswordToggle")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("backupPasswordConfirm"))->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(find(QStringLiteral("backupPasswordToggle"))->toolTip(), QStringLiteral("Hide password"));
    type(QStringLiteral("backupPasswordConfirm"), QStringLiteral("eight 8 "));
    click(find(QStringLiteral("backupPasswordConfirmButton")));

    ASSERT_TRUE(waitNotice(QStringLiteral("Backup exported successfully")));
    // Taken from the test clock in local time, as the file name and the subject are; a date from
    // the real clock or in UTC could be another day.
    const QString date = QDateTime::fromMSecsSinceEpoch(clock->nowMs(), Qt::LocalTime).date().toString(QStringLiteral("yyyy-MM-dd"));
    ASSERT_EQ(share->paths.size(), 1);
    EXPECT_TRUE(share->paths[0].endsWith(QStringLiteral("/corvane_backup_") + date + QStringLiteral(".cvbak")));
    // The right file name is not enough: the file must not lie directly in the shared temporary
    // folder.
    EXPECT_FALSE(share->paths[0].startsWith(QDir::tempPath() + QStringLiteral("/corvane_backup_"))) << "a private folder";
    EXPECT_EQ(share->subjects, QStringList{QStringLiteral("Corvane Backup ") + date});
    // Proves that the shared text is a usable backup, opened with the password exactly as typed,
    // trailing space included.
    const BackupImportResult back =
        await(WalletBackupService().importBackup(share->contents[0], SecretBytes(QByteArrayView("eight 8 "))));
    EXPECT_EQ(back.contactsImported, 1);
    // The busy flag has to fall again after success, as it must after the refusal in the next
    // test.
    EXPECT_FALSE(host->findChild<BackupSyncScreen*>()->isExporting());
}

TEST_F(BackupScreensTest, AnExportItsImportWouldRefuseIsRefusedWithItsReasonAndNoFile)
{
    ContactsRepositoryImpl contacts;
    // 300 characters, over the limit of 256 that the notice names. The contact can be stored, but
    // a backup holding it could not be imported again.
    await(contacts.upsertContact(evm("aaa"), 1, QString(300, u'L')));
    open<BackupSyncScreen>();
    click(find(QStringLiteral("backupExportButton")));
    type(QStringLiteral("backupPassword"), QStringLiteral("eight 8 "));
    type(QStringLiteral("backupPasswordConfirm"), QStringLiteral("eight 8 "));
    click(find(QStringLiteral("backupPasswordConfirmButton")));
    // The contact is named by its place, counted from 1, and not by its label, which is the very
    // text that is too long.
    ASSERT_TRUE(waitNotice(
        QStringLiteral("Contact #1 has a label or address longer than 256 characters. Shorten it, then export again.")));
    EXPECT_TRUE(share->paths.isEmpty()) << "nothing is written or shared";
    EXPECT_FALSE(notices.contains(QStringLiteral("Backup exported successfully")));
    EXPECT_FALSE(host->findChild<BackupSyncScreen*>()->isExporting());
}

TEST_F(BackupScreensTest, ImportTellsEachOutcomeAndAsksAboutTrustedMarks)
{
    auto* screen = open<BackupSyncScreen>();
    // Runs one import through the dialogs. An empty password means that the text should be refused
    // before a password is asked for, so that step is left out.
    auto importText = [this](const QString& text, const QString& password) {
        click(find(QStringLiteral("backupImportButton")));
        paste(text);
        click(find(QStringLiteral("backupPasteContinue")));
        if (!password.isEmpty()) {
            ASSERT_NE(find(QStringLiteral("backupPasswordDialog")), nullptr);
            EXPECT_EQ(find(QStringLiteral("backupPasswordConfirm")), nullptr);
            type(QStringLiteral("backupPassword"), password);
            click(find(QStringLiteral("backupPasswordConfirmButton")));
        }
    };

    // Proper Base64 whose content is no backup, so the refusal has to come from looking at the
    // decoded bytes.
    importText(QString::fromLatin1(QByteArray(63, 'x').toBase64()), {});
    ASSERT_TRUE(waitNotice(QStringLiteral("Invalid backup file. The data may be corrupt.")));
    EXPECT_EQ(dialog(), nullptr) << "no password is asked for";

    const QString good = backupOf({contactJson(evm("1"), "One"), contactJson(evm("2"), "Two"), contactJson(evm("3"), "Three")},
                                  {tokenJson(evm("f1")), tokenJson(evm("f2"))}, QStringLiteral("password1"));
    // The file itself is sound, so the password dialog appears and the failure comes from
    // decrypting.
    importText(good, QStringLiteral("wrong-password"));
    ASSERT_TRUE(waitNotice(WalletBackupService::kDecryptionFailedMessage));
    // The blank in front and the line break at the end are what copying often adds; the import
    // must cope with both. The counts in the notice are the three contacts and two tokens put in
    // above.
    importText(QStringLiteral(" ") + good + QStringLiteral("\n"), QStringLiteral("password1"));
    ASSERT_TRUE(waitNotice(QStringLiteral("Import complete \u2014 restored 3 contact(s) and 2 custom token(s).")));
    EXPECT_FALSE(screen->isImporting());

    // Only the address is set, so the entry does not say which chain it belongs to. As it is the
    // sole content of the backup, the notice names the skipped token and also says that nothing
    // was restored.
    BackupCustomTokenEntry legacy;
    legacy.address = QStringLiteral("0xOld");
    const QString onlyLegacy = await(WalletBackupService().exportBackup({}, {legacy}, SecretBytes(QByteArrayView("password1"))));
    importText(onlyLegacy, QStringLiteral("password1"));
    ASSERT_TRUE(waitNotice(QStringLiteral("Skipped legacy custom token \"0xOld\" because the backup does not include a chain "
                                          "identifier. No supported data was restored.")));

    const QString trusted = backupOf({contactJson(evm("a"), "A", true), contactJson(evm("b"), "B", true)}, {},
                                     QStringLiteral("password1"));
    importText(trusted, QStringLiteral("password1"));
    // The question can come only after the file is decrypted, when the marks are known, so it is
    // waited for.
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("backupTrustDialog")) != nullptr; }));
    EXPECT_TRUE(shownTexts(dialog()).contains(
        QStringLiteral("This backup marks 2 contact(s) as trusted. Trusted contacts skip the large-send check. Keep them only "
                       "if you made this backup yourself.")));
    pictures(QStringLiteral("backup_sync_trust_dialog"));
    // Dropping the marks still restores both contacts; the 2 in the notice counts the marks taken
    // away.
    click(find(QStringLiteral("backupTrustDrop")));
    ASSERT_TRUE(waitNotice(QStringLiteral("Import complete \u2014 restored 2 contact(s). 2 item(s) skipped or downgraded.")));
    ContactsRepositoryImpl contacts;
    // Read back from the repository, because the notice does not show what was stored.
    for (const WalletContactModel& c : await(contacts.loadContacts()))
        if (c.address == evm("a")) {
            EXPECT_FALSE(c.isTrusted);
        }

    // The same backup over the contacts just stored without their marks: keeping them must raise
    // an existing contact to trusted. The notice then has no sentence about skipped items, which
    // also makes it differ from the one before.
    importText(trusted, QStringLiteral("password1"));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("backupTrustDialog")) != nullptr; }));
    click(find(QStringLiteral("backupTrustKeep")));
    ASSERT_TRUE(waitNotice(QStringLiteral("Import complete \u2014 restored 2 contact(s).")));
    for (const WalletContactModel& c : await(contacts.loadContacts()))
        if (c.address == evm("a")) {
            EXPECT_TRUE(c.isTrusted);
        }
}

TEST_F(BackupScreensTest, TheRevealIsGatedTimedAndVerifiedWithoutCase)
{
    makeHdWallet();
    auto* screen = open<BackupRecoveryScreen>();
    // The button stays off until the box about the risks is ticked.
    EXPECT_FALSE(find(QStringLiteral("recoveryReveal"))->isEnabled());
    pictures(QStringLiteral("backup_recovery"));
    find<QCheckBox>(QStringLiteral("recoveryRisks"))->setChecked(true);
    // Queued before the click, since the reveal asks for authentication. Each reveal in this test
    // gets an answer of its own.
    localAuth->queue(Answer::success);
    click(find(QStringLiteral("recoveryReveal")));
    ASSERT_TRUE(spinUntil([&] { return screen->isRevealed(); }));
    spinFor(10ms);
    // Collects the words as they are seen, each with its number in front, leaving out chips that
    // are hidden or have no width.
    const QStringList chips = [&] {
        QStringList out;
        for (QLabel* l : host->findChildren<QLabel*>(QStringLiteral("recoveryWordChip")))
            if (l->isVisible() && l->width() > 0) out.append(l->text());
        return out;
    }();
    EXPECT_EQ(chips.size(), 12);
    EXPECT_TRUE(chips.contains(QStringLiteral("12. junk")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("recoveryCountdownText"))->text(), QStringLiteral("Seed phrase hides automatically in 30 seconds"));
    pictures(QStringLiteral("backup_recovery_revealed"));
    const QList<int> first = screen->challengeIndices();
    ASSERT_EQ(first.size(), 3);

    // Reads one pixel near the right edge at half height, which is enough to tell the banner's two
    // looks apart.
    auto bannerInk = [&] {
        QWidget* banner = find(QStringLiteral("recoveryCountdown"));
        const QImage image = banner->grab().toImage();
        return image.pixelColor(image.width() - 2, image.height() / 2);
    };
    const QColor amberInk = bannerInk();
    // 30 - 19 = 11 seconds left, the last value before the change of colour. One more second gives
    // 10, which must already be red, and another ten end the reveal.
    clock->advance(19'000);
    // Moving the clock does not update the screen by itself; the event loop has to run before the
    // count follows.
    ASSERT_TRUE(spinUntil([&] { return screen->secondsLeft() == 11; }));
    EXPECT_EQ(bannerInk(), amberInk);
    clock->advance(1'000);
    ASSERT_TRUE(spinUntil([&] { return screen->secondsLeft() == 10; }));
    spinFor(5ms);
    EXPECT_NE(bannerInk(), amberInk) << "red at ten seconds";
    EXPECT_GT(bannerInk().red(), bannerInk().green());
    clock->advance(10'000);
    ASSERT_TRUE(spinUntil([&] { return !screen->isRevealed(); }));
    // The chips may be deleted a little after the phrase is hidden, so if they are still there
    // they are given time to go. Hiding them would not do: the words must leave the widget tree.
    EXPECT_TRUE(host->findChildren<QLabel*>(QStringLiteral("recoveryWordChip")).isEmpty() ||
                spinUntil([&] { return host->findChildren<QLabel*>(QStringLiteral("recoveryWordChip")).isEmpty(); }));
    // The count is back at its full length, so the next reveal does not start from what was left
    // of this one.
    EXPECT_EQ(screen->secondsLeft(), 30);

    // A second reveal, then verification with a capital and a trailing space.
    localAuth->queue(Answer::success);
    click(find(QStringLiteral("recoveryReveal")));
    ASSERT_TRUE(spinUntil([&] { return screen->isRevealed(); }));
    click(find(QStringLiteral("recoveryContinue")));
    const QStringList words = kPhrase.split(u' ');
    const QList<QLineEdit*> fields = host->findChildren<QLineEdit*>(QStringLiteral("recoveryWordField"));
    ASSERT_EQ(fields.size(), 3);
    EXPECT_FALSE(find(QStringLiteral("recoveryVerify"))->isEnabled());
    for (int i = 0; i < 3; ++i) {
        // The indices count from 0 and the labels from 1: index 11 is asked for as "Word #12".
        EXPECT_EQ(fields[i]->placeholderText(), QStringLiteral("Word #%1").arg(screen->challengeIndices()[i] + 1));
        // Filled with something in each field, because the button is off while they are empty.
        fields[i]->setText(QStringLiteral("wrong"));
    }
    click(find(QStringLiteral("recoveryVerify")));
    ASSERT_TRUE(waitNotice(QStringLiteral("Seed verification failed")));
    for (int i = 0; i < 3; ++i) {
        // The indices are read again after the failed try, so the words fit what the screen asks
        // for now. For index 11 the text becomes "Junk " with capital and blank, and must still be
        // accepted.
        QString word = words[screen->challengeIndices()[i]];
        word[0] = word[0].toUpper();
        fields[i]->setText(word + u' ');
    }
    click(find(QStringLiteral("recoveryVerify")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("recoveryConfirmed")) != nullptr; }));
    // The confirmation has to reach the wallet, not just the page that announces it.
    EXPECT_TRUE(wallet->backupConfirmed());
    click(find(QStringLiteral("recoveryConfirmedDone")));
    EXPECT_TRUE(spinUntil([&] { return host->findChild<BackupRecoveryScreen*>() == nullptr; })) << "the screen is left";
}

// A page pushed over the shown phrase hides it: the chips go with it, and coming back shows
// the reveal gate again, not the words.
TEST_F(BackupScreensTest, APagePushedOverTheShownPhraseClearsItsChips)
{
    makeHdWallet();
    auto* screen = open<BackupRecoveryScreen>();
    find<QCheckBox>(QStringLiteral("recoveryRisks"))->setChecked(true);
    localAuth->queue(Answer::success);
    click(find(QStringLiteral("recoveryReveal")));
    ASSERT_TRUE(spinUntil([&] { return screen->isRevealed(); }));
    // Makes sure that the words were really there, so that finding none later means something.
    ASSERT_EQ(host->findChildren<QLabel*>(QStringLiteral("recoveryWordChip")).size(), 12);

    host->navigator()->push(new Route([] { return new QLabel(QStringLiteral("over")); }));
    ASSERT_TRUE(spinUntil([&] { return !screen->isVisible(); }));
    // Checked as soon as the screen is hidden: the phrase is no longer revealed even if its chips
    // take a moment longer to be deleted.
    EXPECT_FALSE(screen->isRevealed());
    ASSERT_TRUE(spinUntil([&] { return host->findChildren<QLabel*>(QStringLiteral("recoveryWordChip")).isEmpty(); }));
    // Coming back must not reveal the phrase by itself; that would need the gate to be passed
    // again.
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return screen->isVisible(); }));
    EXPECT_FALSE(screen->isRevealed());
    EXPECT_TRUE(host->findChildren<QLabel*>(QStringLiteral("recoveryWordChip")).isEmpty());
}

TEST_F(BackupScreensTest, TheEncryptedBlobRoundTripsAndItsClipboardCopyClearsAt60Seconds)
{
    makeHdWallet();
    auto* screen = open<BackupRecoveryScreen>();
    click(find(QStringLiteral("recoveryExportBlob")));
    ASSERT_NE(find(QStringLiteral("recoveryExportDialog")), nullptr);
    // Fifteen characters as typed but eleven without the outer blanks. The refusal shows that the
    // passphrase is trimmed before it is counted, unlike the password of the other screen.
    type(QStringLiteral("recoveryPassphrase"), QStringLiteral("  elevenchars  "));
    type(QStringLiteral("recoveryPassphraseConfirm"), QStringLiteral("  elevenchars  "));
    click(find(QStringLiteral("recoveryExportCreate")));
    ASSERT_TRUE(waitNotice(QStringLiteral("Passphrase must be at least 12 characters.")));
    ASSERT_NE(find(QStringLiteral("recoveryExportDialog")), nullptr) << "the dialog stays open";
    // Exactly twelve characters; the blank in the middle counts.
    const QString passphrase = QStringLiteral("twelve chars");
    // The outer blanks are in one field only, so the two agree after trimming and not before.
    type(QStringLiteral("recoveryPassphrase"), QStringLiteral(" ") + passphrase + QStringLiteral(" "));
    type(QStringLiteral("recoveryPassphraseConfirm"), passphrase);
    // Queued for this try alone; the one that was too short had no answer waiting.
    localAuth->queue(Answer::success);
    click(find(QStringLiteral("recoveryExportCreate")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("recoveryCreated")) != nullptr; }));
    const QString payload = find<QPlainTextEdit>(QStringLiteral("recoveryPayload"))->toPlainText();
    EXPECT_FALSE(payload.isEmpty());
    // Creating the backup also puts it on the clipboard, without a press on a copy button, and
    // marks it as sensitive there.
    EXPECT_EQ(clipboard->text(), payload);
    EXPECT_TRUE(clipboard->sensitive.last());
    pictures(QStringLiteral("backup_recovery_export_dialog"));
    // Closed before the minute is over, so the clearing has to work without the dialog that made
    // the copy.
    click(find(QStringLiteral("recoveryCreatedDone")));
    clock->advance(60'000);
    ASSERT_TRUE(waitNotice(QStringLiteral("Backup payload cleared from clipboard")));
    EXPECT_NE(clipboard->text(), payload);

    // Back in through the import dialog (with its wallet-replacement question first).
    click(find(QStringLiteral("recoveryImportBlob")));
    // Importing would replace the wallet that is already there, so that question comes before the
    // form.
    ASSERT_NE(find(QStringLiteral("recoveryReplaceDialog")), nullptr);
    click(find(QStringLiteral("recoveryReplaceContinue")));
    ASSERT_NE(find(QStringLiteral("recoveryImportDialog")), nullptr);
    // Typed without the blanks used at the export. The payload opens only if the trimmed
    // passphrase was the one that encrypted it.
    type(QStringLiteral("recoveryImportPassphrase"), passphrase);
    find<QPlainTextEdit>(QStringLiteral("recoveryImportPayload"))->setPlainText(payload);
    pictures(QStringLiteral("backup_recovery_import_dialog"));
    localAuth->queue(Answer::success);
    click(find(QStringLiteral("recoveryImportConfirm")));
    ASSERT_TRUE(waitNotice(QStringLiteral("Encrypted backup imported successfully")));
    // An import leaves the screen at rest: the phrase hidden, the count full and nothing running.
    EXPECT_FALSE(screen->isRevealed());
    EXPECT_EQ(screen->secondsLeft(), 30);
    EXPECT_FALSE(screen->isBusy());
}

} // namespace
} // namespace corvane::test
