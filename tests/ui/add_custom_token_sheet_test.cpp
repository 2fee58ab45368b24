// The quick import sheet: form checks, the typing pause before a read, the preview, saving,
// scanning, and answers that arrive for an address the field no longer holds.
#include "features/token/add_custom_token_sheet.h"

#include "erc20_stand_in.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// These are 42 characters long, "0x" and 40 hex digits, so left(41) is one digit short. The mixed
// case matters too: toLower() gives a different string for the same address.
const QString kToken = QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3");
const QString kOther = QStringLiteral("0xe7f1725E7734CE288F8367e1Bb143E90bb3F0512");

// Visibility is judged relative to root, so a label counts unless it or a parent below root is
// hidden, even if root itself is not on screen.
QStringList visibleTexts(const QWidget* root)
{
    QStringList all;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) all.append(label->text());
    return all;
}

/// The QR value entry screen of a test: hands back its value as soon as it is shown.
class ScanStandIn : public QWidget {
public:
    explicit ScanStandIn(QString value) : m_value(std::move(value)) { setObjectName("scanStandIn"); }

protected:
    void showEvent(QShowEvent*) override
    {
        // The zero timer lets the show event return before the page is popped, so the page is not
        // removed in the middle of being shown. With this as context, the call is dropped if the
        // widget is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (Navigator* nav = Navigator::of(this)) nav->pop(m_value);
        });
    }

private:
    QString m_value;
};

// The tests run the sheet on a clock they advance by hand and against a scripted token node.
// open() gives the sheet and records what its opener receives, pause() moves past the typing
// delay, and settled() waits for the read to end.
class AddCustomTokenSheetTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The timers look at the test clock every 5 ms of real time, so the 20 ms spin in pause()
        // leaves room for several looks after each advance. TearDown() puts the step back to 0.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(5));
        ScreenRegistry::resetForTesting();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(720, 900);
        host->show();
        page = new QWidget;
        // The builder hands out the one page made above, which open() later uses as the context
        // for showing the sheet.
        host->navigator()->push(new Route([this] { return page; }));
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // Only kToken is known to the node from the start. Tests that use kOther either add it
        // themselves or rely on its absence.
        node.addToken(kToken, QStringLiteral("Test Token"), QStringLiteral("TST"), 18);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, so its widgets are gone before the registry and the timer step
        // they use are reset.
        host.reset();
        ScreenRegistry::resetForTesting();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    /// Opens the sheet through `show`; `result` completes when it closes.
    AddCustomTokenSheet* open(qint64 chainId = 1, const QString& chainName = QStringLiteral("Ethereum"))
    {
        // The opener's side outlives the test: a sheet still open at the end completes later.
        opened = std::make_shared<Opened>();
        // The values are passed as parameters and not captured. A coroutine copies its parameters
        // into its own frame, while captures live in the lambda object, which is gone at the end
        // of this statement, long before the sheet closes.
        [](std::shared_ptr<Opened> state, QWidget* context, qint64 chainId, QString name, QString url) -> QCoro::Task<void> {
            std::optional<CustomToken> token = co_await AddCustomTokenSheet::show(context, chainId, name, url);
            // The result is stored before the flag, because tests wait for finished and then read
            // result.
            state->result = std::move(token);
            state->finished = true;
        }(opened, page, chainId, chainName, node.url());
        QApplication::processEvents();
        AddCustomTokenSheet* sheet = nullptr;
        for (AddCustomTokenSheet* candidate : host->findChildren<AddCustomTokenSheet*>()) {
            const Overlay* overlay = Overlay::of(candidate);
            // A sheet closed earlier in the test can still be a child of the host while its
            // overlay closes. Skipping it makes a second open() return the new sheet.
            if (overlay && !overlay->isClosing()) sheet = candidate;
        }
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    void pause(qint64 ms)
    {
        // The typing delay runs on the test clock, so pause(600) passes it in about 20 ms of real
        // time. The spin is needed for the due timer to fire and its request to start.
        clock->advance(ms);
        spinFor(std::chrono::milliseconds(20));
    }
    bool settled(AddCustomTokenSheet* sheet)
    {
        // An outcome left from an earlier read satisfies this at once, so callers first pause past
        // the typing delay, when the new read has replaced it with loading.
        return spinUntil([&] {
            return sheet->fetchState() == AddCustomTokenSheet::FetchState::success ||
                   sheet->fetchState() == AddCustomTokenSheet::FetchState::error;
        });
    }
    // The count runs over the whole test. One token read makes three requests, so two reads give
    // 6.
    qsizetype calls() const { return node.server.requestsTo(QStringLiteral("/rpc")).size(); }
    static QString labelText(QWidget* root, const char* name)
    {
        auto* label = root->findChild<QLabel*>(name);
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }

    Erc20StandIn node;
    std::unique_ptr<OverlayHost> host;
    QWidget* page = nullptr;
    QStringList notices;
    // Two fields are needed because a sheet closed without adding anything also finishes, with an
    // empty result.
    struct Opened {
        std::optional<CustomToken> result;
        bool finished = false;
    };
    std::shared_ptr<Opened> opened = std::make_shared<Opened>();
};

TEST_F(AddCustomTokenSheetTest, AMalformedAddressShowsItsErrorAtOnceAndSendsNothing)
{
    auto* sheet = open();
    // Each entry breaks the form in its own way: a capital X in the prefix, a blank in the middle,
    // 43 characters, 41 characters, and text that is no address at all.
    const QList<QString> malformed{
        QStringLiteral("0X") + kToken.mid(2),
        kToken.left(20) + QStringLiteral(" ") + kToken.mid(20),
        kToken + QStringLiteral("a"),
        kToken.left(41),
        QStringLiteral("hello"),
    };
    for (const QString& text : malformed) {
        sheet->addressField()->setText(text);
        EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::error) << text.toStdString();
        EXPECT_EQ(labelText(sheet, "customTokenError"), "Invalid address format") << text.toStdString();
        EXPECT_FALSE(sheet->isDebouncePending());
    }
    // This is well past the 600 ms typing delay, so a read that had been scheduled by mistake
    // would show up in the count.
    pause(2000);
    EXPECT_EQ(calls(), 0);
    // Emptied, the sheet is idle again.
    sheet->addressField()->clear();
    EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::idle);
    EXPECT_TRUE(visibleTexts(sheet).contains(
        "Paste or scan a contract address above. Token details will be fetched automatically."));
}

TEST_F(AddCustomTokenSheetTest, TypingReadsTheTokenOnce600msAfterTheLastKeyAndShowsThePreview)
{
    auto* sheet = open(1, QStringLiteral("Ethereum"));
    sheet->addressField()->setFocus();
    // All the prefixes typed here fail the form check, so the error is already showing when the
    // 42nd character completes the address.
    QTest::keyClicks(sheet->addressField(), kToken.left(41));
    EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::error);
    QTest::keyClicks(sheet->addressField(), kToken.mid(41));
    // Well-formed now: the form error stays until the read begins.
    EXPECT_TRUE(sheet->isDebouncePending());
    // This stops one millisecond short of the delay. The further 2 ms below bring the total to
    // 601, so the two pauses enclose the 600 ms limit.
    pause(599);
    EXPECT_EQ(calls(), 0);
    EXPECT_NE(sheet->fetchState(), AddCustomTokenSheet::FetchState::loading);
    pause(2);
    ASSERT_TRUE(settled(sheet));
    // Three requests make one read, so none of the 42 keystrokes started a read of its own.
    EXPECT_EQ(calls(), 3);
    EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::success);
    EXPECT_EQ(labelText(sheet, "customTokenName"), "Test Token");
    EXPECT_EQ(labelText(sheet, "customTokenSymbol"), "TST");
    EXPECT_EQ(labelText(sheet, "customTokenDecimals"), "18 dec.");
    // The short form keeps the first 8 characters and the last 6. The escape takes exactly four
    // hex digits, so the 1 after 2026 already belongs to the address.
    EXPECT_EQ(labelText(sheet, "customTokenAddress"), "0x5FbDB2\u2026180aa3");
    EXPECT_TRUE(visibleTexts(sheet).contains("Ethereum"));
    EXPECT_TRUE(haptics->played.contains("medium"));
    auto* add = sheet->findChild<FilledButton*>("customTokenAddButton");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add Token");
    EXPECT_TRUE(add->isEnabled());
    // The field's frame is green: sample the box's border to the left of the text.
    QApplication::processEvents();
    const QImage image = sheet->grab().toImage();
    // The frame is drawn by the field's parent box, so that box is mapped into the sheet's
    // coordinates. Its left edge at half height lies on the border, clear of the text.
    const QRect field = rectIn(sheet->addressField()->parentWidget(), sheet);
    EXPECT_LT(colourDistance(image.pixelColor(field.left(), field.center().y()), QColor::fromRgba(WalletUiColors::success)),
              90);

    // Moving only the cursor reads again, 600 ms later.
    sheet->addressField()->setCursorPosition(10);
    EXPECT_TRUE(sheet->isDebouncePending());
    pause(601);
    ASSERT_TRUE(settled(sheet));
    // The count goes from 3 to 6, so the unchanged address was read from the node again and not
    // answered from memory.
    EXPECT_EQ(calls(), 6);
}

TEST_F(AddCustomTokenSheetTest, AddingStoresTheTokenAndHandsItToTheOpener)
{
    auto* sheet = open(1);
    clipboard->setText(QStringLiteral("   ") + kToken + QStringLiteral("  \n"));
    QTest::mouseClick(sheet->findChild<QWidget*>("customTokenPasteButton"), Qt::LeftButton);
    // The paste button strips the blanks and the line break, so the field holds the bare address
    // and passes the form check.
    EXPECT_EQ(sheet->addressField()->text(), kToken);
    pause(600);
    ASSERT_TRUE(settled(sheet));
    QTest::mouseClick(sheet->findChild<FilledButton*>("customTokenAddButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened->finished; }));
    ASSERT_TRUE(opened->result.has_value());
    EXPECT_EQ(opened->result->address, kToken);
    EXPECT_EQ(opened->result->symbol, "TST");
    // The store must hold exactly one entry, equal to the JSON of the token handed back, so the
    // opener and the store agree on every field that is written.
    EXPECT_EQ(prefs->getStringList(CustomTokenService::storageKey).value_or(QStringList()),
              QStringList{opened->result->toJsonText()});
    EXPECT_TRUE(haptics->played.contains("heavy"));
}

TEST_F(AddCustomTokenSheetTest, ATokenAlreadySavedOnThisChainInAnyCaseCannotBeAddedAgain)
{
    CustomToken saved;
    // The saved copy is in lower case and the field gets mixed case, so the sheet must compare
    // without regard to case.
    saved.address = kToken.toLower();
    saved.chainId = 1;
    saved.addedAt = QDateTime::currentDateTime();
    // Awaited before the sheet opens, so the saved token is in the store by the time the sheet
    // looks for it.
    await(CustomTokenService().saveToken(saved));

    auto* sheet = open(1);
    sheet->addressField()->setText(kToken);
    pause(600);
    ASSERT_TRUE(settled(sheet));
    EXPECT_TRUE(sheet->alreadySaved());
    EXPECT_EQ(labelText(sheet, "customTokenAlreadySaved"), "Already saved");
    auto* button = sheet->findChild<FilledButton*>("customTokenAddButton");
    EXPECT_EQ(button->text(), "Token already added");
    EXPECT_FALSE(button->isEnabled());
    host->resize(720, 900);
    savePicture(*host, "add_custom_token_sheet_already_saved");
    QTest::mouseClick(sheet->findChild<QWidget*>("customTokenCloseButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened->finished; }));
    EXPECT_FALSE(opened->result.has_value());

    // The same contract on another chain is another token.
    auto* onOther = open(10, QStringLiteral("Optimism"));
    onOther->addressField()->setText(kToken);
    pause(600);
    ASSERT_TRUE(settled(onOther));
    EXPECT_FALSE(onOther->alreadySaved());
    EXPECT_TRUE(onOther->findChild<FilledButton*>("customTokenAddButton")->isEnabled());
}

TEST_F(AddCustomTokenSheetTest, AnAnswerForAnAddressNoLongerInTheFieldIsDropped)
{
    // The last argument holds this token's answers back. The second token has no such delay, so
    // its answer overtakes the first one.
    node.addToken(kToken, QStringLiteral("Slow Token"), QStringLiteral("SLOW"), 18, 400);
    node.addToken(kOther, QStringLiteral("Fast Token"), QStringLiteral("FAST"), 6);
    auto* sheet = open(1);
    sheet->addressField()->setText(kToken);
    pause(600);
    EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::loading);
    // The user moves on to another contract before the slow answer comes.
    sheet->addressField()->setText(kOther);
    pause(600);
    // Waiting for a token, and not just for the end of loading, makes sure there is one to read on
    // the next line.
    ASSERT_TRUE(spinUntil([&] { return sheet->token().has_value(); }));
    EXPECT_EQ(sheet->token()->symbol, "FAST");
    // The slow answer arrives and changes nothing.
    ASSERT_TRUE(settleNetwork());
    // The network has been left to settle first. Without that wait these checks could pass simply
    // because the slow answer was still on its way.
    ASSERT_TRUE(sheet->token().has_value());
    EXPECT_EQ(sheet->token()->symbol, "FAST");
    EXPECT_EQ(labelText(sheet, "customTokenAddress"), AddCustomTokenSheet::shortAddress(kOther));

    // Same when the field now holds text that failed the form check.
    node.addToken(kOther, QStringLiteral("Fast Token"), QStringLiteral("FAST"), 6, 300);
    // The trailing blank makes the text differ from what the field already holds, so the change
    // starts another read. The new delay keeps that read under way while the field changes again.
    sheet->addressField()->setText(kOther + QStringLiteral(" "));
    pause(600);
    sheet->addressField()->setText(QStringLiteral("0x12"));
    ASSERT_TRUE(settleNetwork());
    // The form error appeared while the read was in flight. Its late answer must not replace the
    // error with a preview.
    EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::error);
    EXPECT_EQ(labelText(sheet, "customTokenError"), "Invalid address format");
}

TEST_F(AddCustomTokenSheetTest, AContractThatIsNoTokenShowsItsErrorAndAClosedSheetTakesNoResult)
{
    auto* sheet = open(1);
    sheet->addressField()->setText(kOther);  // no code there
    pause(600);
    ASSERT_TRUE(settled(sheet));
    EXPECT_EQ(labelText(sheet, "customTokenError"), "Not a valid ERC-20 contract");
    host->resize(720, 900);
    savePicture(*host, "add_custom_token_sheet_error");

    // The delay keeps the sheet in its loading state long enough to be checked and pictured, and
    // still unanswered when the close button is pressed.
    node.addToken(kToken, QStringLiteral("Test Token"), QStringLiteral("TST"), 18, 300);
    sheet->addressField()->setText(kToken);
    pause(600);
    EXPECT_EQ(sheet->fetchState(), AddCustomTokenSheet::FetchState::loading);
    savePicture(*host, "add_custom_token_sheet_loading");
    QTest::mouseClick(sheet->findChild<QWidget*>("customTokenCloseButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened->finished; }));
    ASSERT_TRUE(settleNetwork());  // the slow answer arrives
    EXPECT_FALSE(opened->result.has_value());
    // The late answer neither completes the opener with a token nor writes to the store, because
    // adding takes a press of the button.
    EXPECT_TRUE(prefs->getStringList(CustomTokenService::storageKey).value_or(QStringList()).isEmpty());
}

TEST_F(AddCustomTokenSheetTest, AScannedPaymentUriYieldsItsContractAndOtherCodesAreRefused)
{
    QString scanned = QStringLiteral("ethereum:") + kToken + QStringLiteral("@1");
    // The lambda captures scanned by reference, so the assignment further down changes what the
    // next scan returns without a new registration.
    ScreenRegistry::instance().qrScannerScreen.registerScreen([&scanned]() -> QWidget* { return new ScanStandIn(scanned); });
    auto* sheet = open(1);
    QTest::mouseClick(sheet->findChild<QWidget*>("customTokenScanButton"), Qt::LeftButton);
    // The scheme and the "@1" suffix are cut off, which leaves the 42 characters of the contract.
    // The cursor then stands at 42, behind the last one.
    ASSERT_TRUE(spinUntil([&] { return sheet->addressField()->text() == kToken; }));
    EXPECT_EQ(sheet->addressField()->cursorPosition(), kToken.size());
    pause(600);
    ASSERT_TRUE(settled(sheet));
    // value_or() supplies an empty token when there is none, so the comparison fails instead of
    // reading an empty optional.
    EXPECT_EQ(sheet->token().value_or(CustomToken{}).symbol, "TST");

    scanned = QStringLiteral("bitcoin:bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");
    QTest::mouseClick(sheet->findChild<QWidget*>("customTokenScanButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "No valid EVM contract address was found in the scanned code.");
    // A refused code leaves the field as it was, so the token read before is not lost.
    EXPECT_EQ(sheet->addressField()->text(), kToken);
}

TEST_F(AddCustomTokenSheetTest, PicturesOfTheSheetAtSeveralWidths)
{
    auto* sheet = open(1);
    for (int width : {720, 900, 1200}) {
        host->resize(width, 900);
        QApplication::processEvents();
        // The window grows to 1200, but the sheet must stay within its maximum width.
        EXPECT_LE(sheet->width(), AddCustomTokenSheet::maxSheetWidth);
        EXPECT_TRUE(clippingProblems(sheet).isEmpty()) << clippingProblems(sheet).join("; ").toStdString();
        savePicture(*host, QStringLiteral("add_custom_token_sheet_idle_%1").arg(width));
    }
    sheet->addressField()->setText(kToken);
    pause(600);
    ASSERT_TRUE(settled(sheet));
    for (int width : {720, 1200}) {
        host->resize(width, 900);
        QApplication::processEvents();
        EXPECT_TRUE(clippingProblems(sheet).isEmpty()) << clippingProblems(sheet).join("; ").toStdString();
        savePicture(*host, QStringLiteral("add_custom_token_sheet_preview_%1").arg(width));
    }
    EXPECT_EQ(AddCustomTokenSheet::avatarText("t"), "T");
    // At most two letters are kept, in capitals: "usdc" gives "US", while the single "t" gives
    // "T".
    EXPECT_EQ(AddCustomTokenSheet::avatarText("usdc"), "US");
}

} // namespace
