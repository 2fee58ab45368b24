/*
 * Drives the password prompt with typed keys and clicks in a real window and checks the answer of
 * its task. A recording verifier stands in for the account check: it gives a scripted answer and
 * keeps the passwords it was handed, so a test can tell a refusal from a prompt that never asked.
 * The prompt tests open the sheet, hold on to the pending task, act on widgets found by object
 * name and then await the task. The last test covers an object without a verifier, where support
 * queries answer no and a prompt ends in an error.
 */
#include "ui_kit/device_owner_password_authentication.h"

#include "ui_test_support.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/overlay_host.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

/// Answers `accept` and records every password it was asked to check.
class RecordingVerifier : public DeviceOwnerVerifier {
public:
    bool accept = true;
    QList<QByteArray> checked;
    QString userName() const override { return QStringLiteral("alice"); }
    QCoro::Task<bool> verify(SecretBytes password) override
    {
        // The password arrives by value and goes with this call, so its bytes are copied out for
        // the later comparison.
        checked.append(password.toByteArrayUnsafe());
        co_return accept;
    }
};

class DeviceOwnerPasswordAuthenticationTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 780);
        host->show();
        verifier = std::make_shared<RecordingVerifier>();
        auth = std::make_shared<DeviceOwnerPasswordAuthentication>(verifier, [this] { return host.get(); });
    }
    void TearDown() override
    {
        // The window and any sheet still in it go before the base fixture is torn down.
        host.reset();
        UiTest::TearDown();
    }

    /// Starts a prompt and returns once its sheet is shown.
    QCoro::Task<bool> open()
    {
        // The task is still pending when it is returned; the caller has to keep it until an action
        // on the sheet finishes it.
        QCoro::Task<bool> task = auth->authenticate(QStringLiteral("Confirm to reveal your recovery phrase"));
        EXPECT_TRUE(spinUntil([this] { return host->findChild<QLineEdit*>(QStringLiteral("authPasswordField")); }));
        return task;
    }
    template <typename T>
    T* find(const char* name) const { return host->findChild<T*>(QString::fromLatin1(name)); }

    std::unique_ptr<OverlayHost> host;
    std::shared_ptr<RecordingVerifier> verifier;
    std::shared_ptr<DeviceOwnerPasswordAuthentication> auth;
};

TEST_F(DeviceOwnerPasswordAuthenticationTest, ShowsReasonUserAndMaskedFieldAndConfirmChecksOnce)
{
    QCoro::Task<bool> task = open();
    ASSERT_NE(find<QLabel>("authReason"), nullptr);
    EXPECT_EQ(find<QLabel>("authReason")->text(), QStringLiteral("Confirm to reveal your recovery phrase"));
    EXPECT_TRUE(find<QLabel>("authUserName")->text().contains(QStringLiteral("alice")));
    auto* field = find<QLineEdit>("authPasswordField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    auto* confirm = find<FilledButton>("authConfirm");
    EXPECT_FALSE(confirm->isEnabled());
    QTest::keyClicks(field, QStringLiteral("s3cret pass"));
    EXPECT_TRUE(confirm->isEnabled());
    savePicture(*host, QStringLiteral("device_owner_password_sheet"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The second click must not start another check, whether or not the first has ended by then.
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(await(std::move(task)));
    ASSERT_EQ(verifier->checked.size(), 1);
    EXPECT_EQ(verifier->checked.front(), QByteArray("s3cret pass"));
}

TEST_F(DeviceOwnerPasswordAuthenticationTest, WrongPasswordEndsThePromptWithFalse)
{
    verifier->accept = false;
    QCoro::Task<bool> task = open();
    QTest::keyClicks(find<QLineEdit>("authPasswordField"), QStringLiteral("guess"));
    // Return in the field confirms just as the button does.
    QTest::keyClick(find<QLineEdit>("authPasswordField"), Qt::Key_Return);
    EXPECT_FALSE(await(std::move(task)));
    EXPECT_EQ(verifier->checked.size(), 1);
    EXPECT_TRUE(spinUntil([this] { return host->overlays().empty(); }));
}

TEST_F(DeviceOwnerPasswordAuthenticationTest, CancelAnswersFalseWithoutACheck)
{
    QCoro::Task<bool> task = open();
    QTest::keyClicks(find<QLineEdit>("authPasswordField"), QStringLiteral("typed"));
    QTest::mouseClick(find<FilledButton>("authCancel"), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(task)));
    EXPECT_TRUE(verifier->checked.isEmpty());
}

TEST_F(DeviceOwnerPasswordAuthenticationTest, WithoutVerifierNothingIsSupported)
{
    DeviceOwnerPasswordAuthentication none(nullptr, [this] { return host.get(); });
    EXPECT_FALSE(await(none.isDeviceSupported()));
    EXPECT_FALSE(await(none.canCheckBiometrics()));
    EXPECT_TRUE(await(none.getAvailableBiometrics()).isEmpty());
    try {
        // Awaiting rethrows what the task failed with; reaching the next line means no error came.
        await(none.authenticate(QStringLiteral("x")));
        FAIL() << "no error";
    } catch (const LocalAuthenticationException& e) {
        EXPECT_EQ(e.code(), LocalAuthenticationException::Code::notAvailable);
    }
    EXPECT_TRUE(await(auth->isDeviceSupported()));
}

} // namespace
} // namespace corvane::test
