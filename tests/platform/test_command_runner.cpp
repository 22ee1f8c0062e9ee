// Starting programs without a shell: detached, and run with captured output under a bounded wait.
#include "platform/command_runner.h"
#include "platform/url_opener.h"

#include "tests/platform/fake_command_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// Waits, with a generous deadline, for a file a detached program writes.
bool WaitForFile(const QString& strPath) {
    // Polls the path every 20 ms for up to 20 seconds, because a detached program gives no exit to
    // wait on; false means the file never appeared in time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (QFileInfo::exists(strPath))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// printf's format takes the next two arguments verbatim, so the output shows each argument
// bracketed exactly as it was passed.
TEST(ProcessCommandRunnerTest, CaptureKeepsArgumentsWhole) {
    CProcessCommandRunner runner;
    QByteArray output;
    // Shell syntax in an argument is passed on as text, never expanded.
    ASSERT_TRUE(runner.RunAndCapture("printf", {"[%s][%s]", "a b; echo x", "$(id)"}, 10000, output));
    EXPECT_EQ(output, QByteArray("[a b; echo x][$(id)]"));
}

TEST(ProcessCommandRunnerTest, CaptureFailsOnNonZeroExit) {
    CProcessCommandRunner runner;
    // The buffer starts non-empty so the test shows that a failed run clears it instead of leaving
    // old data behind.
    QByteArray output = "stale";
    EXPECT_FALSE(runner.RunAndCapture("false", {}, 10000, output));
    EXPECT_TRUE(output.isEmpty());
}

TEST(ProcessCommandRunnerTest, CaptureFailsForMissingProgram) {
    CProcessCommandRunner runner;
    QByteArray output;
    EXPECT_FALSE(runner.RunAndCapture("roamdock-no-such-program", {}, 10000, output));
}

TEST(ProcessCommandRunnerTest, CaptureGivesUpOnAHangingProgram) {
    CProcessCommandRunner runner;
    QByteArray output;
    // The 200 ms limit runs out long before the 30-second sleep ends, so the run must report
    // failure instead of waiting.
    EXPECT_FALSE(runner.RunAndCapture("sleep", {"30"}, 200, output));
}

TEST(ProcessCommandRunnerTest, CaptureGetsNoStandardInput) {
    CProcessCommandRunner runner;
    QByteArray output;
    // cat would wait forever on an inherited terminal; on /dev/null it ends at once with nothing.
    ASSERT_TRUE(runner.RunAndCapture("cat", {}, 10000, output));
    EXPECT_TRUE(output.isEmpty());
}

TEST(ProcessCommandRunnerTest, DetachedStartRunsWithoutShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CProcessCommandRunner runner;
    // Run through a shell, this name would split at the space and the semicolon and start a second
    // touch that creates "c"; the test expects one file with the whole name and no "c".
    const QString strOdd = dir.filePath("a b;touch c");
    ASSERT_TRUE(runner.StartWatched("touch", {strOdd}, {}));
    ASSERT_TRUE(WaitForFile(strOdd));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("c")));
}

TEST(ProcessCommandRunnerTest, DetachedStartHasNullStreamsAndOwnSession) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CProcessCommandRunner runner;
    const QString strOut = dir.filePath("streams");
    // The shell reports its own descriptors and session before it redirects anything.
    const QString strScript =
        QStringLiteral("i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); "
                       "e=$(readlink /proc/$$/fd/2); s=$(ps -o sid= -p $$ | tr -d ' '); "
                       "[ \"$s\" != \"$2\" ] && n=own || n=shared; "
                       "printf '%s %s %s %s' \"$i\" \"$o\" \"$e\" \"$n\" > \"$1.tmp\"; "
                       "mv \"$1.tmp\" \"$1\"");
    // After the script, "sh" becomes $0, the output path $1 and this test's session id $2. The
    // script writes to a .tmp file and renames it, so WaitForFile only sees the finished contents.
    ASSERT_TRUE(runner.StartWatched("sh", {"-c", strScript, "sh", strOut, QString::number(getsid(0))}, {}));
    ASSERT_TRUE(WaitForFile(strOut));
    QFile file(strOut);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("/dev/null /dev/null /dev/null own"));
}

TEST(ProcessCommandRunnerTest, DetachedStartOfMissingProgramFails) {
    CProcessCommandRunner runner;
    EXPECT_FALSE(runner.StartWatched("roamdock-no-such-program", {}, {}));
}

// ---- the URL opener's command line

TEST(XdgUrlOpenerTest, StartsXdgOpenWithTheUrlAsOneArgument) {
    CRecordingCommandRunner runner;
    CXdgUrlOpener opener(runner);
    // The handler is empty, so only the recorded command line is checked, not any exit.
    EXPECT_TRUE(opener.OpenUrlWatched("smb://10.0.0.2/", {}));
    const auto vecCalls = runner.Calls();
    ASSERT_EQ(vecCalls.size(), 1u);
    EXPECT_TRUE(vecCalls[0].bDetached);
    EXPECT_EQ(vecCalls[0].listArgv, (QStringList{"xdg-open", "smb://10.0.0.2/"}));
}

TEST(XdgUrlOpenerTest, RefusesWhatXdgOpenWouldReadAsAnOption) {
    CRecordingCommandRunner runner;
    CXdgUrlOpener opener(runner);
    // An argument starting with "-" and an empty URL are both refused before anything is run,
    // which the empty call list below confirms.
    EXPECT_FALSE(opener.OpenUrlWatched("--manual", {}));
    EXPECT_FALSE(opener.OpenUrlWatched("", {}));
    EXPECT_TRUE(runner.Calls().empty());
}

TEST(XdgUrlOpenerTest, ReportsAFailedStart) {
    CRecordingCommandRunner runner;
    // Makes the fake's StartWatched return false, so the opener's result must follow the runner's.
    runner.m_bStartResult = false;
    CXdgUrlOpener opener(runner);
    EXPECT_FALSE(opener.OpenUrlWatched("http://10.0.0.2", {}));
}

// ---- watched programs: how they ended reaches the handler

struct WatchCase {
    const char* pszName;
    const char* pszProgram;
    QStringList listArgs;
    bool bStarts;
    int nExitCode;
};

class WatchedStartTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchedStartTest, ReportsTheExitOnce) {
    const WatchCase& c = GetParam();
    CProcessCommandRunner runner;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> vecExits;
    const bool bStarted =
        runner.StartWatched(QString::fromUtf8(c.pszProgram), c.listArgs, [&](int nExitCode) {
            std::lock_guard<std::mutex> guard(lock);
            vecExits.push_back(nExitCode);
            changed.notify_all();
        });
    ASSERT_EQ(bStarted, c.bStarts);
    std::unique_lock<std::mutex> guard(lock);
    // A start that fails must never reach the handler, so no exit may have been recorded.
    if (!c.bStarts) {
        EXPECT_TRUE(vecExits.empty());
        return;
    }
    // Waits up to 20 seconds for the first exit, then expects exactly the one code listed for the
    // case.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return !vecExits.empty(); }));
    EXPECT_EQ(vecExits, std::vector<int>{c.nExitCode});
}

// A process killed by a signal is expected to report -1. "read x" meets end of input on a null
// standard input and exits 5 instead of hanging. The missing and empty programs must fail to
// start.
const WatchCase kWatchCases[] = {
    {"Success", "true", {}, true, 0},
    {"Failure", "false", {}, true, 1},
    {"ExitCode", "sh", {"-c", "exit 7"}, true, 7},
    {"KilledBySignal", "sh", {"-c", "kill -9 $$"}, true, -1},
    {"NoStandardInput", "sh", {"-c", "read x; exit 5"}, true, 5},
    {"MissingProgram", "roamdock-no-such-program", {}, false, 0},
    {"EmptyProgram", "", {}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Programs, WatchedStartTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase>& paramInfo) {
                             // The case name becomes the test's name, so each name must be unique
                             // and valid as a gtest name.
                             return paramInfo.param.pszName;
                         });

} // namespace
