// NFT detail read back from what it shows: traits of metadata documents fetched through the
// configured IPFS gateway (a local stand-in) or decoded from data: URIs, the outside-URL
// policy for any other token URI, the info rows, and which links the buttons may open.
#include "core/nft_service.h"
#include "features/nft/nft_detail_screen.h"
#include "features/nft/nft_send_sheet.h"
#include "state/admin_config_provider.h"
#include "support/local_http_server.h"
#include "ui_kit/pressable.h"
#include "wallet_screen_fixture.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Two plain tests hand small literal inputs to the static helpers of the screen, and the others
// drive a live screen pushed onto the navigator of the wallet fixture. The fixture points the
// process-wide NFT service at a local server, so a test scripts a response, opens a screen and
// later inspects the requests that arrived. Metadata comes in asynchronously: tests that read it
// wait until isLoading() turns false, spin the event loop a little longer, and then read labels,
// rows and trait cells from the widgets. Links, copied text and notices are recorded by the
// fixture instead of reaching the desktop.
const QString kOwner = QStringLiteral("0xAbCd000000000000000000000000000000001234");
const QString kContract = QStringLiteral("0xaaaa000000000000000000000000000000000001");

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Base64 output is plain ASCII, so the fromLatin1 conversion loses nothing, and the JSON needs no
// percent-encoding inside the URI.
QString dataUri(const QJsonObject& object)
{
    return QStringLiteral("data:application/json;base64,") +
           QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

// Numbering starts at zero, so a count of 25 gives Trait 0 to Trait 24. The number in each text is
// its position, which lets a test see which entries survived a cut and in what order.
QJsonObject manyTraits(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"trait_type", QStringLiteral("Trait %1").arg(i)}, {"value", QStringLiteral("Value %1").arg(i)}});
    return QJsonObject{{"attributes", list}};
}

/// A small gradient picture as a data: URL, so the artwork shows without any host.
QString artworkDataUrl()
{
    // The pixels are uninitialised until fillRect has covered the whole image.
    QImage image(120, 120, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 120, 120);
    g.setColorAt(0, QColor(0x4F, 0x7E, 0xFF));
    g.setColorAt(1, QColor(0xE0, 0x4F, 0xB0));
    p.fillRect(image.rect(), g);
    // Painting has to end before the image is encoded below, while the painter is still in scope.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

TEST(NftDetailTraits, AreReadByTheAttributesAndTraitsRules)
{
    using T = NftDetailScreen::Trait;
    // The rows pin the lookup order. "traits" is read only if "attributes" is absent or null; an
    // object under "attributes" yields no traits and blocks that second choice. Within an entry, a
    // null "trait_type" gives way to "type", but a blank one does not and the entry is dropped.
    // Likewise a null "value" gives way to "trait_value". Numbers and booleans turn into text,
    // blank values and entries that are not objects are skipped, and " shown " comes out trimmed.
    const struct {
        const char* metadata;
        QList<T> expected;
    } cases[] = {
        {R"({"traits":[{"trait_type":"Eyes","value":"Blue"}]})", {{"Eyes", "Blue"}}},
        {R"({"attributes":null,"traits":[{"trait_type":"Eyes","value":"Blue"}]})", {{"Eyes", "Blue"}}},
        {R"({"attributes":{"a":1},"traits":[{"trait_type":"Eyes","value":"Blue"}]})", {}},
        {R"({"attributes":[{"trait_type":null,"type":"Hat","value":"Cap"},{"type":"Fur","trait_value":"Red"}]})",
         {{"Hat", "Cap"}, {"Fur", "Red"}}},
        {R"({"attributes":[{"trait_type":"  ","type":"Hat","value":"Cap"}]})", {}},
        {R"({"attributes":[{"trait_type":"Level","value":5},{"trait_type":"Rare","value":true},
             {"trait_type":"Ratio","value":0.25},{"trait_type":"Blank","value":"   "},{"trait_type":"Empty","value":""},
             {"name":"Via name","display_value":" shown "},"not an object",7]})",
         {{"Level", "5"}, {"Rare", "true"}, {"Ratio", "0.25"}, {"Via name", "shown"}}},
        {R"({"attributes":[{"trait_type":"Level","value":null,"trait_value":"3"}]})", {{"Level", "3"}}},
        {R"({})", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NftDetailScreen::traitsFromMetadata(parse(c.metadata)), c.expected) << c.metadata;
    // The list is cut to its first ten entries in document order: of Trait 0 to Trait 24, Trait 0
    // to Trait 9 remain.
    const auto ten = NftDetailScreen::traitsFromMetadata(manyTraits(25));
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.first(), (T{"Trait 0", "Value 0"}));
    EXPECT_EQ(ten.last(), (T{"Trait 9", "Value 9"}));
}

TEST(NftDetailTexts, ShortAddressesFloorPricesAndTheLinksTheShareButtonMayOpen)
{
    EXPECT_EQ(NftDetailScreen::shortAddress(""), "");
    // Eleven characters come back unchanged. Twelve, one line below, are already shortened to the
    // first six and the last four: 0x1234567890 becomes 0x1234...7890.
    EXPECT_EQ(NftDetailScreen::shortAddress("0x123456789"), "0x123456789");
    EXPECT_EQ(NftDetailScreen::shortAddress("0x1234567890"), "0x1234...7890");
    // From 100 the price is rounded to whole dollars, so 1234.6 gives $1235; the values below 100
    // keep two decimals, so 99.5 gives $99.50.
    EXPECT_EQ(NftDetailScreen::floorPriceText(100), "$100");
    EXPECT_EQ(NftDetailScreen::floorPriceText(1234.6), "$1235");
    EXPECT_EQ(NftDetailScreen::floorPriceText(99.5), "$99.50");
    EXPECT_EQ(NftDetailScreen::floorPriceText(0.5), "$0.50");

    // This test has no fixture to prepare the service, and the ipfs rows expect the built-in
    // gateway. Settings left by another test would change their result.
    NftService::resetSettingsForTesting();
    const struct {
        const char* uri;
        const char* opened;
    } cases[] = {
        {" https://meta.example.org/1.json ", "https://meta.example.org/1.json"},
        {"http://meta.example.org/1", "http://meta.example.org/1"},
        {"ipfs://QmHash/1.json", "https://ipfs.io/ipfs/QmHash/1.json"},
        {"ipfs://ipfs/QmHash/1.json", "https://ipfs.io/ipfs/QmHash/1.json"},
        {"file:///etc/passwd", nullptr},
        {"data:application/json;base64,e30=", nullptr},
        {"javascript:alert(1)", nullptr},
        {"corvaneevm://send?to=0x1", nullptr},
        {"smb://host/share", nullptr},
        {"https://", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const auto link = NftDetailScreen::tokenUriLink(QString::fromUtf8(c.uri));
        if (c.opened) {
            // The assertion stops the test here, since the next line dereferences the optional.
            ASSERT_TRUE(link.has_value()) << c.uri;
            EXPECT_EQ(link->toString(), QString::fromUtf8(c.opened)) << c.uri;
        } else {
            EXPECT_FALSE(link.has_value()) << c.uri;
        }
    }
}

class NftDetailScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        // Metadata cached by an earlier test could answer in place of the gateway and upset the
        // request counts.
        NftService::clearCache();
        // Only the gateway is replaced, so the other settings keep their built-in values.
        NftService::Settings settings = NftService::builtInSettings();
        settings.ipfsGateway = gateway.url();
        NftService::setSettings(settings);
        startWallet();
        WalletProviderTestAccess access{*wallet};
        // The mixed case matters: the owner row is later expected to read 0xabcd...1234, in lower
        // case.
        access.setAddress(kOwner);
        ChainModel chain;
        chain.chainId = 1;
        chain.name = QStringLiteral("Ethereum");
        chain.symbol = QStringLiteral("ETH");
        access.setCurrentChain(chain);
        admin = std::make_unique<AdminConfigProvider>();
        // A page under the screens, so that each one can be closed again.
        show(new QWidget);
    }
    void TearDown() override
    {
        // The host goes first because its screens were built on references to *admin and *wallet,
        // which must outlive them.
        host.reset();
        admin.reset();
        // The settings belong to the process. Without the reset, later tests would go on using the
        // address of a local server that no longer exists.
        NftService::resetSettingsForTesting();
        NftService::clearCache();
        WalletScreenTest::TearDown();
    }
    // Passing std::nullopt gives an NFT without any token URI, for tests that want no metadata
    // request.
    NftModel nftWith(std::optional<QString> tokenUri) const
    {
        NftModel m;
        m.tokenAddress = kContract;
        m.tokenId = QStringLiteral("7");
        m.contractType = QStringLiteral("ERC721");
        m.name = QStringLiteral("Moon Walker #7");
        m.collectionName = QStringLiteral("Moon Walkers");
        m.tokenUri = std::move(tokenUri);
        return m;
    }
    // The pointer is borrowed. Popping the screen leads to its deletion, so it must not be used
    // after that.
    NftDetailScreen* open(NftModel nft)
    {
        auto* screen = show(new NftDetailScreen(*wallet, *admin, std::move(nft)));
        return screen;
    }
    /// The row as shown now (rows are rebuilt when wallet state or the configuration change).
    static Pressable* visibleRow(QWidget* screen, const char* row)
    {
        // Replaced rows can still be among the children, hidden, under the same object name.
        // isVisibleTo(screen) asks about visibility relative to the screen, so it does not depend
        // on the window itself being shown.
        for (Pressable* r : screen->findChildren<Pressable*>(QString::fromLatin1(row)))
            if (r->isVisibleTo(screen)) return r;
        return nullptr;
    }
    static QString rowValue(QWidget* screen, const char* row)
    {
        auto* r = visibleRow(screen, row);
        // The marker keeps a missing row apart from a row with an empty value; the owner row
        // without an address is expected to be "".
        if (!r) return QStringLiteral("<no row>");
        return r->findChild<StyledLabel*>(QStringLiteral("infoValue"))->text();
    }
    // Each visible cell becomes one string of its label texts joined by "=", such as "Mood=Calm".
    // This relies on findChildren returning the name label before the value label.
    static QStringList traitTexts(QWidget* screen)
    {
        QStringList out;
        for (QWidget* cell : screen->findChildren<QWidget*>(QStringLiteral("traitCell"))) {
            if (!cell->isVisible()) continue;
            QStringList parts;
            for (auto* l : cell->findChildren<StyledLabel*>()) parts.append(l->text());
            out.append(parts.join(u'='));
        }
        return out;
    }

    LocalHttpServer gateway;
    std::unique_ptr<AdminConfigProvider> admin;
};

TEST_F(NftDetailScreenTest, MetadataFromAnIpfsTokenUriComesThroughTheConfiguredGateway)
{
    QJsonObject metadata = manyTraits(25);
    QJsonArray list = metadata.value("attributes").toArray();
    // Trait 0 is swapped for a name with markup and a numeric value, so the screen must show the
    // tags literally and turn 5 into text.
    list.replace(0, QJsonObject{{"trait_type", "<i>Style</i>"}, {"value", 5}});
    metadata.insert("attributes", list);
    ScriptedResponse slow = ScriptedResponse::json(QJsonDocument(metadata).toJson());
    // The delay keeps the screen in its loading state long enough for the checks and the picture
    // before the wait below.
    slow.delayMs = 300;
    gateway.route("GET", "/ipfs/QmMoon/7.json", slow);
    NftModel nft = nftWith(QStringLiteral("ipfs://QmMoon/7.json"));
    nft.image = artworkDataUrl();
    nft.floorPriceUsd = 100;
    NftDetailScreen* screen = open(nft);
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Loading metadata…")));
    savePicture(*host, QStringLiteral("nft_detail_loading"));

    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }));
    // The assertion also guards the first() call on the next line, which needs a list that is not
    // empty.
    ASSERT_EQ(gateway.requestsTo("/ipfs/QmMoon/7.json").size(), 1);
    EXPECT_EQ(gateway.requestsTo("/ipfs/QmMoon/7.json").first().header("Accept"), "application/json");
    // The loading flag can drop before the new widgets are laid out and shown, and traitTexts
    // counts visible cells only.
    spinFor(std::chrono::milliseconds(20));
    const QStringList traits = traitTexts(screen);
    ASSERT_EQ(traits.size(), 10);
    EXPECT_EQ(traits.first(), "<i>Style</i>=5");
    EXPECT_EQ(traits.last(), "Trait 9=Value 9");
    // With plain text on each label, metadata from outside cannot be rendered as rich text.
    for (auto* l : screen->findChildren<StyledLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_FALSE(visibleTexts(screen).contains(QStringLiteral("Metadata unavailable")));

    EXPECT_EQ(rowValue(screen, "collectionRow"), "Moon Walkers");
    EXPECT_EQ(rowValue(screen, "floorRow"), "$100");
    EXPECT_EQ(rowValue(screen, "contractRow"), "0xaaaa...0001");
    EXPECT_EQ(rowValue(screen, "ownerRow"), "0xabcd...1234");
    EXPECT_TRUE(visibleTexts(screen).contains("Ethereum"));
    // The card sits at the bottom over the artwork, which fills the page.
    auto* card = screen->findChild<QWidget*>("nftInfoCard");
    // Mapped into the coordinates of the screen, the rectangle can be compared with the page edges
    // whatever the nesting of the card.
    const QRect cardRect = rectIn(card, screen);
    // The values are drawn at the right of their rows, not cut away.
    for (const char* row : {"collectionRow", "contractRow", "ownerRow"}) {
        auto* value = visibleRow(screen, row)->findChild<StyledLabel*>("infoValue");
        // displayedText() differs from text() when a label had to shorten its content, so equality
        // shows that the whole value fitted.
        EXPECT_EQ(value->displayedText(), value->text()) << row;
        EXPECT_GT(rectIn(value, screen).right(), screen->width() / 2) << row;
    }
    EXPECT_LE(std::abs(cardRect.bottom() - screen->rect().bottom()), 1);
    EXPECT_EQ(screen->findChild<QWidget*>("nftArtwork")->geometry(), screen->rect());
    const QImage picture = savePicture(*host, QStringLiteral("nft_detail_traits"));
    // Above the card, between the two buttons, the artwork shows (not the page colour).
    const QColor art = picture.pixelColor(rectIn(screen, host.get()).center().x(), rectIn(screen, host.get()).top() + 40);
    // Only a distance from the page colour is asked for, since the exact gradient colour at this
    // point depends on how the artwork is scaled.
    EXPECT_GT(colourDistance(art, QColor::fromRgba(WalletUiColors::pageBackground)), 40);
}

TEST_F(NftDetailScreenTest, DataUriMetadataIsDecodedInPlaceAndTheOwnerRowNeedsAnAddress)
{
    // SetUp has stored an owner, so it is cleared before the screen is built. The row must stay
    // and show an empty value.
    WalletProviderTestAccess{*wallet}.setAddress(std::nullopt);
    // The document uses the second choice for both keys, "traits" and "type", so the screen is
    // seen to follow the same rules as traitsFromMetadata.
    const QJsonObject metadata{{"traits", QJsonArray{QJsonObject{{"type", "Mood"}, {"value", "Calm"}}}}};
    NftModel nft = nftWith(dataUri(metadata));
    nft.floorPriceUsd = 99.5;
    NftDetailScreen* screen = open(nft);
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }));
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(traitTexts(screen), QStringList{"Mood=Calm"});
    EXPECT_EQ(rowValue(screen, "ownerRow"), "");
    EXPECT_EQ(rowValue(screen, "floorRow"), "$99.50");
    EXPECT_TRUE(gateway.requests().isEmpty());
}

TEST_F(NftDetailScreenTest, ATokenUriOutsideTheConfiguredBasesIsNeverFetchedFromThisMachine)
{
    // This server really has the document. A wrong fetch would therefore succeed, show three
    // traits and leave a recorded request, rather than fail unnoticed.
    LocalHttpServer outside;
    outside.route("GET", "/meta.json", ScriptedResponse::json(QJsonDocument(manyTraits(3)).toJson()));
    // The same server is named once by its own URL and once as localhost, so a check on only one
    // spelling would be caught. The third URI tries a local file.
    for (const QUrl& uri : {outside.url("/meta.json"), QUrl(QStringLiteral("http://localhost:%1/meta.json").arg(outside.port())),
                            QUrl(QStringLiteral("file:///etc/hostname"))}) {
        NftDetailScreen* screen = open(nftWith(uri.toString()));
        // A refused URI must also end the loading state; otherwise the page would wait forever.
        ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); })) << uri.toString().toStdString();
        spinFor(std::chrono::milliseconds(10));
        EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Metadata unavailable"))) << uri.toString().toStdString();
        EXPECT_TRUE(traitTexts(screen).isEmpty());
        savePicture(*host, QStringLiteral("nft_detail_unavailable"));
        host->navigator()->pop();
        spinFor(std::chrono::milliseconds(10));
    }
    // One check after the loop covers the requests of all three screens, including any that came
    // late.
    EXPECT_TRUE(outside.requests().isEmpty());
}

TEST_F(NftDetailScreenTest, TheShareButtonOpensOnlyWebLinksAndIpfsThroughTheGateway)
{
    // An empty optional means that the click must open nothing.
    const struct {
        QString uri;
        std::optional<QString> opened;
    } cases[] = {
        {QStringLiteral("file:///Users/me/.ssh/id_rsa"), std::nullopt},
        {QStringLiteral("corvaneevm://wallet-connect?uri=x"), std::nullopt},
        {dataUri(QJsonObject{{"name", "x"}}), std::nullopt},
        {QStringLiteral("ipfs://QmShare/1"), gateway.url("/ipfs/QmShare/1").toString()},
        {QStringLiteral(" https://meta.example.org/7 "), QStringLiteral("https://meta.example.org/7")},
    };
    for (const auto& c : cases) {
        // The launcher outlives each pass, so a link from the previous case would be counted
        // again.
        urlLauncher->launched.clear();
        NftDetailScreen* screen = open(nftWith(c.uri));
        QTest::mouseClick(screen->findChild<Pressable*>("nftShare"), Qt::LeftButton);
        if (c.opened) {
            ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); })) << c.uri.toStdString();
        }
        // A case that opens nothing has no event to wait for, so a wrong launch gets 30 ms to
        // appear. For the other cases the same pause would reveal a second launch.
        spinFor(std::chrono::milliseconds(30));
        if (c.opened) {
            ASSERT_EQ(urlLauncher->launched.size(), 1) << c.uri.toStdString();
            EXPECT_EQ(urlLauncher->launched.first().toString(), *c.opened);
        } else {
            EXPECT_TRUE(urlLauncher->launched.isEmpty()) << c.uri.toStdString();
        }
        host->navigator()->pop();
        spinFor(std::chrono::milliseconds(10));
    }
}

TEST_F(NftDetailScreenTest, TheCollectionRowFollowsTheOperatorMatchAndTheContractRowCopies)
{
    AdminNftCollectionConfig operatorCollection;
    operatorCollection.name = QStringLiteral("Operator Walkers");
    // The spelling differs from kContract on purpose: a leading space and capital hex digits, with
    // the prefix put back to "0x" after toUpper. The match has to ignore both differences.
    operatorCollection.contractAddress = QStringLiteral(" ") + kContract.toUpper().replace("0X", "0x");
    // This name has to match the chain with id 137 that the wallet switches to below.
    operatorCollection.chain = QStringLiteral("polygon");
    operatorCollection.verified = true;
    NftModel nft = nftWith(std::nullopt);
    NftDetailScreen* screen = open(nft);
    auto* row = visibleRow(screen, "collectionRow");
    EXPECT_EQ(rowValue(screen, "collectionRow"), "Moon Walkers");
    EXPECT_TRUE(row->isInteractive());  // Ethereum has a marketplace page
    EXPECT_TRUE(row->findChild<StyledLabel*>("infoValue")->font().underline());

    // The current configuration is copied and a single field changed, so the new model differs
    // from the old one in nothing else.
    auto model = std::make_shared<AdminConfigModel>(admin->config());
    model->adminNftCollections = QList<AdminNftCollectionConfig>{operatorCollection};
    admin->applyConfig(model);
    ChainModel polygon;
    polygon.chainId = 137;
    polygon.name = QStringLiteral("Polygon");
    WalletProviderTestAccess access{*wallet};
    access.setCurrentChain(polygon);
    // The address and chain setters are followed by an explicit notification, and processEvents
    // then runs the updates it queued.
    access.notifyNow();
    QApplication::processEvents();
    // The row is looked up again because the earlier pointer may belong to a row that has been
    // replaced.
    row = visibleRow(screen, "collectionRow");
    EXPECT_EQ(rowValue(screen, "collectionRow"), "Operator Walkers");
    EXPECT_EQ(row->findChild<StyledLabel*>("infoValue")->textStyle().color, Theme::current().primary);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
    // The path uses "matic" for chain 137 and keeps the operator's capital spelling of the
    // address, with only the space trimmed.
    EXPECT_EQ(urlLauncher->launched.first().toString(),
              QStringLiteral("https://opensea.io/assets/matic/") + operatorCollection.contractAddress.trimmed());

    // Without a match, on a chain the marketplace links do not know, the row is inert.
    model = std::make_shared<AdminConfigModel>(admin->config());
    model->adminNftCollections.reset();
    admin->applyConfig(model);
    ChainModel local;
    local.chainId = 1337;
    local.name = QStringLiteral("Local node");
    access.setCurrentChain(local);
    access.notifyNow();
    QApplication::processEvents();
    row = visibleRow(screen, "collectionRow");
    EXPECT_FALSE(row->isInteractive());
    EXPECT_FALSE(row->findChild<StyledLabel*>("infoValue")->font().underline());

    QTest::mouseClick(visibleRow(screen, "contractRow"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Contract copied (auto-clears in 60s)");
    ASSERT_FALSE(clipboard->history.isEmpty());
    // The row displays 0xaaaa...0001, but the full address must reach the clipboard.
    EXPECT_EQ(clipboard->history.last(), kContract);
    EXPECT_TRUE(clipboard->sensitive.last());
}

TEST_F(NftDetailScreenTest, SendOpensTheSheetAndClosingWhileLoadingChangesNothing)
{
    ScriptedResponse slow = ScriptedResponse::json(QJsonDocument(manyTraits(2)).toJson());
    // The answer is still on its way when the screen is popped a few lines below.
    slow.delayMs = 200;
    gateway.route("GET", "/ipfs/*", slow);
    NftDetailScreen* screen = open(nftWith(QStringLiteral("ipfs://QmGone/1")));
    // QPointer turns null when the object is destroyed, so the test can watch the deletion without
    // touching freed memory.
    QPointer<NftDetailScreen> watched(screen);
    ASSERT_TRUE(host->navigator()->pop());
    ASSERT_TRUE(spinUntil([&] {
        // Qt holds back deferred deletes until control returns to the right event loop level,
        // which may not happen inside this wait, so they are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    }));
    // Waiting 400 ms outlasts the 200 ms answer, so the reply arrives after the screen is gone. A
    // callback that still used it would run here.
    spinFor(std::chrono::milliseconds(400));

    NftDetailScreen* again = open(nftWith(std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return !again->isLoading(); }));
    bool opened = false;
    // The button is found by its text. The flag makes the test fail at that point if no such
    // button exists, instead of timing out on the overlay.
    for (Pressable* p : again->findChildren<Pressable*>())
        if (p->text() == "Send") {
            QTest::mouseClick(p, Qt::LeftButton);
            opened = true;
        }
    ASSERT_TRUE(opened);
    ASSERT_TRUE(spinUntil([&] { return !host->overlays().empty(); }));
    // The newest overlay is at the back of the list, and the cast gives null for any other kind of
    // content.
    EXPECT_NE(qobject_cast<NftSendSheet*>(host->overlays().back()->content()), nullptr);
}

} // namespace
} // namespace corvane::test
