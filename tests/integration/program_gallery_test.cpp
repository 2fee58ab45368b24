// The program gallery: the program's own start-up on an X server of its own (xcb, not
// offscreen) with a private profile and keyring; its walker imports the published test phrase
// through the onboarding widgets, visits every tab, the home actions, every Settings, hub and
// Discover row and every registered screen at three widths and the minimum size, leaves each
// page by its back control, and keeps a PNG of each under build/test-output/gallery/. Any
// drawn-layout finding, fallback page or page that cannot be left fails the test.
#include "support/build_paths.h"
#include "program_under_x.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(ProgramGallery, EveryPageDrawsWholeAtEveryWidth)
{
    const QString program = corvane::test::galleryProgramPath();
    if (!QFileInfo(program).isExecutable()) GTEST_FAIL() << "no gallery program at " << program.toStdString();
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    PrivateProfile profile;
    ASSERT_TRUE(profile.isValid());

    const QString dir = (corvane::test::testOutputDir() + QStringLiteral("/gallery"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("CORVANE_GALLERY_DIR"), dir);
    // The walk builds the browser and the purchase page: the web engine's sandbox refuses to
    // start as root (CI containers), so there it runs without it, as in the test programs.
    if (geteuid() == 0) extra.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    std::unique_ptr<QProcess> process = startProgram(program, profile, xvfb.display(), {}, true, extra);
    const bool ended = process->waitForFinished(240000);
    if (!ended) {
        process->kill();
        process->waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the walk did not end within 4 minutes; reached: " << linesOf(dir + "/visited.txt").join(", ").toStdString();
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
    const QStringList done = linesOf(dir + QStringLiteral("/done.txt"));
    ASSERT_EQ(done, QStringList{QStringLiteral("ok")}) << "the walk stopped: " << done.join(u' ').toStdString()
                                                       << "\nreached: " << linesOf(dir + "/visited.txt").join(", ").toStdString();

    const QStringList visited = linesOf(dir + QStringLiteral("/visited.txt"));
    for (const char* page : {"onboarding chooser", "import wallet", "tab home", "tab activity", "tab swap", "tab discover",
                             "tab insights", "tab settings", "discover tokens", "discover watchlist", "discover dapps",
                             "discover nfts"}) {
        EXPECT_TRUE(visited.contains(QString::fromLatin1(page))) << page;
    }
    // Every Settings row that opens a screen, the two controls beside them and the remove question.
    for (const char* page : {"Tax Reports", "Notification Preferences", "Security Center", "Recovery Phrase", "App Lock",
                             "Manage Wallets", "Manage Tokens", "Add Token", "Contacts", "Connected DApps",
                             "Default Gas Speed", "RPC Endpoints", "settingsManageChip", "viewTaxReports",
                             "remove wallet question"}) {
        const QString prefix = QStringLiteral("settings ") + QString::fromLatin1(page);
        EXPECT_FALSE(visited.filter(QRegularExpression(u'^' + QRegularExpression::escape(prefix) + QStringLiteral("( \\(|$)"))).isEmpty())
            << page << "\n" << visited.join(u'\n').toStdString();
    }
    // The settings hub from both of its openers, and the pages of its rows.
    for (const char* page : {"settings All Settings (SettingsScreen)", "swap settings button (SettingsScreen)", "hub About App (AboutSettingsScreen)",
                             "hub Help & Support (SupportScreen)", "hub Backup & Sync (BackupSyncScreen)",
                             "hub DApp Browser (BrowserScreen)", "home secondary_Bridge (BrowserScreen)",
                             "hub Buy Crypto transak sheet", "hub Buy Crypto transak (OnRampScreen)"}) {
        EXPECT_TRUE(visited.contains(QString::fromUtf8(page))) << page;
    }
    // Reached by taps from the shell, not pushed by the walk.
    const QStringList tapped = linesOf(dir + QStringLiteral("/tapped.txt"));
    for (const char* screen : {"SettingsScreen", "AboutSettingsScreen", "OpenSourceLicensesScreen", "SupportScreen", "BackupSyncScreen",
                               "HomeAssetsSettingsScreen", "NftScreen", "SolanaWalletScreen", "SolanaStakingScreen",
                               "BitcoinWalletScreen", "TronWalletScreen", "SuiWalletScreen", "BuyCryptoScreen", "SellCryptoScreen",
                               "PortfolioAnalyticsScreen", "PriceAlertsScreen", "NotificationsScreen", "ReferralScreen",
                               "BrowserScreen", "OnRampScreen", "InsightsScreen", "ReceiveScreen", "QrScannerScreen", "SwapScreen",
                               "UnifiedSendWizardScreen", "CreateWalletScreen", "BridgeScreen"}) {
        EXPECT_TRUE(tapped.contains(QString::fromLatin1(screen))) << screen << " was not reached by a tap";
    }
    // Only these may be reached without a tap path from a fresh wallet: each opens from a
    // scanned code or a link, or from data this offline wallet has none of.
    const QStringList directOnly{
        QStringLiteral("TransactionDetailScreen"),  // a transaction of the wallet, or a notification's link
        QStringLiteral("NftDetailScreen"),          // an NFT the wallet holds
        QStringLiteral("TokenDetailScreen"),        // a priced token row; the walk has no market data
        QStringLiteral("SendScreen"),               // a token's detail page
    };
    for (const QString& screen : linesOf(dir + QStringLiteral("/pushed.txt"))) {
        EXPECT_TRUE(directOnly.contains(screen)) << screen.toStdString() << " has no tap path from the shell";
    }

    // Four pictures for every page reached.
    const QStringList pictures = QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files);
    EXPECT_GE(pictures.size(), 4 * visited.filter(QRegularExpression(QStringLiteral("^(?!registered )"))).size());

    const QStringList unavailable = linesOf(dir + QStringLiteral("/unavailable.txt"));
    EXPECT_TRUE(unavailable.filter(QStringLiteral("screen ")).isEmpty() && unavailable.filter(QStringLiteral("never")).isEmpty())
        << "registered screens that did not open:\n" << unavailable.join(u'\n').toStdString();
    // Every page left by its own back control (Escape for the ones pushed directly).
    const QStringList unleft = unavailable.filter(QRegularExpression(QStringLiteral("^(no way back|stuck on|no page from|not the settings hub|no settings button)")));
    EXPECT_TRUE(unleft.isEmpty()) << "pages that could not be left:\n" << unleft.join(u'\n').toStdString();

    const QStringList findings = linesOf(dir + QStringLiteral("/findings.txt"));
    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " drawn-layout findings:\n"
                                    << findings.mid(0, 80).join(u'\n').toStdString();
}

} // namespace
