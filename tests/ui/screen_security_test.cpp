/*
 * Checks that the on and off requests sent over a channel follow whether any secure screen is
 * open. A recording channel takes the place of the built-in one and can hold or refuse a call,
 * which lets a test slip a change in between a request and its answer. The tests enter through the
 * service's coroutines, through the guard object or through a widget, then compare the list of
 * values sent. Service state and the installed channel are static, so the fixture resets both
 * around each test.
 */
#include "core/security/screen_security_channel.h"
#include "core/security/screen_security_service.h"
#include "core/security/secure_screen_state_mixin.h"
#include "support/coro.h"
#include "ui_kit/secure_screen.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

/// Records every call; answers as a host with a handler (`accept`), one without, or holds
/// each call until `release`.
class RecordingChannel : public QObject, public ScreenSecurityChannel {
    Q_OBJECT
public:
    bool accept = true;
    // Read when a call comes in. Clearing it lets later calls through, but a call already waiting
    // needs release().
    bool hold = false;
    // Kept in order of arrival, with held and refused calls included.
    QList<QPair<QString, QVariantMap>> calls;

    QCoro::Task<void> invokeMethod(QString method, QVariantMap arguments) override
    {
        // Recorded before any suspension or throw, so a test can see a call that is still
        // unanswered.
        calls.append({method, arguments});
        if (hold) co_await qCoro(this, &RecordingChannel::released);
        if (!accept) throw MissingHandler("no handler");
    }
    QList<bool> enabledValues() const
    {
        QList<bool> values;
        // A call without the "enabled" key would read as false here.
        for (const auto& c : calls) values.append(c.second.value(QStringLiteral("enabled")).toBool());
        return values;
    }
    // Wakes only the calls waiting at this moment. Tests clear hold first, since a follow-up call
    // sent on waking would otherwise wait for a second release.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

class ScreenSecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenSecurityService::resetForTests();
        channel = std::make_shared<RecordingChannel>();
        ScreenSecurityChannel::install(channel);
    }
    void TearDown() override
    {
        ScreenSecurityChannel::install(nullptr);
        ScreenSecurityService::resetForTests();
    }
    std::shared_ptr<RecordingChannel> channel;
};

TEST_F(ScreenSecurityTest, NestedScreensHoldProtectionUntilTheLastCloses)
{
    auto a = std::make_unique<SecureScreenStateMixin>();
    auto b = std::make_unique<SecureScreenStateMixin>();
    // The id is empty until the enter call completes, so both must have arrived before they are
    // dereferenced.
    spinUntil([&] { return a->contextId() && b->contextId(); });
    EXPECT_NE(*a->contextId(), *b->contextId());
    EXPECT_EQ(channel->enabledValues(), QList<bool>{true}) << "asked once, then already accepted";
    EXPECT_EQ(channel->calls.first().first, QStringLiteral("setSecure"));
    b.reset();
    // Gives an unwanted call the chance to go out before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScreenSecurityService::shouldEnableNativeSecure());
    EXPECT_EQ(channel->calls.size(), 1);
    a.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ScreenSecurityService::shouldEnableNativeSecure());
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, false}));
    EXPECT_EQ(ScreenSecurityChannel::channelName, std::string_view("corvane/screen_security"));
}

TEST_F(ScreenSecurityTest, AScreenGoneBeforeItsIdArrivesStillReleasesIt)
{
    channel->hold = true;
    auto guard = std::make_unique<SecureScreenStateMixin>();
    // The wanted state changes as soon as the screen enters, whereas acceptedSecure() depends on
    // the host's answer.
    EXPECT_TRUE(ScreenSecurityService::shouldEnableNativeSecure());
    guard.reset();
    channel->hold = false;
    channel->release();
    // The guard is gone by now, so the id that arrives late has to be given back without it;
    // otherwise the wanted state would stay true.
    ASSERT_TRUE(spinUntil([] { return !ScreenSecurityService::shouldEnableNativeSecure(); }));
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, false}));
    EXPECT_FALSE(ScreenSecurityService::acceptedSecure());
}

TEST_F(ScreenSecurityTest, AChangeWhileACallIsOutIsAppliedAfterItsReply)
{
    // A screen opens and closes before the host answered the first call: the host ends told
    // false, not true for good.
    channel->hold = true;
    // The task starts running at once and stops at the held call, which is why one call is already
    // recorded on the next line.
    QCoro::Task<int> opening = ScreenSecurityService::enterSecureScreen();
    ASSERT_EQ(channel->calls.size(), 1);
    // The id 1 is written out because the opening task has not returned it yet. It is the first id
    // after a reset, as the await below confirms.
    QCoro::Task<void> closing = ScreenSecurityService::exitSecureScreen(1);
    channel->hold = false;
    channel->release();
    EXPECT_EQ(await(std::move(opening)), 1);
    await(std::move(closing));
    ASSERT_TRUE(spinUntil([&] { return channel->calls.size() == 2; }));
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, false}));
    EXPECT_FALSE(ScreenSecurityService::acceptedSecure());

    // The other way round: the last screen closes and another opens while "false" is out; the
    // host ends told true while that screen is open.
    const int a = await(ScreenSecurityService::enterSecureScreen());
    ASSERT_TRUE(ScreenSecurityService::acceptedSecure());
    channel->hold = true;
    // This sends the fourth call, false, which is held. The enter that follows makes true wanted
    // again while that call is still out.
    QCoro::Task<void> leaving = ScreenSecurityService::exitSecureScreen(a);
    QCoro::Task<int> entering = ScreenSecurityService::enterSecureScreen();
    channel->hold = false;
    channel->release();
    await(std::move(leaving));
    await(std::move(entering));
    // Two calls come from the first half, one from opening the screen again, and two from this
    // overlap.
    ASSERT_TRUE(spinUntil([&] { return channel->calls.size() == 5; }));
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, false, true, false, true}));
    EXPECT_TRUE(ScreenSecurityService::acceptedSecure());
    EXPECT_TRUE(ScreenSecurityService::shouldEnableNativeSecure());
}

TEST_F(ScreenSecurityTest, ExitWithNoneOrTwiceChangesNothingMore)
{
    const int id = await(ScreenSecurityService::enterSecureScreen());
    const int other = await(ScreenSecurityService::enterSecureScreen());
    EXPECT_EQ(other, id + 1);
    await(ScreenSecurityService::exitSecureScreen(std::nullopt));
    await(ScreenSecurityService::exitSecureScreen(id));
    // Protection is tied to ids and not to a bare count: with two screens open, counting this
    // repeat would give 2 - 1 - 1 = 0 and drop protection while the other screen is still open.
    await(ScreenSecurityService::exitSecureScreen(id));
    EXPECT_TRUE(ScreenSecurityService::shouldEnableNativeSecure());
    await(ScreenSecurityService::exitSecureScreen(other));
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, false}));
    const int next = await(ScreenSecurityService::enterSecureScreen());
    EXPECT_GT(next, other) << "ids are never reused";
}

TEST_F(ScreenSecurityTest, WithoutAHandlerNothingFailsAndEveryChangeAsksAgain)
{
    channel->accept = false;
    const int a = await(ScreenSecurityService::enterSecureScreen());
    const int b = await(ScreenSecurityService::enterSecureScreen());
    await(ScreenSecurityService::exitSecureScreen(b));
    await(ScreenSecurityService::exitSecureScreen(a));
    // A refusal leaves the accepted state false. Both enters and the first exit want true and so
    // ask each time; the last exit wants false, which already matches, and sends nothing.
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, true, true})) << "the last exit wants false, as accepted";
    EXPECT_FALSE(ScreenSecurityService::acceptedSecure());

    // The built-in channel: no handler at all, as the Linux host.
    ScreenSecurityChannel::install(nullptr);
    EXPECT_THROW(await(ScreenSecurityChannel::instance().invokeMethod(QStringLiteral("setSecure"), {})),
                 ScreenSecurityChannel::MissingHandler);
    // The guard is also destroyed inside the block, so leaving without a handler is covered as
    // well as entering.
    EXPECT_NO_THROW({
        auto guard = std::make_unique<SecureScreenStateMixin>();
        spinUntil([&] { return guard->contextId().has_value(); });
    });
    EXPECT_FALSE(ScreenSecurityService::acceptedSecure());
}

TEST_F(ScreenSecurityTest, SecureScreenShowsItsChildAndHoldsProtectionWhileShown)
{
    // Created without a parent; the screen adopts it, so it must not be used once the screen is
    // reset.
    auto* child = new QLabel(QStringLiteral("Recovery phrase"));
    auto screen = std::make_unique<SecureScreen>(child, true);
    screen->resize(720, 720);
    screen->show();
    spinUntil([] { return ScreenSecurityService::acceptedSecure(); });
    EXPECT_TRUE(ScreenSecurityService::acceptedSecure());
    EXPECT_EQ(child->parentWidget(), screen.get());
    EXPECT_EQ(child->geometry(), screen->rect());
    screen.reset();
    // The accepted state drops only after the host has answered false, so the list is complete
    // when it is compared.
    spinUntil([] { return !ScreenSecurityService::acceptedSecure(); });
    EXPECT_EQ(channel->enabledValues(), QList<bool>({true, false}));
}

} // namespace

#include "screen_security_test.moc"
