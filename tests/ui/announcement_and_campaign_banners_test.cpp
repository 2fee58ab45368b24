// The operator's strips at the top of the home screen: stored dismissals that survive a
// restart, links that open only on the web, rotation and its counter, and the campaign colour.
#include "ui_test_support.h"
#include "widgets/announcement_banner.h"
#include "widgets/campaign_banner.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

/// A home-screen column: the strip above a marker label, on the application's background,
/// so the space the strip takes shows as the marker's position.
class Column : public QWidget {
public:
    // The layout reparents the strip to this widget, so a Column on the stack deletes its banner
    // when the scope ends, and tests never delete banners themselves. The column is shown and its
    // events are processed before the constructor returns, so tests can read the geometry straight
    // away.
    explicit Column(QWidget* strip, int width = 720)
    {
        auto* layout = new QVBoxLayout(this);
        // Margins and spacing are zero so that the marker's top equals the height the strip takes:
        // 0 when it is hidden, the strip's own height when it is fully out.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(strip);
        marker = new QLabel(QStringLiteral("below"));
        layout->addWidget(marker);
        // The stretch takes up the rest of the 300 pixels. Without it the layout could share the
        // spare height among the strip and the label, and the marker's top would no longer measure
        // the strip.
        layout->addStretch();
        resize(width, 300);
        show();
        QApplication::processEvents();
    }
    // Showing, hiding or resizing the strip only posts a layout request, so pending events are
    // processed first. Reading the geometry directly could return the position from before the
    // change.
    int markerTop() const
    {
        QApplication::processEvents();
        return marker->geometry().top();
    }
    QLabel* marker;

protected:
    // The strip's fill is translucent, so the pixel tests need a known opaque colour behind it to
    // work out the expected blend.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground)); }
};

QPoint centreOf(const QRectF& r) { return r.center().toPoint(); }

// The preference store and the URL launcher used below come from UiTest. A test simulates a
// restart by building a second banner over the same store.
class AnnouncementTest : public UiTest {
protected:
    // The banner has no parent yet, so each caller passes it to a Column, which takes ownership.
    // The 30 ms slide keeps tests quick while leaving a moment in which the position is still
    // below 1.0.
    AnnouncementBanner* make(std::optional<QString> message, std::optional<QString> link = std::nullopt)
    {
        auto* banner = new AnnouncementBanner(std::move(message), std::move(link));
        banner->setSlideDuration(30);
        return banner;
    }
    // Waits until the slide-in is complete, or returns at once for a banner that is not shown,
    // whose position may never reach 1.0. The fatal assertion leaves only this helper: after a
    // timeout the calling test records the failure and carries on.
    static void settle(AnnouncementBanner* b)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->slidePosition() == 1.0 || !b->isShown(); }, 2000));
    }
};

TEST_F(AnnouncementTest, PrefKeyIsFnv1aOfTheUtf8TextInDecimal)
{
    // The key is the prefix plus the 32-bit hash as an unsigned decimal. For "a" it is (2166136261
    // xor 0x61) * 16777619 modulo 2^32 = 0xE40C292C = 3826002220. These values are fixed because
    // stored dismissals are found by them: a different hash would bring back every strip already
    // dismissed.
    EXPECT_EQ(AnnouncementBanner::prefKey(QStringLiteral("a")), "wallet.announcement.dismissed.3826002220");
    EXPECT_EQ(AnnouncementBanner::prefKey(QStringLiteral("Maintenance tonight")),
              "wallet.announcement.dismissed.412487701");
    // One non-ASCII character, two bytes in UTF-8 (C3 A9). Hashing UTF-16 units or Latin-1 bytes
    // would give another number.
    EXPECT_EQ(AnnouncementBanner::prefKey(QStringLiteral("\u00E9")), "wallet.announcement.dismissed.513665217");
}

TEST_F(AnnouncementTest, NoTextDrawsNothingAndTakesNoSpace)
{
    // An absent message and one of spaces only are treated alike, and the link passed with them
    // does not make the strip appear.
    for (const std::optional<QString>& message : {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        auto* banner = make(message, QStringLiteral("https://example.com"));
        Column column(banner);
        EXPECT_TRUE(banner->isLoaded());
        EXPECT_FALSE(banner->isShown());
        EXPECT_EQ(column.markerTop(), 0);
    }
}

TEST_F(AnnouncementTest, DismissalSurvivesARestartAndANewTextShowsAgain)
{
    const QString text = QStringLiteral("Scheduled maintenance tonight from 22:00 UTC.");
    {
        auto* banner = make(text);
        Column column(banner);
        EXPECT_TRUE(banner->isShown());
        EXPECT_LT(banner->slidePosition(), 1.0); // it slides in
        settle(banner);
        const int height = column.markerTop();
        // 720 is the default Column width, so the space taken must be exactly the height the strip
        // asks for at that width, with nothing clipped or added.
        EXPECT_EQ(height, banner->strip()->heightForWidth(720));
        EXPECT_GT(height, 30);
        EXPECT_EQ(banner->strip()->geometry().top(), 0);

        // The fill is the amber at alpha 230 over the page.
        const QImage image = column.grab().toImage();
        const QColor fill = dominantColour(image, banner->geometry());
        // An alpha of 230 out of 255 gives about 90% amber and 10% page colour. The distance of 3
        // leaves room for rounding in the blend.
        EXPECT_LE(colourDistance(fill, blended(QColor::fromRgba(WalletUiColors::pageBackground),
                                               QColor::fromRgba(0xFFF5A623), 230 / 255.0)),
                  3)
            << fill.name().toStdString();
        const QColor ink = strongestInk(image, banner->strip()->messageRect().toAlignedRect());
        EXPECT_LE(colourDistance(ink, AnnouncementStrip::contentColor()), 40) << ink.name().toStdString();

        // The spy is created before the click, and wait() returns true only for a signal that
        // arrives while it is waiting. This works because the signal comes at the end of the
        // slide-out, not during the click itself.
        QSignalSpy done(banner, &AnnouncementBanner::dismissedByUser);
        QTest::mouseClick(banner->strip()->closeButton(), Qt::LeftButton);
        // It slides out first and writes the dismissal at the end.
        EXPECT_FALSE(prefs->contains(AnnouncementBanner::prefKey(text)));
        ASSERT_TRUE(done.wait(2000));
        EXPECT_EQ(prefs->getBool(AnnouncementBanner::prefKey(text)), true);
        EXPECT_FALSE(banner->isShown());
        EXPECT_EQ(column.markerTop(), 0);
    }
    {
        // The first Column and its banner are gone by now, so the only thing that can hide this
        // one is the key left in the store.
        auto* restarted = make(text);
        Column column(restarted);
        EXPECT_TRUE(restarted->isDismissed());
        EXPECT_EQ(column.markerTop(), 0);
    }
    {
        // The final full stop becomes an exclamation mark. One changed character gives a different
        // hash and so a different key, which the earlier dismissal does not cover.
        auto* changed = make(text.chopped(1) + u'!');
        Column column(changed);
        EXPECT_TRUE(changed->isShown());
        settle(changed);
        EXPECT_GT(column.markerTop(), 0);
    }
}

// The message takes at most two lines: the strip grows from one line to two as the column
// narrows, and no further for a longer text.
TEST_F(AnnouncementTest, MessageKeepsToTwoLinesAtEveryWidth)
{
    const QString long1 = QStringLiteral(
        "Network upgrade on Saturday: sends and swaps pause for about twenty minutes while the nodes restart.");
    const QString long3 = long1 + u' ' + long1 + u' ' + long1;
    int wideHeight = 0;
    // The widest column has to come first: its height is kept in wideHeight and compared when the
    // loop reaches 420.
    for (const int width : {1440, 720, 420}) {
        SCOPED_TRACE(width);
        auto* banner = make(long1, QStringLiteral("https://example.com/upgrade"));
        Column column(banner, width);
        settle(banner);
        EXPECT_EQ(banner->width(), width);
        EXPECT_EQ(column.markerTop(), banner->strip()->heightForWidth(width));
        const QRectF text = banner->strip()->messageRect();
        EXPECT_LT(text.right(), banner->strip()->linkIconRect().left());
        EXPECT_LE(text.bottom(), banner->height());
        if (width == 1440) wideHeight = banner->height();
        if (width == 420) {
            EXPECT_GT(banner->height(), wideHeight);
            auto* longer = make(long3);
            Column longerColumn(longer, width);
            settle(longer);
            // Three copies of the text need no more height than one at this width, so the limit on
            // lines decides the height, not the length. The longer strip has no link, and the
            // missing icon does not change its height either.
            EXPECT_EQ(longer->height(), banner->height());
        }
    }
}

TEST_F(AnnouncementTest, WithoutALinkThereIsNoIconAndTapsAreIgnored)
{
    auto* banner = make(QStringLiteral("New chains are coming soon."));
    Column column(banner);
    settle(banner);
    EXPECT_FALSE(banner->strip()->showsLinkIcon());
    EXPECT_TRUE(banner->strip()->linkIconRect().isNull());
    EXPECT_FALSE(banner->strip()->isInteractive());
    // The click lands on the message itself, in the strip's own coordinates, where a strip with a
    // link would react.
    QTest::mouseClick(banner->strip(), Qt::LeftButton, {}, centreOf(banner->strip()->messageRect()));
    EXPECT_TRUE(urlLauncher->launched.isEmpty());
    EXPECT_TRUE(banner->isShown());

    // With a link the icon is drawn in the content colour where the row puts it.
    auto* linked = make(QStringLiteral("New chains are coming soon."), QStringLiteral("https://example.com/news"));
    Column linkedColumn(linked);
    settle(linked);
    ASSERT_TRUE(linked->strip()->showsLinkIcon());
    const QImage image = linkedColumn.grab().toImage();
    const QColor icon = strongestInk(image, linked->strip()->linkIconRect().toAlignedRect());
    EXPECT_LE(colourDistance(icon, AnnouncementStrip::contentColor()), 60) << icon.name().toStdString();
    EXPECT_LT(linked->strip()->linkIconRect().right(), linked->strip()->closeButton()->geometry().left());
    savePicture(linkedColumn, QStringLiteral("announcement_banner"));
}

TEST_F(AnnouncementTest, OnlyWebLinksTheLauncherTakesAreOpened)
{
    // The accept column is the launcher's answer and the launched column is whether it should be
    // asked at all. The rows that must not open still have accept set to true, so an empty list
    // proves that the banner stopped the link and not that the launcher refused it. The last row
    // has a space in the host, which QUrl does not accept as valid.
    const struct {
        QString link;
        bool accept;
        bool launched;
    } cases[] = {
        {QStringLiteral("https://example.com/news?id=1"), true, true},
        {QStringLiteral("https://example.com/refused"), false, true}, // asked, refused: nothing more
        {QStringLiteral("tel:+15551234567"), true, false},
        {QStringLiteral("sms:+15551234567"), true, false},
        {QStringLiteral("corvane-promo://open"), true, false},
        {QStringLiteral("javascript:alert(1)"), true, false},
        {QStringLiteral("http://exa mple.com/"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // The launcher is shared by all the cases, so its record is cleared each time. Otherwise
        // the count of one case would include the links of those before it.
        urlLauncher->launched.clear();
        urlLauncher->accept = c.accept;
        auto* banner = make(QStringLiteral("Read the news"), c.link);
        Column column(banner);
        settle(banner);
        QTest::mouseClick(banner->strip(), Qt::LeftButton, {}, centreOf(banner->strip()->messageRect()));
        QApplication::processEvents();
        EXPECT_EQ(urlLauncher->launched.size(), c.launched ? 1 : 0);
        if (c.launched) {
            EXPECT_EQ(urlLauncher->launched.first(), QUrl(c.link));
        }
        // Opening a link, or failing to, is not a dismissal: the strip stays, and only the close
        // button removes it.
        EXPECT_TRUE(banner->isShown());
        EXPECT_FALSE(banner->isDismissed());
    }
}

TEST_F(AnnouncementTest, NewTextReadsItsDismissalAndSlidesIn)
{
    // The dismissal is stored before the banner exists and for a text it does not have yet, so it
    // can only be found if the banner looks up the key again when its text changes.
    prefs->setBool(AnnouncementBanner::prefKey(QStringLiteral("Old news")), true);
    auto* banner = make(std::nullopt);
    Column column(banner);
    EXPECT_EQ(column.markerTop(), 0);

    banner->setParameters(QStringLiteral("Fresh news"), std::nullopt);
    EXPECT_TRUE(banner->isShown());
    EXPECT_LT(banner->slidePosition(), 1.0);
    settle(banner);
    EXPECT_GT(column.markerTop(), 0);

    // A dismissed text takes the strip away with no wait in the test: the marker is back at 0 as
    // soon as pending events are processed.
    banner->setParameters(QStringLiteral("Old news"), std::nullopt);
    EXPECT_TRUE(banner->isDismissed());
    EXPECT_EQ(column.markerTop(), 0);

    // A new link for the same text only changes what a tap opens.
    banner->setParameters(QStringLiteral("Fresh news"), std::nullopt);
    settle(banner);
    banner->setParameters(QStringLiteral("Fresh news"), QStringLiteral("https://example.com/fresh"));
    // The position is still exactly 1.0 right after the call. Restarting the slide for a changed
    // link would make a strip the user is reading jump.
    EXPECT_EQ(banner->slidePosition(), 1.0);
    QTest::mouseClick(banner->strip(), Qt::LeftButton, {}, centreOf(banner->strip()->messageRect()));
    QApplication::processEvents();
    ASSERT_EQ(urlLauncher->launched.size(), 1);
    EXPECT_EQ(urlLauncher->launched.first(), QUrl(QStringLiteral("https://example.com/fresh")));
}

TEST_F(AnnouncementTest, AFailedWriteStillHidesTheStripForThisRun)
{
    auto* banner = make(QStringLiteral("Store is read-only"));
    Column column(banner);
    settle(banner);
    // Writes start failing only after the strip is fully out, so the failure affects the dismissal
    // alone. The signal still arrives and the strip hides although no key is stored, which means
    // the banner also remembers the dismissal itself.
    prefs->failWrites = true;
    QSignalSpy done(banner, &AnnouncementBanner::dismissedByUser);
    QTest::mouseClick(banner->strip()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(done.wait(2000));
    EXPECT_FALSE(banner->isShown());
    EXPECT_FALSE(prefs->contains(AnnouncementBanner::prefKey(QStringLiteral("Store is read-only"))));
}

// Only the id and the name are required. With the colour and link left out, a campaign falls back
// to the primary colour and opens nothing.
CampaignConfig campaign(const QString& id, const QString& name, std::optional<QString> color = std::nullopt,
                        std::optional<QString> link = std::nullopt, const QString& type = QStringLiteral("promo_banner"))
{
    CampaignConfig c;
    c.id = id;
    c.name = name;
    c.description = QStringLiteral("Zero swap fees on every pair until the end of the month.");
    c.type = type;
    c.bannerColor = std::move(color);
    c.actionUrl = std::move(link);
    return c;
}

// The order matters: tests match the counter to the id, with "1/3" for a, "2/3" for b and "3/3"
// for c.
QList<CampaignConfig> three()
{
    return {campaign(QStringLiteral("a"), QStringLiteral("Alpha")), campaign(QStringLiteral("b"), QStringLiteral("Beta")),
            campaign(QStringLiteral("c"), QStringLiteral("Gamma"))};
}

class CampaignTest : public UiTest {
protected:
    // The 20 ms cross-fade is shorter than the default 80 ms interval, so one change can finish
    // before the next begins. Tests that must catch or hold a particular card pass a longer
    // interval.
    CampaignBanner* make(QList<CampaignConfig> campaigns, int rotationMs = 80)
    {
        auto* banner = new CampaignBanner(std::move(campaigns));
        banner->setSlideDuration(30);
        banner->setCrossFadeDuration(20);
        banner->setRotationInterval(rotationMs);
        return banner;
    }
    // An empty string means a card without a counter, so a missing card gets its own text and the
    // two cannot be confused in a comparison.
    static QString counter(const CampaignBanner* b) { return b->card() ? b->card()->counterText() : QStringLiteral("<none>"); }
    // qWaitFor processes events between checks, which lets the rotation timer run. At the default
    // 80 ms, two seconds is about 25 changes, enough for several full rounds of three cards.
    static bool waitCounter(const CampaignBanner* b, const QString& text)
    {
        return QTest::qWaitFor([&] { return counter(b) == text; }, 2000);
    }
};

TEST_F(CampaignTest, ColourTable)
{
    // The brand colour is set to a value that no case contains, so a result of 0xFF22AA66 can only
    // come from the fallback.
    ASSERT_TRUE(WalletUiColors::applyAdminBrandColor(QStringLiteral("#22AA66")));
    const QRgb primary = 0xFF22AA66;
    // Surrounding spaces, one optional "#" and either letter case are accepted around exactly six
    // hex digits, and the result is opaque: "FF8800" becomes 0xFFFF8800. Anything else gives the
    // primary colour, including the short "#f80" and the eight-digit form with alpha, which is not
    // cut down to six.
    const struct {
        std::optional<QString> text;
        QRgb expected;
    } cases[] = {
        {QStringLiteral("#ff8800"), 0xFFFF8800}, {QStringLiteral("FF8800"), 0xFFFF8800},
        {QStringLiteral(" #Ff8800 "), 0xFFFF8800}, {QStringLiteral("ff8800"), 0xFFFF8800},
        {std::nullopt, primary},                  {QString(), primary},
        {QStringLiteral("#f80"), primary},         {QStringLiteral("#ff8800cc"), primary},
        {QStringLiteral("##ff8800"), primary},     {QStringLiteral("#ff88zz"), primary},
        {QStringLiteral("0xff8800"), primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        CampaignConfig config = campaign(QStringLiteral("x"), QStringLiteral("X"), c.text);
        EXPECT_EQ(CampaignBanner::bannerColor(config).rgba(), c.expected);
    }
}

TEST_F(CampaignTest, IconFollowsTheType)
{
    const struct {
        const char* type;
        BannerGlyph icon;
    } cases[] = {{"fee_override", BannerGlyph::localOffer}, {"discount", BannerGlyph::discount},
                 {"promo_banner", BannerGlyph::megaphone}, {"anything", BannerGlyph::megaphone}};
    // The card is built directly, without a banner or a Column, because the icon depends only on
    // the campaign's type. An unknown type gets the megaphone as well.
    for (const auto& c : cases) {
        CampaignCard card(campaign(QStringLiteral("x"), QStringLiteral("X"), {}, {}, QString::fromLatin1(c.type)));
        EXPECT_EQ(card.icon(), c.icon) << c.type;
    }
}

TEST_F(CampaignTest, OneCampaignHasNoCounterAndDoesNotRotate)
{
    auto* banner = make({campaign(QStringLiteral("a"), QStringLiteral("Alpha"))});
    Column column(banner);
    EXPECT_TRUE(banner->isShown());
    EXPECT_EQ(counter(banner), QString());
    EXPECT_FALSE(banner->isRotating());
    EXPECT_GT(column.markerTop(), 0);
}

TEST_F(CampaignTest, ThreeRotateWithTheCounter)
{
    auto* banner = make(three());
    Column column(banner);
    EXPECT_EQ(counter(banner), "1/3");
    EXPECT_EQ(banner->card()->campaign().id, "a");
    EXPECT_TRUE(banner->isRotating());
    // Each wait starts from the state the previous one reached, so the three together check the
    // order and the return from the last card to the first.
    for (const char* next : {"2/3", "3/3", "1/3"}) {
        ASSERT_TRUE(waitCounter(banner, QString::fromLatin1(next))) << next << " after " << counter(banner).toStdString();
    }
    EXPECT_EQ(banner->card()->campaign().id, "a");
}

TEST_F(CampaignTest, DismissingTheShownThirdLeavesTwoStillRotating)
{
    auto* banner = make(three());
    Column column(banner);
    ASSERT_TRUE(waitCounter(banner, QStringLiteral("3/3")));
    banner->setRotationInterval(5000); // hold still while the close button is pressed
    QTest::mouseClick(banner->card()->closeButton(), Qt::LeftButton);
    // The key is already stored right after the click, with no wait, unlike the announcement,
    // which writes only after its slide-out.
    EXPECT_EQ(prefs->getBool(QStringLiteral("wallet.campaign.dismissed.c")), true);
    // Removing c, at index 2 of three, leaves two cards and moves the index back to 1, so b is
    // shown as "2/2". A dismissal steps to the new last card and does not jump to the first.
    EXPECT_EQ(counter(banner), "2/2");
    EXPECT_EQ(banner->card()->campaign().id, "b");
    EXPECT_TRUE(banner->isRotating());
    banner->setRotationInterval(80);
    ASSERT_TRUE(waitCounter(banner, QStringLiteral("1/2")));
    ASSERT_TRUE(waitCounter(banner, QStringLiteral("2/2")));
}

TEST_F(CampaignTest, DismissingOneOfTwoStopsTheRotationAndTheLastSlidesAway)
{
    // A long interval: under load a short one could rotate to "b" before the first press.
    auto* banner = make({campaign(QStringLiteral("a"), QStringLiteral("Alpha")), campaign(QStringLiteral("b"), QStringLiteral("Beta"))}, 60000);
    Column column(banner);
    // The slide-in must be over before the click, so that the close button is no longer moving and
    // the height read later is the final one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->slidePosition() == 1.0; }, 2000));
    ASSERT_EQ(banner->card()->campaign().id, "a");
    // With another campaign left, the next card takes the place at once and the strip keeps its
    // space. Only dismissing the last one slides the strip away.
    QTest::mouseClick(banner->card()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isRotating());
    EXPECT_EQ(counter(banner), QString());
    EXPECT_EQ(banner->card()->campaign().id, "b");
    const int height = column.markerTop();
    EXPECT_GT(height, 0);

    // Long enough that a busy machine still sees it on its way out.
    banner->setSlideDuration(1500);
    QTest::mouseClick(banner->card()->closeButton(), Qt::LeftButton);
    // Still drawn while it leaves, moving up out of its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->card() && banner->card()->geometry().top() < -5; }, 5000));
    // The card moves up inside the banner while the banner keeps its full height, so the content
    // below stays still during the exit and moves up once, at the end.
    EXPECT_EQ(column.markerTop(), height);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isShown(); }, 5000));
    EXPECT_EQ(column.markerTop(), 0);
    EXPECT_EQ(banner->dismissedIds(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(CampaignTest, AnyStoredKeyUnderThePrefixHidesItsCampaign)
{
    // The presence of the key counts, not its value: b is hidden by a stored false and c by a
    // string. The third key lacks the dot that ends the prefix, so it matches no campaign and only
    // a remains.
    prefs->setBool(QStringLiteral("wallet.campaign.dismissed.b"), false);
    prefs->setString(QStringLiteral("wallet.campaign.dismissed.c"), QStringLiteral("yes"));
    prefs->setBool(QStringLiteral("wallet.campaign.dismissedx"), true); // not under the prefix
    auto* banner = make(three());
    Column column(banner);
    ASSERT_EQ(banner->visibleCampaigns().size(), 1);
    EXPECT_EQ(banner->card()->campaign().id, "a");
    EXPECT_FALSE(banner->isRotating());
}

TEST_F(CampaignTest, CampaignsArrivingLaterSlideIn)
{
    auto* banner = make({});
    Column column(banner);
    EXPECT_FALSE(banner->isShown());
    EXPECT_EQ(column.markerTop(), 0);

    banner->setCampaigns({campaign(QStringLiteral("a"), QStringLiteral("Alpha"))});
    EXPECT_TRUE(banner->isShown());
    EXPECT_LT(banner->slidePosition(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->slidePosition() == 1.0; }, 2000));
    EXPECT_EQ(banner->card()->geometry().top(), 0);
    EXPECT_GT(column.markerTop(), 0);

    // A longer list keeps the shown card where it is and starts rotating.
    banner->setCampaigns(three());
    // Campaign a is in both lists and already shown, so it neither slides in again nor gives up
    // its place. Only the counter and the rotation are new.
    EXPECT_EQ(banner->slidePosition(), 1.0);
    EXPECT_EQ(counter(banner), "1/3");
    EXPECT_TRUE(banner->isRotating());

    // An index past the new count goes back to the start.
    ASSERT_TRUE(waitCounter(banner, QStringLiteral("3/3")));
    banner->setCampaigns({campaign(QStringLiteral("a"), QStringLiteral("Alpha")), campaign(QStringLiteral("b"), QStringLiteral("Beta"))});
    // The index was 2 and the new list has two entries, so it is out of range and becomes 0,
    // giving "1/2". This differs from a dismissal at the same index, which steps back to the last
    // card.
    EXPECT_EQ(banner->index(), 0);
    EXPECT_EQ(counter(banner), "1/2");
}

TEST_F(CampaignTest, ChangingCampaignCrossFades)
{
    auto* banner = make(three(), 5000);
    banner->setCrossFadeDuration(200);
    Column column(banner);
    // The 1 ms interval sets off a change almost at once. The interval goes back to 5000 as soon
    // as the outgoing card is seen, so that no further change starts during the 200 ms fade and
    // the wait for its end can succeed.
    banner->setRotationInterval(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->outgoingCard() != nullptr; }, 2000));
    banner->setRotationInterval(5000);
    EXPECT_NE(banner->outgoingCard()->campaign().id, banner->card()->campaign().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->outgoingCard() == nullptr; }, 2000));
    // No graphics effect may stay on the card after the fade. A leftover one would keep sending
    // all its painting through an off-screen pixmap.
    EXPECT_EQ(banner->card()->graphicsEffect(), nullptr);
}

TEST_F(CampaignTest, OnlyWebActionLinksOpen)
{
    const struct {
        std::optional<QString> link;
        bool launched;
    } cases[] = {
        {QStringLiteral("https://example.com/promo"), true}, {QStringLiteral("sms:+15551234567"), false},
        {QStringLiteral("tel:+15551234567"), false},        {QStringLiteral("promo://x"), false},
        {QString(), false},                                  {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.value_or(QStringLiteral("<absent>")).toStdString());
        urlLauncher->launched.clear();
        auto* banner = make({campaign(QStringLiteral("a"), QStringLiteral("Alpha"), {}, c.link)});
        Column column(banner);
        // The arrow depends only on the link not being empty, not on whether it can be opened: the
        // "sms:" case shows an arrow and still launches nothing.
        EXPECT_EQ(banner->card()->showsArrow(), c.link.has_value() && !c.link->isEmpty());
        QTest::mouseClick(banner->card(), Qt::LeftButton, {}, centreOf(banner->card()->nameRect()));
        QApplication::processEvents();
        EXPECT_EQ(urlLauncher->launched.size(), c.launched ? 1 : 0);
        EXPECT_TRUE(banner->isShown());
    }
}

// The card spans the column at every width, tinted strongest at the top left, with the name
// in white and the counter in grey inside it.
TEST_F(CampaignTest, DrawnCardAtSeveralWidths)
{
    for (const int width : {720, 1000, 1440}) {
        SCOPED_TRACE(width);
        QList<CampaignConfig> list = three();
        list[0].bannerColor = QStringLiteral("#FF8800");
        list[0].actionUrl = QStringLiteral("https://example.com/promo");
        // The 5000 ms interval keeps the first card, the only one with a colour and a link set, in
        // place while it is measured and drawn.
        auto* banner = make(list, 5000);
        Column column(banner, width);
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner->slidePosition() == 1.0; }, 2000));
        CampaignCard* card = banner->card();
        EXPECT_EQ(card->geometry(), QRect(0, 0, width, card->heightForWidth(width)));
        EXPECT_EQ(column.markerTop(), card->height());
        EXPECT_LE(card->counterRect().right(), width);
        EXPECT_LT(card->nameRect().right(), card->arrowRect().left());
        const QImage image = column.grab().toImage();
        const QColor accent(0xFF, 0x88, 0x00);
        const QColor page = QColor::fromRgba(WalletUiColors::pageBackground);
        // Both samples are taken 6 pixels in from their corners. They use widget coordinates as
        // image coordinates, which match at a device pixel ratio of 1.
        const QColor topLeft = QColor(image.pixel(6, 6));
        const QColor bottomRight = QColor(image.pixel(width - 6, card->height() - 6));
        // The tint is checked by comparison and not by exact colours: the top left must be closer
        // to the accent than the bottom right, and the bottom right must still differ from the
        // page, so the tint fades across the card without vanishing.
        EXPECT_LT(colourDistance(topLeft, accent), colourDistance(bottomRight, accent));
        EXPECT_GT(colourDistance(bottomRight, page), 0);
        EXPECT_LE(colourDistance(strongestInk(image, card->nameRect().toAlignedRect()), Qt::white), 40);
        EXPECT_LE(colourDistance(strongestInk(image, card->counterRect().toAlignedRect()), QColor(0x8B, 0x9B, 0xB4)), 40);
        EXPECT_LE(colourDistance(strongestInk(image, card->tileRect().toAlignedRect()), accent), 60);
        if (width == 720) savePicture(column, QStringLiteral("campaign_banner"));
    }
}

} // namespace
