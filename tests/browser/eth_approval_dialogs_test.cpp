// The approval sheets and the confirmation dialog as drawn: at most 560 wide, inside the
// window at the smallest, a middle and a wide width, one answer per sheet, and their texts.
#include "features/browser/eth_approval_dialogs.h"
#include "features/browser/widgets/dapp_action_confirmation_dialog.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"

#include "support/coro.h"
#include "support/ui_test.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using namespace eth_approval;

// Opens each approval sheet and the confirmation dialog over a real overlay host, reads its labels
// by object name, measures it and answers it with mouse or key events. A test hands the dialog's
// task to storeAnswer, which writes the outcome into a local optional, so an empty optional means
// the dialog is still waiting. Nothing moves unless the event loop is spun, hence the order
// throughout: start the task, spin until an overlay is there, check and press, then spin until the
// optional is filled. A test that opens a second dialog empties the optional first.
const QString kAccount = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

/// Keeps a sheet's answer where the test can read it.
QCoro::Task<void> storeAnswer(QCoro::Task<bool> sheet, std::optional<bool>* answer)
{
    // The task is moved into the await, so it has one consumer. The write below happens after the
    // sheet has finished, and the optional behind the pointer must still exist then, so tests keep
    // it in a local that outlives their last spin.
    const bool approved = co_await std::move(sheet);
    *answer = approved;
}

class EthApprovalSheetsTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        // Animations are switched off so that a short spin is enough before positions and sizes
        // are measured.
        host->setAnimationsEnabled(false);
        host->resize(900, 860);
        host->show();
        // The anchor is a child of the host, so it needs no deletion of its own and is gone once
        // the host is reset. The dialogs receive it as a QPointer, which turns null at that
        // moment.
        anchor = new QWidget(host.get());
        anchor->show();
    }
    void TearDown() override
    {
        // The host goes before the base fixture's teardown, taking the anchor and open overlays'
        // widgets with it while the rest of the test environment still stands.
        host.reset();
        UiTest::TearDown();
    }
    Overlay* top() const
    {
        // The last entry in the host's list is taken as the topmost overlay. An empty list gives
        // null, which the waits use to tell that nothing has opened yet.
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back();
    }
    QString label(const QString& name) const
    {
        // A missing overlay and a missing label both come back as an empty string, so a wrong name
        // shows up as a failed comparison and not as a crash.
        auto* l = top() ? top()->content()->findChild<QLabel*>(name) : nullptr;
        return l ? l->text() : QString();
    }
    /// The open sheet lies in the window, at most 560 wide, with both buttons drawn.
    void expectDrawn(const QString& picture)
    {
        // The narrowest width still leaves 160 beside a sheet of 560, so both the width cap and
        // the containment check are meaningful at all three sizes.
        for (const int width : {720, 900, 1280}) {
            host->resize(width, 860);
            // A resize reaches the layout through events, so measuring without this spin could
            // read the geometry of the previous width.
            spinFor(10ms);
            ASSERT_TRUE(top());
            QWidget* content = top()->content();
            // Positions are mapped into the host's coordinates, because a widget's own geometry is
            // relative to its parent and could not be compared with the host's rectangle.
            const QRect box(content->mapTo(host.get(), QPoint(0, 0)), content->size());
            EXPECT_LE(box.width(), kSheetMaxWidth) << width;
            EXPECT_TRUE(host->rect().contains(box)) << width;
            for (auto* button : content->findChildren<QAbstractButton*>()) {
                // Hidden buttons are skipped: their size need not have been laid out and says
                // nothing about what the user sees.
                if (!button->isVisible()) continue;
                const QRect b(button->mapTo(host.get(), QPoint(0, 0)), button->size());
                EXPECT_GT(b.width(), 60) << button->objectName().toStdString();
                EXPECT_GE(b.height(), 30) << button->objectName().toStdString();
                EXPECT_TRUE(host->rect().contains(b)) << button->objectName().toStdString();
            }
            // The width becomes part of the picture's name, for example dapp_sign_sheet_720, so
            // the three passes do not overwrite each other.
            savePicture(*host, QStringLiteral("%1_%2").arg(picture).arg(width));
        }
    }
    void press(const QString& name)
    {
        // A sheet must already be open, as the overlay is used here without a null check. The
        // assertion below leaves this helper alone; the calling test carries on and then fails in
        // its wait for an answer.
        auto* button = top()->content()->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::unique_ptr<OverlayHost> host;
    QWidget* anchor = nullptr;
};

TEST_F(EthApprovalSheetsTest, ConnectionSheetAnswersOnceAndNamesTheHost)
{
    // The blank text of two spaces makes the title fall back to the host taken from the address,
    // and the missing optional value leads to the globe checked below.
    ConnectionRequest request{kAccount, QStringLiteral("Ethereum"), std::nullopt, QStringLiteral("  "),
                              QStringLiteral("https://app.example/swap")};
    std::optional<bool> answer;
    auto waiting = storeAnswer(showConnectionApproval(QPointer<QWidget>(anchor), request), &answer);
    ASSERT_TRUE(spinUntil([&] { return top() != nullptr; }));
    EXPECT_EQ(label(QStringLiteral("dappSheetTitle")), QStringLiteral("app.example"));
    EXPECT_EQ(label(QStringLiteral("dappSheetHost")), QStringLiteral("app.example"));
    // The shortened account keeps the first ten characters, 0x included, and the last eight. The
    // signature sheet keeps six at the end.
    EXPECT_EQ(label(QStringLiteral("dappAccount")), QStringLiteral("0x52908400…E4169EE7"));
    EXPECT_TRUE(top()->content()->findChild<QWidget*>(QStringLiteral("dappFaviconGlobe")));
    expectDrawn(QStringLiteral("dapp_connection_sheet"));
    // QPointers are used because the first click may already destroy the sheet's buttons; the
    // second click is then skipped instead of touching a deleted widget.
    QPointer<QAbstractButton> approve = top()->content()->findChild<QAbstractButton*>(QStringLiteral("dappApprove"));
    QPointer<QAbstractButton> reject = top()->content()->findChild<QAbstractButton*>(QStringLiteral("dappReject"));
    ASSERT_TRUE(approve && reject);
    QTest::mouseClick(approve, Qt::LeftButton);
    // A second press while the sheet closes has no effect.
    if (reject) QTest::mouseClick(reject, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

TEST_F(EthApprovalSheetsTest, SignAndTypedDataSheetsShowTheirCautions)
{
    std::optional<bool> answer;
    // The last field is empty, so there is no host to show and the header falls back to a general
    // heading. The note in the fourth field is appended to the standing caution after a blank
    // line.
    SignRequest sign{kAccount, QStringLiteral("Line one\nLine two"), QString(), QStringLiteral("Hex payload is not human-readable."), QString()};
    auto signing = storeAnswer(showSignApproval(QPointer<QWidget>(anchor), sign), &answer);
    ASSERT_TRUE(spinUntil([&] { return top() != nullptr; }));
    EXPECT_EQ(label(QStringLiteral("dappSheetHost")), QStringLiteral("Signature request"));
    EXPECT_EQ(label(QStringLiteral("dappAccount")), QStringLiteral("Account: 0x52908400…169EE7"));
    EXPECT_EQ(label(QStringLiteral("dappCautionText")),
              QStringLiteral("Only sign if you trust this site.\n\nHex payload is not human-readable."));
    expectDrawn(QStringLiteral("dapp_sign_sheet"));
    // Escape rejects; a tap on the scrim does not.
    QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(4, 4));
    spinFor(10ms);
    // This tests that no answer exists yet. The check after Escape dereferences the optional and
    // tests for a refusal, which is a different state.
    EXPECT_FALSE(answer);
    QTest::keyClick(top(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);

    // Without the reset the next wait for an answer would succeed at once on the old refusal.
    answer.reset();
    TypedDataRequest typed;
    typed.account = kAccount;
    typed.domainChainId = QStringLiteral("1");
    typed.chainText = QStringLiteral("Ethereum (1)");
    typed.host = QStringLiteral("app.example");
    // Seven fields are supplied: five are drawn, and the remainder is announced as "and 2 more…".
    for (int i = 0; i < 7; ++i) typed.messageFields.append({QStringLiteral("field%1").arg(i), QStringLiteral("value %1").arg(i)});
    auto typing = storeAnswer(showTypedDataApproval(QPointer<QWidget>(anchor), typed), &answer);
    // Waiting for the sheet's own name keeps an earlier sheet that is still in the overlay list
    // from satisfying the wait.
    ASSERT_TRUE(spinUntil([&] { return top() && top()->content()->objectName() == QLatin1String("typedDataApprovalSheet"); }));
    // Without a name the chain the signature binds is still shown, beside the contract's blank.
    EXPECT_EQ(label(QStringLiteral("dappDomain")), QStringLiteral("Unknown · chainId 1"));
    EXPECT_EQ(label(QStringLiteral("dappDomainChain")), QStringLiteral("Ethereum (1)"));
    EXPECT_EQ(label(QStringLiteral("dappVerifyingContract")), QStringLiteral("—"));
    EXPECT_EQ(top()->content()->findChildren<QLabel*>(QStringLiteral("dappFieldName")).size(), 5);
    EXPECT_EQ(label(QStringLiteral("dappMoreFields")), QStringLiteral("and 2 more…"));
    EXPECT_EQ(label(QStringLiteral("dappCautionText")), QStringLiteral("This signature may authorize funds transfer."));
    expectDrawn(QStringLiteral("dapp_typed_data_sheet"));
    press(QStringLiteral("dappReject"));
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST_F(EthApprovalSheetsTest, TransactionSheetShowsWarningsOrSuccessAndTheDotWithAWarning)
{
    std::optional<bool> answer;
    SendTxRequest tx;
    tx.networkName = QStringLiteral("Ethereum");
    tx.approveLabel = QStringLiteral("Confirm");
    tx.feeText = QStringLiteral("0.000420 ETH (fee estimate)");
    tx.successText = QStringLiteral("\u2713 Transaction simulated successfully");
    tx.valueText = QStringLiteral("0.1");
    tx.host = QStringLiteral("app.example");
    tx.nativeSymbol = QStringLiteral("ETH");
    tx.recipient = kAccount;
    tx.tokenFlowLines = {QStringLiteral("-0.1 ETH"), QStringLiteral("+250 USDC")};
    tx.fiatText = QStringLiteral("€300.00");
    auto first = storeAnswer(showSendTxApproval(QPointer<QWidget>(anchor), tx), &answer);
    ASSERT_TRUE(spinUntil([&] { return top() != nullptr; }));
    // The amount, the symbol and the bracketed fiat estimate share one label; without a fiat text
    // the brackets disappear, as the second half shows.
    EXPECT_EQ(label(QStringLiteral("dappValue")), QStringLiteral("0.1 ETH  (~€300.00)"));
    EXPECT_EQ(top()->content()->findChild<QWidget*>(QStringLiteral("dappLargeValue")), nullptr);
    EXPECT_TRUE(top()->content()->findChild<QWidget*>(QStringLiteral("dappSimulationSuccess")));
    EXPECT_EQ(top()->content()->findChild<QWidget*>(QStringLiteral("approveWarningDot")), nullptr);
    expectDrawn(QStringLiteral("dapp_send_sheet"));
    press(QStringLiteral("dappApprove"));
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    answer.reset();
    // All eighteen decimals must survive into the label; rounding would show the same 0.1 as
    // before.
    tx.valueText = QStringLiteral("0.100000000000000001");
    tx.isLarge = true;
    tx.hasWarning = true;
    tx.approveLabel = QStringLiteral("Proceed Anyway");
    tx.warningText = QStringLiteral("\u26A0\uFE0F Simulation: Transaction will revert. This may waste your gas.");
    // Both optional texts are cleared because the same request object is reused; a leftover
    // success text would contradict the warning.
    tx.successText.reset();
    tx.fiatText.reset();
    auto second = storeAnswer(showSendTxApproval(QPointer<QWidget>(anchor), tx), &answer);
    ASSERT_TRUE(spinUntil([&] { return top() != nullptr; }));
    EXPECT_EQ(label(QStringLiteral("dappValue")), QStringLiteral("0.100000000000000001 ETH"));
    EXPECT_TRUE(top()->content()->findChild<QWidget*>(QStringLiteral("dappLargeValue")));
    EXPECT_TRUE(top()->content()->findChild<QWidget*>(QStringLiteral("dappSimulationWarning")));
    EXPECT_EQ(top()->content()->findChild<QWidget*>(QStringLiteral("dappSimulationSuccess")), nullptr);
    EXPECT_TRUE(top()->content()->findChild<QWidget*>(QStringLiteral("approveWarningDot")));
    expectDrawn(QStringLiteral("dapp_send_sheet_warning"));
    press(QStringLiteral("dappReject"));
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST_F(EthApprovalSheetsTest, ConfirmationDialogShowsARiskBoxOnlyWithAWarning)
{
    std::optional<bool> answer;
    DappActionConfirmationDialog::Params params;
    params.title = QStringLiteral("Add Token");
    params.message = QStringLiteral("Allow app.example to add token?");
    params.riskWarning = QStringLiteral("First line\nSecond line");
    auto asking = storeAnswer(DappActionConfirmationDialog::ask(QPointer<QWidget>(anchor), params), &answer);
    ASSERT_TRUE(spinUntil([&] { return top() != nullptr; }));
    // The dialog puts its own heading line in front and keeps the line breaks of the given text.
    EXPECT_EQ(label(QStringLiteral("dappRiskWarningText")), QStringLiteral("Security warning:\nFirst line\nSecond line"));
    expectDrawn(QStringLiteral("dapp_confirmation_dialog"));
    press(QStringLiteral("dappDialogApprove"));
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    answer.reset();
    // A warning made of spaces counts as none, so the risk box is not built at all.
    params.riskWarning = QStringLiteral("   ");
    auto again = storeAnswer(DappActionConfirmationDialog::ask(QPointer<QWidget>(anchor), params), &answer);
    ASSERT_TRUE(spinUntil([&] { return top() != nullptr; }));
    EXPECT_EQ(top()->content()->findChild<QWidget*>(QStringLiteral("dappRiskWarning")), nullptr);
    // A tap outside the dialog declines.
    QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    // Unlike the signature sheet, this dialog takes a tap on the scrim as a refusal.
    EXPECT_FALSE(*answer);
}

} // namespace
} // namespace corvane::test
