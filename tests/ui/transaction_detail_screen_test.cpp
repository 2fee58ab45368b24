/*
 * Drives the transaction detail screen through a real wallet state, with test doubles for the
 * clipboard, sharing, link launcher and stored settings. A test builds a record, sets prices or
 * other state first, opens the screen, and reads rows by label or child widgets by object name.
 * Actions finish asynchronously, so a click is followed by spinning the event loop until its
 * effect appears. Two derived fixtures extend this: one answers the dialogs for replacing a
 * pending transaction, the other serves name lookups from a local JSON-RPC server through a table
 * filled by the test.
 */
#include "features/history/activity_blocks.h"
#include "features/history/explorer_link_opener.h"
#include "features/history/transaction_detail_screen.h"
#include "features/notes/tx_note_section.h"
#include "support/local_http_server.h"
#include "support/wallet_provider_prices_test_access.h"
#include "core/encoding/hex_codec.h"
#include "core/rpc_service.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "wallet_screen_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMe = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kThem = QStringLiteral("0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
const QString kHash = QStringLiteral("0x") + QString(64, u'a');
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const BigInt kEther = BigInt(1'000'000'000'000'000'000ULL);

// An outgoing send of 1.5 ETH by default. It carries no ready fee, only 21,000 gas at 1 gwei, so
// the screen has to multiply the two to reach 0.000021 ETH.
TransactionModel sent(BigInt value = kEther + kEther / 2)
{
    return TransactionModel{.hash = kHash, .from = kMe, .to = kThem, .valueWei = value, .timestamp = 1'700'000'000,
                            .chainId = 1, .symbol = "ETH", .gasUsed = BigInt(21000), .gasPriceWei = BigInt(1'000'000'000),
                            .nonce = 7, .blockNumber = 19'000'000, .status = "confirmed"};
}

// The wallet is started after the base fixture has been set up and before a screen exists, because
// the screen is built on a reference to it. A test that replaces the wallet must open its screens
// afterwards.
class TransactionDetailScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        startWallet();
    }
    WalletProviderPricesTestAccess prices() { return {*wallet}; }
    TransactionDetailScreen* open(TransactionModel tx) { return show(new TransactionDetailScreen(*wallet, std::move(tx))); }
    static Pressable* button(QWidget* root, const QString& name) { return root->findChild<Pressable*>(name); }
    static QWidget* byName(QWidget* root, const QString& name) { return root->findChild<QWidget*>(name); }
    // The cast is unchecked and the result is used at once, so the screen must hold a QLabel under
    // this name.
    QString shownStatus(QWidget* screen) { return static_cast<QLabel*>(byName(screen, "statusText"))->text(); }
};

TEST_F(TransactionDetailScreenTest, AConfirmedSendShowsEveryRowWithItsEstimatesAndOpensTheExplorer)
{
    // At 2000 per coin, 1.5 ETH is 3000 and the fee of 0.000021 ETH is 0.042, shown as $0.04. The
    // total of 3000.042 reads "$3000", since amounts from one thousand up drop their decimals.
    prices().setNativePrice(2000, 0);
    auto* screen = open(sent());
    EXPECT_EQ(shownStatus(screen), "Status: Confirmed");
    EXPECT_EQ(static_cast<QLabel*>(byName(screen, "actionTitle"))->text(), "Sent ETH");
    EXPECT_EQ(static_cast<QLabel*>(byName(screen, "headerAmount"))->text(), "-1.5 ETH");
    EXPECT_EQ(screen->findChild<ChainBadge*>("networkBadge")->displayedText(), "ETH");
    const QList<QPair<QString, QString>> rows{
        {"Status", "Confirmed"},
        {"Network", "Ethereum"},
        {"Amount", "-1.5 ETH"},
        {"Fiat value", "$3000 (estimated)"},
        {"Gas fee", "0.000021 ETH"},
        {"Gas fee fiat", "$0.04 (estimated)"},
        {"Total cost", "$3000 (estimated)"},
        {"Confirmations", "Included \u2022 block 19000000"},
        {"Block number", "19000000"},
        {"Nonce", "7"},
        {"Timestamp", QDateTime::fromSecsSinceEpoch(1'700'000'000).toString("yyyy-MM-dd HH:mm:ss")},
        {"From", kMe},
        {"To", kThem},
        {"Hash", kHash},
    };
    for (const auto& [label, value] : rows) EXPECT_EQ(screen->rowValue(label), value) << label.toStdString();
    EXPECT_EQ(screen->rowValue("Replacement of"), "");  // no such row
    EXPECT_EQ(screen->pendingControls(), nullptr);
    EXPECT_FALSE(byName(screen, "failedBanner"));

    // The status strip is drawn in green, the settled check icon beside it.
    const QImage picture = savePicture(*host, "transaction_detail_confirmed");
    QWidget* status = byName(screen, "statusText");
    // The label's position is mapped into the host's coordinates because the picture is taken of
    // the host, not of the label.
    const QRect statusRect(status->mapTo(host.get(), QPoint(0, 0)), status->size());
    EXPECT_LT(colourDistance(strongestInk(picture, statusRect), QColor::fromRgba(0xFF00D98B)), 40);

    Pressable* explorer = button(screen, "openExplorer");
    ASSERT_TRUE(explorer->isEnabled());
    QTest::mouseClick(explorer, Qt::LeftButton);
    // The launch does not have to happen within the click itself, so the event loop runs until the
    // launcher has recorded an address.
    ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
    EXPECT_EQ(urlLauncher->launched.first().toString(), wallet->explorerTxUrlForChain(1, kHash));
    EXPECT_TRUE(urlLauncher->launched.first().toString().contains(kHash));
}

TEST_F(TransactionDetailScreenTest, TheBodyStaysWithinTheWindowAtEveryWidth)
{
    auto* screen = open(sent());
    for (int width : {720, 1000, 1600}) {
        host->resize(width, 1400);
        // Lets the pending resize and layout events run. Without it the geometry read below could
        // still belong to the previous width.
        QApplication::processEvents();
        for (const char* name : {"openExplorer", "statusText", "networkBadge"}) {
            QWidget* w = byName(screen, name);
            const QRect r(w->mapTo(host.get(), QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0) << width << name;
            EXPECT_LE(r.right(), width) << width << name;
        }
        // The column is at most 860 wide, centred.
        QWidget* explorer = byName(screen, "openExplorer");
        EXPECT_LE(explorer->width(), 860) << width;
        const int left = explorer->mapTo(host.get(), QPoint(0, 0)).x();
        // Compares the free space on both sides. A button of the full 860 in a window of 1600
        // leaves 740, so about 370 on the left and on the right, give or take 24.
        EXPECT_NEAR(left, width - left - explorer->width(), 24) << width;
    }
}

TEST_F(TransactionDetailScreenTest, ATokenApprovalIsTitledApprovalAndPricedByItsContractOnly)
{
    prices().setNativePrice(2000, 0);
    prices().setTokens({TokenModel{.address = kUsdc, .symbol = "USDC", .name = "USD Coin", .decimals = 6,
                                   .priceUsd = 1.0},
                        // Same symbol, other contract: a copycat that must not price the record.
                        TokenModel{.address = "0x9999999999999999999999999999999999999999", .symbol = "USDC",
                                   .name = "Fake", .decimals = 6, .priceUsd = 50.0}});
    // A token record that moves nothing is what the screen titles "Approval". The same record with
    // an amount, further down, becomes "Sent USDC".
    TransactionModel approval = sent(0);
    approval.symbol = "USDC";
    // Upper-cases the hex digits and then restores the small x of the prefix. The price must still
    // be found, so contract addresses have to be matched without regard to case.
    approval.tokenAddress = kUsdc.toUpper().replace("0X", "0x");
    auto* screen = open(approval);
    EXPECT_EQ(static_cast<QLabel*>(byName(screen, "actionTitle"))->text(), "Approval");
    EXPECT_EQ(screen->rowValue("Amount"), "-0 USDC");
    EXPECT_EQ(screen->rowValue("Fiat value"), "$0.00 (estimated)");

    TransactionModel transfer = approval;
    // At the real contract's price of 1.0 this is $12.50; taking the copycat's 50.0 by symbol
    // would give $625.00.
    transfer.valueWei = 12'500'000;  // 12.5 USDC
    auto* second = open(transfer);
    EXPECT_EQ(static_cast<QLabel*>(byName(second, "actionTitle"))->text(), "Sent USDC");
    EXPECT_EQ(second->rowValue("Fiat value"), "$12.50 (estimated)");

    // The amount cannot be priced, but the fee is paid in the native coin and still can. The total
    // then shows what is known and does not turn unavailable as a whole.
    transfer.tokenAddress = "0x8888888888888888888888888888888888888888";  // a token without a row
    auto* unknown = open(transfer);
    EXPECT_EQ(unknown->rowValue("Fiat value"), "Unavailable");
    EXPECT_EQ(unknown->rowValue("Gas fee fiat"), "$0.04 (estimated)");
    EXPECT_EQ(unknown->rowValue("Total cost"), "$0.04 (estimated)");  // the fee alone
}

TEST_F(TransactionDetailScreenTest, EstimatesReadUnavailableWithoutAPriceAndWriteTheUsersCurrency)
{
    // No price at all: nothing is estimated, a fee is never worth "0.00".
    TransactionModel incoming = sent();
    // Turning the direction changes the title and the sign of the amount, while the amount itself
    // stays 1.5 ETH.
    incoming.isIncoming = true;
    auto* screen = open(incoming);
    EXPECT_EQ(static_cast<QLabel*>(byName(screen, "actionTitle"))->text(), "Received ETH");
    EXPECT_EQ(screen->rowValue("Amount"), "+1.5 ETH");
    EXPECT_EQ(screen->rowValue("Fiat value"), "Unavailable");
    EXPECT_EQ(screen->rowValue("Gas fee fiat"), "Unavailable");
    EXPECT_EQ(screen->rowValue("Total cost"), "Unavailable");

    // Incoming with a price: the total is the amount alone.
    prices().setNativePrice(100, 0);
    auto* priced = open(incoming);
    EXPECT_EQ(priced->rowValue("Fiat value"), "$150.00 (estimated)");
    EXPECT_EQ(priced->rowValue("Total cost"), "$150.00 (estimated)");

    // Only the currency is changed, not the price of 100. The same 1.5 ETH must read as 150 with
    // another sign, so the stored price is taken to be in the user's currency already and is not
    // converted.
    prices().setFiatCurrency("EUR");
    auto* euro = open(sent());
    EXPECT_EQ(euro->rowValue("Fiat value"), QStringLiteral("€150.00 (estimated)"));

    // A record of another chain: wallet state holds no price of its coin.
    TransactionModel polygon = sent();
    // The native price of 100 is still set at this point. Using it here would show a value for 1.5
    // POL that is really the price of another coin.
    polygon.chainId = 137;
    polygon.symbol = "POL";
    auto* elsewhere = open(polygon);
    EXPECT_EQ(elsewhere->rowValue("Fiat value"), "Unavailable");
    EXPECT_EQ(elsewhere->rowValue("Gas fee fiat"), "Unavailable");
}

TEST(TransactionDetailEstimateText, DecimalsSwitchAtOneThousandAndTheSignFollowsTheCurrency)
{
    // The number of decimals is chosen by the value before rounding. 999.999 is below one
    // thousand, so it keeps two decimals and rounds to "$1000.00", while exactly 1000 reads
    // "$1000". The currency code is accepted in lower case as well.
    const struct {
        double value;
        const char* code;
        QString text;
    } cases[] = {
        {12.5, "USD", "$12.50 (estimated)"},
        {1534.4, "USD", "$1534 (estimated)"},
        {1000, "USD", "$1000 (estimated)"},
        {999.999, "USD", "$1000.00 (estimated)"},
        {0, "usd", "$0.00 (estimated)"},
        {12.5, "EUR", QStringLiteral("€12.50 (estimated)")},
        {12.5, "GBP", QStringLiteral("£12.50 (estimated)")},
        {12.5, "ISK", "ISK 12.50 (estimated)"},  // no sign of its own: its code, never "$"
    };
    for (const auto& c : cases) EXPECT_EQ(TransactionDetailScreen::estimateText(c.value, c.code), c.text) << c.value;
}

TEST_F(TransactionDetailScreenTest, FeesAreReadInTheUnitsOfTheRecordsOwnChain)
{
    // Fees are given in the smallest unit of each chain and divided by that chain's own factor:
    // 1410 over 10^8 is 0.0000141 BTC, and 1,950,000 over 10^9 is 0.00195 SUI. Unlike the CSV
    // export, the screen trims trailing zeros and does not cut at eight digits.
    const struct {
        qint64 chainId;
        QString symbol;
        BigInt fee;
        QString network;
        QString feeText;
        QString badge;
    } cases[] = {
        {PseudoChainId::bitcoin, "BTC", 1410, "Bitcoin", "0.0000141 BTC", "BTC"},
        {PseudoChainId::solana, "SOL", 5000, "Solana", "0.000005 SOL", "SOL"},
        {PseudoChainId::tron, "TRX", 1'100'000, "Tron", "1.1 TRX", "TRX"},
        {PseudoChainId::sui, "SUI", 1'950'000, "Sui", "0.00195 SUI", "SUI"},
        {1, "ETH", BigInt(21000) * 30'000'000'000ULL, "Ethereum", "0.00063 ETH", "ETH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol.toStdString());
        TransactionModel tx{.hash = "h-" + c.symbol, .from = "a", .to = "b", .valueWei = 1, .chainId = c.chainId,
                            .symbol = c.symbol, .gasFeeWei = c.fee, .status = "confirmed"};
        auto* screen = open(tx);
        EXPECT_EQ(screen->rowValue("Gas fee"), c.feeText);
        EXPECT_EQ(screen->rowValue("Network"), c.network);
        EXPECT_EQ(screen->findChild<ChainBadge*>("networkBadge")->displayedText(), c.badge);
    }
    // Without a fee or its parts the fee is unknown.
    TransactionModel bare{.hash = "h", .valueWei = 1, .chainId = 1, .status = "confirmed"};
    EXPECT_EQ(open(bare)->rowValue("Gas fee"), "Unknown");
    EXPECT_EQ(open(bare)->rowValue("Timestamp"), "--");
    EXPECT_EQ(open(bare)->rowValue("Block number"), "Pending");
    EXPECT_EQ(open(bare)->rowValue("Confirmations"), "Included");
}

TEST_F(TransactionDetailScreenTest, AChainUnknownToWalletStateShowsItsOwnFallbackAndNoExplorerLink)
{
    TransactionModel tx = sent();
    // Wallet state has no explorer for this id and returns an empty link. The screen hands that on
    // unchanged, and an empty link is what disables the button.
    tx.chainId = 987654321;
    auto* screen = open(tx);
    EXPECT_EQ(screen->rowValue("Network"), "Unknown EVM (987654321)");
    EXPECT_EQ(screen->explorerUrl(), wallet->explorerTxUrlForChain(987654321, kHash));
    EXPECT_TRUE(screen->explorerUrl().isEmpty());
    EXPECT_FALSE(button(screen, "openExplorer")->isEnabled());
}

TEST_F(TransactionDetailScreenTest, ASimulatedHashHasNoCopyShareOrExplorerButKeepsItsNote)
{
    TransactionModel tx = sent();
    // The prefix marks the hash as simulated. With nothing on a chain to point to, copy, share and
    // the explorer are withdrawn, but the note is keyed by the hash text alone and goes on
    // working.
    tx.hash = "0xsim-swap-1";
    auto* screen = open(tx);
    EXPECT_FALSE(byName(screen, "copyHash"));
    EXPECT_FALSE(byName(screen, "shareHash"));
    EXPECT_EQ(screen->rowValue("Hash"), QStringLiteral("Simulation \u2014 no on-chain transaction"));
    EXPECT_FALSE(button(screen, "openExplorer")->isEnabled());
    savePicture(*host, "transaction_detail_simulated");
    auto* note = screen->findChild<TxNoteSection*>();
    // The stored note is loaded asynchronously. Waiting for it first means the text typed below
    // goes into a section that has settled.
    await(note->loaded());
    QTest::mouseClick(button(note, "noteLink"), Qt::LeftButton);
    note->editor()->setPlainText("simulated swap");
    // Saving is found by position, as the last filled button inside the note section. Adding
    // another one after it would break this step.
    QTest::mouseClick(note->findChildren<FilledButton*>().last(), Qt::LeftButton);
    // Leaving edit mode is the signal that the save went through, so the stored value is read only
    // after it.
    ASSERT_TRUE(spinUntil([&] { return !note->isEditing(); }));
    EXPECT_EQ(prefs->getString("tx_note_0xsim-swap-1"), "simulated swap");
    // A hash in another case is another record.
    TransactionModel upper = sent();
    // The prefix test is case-sensitive, so this hash counts as an ordinary one and gets its copy
    // button back.
    upper.hash = "0xSIM-swap-1";
    EXPECT_TRUE(byName(open(upper), "copyHash"));
}

TEST_F(TransactionDetailScreenTest, FailedInAnyCaseShowsTheBannerInRed)
{
    // The status text is compared without regard to case; the banner and the red icon have to
    // follow for each spelling.
    for (const char* status : {"failed", "FAILED", "Failed"}) {
        TransactionModel tx = sent();
        tx.status = status;
        auto* screen = open(tx);
        ASSERT_TRUE(byName(screen, "failedBanner")) << status;
        EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Transaction failed \u2014 funds were not moved.")));
        auto* icon = screen->findChild<ActivityGlyphView*>("statusIcon");
        EXPECT_EQ(icon->color(), QColor::fromRgba(0xFFFF4D6A)) << status;
        if (QString(status) == "failed") savePicture(*host, "transaction_detail_failed");
    }
}

TEST_F(TransactionDetailScreenTest, PendingControlsExistOnlyForPendingOutgoingEvmAndBitcoinRecords)
{
    // Three conditions must hold together: the record is outgoing, it is pending, and its chain is
    // an EVM one or Bitcoin. The third and fourth cases break one condition each on chain 1, the
    // last three break only the chain.
    const struct {
        qint64 chainId;
        bool incoming;
        bool pending;
        bool controls;
    } cases[] = {
        {1, false, true, true},
        {PseudoChainId::bitcoin, false, true, true},
        {1, true, true, false},
        {1, false, false, false},
        {PseudoChainId::solana, false, true, false},
        {PseudoChainId::tron, false, true, false},
        {PseudoChainId::sui, false, true, false},
    };
    for (const auto& c : cases) {
        TransactionModel tx = sent();
        tx.chainId = c.chainId;
        tx.isIncoming = c.incoming;
        tx.isPending = c.pending;
        // Flag and status text are kept in step, as a record with one of them alone would be
        // contradictory. The block number of the sample stays set, yet the confirmations row must
        // read "Pending".
        tx.status = c.pending ? "pending" : "confirmed";
        auto* screen = open(tx);
        SCOPED_TRACE(c.chainId);
        EXPECT_EQ(screen->pendingControls() != nullptr, c.controls);
        if (c.controls) {
            EXPECT_TRUE(button(screen, "speedUpButton")->isEnabled());
            EXPECT_TRUE(button(screen, "cancelButton")->isEnabled());
        }
        // The pulsing icon goes with the pending state and not with the controls, so it is also
        // expected on incoming records and on chains that offer no replacement.
        if (c.pending) {
            auto* pulse = screen->findChild<PulsingStatusIcon*>();
            ASSERT_TRUE(pulse);
            EXPECT_TRUE(pulse->isPulsing());
            EXPECT_EQ(screen->rowValue("Confirmations"), "Pending");
        }
    }
    TransactionModel pending = sent();
    pending.isPending = true;
    pending.status = "pending";
    // Removes the block number, so that the saved picture shows a record that is in no block yet.
    pending.blockNumber.reset();
    auto* screen = open(pending);
    EXPECT_TRUE(visibleTexts(screen).contains("Replacement transaction policy (nonce replacement)."));
    savePicture(*host, "transaction_detail_pending");
}

TEST_F(TransactionDetailScreenTest, ThePulsingIconBreathesBetweenItsTwoOpacities)
{
    PulsingStatusIcon icon(QColor::fromRgba(0xFFF5A623));
    icon.show();
    // Both start at the far end of the range, so the first sample already pulls them in and
    // neither can pass its check without a real reading.
    qreal low = 1, high = 0;
    // Watched until both ends have been seen: a busy machine draws fewer frames of a breath.
    spinUntil([&] {
        low = std::min(low, icon.opacity());
        high = std::max(high, icon.opacity());
        return low < 0.45 && high > 0.9;
    });
    // The wait above can also end by running out of time, so the ends are checked once more here.
    EXPECT_LT(low, 0.45);
    EXPECT_GT(high, 0.9);
    // 0.35 is the lowest opacity allowed; the tiny margin absorbs floating-point error when the
    // animation stands exactly on it.
    EXPECT_GE(low, 0.35 - 1e-9);
    icon.hide();
    // Hiding must stop the animation, so that an icon out of sight does not keep asking for
    // frames.
    EXPECT_FALSE(icon.isPulsing());
}

TEST_F(TransactionDetailScreenTest, CopyAndShare)
{
    auto* screen = open(sent());
    QTest::mouseClick(button(screen, "copyHash"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Transaction hash copied (auto-clears in 45s)");
    EXPECT_EQ(clipboard->text(), kHash);
    // The clipboard double records whether a copy was marked sensitive. The hash must be, in
    // keeping with the notice that it clears itself.
    EXPECT_TRUE(clipboard->sensitive.last());

    // Makes the share double report that it copied the link, not that it opened a share sheet.
    // That answer is what brings the second notice.
    share->copies = true;
    QTest::mouseClick(button(screen, "shareHash"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !share->shared.isEmpty(); }));
    // What is shared is the explorer link for the record's chain, not the bare hash that the copy
    // button takes.
    EXPECT_EQ(share->shared.first(), qMakePair(wallet->explorerTxUrlForChain(1, kHash), QString("Transaction")));
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), "Transaction link copied to the clipboard.");
}

TEST_F(TransactionDetailScreenTest, TheExplorerOpenerRefusesOtherSchemesAndTriesTwiceBeforeGivingUp)
{
    auto* screen = open(sent());
    // The last entry has the right scheme but no host, so checking the scheme alone would let it
    // through.
    for (const char* link : {"javascript:alert(1)", "ftp://scan.example/tx/1", "not a link", "https://"}) {
        // Cleared on each round; otherwise the notice of the previous link would satisfy the wait
        // at once.
        notices.clear();
        await(openExplorerUrl(QPointer<QWidget>(screen), link));
        ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); })) << link;
        EXPECT_EQ(notices.last(), "Invalid explorer link") << link;
    }
    EXPECT_TRUE(urlLauncher->launched.isEmpty());

    notices.clear();
    // The launcher now refuses but still records each attempt, which is how the two tries can be
    // counted before the notice appears.
    urlLauncher->accept = false;
    await(openExplorerUrl(QPointer<QWidget>(screen), "https://scan.example/tx/0x1"));
    EXPECT_EQ(urlLauncher->launched.size(), 2);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Unable to open explorer");
}

// ---- replacements ---------------------------------------------------------------------------

class TransactionDetailReplacementTest : public TransactionDetailScreenTest {
protected:
    // On a chain other than the selected one: wallet state refuses its fee preview at once
    // (no node is reached), which only drops the fee line from the dialog.
    TransactionModel pendingSend()
    {
        TransactionModel tx = sent();
        tx.chainId = 137;
        tx.symbol = "POL";
        tx.isPending = true;
        tx.status = "pending";
        // A waiting transaction has no block, so the number inherited from the confirmed sample is
        // removed.
        tx.blockNumber.reset();
        return tx;
    }
    Overlay* dialog() const
    {
        // The overlay last in the list is taken as the dialog; null means that none is open yet.
        const auto open = host->overlays();
        return open.empty() ? nullptr : open.back();
    }
    void answer(const QString& label)
    {
        // The dialog opens some time after the click, so this waits for it. A failed assertion
        // here leaves only this helper, not the calling test, which then goes on to its own
        // checks.
        ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
        for (auto* b : dialog()->findChildren<Pressable*>())
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // Reached when no button carries the label. It records a failure without stopping, so a
        // renamed button shows up here by name.
        ADD_FAILURE() << "no button " << label.toStdString();
    }
};

TEST_F(TransactionDetailReplacementTest, GoingBackChangesNothingAndTheControlsWaitWhileAFlowRuns)
{
    auto* screen = open(pendingSend());
    QTest::mouseClick(button(screen, "cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(static_cast<QLabel*>(dialog()->findChild<QWidget*>("replacementTitle"))->text(), "Cancel transaction?");
    EXPECT_TRUE(static_cast<QLabel*>(dialog()->findChild<QWidget*>("replacementBody"))
                    ->text()
                    .startsWith("This replaces your transaction with a 0-value self-send using the same nonce."));
    EXPECT_FALSE(static_cast<QLabel*>(dialog()->findChild<QWidget*>("replacementBody"))->text().contains("Estimated new fee"));
    // A second tap while the dialog is open starts nothing.
    EXPECT_FALSE(button(screen, "speedUpButton")->isEnabled());
    // Both controls are disabled for as long as the flow runs, since two replacements for one
    // nonce would compete with each other.
    EXPECT_FALSE(button(screen, "cancelButton")->isEnabled());
    answer("Go back");
    // The flow ends asynchronously after the answer. Only then can the missing notice and the
    // enabled buttons be judged.
    ASSERT_TRUE(spinUntil([&] { return !screen->isReplacementRunning(); }));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(button(screen, "speedUpButton")->isEnabled());
    EXPECT_TRUE(screen->pendingControls()->isVisible());
}

TEST_F(TransactionDetailReplacementTest, AReplacementWalletStateRefusesIsReportedAndTheControlsComeBack)
{
    // No key is held: wallet state refuses the speed-up after the confirmation.
    auto* screen = open(pendingSend());
    QTest::mouseClick(button(screen, "speedUpButton"), Qt::LeftButton);
    answer("Speed up");
    ASSERT_TRUE(spinUntil([&] { return !screen->isReplacementRunning(); }));
    ASSERT_FALSE(notices.isEmpty());
    // The wording of the refusal comes from wallet state and is left open; what matters is that
    // some notice appears and that it does not claim success.
    EXPECT_FALSE(notices.last().startsWith("Replacement submitted"));
    EXPECT_TRUE(button(screen, "speedUpButton")->isEnabled());
}

TEST_F(TransactionDetailReplacementTest, ARefusedAuthenticationStopsBeforeAnythingIsSent)
{
    // An authentication back-off in force: wallet state's check answers no.
    prefs->setInt("wallet.auth.backoff_until_ms", clock->nowMs() + 600'000);
    // The setting is written first and the wallet then rebuilt, so that the new one starts with
    // the back-off in place. The screen is opened only after this, as it refers to the wallet.
    wallet.reset();
    startWallet();
    auto* screen = open(pendingSend());
    QTest::mouseClick(button(screen, "cancelButton"), Qt::LeftButton);
    answer("Cancel transaction");
    ASSERT_TRUE(spinUntil([&] { return !screen->isReplacementRunning(); }));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), "Authentication failed. Try again.");
    EXPECT_TRUE(button(screen, "cancelButton")->isEnabled());
}

// ---- ENS names ------------------------------------------------------------------------------

const QString kRegistry = QStringLiteral("0x00000000000c2e074ec69a0dfb2997ba6c7d2e1e");
// The resolver that the registry names for each address and name set up in these tests; the table
// then answers the second call under this address.
const QString kResolver = QStringLiteral("0x4976fb03c32e5b8cfe2b6ccb31c09ba78ebaba41");

// An address as a 32-byte ABI word: 24 zero digits before its 40 make 64. The first two characters
// are dropped unseen, so the argument must carry its 0x prefix.
QString word(const QString& address) { return QStringLiteral("0x") + QString(24, u'0') + address.mid(2).toLower(); }

// Encodes a string as the single return value of a contract call: the offset 0x20, the length, and
// the bytes filled up to a multiple of 32. "vitalik.eth" has 11 bytes, so the length word ends in
// 0b and 21 zero bytes follow.
QString abiString(const QByteArray& utf8)
{
    QByteArray data = HexCodec::decode(QString(62, u'0') + "20");
    data += HexCodec::decode(QString::number(utf8.size(), 16).rightJustified(64, u'0'));
    QByteArray padded = utf8;
    // The outer remainder matters when the length is already a multiple of 32: it turns a padding
    // of 32 into 0, so no surplus word is added.
    padded.append(QByteArray((32 - utf8.size() % 32) % 32, '\0'));
    return HexCodec::encodePrefixed(data + padded);
}

// A call with one 32-byte argument, the hash of the name. The selector brings the 0x prefix, so
// the hash is encoded without one. The result is used as a table key and has to match the bytes
// the service sends exactly.
QString callData(const char* selector, const QString& name)
{
    return QString::fromLatin1(selector) + HexCodec::encode(EnsService::namehash(name));
}

class TransactionDetailEnsTest : public TransactionDetailScreenTest {
protected:
    void SetUp() override
    {
        TransactionDetailScreenTest::SetUp();
        // A mainnet JSON-RPC stand-in answering eth_call from a table keyed by "to|data".
        node.route("POST", "/", [this](const RecordedRequest& request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            const QJsonObject params = call.value("params").toArray().at(0).toObject();
            const QString key = params.value("to").toString().toLower() + "|" + params.value("data").toString();
            // The id is echoed so that the reply can be matched to its request. A key that is not
            // in the table gives "0x", an empty result, which is how an address without a name
            // looks here.
            const QJsonObject reply{{"jsonrpc", "2.0"}, {"id", call.value("id")}, {"result", answers.value(key, "0x")}};
            return ScriptedResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        });
        auto rpc = std::make_shared<RpcService>(node.url("/").toString(), QStringList{});
        // Each test installs a new service, so names cached by an earlier test cannot answer for
        // this one.
        EnsService::installForTesting(std::make_unique<EnsService>(EnsService::rpcEthCall(rpc)));
    }
    // Sets up the two steps from an address to a name: the registry names the resolver for the
    // reversed entry, and the resolver returns the name. A name set this way is shown only if it
    // also resolves back to the same address, which needs the function below.
    void setReverse(const QString& address, const QByteArray& name)
    {
        const QString reverseNode = address.mid(2).toLower() + ".addr.reverse";
        answers[kRegistry + "|" + callData("0x0178b8bf", reverseNode)] = word(kResolver);
        answers[kResolver + "|" + callData("0x691f3431", reverseNode)] = abiString(name);
    }
    // The forward direction, from a name to an address, again by way of the registry and the
    // resolver. Giving another address than the reverse entry produces a mismatch on purpose.
    void setName(const QString& name, const QString& address)
    {
        answers[kRegistry + "|" + callData("0x0178b8bf", name)] = word(kResolver);
        answers[kResolver + "|" + callData("0x3b3b57de", name)] = word(address);
    }
    // Finds the value of a row and waits for its lookup to end, so that an empty name read
    // afterwards means "none" and not "not yet". Returns null if the row holds no such widget.
    EnsAddressValue* value(QWidget* screen, const char* label)
    {
        auto* v = screen->findChild<EnsAddressValue*>(QStringLiteral("row:") + label);
        if (v) {
            EXPECT_TRUE(spinUntil([v] { return v->isLookupDone(); }));
        }
        return v;
    }

    LocalHttpServer node;
    QHash<QString, QString> answers;
};

TEST_F(TransactionDetailEnsTest, APrimaryNameIsShownAboveTheAddressAndRebuildingAsksNoMore)
{
    setReverse(kThem, "vitalik.eth");
    setName("vitalik.eth", kThem);
    auto* screen = open(sent());
    EnsAddressValue* to = value(screen, "To");
    ASSERT_TRUE(to);
    EXPECT_EQ(to->shownName(), "vitalik.eth");
    EXPECT_EQ(to->address(), kThem);
    EXPECT_EQ(value(screen, "From")->shownName(), "");
    // Counted once both rows have finished their lookups, so no late request of the first screen
    // can be taken for one of the second.
    const qsizetype calls = node.requests().size();
    EXPECT_GT(calls, 0);

    auto* again = open(sent());
    EXPECT_EQ(value(again, "To")->shownName(), "vitalik.eth");
    // Called only for its wait. The sender has no name, so an unchanged count also shows that a
    // lookup that found nothing is remembered.
    value(again, "From");
    EXPECT_EQ(node.requests().size(), calls) << "answered from the service's cache";
}

TEST_F(TransactionDetailEnsTest, ANameWithoutADotOrThatResolvesElsewhereLeavesTheAddressAlone)
{
    setReverse(kThem, "vitalik");
    // The sender claims a name whose forward entry leads to the recipient. Showing it would let an
    // address pass under a name that belongs to someone else.
    setReverse(kMe, "mallory.eth");
    setName("mallory.eth", kThem);  // forward resolution names someone else
    auto* screen = open(sent());
    EXPECT_EQ(value(screen, "To")->shownName(), "");
    EXPECT_EQ(value(screen, "From")->shownName(), "");

    // A non-EVM address is plain text: no lookup at all.
    node.clearRequests();
    TransactionModel sol{.hash = "sig", .from = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU",
                         .to = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU", .valueWei = 1,
                         .chainId = PseudoChainId::solana, .symbol = "SOL", .status = "confirmed"};
    auto* solana = open(sol);
    EXPECT_FALSE(solana->findChild<EnsAddressValue*>());
    // Gives an unwanted lookup time to reach the server; checking at once could pass merely
    // because it had not been sent yet.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(node.requests().isEmpty());
}

} // namespace
