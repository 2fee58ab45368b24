// The NFT send sheet driven through its own fields, chips and buttons over a scripted NFT
// repository: what starts a call and what does not, when the preview is dropped, how failures
// and outcomes that may have reached a node are shown, and which links it opens.
#include "core/nft_service.h"
#include "features/nft/nft_blocks.h"
#include "features/nft/nft_send_sheet.h"
#include "ui_kit/navigation/overlay.h"
#include "utils/errors.h"
#include "wallet_screen_fixture.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Drives a real NftSendSheet inside a host window through typing and clicking, with a scripted
// repository in place of the network. The sheet takes a recipient, asks the repository for a
// preview, and enables Confirm while that preview still matches the inputs; confirming calls the
// transfer and leads to the success view. The repository records the arguments it is called with,
// so the tests can compare what was previewed with what was sent. Calls may be delayed, so the
// helpers wait for the sheet's busy flags. Two plain tests cover the static amount and link
// functions.
const QString kOwner = QStringLiteral("0xAbCd000000000000000000000000000000001234");
const QString kContract = QStringLiteral("0xaaaa000000000000000000000000000000000001");
const QString kRecipient = QStringLiteral("0x2222222222222222222222222222222222222222");
const QString kHash = QStringLiteral("0x9f2c5b7a0e1d4c3b2a1908f7e6d5c4b3a291807f6e5d4c3b2a1908f7e6d5c4b3");

// The hash is the same whatever the status, so the sheet must tell an accepted transfer from an
// unsettled one by the status.
EvmBroadcastResult broadcast(EvmBroadcastStatus status)
{
    EvmBroadcastResult r;
    r.status = status;
    r.hash = kHash;
    return r;
}

/// The repository of one sheet, answering as wallet state does: a preview map or a failure,
/// a hash (accepted or left unsettled) or a failure raised before anything was signed.
class ScriptedNftRepository : public NftRepository {
public:
    // The arguments as the sheet passed them. An amount of nullopt means that none was given,
    // which differs from "1".
    struct Call {
        std::optional<QString> amount;
        GasSpeed speed;
        QString recipient;
    };
    // A script of answers used from the front. The last one stays and repeats for further calls;
    // an empty script means a normal fee.
    std::deque<std::function<QJsonObject()>> previews;
    // Works like the preview script, except that an empty one means an accepted broadcast.
    std::deque<std::function<EvmBroadcastResult()>> transfers;
    QList<Call> previewCalls;
    QList<Call> transferCalls;
    // At zero the calls finish without suspending. A longer delay keeps a call pending, so a test
    // can look at the busy state or edit the form meanwhile.
    std::chrono::milliseconds delay{0};

    // The parameters are taken by value, so they stay valid while the coroutine is suspended.
    QCoro::Task<QJsonObject> previewNftTransfer(std::optional<QString> amount, NftModel, GasSpeed speed,
                                                QString recipient) override
    {
        // Recorded before the wait, so the call can be seen while its answer is still pending.
        previewCalls.append({amount, speed, recipient});
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        // A copy is taken because pop_front may destroy the stored function before it is called.
        // The answer is picked after the wait, so it comes from the script as it stands then.
        auto answer = previews.empty() ? [] { return fee(); } : previews.front();
        // With two failures and one fee scripted, the first three calls get them in turn and a
        // fourth would get the fee again.
        if (previews.size() > 1) previews.pop_front();
        // An answer that throws does so inside the coroutine, so the sheet meets the failure where
        // it awaits the task.
        co_return answer();
    }
    QCoro::Task<EvmBroadcastResult> transferNft(std::optional<QString> amount, NftModel, GasSpeed speed,
                                                QString recipient) override
    {
        // A refused transfer is recorded too, so the size of this list counts attempts, not
        // successes.
        transferCalls.append({amount, speed, recipient});
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        auto answer = transfers.empty() ? [] { return broadcast(EvmBroadcastStatus::sent); } : transfers.front();
        if (transfers.size() > 1) transfers.pop_front();
        co_return answer();
    }

    // The fee has more decimals than the sheet shows, which lets a test see how it is formatted.
    // Gas is given as text, the native fee as a number.
    static QJsonObject fee(QJsonArray warnings = {})
    {
        return QJsonObject{{"estimatedFeeNative", 0.000123456789}, {"estimatedGas", "84321"}, {"warnings", warnings},
                           {"actionType", "send_nft"}};
    }
};

// The contract is fixed, so the type and the id are what tell the tokens of these tests apart.
NftModel token(QString type, QString id = QStringLiteral("12"))
{
    NftModel m;
    m.tokenAddress = kContract;
    m.tokenId = std::move(id);
    m.contractType = std::move(type);
    m.name = QStringLiteral("Sword");
    return m;
}

TEST(NftSendAmounts, AreWholeNumbersWithinWhatATransferCanCarry)
{
    // The largest amount that fits an unsigned 256-bit integer, with the first one that does not
    // fit just below.
    const QString max = toDecimalString((BigInt(1) << 256) - 1);
    const QString over = toDecimalString(BigInt(1) << 256);
    // Text that cannot be read as a whole number gives 0 without the flag, and so does the long
    // negative. The flag is kept for numbers above the 256-bit limit: 79 nines exceed it, as the
    // limit has 78 decimal digits, and 65 hex digits are one more than fit. Leading zeros do not
    // count towards the length, so 90 zeros followed by 3 is simply 3.
    const struct {
        QString text;
        QString value;
        bool tooLarge;
    } cases[] = {
        {"3", "3", false}, {" 0x02 ", "2", false}, {"0X0A", "10", false}, {"+4", "4", false},
        {"0", "0", false}, {"-1", "-1", false}, {"", "0", false}, {"   ", "0", false}, {"abc", "0", false},
        {"1.5", "0", false}, {"1e3", "0", false}, {"0x", "0", false}, {"1,000", "0", false}, {"٣", "0", false},
        {max, max, false}, {over, "0", true}, {QString(79, u'9'), "0", true},
        {"0x" + QString(65, u'f'), "0", true}, {"-" + QString(90, u'9'), "0", false},
        {QString(90, u'0') + "3", "3", false},
    };
    for (const auto& c : cases) {
        const auto amount = NftSendSheet::resolveAmount(c.text, true);
        EXPECT_EQ(toDecimalString(amount.value), c.value) << c.text.toStdString();
        EXPECT_EQ(amount.tooLarge, c.tooLarge) << c.text.toStdString();
    }
    // With the second argument false, as for a token that has no amount, the text is ignored: even
    // unreadable or oversized input gives 1.
    EXPECT_EQ(NftSendSheet::resolveAmount("abc", false).value, 1);
    EXPECT_EQ(NftSendSheet::resolveAmount(over, false).value, 1);
    // The hyphen and the case do not matter, and a missing type is treated as a single token.
    EXPECT_TRUE(NftSendSheet::isErc1155(token("erc-1155")));
    EXPECT_FALSE(NftSendSheet::isErc1155(token("")));
}

TEST(NftSendLinks, OpenSeaPagesExistOnlyOnEthereumAndPolygon)
{
    // The settings are shared by the process, so a test that ran earlier could have left others
    // behind.
    NftService::resetSettingsForTesting();
    // The id is trimmed, and Polygon appears in the path as "matic". Slashes and question marks in
    // an id are percent-encoded, so "1/../x?y" stays one path segment and cannot change which page
    // is addressed. A chain without a page, or a blank id, gives no link instead of a broken one.
    const struct {
        qint64 chain;
        NftModel nft;
        std::optional<QString> link;
    } cases[] = {
        {1, token("ERC721", " 12 "), QStringLiteral("https://opensea.io/assets/ethereum/") + kContract + "/12"},
        {137, token("ERC1155"), QStringLiteral("https://opensea.io/assets/matic/") + kContract + "/12"},
        {1, token("ERC721", "1/../x?y"), QStringLiteral("https://opensea.io/assets/ethereum/") + kContract + "/1%2F..%2Fx%3Fy"},
        {56, token("ERC721"), std::nullopt},
        {8453, token("ERC721"), std::nullopt},
        {1337, token("ERC721"), std::nullopt},
        {1, token("ERC721", "  "), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NftSendSheet::openSeaUrlFor(c.chain, c.nft), c.link) << c.chain;
    // A blank contract is treated like a blank id.
    NftModel noContract = token("ERC721");
    noContract.tokenAddress = " ";
    EXPECT_EQ(NftSendSheet::openSeaUrlFor(1, noContract), std::nullopt);
    // A text of 14 characters is left whole after trimming; a full address is cut to its first six
    // and last four characters.
    EXPECT_EQ(NftSendSheet::shortText(" 0x123456789012 "), "0x123456789012");
    EXPECT_EQ(NftSendSheet::shortText(kRecipient), QStringLiteral("0x2222…2222"));
}

// Opens one sheet at a time on a started wallet at chain 1. The helpers go through the visible
// controls, and a test calls the sheet directly where it needs to get past a disabled button.
class NftSendSheetTest : public WalletScreenTest {
protected:
    // The wallet has to be started before its address and chain are set. Each test gets a fresh
    // repository, so scripts and recorded calls do not carry over.
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        NftService::resetSettingsForTesting();
        startWallet();
        WalletProviderTestAccess access{*wallet};
        access.setAddress(kOwner);
        chain(1, QStringLiteral("https://etherscan.io"));
        repository = std::make_shared<ScriptedNftRepository>();
    }
    // Takes down the window with the sheet before the base class ends the wallet the sheet was
    // built on.
    void TearDown() override
    {
        host.reset();
        WalletScreenTest::TearDown();
    }
    // Also used while a sheet is open, to switch the network under it; that is why it notifies and
    // processes events. An empty explorer address stands for a chain without one. The symbol is in
    // lower case so that a test can see the sheet capitalise it.
    void chain(qint64 id, QString explorer)
    {
        ChainModel c;
        c.chainId = id;
        c.name = QStringLiteral("Chain %1").arg(id);
        c.symbol = QStringLiteral("eth");
        c.explorerUrl = std::move(explorer);
        WalletProviderTestAccess access{*wallet};
        access.setCurrentChain(c);
        access.notifyNow();
        QApplication::processEvents();
    }
    // The sheet gets its repository from a factory. The lambda holds its own shared pointer, so
    // the repository stays alive for as long as the sheet keeps the factory, even if the fixture
    // lets go.
    NftSendSheet* open(NftModel nft)
    {
        auto repo = repository;
        sheet = new NftSendSheet(*wallet, std::move(nft), nullptr, [repo] { return repo; });
        overlay = host->showSheet(sheet);
        spinFor(std::chrono::milliseconds(20));
        return sheet;
    }
    // Finds a button by object name whether or not it is visible, so its hidden or disabled state
    // can be checked. The lookup by text below skips hidden buttons and returns null for them.
    Pressable* button(const char* name) const { return sheet->findChild<Pressable*>(QString::fromLatin1(name)); }
    Pressable* labelled(const QString& text) const
    {
        for (Pressable* p : sheet->findChildren<Pressable*>())
            if (p->text() == text && p->isVisibleTo(sheet)) return p;
        return nullptr;
    }
    void click(Pressable* p)
    {
        // A fatal assertion leaves this helper but not the test that called it: a null button is
        // reported and the test goes on.
        ASSERT_NE(p, nullptr);
        QTest::mouseClick(p, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Needs inputs that the sheet accepts; a refused preview makes no call and the wait would
    // fail.
    void preview()
    {
        const int before = int(repository->previewCalls.size());
        click(button("previewButton"));
        // Both conditions are needed. The sheet is not previewing before the work starts either,
        // so the flag alone could end the wait too early, and earlier previews are already in the
        // list, hence the count taken beforehand.
        ASSERT_TRUE(spinUntil([&] { return repository->previewCalls.size() > before && !sheet->isPreviewing(); }));
        QApplication::processEvents();
    }
    // Replaces the content through key events, as a user would. An empty text leaves the field
    // empty, since the old content has been deleted by then.
    void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QApplication::processEvents();
    }
    // An empty result means that no warning is showing. The widget is used without a null check,
    // so it must be present in the sheet even while hidden.
    QString banner() const
    {
        auto* b = sheet->findChild<NftWarningBanner*>("warningBanner");
        return b->isVisibleTo(sheet) ? b->message() : QString();
    }
    // Skips hidden labels, so warnings of a dropped preview do not count if their widgets are
    // still there.
    QStringList previewWarnings() const
    {
        QStringList out;
        for (auto* l : sheet->findChildren<StyledLabel*>("previewWarning"))
            if (l->isVisibleTo(sheet)) out.append(l->text());
        return out;
    }

    std::shared_ptr<ScriptedNftRepository> repository;
    // Set again by each open(). The host takes the sheet for display, so this plain pointer must
    // not be used once the sheet has been closed and destroyed.
    NftSendSheet* sheet = nullptr;
    // Becomes null by itself when the overlay is destroyed, so a test can ask about it after
    // closing.
    QPointer<Overlay> overlay;
};

TEST_F(NftSendSheetTest, NothingIsCalledWithoutARecipientAPreviewOrAPositiveAmount)
{
    // This type has the amount field that the later checks fill in.
    open(token("ERC1155"));
    ASSERT_NE(sheet->amountEdit(), nullptr);
    EXPECT_EQ(sheet->amountEdit()->text(), "1");
    EXPECT_FALSE(button("confirmButton")->isEnabled());
    click(button("previewButton"));
    EXPECT_EQ(banner(), "Enter a recipient address.");
    sheet->confirmSend();  // the button is disabled; the operation refuses on its own as well
    EXPECT_EQ(banner(), "Enter a recipient address.");
    type(sheet->recipientEdit(), kRecipient);
    EXPECT_EQ(banner(), "");  // an edit clears the warning
    // With a recipient present the next refusal takes over, which shows that the recipient is
    // checked before the preview.
    sheet->confirmSend();
    EXPECT_EQ(banner(), "Preview the transaction first.");
    savePicture(*host, QStringLiteral("nft_send_sheet_warning"));

    // Empty and unreadable text count as 0 and "-1" keeps its value, so all five fail the same
    // test for a positive amount.
    for (const char* amount : {"0", "-1", "", "abc", "1.5"}) {
        type(sheet->amountEdit(), QString::fromLatin1(amount));
        click(button("previewButton"));
        EXPECT_EQ(banner(), "Amount must be greater than 0.") << amount;
    }
    // Over the 256-bit limit, which must be told apart from a zero amount although both resolve to
    // the value 0.
    type(sheet->amountEdit(), QString(79, u'9'));
    click(button("previewButton"));
    EXPECT_EQ(banner(), "Amount is too large.");
    // The refusals so far were decided in the sheet; none of them reached the repository.
    EXPECT_TRUE(repository->previewCalls.isEmpty());
    EXPECT_TRUE(repository->transferCalls.isEmpty());

    // The amount is passed on in decimal form: "0x02" typed arrives as "2".
    type(sheet->amountEdit(), QStringLiteral("0x02"));
    preview();
    ASSERT_EQ(repository->previewCalls.size(), 1);
    EXPECT_EQ(repository->previewCalls.first().amount, QStringLiteral("2"));
    EXPECT_EQ(repository->previewCalls.first().recipient, kRecipient);
    EXPECT_EQ(repository->previewCalls.first().speed, GasSpeed::market);
}

TEST_F(NftSendSheetTest, AnErc721SendsOneWithoutAnAmountField)
{
    open(token("ERC721"));
    EXPECT_EQ(sheet->amountEdit(), nullptr);
    EXPECT_FALSE(visibleTexts(sheet).contains("Amount"));
    // The stored address has mixed case; the sheet shows it shortened and in lower case.
    EXPECT_TRUE(visibleTexts(sheet).contains(QStringLiteral("From: 0xabcd…1234")));
    EXPECT_TRUE(visibleTexts(sheet).contains(QStringLiteral("ERC721 • #12")));
    // The spaces must be gone by the time the repository sees the recipient.
    type(sheet->recipientEdit(), QStringLiteral("  ") + kRecipient + QStringLiteral("  "));
    preview();
    ASSERT_EQ(repository->previewCalls.size(), 1);
    // No amount is passed at all, not "1", so the repository can tell a single token from a
    // counted one.
    EXPECT_EQ(repository->previewCalls.first().amount, std::nullopt);
    EXPECT_EQ(repository->previewCalls.first().recipient, kRecipient);
}

TEST_F(NftSendSheetTest, AnEditOrAnySpeedChipDropsThePreviewAndAtMostTwoWarningsShow)
{
    // Four warnings of which the second is blank. The blank one is skipped without using up a
    // place, so the first and third are shown and the fourth falls to the limit of two.
    repository->previews = {[] {
        return ScriptedNftRepository::fee(QJsonArray{"Insufficient native balance for gas.", "  ", "execution reverted",
                                                     "third warning"});
    }};
    open(token("ERC721"));
    type(sheet->recipientEdit(), kRecipient);
    EXPECT_TRUE(visibleTexts(sheet).contains("Fee will be available after preview."));
    EXPECT_TRUE(visibleTexts(sheet).contains("Preview the transaction to see the estimated fee before confirming."));
    preview();
    EXPECT_TRUE(button("confirmButton")->isEnabled());
    QStringList texts = visibleTexts(sheet);
    // 0.000123456789 is cut to six decimals, and the lower-case symbol of the chain is shown in
    // capitals.
    EXPECT_TRUE(texts.contains("0.000123 ETH")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("84321"));
    EXPECT_TRUE(texts.contains("Review the estimated fee above, then confirm to submit on-chain."));
    EXPECT_EQ(previewWarnings(), (QStringList{"• Insufficient native balance for gas.", "• execution reverted"}));
    // The sheet grew to its new content: everything down to the hint lies inside the window.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(host->rect().contains(rectIn(sheet->findChild<QWidget*>("hintLine"), host.get())));
    EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join('\n').toStdString();
    savePicture(*host, QStringLiteral("nft_send_sheet_preview"));

    // Each of these drops the preview: a typed character, the chosen chip again, another chip.
    const std::function<void()> drops[] = {
        [&] { QTest::keyClick(sheet->recipientEdit(), Qt::Key_End), QTest::keyClicks(sheet->recipientEdit(), "0"); },
        [&] { click(labelled("Market")); },
        [&] { click(labelled("Fast")); },
    };
    for (const auto& drop : drops) {
        // Puts back the recipient that the first drop made longer, and clears any older preview,
        // so each round starts from the same form.
        type(sheet->recipientEdit(), kRecipient);
        preview();
        // Without a preview at this point the checks after the drop would pass for nothing.
        ASSERT_TRUE(sheet->preview().has_value());
        drop();
        QApplication::processEvents();
        EXPECT_FALSE(sheet->preview().has_value());
        EXPECT_FALSE(button("confirmButton")->isEnabled());
        EXPECT_TRUE(visibleTexts(sheet).contains("Fee will be available after preview."));
        EXPECT_TRUE(previewWarnings().isEmpty());
    }
    // Dropping the preview does not undo the choice that caused it: the speed stays and goes into
    // the next request.
    EXPECT_EQ(sheet->gasSpeed(), GasSpeed::fast);
    preview();
    EXPECT_EQ(repository->previewCalls.last().speed, GasSpeed::fast);

    // The advanced part shows the congestion label and nothing else changes.
    EXPECT_FALSE(sheet->findChild<QWidget*>("congestionLine")->isVisibleTo(sheet));
    click(button("advancedToggle"));
    EXPECT_TRUE(visibleTexts(sheet).contains("Congestion: Unknown"));
    EXPECT_TRUE(sheet->preview().has_value());
}

TEST_F(NftSendSheetTest, FailuresReachTheBannerAndAFailedTransferKeepsItsPreview)
{
    // The two failing lambdas name their return type because a body that just throws would be
    // deduced as void, which does not fit the script.
    repository->previews = {[]() -> QJsonObject { throw AppError(QStringLiteral("Invalid recipient address")); },
                            []() -> QJsonObject { throw InvalidArgumentError(QStringLiteral("Invalid amount")); },
                            [] { return ScriptedNftRepository::fee(); }};
    // The first attempt fails and the second goes through, so the same preview can be confirmed
    // twice.
    repository->transfers = {[]() -> EvmBroadcastResult { throw AppError(QStringLiteral("Insufficient native balance for gas")); },
                             [] { return broadcast(EvmBroadcastStatus::sent); }};
    open(token("ERC1155"));
    // The sheet requires some text as recipient but leaves the format to the repository, so this
    // value gets as far as a call.
    type(sheet->recipientEdit(), QStringLiteral("not-an-address"));
    preview();
    EXPECT_EQ(banner(), "Exception: Invalid recipient address");
    EXPECT_FALSE(sheet->preview().has_value());
    preview();
    // The prefix depends on the type of the error: this one is an InvalidArgumentError, the one
    // before it an AppError.
    EXPECT_EQ(banner(), "ArgumentError: Invalid amount");
    // A preview that succeeds also clears the message of the failed one.
    preview();
    EXPECT_EQ(banner(), "");
    ASSERT_TRUE(sheet->preview().has_value());

    // Refused before signing: nothing was sent, so the preview stays and Confirm repeats it.
    click(button("confirmButton"));
    // The call count guards against ending the wait before the transfer has started.
    ASSERT_TRUE(spinUntil([&] { return !repository->transferCalls.isEmpty() && !sheet->isSending(); }));
    QApplication::processEvents();
    EXPECT_EQ(banner(), "Exception: Insufficient native balance for gas");
    EXPECT_TRUE(sheet->preview().has_value());
    EXPECT_TRUE(button("confirmButton")->isEnabled());
    EXPECT_EQ(haptics->played.count("medium"), 1);
    click(button("confirmButton"));
    ASSERT_TRUE(spinUntil([&] { return sheet->transactionHash().has_value(); }));
    // Two attempts from one preview, and the second carries the same amount and recipient as the
    // first.
    ASSERT_EQ(repository->transferCalls.size(), 2);
    EXPECT_EQ(repository->transferCalls[0].amount, repository->transferCalls[1].amount);
    EXPECT_EQ(repository->transferCalls[0].recipient, repository->transferCalls[1].recipient);
}

TEST_F(NftSendSheetTest, ATransferThatMayHaveReachedANodeIsNeverOfferedAgain)
{
    // The result has a hash and an error at once: the transaction was signed, but no node's
    // acceptance is known. Sending again could transfer twice.
    repository->transfers = {[] {
        EvmBroadcastResult r = broadcast(EvmBroadcastStatus::maybeSent);
        r.lastError = QStringLiteral("RPC request timed out");
        return r;
    }};
    open(token("ERC721"));
    type(sheet->recipientEdit(), kRecipient);
    preview();
    click(button("confirmButton"));
    ASSERT_TRUE(spinUntil([&] { return sheet->transactionHash().has_value(); }));
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isMaybeSent());
    const QStringList texts = visibleTexts(sheet);
    EXPECT_TRUE(texts.contains(NftSendSheet::kMaybeSentMessage));
    EXPECT_FALSE(texts.contains("Your transfer is pending confirmation."));
    // Checked by text and by name, so neither a renamed nor a still visible button could offer the
    // transfer again.
    EXPECT_EQ(labelled("Confirm"), nullptr);
    EXPECT_FALSE(button("confirmButton")->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->findChild<QWidget*>("successView")->isVisibleTo(sheet));
    EXPECT_EQ(repository->transferCalls.size(), 1);
}

TEST_F(NftSendSheetTest, TheSuccessViewCopiesTheHashAndOpensOnlyTheLinksItHas)
{
    // Long enough for the busy state of both calls to be seen between the click and the answer.
    repository->delay = std::chrono::milliseconds(150);
    open(token("ERC721"));
    type(sheet->recipientEdit(), kRecipient);
    click(button("previewButton"));
    EXPECT_TRUE(sheet->isPreviewing());
    EXPECT_EQ(button("previewButton")->text(), QStringLiteral("Previewing…"));
    EXPECT_FALSE(button("previewButton")->isEnabled());
    // The sheet cannot be closed through its button while the preview is running.
    EXPECT_FALSE(button("closeSheet")->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !sheet->isPreviewing(); }));
    EXPECT_TRUE(button("closeSheet")->isEnabled());
    click(button("confirmButton"));
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("Sending…"));
    EXPECT_FALSE(button("previewButton")->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return sheet->transactionHash().has_value(); }));
    QApplication::processEvents();
    EXPECT_TRUE(visibleTexts(sheet).contains("NFT submitted"));
    EXPECT_TRUE(visibleTexts(sheet).contains("Your transfer is pending confirmation."));
    EXPECT_TRUE(visibleTexts(sheet).contains(QStringLiteral("0x9f2c…c4b3")));
    EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join('\n').toStdString();
    savePicture(*host, QStringLiteral("nft_send_sheet_success"));

    click(button("copyHash"));
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Transaction hash copied");
    EXPECT_EQ(clipboard->history.last(), kHash);
    // A transaction hash is public, so the copy is not marked as sensitive.
    EXPECT_FALSE(clipboard->sensitive.last());

    click(labelled("View in explorer"));
    click(labelled("OpenSea"));
    // Waits for both launches; the indexes below rely on the links being opened in the order of
    // the clicks.
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 2; }));
    const QString explorer = wallet->explorerTxUrlForChain(1, kHash);
    // The expected link comes from the wallet, so its form is checked first. Otherwise two equally
    // wrong or empty strings would compare as equal.
    ASSERT_TRUE(explorer.startsWith("https://") && explorer.endsWith("/tx/" + kHash)) << explorer.toStdString();
    EXPECT_EQ(urlLauncher->launched[0].toString(), explorer);
    EXPECT_EQ(urlLauncher->launched[1].toString(), QStringLiteral("https://opensea.io/assets/ethereum/") + kContract + "/12");

    // A launcher that refuses twice (external, then default mode) is reported.
    urlLauncher->accept = false;
    click(labelled("OpenSea"));
    ASSERT_TRUE(spinUntil([&] { return notices.last() == "Unable to open the link"; }));
    // Two links opened before, plus two refused attempts for one click.
    EXPECT_EQ(urlLauncher->launched.size(), 4);

    // On a chain without explorer or marketplace page both buttons are disabled.
    chain(4242, QString());
    // The success view was already open when the chain changed, so the buttons have to follow the
    // current network.
    EXPECT_FALSE(labelled("View in explorer")->isEnabled());
    EXPECT_FALSE(labelled("OpenSea")->isEnabled());
    // Polygon has a marketplace page, so the button comes back without reopening the sheet.
    chain(137, QStringLiteral("https://polygonscan.com"));
    EXPECT_TRUE(labelled("OpenSea")->isEnabled());

    click(labelled("Done"));
    // The overlay may already be destroyed or still be closing when this is evaluated; either one
    // means that Done worked.
    ASSERT_TRUE(spinUntil([&] { return overlay.isNull() || overlay->isClosing(); }));
}

TEST_F(NftSendSheetTest, TheFormLaysOutAtEveryWindowWidth)
{
    open(token("ERC1155"));
    for (int width : {720, 1000, 1400}) {
        host->resize(width, 1100);
        spinFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << width << clippingProblems(host.get()).join('\n').toStdString();
        // Mapped to the host's coordinates so that the two buttons can be compared: same row,
        // Preview to the left, without overlap.
        const QRect confirm = rectIn(button("confirmButton"), host.get());
        const QRect previewRect = rectIn(button("previewButton"), host.get());
        EXPECT_EQ(confirm.top(), previewRect.top()) << width;
        EXPECT_LT(previewRect.right(), confirm.left()) << width;
    }
    savePicture(*host, QStringLiteral("nft_send_sheet_form"));
}

TEST_F(NftSendSheetTest, AnEditDuringAPreviewKeepsConfirmOffUntilThePreviewOfTheNewInputs)
{
    const QString other = QStringLiteral("0x3333333333333333333333333333333333333333");
    // The columns after the edit are what must be sent in the end. The pasted recipient goes
    // through setText, which emits textChanged but not textEdited, so a sheet that listened to
    // typing alone would miss it.
    const struct {
        const char* what;
        std::function<void()> edit;
        QString recipient;
        GasSpeed speed;
        std::optional<QString> amount;
    } cases[] = {
        {"a typed recipient", [&] { type(sheet->recipientEdit(), other); }, other,
         GasSpeed::market, QStringLiteral("1")},
        {"a pasted recipient", [&] { sheet->recipientEdit()->setText(other); }, other,
         GasSpeed::market, QStringLiteral("1")},
        {"another amount", [&] { type(sheet->amountEdit(), QStringLiteral("3")); }, kRecipient,
         GasSpeed::market, QStringLiteral("3")},
        {"another speed", [&] { click(labelled("Fast")); }, kRecipient, GasSpeed::fast,
         QStringLiteral("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rounds share one repository, so the calls of the round before are cleared.
        repository->previewCalls.clear();
        repository->transferCalls.clear();
        // Keeps the preview pending while the edit is made, which is the situation under test.
        repository->delay = std::chrono::milliseconds(60);
        repository->previews = {[] { return ScriptedNftRepository::fee(QJsonArray{"stale warning"}); }};
        open(token("ERC1155"));
        type(sheet->recipientEdit(), kRecipient);
        // The preview() helper would wait for the answer, leaving no moment to edit in between, so
        // the button is clicked directly.
        click(button("previewButton"));
        ASSERT_TRUE(sheet->isPreviewing());
        c.edit();
        ASSERT_TRUE(spinUntil([&] { return !sheet->isPreviewing(); }));
        // Leaves time beyond the delay of the call, so a late answer that was wrongly accepted
        // would have shown up by now.
        spinFor(std::chrono::milliseconds(80));
        EXPECT_FALSE(sheet->preview().has_value()) << "the late answer is dropped";
        EXPECT_FALSE(button("confirmButton")->isEnabled());
        EXPECT_TRUE(previewWarnings().isEmpty()) << "no fee or warnings of the old inputs";
        EXPECT_TRUE(visibleTexts(sheet).contains("Fee will be available after preview."));
        // Calls the operation directly, because a disabled button would hide a missing check
        // inside it.
        sheet->confirmSend();
        EXPECT_TRUE(repository->transferCalls.isEmpty()) << "nothing sent on an old preview";

        // From here the same open sheet must work normally again: a fresh preview of the edited
        // inputs enables Confirm.
        repository->previews = {[] { return ScriptedNftRepository::fee(); }};
        preview();
        EXPECT_TRUE(button("confirmButton")->isEnabled());
        click(button("confirmButton"));
        ASSERT_TRUE(spinUntil([&] { return !repository->transferCalls.isEmpty() && !sheet->isSending(); }));
        const auto& sent = repository->transferCalls.last();
        EXPECT_EQ(sent.recipient, c.recipient);
        EXPECT_EQ(sent.speed, c.speed);
        EXPECT_EQ(sent.amount, c.amount);
        EXPECT_EQ(repository->previewCalls.last().recipient, sent.recipient) << "the preview was of what was sent";
        // Closes this round's sheet before the next one opens; the check is for an overlay that is
        // already gone.
        if (overlay) overlay->close();
        spinFor(std::chrono::milliseconds(20));
    }
}

} // namespace
} // namespace corvane::test
