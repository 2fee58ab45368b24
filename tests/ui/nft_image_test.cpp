// The image view for logos and NFT artwork, read back from what it draws: candidate lists,
// moving on from stuck or failing candidates, SVG without outside references, the letter
// fallback, and the NFT tile.
#include "core/image_sources.h"
#include "support/local_http_server.h"
#include "ui_test_support.h"
#include "widgets/ipfs_fallback_image.h"
#include "widgets/nft_card.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Plain tests check how candidate URLs are listed and how SVG text is filtered; the fixtures then
// run real widgets against one local server. Its paths /g1, /g2 and /g3 take the place of three
// IPFS gateways and /logo that of the logo repository. A view walks its candidates in order and
// ends at the letter when none is left, so a test scripts each path and follows showing() and
// candidateIndex(). Source settings and decoded images are shared by the whole process and are
// reset around each fixture test. Drawn results are judged by sampling grabbed pixels within a
// tolerance.
const QString kUsdcLower = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
// The same address in its mixed-case checksum spelling. Tests pass other spellings and expect this
// one in the logo path.
const QString kUsdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");

// The default size is wider than it is high, so a square view has to scale and crop it to be
// filled.
QByteArray png(QColor colour, QSize size = {60, 40})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedResponse image(const QByteArray& bytes, const char* type = "image/png")
{
    ScriptedResponse r;
    r.body = bytes;
    r.headers = {{"Content-Type", type}};
    return r;
}

const QByteArray kRedSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#ff0000"/></svg>)";

TEST(ImageCandidates, FollowTheReferenceAndTheLogoRepository)
{
    // The expected lists hold the default public gateways and repository, so settings from another
    // test must not remain.
    ImageSources::resetForTesting();
    const QString p = QStringLiteral("QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG/readme.png");
    const QStringList gateways{QStringLiteral("https://ipfs.io/ipfs/") + p, QStringLiteral("https://dweb.link/ipfs/") + p,
                               QStringLiteral("https://gateway.pinata.cloud/ipfs/") + p};
    // Chain 56 maps to the "smartchain" directory and chain 1 to "ethereum"; the rest of the path
    // is the same.
    const QString logo56 = QStringLiteral("https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/"
                                          "smartchain/assets/") + kUsdc + QStringLiteral("/logo.png");
    const QString logo1 = QStringLiteral("https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/"
                                         "ethereum/assets/") + kUsdc + QStringLiteral("/logo.png");
    // A reference with a path after "/ipfs/" expands to all three gateways, whatever its host,
    // with spaces trimmed and the query dropped. A path that merely ends in "ipfs" stays as it is.
    // The logo comes after the gateways, chain 250 adds none, and a logo URL equal to the given
    // one is not listed twice.
    const struct {
        QString url;
        // An address counts only as a lower-case "0x" followed by exactly 40 hex digits of either
        // case. left(40) leaves 38 digits and the appended "00" makes 42, so neither yields a
        // logo.
        QString address;
        std::optional<qint64> chain;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("ipfs://ipfs/") + p, {}, {}, gateways},
        {QStringLiteral("ipfs://") + p, {}, {}, gateways},
        {QStringLiteral(" https://any.example.org/ipfs/") + p + QStringLiteral("?filename=x.png "), {}, {}, gateways},
        {QStringLiteral("https://any.example.org/a/ipfs"), {}, {}, {QStringLiteral("https://any.example.org/a/ipfs")}},
        {QStringLiteral("ipfs://") + p, kUsdcLower, 56, gateways + QStringList{logo56}},
        {QString(), kUsdcLower, 1, {logo1}},
        {QString(), kUsdcLower, 250, {}},
        {QString(), QStringLiteral("0X") + kUsdcLower.mid(2), 1, {}},
        {QString(), kUsdcLower.left(40), 1, {}},
        {QString(), kUsdcLower + QStringLiteral("00"), 1, {}},
        {QString(), kUsdc.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), 1, {logo1}},
        {logo1, kUsdcLower, 1, {logo1}},  // already listed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IpfsFallbackImage::buildImageCandidates(c.url, c.address, c.chain), c.expected)
            << c.url.toStdString() << " / " << c.address.toStdString();
    }
    // The test is on the end of the trimmed text, ignoring case, or on the data: media type. With
    // "?v=2" behind it, ".svg" is no longer the ending.
    EXPECT_TRUE(IpfsFallbackImage::isSvgCandidate(QStringLiteral(" https://x.org/a.SVG ")));
    EXPECT_TRUE(IpfsFallbackImage::isSvgCandidate(QStringLiteral("data:image/svg+xml;base64,AAA")));
    EXPECT_FALSE(IpfsFallbackImage::isSvgCandidate(QStringLiteral("https://x.org/a.svg?v=2")));
    EXPECT_FALSE(IpfsFallbackImage::isSvgCandidate(QStringLiteral("https://x.org/a.png")));
}

TEST(ImageSvg, OutsideReferencesAreRemovedOrRefused)
{
    // Outside links and local ones are mixed in one document, so the filter has to cut the former
    // and leave "#shape" and the embedded picture usable.
    const auto clean = IpfsFallbackImage::sanitizeSvg(
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
        R"(<image xlink:href="file:///etc/passwd"/><image href="https://tracker.example.org/p.png"/>)"
        R"(<use href="#shape"/><image xlink:href="data:image/png;base64,AAAA"/><?xml-stylesheet href="x.css"?></svg>)");
    ASSERT_TRUE(clean.has_value());
    EXPECT_FALSE(clean->contains("passwd"));
    EXPECT_FALSE(clean->contains("tracker"));
    // The stylesheet sits in a processing instruction, not in an element, so removing href
    // attributes alone would leave it.
    EXPECT_FALSE(clean->contains("x.css"));
    EXPECT_TRUE(clean->contains("#shape"));
    EXPECT_TRUE(clean->contains("data:image/png;base64,AAAA"));

    // A document type makes the whole document refused instead of being edited. The next check
    // shows this holds even for a bare one without entities.
    EXPECT_FALSE(IpfsFallbackImage::sanitizeSvg(
                     R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg>&x;</svg>)")
                     .has_value());
    EXPECT_FALSE(IpfsFallbackImage::sanitizeSvg(R"(<!DOCTYPE svg><svg/>)").has_value());
    // An undeclared entity, and below it an unclosed element, make the text malformed XML, which
    // gives no result rather than a partly filtered one.
    EXPECT_FALSE(IpfsFallbackImage::sanitizeSvg(R"(<svg>&lol;</svg>)").has_value());
    EXPECT_FALSE(IpfsFallbackImage::sanitizeSvg(R"(<svg><g></svg>)").has_value());
}

class ImageViewTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // A picture cached by an earlier test would be shown at once, and the scripted server
        // would see no request.
        IpfsFallbackImage::clearImageCache();
        // The order of this list is the order of the candidates: index 0 is /g1, index 1 is /g2
        // and index 2 is /g3.
        ImageSources::setSettings({{server.url("/g1"), server.url("/g2"), server.url("/g3")}, server.url("/logo")});
    }
    void TearDown() override
    {
        ImageSources::resetForTesting();
        IpfsFallbackImage::clearImageCache();
        UiTest::TearDown();
    }

    static IpfsFallbackImage::Params params(const QString& url, qreal side = 60)
    {
        IpfsFallbackImage::Params p;
        p.url = url;
        p.width = side;
        p.height = side;
        return p;
    }

    // The sample point is computed in widget units, so it is the centre of the grabbed image at a
    // device pixel ratio of 1.
    static QColor centre(QWidget& w) { return w.grab().toImage().pixelColor(w.width() / 2, w.height() / 2); }

    LocalHttpServer server;
};

TEST_F(ImageViewTest, ChainWithoutLogoDirectoryShowsTheLetterAtOnce)
{
    IpfsFallbackImage::Params p = params(QString(), 40);
    p.tokenAddress = kUsdcLower;
    // With no URL and a chain that has no logo directory, the list is empty. The letter must then
    // be there without a loading phase or a running timer.
    p.chainId = 250;
    p.symbol = QStringLiteral("ftm");
    IpfsFallbackImage view(p);
    view.resize(40, 40);
    view.show();
    EXPECT_TRUE(view.candidates().isEmpty());
    EXPECT_FALSE(view.isCandidateTimerActive());
    EXPECT_EQ(view.showing(), IpfsFallbackImage::Showing::fallback);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ImageViewTest, StuckCandidateIsLeftAfterItsTimeAndTheLastOneIsAwaited)
{
    ScriptedResponse stuck = image(png(Qt::blue));
    // The answer takes 4000 ms against a limit of 250 ms, so only the timer can move the view on.
    // Blue in the picture would mean that the late answer was used after all.
    stuck.delayMs = 4000;
    server.route("GET", "/g1/*", stuck);
    server.route("GET", "/g2/*", image(png(QColor(0, 200, 0))));
    IpfsFallbackImage::Params p = params(QStringLiteral("ipfs://QmArt/1.png"));
    p.candidateTimeout = 250ms;
    IpfsFallbackImage view(p);
    view.resize(60, 60);
    view.show();
    // No events have been processed yet, so the timer must already have started by the time show()
    // returns.
    EXPECT_TRUE(view.isCandidateTimerActive());
    EXPECT_EQ(view.showing(), IpfsFallbackImage::Showing::loading);
    ASSERT_TRUE(spinUntil([&] { return view.showing() == IpfsFallbackImage::Showing::raster; }, 10000ms));
    EXPECT_EQ(view.candidateIndex(), 1);
    EXPECT_FALSE(view.isCandidateTimerActive());
    EXPECT_LE(colourDistance(centre(view), QColor(0, 200, 0)), 2);
    // Once /g2 has delivered a picture the walk stops, and the third gateway is never asked.
    EXPECT_EQ(server.requestsTo("/g3/*").size(), 0);

    // The last candidate has no time limit: a slow last answer is still shown.
    server.clearRequests();
    ScriptedResponse slowLast = image(png(QColor(200, 0, 200)));
    // At 900 ms the answer comes well after the 200 ms limit. If that limit ended the last
    // candidate too, the letter would appear instead of the picture.
    slowLast.delayMs = 900;
    // Both a 404 and a 500 count as a failed candidate and lead to the next one.
    server.route("GET", "/g1/*", ScriptedResponse::json("{}", 404));
    server.route("GET", "/g2/*", ScriptedResponse::json("{}", 500));
    server.route("GET", "/g3/*", slowLast);
    IpfsFallbackImage last(params(QStringLiteral("ipfs://QmOther/2.png")));
    IpfsFallbackImage::Params lp = params(QStringLiteral("ipfs://QmOther/2.png"));
    lp.candidateTimeout = 200ms;
    last.setParams(lp);  // same source: nothing restarts
    last.resize(60, 60);
    last.show();
    ASSERT_TRUE(spinUntil([&] { return last.showing() == IpfsFallbackImage::Showing::raster; }));
    EXPECT_EQ(last.candidateIndex(), 2);
    EXPECT_LE(colourDistance(centre(last), QColor(200, 0, 200)), 2);
}

TEST_F(ImageViewTest, SvgThatFailsMovesOnAndAGoodOneIsDrawn)
{
    server.route("GET", "/g1/*", ScriptedResponse::text("missing", 404));
    ScriptedResponse svg = image(kRedSvg, "image/svg+xml");
    server.route("GET", "/g2/*", svg);
    // The reference ends in ".svg", so the view is expected to report svg and not raster once it
    // is drawn.
    IpfsFallbackImage view(params(QStringLiteral("ipfs://QmSvg/logo.svg")));
    view.resize(60, 60);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.showing() == IpfsFallbackImage::Showing::svg; }));
    EXPECT_EQ(view.candidateIndex(), 1);
    EXPECT_LE(colourDistance(centre(view), Qt::red), 2);
    // A corner is covered too: fit cover fills the box.
    EXPECT_LE(colourDistance(view.grab().toImage().pixelColor(2, 2), Qt::red), 2);
}

TEST_F(ImageViewTest, DataUrlSvgSendsNothing)
{
    // A data: URL carries the picture itself, so neither the gateways nor the logo path has any
    // part in it.
    IpfsFallbackImage view(params(QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(kRedSvg.toBase64())));
    view.resize(60, 60);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.showing() == IpfsFallbackImage::Showing::svg; }));
    EXPECT_LE(colourDistance(centre(view), Qt::red), 2);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ImageViewTest, OutsideReferenceOnLoopbackIsRefusedBeforeAnyRequest)
{
    // The route exists, so a request that slipped through would succeed and be recorded. The URL
    // is on the same server as the gateways but under none of their configured paths.
    server.route("GET", "/art.png", image(png(Qt::blue)));
    IpfsFallbackImage::Params p = params(server.url("/art.png").toString(), 40);
    p.symbol = QStringLiteral("z");
    IpfsFallbackImage view(p);
    view.resize(40, 40);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.showing() == IpfsFallbackImage::Showing::fallback; }));
    // The letter is already showing; the extra time lets a late request arrive before the list is
    // checked.
    spinFor(100ms);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ImageViewTest, RasterIsDecodedAtThreeTimesTheBoxAndCachedForTheProcess)
{
    // The box is square and the picture 3:2, so the short side sets the scale: 120 / 600 = 0.2,
    // and 900 x 0.2 = 180.
    server.route("GET", "/g1/*", image(png(QColor(10, 120, 230), {900, 600})));
    IpfsFallbackImage view(params(QStringLiteral("ipfs://QmBig/a.png"), 40));
    view.resize(40, 40);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.showing() == IpfsFallbackImage::Showing::raster; }));
    EXPECT_EQ(server.requests().size(), 1);
    // 3 x 40 = 120 covered: 900 x 600 becomes 180 x 120.
    EXPECT_EQ(view.decodedImageSize(), QSize(180, 120));
    // Construction alone must be enough: this view is neither shown nor given time in the event
    // loop before it is checked.
    IpfsFallbackImage again(params(QStringLiteral("ipfs://QmBig/a.png"), 40));
    EXPECT_EQ(again.showing(), IpfsFallbackImage::Showing::raster);  // from the cache, at once
    EXPECT_EQ(server.requests().size(), 1);
}

/// The bounding box of the near-white pixels in `image`.
QRect whiteInk(const QImage& image)
{
    // The box starts as a null rectangle, and united() with a null rectangle returns the other
    // one. A picture without near-white pixels therefore gives an empty result, which callers can
    // test.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The threshold of 235 also accepts edge pixels that antialiasing has darkened
            // slightly.
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235) box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

TEST_F(ImageViewTest, LetterFallbackSizesAndColour)
{
    struct Case {
        std::optional<qreal> side;
        qreal fontSize;
        QSize box;
        const char* picture;
    };
    // The sizes follow 0.42 of the side: 40 x 0.42 = 16.8, while 100 would give 42 and is held at
    // 22. Without a side, 10.08 equals 0.42 x 24. The 30 x 30 box of that case shows that the
    // widget's own size is not used, as it would give 12.6.
    const Case cases[] = {{40, 16.8, {40, 40}, "ipfs_fallback_letter_40"},
                          {100, 22, {100, 100}, "ipfs_fallback_letter_100"},
                          {std::nullopt, 10.08, {30, 30}, "ipfs_fallback_letter_unsized"}};
    QList<int> capHeights;
    for (const Case& c : cases) {
        IpfsFallbackImage::Params p;
        p.width = c.side;
        p.height = c.side;
        // The leading space must be skipped and the letter capitalised; otherwise the ink would be
        // missing or its height too small.
        p.symbol = QStringLiteral(" eth");
        // The colour is seeded by the token address here, although a symbol is present too.
        p.tokenAddress = QStringLiteral("0xabc");
        IpfsFallbackImage view(p);
        view.resize(c.box);
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(view.showing(), IpfsFallbackImage::Showing::fallback);
        EXPECT_NEAR(view.letterFontSize(), c.fontSize, 1e-9);
        const QImage picture = savePicture(view, QString::fromLatin1(c.picture));
        const QRect ink = whiteInk(picture);
        ASSERT_FALSE(ink.isEmpty()) << c.picture;
        EXPECT_NEAR(ink.center().x(), c.box.width() / 2.0, 2.0);
        capHeights.append(ink.height());
        // The disc is the seed's colour; the same seed always gives it.
        const QColor disc = picture.pixelColor(c.box.width() / 2, c.box.height() / 2 + ink.height() / 2 + 3);
        EXPECT_LE(colourDistance(disc, IpfsFallbackImage::fallbackColor(QStringLiteral("0xabc"))), 3) << c.picture;
    }
    // A capital letter, drawn at the three sizes (cap height about 0.7 of the size).
    EXPECT_NEAR(capHeights[0], 16.8 * 0.72, 3);
    EXPECT_NEAR(capHeights[1], 22 * 0.72, 3);
    EXPECT_NEAR(capHeights[2], 10.08 * 0.72, 3);
    // Spaces around the seed do not count, and on the next line an empty seed gives the same
    // colour as "?".
    EXPECT_EQ(IpfsFallbackImage::fallbackColor(QStringLiteral(" 0xabc ")), IpfsFallbackImage::fallbackColor("0xabc"));
    EXPECT_EQ(IpfsFallbackImage::fallbackColor(QString()), IpfsFallbackImage::fallbackColor(QStringLiteral("?")));
    const QColor c = IpfsFallbackImage::fallbackColor(QStringLiteral("seed"));
    EXPECT_NEAR(c.hsvSaturationF(), 0.56, 0.01);
    EXPECT_NEAR(c.valueF(), 0.72, 0.01);
}

TEST_F(ImageViewTest, NewSourceStartsOverAndSameSourceOnlyRedraws)
{
    server.route("GET", "/g1/*", image(png(Qt::green)));
    IpfsFallbackImage view(params(QStringLiteral("ipfs://QmA/1.png")));
    view.resize(60, 60);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.showing() == IpfsFallbackImage::Showing::raster; }));
    // Only the side changes, from 60 to 80. That is not a new source, so the picture stays and no
    // second request is sent.
    IpfsFallbackImage::Params bigger = params(QStringLiteral("ipfs://QmA/1.png"), 80);
    view.setParams(bigger);
    EXPECT_EQ(view.showing(), IpfsFallbackImage::Showing::raster);
    EXPECT_EQ(server.requests().size(), 1);

    IpfsFallbackImage::Params other = params(QString(), 60);
    // The URL is now empty and a token takes its place, so the old gateway list must be dropped
    // and replaced by the single logo URL.
    other.tokenAddress = kUsdcLower;
    other.chainId = 1;
    view.setParams(other);
    EXPECT_EQ(view.candidates(), QStringList{ImageSources::logoRepositoryUrl(kUsdcLower, 1)->toString()});
    EXPECT_EQ(view.candidateIndex(), 0);
    // The timer starts even for a sole candidate. That its running out does not abandon the last
    // candidate is checked by the stuck-candidate test above.
    EXPECT_TRUE(view.isCandidateTimerActive());
}

// Deriving from the view fixture gives the cards the same local gateways and the same cleared
// cache.
class NftCardTest : public ImageViewTest {};

TEST_F(NftCardTest, ArtworkNameAndCollection)
{
    server.route("GET", "/g1/*", image(png(QColor(250, 140, 20), {300, 300})));
    NftModel nft;
    nft.name = QStringLiteral("Sunset #42 with a name too long to fit on one line of the tile");
    nft.image = QStringLiteral("ipfs://QmSunset/42.png");
    nft.collectionName = QStringLiteral("Sunsets");
    nft.contractType = QStringLiteral("erc721");
    int taps = 0;
    // The callback holds a reference to taps, which is declared before the card and so outlives
    // it.
    NftCard card(nft, [&taps] { ++taps; });
    card.resize(180, 240);
    card.show();
    // The next line dereferences the artwork view, which is null for an NFT without an image.
    ASSERT_NE(card.artwork(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return card.artwork()->showing() == IpfsFallbackImage::Showing::raster; }));
    QApplication::processEvents();
    const QImage picture = savePicture(card, QStringLiteral("nft_card"));
    const QRect art = card.artworkArea();
    EXPECT_GT(art.height(), 150);
    EXPECT_LE(colourDistance(picture.pixelColor(art.center()), QColor(250, 140, 20)), 3);
    // The rounded corner shows the page, not the artwork.
    EXPECT_GT(colourDistance(picture.pixelColor(1, 1), QColor(250, 140, 20)), 40);
    EXPECT_EQ(card.subtitleLabel()->text(), QStringLiteral("Sunsets"));
    // The name must be shortened by its label, while the check on the next line makes sure that no
    // text is simply cut off.
    EXPECT_TRUE(card.nameLabel()->elides());
    EXPECT_TRUE(clippingProblems(&card).isEmpty()) << clippingProblems(&card).join("; ").toStdString();
    EXPECT_GE(card.nameLabel()->geometry().top(), art.bottom());
    const QColor nameInk = strongestInk(picture, rectIn(card.nameLabel(), &card));
    // Text edges are blended with the background, so the strongest ink only comes near the theme
    // colour; hence the wide tolerance.
    EXPECT_LE(colourDistance(nameInk, Theme::current().onSurface), 40);

    // The point lies above the name label, so the click has to work on the upper part of the tile
    // and not just on its text.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(90, 60));
    EXPECT_EQ(taps, 1);
}

TEST_F(NftCardTest, WithoutImageShowsTheIconAndTheContractType)
{
    NftModel nft;
    nft.name = QStringLiteral("Plain");
    nft.contractType = QStringLiteral("erc1155");
    NftCard card(nft);
    card.resize(180, 240);
    card.show();
    QApplication::processEvents();
    // Without an image no view is created at all, which is why artwork() returns null instead of
    // an empty view.
    EXPECT_EQ(card.artwork(), nullptr);
    // With no collection name, the contract type takes that line, in capitals although the model
    // holds "erc1155".
    EXPECT_EQ(card.subtitleLabel()->text(), QStringLiteral("ERC1155"));
    const QImage picture = savePicture(card, QStringLiteral("nft_card_no_image"));
    const QRect art = card.artworkArea();
    // Going back 18 from the centre and taking 36 x 36 frames the middle of the artwork area, so
    // the ink found there belongs to the icon and not to the texts.
    const QColor icon = strongestInk(picture, QRect(art.center() - QPoint(18, 18), QSize(36, 36)));
    EXPECT_LE(colourDistance(icon, Theme::current().onSurfaceVariant), 30);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
