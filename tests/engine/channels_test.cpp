/*
 * Exercises method and event channels across one in-process Engine, whose host and app messengers
 * are the two ends of a connection. A handler set on one end answers calls made from the other,
 * with success, an error or "not implemented". When a handler throws, the caller gets a general
 * error while the exception itself goes to the dispatcher hook. The fixture records the type names
 * that reach that hook, so a test can check both what was answered and what was reported.
 */
#include "engine/engine.h"
#include "engine/engine_error_hooks.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/standard_message_codec.h"
#include "support/await.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvane;
using corvane::test::await;

namespace {

class Channels : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineErrorHooks::resetForTesting();
        // The hook captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        EngineErrorHooks::setDispatcherHook([this](std::exception_ptr error) {
            dispatcherErrors.append(exceptionTypeName(error));
            // True tells the engine that the error has been dealt with.
            return true;
        });
    }
    void TearDown() override { EngineErrorHooks::resetForTesting(); }

    Engine engine;
    QStringList dispatcherErrors;
};

// Thrown with secret-looking text, to show that none of that text crosses to the calling side.
struct SecretLeak : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One handler plays every outcome, and the table pairs each method with the answer the caller must
// see and whether the dispatcher hook hears of it.
TEST_F(Channels, CallsAreAnsweredSuccessErrorOrNotImplemented)
{
    MethodChannel host(engine.hostMessenger(), QStringLiteral("corvane/test"));
    MethodChannel app(engine.appMessenger(), QStringLiteral("corvane/test"));
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("echo")) co_return MethodResult::success(call.arguments);
        if (call.method == QLatin1String("refuse")) {
            co_return MethodResult::error(QStringLiteral("denied"), QStringLiteral("No."), QVariantMap{{QStringLiteral("n"), qint64(1)}});
        }
        if (call.method == QLatin1String("leak")) throw SecretLeak("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
        // The handler returns normally here, but a QDateTime cannot be encoded. The failure arises
        // while the reply is prepared, and the caller sees the same error as for a throwing
        // handler.
        if (call.method == QLatin1String("badValue")) co_return MethodResult::success(QDateTime::currentDateTimeUtc());
        // An unknown method is an ordinary answer, not a failure, so the hook must stay silent for
        // it.
        co_return MethodResult::notImplemented();
    });

    const QVariantMap args{{QStringLiteral("enabled"), true}, {QStringLiteral("ids"), QVariantList{qint64(1), qint64(56)}}};
    struct Case {
        QString method;
        MethodResult expected;
        bool reachesDispatcher;
    };
    const Case cases[] = {
        {QStringLiteral("echo"), MethodResult::success(args), false},
        {QStringLiteral("refuse"), MethodResult::error(QStringLiteral("denied"), QStringLiteral("No."), QVariantMap{{QStringLiteral("n"), qint64(1)}}), false},
        {QStringLiteral("other"), MethodResult::notImplemented(), false},
        // The text stays on the serving side.
        {QStringLiteral("leak"), MethodResult::error(QStringLiteral("error"), QStringLiteral("The handler failed.")), true},
        {QStringLiteral("badValue"), MethodResult::error(QStringLiteral("error"), QStringLiteral("The handler failed.")), true},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the count below belongs to this call alone.
        dispatcherErrors.clear();
        const MethodResult result = await(app.invokeMethod(c.method, args));
        EXPECT_EQ(result, c.expected) << c.method.toStdString();
        EXPECT_EQ(dispatcherErrors.size(), c.reachesDispatcher ? 1 : 0) << c.method.toStdString();
    }
    EXPECT_EQ(await(app.invokeMethod(QStringLiteral("leak"))).errorMessage.contains(QStringLiteral("abandon")), false);
}

// A missing handler is answered like an unknown method: the call completes, and nothing is
// reported as an error.
TEST_F(Channels, ACallWithoutHandlerIsNotImplemented)
{
    MethodChannel app(engine.appMessenger(), QStringLiteral("corvane/screen_security"));
    EXPECT_TRUE(await(app.invokeMethod(QStringLiteral("setSecure"), QVariantMap{{QStringLiteral("enabled"), true}})).isNotImplemented());

    // A handler on the same side serves the other side only.
    MethodChannel sameSide(engine.appMessenger(), QStringLiteral("corvane/screen_security"));
    // Set on the messenger that also sends the call. If handlers were looked up on the sender's
    // own side, the next call would succeed.
    sameSide.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(); });
    EXPECT_TRUE(await(app.invokeMethod(QStringLiteral("setSecure"))).isNotImplemented());
    // An empty handler takes the registration away again.
    sameSide.setMethodCallHandler({});
    EXPECT_TRUE(dispatcherErrors.isEmpty());
}

// The counterpart of a reply that cannot be encoded: here the caller itself is at fault, so the
// exception is thrown to it instead of being turned into a result.
TEST_F(Channels, ArgumentsThatAreNotPlainAreRefusedBeforeSending)
{
    MethodChannel host(engine.hostMessenger(), QStringLiteral("corvane/test"));
    int calls = 0;
    host.setMethodCallHandler([&calls](MethodCall) -> QCoro::Task<MethodResult> {
        ++calls;
        co_return MethodResult::success();
    });
    MethodChannel app(engine.appMessenger(), QStringLiteral("corvane/test"));
    EXPECT_THROW(await(app.invokeMethod(QStringLiteral("x"), QDateTime::currentDateTimeUtc())), CodecError);
    // Zero calls show that encoding failed before anything was sent.
    EXPECT_EQ(calls, 0);
}

TEST_F(Channels, MalformedBytesOnAChannelAreAnsweredNotThrown)
{
    MethodChannel host(engine.hostMessenger(), QStringLiteral("corvane/test"));
    host.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(); });
    // Sent through the messenger directly, since a MethodChannel would encode the call properly
    // and these bytes could not get through.
    const std::optional<QByteArray> reply = await(engine.appMessenger().send(QStringLiteral("corvane/test"), QByteArray::fromHex("07ffffff")));
    // The optional tells a reply from no reply; a call that cannot be read must still get one, so
    // that the sender is not left waiting.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(*reply).errorCode, QStringLiteral("malformed_call"));

    // And a reply that is not an envelope reads as an error, not as success.
    engine.hostMessenger().setMessageHandler(QStringLiteral("corvane/garbage"), [](QByteArray) -> QCoro::Task<QByteArray> {
        co_return QByteArray::fromHex("0501000000");
    });
    MethodChannel app(engine.appMessenger(), QStringLiteral("corvane/garbage"));
    // Both directions have their own code: malformed_call for an unreadable request,
    // malformed_reply for an unreadable answer.
    EXPECT_EQ(await(app.invokeMethod(QStringLiteral("x"))).errorCode, QStringLiteral("malformed_reply"));
}

TEST_F(Channels, EventsFlowFromListenUntilCancel)
{
    EventChannel host(engine.hostMessenger(), QStringLiteral("corvane/deep_links/events"));
    // Shared, so the host can keep the sink after the listen handler returns and still hold it
    // once the listener has cancelled.
    std::shared_ptr<EventSink> sink;
    QVariantList cancelled;
    host.setStreamHandler({[&sink](const QVariant&, std::shared_ptr<EventSink> s) { sink = std::move(s); },
                           [&cancelled](const QVariant& args) { cancelled.append(args); }});

    EventChannel app(engine.appMessenger(), QStringLiteral("corvane/deep_links/events"));
    QVariantList events;
    QStringList errors;
    // The three callbacks are for events, errors and the end of the stream; the last is left empty
    // because this stream is cancelled, not ended.
    ASSERT_TRUE(await(app.listen({[&events](const QVariant& e) { events.append(e); },
                                  [&errors](const QString& code, const QString&, const QVariant&) { errors.append(code); },
                                  {}}))
                    .isSuccess());
    ASSERT_TRUE(sink);
    sink->success(QStringLiteral("wc:abc@2"));
    // An error does not end the stream: the link sent after it still arrives.
    sink->error(QStringLiteral("bad_link"));
    sink->success(QStringLiteral("corvaneevm:ref?code=X"));
    EXPECT_EQ(events, QVariantList({QStringLiteral("wc:abc@2"), QStringLiteral("corvaneevm:ref?code=X")}));
    EXPECT_EQ(errors, QStringList({QStringLiteral("bad_link")}));

    EXPECT_TRUE(await(app.cancel(QStringLiteral("bye"))).isSuccess());
    // The argument given to cancel() is handed on to the host's cancel handler.
    EXPECT_EQ(cancelled, QVariantList({QStringLiteral("bye")}));
    EXPECT_FALSE(sink->isActive());
    // Allowed on a sink that is no longer active: the event is dropped, and the count stays at 2.
    sink->success(QStringLiteral("after cancel"));
    EXPECT_EQ(events.size(), 2);
}

TEST_F(Channels, EndOfStreamAndRefusedListens)
{
    EventChannel host(engine.hostMessenger(), QStringLiteral("corvane/events"));
    std::shared_ptr<EventSink> sink;
    // Read by the listen handler at each call, so one host can first accept and later refuse.
    bool failListen = false;
    host.setStreamHandler({[&](const QVariant&, std::shared_ptr<EventSink> s) {
                               if (failListen) throw std::runtime_error("no stream");
                               sink = std::move(s);
                           },
                           {}});
    EventChannel app(engine.appMessenger(), QStringLiteral("corvane/events"));
    int done = 0;
    ASSERT_TRUE(await(app.listen({{}, {}, [&done] { ++done; }})).isSuccess());
    sink->endOfStream();
    // Ending twice is harmless; the listener hears of the end once, so done stays at 1.
    sink->endOfStream();
    EXPECT_EQ(done, 1);

    failListen = true;
    const MethodResult refused = await(app.listen({{}, {}, [&done] { ++done; }}));
    EXPECT_EQ(refused.errorCode, QStringLiteral("error"));
    // A listen handler that throws is treated like a method handler that throws: an error for the
    // caller and one report to the hook, under the type name without its namespace.
    EXPECT_EQ(dispatcherErrors, QStringList({QStringLiteral("runtime_error")}));

    EventChannel nobody(engine.appMessenger(), QStringLiteral("corvane/nobody"));
    EXPECT_TRUE(await(nobody.listen({})).isNotImplemented());
    // A refused listen must not leave the app's own event handler registered on the channel.
    EXPECT_FALSE(engine.appMessenger().hasMessageHandler(QStringLiteral("corvane/nobody")));
}

} // namespace
