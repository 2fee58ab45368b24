/*
 * Exercises the engine's view, root widget, plugin registry and error hooks with real Qt widgets
 * under GoogleTest. The widget tests build an Engine on the stack, hand its view to a QMainWindow
 * and spin the event loop, because paint and expose events arrive through that loop before a count
 * can be read. The error test needs the process to run on an EngineApplication, and it resets the
 * static hooks before and after itself so that its lambda does not outlive it.
 */
#include "engine/engine.h"
#include "engine/engine_application.h"
#include "engine/engine_error_hooks.h"
#include "support/coro.h"

#include <QMainWindow>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace corvane::probe {
// Sits in a nested namespace so that the type-name tests have something to strip:
// corvane::probe::StateError has to come out as StateError.
struct StateError : std::logic_error {
    using std::logic_error::logic_error;
};
} // namespace corvane::probe

namespace {

// Counts its paints, so a test can tell a paint from a shown frame, and fills itself with one
// colour that can be looked up in a picture of the window.
class Painted : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), QColor(0x07, 0x0B, 0x14));
    }
};

TEST(Engine, FirstFrameIsAnnouncedOnceAfterARealPaint)
{
    // The window is declared before the engine and so destroyed after it; by then the window owns
    // the view through setCentralWidget.
    QMainWindow window;
    Engine engine;
    window.setCentralWidget(engine.view());
    auto* root = new Painted;
    engine.setRootWidget(root);
    QSignalSpy frames(&engine, &Engine::firstFrameRendered);
    window.resize(360, 640);

    // A picture taken off screen paints the root but shows nothing in the window.
    root->grab();
    // Gives a queued announcement time to arrive. Without the wait, a signal sent too early could
    // still come after the zero count was read.
    spinFor(20ms);
    EXPECT_GT(root->paints, 0);
    EXPECT_EQ(frames.count(), 0);
    EXPECT_FALSE(engine.hasRenderedFirstFrame());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(spinUntil([&] { return frames.count() > 0; }));
    EXPECT_TRUE(engine.hasRenderedFirstFrame());
    // (180, 320) is the middle of the 360 by 640 window, so the root's colour there shows that the
    // root fills the window through the engine's view.
    EXPECT_EQ(window.grab().toImage().pixelColor(180, 320), QColor(0x07, 0x0B, 0x14));

    root->update();
    window.resize(400, 700);
    spinFor(30ms);
    EXPECT_EQ(frames.count(), 1);
}

TEST(Engine, ARootReplacedBeforeTheFirstFrameStillAnnouncesIt)
{
    QMainWindow window;
    Engine engine;
    window.setCentralWidget(engine.view());
    // A QPointer turns null when its widget is deleted, which is how the test sees that the engine
    // disposed of the replaced root.
    QPointer<QWidget> first = new Painted;
    engine.setRootWidget(first);
    auto* second = new Painted;
    engine.setRootWidget(second);
    QSignalSpy frames(&engine, &Engine::firstFrameRendered);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return frames.count() == 1; }));
    // Carries out pending deleteLater calls now; a plain turn of the event loop may leave them
    // waiting, and the null check below would then fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(engine.rootWidget(), second);
}

TEST(Engine, TheViewGoesWithTheEngineUnlessTheHostAdoptedIt)
{
    QPointer<QWidget> loose;
    {
        Engine engine;
        loose = engine.view();
    }
    EXPECT_TRUE(loose.isNull());
    QMainWindow window;
    QPointer<QWidget> adopted;
    {
        Engine engine;
        adopted = engine.view();
        // setCentralWidget gives the view a new owner, so the engine's destructor at the end of
        // this block has to leave it alone.
        window.setCentralWidget(adopted);
    }
    EXPECT_FALSE(adopted.isNull());
}

TEST(PluginRegistry, KeepsTheOrderOfRegistration)
{
    Engine engine;
    PluginRegistry& plugins = engine.plugins();
    for (const char* name : {"SecureStorePlugin", "PreferencesPlugin", "UrlLauncherPlugin"}) {
        PluginRegistrar& registrar = plugins.registrarFor(QString::fromLatin1(name));
        EXPECT_EQ(registrar.name(), QString::fromLatin1(name));
        EXPECT_EQ(&registrar.messenger(), &engine.hostMessenger());
    }
    // Looking up a known name returns the existing registrar. The list below therefore still has
    // three entries, with PreferencesPlugin in second place.
    PluginRegistrar& again = plugins.registrarFor(QStringLiteral("PreferencesPlugin"));
    EXPECT_EQ(&again, &plugins.registrarFor(QStringLiteral("PreferencesPlugin")));
    EXPECT_EQ(plugins.registeredNames(),
              QStringList({QStringLiteral("SecureStorePlugin"), QStringLiteral("PreferencesPlugin"), QStringLiteral("UrlLauncherPlugin")}));
    EXPECT_TRUE(plugins.hasPlugin(QStringLiteral("UrlLauncherPlugin")));
    EXPECT_FALSE(plugins.hasPlugin(QStringLiteral("ClipboardPlugin")));
}

// Throws with a recognisable message, so the test can check that the reported text holds the type
// and the context but not the message.
class Throwing : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw probe::StateError("private key 0x4c0883a69102937d6231471b5dbb6204fe512961708279f3d8c0d2c2a09b0a9e"); }
};

TEST(EngineApplication, AnEventHandlerExceptionReachesTheFrameworkHook)
{
    ASSERT_NE(qobject_cast<EngineApplication*>(QCoreApplication::instance()), nullptr);
    EngineErrorHooks::resetForTesting();
    QStringList seen;
    EngineErrorHooks::setFrameworkHook([&seen](std::exception_ptr error, const QString& context) {
        seen.append(exceptionTypeName(error) + u'|' + context);
    });
    Throwing widget;
    widget.resize(100, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::mouseClick(&widget, Qt::LeftButton);
    QTest::mouseClick(&widget, Qt::LeftButton);
    // A click sends a press and a release, and just the press handler throws, so two clicks make
    // two entries. The second entry also shows that delivery goes on after a throw.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("StateError|while delivering MouseButtonPress to")));
    EXPECT_FALSE(seen[0].contains(QStringLiteral("4c0883")));
    EngineErrorHooks::resetForTesting();
}

TEST(EngineErrorHooks, TypeNamesDropTheirNamespacesOnly)
{
    // Throws the argument with its own type and reads it back through current_exception(), the
    // same kind of handle the framework hook receives.
    auto name = [](auto&& thrown) {
        try {
            throw thrown;
        } catch (...) {
            return exceptionTypeName(std::current_exception());
        }
    };
    EXPECT_EQ(name(probe::StateError("x")), QStringLiteral("StateError"));
    EXPECT_EQ(name(std::runtime_error("x")), QStringLiteral("runtime_error"));
    EXPECT_EQ(name(42), QStringLiteral("int"));
    // A null exception_ptr has no type to name; the result is the fixed word Object.
    EXPECT_EQ(exceptionTypeName(nullptr), QStringLiteral("Object"));
}

} // namespace
