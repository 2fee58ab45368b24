// The Manage Tokens screen over wallet state, and its add-by-contract sheet on the families
// that need no EVM node (the EVM checks run against the local node in the integration area).
#include "features/token/token_management_screen.h"

#include "core/chain_registry.h"
#include "core/tron/tron_address_codec.h"
#include "erc20_stand_in.h"
#include "features/token/add_custom_token_sheet.h"
#include "platform/http_client.h"
#include "support/wallet_provider_assets_test_access.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"
#include "wallet_screen_fixture.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// One character stands for a whole address: 'd' gives 0x followed by forty d's. The tests can
// therefore name a token by one digit and find it by a run of that digit.
QString hexAddress(char digit) { return QStringLiteral("0x") + QString(40, QChar::fromLatin1(digit)); }

// The balance is 10^18 base units at 18 decimals, which is exactly one token, so a row's fiat
// value equals its price. Without a price the row has no value to show or to sort by.
TokenModel row(char digit, const QString& symbol, const QString& name, std::optional<double> price)
{
    return TokenModel{.address = hexAddress(digit),
                      .symbol = symbol,
                      .name = name,
                      .decimals = 18,
                      .balance = BigInt(1) * pow10(18),
                      .priceUsd = price};
}

// Runs the screen over a started wallet whose token lists are set directly. Its helpers read the
// widgets back as plain string lists, so that a test can compare content and order in one
// expectation.
class TokenManagementScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        // Installed before startWallet, so that requests the wallet makes through HttpClient while
        // it starts already meet this client.
        HttpClient::install(std::make_shared<LoopbackOnlyHttpClient>());
        startWallet();
    }
    void TearDown() override
    {
        // The base class is torn down first, while the test's client is still installed. Removing
        // the client earlier would leave anything that still sends requests during the tear-down
        // without it.
        WalletScreenTest::TearDown();
        HttpClient::install(nullptr);
    }
    // Builds a fresh accessor around the current wallet on each call, so it may be used only once
    // startWallet has run.
    WalletProviderAssetsTestAccess access() { return {*wallet}; }

    /// Four tokens and the coin: Alpha pinned, Beta hidden, Gamma spam without a price.
    void seedTokens()
    {
        // The coin has an empty address and is marked native. It is seeded to show that the list
        // leaves it out: it is in none of the expected symbol lists.
        TokenModel coin{.address = QString(), .symbol = "ETH", .name = "Ethereum", .decimals = 18, .isNative = true,
                        .priceUsd = 3000};
        // The order given here is D, C, B, A, while the values are 10, none, 50 and 100. The list
        // expected on screen, AAA, BBB, DDD, CCC, matches neither this order nor the alphabet, so
        // it can only come from sorting by value with the unpriced token last.
        access().setTokens({coin, row('d', "DDD", "Delta", 10), row('c', "CCC", "Gamma", std::nullopt),
                            row('b', "BBB", "Beta", 50), row('a', "AAA", "Alpha", 100)});
        // Each of the three sets holds a different token and Delta is in none of them, so each
        // count is 1 and a mix-up between the sets shows up as a wrong symbol.
        access().setFavorite({hexAddress('a')});
        access().setHidden({hexAddress('b')});
        access().setSpam({hexAddress('c')});
    }
    // The wallet must already know the chain, because the model is looked up by id; a custom
    // network has to be added first. Events are processed after the switch so that an open screen
    // can catch up before its widgets are read.
    void switchTo(qint64 chainId)
    {
        await(wallet->switchChainModel(wallet->chainModelForChainId(chainId)));
        QApplication::processEvents();
    }
    // With `startSheet` the screen is asked to open its add sheet by itself. The events processed
    // here let work queued by the constructor and by showing run before the test looks at the
    // widgets.
    TokenManagementScreen* open(bool startSheet = false)
    {
        auto* screen = show(new TokenManagementScreen(*wallet, startSheet));
        QApplication::processEvents();
        return screen;
    }
    static QStringList listedSymbols(const TokenManagementScreen* screen)
    {
        QStringList symbols;
        // Rows are read in list order, so comparing the result checks the sorting as well as the
        // filter. The cast is unchecked and holds only while the list's rows are TokenManageCard
        // widgets.
        for (int i = 0; i < screen->list()->count(); ++i)
            symbols.append(static_cast<TokenManageCard*>(screen->list()->rowAt(i))->token().symbol);
        return symbols;
    }
    static QStringList chipLabels(const QList<QWidget*>& chips)
    {
        QStringList labels;
        // The accessible name is used because a plain QWidget has no text to ask for; it carries
        // the count too, as in "Pinned 1".
        for (const QWidget* chip : chips) labels.append(chip->accessibleName());
        return labels;
    }
    static QStringList selectedChips(const QList<QWidget*>& chips)
    {
        QStringList labels;
        // Checked state belongs to QAbstractButton, so the chips passed in must derive from it;
        // the cast does not test this.
        for (QWidget* chip : chips)
            if (static_cast<QAbstractButton*>(chip)->isChecked()) labels.append(chip->accessibleName());
        return labels;
    }
    /// A sideways mouse drag over the card's title: press, move by `dx`, release.
    static void drag(TokenManageCard* card, int dx)
    {
        // Halfway across and 14 pixels below the top edge. The point is in the card's coordinates,
        // and the later positions are computed from it.
        const QPoint start(card->width() / 2, 14);
        // A real press lands on the innermost child under the pointer, so the press goes there,
        // with its position mapped into that child. The card takes it only when no child covers
        // the point.
        QWidget* target = card->childAt(start);
        if (!target) target = card;
        const QPointF local = target->mapFrom(card, start);
        QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // Four equal steps: a drag of -160 passes through -40, -80, -120 and -160. The card sees a
        // movement that grows, as with a hand, and not one jump.
        for (int step = 1; step <= 4; ++step) {
            const QPointF at(start.x() + dx * step / 4.0, start.y());
            // A move is not caused by a button, hence NoButton, but the left button is still held,
            // hence LeftButton in the buttons state. Moves go to the card itself, in its own
            // coordinates.
            QMouseEvent move(QEvent::MouseMove, at, card->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(card, &move);
        }
        const QPointF end(start.x() + dx, start.y());
        // The reverse of the press state: the left button causes the event and none is held
        // afterwards. sendEvent delivers at once, so the card has handled the whole gesture when
        // this helper returns, though what it started may still be running.
        QMouseEvent release(QEvent::MouseButtonRelease, end, card->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(card, &release);
    }
    /// The sheet of type T on screen and not closing, or null.
    template <typename T>
    T* liveSheet() const
    {
        // A closing sheet can still be a child of the host, so finding one is not enough: its
        // overlay must exist and not be closing. Without this check a test could pick up the sheet
        // it has just dismissed.
        for (T* sheet : host->findChildren<T*>()) {
            const Overlay* overlay = Overlay::of(sheet);
            if (overlay && !overlay->isClosing()) return sheet;
        }
        return nullptr;
    }
    AddByContractSheet* openedSheet() const { return liveSheet<AddByContractSheet>(); }
};

TEST_F(TokenManagementScreenTest, CountsFiltersSearchAndOrderFollowWalletState)
{
    seedTokens();
    auto* screen = open();
    // Every non-native token under "All Tokens", hidden and spam included, by value.
    EXPECT_EQ(listedSymbols(screen), (QStringList{"AAA", "BBB", "DDD", "CCC"}));
    EXPECT_EQ(chipLabels(screen->statChips()), (QStringList{"Pinned 1", "Hidden 1", "Spam 1"}));
    EXPECT_EQ(selectedChips(screen->filterChips()), QStringList{"All Tokens"});

    // One filter and search text to apply, and the symbols that must remain, in order. An empty
    // list also means that the empty state has to be visible.
    struct Case {
        TokenManagementScreen::Filter filter;
        QString search;
        QStringList listed;
    };
    using F = TokenManagementScreen::Filter;
    // The search text is trimmed and case is ignored: "  gAm " finds Gamma by name. Twelve D's are
    // longer than the symbol DDD, so that row can match only through its address. "beta" under the
    // pinned filter finds nothing because filter and search both apply, and Beta is hidden, not
    // pinned.
    const QList<Case> cases{
        {F::pinned, {}, {"AAA"}},
        {F::hidden, {}, {"BBB"}},
        {F::spam, {}, {"CCC"}},
        {F::all, "  gAm ", {"CCC"}},
        {F::all, "DDDDDDDDDDDD", {"DDD"}},  // part of the contract address, any case
        {F::all, "bb", {"BBB"}},
        {F::pinned, "beta", {}},
        {F::all, "zzz", {}},
    };
    for (const Case& c : cases) {
        // The enum value serves as the index of the chip, so the chips must stand in the order of
        // the enum. Filter and search are both set on each pass, so nothing carries over from the
        // case before.
        QTest::mouseClick(screen->filterChips().at(static_cast<int>(c.filter)), Qt::LeftButton);
        screen->searchField()->setText(c.search);
        QApplication::processEvents();
        EXPECT_EQ(listedSymbols(screen), c.listed) << c.search.toStdString();
        EXPECT_EQ(screen->emptyState()->isVisibleTo(screen), c.listed.isEmpty());
        // The chips count the whole list, whatever the filter and the search.
        EXPECT_EQ(chipLabels(screen->statChips()), (QStringList{"Pinned 1", "Hidden 1", "Spam 1"}));
    }
    // The last case, "zzz", left the list empty, so the empty state still shows its texts here.
    EXPECT_EQ(screen->emptyState()->titleLabel()->text(), "No matching tokens");
    EXPECT_EQ(screen->emptyState()->messageLabel()->text(), "Try another symbol, name, or contract address.");

    // The value line: fiat with the wallet's currency, a dash without a price.
    screen->searchField()->clear();
    // Back to the unfiltered list: the three cards looked up below belong to a pinned, a hidden
    // and a spam token, which no narrower filter shows together.
    QTest::mouseClick(screen->filterChips().at(0), Qt::LeftButton);
    // One token at a price of 100 is worth 100, formatted in whatever currency the wallet uses.
    EXPECT_EQ(screen->cardFor(hexAddress('a'))->valueLabel()->text(), formatFiat(wallet->fiatCurrency(), 100));
    EXPECT_EQ(screen->cardFor(hexAddress('c'))->valueLabel()->text(), QStringLiteral("\u2013"));
    // Each button names what a click would do now, so a token already in a set offers the way out
    // of it.
    EXPECT_EQ(screen->cardFor(hexAddress('a'))->pinButton()->text(), "Unpin");
    EXPECT_EQ(screen->cardFor(hexAddress('b'))->hideButton()->text(), "Unhide");
    EXPECT_EQ(screen->cardFor(hexAddress('c'))->spamButton()->text(), "Trust");
}

TEST_F(TokenManagementScreenTest, EachFamilyNamesItsAddActionsAndBitcoinHasNone)
{
    // What the add controls must show on one chain. `enabled` holds for both the title action and
    // the add button; `quickImport` tells whether the quick import button is visible.
    struct Case {
        qint64 chainId;
        QString tooltip;
        QString label;
        bool enabled;
        bool quickImport;
    };
    const QList<Case> cases{
        {1, "Add token by contract", "Add by contract", true, true},
        {PseudoChainId::solana, "Add SPL token by mint", "Add SPL token", true, false},
        {PseudoChainId::tron, "Add TRC-20 token", "Add TRC-20 token", true, false},
        {PseudoChainId::sui, "Add SUI token", "Add SUI token", true, false},
        {PseudoChainId::bitcoin, "Bitcoin has native BTC only", "BTC native only", false, false},
    };
    // The same screen stays open through all the switches, so this checks that it follows a change
    // of chain and does not just read the chain once when built. Bitcoin comes last because the
    // part after the loop needs it as the current chain.
    auto* screen = open();
    for (const Case& c : cases) {
        switchTo(c.chainId);
        EXPECT_EQ(screen->titleAddAction()->toolTip(), c.tooltip) << c.chainId;
        EXPECT_EQ(screen->titleAddAction()->isEnabled(), c.enabled) << c.chainId;
        EXPECT_EQ(screen->addButton()->text(), c.label) << c.chainId;
        EXPECT_EQ(screen->addButton()->isEnabled(), c.enabled) << c.chainId;
        EXPECT_EQ(screen->quickImportButton()->isVisibleTo(screen), c.quickImport) << c.chainId;
    }
    // On Bitcoin, asked to open the sheet at once, the screen shows the notice instead.
    auto* second = open(true);
    // Waiting for the notice first gives the check for a missing sheet its meaning: by then the
    // screen has dealt with the request to open one.
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Bitcoin does not use token contracts. BTC is already available as a native asset.");
    EXPECT_EQ(openedSheet(), nullptr);
    Q_UNUSED(second);
}

TEST_F(TokenManagementScreenTest, ClearingTheLastSpotlightChipBringsBackTheDefaultSet)
{
    auto* screen = open();
    EXPECT_EQ(selectedChips(screen->spotlightChips()), (QStringList{"BTC", "ETH", "SOL"}));
    EXPECT_EQ(screen->spotlightChips().at(0)->toolTip(), "Bitcoin");
    // USDC goes on before the defaults go off. Clearing BTC, ETH and SOL then leaves one chip
    // selected; without USDC the third click would empty the selection and bring the defaults back
    // too early.
    QTest::mouseClick(screen->spotlightChips().at(6), Qt::LeftButton);  // USDC on
    ASSERT_TRUE(spinUntil([&] { return wallet->isHomeSpotlightSymbolEnabled("USDC"); }));
    for (int index : {0, 1, 2}) QTest::mouseClick(screen->spotlightChips().at(index), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return selectedChips(screen->spotlightChips()) == QStringList{"USDC"}; }));
    // The selected chip is drawn in the brand tint, the others are not.
    const QImage image = screen->grab().toImage();
    auto fillOf = [&](int index) {
        // The chip's area is shrunk by 2 pixels on each side, so that the sample comes from the
        // fill and not from the outline.
        const QRect r = rectIn(screen->spotlightChips().at(index), screen);
        return dominantColour(image, r.adjusted(2, 2, -2, -2));
    };
    EXPECT_GT(colourDistance(fillOf(6), fillOf(0)), 20);

    // USDC is the only chip still on, so this click would leave an empty selection. The default
    // three return instead, and USDC stays off.
    QTest::mouseClick(screen->spotlightChips().at(6), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return selectedChips(screen->spotlightChips()) == QStringList{"BTC", "ETH", "SOL"}; }));
}

TEST_F(TokenManagementScreenTest, SwipesPinAndHideAndTheCardSpringsBackInPlace)
{
    seedTokens();
    auto* screen = open();
    // A drag on one token and the pinned and hidden flags expected once it has settled. Both flags
    // are given each time, so a swipe that touches the wrong one fails.
    struct Case {
        char token;
        int dx;
        bool favorite;
        bool hidden;
    };
    // The order matters, because wallet state carries over: the second swipe on 'd' expects the
    // pin left by the first, and 'a' must still be pinned after its short drag for the long one to
    // unpin it.
    const QList<Case> cases{
        {'b', -160, false, false},  // left on a hidden token: unhidden
        {'d', 160, true, false},    // right: pinned
        {'d', -160, true, true},    // left: hidden
        {'a', 40, true, false},     // a short drag does nothing
        {'a', 160, false, false},   // right on a pinned token: unpinned
    };
    for (const Case& c : cases) {
        TokenManageCard* card = screen->cardFor(hexAddress(c.token));
        ASSERT_NE(card, nullptr);
        // Noted before the drag, to prove afterwards that the card has gone back to the same
        // place.
        const int x = card->geometry().x();
        drag(card, c.dx);
        // Waits for the flags, for the action to finish and for the card to come to rest. For the
        // short drag the flags are right from the start, so there the wait is for the offset to
        // return to 0.
        ASSERT_TRUE(spinUntil([&] {
            return wallet->isTokenFavorite(hexAddress(c.token)) == c.favorite &&
                   wallet->isTokenHidden(hexAddress(c.token)) == c.hidden && screen->busyTokens().isEmpty() &&
                   card->dragOffset() == 0;
        })) << c.token << " " << c.dx;
        // The same card, where it was: a swipe never takes it out of the list.
        EXPECT_EQ(screen->cardFor(hexAddress(c.token)), card);
        EXPECT_EQ(card->geometry().x(), x);
    }
}

TEST_F(TokenManagementScreenTest, AFailingActionShowsItsMessageAndEnablesTheCardAgain)
{
    seedTokens();
    auto* screen = open();
    // Writes start to fail only after the tokens are seeded and the screen is open, so the failure
    // belongs to the click below and not to the preparation.
    prefs->failWrites = true;
    TokenManageCard* card = screen->cardFor(hexAddress('d'));
    QTest::mouseClick(card->spamButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_FALSE(notices.last().isEmpty());
    // A separate wait, since the notice may appear before the token leaves the busy set; the
    // buttons are checked only after that.
    ASSERT_TRUE(spinUntil([&] { return screen->busyTokens().isEmpty(); }));
    EXPECT_TRUE(card->spamButton()->isEnabled());
    EXPECT_TRUE(card->pinButton()->isEnabled());
}

TEST_F(TokenManagementScreenTest, QuickImportTracksTheTokenAndSaysWhetherItWasTrackedBefore)
{
    Erc20StandIn node;
    const QString token = QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3");
    node.addToken(token, QStringLiteral("Test Token"), QStringLiteral("TST"), 18);
    ChainModel chain;
    chain.chainId = 1337;
    chain.name = QStringLiteral("Local node");
    chain.symbol = QStringLiteral("ETH");
    chain.rpcUrl = node.url();
    // The network must be stored before switchTo(1337), which finds the chain model by its id.
    await(wallet->addOrUpdateCustomNetwork(chain));
    switchTo(1337);
    auto* screen = open();

    // Two rounds with the same address. The wallet does not track the token in the first, which
    // gives "Added"; it does in the second, which gives "updated". The texts differ, so a notice
    // kept from round one cannot satisfy round two.
    for (const QString& expected : {QStringLiteral("Added TST to tracked assets"), QStringLiteral("TST updated")}) {
        // Tracked now, but no longer in the custom list (as after a restore): the sheet offers
        // it again and the screen reports an update.
        prefs->remove(QString::fromLatin1(CustomTokenService::storageKey));
        QTest::mouseClick(screen->quickImportButton(), Qt::LeftButton);
        AddCustomTokenSheet* sheet = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (sheet = liveSheet<AddCustomTokenSheet>()) != nullptr; }));
        sheet->addressField()->setText(token);
        clock->advance(600);
        ASSERT_TRUE(spinUntil([&] { return sheet->fetchState() == AddCustomTokenSheet::FetchState::success; }));
        QTest::mouseClick(sheet->findChild<FilledButton*>("customTokenAddButton"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return notices.contains(expected); }, std::chrono::seconds(10))) << expected.toStdString();
        EXPECT_TRUE(wallet->isTokenTracked(token));
        // The next round must not start while this sheet is live, or the search for a new sheet
        // would return the old one at once.
        ASSERT_TRUE(spinUntil([&] { return liveSheet<AddCustomTokenSheet>() == nullptr; }));
    }
}

// Adds the two steps shared by the sheet tests: opening the sheet through the screen's add button,
// and running a validation to its end.
class AddByContractFamilyTest : public TokenManagementScreenTest {
protected:
    AddByContractSheet* openSheet(TokenManagementScreen* screen)
    {
        QTest::mouseClick(screen->addButton(), Qt::LeftButton);
        AddByContractSheet* sheet = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        // On a timeout the result is null, so callers check it before use.
        EXPECT_TRUE(spinUntil([&] { return (sheet = openedSheet()) != nullptr; }));
        QApplication::processEvents();
        return sheet;
    }
    void validate(AddByContractSheet* sheet)
    {
        QTest::mouseClick(sheet->validateButton(), Qt::LeftButton);
        // "Not validating" is also true before anything has begun, so a status must be present as
        // well. A failure here leaves only this helper, not the calling test.
        ASSERT_TRUE(spinUntil([&] { return !sheet->isValidating() && sheet->status().has_value(); }));
        QApplication::processEvents();
    }
};

TEST_F(AddByContractFamilyTest, ABareTronAddressGetsAShortSymbolSixDecimalsAndIsValidated)
{
    switchTo(PseudoChainId::tron);
    // 41 followed by forty hex digits makes 21 bytes: the prefix byte of a Tron mainnet address
    // and a 20-byte body. The codec turns them into Base58 text that is well formed without any
    // contract behind it.
    const QString address = TronAddressCodec::toBase58(QByteArray::fromHex("41" + QByteArray(40, 'a')));
    const QString symbol = QStringLiteral("TKN") + address.right(4).toUpper();
    auto* screen = open();
    auto* sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(visibleTexts(sheet).contains("Add TRC-20 token"));
    EXPECT_TRUE(visibleTexts(sheet).contains("Token contract address"));
    sheet->identifierField()->setText(address);
    validate(sheet);
    EXPECT_EQ(*sheet->status(), "Identifier validated");
    // Only the address was entered, so symbol, name and decimals were filled in by the validation:
    // TKN plus the last four characters of the address in upper case, "Tracked " before it, and 6.
    EXPECT_EQ(sheet->symbolField()->text(), symbol);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Tracked ") + symbol);
    EXPECT_EQ(sheet->decimalsField()->text(), "6");
    EXPECT_EQ(sheet->findChild<QLabel*>("detectedLabel")->text(),
              QStringLiteral("Detected: ") + symbol + QStringLiteral(" \u2022 Tracked ") + symbol +
                  QStringLiteral(" \u2022 6 decimals"));
    EXPECT_TRUE(notices.contains("Identifier validated"));
    // Success is drawn in the theme's secondary colour.
    const QImage image = sheet->grab().toImage();
    // Text edges are blended with the background when drawn, so the colour is compared within a
    // distance and not for equality.
    EXPECT_LT(colourDistance(strongestInk(image, rectIn(sheet->statusLabel(), sheet)), Theme::current().secondary), 60);
    host->resize(900, 1000);
    savePicture(*host, "add_by_contract_tron_validated");

    // An edit after the validation clears it; "Add token" validates the new identifier again
    // and tracks what it found for that one.
    const QString other = TronAddressCodec::toBase58(QByteArray::fromHex("41" + QByteArray(40, 'b')));
    sheet->identifierField()->setText(other);
    EXPECT_FALSE(sheet->status().has_value());
    EXPECT_FALSE(sheet->detectedSymbol().has_value());
    EXPECT_FALSE(sheet->findChild<QLabel*>("detectedLabel")->isVisibleTo(sheet));
    // Emptied so that the symbol in the notice below can only come from validating the second
    // address, not from text left by the first.
    sheet->symbolField()->clear();
    sheet->nameField()->clear();
    sheet->decimalsField()->clear();
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    const QString otherSymbol = QStringLiteral("TKN") + other.right(4).toUpper();
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Added ") + otherSymbol + " to tracked assets"); }));
    EXPECT_TRUE(wallet->isTokenTracked(other));
    // The first address was validated but never added, so validating alone must not track a token.
    EXPECT_FALSE(wallet->isTokenTracked(address));
}

TEST_F(AddByContractFamilyTest, FormChecksBlockAddingBeforeAnyRequest)
{
    switchTo(PseudoChainId::tron);
    auto* screen = open();
    auto* sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(sheet->findChild<QLabel*>("identifierError")->text(), "Required");
    // Two fields are wrong at once, and one click has to report both.
    sheet->identifierField()->setText("not-a-tron-address");
    sheet->decimalsField()->setText("six");
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(sheet->findChild<QLabel*>("identifierError")->text(), "Invalid token identifier");
    EXPECT_EQ(sheet->findChild<QLabel*>("decimalsError")->text(), "0-36");
    // No status means that the click stopped at the form checks and never reached validation.
    EXPECT_FALSE(sheet->status().has_value());
    // "Validate" ignores a decimals text that is no number, and reports the identifier.
    validate(sheet);
    EXPECT_EQ(*sheet->status(), "Exception: Token identifier format is invalid for this network");
    const QImage image = sheet->grab().toImage();
    EXPECT_LT(colourDistance(strongestInk(image, rectIn(sheet->statusLabel(), sheet)), Theme::current().error), 60);
    host->resize(900, 1000);
    savePicture(*host, "add_by_contract_tron_failed");
    // 37 is the first value above the range, and the identifier is now a valid one, so the
    // decimals are what this validation must object to.
    sheet->decimalsField()->setText("37");
    sheet->identifierField()->setText(TronAddressCodec::toBase58(QByteArray::fromHex("41" + QByteArray(40, 'c'))));
    validate(sheet);
    EXPECT_EQ(*sheet->status(), "Exception: Decimals must be between 0 and 36");
}

TEST_F(AddByContractFamilyTest, ASolanaMintWithAuthoritiesShowsBothWarningsAndIsVerified)
{
    LocalHttpServer solana;
    const QString mint = QStringLiteral("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
    // Takes a POST on any path and answers by JSON-RPC method: getAccountInfo returns the mint,
    // anything else an error. A lookup through another method would therefore fail visibly.
    solana.route("POST", QStringLiteral("/*"), [&](const RecordedRequest& request) {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        if (call.value("method").toString() != u"getAccountInfo")
            return ScriptedResponse::json(rpcError(QStringLiteral("Method not found")));
        // Both authorities are set, and each one accounts for a warning expected below. The 6
        // decimals are what the sheet must compare with or adopt.
        const QJsonObject info{{"decimals", 6}, {"mintAuthority", mint}, {"freezeAuthority", mint},
                               {"supply", "1000"}, {"isInitialized", true}};
        const QJsonObject account{{"data", QJsonObject{{"parsed", QJsonObject{{"type", "mint"}, {"info", info}}},
                                                       {"program", "spl-token"}}},
                                  {"owner", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"}};
        return ScriptedResponse::json(rpcResult(QJsonObject{{"context", QJsonObject{{"slot", 1}}}, {"value", account}}));
    });
    await(ChainRegistry::instance().init());
    // The node address is replaced before the switch to Solana, so the lookups of this test reach
    // the local server.
    await(ChainRegistry::instance().setRpcUrl(ChainFamily::solana, solana.url(QStringLiteral("/rpc")).toString()));
    switchTo(PseudoChainId::solana);
    auto* screen = open();
    auto* sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(visibleTexts(sheet).contains("Mint address"));
    sheet->identifierField()->setText(mint);
    // A typed value must agree with the mint: 9 against 6 is refused, and the refusal brings no
    // warnings with it.
    sheet->decimalsField()->setText("9");
    validate(sheet);
    EXPECT_EQ(*sheet->status(), "Exception: Decimals mismatch: expected 6 from mint");
    EXPECT_TRUE(sheet->warnings().isEmpty());

    // An empty field leaves nothing to disagree with, so the mint's own 6 is taken and written
    // into the field.
    sheet->decimalsField()->clear();
    validate(sheet);
    EXPECT_EQ(*sheet->status(), "Mint verified");
    EXPECT_TRUE(notices.contains("Mint verified"));
    EXPECT_EQ(sheet->warnings(),
              (QStringList{QStringLiteral("\u26A0\uFE0F This token can have new supply minted by its authority. Proceed with caution."),
                           QStringLiteral("\u26A0\uFE0F This token's authority can freeze your balance.")}));
    QStringList shown;
    // Labels that are hidden are left out, so this compares what the user can see with the
    // warnings the sheet reports, in the same order.
    for (const QLabel* label : sheet->findChildren<QLabel*>("warningLabel"))
        if (label->isVisibleTo(sheet)) shown.append(label->text());
    EXPECT_EQ(shown, sheet->warnings());
    EXPECT_EQ(sheet->decimalsField()->text(), "6");
    host->resize(900, 1000);
    savePicture(*host, "add_by_contract_solana_verified");
}

TEST_F(AddByContractFamilyTest, PicturesOfTheScreenAndTheSheetOfEachFamily)
{
    seedTokens();
    auto* screen = open();
    using F = TokenManagementScreen::Filter;
    for (int width : {720, 900, 1200}) {
        host->resize(width, 1400);
        QApplication::processEvents();
        // The pictures are for the eye; this check fails by itself when text does not fit at one
        // of the three widths.
        EXPECT_TRUE(clippingProblems(screen).isEmpty()) << width << clippingProblems(screen).join("; ").toStdString();
        savePicture(*host, QStringLiteral("token_management_all_%1").arg(width));
    }
    for (F filter : {F::pinned, F::hidden, F::spam}) {
        screen->setFilter(filter);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("token_management_%1").arg(TokenManagementScreen::filterLabel(filter).toLower()));
    }
    screen->setFilter(F::all);
    screen->searchField()->setText("nothing like it");
    QApplication::processEvents();
    EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
    savePicture(*host, "token_management_empty");
    screen->searchField()->clear();

    struct Family {
        qint64 chainId;
        const char* name;
    };
    // Bitcoin is left out because its add button is disabled, so no sheet could be opened there.
    for (const Family& f : {Family{1, "evm"}, Family{PseudoChainId::solana, "solana"}, Family{PseudoChainId::tron, "tron"},
                            Family{PseudoChainId::sui, "sui"}}) {
        switchTo(f.chainId);
        auto* sheet = openSheet(screen);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(visibleTexts(sheet).contains(AddByContractSheet::titleLabel(wallet->currentChain().chainFamily)));
        for (int width : {720, 1200}) {
            host->resize(width, 1000);
            QApplication::processEvents();
            // The host grows to 1200, but the sheet must stop at its maximum width.
            EXPECT_LE(sheet->width(), AddByContractSheet::maxSheetWidth);
            savePicture(*host, QStringLiteral("add_by_contract_%1_%2").arg(f.name).arg(width));
        }
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // The sheet of this family has to be gone before the next pass, or openSheet would find it
        // and check it against the next family's title.
        ASSERT_TRUE(spinUntil([&] { return openedSheet() == nullptr; }));
    }
}

TEST(AddByContractRules, ChecksumShortSymbolAndSuccessWords)
{
    const QString checksummed = QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3");
    struct Case {
        QString text;
        std::optional<QString> normalized;
    };
    // Text in a single letter case carries no checksum, so it is accepted and put into checksummed
    // form; mixed case must match exactly. A missing 0x is added and outer spaces are dropped.
    // left(41) keeps 0x and 39 digits, one too few.
    const QList<Case> cases{
        {checksummed, checksummed},
        {checksummed.toLower(), checksummed},
        {QStringLiteral("0x") + checksummed.mid(2).toUpper(), checksummed},
        {checksummed.mid(2).toLower(), checksummed},
        {QStringLiteral("  ") + checksummed + QStringLiteral(" "), checksummed},
        {QStringLiteral("0x5fbDB2315678afecb367f032d93F642f64180aa3"), std::nullopt},  // one wrong letter case
        {checksummed.left(41), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddByContractSheet::normalizeAndValidateChecksumAddress(c.text), c.normalized) << c.text.toStdString();
    // The six characters left after trimming are all kept, while the 13 of "0x2::sui::SUI" are cut
    // to the last four, ":SUI", which gives TKN:SUI.
    EXPECT_EQ(AddByContractSheet::shortSymbol(" abcdef "), "TKNABCDEF");
    EXPECT_EQ(AddByContractSheet::shortSymbol("0x2::sui::SUI"), "TKN:SUI");
    // The word may stand anywhere in the status and in any letter case; the third text has neither
    // "validated" nor "verified" and counts as a failure.
    EXPECT_TRUE(AddByContractSheet::isSuccessStatus("Contract metadata VALIDATED"));
    EXPECT_TRUE(AddByContractSheet::isSuccessStatus("Decimals verified; symbol set manually"));
    EXPECT_FALSE(AddByContractSheet::isSuccessStatus("Exception: No contract deployed at this address"));
}

} // namespace
