#include "support/build_paths.h"
#include "single_instance.h"

#include "support/coro.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

/// Sends raw bytes to the primary and gives its answer (empty when it dropped them).
QByteArray sendRaw(const QString& path, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000)) return "no connection";
    socket.write(bytes);
    socket.flush();
    QByteArray answer;
    spinUntil([&] {
        answer += socket.readAll();
        return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
    }, 5s);
    return answer;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QStringLiteral("/run"); }
};

TEST_F(SingleInstanceTest, TheSecondLaunchHandsItsMessageToTheFirst)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.acquire(), SingleInstance::Role::primary);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QStringList received;
    ASSERT_TRUE(primary.listen([&](const QString& m) { received.append(m); }));

    SingleInstance second(folder());
    EXPECT_EQ(second.acquire(), SingleInstance::Role::secondary);
    // The second launch blocks on its own; the first answers on its loop.
    for (const QString& message : {QStringLiteral("app://ref/SECOND"), SingleInstance::activateMessage,
                                   QStringLiteral("wc:ünïcode@2?x=1")}) {
        auto sent = std::async(std::launch::async, [&] { return second.forward(message, 10s); });
        ASSERT_TRUE(spinUntil([&] { return sent.wait_for(0ms) == std::future_status::ready; }, 20s));
        EXPECT_TRUE(sent.get());
    }
    EXPECT_EQ(received, QStringList({QStringLiteral("app://ref/SECOND"), QStringLiteral("activate"), QStringLiteral("wc:ünïcode@2?x=1")}));
}

TEST_F(SingleInstanceTest, OutsideInputOverTheLimitOrNotUtf8IsDroppedUnanswered)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.acquire(), SingleInstance::Role::primary);
    primary.readTimeout = 300ms;
    QStringList received;
    ASSERT_TRUE(primary.listen([&](const QString& m) { received.append(m); }));

    const QByteArray atLimit = "app://ref/" + QByteArray(SingleInstance::maxMessageBytes - 11, 'A') + '\n';
    ASSERT_EQ(atLimit.size(), SingleInstance::maxMessageBytes);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"plain", "app://ref/OK\n", true},
        {"at the limit", atLimit, true},
        {"over the limit", QByteArray(SingleInstance::maxMessageBytes + 100, 'B') + '\n', false},
        {"not UTF-8", "app://ref/\xff\xfe\n", false},
        {"a NUL", QByteArray("app://ref/a\0b\n", 14), false},
        {"empty line", "\n", false},
        {"no line end", "app://ref/never", false},
    };
    for (const Case& c : cases) {
        const int before = received.size();
        const QByteArray answer = sendRaw(primary.socketPath(), c.bytes);
        EXPECT_EQ(answer == "ok\n", c.accepted) << c.what << ": " << answer.left(20).toStdString();
        EXPECT_EQ(received.size(), before + (c.accepted ? 1 : 0)) << c.what;
    }
    // A message beyond the limit is not even sent by a second launch.
    SingleInstance second(folder());
    EXPECT_FALSE(second.forward(QString(SingleInstance::maxMessageBytes, u'x'), 1s));
}

/// The real program, headless, in a private profile.
class LiveProgram : public SingleInstanceTest {
protected:
    void SetUp() override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder());
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(corvane::test::builtProgramPath(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(spinUntil([&] { return QFile::exists(folder() + QStringLiteral("/corvane.socket")); }, 60s));
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
    QProcess program;
};

TEST_F(LiveProgram, ARunningProgramKeepsItsLockAndAKilledOnesIsRecovered)
{
    SingleInstance second(folder());
    ASSERT_EQ(second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(second.forward(QStringLiteral("app://ref/LIVE"), 20s));

    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    SingleInstance next(folder());
    ASSERT_EQ(next.acquire(), SingleInstance::Role::primary);
    ASSERT_TRUE(next.listen([](const QString&) {}));
    EXPECT_EQ(sendRaw(next.socketPath(), "activate\n"), "ok\n");
}

TEST_F(LiveProgram, SigtermEndsItCleanly)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(SingleInstanceMessages, DecodeOnlyOneBoundedLineOfUtf8)
{
    EXPECT_EQ(SingleInstance::decodeMessage("activate\n"), QStringLiteral("activate"));
    EXPECT_EQ(SingleInstance::decodeMessage("a\nb\n"), std::nullopt);
    EXPECT_EQ(SingleInstance::decodeMessage("\xc3\x28\n"), std::nullopt);
    EXPECT_EQ(SingleInstance::decodeMessage("activate"), std::nullopt);
}

} // namespace
