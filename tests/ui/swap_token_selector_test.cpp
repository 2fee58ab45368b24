// The swap token selector sheet over a real overlay host, and its recent-token store.
#include "features/swap/token_selector_sheet.h"
#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/drawn_layout_check.h"
#include "support/ui_test.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The name always ends in " Coin", which the subtitle check in the drawing test relies on. Without
// a price the token has no fiat value.
TokenModel token(QString address, QString symbol, BigInt balance = 0, std::optional<double> price = std::nullopt)
{
    return TokenModel{.address = std::move(address), .symbol = symbol, .name = symbol + QStringLiteral(" Coin"), .decimals = 6,
                      .balance = balance, .priceUsd = price};
}

// The fixed price of 3000 makes fiat amounts easy to predict: a balance of 1.5 ETH is shown as
// $4500.
TokenModel nativeEth(BigInt balance = 0)
{
    return TokenModel{.address = QString(), .symbol = QStringLiteral("ETH"), .name = QStringLiteral("Ethereum"), .decimals = 18,
                      .balance = balance, .isNative = true, .priceUsd = 3000};
}

/// A remote search the test answers query by query, in any order.
class ScriptedSearch {
public:
    // The gate, answer and failure flag are shared pointers because a call exists twice, once in
    // the list and once in the waiting coroutine. What a test writes through the list entry is
    // therefore seen by the coroutine.
    struct Call {
        QString query;
        std::shared_ptr<QAction> gate = std::make_shared<QAction>();
        std::shared_ptr<QList<TokenModel>> answer = std::make_shared<QList<TokenModel>>();
        std::shared_ptr<bool> fail = std::make_shared<bool>(false);
    };
    QList<Call> calls;

    SwapTokenSearch function()
    {
        // The closure keeps a pointer to this object, so it must not be called after the
        // ScriptedSearch is gone. Once past the await, the coroutine reads its own copy of the
        // call and no longer touches the object or its list.
        return [this](QString query) -> QCoro::Task<QList<TokenModel>> {
            Call call;
            call.query = query;
            // The call is recorded before the coroutine suspends, so a test can count the searches
            // started and answer them by index while they are still pending.
            calls.append(call);
            std::shared_ptr<QAction> gate = call.gate;
            auto opened = qCoro(gate.get(), &QAction::triggered);
            co_await std::move(opened);
            // The flag is read after the gate opens, so a failure reaches the sheet late, through
            // the awaited task, like a request that breaks off on its way.
            if (*call.fail) throw std::runtime_error("search failed");
            QList<TokenModel> result = *call.answer;
            co_return result;
        };
    }
    void answer(int index, QList<TokenModel> tokens)
    {
        *calls[index].answer = std::move(tokens);
        // The answer has to be stored first, because the trigger wakes the coroutine that reads
        // it. The index must belong to a search that has already started.
        calls[index].gate->trigger();
    }
    void failCall(int index)
    {
        *calls[index].fail = true;
        calls[index].gate->trigger();
    }
};

// An open sheet and one closed without a pick both leave the token empty; done is what tells them
// apart.
struct Outcome {
    bool done = false;
    std::optional<TokenModel> token;
};

// The arguments are taken by value because the coroutine outlives the call that starts it, and
// references could dangle while it waits. The token is stored before done is set, so a test that
// waits for done can read the token at once.
QCoro::Task<void> openInto(QPointer<QWidget> context, SwapTokenSelectorArgs args, std::shared_ptr<Outcome> out)
{
    auto showing = showSwapTokenSelectorSheet(context, std::move(args));
    out->token = co_await std::move(showing);
    out->done = true;
}

// SetUp shows an overlay host with an empty page, and open() starts the sheet over that page and
// keeps its task running. Tests then act through the sheet's widgets and read the result from
// outcome. Debounce time passes only when a test moves the fake clock, so typing alone starts no
// remote search.
class SwapTokenSelectorTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The poll step is a static setting that outlives the fixture, so TearDown sets it back to
        // 0ms for the tests that follow.
        ClockTimer::setPollStepForTests(2ms);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
        // The route's builder creates the page and notes its address. This has to happen before
        // open() uses the pointer as the sheet's context.
        host->navigator()->push(new Route([this] { return page = new QWidget; }));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The pending task is let go before the host whose widgets it works with, and the base
        // class is torn down last, in the reverse order of SetUp.
        opening.reset();
        host.reset();
        ClockTimer::setPollStepForTests(0ms);
        UiTest::TearDown();
    }

    // Starts the sheet and returns it once it turns up in the host. The wait is checked with
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; if
    // it fails, the result is null.
    SwapTokenSelectorSheet* open(QList<TokenModel> tokens, SwapTokenSearch search = {}, std::optional<TokenModel> selected = std::nullopt)
    {
        SwapTokenSelectorArgs args;
        args.chainId = 1;
        args.title = QStringLiteral("Select token to pay");
        args.tokens = std::move(tokens);
        args.selected = std::move(selected);
        args.search = std::move(search);
        args.onAddByContract = [this] { ++addByContract; };
        // Each opening gets its own Outcome, shared with the coroutine, so a result from an
        // earlier sheet cannot be mistaken for the new one.
        outcome = std::make_shared<Outcome>();
        opening.emplace(openInto(QPointer<QWidget>(page), std::move(args), outcome));
        SwapTokenSelectorSheet* sheet = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (sheet = host->findChild<SwapTokenSelectorSheet*>()) != nullptr; }));
        QApplication::processEvents();
        return sheet;
    }
    // setText swaps the whole text in one step, so a call stands for one change of the query and
    // not for one change per key.
    void type(SwapTokenSelectorSheet* sheet, const QString& text)
    {
        sheet->searchEdit()->setText(text);
        QApplication::processEvents();
    }
    /// Lets the debounce run out on the fake clock.
    void passDebounce()
    {
        clock->advance(SwapTokenSelectorSheet::kSearchDebounce.count());
        // Moving the clock does not run anything by itself. The event loop gets 10 ms of real
        // time, several times the 2 ms poll step, to notice that the debounce is over and start
        // the search.
        spinFor(10ms);
    }
    // Row ids hold the address in lower case, or __native__ for the native coin. A failed ASSERT
    // leaves this helper but not the calling test, which then goes on without the click.
    void tapRow(SwapTokenSelectorSheet* sheet, const QString& id)
    {
        auto* row = sheet->findChild<QWidget*>(QStringLiteral("swapTokenRow:") + id);
        ASSERT_NE(row, nullptr) << id.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        QApplication::processEvents();
    }
    // Labels that are hidden or have no area are left out, so a test sees text that has a place on
    // the screen and not merely a label that exists.
    QStringList drawnTexts() const
    {
        QStringList texts;
        for (const QLabel* label : host->findChildren<QLabel*>())
            if (label->isVisibleTo(host.get()) && label->width() > 0 && label->height() > 0) texts.append(label->text());
        return texts;
    }

    std::unique_ptr<OverlayHost> host;
    // Belongs to the host's widget tree and not to the fixture, so it must not be used once the
    // host is reset.
    QWidget* page = nullptr;
    std::shared_ptr<Outcome> outcome;
    // Holds the running task between open() and TearDown, so the sheet can wait for a pick while
    // the test goes on.
    std::optional<QCoro::Task<void>> opening;
    int addByContract = 0;
};

TEST_F(SwapTokenSelectorTest, AddressCaseDuplicatesShowOnceAndTheLargerBalanceWins)
{
    TokenModel iconless = token(QStringLiteral("0xAAAA"), QStringLiteral("USDC"), 5, 1.0);
    TokenModel withIcon = token(QStringLiteral("0xaaaa"), QStringLiteral("USDC"), 1, 1.0);
    withIcon.iconUrl = QStringLiteral("ipfs://icon");
    const TokenModel bigger = token(QStringLiteral("0xBBBB"), QStringLiteral("DAI"), 1, 1.0);
    const TokenModel biggerLater = token(QStringLiteral("0xbbbb"), QStringLiteral("DAI"), 9'000'000, 1.0);
    auto* sheet = open({iconless, withIcon, bigger, biggerLater, nativeEth()});
    // Rows are ordered by value after merging: DAI keeps 9'000'000 units and is worth 9, USDC
    // keeps the larger balance of 5 units and is worth 0.000005, and ETH has a balance of zero.
    EXPECT_EQ(sheet->localRowIds(), QStringList({"0xbbbb", "0xaaaa", "__native__"}));
    const QList<TokenModel> local = swap_selector::localTokens({iconless, withIcon, bigger, biggerLater});
    EXPECT_EQ(local[0].balance, BigInt(9'000'000));
    EXPECT_EQ(local[1].iconUrl, QStringLiteral("ipfs://icon"));  // an icon wins over none
    // The popular chips of chain 1 follow the chain's symbol order.
    EXPECT_EQ(sheet->chipIds(), QStringList({"__native__", "0xaaaa", "0xbbbb"}));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("Popular tokens")));
}

TEST_F(SwapTokenSelectorTest, OneCharacterFiltersLocallyAndTwoSearchRemotelyWithoutRepeatingLocalTokens)
{
    ScriptedSearch search;
    auto* sheet = open({token(QStringLiteral("0xa1"), QStringLiteral("PEPE"), 1), token(QStringLiteral("0xa2"), QStringLiteral("USDC"), 1)},
                       search.function());
    type(sheet, QStringLiteral("p"));
    // The debounce is passed although no search is expected; otherwise the empty call list would
    // prove only that it was too early.
    passDebounce();
    EXPECT_TRUE(search.calls.isEmpty());
    EXPECT_EQ(sheet->localRowIds(), QStringList({"0xa1"}));
    EXPECT_FALSE(sheet->isSearching());

    type(sheet, QStringLiteral(" PE "));
    // The searching state begins with the typing itself, before the debounce has run out and
    // before a call exists.
    EXPECT_TRUE(sheet->isSearching());
    passDebounce();
    ASSERT_EQ(search.calls.size(), 1);
    EXPECT_EQ(search.calls[0].query, QStringLiteral("PE"));  // trimmed, not lower-cased
    // Three answers end as one row. 0xA1 is already in the local list and gets no second row, and
    // the two spellings of 0xc3 merge. The hidden token still counts in remoteResults, which
    // therefore holds two entries.
    search.answer(0, {token(QStringLiteral("0xA1"), QStringLiteral("PEPE")), token(QStringLiteral("0xc3"), QStringLiteral("PEPE2")),
                      token(QStringLiteral("0xC3"), QStringLiteral("PEPE3"))});
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSearching(); }));
    EXPECT_EQ(sheet->localRowIds(), QStringList({"0xa1"}));
    EXPECT_EQ(sheet->remoteRowIds(), QStringList({"0xc3"}));
    // A repeat replaces the earlier result in its place.
    ASSERT_EQ(sheet->remoteResults().size(), 2);
    EXPECT_EQ(sheet->remoteResults().at(1).symbol, QStringLiteral("PEPE3"));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("Discovery results")));

    // Clearing the text removes the results at once, without waiting for the debounce.
    type(sheet, QString());
    EXPECT_TRUE(sheet->remoteResults().isEmpty());
    EXPECT_TRUE(sheet->remoteRowIds().isEmpty());
}

TEST_F(SwapTokenSelectorTest, ALateOlderSearchIsDroppedAndAFailureLeavesNoResults)
{
    ScriptedSearch search;
    // With no local tokens, the rows checked below can come only from the remote search.
    auto* sheet = open({}, search.function());
    type(sheet, QStringLiteral("ab"));
    passDebounce();
    type(sheet, QStringLiteral("abc"));
    passDebounce();
    ASSERT_EQ(search.calls.size(), 2);
    // Both searches are pending and the newer one is answered first. Its result also ends the
    // searching state, although the older one has not come back.
    search.answer(1, {token(QStringLiteral("0xnew"), QStringLiteral("ABC"))});
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSearching(); }));
    search.answer(0, {token(QStringLiteral("0xold"), QStringLiteral("ABCOLD"))});
    // Nothing is supposed to change here, so there is no condition to wait for. The short spin
    // gives the late answer time to arrive before the rows are checked.
    spinFor(20ms);
    EXPECT_EQ(sheet->remoteRowIds(), QStringList({"0xnew"}));

    type(sheet, QStringLiteral("abcd"));
    passDebounce();
    ASSERT_EQ(search.calls.size(), 3);
    // The sheet still held the result for "abc". A failed search must clear it, end the searching
    // state and show the same message as a search that found nothing, and the exception must not
    // get out of the sheet.
    search.failCall(2);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSearching(); }));
    EXPECT_TRUE(sheet->remoteRowIds().isEmpty());
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("No results for \"abcd\".")));
}

TEST_F(SwapTokenSelectorTest, APickClosesTheSheetAndALaunchpadTokenAsksFirst)
{
    TokenModel meme = token(QStringLiteral("MeMeMint"), QStringLiteral("MEME"), 1);
    // The launchpad flag is what brings up the question, and the liquidity of 12000 appears in its
    // text as $12.0k.
    meme.isPumpFun = true;
    meme.liquidityUsd = 12000;
    auto* sheet = open({meme, nativeEth()});
    tapRow(sheet, QStringLiteral("mememint"));
    QWidget* cancel = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (cancel = host->findChild<QWidget*>(QStringLiteral("launchpadCancel"))) != nullptr; }));
    auto* text = host->findChild<QLabel*>(QStringLiteral("launchpadWarningText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("This Pump.fun token may not be routable through Jupiter yet because liquidity is still "
                                           "low ($12.0k). You can continue, but the swap may return no route or fail to execute."));
    // The dialog stays open while the host is resized, so the cancel pointer found above is still
    // the button clicked afterwards.
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("swap_selector_dialog_") + QString::number(width));
    }
    QTest::mouseClick(cancel, Qt::LeftButton);
    spinFor(20ms);
    // Cancelling closes the question but not the sheet: the task is still waiting, and the token
    // was not stored as a recent pick.
    EXPECT_FALSE(outcome->done);
    EXPECT_NE(host->findChild<SwapTokenSelectorSheet*>(), nullptr);
    EXPECT_TRUE(SwapRecentTokensStore::loadRecentTokenIds().isEmpty());

    // ETH carries no launchpad flag, so this tap completes without a question. The recent list
    // then holds it alone, which shows that the cancelled token was not added later.
    tapRow(sheet, QStringLiteral("__native__"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->token.has_value());
    EXPECT_TRUE(outcome->token->isNative);
    EXPECT_EQ(SwapRecentTokensStore::loadRecentTokenIds(), QStringList({"__native__"}));
}

TEST_F(SwapTokenSelectorTest, AddByContractClosesWithoutAPickAndThenRunsTheAction)
{
    auto* sheet = open({nativeEth()});
    auto* add = sheet->findChild<QWidget*>(QStringLiteral("swapSelectorAddByContract"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->token.has_value());
    // The count is read as soon as the outcome is done, with no further spinning, so the action
    // has to have run by then, and exactly once.
    EXPECT_EQ(addByContract, 1);
}

TEST_F(SwapTokenSelectorTest, RecentPicksKeepFiveNewestFirstAndSkipEntriesThatAreNoTokenIds)
{
    for (const char* address : {"0x01", "0x02", "0x03", "0x04", "0x05", "0x06"})
        SwapRecentTokensStore::saveRecentToken(token(QString::fromLatin1(address), QStringLiteral("T")));
    // Six picks are saved and five kept: the newest goes to the front and 0x01, the oldest, drops
    // off the end.
    EXPECT_EQ(SwapRecentTokensStore::loadRecentTokenIds(), QStringList({"0x06", "0x05", "0x04", "0x03", "0x02"}));
    SwapRecentTokensStore::saveRecentToken(token(QStringLiteral(" 0x04 "), QStringLiteral("T")));
    // The id is trimmed before it is compared, so 0x04 moves from third place to the front instead
    // of appearing twice, and nothing else drops out.
    EXPECT_EQ(SwapRecentTokensStore::loadRecentTokenIds(), QStringList({"0x04", "0x06", "0x05", "0x03", "0x02"}));

    // Writing the preference directly puts in entries that saving would not produce. Loading drops
    // the address in mixed case, the markup, the 400-character text and the second 0x0b, and keeps
    // the order of the rest.
    prefs->setStringList(QString::fromLatin1(SwapRecentTokensStore::kKey),
                         {QStringLiteral("0xAB"), QStringLiteral(""), QStringLiteral("<b>x</b>"), QStringLiteral("0x0b"),
                          QString(400, u'a'), QStringLiteral("__native__"), QStringLiteral("0x0b")});
    EXPECT_EQ(SwapRecentTokensStore::loadRecentTokenIds(), QStringList({"0x0b", "__native__"}));

    // The native coin of the chain shown is what a stored native entry names.
    auto* sheet = open({token(QStringLiteral("0x0B"), QStringLiteral("BEE"), 1), nativeEth()});
    // The stored 0x0b finds the token although its address is spelled 0x0B, because both are
    // compared by row id.
    EXPECT_EQ(sheet->recentRowIds(), QStringList({"0x0b", "__native__"}));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("Recent")));
}

TEST_F(SwapTokenSelectorTest, TokenTextsArePlainAndTheSheetDrawsCleanlyAtThreeWidths)
{
    ScriptedSearch search;
    // The markup is there to show up as typed. The symbol is drawn in upper case, so its tags
    // become <B>, while the name keeps its spelling.
    TokenModel marked = token(QStringLiteral("0xf1"), QStringLiteral("<b>BOLD</b>"), 2'000'000, 2.0);
    marked.discoverySource = QStringLiteral("DexScreener");
    marked.liquidityUsd = 2'500'000;
    TokenModel meme = token(QStringLiteral("MintXYZ"), QStringLiteral("WIF"), 1);
    meme.isPumpFun = true;
    // The balance is 1.5 × 10^18 units at 18 decimals, so the row shows 1.5 ETH, and at 3000 each,
    // $4500.
    auto* sheet = open({marked, meme, nativeEth(BigInt("1500000000000000000"))}, search.function(), nativeEth());
    const QStringList texts = drawnTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("<B>BOLD</B>")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>BOLD</b> Coin • DexScreener • Liquidity $2.5M")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1.5 ETH")));
    EXPECT_TRUE(texts.contains(QStringLiteral("$4500")));
    // A QLabel left on automatic format would render a text such as <b>BOLD</b> as rich text, so
    // each label in the sheet has to be set to plain text.
    for (QLabel* label : sheet->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // Checks the layout in the sheet's current state at three widths and saves a picture of each,
    // with the state and the width in its name, as in swap_selector_list_720.
    auto shoot = [&](const QString& name) {
        for (int width : {720, 900, 1280}) {
            host->resize(width, 900);
            QApplication::processEvents();
            EXPECT_EQ(drawnLayoutProblems(host.get()), QStringList()) << name.toStdString() << " at " << width;
            savePicture(*host, QStringLiteral("swap_selector_") + name + u'_' + QString::number(width));
        }
    };
    shoot(QStringLiteral("list"));
    // The picture of the searching state is taken before the debounce runs out, since that state
    // already holds from the typing on.
    type(sheet, QStringLiteral("zz"));
    shoot(QStringLiteral("searching"));
    passDebounce();
    search.answer(0, {token(QStringLiteral("0xd1"), QStringLiteral("ZZTOP"))});
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSearching(); }));
    shoot(QStringLiteral("results"));
    // A single character is filtered locally at once, so no debounce has to pass, and the ZZTOP
    // result is gone. The word "Liquidity" in the first row's subtitle contains a q, yet the row
    // does not match, so the subtitle is not searched.
    type(sheet, QStringLiteral("q"));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("No results for \"q\".")));
    shoot(QStringLiteral("empty"));
}

} // namespace
} // namespace corvane::test
