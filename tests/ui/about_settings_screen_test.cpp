// The about screen and its licence page: what they draw from the operator's configuration,
// what the links open and what the identity card copies.
#include "features/settings/about_settings_screen.h"
#include "features/settings/open_source_licenses_screen.h"
#include "features/settings/settings_screens_registration.h"
#include "core/config/admin_config_model.h"
#include "core/config/deployment_settings.h"
#include "features/redesign/shell_tab_widgets.h"
#include "core/security/secure_clipboard_service.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "widgets/ipfs_fallback_image.h"

#include "support/drawn_layout_check.h"
#include "ui/home_shell_fixture.h"

#include <QPlainTextEdit>
#include <QTest>

namespace corvane::test {
namespace {

// The window is built in open() and not in SetUp(), so a test can apply configuration before the
// screen exists or while it is on show. Tests reach widgets by object name or accessible name and
// read the effects of a click from the URL launcher, the clipboard and the collected notices.
class AboutScreenTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because registration dereferences graph, which this class
        // does not create itself.
        HomeShellTest::SetUp();
        registerSettingsScreens(ScreenRegistry::instance(), *graph);
    }
    void TearDown() override
    {
        SecureClipboardService::resetForTests();
        HomeShellTest::TearDown();
    }

    // Shows a registry entry's page in a new window and returns its screen. Screen cannot be
    // deduced from the arguments, so the caller names it. The result may be null: EXPECT_TRUE
    // records the failure but lets the function go on.
    template <typename Screen>
    Screen* open(const ScreenEntry<>& entry, QSize size = {900, 900})
    {
        // The assignment builds the new window before it destroys the one from an earlier call, so
        // a test that opens several in a row resets host itself.
        host = std::make_unique<OverlayHost>();
        // The host and its navigator have separate animation switches. With both off, a click or a
        // picture does not meet a page halfway through a transition.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // Connected before the push, so a notice raised while the page opens is recorded too. The
        // list is not cleared between windows.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        host->navigator()->push(new WalletPageRoute(entry.pageBuilder(), entry.name()));
        EXPECT_TRUE(spinUntil([&] { return host->findChild<Screen*>() != nullptr; }));
        // Finding the widget proves only that it was constructed. The extra spin gives the event
        // loop time for pending layout and paint work.
        spinFor(10ms);
        return host->findChild<Screen*>();
    }
    AboutSettingsScreen* openAbout(QSize size = {900, 900})
    {
        return open<AboutSettingsScreen>(ScreenRegistry::instance().aboutSettingsScreen, size);
    }

    void applyAdmin(const std::function<void(AdminConfigModel&)>& edit)
    {
        // The edit works on a copy of the configuration in force, so successive calls add up: a
        // Telegram link set by one call is still there after a second call that sets just the
        // Twitter link.
        auto model = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
        edit(*model);
        graph->adminConfigProvider().applyConfig(model);
        spinFor(10ms);
    }
    void click(QWidget* w)
    {
        // A failed ASSERT leaves click() but not the calling test. A missing widget is therefore
        // reported here without a crash, and the test carries on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    QString labelText(const QString& name) const
    {
        auto* l = host->findChild<QLabel*>(name);
        // A missing label and a hidden one both give an empty string, so the caller's comparison
        // fails instead of dereferencing null.
        return l && l->isVisible() ? l->text() : QString();
    }
    QWidget* row(const QString& title) const
    {
        // The object name is checked as well as the title, so another widget with the same
        // accessible name is not taken for a row. The first visible match wins.
        for (QWidget* w : host->findChildren<QWidget*>())
            if ((w->objectName() == QLatin1String("settingsRow") || w->objectName() == QLatin1String("licenseRow")) &&
                w->accessibleName() == title && w->isVisible())
                return w;
        return nullptr;
    }
    QStringList chips() const
    {
        // The labels come in child order, so comparing this list also checks the order of the
        // chips.
        QStringList out;
        for (auto* chip : host->findChildren<ShellPill*>(QStringLiteral("aboutCommunityChip")))
            if (chip->isVisible()) out.append(chip->label());
        return out;
    }

    QStringList notices;
};

TEST_F(AboutScreenTest, DefaultsNameTheProductAndItsOwnWebsite)
{
    AboutSettingsScreen* about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(labelText(QStringLiteral("aboutTitle")), QStringLiteral("Corvane"));
    EXPECT_EQ(labelText(QStringLiteral("aboutSubtitle")),
              QStringLiteral("Version 1.0.0 (1)\nPackage: ") + DeploymentSettings::current().bundleId +
                  QStringLiteral("\nEnvironment: Release • Linux"));
    // No support address is configured here, so the row must be absent. The next test sets one and
    // finds it.
    EXPECT_EQ(row(QStringLiteral("Support")), nullptr);
    EXPECT_EQ(host->findChild<QWidget*>(QStringLiteral("aboutCommunityCard")), nullptr);
    EXPECT_EQ(about->networkLogo(), nullptr);

    click(row(QStringLiteral("Official website")));
    click(row(QStringLiteral("Wallet safety basics")));
    // The launches may complete after the clicks return. This has to be an ASSERT, because the
    // lines below index both entries.
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 2; }));
    EXPECT_EQ(urlLauncher->launched[0], QUrl(DeploymentSettings::current().website));
    EXPECT_EQ(urlLauncher->launched[1], QUrl(DeploymentSettings::current().website + QStringLiteral("/security")));

    // The card copies the version as plain text.
    click(host->findChild<QWidget*>(QStringLiteral("aboutIdentityCard")));
    // The notice is awaited first, so the clipboard is read after the copy has been announced.
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Version copied to clipboard")); }));
    ASSERT_FALSE(clipboard->history.isEmpty());
    EXPECT_EQ(clipboard->history.last(), QStringLiteral("1.0.0 (1)"));
    EXPECT_FALSE(clipboard->sensitive.last());
}

TEST_F(AboutScreenTest, TheOperatorsConfigurationShowsLive)
{
    AboutSettingsScreen* about = openAbout();
    // The page is already open when this is applied, so the checks below show that it redraws
    // without being opened again.
    applyAdmin([](AdminConfigModel& m) {
        m.appName = QStringLiteral("Nimbus Wallet");
        m.tagline = QStringLiteral("Your keys, your coins");
        m.logoUrl = QStringLiteral("http://logo.example/logo.png");
        m.telegram = QStringLiteral("https://t.me/nimbus");
        m.supportUrl = QStringLiteral("https://help.example/");
    });
    EXPECT_EQ(labelText(QStringLiteral("aboutTitle")), QStringLiteral("Nimbus Wallet"));
    EXPECT_TRUE(labelText(QStringLiteral("aboutSubtitle")).startsWith(QStringLiteral("Your keys, your coins\nVersion 1.0.0 (1)\n")));
    EXPECT_EQ(about->networkLogo(), nullptr) << "a logo over plain http is not loaded";
    // The refused address leaves no network image, yet the logo widget itself is still there.
    EXPECT_NE(host->findChild<QWidget*>(QStringLiteral("aboutLogo")), nullptr);
    EXPECT_EQ(chips(), QStringList{QStringLiteral("Telegram")});
    click(row(QStringLiteral("Support")));
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 1; }));
    EXPECT_EQ(urlLauncher->launched[0], QUrl(QStringLiteral("https://help.example/")));

    // An https logo goes to the image view; a community link that is no web link opens nothing.
    applyAdmin([](AdminConfigModel& m) {
        m.logoUrl = QStringLiteral("https://logo.example/logo.png");
        m.twitter = QStringLiteral("javascript:alert(1)");
    });
    ASSERT_NE(about->networkLogo(), nullptr);
    EXPECT_EQ(about->networkLogo()->params().url, QStringLiteral("https://logo.example/logo.png"));
    EXPECT_EQ(about->networkLogo()->size(), QSize(32, 32));
    // Twitter comes first although it was set after Telegram, so the order is the screen's own.
    // The unusable address still gets a chip, and it is refused on the click.
    EXPECT_EQ(chips(), (QStringList{QStringLiteral("Twitter / X"), QStringLiteral("Telegram")}));
    // value(0) gives null for an empty list, which click() reports as a failure. Indexing would
    // read out of range.
    click(host->findChildren<ShellPill*>(QStringLiteral("aboutCommunityChip")).value(0));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Unable to open javascript:alert(1)")); }));
    // The count is still one from the support link, so the refused address never reached the
    // launcher.
    EXPECT_EQ(urlLauncher->launched.size(), 1);
}

TEST_F(AboutScreenTest, DrawsWholeAtEachWidth)
{
    // Applied before a window exists, so each page is built with the community links and their
    // card takes part in the layout check.
    applyAdmin([](AdminConfigModel& m) {
        m.discord = QStringLiteral("https://discord.example/");
        m.telegram = QStringLiteral("https://t.me/corvane");
    });
    for (const int width : {720, 900, 1280}) {
        openAbout(QSize(width, 900));
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("about_%1").arg(width));
        // The window is destroyed before the next width, so each size is laid out from scratch and
        // not by resizing.
        host.reset();
        spinFor(5ms);
    }
}

TEST_F(AboutScreenTest, LicencePageListsEachLibraryWithItsCopyrightFile)
{
    applyAdmin([](AdminConfigModel& m) { m.appName = QStringLiteral("Nimbus Wallet"); });
    openAbout();
    click(row(QStringLiteral("Open source licenses")));
    ASSERT_TRUE(spinUntil([&] { return host->findChild<OpenSourceLicensesScreen*>() != nullptr; }));
    spinFor(10ms);
    auto* page = host->findChild<OpenSourceLicensesScreen*>();
    EXPECT_EQ(page->title(), QStringLiteral("Nimbus Wallet"));
    const QList<LinkedLibrary>& libraries = OpenSourceLicensesScreen::libraries();
    // Qt counts a widget scrolled out of its viewport as visible, so row() finds libraries far
    // down the list without scrolling.
    for (const LinkedLibrary& library : libraries) EXPECT_NE(row(library.name), nullptr) << library.name.toStdString();

    // The build copied the build machine's copyright files in.
    for (const LinkedLibrary& library : libraries) {
        // A library whose file is not installed on the test machine is skipped, since there is
        // nothing to compare with. Where none is installed, this loop checks nothing.
        if (!QFile::exists(QStringLiteral("/usr/share/doc/") + library.package + QStringLiteral("/copyright"))) continue;
        const std::optional<QString> text = OpenSourceLicensesScreen::licenseText(library.package);
        ASSERT_TRUE(text.has_value()) << library.package.toStdString();
        QFile original(QStringLiteral("/usr/share/doc/") + library.package + QStringLiteral("/copyright"));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(*text, QString::fromUtf8(original.readAll())) << library.package.toStdString();
    }
    EXPECT_FALSE(OpenSourceLicensesScreen::licenseText(QStringLiteral("no-such-package")).has_value());

    // Here the same window is resized, so the check covers the new layout of a page already on
    // show.
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 900);
        spinFor(10ms);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("licenses_%1").arg(width));
    }
    click(row(libraries.value(0).name));
    // The licence text opens inside the same page object, so the page pointer stays usable through
    // the resizes and after the way back.
    ASSERT_TRUE(page->isShowingLicense());
    EXPECT_FALSE(page->licenseView()->toPlainText().isEmpty());
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 900);
        spinFor(10ms);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width << drawnLayoutProblems(host.get()).join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("license_text_%1").arg(width));
    }
    click(host->findChild<QWidget*>(QStringLiteral("licensesBack")));
    EXPECT_FALSE(page->isShowingLicense());
}

} // namespace
} // namespace corvane::test
