// Shared main of every test executable: an offscreen QApplication, isolated settings and
// standard paths, then GoogleTest.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(qEnvironmentVariable("CORVANE_TEST_AREA", QStringLiteral("tests")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
