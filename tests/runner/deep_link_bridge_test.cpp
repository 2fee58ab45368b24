/*
 * Tests how DeepLinkBridge carries links from the host side to App over a method channel and an
 * event channel. The fixture configures the bridge with the engine's host messenger, while its
 * helpers call from the app messenger, so links cross the engine's channels. A link handled before
 * the first fetch becomes the initial link, and getInitialLink hands it out once. Other links go
 * out as events, or wait in a bounded queue until App listens. Events arrive later than handle()
 * returns, so tests spin until the expected number is there.
 */
#include "deep_link_bridge.h"

#include "engine/engine.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "support/coro.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

/// The bridge on an engine's host side, with App's end of both channels.
class DeepLinkBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge = std::make_unique<DeepLinkBridge>();
        bridge->configure(engine.hostMessenger());
    }

    // Fetching uses the initial link up, so each call changes the state of the bridge, even one
    // made just to check a value.
    MethodResult getInitialLink()
    {
        MethodChannel channel(engine.appMessenger(), QStringLiteral("corvane/deep_links"));
        return await(channel.invokeMethod(QStringLiteral("getInitialLink")));
    }
    void listen()
    {
        EventChannel channel(engine.appMessenger(), QStringLiteral("corvane/deep_links/events"));
        EventChannel::Listener listener;
        listener.onEvent = [this](const QVariant& v) { events.append(v.toString()); };
        listener.onError = [this](const QString& code, const QString&, const QVariant&) { errors.append(code); };
        // A failed ASSERT here leaves only listen(), not the test that called it. The test then
        // fails at its own wait for events.
        ASSERT_TRUE(await(channel.listen(std::move(listener))).isSuccess());
    }
    void cancel()
    {
        EventChannel channel(engine.appMessenger(), QStringLiteral("corvane/deep_links/events"));
        await(channel.cancel());
    }

    // Declared before the bridge so that it is destroyed after it, since the bridge was configured
    // with this engine's messenger.
    Engine engine;
    std::unique_ptr<DeepLinkBridge> bridge;
    QStringList events;
    QStringList errors;
};

TEST_F(DeepLinkBridgeTest, TheInitialLinkIsGivenOnceThenNull)
{
    bridge->handle(QStringLiteral("corvaneevm://ref/ONE"));
    const MethodResult first = getInitialLink();
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value.toString(), QStringLiteral("corvaneevm://ref/ONE"));
    // An initial link that is already used up is a success with a null value, not an error.
    const MethodResult second = getInitialLink();
    ASSERT_TRUE(second.isSuccess());
    EXPECT_TRUE(second.value.isNull());
}

TEST_F(DeepLinkBridgeTest, AProgramStartedWithoutALinkAnswersNull)
{
    const MethodResult answer = getInitialLink();
    ASSERT_TRUE(answer.isSuccess());
    EXPECT_TRUE(answer.value.isNull());
}

TEST_F(DeepLinkBridgeTest, OtherMethodsAreNotImplementedAndASecondConfigureMakesNoChannels)
{
    MethodChannel channel(engine.appMessenger(), QStringLiteral("corvane/deep_links"));
    EXPECT_TRUE(await(channel.invokeMethod(QStringLiteral("getLatestLink"))).isNotImplemented());

    Engine other;
    // The bridge stays with its first engine. The call on the second engine finds no handler and
    // comes back as not implemented, while the first engine still answers.
    bridge->configure(other.hostMessenger());
    MethodChannel elsewhere(other.appMessenger(), QStringLiteral("corvane/deep_links"));
    EXPECT_TRUE(await(elsewhere.invokeMethod(QStringLiteral("getInitialLink"))).isNotImplemented());
    EXPECT_TRUE(getInitialLink().isSuccess());
}

TEST_F(DeepLinkBridgeTest, WhileAppListensEachLinkIsOneEventPassedAsItsText)
{
    // With the initial link already fetched, the links below can't be taken as the initial one and
    // must come as events.
    ASSERT_TRUE(getInitialLink().value.isNull());
    listen();
    // The escaped %2F has to arrive as it is. Decoding it to a slash on the way would change the
    // link and fail the comparison.
    const QString odd = QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=a%2Fb");
    bridge->handle(QStringLiteral("app://ref/A"));
    bridge->handle(odd);
    // This link goes in as a QUrl, the others as strings, and it must come out as the same text.
    bridge->handle(QUrl(QStringLiteral("bitcoin:1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2?amount=0.1")));
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, QStringList({QStringLiteral("app://ref/A"), odd, QStringLiteral("bitcoin:1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2?amount=0.1")}));
    EXPECT_TRUE(errors.isEmpty());

    // After a cancel nothing is sent; links wait for the next listener.
    cancel();
    bridge->handle(QStringLiteral("app://ref/B"));
    // An event that must not come can't be waited for, so the loop runs for 20 ms to give a wrong
    // one time to show up.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(events.size(), 3);
    listen();
    ASSERT_TRUE(spinUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events.last(), QStringLiteral("app://ref/B"));
}

TEST_F(DeepLinkBridgeTest, LinksBeforeAppListensWaitInOrderUpToSixteen)
{
    // The first is the initial link; the next ones arrive before App listens.
    bridge->handle(QStringLiteral("app://ref/INITIAL"));
    for (int i = 1; i <= 3; ++i) bridge->handle(QStringLiteral("app://ref/EARLY%1").arg(i));
    EXPECT_EQ(getInitialLink().value.toString(), QStringLiteral("app://ref/INITIAL"));
    // Fetched but not yet listening: still kept for the stream, not as a second initial link.
    bridge->handle(QStringLiteral("app://ref/EARLY4"));
    // The initial link was taken by the fetch above, and a link that arrives later doesn't refill
    // it.
    EXPECT_TRUE(getInitialLink().value.isNull());
    listen();
    ASSERT_TRUE(spinUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, QStringList({QStringLiteral("app://ref/EARLY1"), QStringLiteral("app://ref/EARLY2"),
                                   QStringLiteral("app://ref/EARLY3"), QStringLiteral("app://ref/EARLY4")}));
    EXPECT_EQ(bridge->queuedCount(), 0u);

    // A flood keeps only the newest sixteen.
    cancel();
    // The wait below counts from zero, so the four events received so far have to go first.
    events.clear();
    // Forty links into sixteen places drop the oldest 24, F0 to F23, so F24 to F39 are left in
    // order.
    for (int i = 0; i < 40; ++i) bridge->handle(QStringLiteral("app://ref/F%1").arg(i));
    EXPECT_EQ(bridge->queuedCount(), DeepLinkBridge::maxQueuedLinks);
    listen();
    ASSERT_TRUE(spinUntil([&] { return events.size() == 16; }));
    EXPECT_EQ(events.first(), QStringLiteral("app://ref/F24"));
    EXPECT_EQ(events.last(), QStringLiteral("app://ref/F39"));
}

TEST(DeepLinkBridgeShared, IsOneInstanceUntilReset)
{
    DeepLinkBridge* a = &DeepLinkBridge::shared();
    EXPECT_EQ(a, &DeepLinkBridge::shared());
    // `a` must not be used after the reset, which may end the object it points to. The next
    // shared() call has to give a bridge without channels.
    DeepLinkBridge::resetForTesting();
    EXPECT_FALSE(DeepLinkBridge::shared().isConfigured());
}

} // namespace
