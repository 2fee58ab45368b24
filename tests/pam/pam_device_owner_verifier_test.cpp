// The PAM check against pam_wrapper's pam_matrix: CTest preloads the wrapper and points it at
// a "corvane" service whose password file these tests write.
#include "support/build_paths.h"
#include "pam_device_owner_verifier.h"

#include "support/await.h"

#include <QFile>
#include <QSaveFile>
#include <gtest/gtest.h>
#include <algorithm>

namespace corvane::test {
namespace {

const QByteArray kPassword = "correct horse 9!";

class PamDeviceOwnerVerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Outside the wrapper the check would reach the system's real PAM stack.
        if (qgetenv("PAM_WRAPPER") != "1") GTEST_SKIP() << "needs pam_wrapper; run it through ctest -R pam";
        user = verifier.userName().toLocal8Bit();
        ASSERT_FALSE(user.isEmpty());
        writePassdb(user + ':' + kPassword + ":corvane\n");
    }
    void TearDown() override { QFile::remove(corvane::test::pamPassdb()); }

    static void writePassdb(const QByteArray& content)
    {
        QSaveFile file(corvane::test::pamPassdb());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        ASSERT_TRUE(file.commit());
    }

    static bool allZero(const SecretBytes& bytes)
    {
        return std::all_of(bytes.data(), bytes.data() + bytes.size(), [](std::uint8_t b) { return b == 0; });
    }

    PamDeviceOwnerVerifier verifier;
    QByteArray user;
};

TEST_F(PamDeviceOwnerVerifierTest, RightPasswordIsAcceptedAndAWrongOneRefused)
{
    EXPECT_TRUE(await(verifier.verify(SecretBytes(QByteArrayView(kPassword)))));
    EXPECT_FALSE(await(verifier.verify(SecretBytes(QByteArrayView("correct horse 9")))));
    EXPECT_FALSE(await(verifier.verify(SecretBytes(QByteArrayView(kPassword + ' ')))));
    // A refusal does not stick: the next right password passes again.
    EXPECT_TRUE(await(verifier.verify(SecretBytes(QByteArrayView(kPassword)))));
}

TEST_F(PamDeviceOwnerVerifierTest, MissingPasswordFileIsAnErrorThatNamesNoSecret)
{
    QFile::remove(corvane::test::pamPassdb());
    try {
        await(verifier.verify(SecretBytes(QByteArrayView(kPassword))));
        FAIL() << "no error";
    } catch (const DeviceOwnerVerificationError& e) {
        const std::string text = e.what();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(kPassword.toStdString()), std::string::npos) << text;
    }
}

TEST_F(PamDeviceOwnerVerifierTest, AccountNotAllowedForTheServiceIsAnErrorNotARefusal)
{
    // The password is right, but the account check refuses this service.
    writePassdb(user + ':' + kPassword + ":sshd\n");
    EXPECT_THROW(await(verifier.verify(SecretBytes(QByteArrayView(kPassword)))), DeviceOwnerVerificationError);
}

TEST_F(PamDeviceOwnerVerifierTest, PasswordBufferIsWipedWhateverTheOutcome)
{
    struct Case {
        const char* what;
        QByteArray password;
        bool passdb;
        PamDeviceOwnerVerifier::Outcome outcome;
    };
    const Case cases[] = {
        {"right", kPassword, true, PamDeviceOwnerVerifier::Outcome::accepted},
        {"wrong", "hunter2", true, PamDeviceOwnerVerifier::Outcome::refused},
        {"no passdb", kPassword, false, PamDeviceOwnerVerifier::Outcome::failed},
        {"NUL inside", QByteArray(kPassword).insert(7, '\0'), true, PamDeviceOwnerVerifier::Outcome::failed},
        {"empty", QByteArray(), true, PamDeviceOwnerVerifier::Outcome::failed},
        {"too long", QByteArray(PamDeviceOwnerVerifier::maxPasswordBytes + 1, 'a'), true,
         PamDeviceOwnerVerifier::Outcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.passdb) QFile::remove(corvane::test::pamPassdb());
        SecretBytes password{QByteArrayView(c.password)};
        const auto result = PamDeviceOwnerVerifier::check("corvane", user, password);
        EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
        EXPECT_EQ(result.error.isEmpty(), c.outcome != PamDeviceOwnerVerifier::Outcome::failed);
        EXPECT_EQ(password.size(), c.password.size());
        EXPECT_TRUE(allZero(password));
        if (!c.passdb) writePassdb(user + ':' + kPassword + ":corvane\n");
    }
}

TEST_F(PamDeviceOwnerVerifierTest, QuestionsBeyondTheHiddenPasswordFailTheCheck)
{
    // The services' module grants whenever its prompts get answers, so answering one of
    // these would show as an accepted password.
    for (const char* service : {"corvane-visible-prompt", "corvane-second-secret"}) {
        SCOPED_TRACE(service);
        SecretBytes password{QByteArrayView(kPassword)};
        const auto result = PamDeviceOwnerVerifier::check(service, user, password);
        EXPECT_EQ(result.outcome, PamDeviceOwnerVerifier::Outcome::failed);
        EXPECT_EQ(result.error, QStringLiteral("The system asked for more than the device password"));
        EXPECT_TRUE(allZero(password));
    }
}

} // namespace
} // namespace corvane::test
