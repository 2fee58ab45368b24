// The swap screen's review sheet, its success and failure sheets, and the slippage sheet and
// custom dialog, over real wallet state and the real swap state fed by a scripted source.
#include "ui/wallet_screen_fixture.h"

#include "core/monetization/swap_fee_config.h"
#include "features/swap/slippage_settings.h"
#include "features/swap/swap_review_sheets.h"
#include "features/swap/swap_screen.h"
#include "platform/app_lifecycle_state.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/settings_provider.h"
#include "state/swap_provider.h"
#include "support/drawn_layout_check.h"
#include "support/send_wallet_fixture.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "swap/scripted_quote_source.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/pressable.h"
#include "utils/errors.h"
#include "widgets/runtime_mode_banner.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUsdc = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48";
constexpr const char* kAccount = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr const char* kRouter = "0x0000000000001ff3684f28c67538d4d072c22734";

// Balances count the token's smallest unit: 5'000'000 at 6 decimals is 5 USDC.
TokenModel usdc(BigInt balance = 5'000'000)
{
    return TokenModel{.address = QString::fromLatin1(kUsdc), .symbol = QStringLiteral("USDC"), .name = QStringLiteral("USD Coin"),
                      .decimals = 6, .balance = balance, .priceUsd = 1.0};
}

// The native coin is a token row too, told apart by its empty address and isNative. Its balance is
// in wei, so 3000000000000000000 is 3 ETH.
TokenModel nativeRow(BigInt balance)
{
    return TokenModel{.address = QString(), .symbol = QStringLiteral("ETH"), .name = QStringLiteral("ETH"), .decimals = 18,
                      .balance = std::move(balance), .isNative = true, .priceUsd = 3000.0};
}

/// 1 ETH for `amountOut` USDC; with a payload it can be broadcast on chain 1.
SwapQuoteModel quote(bool payload, double amountOut = 100)
{
    SwapQuoteModel q = sampleQuote(QStringLiteral("0x"), amountOut);
    q.priceImpactPct = 0.2;
    q.networkFeeUsd = 1.25;
    // The payload decides how the review treats the quote: without it the swap is only simulated,
    // with it the sheet is in live mode.
    if (payload) {
        q.executionTo = QString::fromLatin1(kRouter);
        q.executionDataHex = QStringLiteral("0x2213bc0b");
        q.executionChainId = 1;
        // Always 1 ETH in wei, whatever amount a test types. The test of the swap that is short of
        // fees depends on this.
        q.executionValueWei = BigInt("1000000000000000000");
    }
    return q;
}

// Runs the real swap screen and SwapProvider over a seeded wallet, while quotes come from a
// scripted source and time from the fixture's clock. A test calls seedEth(), sets
// `source->replies` if the default will not do, then open(), then getQuote().
class SwapReviewTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        // Lifecycle state and fee configuration are reached through static access and outlive a
        // test, so both are put into a known state before anything reads them.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        SwapFeeConfigHolder::resetForTests();
        startWallet();
        source = std::make_shared<ScriptedQuoteSource>();
        // The default reply: one quote of 100 USDC without a payload, so a swap confirmed from it
        // is simulated. Tests that need something else assign a new list before they ask for a
        // quote.
        source->replies.append({{quote(false)}});
        admin = std::make_unique<AdminConfigProvider>();
        settings = std::make_unique<SettingsProvider>();
        appConfig = std::make_unique<AppConfigProvider>();
        swap = std::make_unique<SwapProvider>();
        // Retries follow at once, so a failed attempt costs no real waiting.
        swap->retryWaits = {0ms, 0ms};
        // The factory holds its own share of the source and does not reach back into the fixture.
        // The other source given to the service is scripted with an empty answer, so the quotes
        // come from this one.
        auto market = source;
        swap->setQuoteServiceFactory([market]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
            co_return std::make_shared<SwapQuoteService>(market, ScriptedQuoteSource::answering({}));
        });
    }
    void TearDown() override
    {
        // The order matters: the host owns the screen, and the screen refers to the providers and
        // the wallet. So the raw pointer is cleared and the host destroyed first, then the
        // providers, and the base with its wallet last.
        screen = nullptr;
        host.reset();
        swap.reset();
        appConfig.reset();
        settings.reset();
        admin.reset();
        SwapFeeConfigHolder::resetForTests();
        WalletScreenTest::TearDown();
    }

    // Gives the wallet one account with a native row and 5 USDC. The default is 3 ETH; a smaller
    // amount makes the wallet too poor for a live swap.
    void seedEth(BigInt nativeWei = BigInt("3000000000000000000"))
    {
        SendWalletSeed s;
        s.address = QString::fromLatin1(kAccount);
        s.nativeBalance = QStringLiteral("3");
        s.nativeBalanceWei = nativeWei;
        s.nativePrice = 3000;
        // The native row gets the same wei amount as the balance above, so both places agree.
        s.tokens = {nativeRow(nativeWei), usdc()};
        seedSendWallet(*wallet, s);
    }
    // Shows the swap screen and waits until its provider is initialized and the quote button is
    // drawn. Seed the wallet before calling it.
    void open()
    {
        screen = show(new SwapScreen(*wallet, *swap, *admin, settings.get(), appConfig.get()));
        ASSERT_TRUE(spinUntil([&] { return swap->isInitialized() && shown(screen->findChild<QWidget*>("swapGetQuote")); }));
        settle();
    }
    // Several passes, because handling one event can post others, such as a layout after a text
    // change. It neither waits nor moves the test clock.
    void settle()
    {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    // Visibility is judged relative to the host, and a widget without a size counts as not shown.
    bool shown(const QWidget* w) const { return w && w->isVisibleTo(host.get()) && w->width() > 0 && w->height() > 0; }
    QStringList drawn() const
    {
        QStringList texts;
        for (const QLabel* l : host->findChildren<QLabel*>())
            if (shown(l)) texts.append(l->text());
        return texts;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        // A hidden button must not pass for a working one. As in any helper, the ASSERT leaves
        // only this function, not the test.
        ASSERT_TRUE(shown(w));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // Searches the whole host, so it also finds widgets in sheets and dialogs that lie outside
        // the screen itself.
        return host->findChild<T*>(name);
    }
    // Types an amount, asks for a quote and returns once it has been answered and processed. The
    // test clock has moved on afterwards, which matters for tests about the age of a quote.
    void getQuote(const QString& amount)
    {
        screen->findChild<QLineEdit*>(QStringLiteral("swapAmount"))->setText(amount);
        settle();
        // Moves past the cache lifetime, so an earlier quote for the same request cannot be served
        // again and the source really is asked.
        clock->advance(SwapQuoteService::kCacheTtlMs + 1000);
        // Taken before the click, so that an answer from an earlier call does not end the wait.
        const int before = source->answered();
        click(find(QStringLiteral("swapGetQuote")));
        // The answer alone is not enough: the provider must have left its loading state and the
        // screen must have finished its own request, or the next step would act on a half-updated
        // screen.
        ASSERT_TRUE(spinUntil([&] { return source->answered() > before && !swap->isLoading() && !screen->isRequestingQuote(); }));
        settle();
    }
    // The value of a review row, taken as the second of its two labels. A missing row or another
    // number of labels gives an empty string, so the comparison in the test fails instead of
    // reading the wrong label.
    QString rowValue(const QString& row) const
    {
        QWidget* w = find(QStringLiteral("swapReviewRow:") + row);
        if (!w) return {};
        const QList<QLabel*> labels = w->findChildren<QLabel*>();
        return labels.size() == 2 ? labels[1]->text() : QString();
    }
    void shoot(const QString& name)
    {
        // Checks the layout and saves a picture at three widths, with whatever sheet or dialog is
        // open at the time.
        for (int width : {720, 900, 1280}) {
            host->resize(width, 1400);
            settle();
            EXPECT_EQ(drawnLayoutProblems(host.get()), QStringList()) << name.toStdString() << " at " << width;
            savePicture(*host, QStringLiteral("swap_review_") + name + u'_' + QString::number(width));
        }
        // Back to a fixed size, so the steps after a picture do not depend on the last width.
        host->resize(900, 1400);
        settle();
    }

    std::shared_ptr<ScriptedQuoteSource> source;
    std::unique_ptr<AdminConfigProvider> admin;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<AppConfigProvider> appConfig;
    std::unique_ptr<SwapProvider> swap;
    // Owned by the host, not by the fixture. It must be set to null when the screen is deleted
    // during a test.
    SwapScreen* screen = nullptr;
};

TEST(SwapReviewTexts, RevertReasonsFailureTextsAndShortForms)
{
    struct Case {
        QString error, shown;
    };
    // The reason after "execution reverted:" or "revert" is shown without its prefix. An error
    // without a reason stays as it is, including "Transaction reverted", where "revert" is only
    // part of a word. Lack of funds is recognised in capitals too and answered with advice that
    // names the native coin.
    const QList<Case> cases{
        {"Exception: execution reverted: UniswapV2Router: EXPIRED", "UniswapV2Router: EXPIRED"},
        {"VM Exception while processing transaction: revert UniswapV2Router: INSUFFICIENT_OUTPUT_AMOUNT",
         "UniswapV2Router: INSUFFICIENT_OUTPUT_AMOUNT"},
        {"Exception: Transaction reverted", "Exception: Transaction reverted"},
        {"Exception: execution reverted", "Exception: execution reverted"},
        {"Exception: No active quote", "Exception: No active quote"},
        {"Exception: INSUFFICIENT FUNDS for gas * price + value", "Insufficient ETH for network fees. Add some ETH and try again."},
    };
    for (const Case& c : cases) EXPECT_EQ(swap_review::failureMessage(c.error, QStringLiteral("ETH")), c.shown) << c.error.toStdString();

    // Text that is not a long address is only trimmed.
    EXPECT_EQ(swap_review::shortAddress(QStringLiteral(" this spender ")), QStringLiteral("this spender"));
    // A long address keeps its first six and last four characters.
    EXPECT_EQ(swap_review::shortAddress(QString::fromLatin1(kRouter)), QStringLiteral("0x0000…2734"));
    // 20 characters are short enough to stay whole. The 66 characters of a full hash below become
    // the first ten, three dots and the last eight.
    EXPECT_EQ(swap_review::shortHash(QStringLiteral("0x123456789012345678")), QStringLiteral("0x123456789012345678"));
    EXPECT_EQ(swap_review::shortHash(QStringLiteral("0x") + QString(64, u'a')), QStringLiteral("0xaaaaaaaa...aaaaaaaa"));
    // 1234567890123456789 wei is 1.234567890123456789 ETH, shown with eight decimals.
    EXPECT_EQ(swap_review::formatNativeFromWei(BigInt("1234567890123456789"), ChainFamily::evm), QStringLiteral("1.23456789"));
    // Solana counts nine decimals, so 10000 units are 0.00001, and trailing zeros are dropped.
    EXPECT_EQ(swap_review::formatNativeFromWei(BigInt(10000), ChainFamily::solana), QStringLiteral("0.00001"));
}

TEST(SwapReviewTexts, TheEnvelopeOfALiveTransactionIsTheQuotesChainSpenderAndValue)
{
    const BigInt sold("1000000000000000000");
    SwapQuoteModel nativeSell = quote(true);
    SwapQuoteModel tokenSell = quote(true);
    // Selling a token sends no native coin with the transaction, but it needs an approval, whose
    // spender must be the contract being called.
    tokenSell.executionValueWei = 0;
    // The same router in capitals, with the "0X" that toUpper() makes turned back to "0x". It must
    // still match, since the case of hex digits does not change an address.
    tokenSell.approvalSpender = QString::fromLatin1(kRouter).toUpper().replace(u'X', u'x');
    struct Case {
        const char* what;
        SwapQuoteModel q;
        bool nativeSold;
        bool matches;
    };
    // From here on each variant changes a single field of a quote that matches, so a refusal can
    // be put down to that field.
    SwapQuoteModel otherChain = nativeSell;
    otherChain.executionChainId = 56;
    SwapQuoteModel moreValue = nativeSell;
    // One wei above the amount sold is already too much; there is no tolerance.
    moreValue.executionValueWei = sold + 1;
    SwapQuoteModel tokenPays = tokenSell;
    tokenPays.executionValueWei = 1;
    SwapQuoteModel otherSpender = tokenSell;
    otherSpender.approvalSpender = QStringLiteral("0x1111111111111111111111111111111111111111");
    const QList<Case> cases{
        {"native sell", nativeSell, true, true},
        {"token sell", tokenSell, false, true},
        {"another chain", otherChain, true, false},
        {"more than sold", moreValue, true, false},
        {"value on a token sell", tokenPays, false, false},
        {"approval to another spender", otherSpender, false, false},
    };
    // The wallet's side of the comparison is fixed: chain 1 and 1 ETH sold.
    for (const Case& c : cases)
        EXPECT_EQ(swap_review::liveTransactionEnvelopeMatchesQuote(c.q, 1, c.nativeSold, sold), c.matches) << c.what;
}

TEST(SwapSlippageRules, PlainDecimalsWithinFiftyAreAccepted)
{
    struct Case {
        QString text;
        QString message;
    };
    const QString range = QStringLiteral("Enter a value between 0.01% and 50%");
    const QString max = QStringLiteral("Max slippage is 50% — higher values risk total loss");
    // An empty message means the value is accepted. Exponents, signs and decimal commas are
    // refused, while spaces around the number and a missing digit before or after the point are
    // fine. 50 is the last value allowed; above it comes a message of its own.
    const QList<Case> cases{{"", range},     {"0", range},       {"abc", range}, {"1e1", range}, {"-1", range},
                            {"0,5", range},  {"50.01", max},     {"50", ""},     {"0.005", ""},  {" 0.8 ", ""},
                            {".5", ""},      {"1.", ""}};
    // No message at all is turned into an empty string to fit the table.
    for (const Case& c : cases)
        EXPECT_EQ(swap_slippage::validationMessage(c.text).value_or(QString()), c.message) << c.text.toStdString();
    // The comparison has a small tolerance: 0.00005 apart still counts as the preset, 0.3 apart
    // does not.
    EXPECT_TRUE(swap_slippage::isCurrentPreset(0.5, 0.50005));
    EXPECT_FALSE(swap_slippage::isCurrentPreset(0.5, 0.8));
}

TEST_F(SwapReviewTest, ASimulatedSwapIsReviewedConfirmedAndEndsInTheSimulatedSheet)
{
    seedEth();
    open();
    getQuote(QStringLiteral("1"));
    click(find(QStringLiteral("swapReview")));
    // The sheet does not have to be there when the click returns, so the test waits for it.
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() != nullptr; }));
    settle();
    SwapReviewSheet* sheet = screen->reviewSheet();
    // The host is 600 or wider at every size used here, so this shows that the sheet limits its
    // own width.
    EXPECT_LE(sheet->width(), 600);
    const QStringList texts = drawn();
    EXPECT_TRUE(texts.contains(QStringLiteral("Review Swap")));
    EXPECT_EQ(rowValue(QStringLiteral("pay")), QStringLiteral("1.000000 ETH"));
    EXPECT_EQ(rowValue(QStringLiteral("receive")), QStringLiteral("100.000000 USDC"));
    EXPECT_EQ(rowValue(QStringLiteral("slippage")), QStringLiteral("0.5%"));
    EXPECT_EQ(rowValue(QStringLiteral("impact")), QStringLiteral("0.20%"));
    EXPECT_EQ(rowValue(QStringLiteral("min")), QStringLiteral("99.000000 USDC"));
    EXPECT_EQ(rowValue(QStringLiteral("speed")), QStringLiteral("Standard"));
    auto* banner = sheet->findChild<RuntimeModeBanner*>(QStringLiteral("swapReviewBanner"));
    ASSERT_NE(banner, nullptr);
    // The quote has no payload, and the sheet must say so before the user confirms.
    EXPECT_EQ(banner->type(), RuntimeModeBannerType::simulation);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Confirm Swap"));
    shoot(QStringLiteral("simulation"));

    click(sheet->confirmButton());
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("swapSuccessSheet")) != nullptr; }));
    settle();
    // The review sheet has to be gone once the result is up, or the same swap could be confirmed
    // again.
    EXPECT_EQ(screen->reviewSheet(), nullptr);
    EXPECT_TRUE(drawn().contains(QStringLiteral("Swap simulated")));
    EXPECT_TRUE(drawn().contains(QStringLiteral("ETH/USDC")));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Status: Simulation")));
    // A simulated swap has no transaction on the chain, so there is nothing to open in an
    // explorer.
    EXPECT_EQ(find(QStringLiteral("swapSuccessExplorer")), nullptr);
    shoot(QStringLiteral("success_simulated"));
    // Done leads to the deletion of the screen. The QPointer turns null at that moment, while the
    // raw pointer would dangle.
    QPointer<SwapScreen> watched(screen);
    click(find(QStringLiteral("swapSuccessDone")));
    // Without a home shell the activity history replaces the swap screen.
    EXPECT_TRUE(spinUntil([&] { return host->navigator()->currentRoute()->name() == QStringLiteral("HistoryScreen"); }));
    EXPECT_TRUE(spinUntil([&] { return watched.isNull(); }));
    // The screen is deleted by now, so the fixture's pointer must not be used again.
    screen = nullptr;
}

TEST_F(SwapReviewTest, ALiveSwapShortOfFeesOffersReceiveInsteadOfConfirm)
{
    // Enough for the network fee the screen checks, not for the 1 ETH the transaction pays.
    seedEth(BigInt("500000000000000000"));
    // Replaces the default reply with a live quote, which pays 1 ETH whatever amount is typed.
    source->replies = {{{quote(true)}}};
    open();
    // 0.4 ETH is below the balance of 0.5 ETH, so the screen lets the user go on. The shortage
    // shows up in the review, where 0.5 is set against the 1 ETH of the transaction.
    getQuote(QStringLiteral("0.4"));
    click(find(QStringLiteral("swapReview")));
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() != nullptr; }));
    settle();
    SwapReviewSheet* sheet = screen->reviewSheet();
    auto* banner = sheet->findChild<RuntimeModeBanner*>(QStringLiteral("swapReviewBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->type(), RuntimeModeBannerType::live);
    EXPECT_TRUE(shown(find(QStringLiteral("swapReviewFunds"))));
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Add ETH for fees"));
    // Confirm turns into a disabled label that names the problem, and the way out is the separate
    // receive button.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_TRUE(shown(find(QStringLiteral("swapReviewReceive"))));
    shoot(QStringLiteral("live_short_of_fees"));
}

TEST_F(SwapReviewTest, TheSlippageSheetMarksTheCurrentChoiceAndTheDialogRefusesBadValues)
{
    seedEth();
    open();
    struct Case {
        double slippage;
        int selected;
    };
    // Chip 1 is the 0.5 preset, chip 2 is 1.0 and chip 3 is the custom entry. As 0.8 is no preset,
    // it must mark chip 3.
    for (const Case& c : {Case{0.5, 1}, Case{0.8, 3}}) {
        swap->setSlippage(c.slippage);
        settle();
        click(find(QStringLiteral("swapSlippageEdit")));
        // A closed sheet may linger while it leaves; the open one is the one to read.
        SlippageSheet* sheet = nullptr;
        // Picks the sheet whose overlay is neither closing nor completed, since the one from the
        // first pass may still exist in the second.
        for (SlippageSheet* s : host->findChildren<SlippageSheet*>())
            if (Overlay* o = Overlay::of(s); o && !o->isClosing() && !o->isCompleted()) sheet = s;
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->chips().size(), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(SlippageSheet::isChipSelected(sheet->chips()[i]), i == c.selected) << c.slippage;
        if (c.slippage == 0.5) {
            EXPECT_TRUE(drawn().contains(QStringLiteral("Slippage tolerance")));
            shoot(QStringLiteral("slippage_sheet"));
            // Choosing a preset applies it straight away. The second pass then sets 0.8 itself, so
            // it does not depend on this value.
            click(sheet->chips()[2]);
            EXPECT_TRUE(spinUntil([&] { return swap->slippage() == 1.0; }));
        } else {
            // The custom chip opens the dialog that the rest of the test works on.
            click(sheet->chips()[3]);
        }
        settle();
    }
    CustomSlippageDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = find<CustomSlippageDialog>(QStringLiteral("customSlippageDialog"))) != nullptr; }));
    settle();
    // The dialog starts from the current value, written with two decimals.
    EXPECT_EQ(dialog->edit()->text(), QStringLiteral("0.80"));
    for (const QString& bad : {QStringLiteral("1e1"), QStringLiteral("50.01"), QString()}) {
        dialog->edit()->setText(bad);
        click(find(QStringLiteral("customSlippageApply")));
        // Still open after Apply: a refused value must not close the dialog, so the user can
        // correct it.
        ASSERT_NE(find<CustomSlippageDialog>(QStringLiteral("customSlippageDialog")), nullptr) << bad.toStdString();
        EXPECT_FALSE(dialog->errorText().isEmpty());
        EXPECT_TRUE(shown(find(QStringLiteral("customSlippageError"))));
    }
    // None of the refused values may have reached the provider, so the slippage is still the 0.8
    // set in the second pass.
    EXPECT_EQ(swap->slippage(), 0.8);
    shoot(QStringLiteral("slippage_dialog_error"));
    dialog->edit()->setText(QStringLiteral("0.005"));
    // Typing a new value clears the error at once, before Apply is pressed.
    EXPECT_TRUE(dialog->errorText().isEmpty());
    click(find(QStringLiteral("customSlippageApply")));
    EXPECT_TRUE(spinUntil([&] { return swap->slippage() == 0.005; }));
}

TEST_F(SwapReviewTest, AQuoteThatLandsAfterTheNetworkChangedCannotBeReviewed)
{
    seedEth();
    // The second number holds the answer back for 3000 ms of the test clock, which leaves room to
    // switch the network while the request is out.
    source->replies = {{{quote(true)}, 3000}};
    open();
    // The steps of getQuote() without its wait, which could not end here because the answer is
    // held back.
    screen->findChild<QLineEdit*>(QStringLiteral("swapAmount"))->setText(QStringLiteral("1"));
    settle();
    clock->advance(SwapQuoteService::kCacheTtlMs + 1000);
    click(find(QStringLiteral("swapGetQuote")));
    // Makes sure the request went out on the old chain and is still open. Switching earlier would
    // test an ordinary quote on the new chain.
    ASSERT_TRUE(spinUntil([&] { return source->requests.size() == 1 && swap->isLoading(); }));
    // The user switches network while "Loading…"; the old chain's answer comes afterwards.
    WalletProviderRefreshTestAccess{*wallet}.selectChainInPlace(wallet->chainModelForChainId(56));
    // Tells the listeners, the swap screen among them, that the wallet is on another chain.
    Q_EMIT wallet->changed();
    settle();
    // Releases the answer that was held back, now that chain 56 is selected.
    clock->advance(3000);
    ASSERT_TRUE(spinUntil([&] { return source->answered() == 1 && !screen->isRequestingQuote(); }));
    settle();
    EXPECT_FALSE(swap->selectedQuote().has_value());
    auto* review = find<WalletPrimaryButton>(QStringLiteral("swapReview"));
    // The button may be hidden, disabled or without effect. Clicking it where possible covers all
    // three, as in the end only the absence of a review sheet counts.
    if (review && shown(review) && review->isEnabled()) click(review);
    settle();
    EXPECT_EQ(screen->reviewSheet(), nullptr);
}

TEST_F(SwapReviewTest, AnEditOfTheAmountOrSlippageVoidsTheShownQuote)
{
    seedEth();
    open();
    getQuote(QStringLiteral("1"));
    auto* review = find<WalletPrimaryButton>(QStringLiteral("swapReview"));
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->isEnabled());
    // The typed amount no longer belongs to the quote on screen, so reviewing it must stop being
    // possible without a new request.
    screen->findChild<QLineEdit*>(QStringLiteral("swapAmount"))->setText(QStringLiteral("2"));
    settle();
    EXPECT_FALSE(review->isEnabled()) << "the quote was for 1 ETH";
    getQuote(QStringLiteral("2"));
    // A new quote makes the review available again, so the edit blocks the old quote and not the
    // screen.
    EXPECT_TRUE(review->isEnabled());
    // Slippage is part of what was quoted, so changing it has the same effect as changing the
    // amount.
    swap->setSlippage(1.0);
    settle();
    EXPECT_FALSE(review->isEnabled()) << "the quote was for 0.5 % slippage";
}

TEST_F(SwapReviewTest, AQuoteOfAnotherChainOrFamilyCannotBeReviewed)
{
    seedEth();
    SwapQuoteModel otherChain = quote(true);
    // The wallet is on chain 1, so a transaction built for chain 56 must not be offered.
    otherChain.executionChainId = 56;
    SwapQuoteModel solanaTransaction = quote(false);
    // A serialized Solana transaction cannot run on an EVM chain, even though the quote has no EVM
    // payload either.
    solanaTransaction.executionSerializedTransactionBase64 = QStringLiteral("AQAB");
    for (const auto& [what, q] : {std::pair{"a quote for BNB Chain", otherChain}, std::pair{"a Solana transaction", solanaTransaction}}) {
        SCOPED_TRACE(what);
        source->replies = {{{q}}};
        // The screen is opened once and serves both cases. getQuote() moves the clock past the
        // cache lifetime, so the second case gets its own reply and not the first quote again.
        if (!screen) open();
        getQuote(QStringLiteral("1"));
        auto* review = find<WalletPrimaryButton>(QStringLiteral("swapReview"));
        ASSERT_NE(review, nullptr);
        EXPECT_FALSE(review->isEnabled());
        EXPECT_EQ(screen->reviewSheet(), nullptr);
    }
}

TEST_F(SwapReviewTest, AnAgedQuoteAtConfirmIsAskedAgainAndShownBeforeAnythingRuns)
{
    seedEth();
    // The first reply is the quote the user reviews, the second the worse one that comes when it
    // is asked for again. The different amounts show which of the two is on the sheet.
    source->replies = {{{quote(false, 100)}}, {{quote(false, 90)}}};
    open();
    getQuote(QStringLiteral("1"));
    click(find(QStringLiteral("swapReview")));
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() != nullptr; }));
    settle();
    EXPECT_EQ(rowValue(QStringLiteral("receive")), QStringLiteral("100.000000 USDC"));
    // Past the 20 s after which a quote counts as stale, not yet expired.
    clock->advance(21000);
    settle();
    // Counted before the click, so the wait below can tell that confirming led to exactly one new
    // request.
    const qsizetype asked = source->requests.size();
    click(screen->reviewSheet()->confirmButton());
    // The sheet must stay open and leave its submitting state, which means the new quote has
    // arrived and the user can decide again.
    ASSERT_TRUE(spinUntil([&] {
        return source->requests.size() == asked + 1 && screen->reviewSheet() && !screen->reviewSheet()->view().submitting;
    }));
    settle();
    EXPECT_EQ(find(QStringLiteral("swapSuccessSheet")), nullptr) << "nothing runs from a quote the user has not seen";
    EXPECT_EQ(rowValue(QStringLiteral("receive")), QStringLiteral("90.000000 USDC"));
    EXPECT_TRUE(drawn().contains(QString::fromLatin1(swap_review::kRequotedText))) << drawn().join(" | ").toStdString();
    EXPECT_TRUE(screen->reviewSheet()->confirmButton()->isEnabled());
    shoot(QStringLiteral("requoted"));
    // The second confirm acts on the fresh quote that is now on the sheet, so this time the swap
    // goes through.
    click(screen->reviewSheet()->confirmButton());
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("swapSuccessSheet")) != nullptr; }));
}

} // namespace
} // namespace corvane::test
