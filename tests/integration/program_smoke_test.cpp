// The real program, started as a user would on a desktop of its own: it opens its window,
// takes links from its command line and from a second launch, and keeps its frame.
#include "support/build_paths.h"
#include "program_under_x.h"

#include "core/referral/referral_service.h"
#include "settings_preferences_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kTitle = QStringLiteral("Corvane");

// Gives an empty list while the preferences file does not exist yet or holds no such key, so a
// polling caller just tries again. A new store is opened on each call, because another process
// writes the file while the test runs.
QStringList usedCodes(const PrivateProfile& profile)
{
    if (!QFileInfo::exists(profile.preferencesFile())) return {};
    return SettingsPreferencesStore(profile.preferencesFile()).getStringList(ReferralService::kUsedCodesKey).value_or(QStringList{});
}

void savePicture(const QImage& image, const QString& name)
{
    const QString dir = (corvane::test::testOutputDir() + QStringLiteral("/integration"));
    QDir().mkpath(dir);
    image.save(dir + u'/' + name + QStringLiteral(".png"));
}

// Unmapped windows with the title are left out here, while `windowsTitled` counts them too.
int viewableCount(const XClient& x)
{
    int n = 0;
    for (quint32 w : x.windowsTitled(kTitle)) n += x.isViewable(w) ? 1 : 0;
    return n;
}

/// Ends the program the way a session does and waits for it.
bool terminate(XClient& x, quint32 window, QProcess& process)
{
    // The signal goes to the process id the window itself names. With a session, the QProcess is
    // the wrapper around the program (`dbus-run-session`), so signalling that one would not test
    // how the program ends. The wait is still on the wrapper, which finishes after the program and
    // passes on its exit code.
    const std::optional<qint64> pid = x.pid(window);
    if (!pid) return false;
    ::kill(pid_t(*pid), SIGTERM);
    return process.waitForFinished(60000);
}

// Holds one X server and one profile for all launches of a test, so that later launches find the
// settings and the running instance of earlier ones.
class ProgramSmoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(programPath()).isExecutable()) GTEST_FAIL() << "no program at " << programPath().toStdString();
        ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
        ASSERT_TRUE(profile.isValid());
    }
    // Runs after a failed assertion as well, so a program left running by an early return is
    // killed before the profile and the server go away.
    void TearDown() override
    {
        for (auto& p : processes) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(10000);
        }
    }

    // The reference stays valid when later launches grow the vector: growth moves the unique
    // pointers, not the processes they own.
    QProcess& start(const QStringList& arguments, bool session)
    {
        processes.push_back(startProgram(profile, xvfb.display(), arguments, session));
        return *processes.back();
    }

    // Members are destroyed in reverse order: the processes first, then the home they write to,
    // then the server they draw on.
    XvfbServer xvfb;
    PrivateProfile profile;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ProgramSmoke, OpensItsWindowTakesLinksFromBothLaunchesAndKeepsItsFrame)
{
    XClient x(xvfb.display());
    ASSERT_TRUE(x.isConnected());

    // First launch, opened by a link.
    QElapsedTimer sinceSpawn;
    // The clock starts before the launch, so the wrappers' own start, and the network probe if it
    // has not run yet, count towards the 5000 ms limit.
    sinceSpawn.start();
    QProcess& first = start({QStringLiteral("corvaneevm://ref/SMOKE1")}, true);
    std::optional<quint32> window;
    QImage frame;
    // The wait also ends with true when the program has exited, to fail at once instead of after
    // 90 s. So `shown` alone proves nothing, and the state is asserted before it.
    const bool shown = waitUntil([&] {
        if (first.state() == QProcess::NotRunning) return true;
        window = x.viewableWindow(kTitle);
        if (!window) return false;
        // The last grabbed frame is kept outside the lambda, so the picture saved below is the
        // very one that passed `isPainted`.
        frame = x.grab(*window);
        return isPainted(frame);
    }, 90s);
    const qint64 paintedAfterMs = sinceSpawn.elapsed();
    ASSERT_EQ(first.state(), QProcess::Running) << "the program ended at start, exit code " << first.exitCode();
    ASSERT_TRUE(shown && window) << "no painted window titled Corvane within 90 s";
    savePicture(frame, QStringLiteral("program_first_window"));
    EXPECT_LE(paintedAfterMs, 5000) << "the window was mapped and painted only " << paintedAfterMs
                                    << " ms after the program was started (limit 5000 ms)";
    // The icon is decoded after the first frame and reaches the window system soon after.
    const QList<QSize> iconSizes{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_TRUE(waitUntil([&] { return x.iconSizes(*window) == iconSizes; }, 30s))
        << "icon sizes: " << x.iconSizes(*window).size();
    const QRect firstFrame = x.geometry(*window);
    // On the default 1600x1000 screen the middle is (800, 500). A QRect 1100 wide at x = 250 has
    // its integer centre at 799, hence the small tolerance across. The 40 pixels down allow a top
    // edge from 71 to 151.
    EXPECT_EQ(firstFrame.size(), QSize(1100, 780));
    EXPECT_NEAR(firstFrame.center().x(), 800, 2);
    EXPECT_NEAR(firstFrame.center().y(), 500, 40);
    EXPECT_TRUE(waitUntil([&] { return usedCodes(profile) == QStringList{QStringLiteral("SMOKE1")}; }, 30s))
        << usedCodes(profile).join(u',').toStdString();

    // A second launch hands its link over, maps nothing and ends at once.
    const qsizetype windowsBefore = x.windowsTitled(kTitle).size();
    // Runs in the same profile and on the same display as the first launch, which is still
    // running, but without a session of its own.
    QProcess& second = start({QStringLiteral("app://ref/SMOKE2")}, false);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The lists are compared in order: the second code must be added after the first, not replace
    // it.
    EXPECT_TRUE(waitUntil([&] { return usedCodes(profile) == QStringList({QStringLiteral("SMOKE1"), QStringLiteral("SMOKE2")}); }, 30s))
        << usedCodes(profile).join(u',').toStdString();
    // Two counts are needed: this one finds a second window on show, the next one also finds a
    // window that was created but never mapped.
    EXPECT_EQ(viewableCount(x), 1);
    EXPECT_EQ(x.windowsTitled(kTitle).size(), windowsBefore) << "the second launch made a window";

    // The user moves the window; the session then ends the program.
    const QPoint moved(123, 77);
    x.move(*window, moved);
    // Each poll opens the settings anew to see what the other process has written. Waiting here,
    // before the program is ended, shows that the frame is saved while it runs and not just on
    // exit.
    ASSERT_TRUE(waitUntil([&] {
        QSettings runner(profile.runnerSettingsFile(), QSettings::IniFormat);
        return runner.value(QStringLiteral("MainFlutterWindow/geometry")).toRect().topLeft() == moved;
    }, 30s)) << "the moved frame was not saved";
    ASSERT_TRUE(terminate(x, *window, first));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // The next run comes back where the window was left.
    QProcess& third = start({}, true);
    std::optional<quint32> again;
    // As in the first launch, an early exit ends the wait; if no window was seen by then, `again`
    // is empty and the assertion below fails.
    ASSERT_TRUE(waitUntil([&] {
        if (third.state() == QProcess::NotRunning) return true;
        again = x.viewableWindow(kTitle);
        return again && isPainted(x.grab(*again));
    }, 90s));
    ASSERT_TRUE(again);
    // Top-level windows are children of the root here, so this position is in screen coordinates
    // and can be compared with the one given to `move`.
    EXPECT_EQ(x.geometry(*again).topLeft(), moved);
    EXPECT_EQ(x.geometry(*again).size(), QSize(1100, 780));
    ASSERT_TRUE(terminate(x, *again, third));
    EXPECT_EQ(third.exitCode(), 0);
    // The third run had no link: it must keep the two stored codes and add none.
    EXPECT_EQ(usedCodes(profile).size(), 2);
}

// Uses no fixture, because the fixture's server has the default large screen. The 1100x780 window
// of the other test cannot fit on this one, so the program has to choose a smaller size.
TEST(ProgramOnASmallScreen, ItsFirstWindowFitsA760By640Screen)
{
    if (!QFileInfo(programPath()).isExecutable()) GTEST_FAIL() << "no program at " << programPath().toStdString();
    // No window manager here: the available area is the whole screen.
    const QRect screen(0, 0, 760, 640);
    XvfbServer xvfb(screen.size());
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    PrivateProfile profile;
    ASSERT_TRUE(profile.isValid());
    XClient x(xvfb.display());
    ASSERT_TRUE(x.isConnected());

    // Declared after the server and the profile, so on an early return the process is destroyed,
    // and thereby killed, before either of them.
    std::unique_ptr<QProcess> program = startProgram(profile, xvfb.display(), {}, true);
    std::optional<quint32> window;
    QImage frame;
    const bool shown = waitUntil([&] {
        if (program->state() == QProcess::NotRunning) return true;
        window = x.viewableWindow(kTitle);
        if (!window) return false;
        frame = x.grab(*window);
        return isPainted(frame);
    }, 90s);
    ASSERT_EQ(program->state(), QProcess::Running) << "the program ended at start, exit code " << program->exitCode();
    ASSERT_TRUE(shown && window) << "no painted window titled Corvane within 90 s";
    savePicture(frame, QStringLiteral("program_on_760x640_screen"));
    const QRect geometry = x.geometry(*window);
    EXPECT_TRUE(screen.contains(geometry)) << "the window lies at " << geometry.x() << "," << geometry.y() << " "
                                           << geometry.width() << "x" << geometry.height() << ", past the screen's edges";
    // Room is left above it for the title bar a window manager adds.
    EXPECT_GE(geometry.top(), 32);
    // With the top at 32 or lower and the bottom on the screen, at most 640 - 32 = 608 pixels of
    // height remain, so a height from 560 to 608 passes. Across, 720 to 760 does.
    EXPECT_GE(geometry.width(), 720);
    EXPECT_GE(geometry.height(), 560);
    ASSERT_TRUE(terminate(x, *window, *program));
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
