// The support screen: the diagnostics report line by line and what it never holds, the share,
// the questions, the tips and the contact tile.
#include "features/settings/settings_screens_registration.h"
#include "features/support/support_screen.h"
#include "core/config/deployment_settings.h"
#include "platform/share_service.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include "support/backend_fakes.h"
#include "support/drawn_layout_check.h"
#include "ui/home_shell_fixture.h"

#include <QRegularExpression>
#include <QTest>

namespace corvane::test {
namespace {

/// The share sheet of a test: records what it was handed, or fails as a sheet that broke.
class RecordingShare : public ShareService {
public:
    // The answer of copiesTextInstead(). A test sets it to true to get the screen's notice that
    // the text went to the clipboard.
    bool copies = false;
    // Makes shareText() throw instead of recording, which drives the screen's failure notice.
    bool fail = false;
    // Text first, subject second, in the order of the calls. Checks read the last entry.
    QList<QPair<QString, QString>> shared;
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        // The body is a coroutine, so the exception is held in the task and surfaces where the
        // caller awaits it, not at the call. Nothing is recorded in that case.
        if (fail) throw std::runtime_error("share sheet unavailable");
        shared.append({text, subject});
        co_return true;
    }
    // Sharing as files is refused and not recorded, so a report sent that way would leave `shared`
    // empty and exported() would fail.
    QCoro::Task<bool> shareFiles(QStringList, QString, QString) override { co_return false; }
    bool copiesTextInstead() const override { return copies; }
};

// Mixed case on purpose: the checks for it ignore case, so a report that lowers the letters is
// caught too.
const QString kAddress = QStringLiteral("0xAbCdEf0123456789aBcDeF0123456789AbCdEf01");

// Opens the support screen in a bare overlay host with a recording share service and fixed package
// information. Tests first put the wallet, share and package fakes into the state they want, then
// call openSupport(), then click or call exported() and read `share` and `notices`.
class SupportScreenTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the registration below dereferences the inherited
        // `graph`.
        HomeShellTest::SetUp();
        registerSettingsScreens(ScreenRegistry::instance(), *graph);
        share = std::make_shared<RecordingShare>();
        // The fixture keeps its own pointer to what it installs, so a test can change the fake's
        // flags and read its records while the screen uses it.
        ShareService::install(share);
        packageInfo = std::make_shared<FixedPackageInfo>();
        PackageInfoSource::install(packageInfo);
    }
    void TearDown() override
    {
        // The installed objects are reached through static functions, not through the fixture, so
        // they are replaced with null here. Otherwise the next test would start with this test's
        // recorder.
        ShareService::install(nullptr);
        PackageInfoSource::install(nullptr);
        HomeShellTest::TearDown();
    }

    // Builds a fresh host, puts the support screen on top of a plain page and returns it, or null
    // if it did not appear. A second call destroys the previous host, so screen and widget
    // pointers from before are dead, while `notices` and `share->shared` keep their old entries.
    SupportScreen* openSupport(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        // With animations off, pushing, popping and notices do not leave the tests waiting for
        // transitions.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // A page underneath gives a test something to return to when it pops the support screen.
        host->navigator()->push(new Route([] { return new QLabel(QStringLiteral("below")); }));
        // The screen is built through its registry entry, not constructed directly, so the
        // registration made in SetUp() is exercised as well.
        const ScreenEntry<>& entry = ScreenRegistry::instance().supportScreen;
        host->navigator()->push(new WalletPageRoute(entry.pageBuilder(), entry.name()));
        // An EXPECT, because a function that returns a value cannot use ASSERT. On failure the
        // caller gets a null pointer.
        EXPECT_TRUE(spinUntil([&] { return host->findChild<SupportScreen*>() != nullptr; }));
        spinFor(10ms);
        return host->findChild<SupportScreen*>();
    }
    void click(QWidget* w)
    {
        // ASSERT leaves this helper only. The calling test is marked as failed but runs on, so it
        // must not rely on the click having happened.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    // Clicks the export button and returns the text handed to the share service, or an empty
    // string if none came. It needs an open screen. The wait ends as soon as `shared` holds
    // anything, so it suits the first export of a test: on a second one it could return the
    // earlier report.
    QString exported()
    {
        SupportScreen* screen = host->findChild<SupportScreen*>();
        click(screen->findChild<QWidget*>(QStringLiteral("supportExport")));
        EXPECT_TRUE(spinUntil([&] { return !share->shared.isEmpty(); }));
        return share->shared.isEmpty() ? QString() : share->shared.last().first;
    }
    // Texts of the labels with this object name that are really on screen. Hidden or zero-sized
    // labels are left out, so a collapsed answer does not count even if its label still exists.
    QStringList shownTexts(const QString& name) const
    {
        QStringList out;
        for (QLabel* l : host->findChildren<QLabel*>(name))
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }

    std::shared_ptr<RecordingShare> share;
    std::shared_ptr<FixedPackageInfo> packageInfo;
    // Snack bar messages since the start of the test, across all hosts it opened. Lookups compare
    // whole messages, not parts of them.
    QStringList notices;
};

// Formats hand-made facts without opening the screen. The numbers differ from one another (2, 15,
// 7, 12, 3), so a count printed on the wrong line shows up.
TEST_F(SupportScreenTest, TheReportHasItsThirtyOneLines)
{
    DiagnosticsFacts f;
    // Microseconds since the epoch: 120 ms become 120000 µs, and the extra 45 gives the fraction
    // .120045 in the expected line.
    f.timestampUs = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 120), Qt::UTC).toMSecsSinceEpoch() * 1000 + 45;
    f.package = PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("42")};
    f.chainName = QStringLiteral("Ethereum");
    f.chainId = 1;
    f.hdWallet = true;
    f.accounts = 2;
    f.autoLockMinutes = 15;
    f.visibleAssets = 7;
    f.transactions = 12;
    f.showFiat = true;
    f.currency = QStringLiteral("EUR");
    f.language = QStringLiteral("en");
    f.unread = 3;
    // Some lines have no assignment above, such as the watch-only, backup, biometrics and push
    // lines. They pin what the report says when those facts are left at their defaults.
    const QStringList expected{
        QStringLiteral("=== Corvane Diagnostics (non-sensitive) ==="),
        QStringLiteral("Timestamp: 2024-03-05T07:08:09.120045Z"),
        QString(),
        QStringLiteral("-- App --"),
        QStringLiteral("Version: 1.4.2 (build 42)"),
        QString(),
        QStringLiteral("-- Network --"),
        QStringLiteral("Chain: Ethereum (id=1)"),
        QStringLiteral("Custom RPCs: N/A"),
        QString(),
        QStringLiteral("-- Wallet state (no keys or addresses) --"),
        QStringLiteral("Wallet type: HD"),
        QStringLiteral("Is watch-only: false"),
        QStringLiteral("Accounts count: 2"),
        QStringLiteral("Backup reminded: true"),
        QStringLiteral("Biometrics enabled: false"),
        QStringLiteral("Lock on background: false"),
        QStringLiteral("Auto-lock (min): 15"),
        QString(),
        QStringLiteral("-- Assets --"),
        QStringLiteral("Visible assets: 7"),
        QStringLiteral("Transactions cached: 12"),
        QString(),
        QStringLiteral("-- Settings --"),
        QStringLiteral("Show fiat: true"),
        QStringLiteral("Currency: EUR"),
        QStringLiteral("Language: en"),
        QString(),
        QStringLiteral("-- Notifications --"),
        QStringLiteral("Unread: 3"),
        QStringLiteral("Push enabled: false"),
    };
    const QString text = SupportScreen::diagnosticsText(f);
    // A closing line break would add an empty 32nd entry to the split below.
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QStringList lines = text.split(u'\n');
    // Stops the test on a wrong count, since the loop below indexes `lines` by the positions in
    // `expected`.
    ASSERT_EQ(lines.size(), 31);
    for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;

    // Whole milliseconds carry no microseconds; unknown package information has its marks.
    EXPECT_EQ(SupportScreen::isoTimestamp(1709622489120000), QStringLiteral("2024-03-05T07:08:09.120Z"));
    // A missing package is different from empty strings: the version becomes "unknown" and the
    // build "?", and the line itself stays.
    f.package.reset();
    EXPECT_EQ(SupportScreen::diagnosticsText(f).split(u'\n')[4], QStringLiteral("Version: unknown (build ?)"));
    // Even with nothing filled in, the report keeps its 31 lines. The tests below rely on this
    // when they read lines by index.
    EXPECT_EQ(SupportScreen::diagnosticsText(DiagnosticsFacts{}).split(u'\n').size(), 31);
}

TEST_F(SupportScreenTest, AWatchOnlyWalletsReportHoldsNoAddressOrAmountAndSaysWhereItWent)
{
    // Writes wallet state directly, so the wallet holds an address and a balance that a careless
    // report could pick up.
    WalletProviderTestAccess access{*wallet};
    access.setWatchOnly(true);
    access.setHdWallet(false);
    access.setAccounts({kAddress});
    access.setAddress(kAddress);
    access.setBalance(QStringLiteral("12.3456789"));
    access.notifyNow();
    // Cleared before the screen opens, so the version line has to use its marks for unknown
    // values.
    packageInfo->info.reset();
    share->copies = true;
    openSupport();
    const QString text = exported();
    // The second half of the recorded pair is the subject.
    EXPECT_EQ(share->shared.last().second, QStringLiteral("Corvane Diagnostics"));
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 31);
    EXPECT_EQ(lines[4], QStringLiteral("Version: unknown (build ?)"));
    EXPECT_EQ(lines[11], QStringLiteral("Wallet type: Single-key"));
    EXPECT_EQ(lines[12], QStringLiteral("Is watch-only: true"));
    EXPECT_EQ(lines[14], QStringLiteral("Backup reminded: true"));
    EXPECT_FALSE(text.contains(kAddress, Qt::CaseInsensitive));
    // The first eight digits alone, "AbCdEf01", also catch a shortened address that keeps them.
    EXPECT_FALSE(text.contains(kAddress.mid(2, 8), Qt::CaseInsensitive));
    // A prefix of the balance 12.3456789, so forms such as 12.3456 or 12.3457 are caught as well
    // as the full number.
    EXPECT_FALSE(text.contains(QStringLiteral("12.34")));
    // The notice follows the share, so it may not be there yet when exported() returns.
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Diagnostics copied to clipboard.")); }));
}

TEST_F(SupportScreenTest, AnUnconfirmedPhraseWalletIsReportedWithoutItsWords)
{
    const QString phrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
    // The wallet really holds the phrase, so a report that read it would show its words.
    await(wallet->importFromMnemonic(phrase));
    ASSERT_TRUE(wallet->isHdWallet());
    WalletProviderTestAccess access{*wallet};
    // Set after the import, so it is the last word on the backup state and the report must say
    // false.
    access.setBackupConfirmed(false);
    access.notifyNow();
    openSupport();
    const QStringList lines = exported().split(u'\n');
    ASSERT_EQ(lines.size(), 31);
    // Here the package fake is left as SetUp() made it, which shows that the screen passes its
    // values on to the report.
    EXPECT_EQ(lines[4], QStringLiteral("Version: 1.4.2 (build 42)"));
    EXPECT_EQ(lines[11], QStringLiteral("Wallet type: HD"));
    EXPECT_EQ(lines[14], QStringLiteral("Backup reminded: false"));
    const QString report = lines.join(u'\n');
    // Whole words are matched, so a phrase word that happens to sit inside a longer word of the
    // report does not fail the test. Words that occur twice in the phrase, such as "legal", are
    // simply checked twice.
    for (const QString& word : phrase.split(u' '))
        EXPECT_FALSE(report.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(word), QRegularExpression::CaseInsensitiveOption)))
            << word.toStdString();
    EXPECT_FALSE(notices.contains(QStringLiteral("Diagnostics copied to clipboard."))) << "a real share sheet says nothing";
}

TEST_F(SupportScreenTest, LeavingEarlySharesNothingAndAFailedShareSaysSo)
{
    SupportScreen* screen = openSupport();
    // Called directly and followed by the pop with no event loop turn in between, so the screen
    // leaves while its export is still under way. Going through click() would spin the loop and
    // let the export finish.
    screen->exportDiagnostics();
    host->navigator()->pop();
    // Gives a leftover export time to reach the share service, so that the empty list means
    // something.
    spinFor(30ms);
    EXPECT_TRUE(share->shared.isEmpty());

    openSupport();
    // Set only now, because the first half needs a share that would have been recorded had it
    // taken place.
    share->fail = true;
    // The screen is looked up again, as `screen` belonged to the host that openSupport() has just
    // replaced.
    click(host->findChild<SupportScreen*>()->findChild<QWidget*>(QStringLiteral("supportExport")));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Could not export diagnostics")); }));
    EXPECT_EQ(host->snackBars()->current()->spec().duration, std::chrono::milliseconds(4000));

    click(host->findChild<SupportScreen*>()->findChild<QWidget*>(QStringLiteral("supportEmail")));
    // Compared with the configured address, not a literal, so the test holds for any deployment.
    EXPECT_TRUE(spinUntil([&] { return notices.contains(DeploymentSettings::current().supportEmail); }));
    EXPECT_EQ(host->snackBars()->current()->spec().duration, std::chrono::milliseconds(4000));
}

TEST_F(SupportScreenTest, TipsAndQuestionsReadAsWrittenAndEachQuestionOpensOnItsOwn)
{
    openSupport();
    // Comparing whole lists checks order and count too, so an added, dropped or moved tip fails.
    EXPECT_EQ(shownTexts(QStringLiteral("supportTip")),
              (QStringList{QStringLiteral("Never share your 12-word recovery phrase with anyone."),
                           QStringLiteral("Enable biometric lock in Settings → Security."),
                           QStringLiteral("Review dApp permissions before approving."),
                           QStringLiteral("Use HTTPS RPC endpoints — avoid http:// providers."),
                           QStringLiteral("Check the Security Center regularly for risk signals."),
                           QStringLiteral("Disconnect inactive dApp sessions when done."),
                           QStringLiteral("Verify token contract addresses before approving swaps.")}));
    const QStringList questions{QStringLiteral("How do I back up my wallet?"), QStringLiteral("What is a recovery phrase?"),
                                QStringLiteral("How do I add a custom network / RPC?"), QStringLiteral("Why is my transaction pending?"),
                                QStringLiteral("How do I connect to a dApp?"),
                                QStringLiteral("Is my private key stored on Ormelin servers?")};
    const QStringList answers{
        QStringLiteral("Go to Settings → Backup & Recovery. Write down your 12-word recovery phrase and store it offline in a "
                       "secure location. Never share it with anyone."),
        QStringLiteral("A 12 or 24-word phrase that is the master key to your wallet. Anyone who has it can access your funds. "
                       "Keep it offline and secret."),
        QStringLiteral("Go to Settings → Networks → Add Network. Enter the network name, chain ID, and RPC URL. Use HTTPS "
                       "endpoints for maximum security."),
        QStringLiteral("Network congestion can delay transactions. You can speed up or cancel a pending transaction using the "
                       "Activity tab → tap the transaction → Speed Up / Cancel."),
        QStringLiteral("Tap the WalletConnect icon or scan a WalletConnect QR code from any compatible dApp. Review permissions "
                       "carefully before approving."),
        QStringLiteral("No. Your private key and recovery phrase are stored only on your device, encrypted in secure storage. "
                       "We never have access to them."),
    };
    EXPECT_EQ(shownTexts(QStringLiteral("faqQuestion")), questions);
    // All questions start closed.
    EXPECT_TRUE(shownTexts(QStringLiteral("faqAnswer")).isEmpty());
    EXPECT_EQ(shownTexts(QStringLiteral("supportFooter")), QStringList{QStringLiteral("Your private keys never leave your device.")});

    const QList<QWidget*> headers = host->findChildren<QWidget*>(QStringLiteral("faqHeader"));
    // Guards the indexing below. The headers are taken to be in the order of `questions` and
    // `answers`.
    ASSERT_EQ(headers.size(), 6);
    click(headers[0]);
    click(headers[1]);
    // Opening the second question leaves the first one open.
    EXPECT_EQ(shownTexts(QStringLiteral("faqAnswer")), (QStringList{answers[0], answers[1]}));
    click(headers[0]);
    EXPECT_EQ(shownTexts(QStringLiteral("faqAnswer")), QStringList{answers[1]});
    // Question 0 is closed and 1 is open by now. Opening 2 to 5 leaves the five answers from index
    // 1 on, which is answers.mid(1).
    for (qsizetype i = 2; i < headers.size(); ++i) click(headers[i]);
    EXPECT_EQ(shownTexts(QStringLiteral("faqAnswer")), answers.mid(1));
}

TEST_F(SupportScreenTest, DrawsWholeWithAnAnswerOpenAtEachWidth)
{
    for (const int width : {720, 900, 1280}) {
        openSupport(QSize(width, 1000));
        // value(0) gives null for an empty list, which click() reports as a failure where an index
        // would crash.
        click(host->findChildren<QWidget*>(QStringLiteral("faqHeader")).value(0));
        spinFor(10ms);
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("support_%1").arg(width));
        // The host goes away before the next width, and the short spin lets pending events run, so
        // each pass starts from a new window.
        host.reset();
        spinFor(5ms);
    }
}

} // namespace
} // namespace corvane::test
