// The NFT gallery read back from what it shows: groups, sorts and filters, the operator
// spotlight, the loading and empty states, collapsible sections with their grid, and the
// pull-to-refresh that reloads past the caches.
#include "core/nft_service.h"
#include "features/nft/nft_blocks.h"
#include "features/nft/nft_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "support/local_http_server.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/navigation/navigator.h"
#include "wallet_screen_fixture.h"
#include "widgets/nft_card.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Checks NftScreen at two levels: plain tests call its static list functions on hand-built models,
// and fixture tests mount the real widget in a host window and read back its labels, cards and
// menus. In the fixture tests data enters through the wallet's test access or the admin
// configuration, and pending events are processed before the result is read. ScreenRegistry and
// the NftService cache and settings are shared by the whole process, so the fixture resets them
// around each test. The refresh test instead lets the wallet load its list from a local HTTP
// server.
const QString kOwner = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kApes = QStringLiteral("0xaaaa000000000000000000000000000000000001");
const QString kPunks = QStringLiteral("0xbbbb000000000000000000000000000000000002");
const QString kMulti = QStringLiteral("0xcccc000000000000000000000000000000000003");

// A missing collection name (nullopt) and an empty one are different inputs here, and the grouping
// tests depend on that. The collection address is not set, so a test about wrapped tokens must
// fill it in on the returned model.
NftModel nft(QString contract, QString id, QString type = QStringLiteral("ERC721"),
             std::optional<QString> collection = std::nullopt, QString name = QStringLiteral("Token"))
{
    NftModel m;
    m.tokenAddress = std::move(contract);
    m.tokenId = std::move(id);
    m.contractType = std::move(type);
    m.name = std::move(name);
    m.collectionName = std::move(collection);
    return m;
}

// Keeps the order of the input, so comparing the result with a list checks the sorting as well as
// the contents.
QStringList ids(const QList<NftModel>& nfts)
{
    QStringList out;
    for (const NftModel& n : nfts) out.append(n.tokenId);
    return out;
}

// The chain is free text as an operator would enter it, not a chain id; the screen has to match it
// against the wallet's numeric chain. The default "eth" belongs to chain 1, the chain the fixture
// selects.
AdminNftCollectionConfig collection(QString name, QString contract, bool featured, bool verified = false,
                                    QString chain = QStringLiteral("eth"), qint64 sortOrder = 0)
{
    AdminNftCollectionConfig c;
    c.name = std::move(name);
    c.contractAddress = std::move(contract);
    c.chain = std::move(chain);
    c.featured = featured;
    c.verified = verified;
    c.sortOrder = sortOrder;
    return c;
}

TEST(NftGalleryLists, TokenIdSortReadsSigned64BitIdsAndCountsTheRestAsZero)
{
    // The four ids read as 10, 9, 10 and 0, so "abc" comes first and "9" second, where a text sort
    // would put "10" before "9".
    const QList<NftModel> one{nft(kApes, "10"), nft(kApes, "9"), nft(kApes, "0x0a"), nft(kApes, "abc")};
    const auto groups = NftScreen::sortedGroups(one, {}, NftScreen::Filter::all, NftScreen::Sort::tokenId);
    ASSERT_EQ(groups.size(), 1);
    const QStringList sorted = ids(groups.first().nfts);
    ASSERT_EQ(sorted.size(), 4);
    EXPECT_EQ(sorted.mid(0, 2), (QStringList{"abc", "9"}));
    // "10" and "0x0a" have the same value, so the last two are compared as a set and their order
    // is left open.
    EXPECT_EQ(QSet<QString>(sorted.begin() + 2, sorted.end()), (QSet<QString>{"10", "0x0a"}));

    // Surrounding spaces, a sign and a hex prefix in either case are accepted. A value one past
    // the signed maximum becomes 0 instead of being clamped, while the minimum itself still fits.
    // Trailing letters, exponents, a doubled sign and a bare "0x" give 0, and so does a non-ASCII
    // digit, which a check based on QChar::isDigit would let through.
    const struct {
        const char* text;
        qint64 value;
    } cases[] = {
        {" 42 ", 42}, {"-0x0a", -10}, {"+7", 7}, {"0X1F", 31}, {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 0}, {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"0x", 0}, {"1e3", 0}, {"12abc", 0}, {"", 0}, {"--1", 0}, {"٣", 0},
    };
    // The table holds one non-ASCII digit, so the text must be decoded as UTF-8 to arrive as a
    // single character.
    for (const auto& c : cases) EXPECT_EQ(NftScreen::tokenIdSortValue(QString::fromUtf8(c.text)), c.value) << c.text;
    // A huge id is refused before any parsing.
    EXPECT_EQ(NftScreen::tokenIdSortValue(QString(5000, u'9')), 0);
}

TEST(NftGalleryLists, CollectionSortSearchAndStandardFilters)
{
    // The type is spelled in several ways on purpose: case and the hyphen must not matter, and the
    // blank type of token 4 has to count as ERC-721. Tokens 2 and 4 share a contract and therefore
    // form one group, which makes four groups out of five tokens.
    const QList<NftModel> list{
        nft(kPunks, "1", "ERC721", QStringLiteral("Zebras")),
        nft(kApes, "2", "erc721", QStringLiteral("apes"), QStringLiteral("Golden Ape")),
        nft(kMulti, "3", "ERC1155"),  // no collection name: sorts by its address
        nft(kApes, "4", "", QStringLiteral("apes")),
        nft(QStringLiteral("0xdddd"), "5", "erc-1155", QStringLiteral("")),  // an empty name is a name
    };
    // Reduces the groups to their keys, which are contract addresses, so group order can be
    // checked apart from the tokens inside.
    auto keys = [](const QList<NftScreen::Group>& groups) {
        QStringList out;
        for (const auto& g : groups) out.append(g.key);
        return out;
    };
    // The recent sort leaves groups in the order in which their first token appears in the wallet
    // list.
    EXPECT_EQ(keys(NftScreen::sortedGroups(list, {}, NftScreen::Filter::all, NftScreen::Sort::recent)),
              (QStringList{kPunks, kApes, kMulti, "0xdddd"}));
    // The names compared are "", the address of kMulti, "apes" and "Zebras". Case must be ignored:
    // by character code the capital Z would put "Zebras" ahead of "apes".
    EXPECT_EQ(keys(NftScreen::sortedGroups(list, {}, NftScreen::Filter::all, NftScreen::Sort::collectionAz)),
              (QStringList{"0xdddd", kMulti, kApes, kPunks}));

    // The search text is trimmed, ignores case and is looked up in the token name, the collection
    // name and the address. It works on tokens, not groups: "GOLDEN" finds token 2 but not token 4
    // of the same contract. Filter and search must both match, so "zeb" under ERC-1155 finds
    // nothing, its one match being an ERC-721.
    const struct {
        NftScreen::Filter filter;
        QString search;
        QStringList expected;
    } cases[] = {
        {NftScreen::Filter::erc721, {}, {"1", "2", "4"}},
        {NftScreen::Filter::erc1155, {}, {"3", "5"}},
        {NftScreen::Filter::all, QStringLiteral("  GOLDEN "), {"2"}},
        {NftScreen::Filter::all, QStringLiteral("cccc"), {"3"}},
        {NftScreen::Filter::all, QStringLiteral("zeb"), {"1"}},
        {NftScreen::Filter::erc1155, QStringLiteral("zeb"), {}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const auto& g : NftScreen::sortedGroups(list, c.search, c.filter, NftScreen::Sort::recent)) got += ids(g.nfts);
        EXPECT_EQ(got, c.expected) << int(c.filter) << " " << c.search.toStdString();
    }
}

TEST(NftGalleryLists, OwnedCountsComeFromTheCollectionAddressAndFeedTheSpotlight)
{
    // A token whose own contract differs from the collection it belongs to. It must be counted for
    // the collection address, even though that is padded with spaces and in capitals; the replace
    // restores the lower-case "0x" that toUpper changed.
    NftModel wrapped = nft(kApes, "1");
    wrapped.collectionAddress = QStringLiteral("  ") + kPunks.toUpper().replace("0X", "0x") + QStringLiteral(" ");
    // A contract of spaces gives no usable key, so this token must not add an entry to the counts.
    NftModel blank = nft(QStringLiteral("  "), "2");
    const QList<NftModel> list{wrapped, nft(kApes, "3"), nft(kPunks, "4"), blank};
    const QHash<QString, int> owned = NftScreen::ownedCounts(list);
    // The wrapped token and token 4 make two for kPunks, which leaves token 3 alone for kApes. The
    // keys come out trimmed and in lower case.
    EXPECT_EQ(owned, (QHash<QString, int>{{kPunks, 2}, {kApes, 1}}));

    // One entry for each reason to be kept or dropped on chain 1: owned but not featured, neither
    // of the two, and featured on a different chain.
    QList<AdminNftCollectionConfig> configured{
        collection("Owned only", kApes, false),
        collection("Neither", QStringLiteral("0x9999000000000000000000000000000000000009"), false),
        collection("Elsewhere", QStringLiteral("0x8888000000000000000000000000000000000008"), true, false, "polygon"),
    };
    // Seven featured entries are one more than the spotlight shows. With the owned collection that
    // makes eight candidates for chain 1, so the limit of six is what cuts the list.
    for (int i = 0; i < 7; ++i)
        configured.append(collection(QStringLiteral("Featured %1").arg(i), QStringLiteral("0x77%1").arg(i), true, false, "eth", i));
    const auto spotlight = NftScreen::spotlightCollections(configured, 1, owned);
    ASSERT_EQ(spotlight.size(), 6);
    QStringList names;
    for (const auto& c : spotlight) names.append(c.name);
    // Featured first (curated order), the owned one would follow the seventh featured.
    EXPECT_EQ(names, (QStringList{"Featured 0", "Featured 1", "Featured 2", "Featured 3", "Featured 4", "Featured 5"}));
    // Without the featured entries of chain 1 the owned collection is the one left: "Neither" has
    // no reason to appear and "Elsewhere" belongs to Polygon.
    const auto few = NftScreen::spotlightCollections(configured.mid(0, 3), 1, owned);
    ASSERT_EQ(few.size(), 1);
    EXPECT_EQ(few.first().name, "Owned only");
    EXPECT_EQ(NftScreen::spotlightCollections(configured.mid(0, 3), 137, owned).size(), 1);  // the polygon one

    EXPECT_EQ(NftScreen::itemCountText(0), "0 items");
    EXPECT_EQ(NftScreen::itemCountText(1), "1 item");
    EXPECT_EQ(NftScreen::itemCountText(2), "2 items");
    // Shortening starts after trimming and leaves this 12-character text whole. A full address
    // keeps its first six and last four characters around an ellipsis.
    EXPECT_EQ(NftScreen::shortContract(QStringLiteral(" 0x1234567890 ")), "0x1234567890");
    EXPECT_EQ(NftScreen::shortContract(kApes), QStringLiteral("0xaaaa…0001"));
    // A known chain is recognised whatever its case and padding, an unknown one is shown trimmed
    // as it was written, and a blank one falls back to a general word.
    EXPECT_EQ(NftScreen::chainLabel(" SOL "), "Solana");
    EXPECT_EQ(NftScreen::chainLabel(" Fantom "), "Fantom");
    EXPECT_EQ(NftScreen::chainLabel("  "), "Chain");
}

// Mounts the gallery on a wallet connected to chain 1. The data can be set before open(), for what
// the first layout shows, or afterwards, to see how an open screen reacts to a change.
class NftScreenTest : public WalletScreenTest {
protected:
    // The base set-up has to run first, and the wallet must be started before its address and
    // chain can be set. The registry and the cache are cleared here as well as in TearDown, so a
    // leftover from another suite in the same process cannot leak in.
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        ScreenRegistry::resetForTesting();
        NftService::clearCache();
        startWallet();
        access().setAddress(kOwner);
        ChainModel chain;
        chain.chainId = 1;
        chain.name = QStringLiteral("Ethereum");
        chain.symbol = QStringLiteral("ETH");
        access().setCurrentChain(chain);
        admin = std::make_unique<AdminConfigProvider>();
    }
    // The host goes first because the screen inside it was built on the wallet and the admin
    // provider; destroying either of them earlier could leave a living screen using a dead object.
    // The settings are reset because the refresh test points them at a server that ends with that
    // test.
    void TearDown() override
    {
        host.reset();
        admin.reset();
        ScreenRegistry::resetForTesting();
        NftService::resetSettingsForTesting();
        NftService::clearCache();
        WalletScreenTest::TearDown();
    }
    WalletProviderTestAccess access() { return {*wallet}; }
    // Changing the list is not enough for an open screen: the notification announces it, and
    // processing events lets the resulting updates run before the caller looks.
    void setNfts(QList<NftModel> nfts)
    {
        access().setNfts(std::move(nfts));
        access().notifyNow();
        QApplication::processEvents();
    }
    // Starts from a copy of the current configuration and replaces one list, so the other operator
    // settings stay as they were.
    void setCollections(QList<AdminNftCollectionConfig> collections)
    {
        auto model = std::make_shared<AdminConfigModel>(admin->config());
        model->adminNftCollections = std::move(collections);
        admin->applyConfig(model);
        QApplication::processEvents();
    }
    // The short spin gives layout and queued work time to finish, so positions and sizes can be
    // read straight after the call.
    NftScreen* open()
    {
        auto* screen = show(new NftScreen(*wallet, *admin));
        spinFor(std::chrono::milliseconds(20));
        return screen;
    }
    // Visibility is judged relative to the host, so the answer does not depend on the host window
    // itself being on screen. A null name, passed as {}, matches any object name. Results follow
    // child order, which the checks on titles and counts rely on.
    template <typename W = QWidget>
    QList<W*> shown(QWidget* root, const QString& name) const
    {
        QList<W*> out;
        for (W* w : root->findChildren<W*>(name))
            if (w->isVisibleTo(host.get())) out.append(w);
        return out;
    }
    // Returns the first visible match, or null. Hidden widgets are skipped, so null is also how a
    // test sees that a chip or button has gone from the page.
    Pressable* pressable(QWidget* root, const QString& text) const
    {
        for (Pressable* p : root->findChildren<Pressable*>())
            if (p->text() == text && p->isVisibleTo(host.get())) return p;
        return nullptr;
    }
    QStringList sectionTitles(QWidget* root) const
    {
        QStringList out;
        for (auto* l : shown<StyledLabel>(root, QStringLiteral("sectionTitle"))) out.append(l->text());
        return out;
    }

    // Must outlive the screen, which receives it by dereferencing; TearDown keeps to that order.
    std::unique_ptr<AdminConfigProvider> admin;
};

TEST_F(NftScreenTest, HeaderAndSectionsCountWhatTheyShowAndSectionsCollapseOneByOne)
{
    // The third token has no collection name, so its section has to be titled with the shortened
    // contract.
    setNfts({nft(kApes, "1", "ERC721", QStringLiteral("Apes"), QStringLiteral("Golden")),
             nft(kApes, "2", "ERC721", QStringLiteral("Apes")), nft(kPunks, "3", "ERC721", std::nullopt)});
    NftScreen* screen = open();
    EXPECT_EQ(screen->findChild<StyledLabel*>("nftCount")->text(), "3 items");
    EXPECT_EQ(sectionTitles(screen), (QStringList{"Apes", "0xbbbb…0002"}));
    QStringList counts;
    for (auto* l : shown<StyledLabel>(screen, "sectionCount")) counts.append(l->text());
    EXPECT_EQ(counts, (QStringList{"2 items", "1 item"}));
    EXPECT_EQ(shown<NftCard>(screen, {}).size(), 3);

    // A search hides NFTs but the header keeps counting the whole wallet list.
    QTest::keyClicks(screen->searchEdit(), "golden");
    QApplication::processEvents();
    EXPECT_EQ(screen->findChild<StyledLabel*>("nftCount")->text(), "3 items");
    // The other token of this group is named "Token", so the section stays with one match and its
    // own count drops from 2 to 1, unlike the header's.
    EXPECT_EQ(sectionTitles(screen), QStringList{"Apes"});
    counts.clear();
    for (auto* l : shown<StyledLabel>(screen, "sectionCount")) counts.append(l->text());
    EXPECT_EQ(counts, QStringList{"1 item"});
    // Both groups must be back before one is collapsed, or the check on the second section would
    // have nothing to look at.
    screen->searchEdit()->clear();
    QApplication::processEvents();

    // Collapsing the first group hides only its grid.
    QTest::mouseClick(pressable(screen, "Apes"), Qt::LeftButton);
    spinFor(std::chrono::milliseconds(10));
    auto sections = shown(screen, "nftSection");
    ASSERT_EQ(sections.size(), 2);
    // This search does not filter by visibility: a collapsed section must hold no cards at all,
    // and merely hiding them would not pass.
    EXPECT_TRUE(sections[0]->findChildren<NftCard*>().isEmpty());
    EXPECT_EQ(sections[1]->findChildren<NftCard*>().size(), 1);
    QTest::mouseClick(pressable(screen, "Apes"), Qt::LeftButton);
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(shown<NftCard>(screen, {}).size(), 3);
    EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join("\n").toStdString();
    savePicture(*host, QStringLiteral("nft_gallery_grouped"));
}

TEST_F(NftScreenTest, AnErc1155FilterStaysWhenItsChipVanishesAndShowsNoResults)
{
    // One token of either standard, so that both chips are offered.
    setNfts({nft(kApes, "1"), nft(kMulti, "7", "ERC1155")});
    NftScreen* screen = open();
    ASSERT_NE(pressable(screen, "ERC-1155"), nullptr);
    ASSERT_NE(pressable(screen, "ERC-721"), nullptr);
    QTest::mouseClick(pressable(screen, "ERC-1155"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(screen->filter(), NftScreen::Filter::erc1155);
    EXPECT_EQ(shown<NftCard>(screen, {}).size(), 1);

    // The remaining token does not pass the filter that is still set. The wallet is not empty, so
    // the page must say that nothing matched, not that there are no NFTs.
    setNfts({nft(kApes, "1")});
    EXPECT_EQ(pressable(screen, "ERC-1155"), nullptr);
    EXPECT_EQ(screen->filter(), NftScreen::Filter::erc1155);
    ASSERT_EQ(shown<EmptyState>(screen, "nftNoResults").size(), 1);
    EXPECT_EQ(shown<EmptyState>(screen, "nftNoResults").first()->titleLabel()->text(), "No results");
    EXPECT_TRUE(visibleTexts(screen).contains("Try a different search term or filter."));
    savePicture(*host, QStringLiteral("nft_gallery_no_results"));
}

TEST_F(NftScreenTest, TheSortMenuReordersAndNamesTheCurrentSort)
{
    // Chosen so that the sorts give different results: wallet order puts Zebras before Apes and
    // A–Z reverses it, while "10" comes before "2" as text but after it as a number.
    setNfts({nft(kPunks, "10", "ERC721", QStringLiteral("Zebras")), nft(kPunks, "2", "ERC721", QStringLiteral("Zebras")),
             nft(kApes, "1", "ERC721", QStringLiteral("Apes"))});
    NftScreen* screen = open();
    EXPECT_EQ(sectionTitles(screen), (QStringList{"Zebras", "Apes"}));
    auto* button = screen->findChild<Pressable*>("nftSortButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Recent");
    // Pairs the menu entry with the label the button shows afterwards, which is shorter for the
    // A–Z sort.
    const QList<std::pair<QString, QString>> steps{{"Collection A–Z", "A–Z"}, {"Token ID", "Token ID"}};
    for (const auto& [entry, label] : steps) {
        QTest::mouseClick(button, Qt::LeftButton);
        // The menu may not exist yet when the click returns, so the test waits for it.
        ASSERT_TRUE(spinUntil([&] { return screen->sortMenu() != nullptr; }));
        QMenu* menu = screen->sortMenu();
        QStringList entries;
        QString checked;
        for (QAction* a : menu->actions()) {
            entries.append(a->text());
            if (a->isChecked()) checked = a->text();
        }
        EXPECT_EQ(entries, (QStringList{"Recently acquired", "Collection A–Z", "Token ID"}));
        for (QAction* a : menu->actions())
            if (a->text() == entry) a->trigger();
        // Triggering an action from code does not close an open popup, so it is closed by hand
        // before the next round clicks the button again.
        menu->close();
        QApplication::processEvents();
        EXPECT_EQ(button->text(), label);
    }
    // Token ID keeps the group order and sorts inside each group.
    EXPECT_EQ(sectionTitles(screen), (QStringList{"Zebras", "Apes"}));
    const auto sections = shown(screen, "nftSection");
    QStringList firstGroup;
    // Reads the cards in child order, which here stands for the order in which the grid was
    // filled.
    for (NftCard* card : sections.first()->findChildren<NftCard*>()) firstGroup.append(card->nft().tokenId);
    EXPECT_EQ(firstGroup, (QStringList{"2", "10"}));
}

TEST_F(NftScreenTest, GridColumnsFollowTheWidthTheGridIsGiven)
{
    // The widths sit on both sides of the two thresholds: four columns begin at 900, three at 650,
    // and a narrow grid still gets two.
    const struct {
        int width;
        int columns;
    } cases[] = {{900, 4}, {899, 3}, {650, 3}, {649, 2}, {300, 2}};
    for (const auto& c : cases) {
        NftTileGrid grid(&NftScreen::gridColumnsForWidth, 0.78, 12);
        // Five tiles fill more than one row even with four columns, so the number of distinct left
        // edges equals the number of columns.
        for (int i = 0; i < 5; ++i) grid.addTile(new NftCard(nft(kApes, QString::number(i))));
        grid.resize(c.width, grid.heightForWidth(c.width));
        grid.show();
        QApplication::processEvents();
        QSet<int> lefts;
        for (const auto& tile : grid.tiles()) lefts.insert(tile->x());
        EXPECT_EQ(lefts.size(), c.columns) << c.width;
        const QWidget* first = grid.tiles().first();
        // At width 900 the three gaps take 36, which leaves 216 for each tile and a height near
        // 277. The tolerance absorbs the rounding to whole pixels.
        EXPECT_NEAR(double(first->width()) / first->height(), 0.78, 0.02) << c.width;
        // The last column ends at the grid's edge; columns are 12 apart.
        EXPECT_EQ(grid.tiles().at(c.columns - 1)->geometry().right(), c.width - 1) << c.width;
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a tile from 0
        // to 215 and a neighbour at 228 are 12 apart.
        EXPECT_EQ(grid.tiles().at(1)->x() - first->geometry().right() - 1, 12) << c.width;
    }
    // On screen the grid takes the page's width: at the narrowest window and a wide one
    // nothing is cut.
    setNfts({nft(kApes, "1"), nft(kApes, "2"), nft(kApes, "3"), nft(kApes, "4"), nft(kApes, "5")});
    NftScreen* screen = open();
    for (int width : {720, 1000, 1400}) {
        host->resize(width, 1200);
        spinFor(std::chrono::milliseconds(20));
        // value(0) gives null for an empty list, so a missing grid fails the assertion below
        // instead of crashing.
        auto* grid = shown<NftTileGrid>(screen, "nftGrid").value(0);
        ASSERT_NE(grid, nullptr);
        // The column count must follow the width the grid itself received, which need not be the
        // window's width.
        EXPECT_EQ(grid->columns(), NftScreen::gridColumnsForWidth(grid->width())) << width;
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << width << clippingProblems(host.get()).join("\n").toStdString();
    }
}

TEST_F(NftScreenTest, ShimmerWhileTheFirstLoadRunsThenTheEmptyStateWithItsTwoWays)
{
    // Plain named widgets stand in for the two target screens, so navigation can be checked
    // without building the real ones.
    ScreenRegistry::instance().discoverScreen.registerScreen([] {
        auto* w = new QWidget;
        w->setObjectName("discoverStandIn");
        return w;
    });
    ScreenRegistry::instance().receiveScreen.registerScreen([] {
        auto* w = new QWidget;
        w->setObjectName("receiveStandIn");
        return w;
    });
    // Set before the screen is built, so an empty list is first seen while a load is running and
    // must not be taken for an empty wallet.
    access().setRefreshingData(true);
    NftScreen* screen = open();
    auto shimmer = shown(screen, "nftShimmerGrid");
    ASSERT_EQ(shimmer.size(), 1);
    const auto tiles = shimmer.first()->findChildren<ShimmerSkeleton*>();
    ASSERT_EQ(tiles.size(), 6);
    QSet<int> lefts;
    for (auto* t : tiles) lefts.insert(t->x());
    // Six placeholders on two left edges make a grid of two columns and three rows.
    EXPECT_EQ(lefts.size(), 2);
    // The band is drawn: the tile is not one flat colour.
    const QImage picture = savePicture(*host, QStringLiteral("nft_gallery_shimmer"));
    EXPECT_GT(picture.pixelColor(rectIn(tiles.first(), host.get()).center()).alpha(), 0);
    EXPECT_EQ(pressable(screen, "Explore collections"), nullptr);

    access().setRefreshingData(false);
    access().notifyNow();
    QApplication::processEvents();
    EXPECT_TRUE(shown(screen, "nftShimmerGrid").isEmpty());
    EXPECT_TRUE(visibleTexts(screen).contains("No NFTs detected"));
    EXPECT_TRUE(visibleTexts(screen).contains("This wallet has no NFTs on the selected network yet."));
    EXPECT_EQ(screen->findChild<StyledLabel*>("nftCount")->text(), "0 items");
    savePicture(*host, QStringLiteral("nft_gallery_empty"));

    QTest::mouseClick(pressable(screen, "Explore collections"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host->findChild<QWidget*>("discoverStandIn") != nullptr; }));
    // The gallery has to be on top again before its second button can be found and clicked.
    host->navigator()->pop();
    spinFor(std::chrono::milliseconds(20));
    QTest::mouseClick(pressable(screen, "Receive NFT"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host->findChild<QWidget*>("receiveStandIn") != nullptr; }));
}

TEST_F(NftScreenTest, TheSpotlightShowsTheChainsFeaturedAndOwnedCollectionsAndOpensTheirPages)
{
    // The token sits in the contract of kApes but belongs to kPunks, so together with the next
    // token it makes the "2 owned" expected on the badge.
    NftModel wrapped = nft(kApes, "1", "ERC721", QStringLiteral("Apes"));
    wrapped.collectionAddress = kPunks;
    setNfts({wrapped, nft(kPunks, "2")});
    // Not featured, so it reaches the spotlight through ownership alone; it is also the verified
    // one.
    AdminNftCollectionConfig punks = collection("Punks", kPunks, false, true);
    punks.description = QStringLiteral("  Line one\nline two  ");
    // "Ignored" uses an address that the wallet does not hold and is not featured, so it has no
    // ground to appear.
    setCollections({punks, collection("Featured drop", kMulti, true), collection("Ignored", kApes + "9", false),
                    collection("<b>Bold</b>", "0x55", true, false, "fantom")});
    NftScreen* screen = open();
    ASSERT_TRUE(screen->findChild<QWidget*>("nftSpotlight")->isVisibleTo(host.get()));
    const auto cards = shown<Pressable>(screen, "spotlightCard");
    QStringList names;
    for (auto* c : cards) names.append(c->accessibleName());
    EXPECT_EQ(names, (QStringList{"Featured drop", "Punks"}));  // featured first; fantom is another chain
    QStringList pills;
    for (auto* p : cards.last()->findChildren<NftPill*>()) pills.append(p->label());
    EXPECT_EQ(pills, (QStringList{"Ethereum", "Verified", "2 owned"}));
    const QStringList texts = visibleTexts(cards.last());
    // Padding is removed and the line break becomes a space. The first card has no description of
    // its own and gets the stock sentence.
    EXPECT_TRUE(texts.contains("Line one line two"));
    EXPECT_TRUE(visibleTexts(cards.first()).contains("Curated by the operator for faster discovery and safer browsing."));
    for (auto* c : cards) EXPECT_EQ(c->size(), QSize(260, 172));
    // Every badge is drawn whole inside its card (they wrap rather than squeeze).
    for (auto* p : cards.last()->findChildren<NftPill*>()) {
        EXPECT_EQ(p->size(), p->sizeHint()) << p->label().toStdString();
        EXPECT_TRUE(cards.last()->rect().contains(QRect(p->mapTo(cards.last(), QPoint(0, 0)), p->size())))
            << p->label().toStdString();
    }
    savePicture(*host, QStringLiteral("nft_gallery_spotlight"));

    QTest::mouseClick(cards.last(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
    EXPECT_EQ(urlLauncher->launched.first().toString(), QStringLiteral("https://opensea.io/assets/ethereum/") + kPunks);

    // A name from the operator is shown as text, never as markup.
    setCollections({collection("<b>Bold</b>", "0x55", true, false, "all")});
    // The chain "all" passes the chain filter, so this entry appears on Ethereum where its
    // "fantom" twin did not.
    auto* name = shown<StyledLabel>(screen, "spotlightName").value(0);
    ASSERT_NE(name, nullptr);
    // The format has to be checked too: a label that rendered the tags would still return the same
    // raw string from text().
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<b>Bold</b>");
    // A chain the collection links know nothing of gives an inert card.
    urlLauncher->launched.clear();
    QTest::mouseClick(shown<Pressable>(screen, "spotlightCard").first(), Qt::LeftButton);
    // Something that must not happen cannot be waited for, so the test allows a moment in which a
    // launch would have shown up.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(urlLauncher->launched.isEmpty());
}

TEST_F(NftScreenTest, PullToRefreshEmptiesTheCachesAndReloadsPastThem)
{
    LocalHttpServer server;
    // Counts the list requests and also sets the size of the answer: request n returns n tokens. A
    // count of "2 items" can therefore only come from a second answer of the server.
    int listed = 0;
    server.route("GET", "/users/*", [&](const RecordedRequest&) {
        ++listed;
        QJsonArray tokens;
        for (int i = 0; i < listed; ++i) {
            tokens.append(QJsonObject{{"token", QJsonObject{{"contract", kApes}, {"tokenId", QString::number(i + 1)},
                                                            {"kind", "erc721"}, {"name", "Ape"}}}});
        }
        return ScriptedResponse::json(QJsonDocument(QJsonObject{{"tokens", tokens}}).toJson());
    });
    server.route("GET", "/ipfs/*", ScriptedResponse::json(R"({"name":"meta"})"));
    // Starts from the built-in settings and redirects just the token list of chain 1 and the IPFS
    // gateway to the local server.
    NftService::Settings settings = NftService::builtInSettings();
    settings.reservoirBases = {{1, server.url()}};
    settings.ipfsGateway = server.url();
    NftService::setSettings(settings);
    // A cached list and a cached metadata document, both to be bypassed by the pull.
    await(wallet->loadNfts());
    // A separate instance from the one the wallet loads through; the cache is static, so what is
    // fetched here is visible to the refresh.
    NftService service;
    await(service.getMetadata(QStringLiteral("ipfs://meta/1")));
    // Fixes the starting point of one request of either kind, so the later counts of two show
    // exactly one more.
    ASSERT_EQ(listed, 1);
    ASSERT_EQ(server.requestsTo("/ipfs/*").size(), 1);

    NftScreen* screen = open();
    EXPECT_EQ(screen->findChild<StyledLabel*>("nftCount")->text(), "1 item");
    QTest::keyClick(screen, Qt::Key_F5);
    EXPECT_TRUE(screen->isRefreshing());
    EXPECT_TRUE(screen->findChild<QWidget*>("nftRefreshIndicator")->isVisibleTo(host.get()));
    ASSERT_TRUE(spinUntil([&] { return !screen->isRefreshing(); }));
    // Also shows that opening the screen sent no list request of its own, since the total would
    // then be higher.
    EXPECT_EQ(listed, 2);
    EXPECT_FALSE(screen->findChild<QWidget*>("nftRefreshIndicator")->isVisibleTo(host.get()));
    // The new count may reach the label a little after the refresh flag drops, so it is waited for
    // separately.
    ASSERT_TRUE(spinUntil([&] { return screen->findChild<StyledLabel*>("nftCount")->text() == "2 items"; }));
    // The same document is asked for again. A surviving cache entry would answer it and leave the
    // request count at one.
    await(service.getMetadata(QStringLiteral("ipfs://meta/1")));
    EXPECT_EQ(server.requestsTo("/ipfs/*").size(), 2);
}

} // namespace
} // namespace corvane::test
