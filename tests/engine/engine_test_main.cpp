// This area's own main: App runs on the engine's application object here, so the tests see
// what the program's event delivery does with an exception (the shared main's plain
// application object would let it unwind into the event loop).
#include "engine/engine_application.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    corvane::EngineApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(qEnvironmentVariable("CORVANE_TEST_AREA", QStringLiteral("engine")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
