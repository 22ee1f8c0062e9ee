// My Storage over fake windows, mount tables, commands and device probes: what is closed and run, in
// which order, with the pauses between, the device asked after the release, and the share opened last
// on its own thread or a notice saying why not. The real probe against loopback ports this test owns.
#include "app/storage_action.h"

#include "platform/command_runner.h"
#include "platform/desktop_windows.h"
#include "platform/mount_table.h"
#include "platform/storage_probe.h"
#include "platform/url_opener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Everything the action does, in order, as text: "close <id>", "run <argv>", "sleep <ms>", "open <url>".
class CEventLog {
public:
    /// Notifies under the lock: a waiter that then ends the test (and destroys this log) cannot do so
    /// while the share thread is still inside this call.
    void Add(const std::string& strEvent) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_vecEvents.push_back(strEvent);
        m_changed.notify_all();
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_vecEvents;
    }
    /// Waits, with a generous deadline, until nCount events starting with strPrefix were logged.
    bool WaitFor(const std::string& strPrefix, size_t nCount = 1) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] {
            size_t n = 0;
            for (const std::string& strEvent : m_vecEvents)
                n += strEvent.rfind(strPrefix, 0) == 0 ? 1u : 0u;
            return n >= nCount;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_vecEvents;
};

// Hands out the same preset window list on every call and counts the calls, so the refusal test
// can show that no window was ever listed. Closing only logs "close <id>" and leaves the list as
// it is, so a second click finds window 21 again and closes it again.
class CFakeWindows : public CDesktopWindows {
public:
    explicit CFakeWindows(CEventLog& log) : m_log(log) {}
    std::vector<DesktopWindow> ListTopLevelWindows() override {
        ++m_nListCalls;
        return m_vecWindows;
    }
    void CloseWindow(uint64_t nId) override { m_log.Add("close " + std::to_string(nId)); }

    std::vector<DesktopWindow> m_vecWindows;
    int m_nListCalls = 0;

private:
    CEventLog& m_log;
};

class CFakeMounts : public CMountTable {
public:
    // Both listing methods raise one shared call counter. With m_bGvfsListed false it reports a
    // failed listing and hands back an empty list, which the test of unlistable GVfs mounts relies
    // on.
    bool GvfsSmbLocations(QStringList& listLocations) override {
        ++m_nListCalls;
        // The caller's list is overwritten in both cases, so whatever it held before never passes
        // for a GVfs location.
        listLocations = m_bGvfsListed ? m_listGvfs : QStringList();
        return m_bGvfsListed;
    }
    std::vector<KernelMount> KernelSmbMounts() override {
        ++m_nListCalls;
        return m_vecKernel;
    }

    QStringList m_listGvfs;
    bool m_bGvfsListed = true;
    std::vector<KernelMount> m_vecKernel;
    int m_nListCalls = 0;
};

class CLoggingRunner : public CCommandRunner {
public:
    explicit CLoggingRunner(CEventLog& log) : m_log(log) {}
    /// Reports m_nExitCode at once for every program that starts.
    bool StartWatched(const QString& strProgram, const QStringList& listArgs,
                      const CommandExitHandler& fnExited) override {
        m_log.Add(("run " + (QStringList{strProgram} + listArgs).join(QLatin1Char('|'))).toStdString());
        if (!m_bStarts)
            return false;
        // The exit handler runs synchronously inside the start call, so a notice for a failed exit
        // is given before the action's next step.
        if (fnExited)
            fnExited(m_nExitCode);
        return true;
    }
    // Every capture fails after logging "capture <program>". The expected event lists are compared
    // whole, so any capture the action made would break them.
    bool RunAndCapture(const QString& strProgram, const QStringList&, int, QByteArray&) override {
        m_log.Add("capture " + strProgram.toStdString());
        return false;
    }
    bool m_bStarts = true;
    int m_nExitCode = 0;

private:
    CEventLog& m_log;
};

class CLoggingOpener : public CUrlOpener {
public:
    explicit CLoggingOpener(CEventLog& log) : m_log(log) {}
    bool OpenUrlWatched(const QString& strUrl, const CommandExitHandler& fnExited) override {
        // "open" is logged last: tests end once they see it, so nothing of the fixture may be used
        // on the share thread after it.
        const bool bStarts = m_bStarts;
        if (bStarts && fnExited)
            fnExited(m_nExitCode);
        m_log.Add("open " + strUrl.toStdString());
        return bStarts;
    }
    QString HandlerName() const override { return QStringLiteral("xdg-open"); }
    bool m_bStarts = true;
    int m_nExitCode = 0;

private:
    CEventLog& m_log;
};

/// Logs "probe <address>:<port>" and gives m_answer; with m_bHold it waits for Release first.
class CFakeProbe : public CStorageProbe {
public:
    explicit CFakeProbe(CEventLog& log) : m_log(log) {}
    // Under the lock it records the timeout, marks itself waiting and wakes WaitUntilHeld, then
    // blocks while m_bHold is set. The answer is copied before the lock is dropped. With m_bHold
    // false it passes straight through.
    PortAnswer TryConnect(const QString& strAddress, uint16_t nPort, int nTimeoutMs) override {
        PortAnswer answer;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_nTimeoutMs = nTimeoutMs;
            ++m_nWaiting;
            m_changed.notify_all();
            // The predicate form survives spurious wakeups, and it also covers a Release that came
            // before the probe started waiting.
            m_changed.wait(guard, [this] { return !m_bHold; });
            --m_nWaiting;
            answer = m_answer;
        }
        // Logged after the lock is released and after any hold, so "probe …" comes after every
        // release step and before "open".
        m_log.Add("probe " + strAddress.toStdString() + ":" + std::to_string(nPort));
        return answer;
    }
    /// Waits, with a generous deadline, until a probe is held.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return m_nWaiting > 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = false;
        m_changed.notify_all();
    }
    int TimeoutMs() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nTimeoutMs;
    }

    // Defaults to an answering device, so fixtures that never set it get as far as opening the
    // share.
    PortAnswer m_answer{true, 0};
    // Tests set this before the action starts. Release clears it and wakes a probe that is held.
    bool m_bHold = false;

private:
    CEventLog& m_log;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // The number of calls currently inside TryConnect's wait. WaitUntilHeld waits for it to be
    // above zero.
    int m_nWaiting = 0;
    // Stays -1 until a probe runs. The answering-storage test then expects 2000.
    int m_nTimeoutMs = -1;
};

DesktopWindow Window(uint64_t nId, const char* szInstance, const char* szClass, const char* szTitle) {
    DesktopWindow wnd;
    wnd.nId = nId;
    wnd.strInstance = QString::fromUtf8(szInstance);
    wnd.strClass = QString::fromUtf8(szClass);
    wnd.strTitle = QString::fromUtf8(szTitle);
    return wnd;
}

// Every mount this helper builds is of type "cifs", with the source written as //host/share.
KernelMount Mount(const char* szSource, const char* szPoint) {
    return {QString::fromUtf8(szSource), QString::fromUtf8(szPoint), QStringLiteral("cifs")};
}

class StorageActionTest : public ::testing::Test {
protected:
    // m_log is declared before the fakes that keep a reference to it, so it is built first.
    // m_services is declared last and is filled in here.
    StorageActionTest() : m_windows(m_log), m_runner(m_log), m_opener(m_log) {
        m_services.pWindows = &m_windows;
        m_services.pMounts = &m_mounts;
        m_services.pRunner = &m_runner;
        m_services.pOpener = &m_opener;
        // Pauses are logged, not slept. The tests run fast, and every pause shows up as "sleep
        // <ms>" in its place in the order.
        m_services.fnSleep = [this](int nMs) { m_log.Add("sleep " + std::to_string(nMs)); };
    }

    /// Runs the action and waits for its share thread to open something.
    std::vector<std::string> RunAndWaitForOpen(const char* szAddress) {
        // The share is opened on the action's own thread, so the call can return before "open"
        // appears. Because "open" is the opener's last act, a snapshot taken after it holds the
        // whole run.
        OpenDeviceStorage(QString::fromUtf8(szAddress), m_services);
        EXPECT_TRUE(m_log.WaitFor("open "));
        return m_log.Events();
    }

    CEventLog m_log;
    CFakeWindows m_windows;
    CFakeMounts m_mounts;
    CLoggingRunner m_runner;
    CLoggingOpener m_opener;
    StorageServices m_services;
};

TEST_F(StorageActionTest, ReleasesEverythingHeldTowardsTheDeviceThenOpensIt) {
    // Of the four windows only 11 is expected to close. Gedit's title names the device too, and
    // windows 13 and 14 belong to other hosts.
    m_windows.m_vecWindows = {
        Window(11, "org.gnome.Nautilus", "org.gnome.Nautilus", "share on 10.0.0.2"),
        Window(12, "gedit", "Gedit", "notes on 10.0.0.2"),
        Window(13, "nemo", "Nemo", "docs on 10.0.0.3"),
        Window(14, "thunar", "Thunar", "user on 10.0.0.20 - File Manager"),
    };
    m_mounts.m_listGvfs = {"smb://10.0.0.2/share/", "smb://10.0.0.3/docs/",
                           "smb://WORKGROUP;user@10.0.0.20/user/"};
    m_mounts.m_vecKernel = {Mount("//10.0.0.9/backup", "/mnt/backup"),
                            Mount("//10.0.0.2/share", "/mnt/nas share")};

    // The expected order is windows first, then the GVfs unmount, then the kernel umount, with
    // "sleep 100" after each command. The share root of the host is opened last.
    const std::vector<std::string> vecExpected = {
        "close 11",  "run gio|mount|-u|smb://10.0.0.2/share/",
        "sleep 100", "run umount|/mnt/nas share",
        "sleep 100", "open smb://10.0.0.2/",
    };
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.2"), vecExpected);
}

TEST_F(StorageActionTest, OnlyTheDevicesOwnHostIsReleased) {
    // Other servers whose addresses contain the device's, or are contained in it, keep everything.
    m_windows.m_vecWindows = {
        Window(41, "nautilus", "Nautilus", "share on 10.0.0.210"),
        Window(42, "nautilus", "Nautilus", "share on 110.0.0.21"),
        Window(43, "nautilus", "Nautilus", "home on 10.0.0.21"),
    };
    m_mounts.m_listGvfs = {"smb://10.0.0.210/share/",
                           "smb://10.0.0.215/share/",
                           "smb://110.0.0.21/share/",
                           "smb://10.0.0.2/share/",
                           "smb://WORKGROUP;user@10.0.0.21/home/",
                           "smb://10.0.0.21:445/media/"};
    m_mounts.m_vecKernel = {Mount("//10.0.0.210/share", "/mnt/a"), Mount("//110.0.0.21/share", "/mnt/b"),
                            Mount("//10.0.0.21/share", "/mnt/c")};
    const std::vector<std::string> vecExpected = {
        "close 43",  "run gio|mount|-u|smb://WORKGROUP;user@10.0.0.21/home/",
        "sleep 100", "run gio|mount|-u|smb://10.0.0.21:445/media/",
        "sleep 100", "run umount|/mnt/c",
        "sleep 100", "open smb://10.0.0.21/",
    };
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.21"), vecExpected);
}

TEST_F(StorageActionTest, NothingHeldOpensAtOnce) {
    m_mounts.m_listGvfs = {"smb://10.0.0.3/docs/"};
    m_mounts.m_vecKernel = {Mount("//10.0.0.9/backup", "/mnt/backup")};
    EXPECT_EQ(RunAndWaitForOpen("192.168.1.5"), std::vector<std::string>{"open smb://192.168.1.5/"});
}

TEST_F(StorageActionTest, KernelMountsAreReleasedLastMountedFirst) {
    // In table order /mnt/share/sub is last. It is expected first, because a mount cannot be
    // unmounted while another mount sits below it.
    m_mounts.m_vecKernel = {Mount("//10.0.0.2/share", "/mnt/share"), Mount("//10.0.0.9/x", "/mnt/x"),
                            Mount("//10.0.0.2/share/sub", "/mnt/share/sub")};
    const std::vector<std::string> vecExpected = {
        "run umount|/mnt/share/sub", "sleep 100", "run umount|/mnt/share", "sleep 100",
        "open smb://10.0.0.2/",
    };
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.2"), vecExpected);
}

TEST_F(StorageActionTest, UnlistableGvfsMountsStillLeaveTheOtherSteps) {
    m_mounts.m_bGvfsListed = false;
    m_mounts.m_vecKernel = {Mount("//10.0.0.2/share", "/mnt/share")};
    // The direct call reports the failed listing. The exact log below shows it logged no event of
    // its own.
    EXPECT_FALSE(DisconnectNetConnections("10.0.0.2", m_services));
    const std::vector<std::string> vecExpected = {"run umount|/mnt/share", "sleep 100",
                                                  "open smb://10.0.0.2/"};
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.2"), vecExpected);
}

TEST_F(StorageActionTest, FailedCommandsAreIgnoredAndStillSpaced) {
    // Neither command starts, yet each is still followed by "sleep 100" and the share is still
    // opened.
    m_runner.m_bStarts = false;
    m_mounts.m_listGvfs = {"smb://10.0.0.2/a/", "smb://10.0.0.2/b/"};
    const std::vector<std::string> vecExpected = {
        "run gio|mount|-u|smb://10.0.0.2/a/",
        "sleep 100",
        "run gio|mount|-u|smb://10.0.0.2/b/",
        "sleep 100",
        "open smb://10.0.0.2/",
    };
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.2"), vecExpected);
}

TEST_F(StorageActionTest, SecondClickRunsEveryStepAgain) {
    m_windows.m_vecWindows = {Window(21, "nautilus", "Nautilus", "10.0.0.2")};
    // Two clicks back to back. Each runs every step, so "close 21" and the open are both counted
    // twice.
    OpenDeviceStorage("10.0.0.2", m_services);
    OpenDeviceStorage("10.0.0.2", m_services);
    ASSERT_TRUE(m_log.WaitFor("open ", 2));
    std::vector<std::string> vecEvents = m_log.Events();
    EXPECT_EQ(std::count(vecEvents.begin(), vecEvents.end(), "close 21"), 2);
    EXPECT_EQ(std::count(vecEvents.begin(), vecEvents.end(), "open smb://10.0.0.2/"), 2);
}

// ---- failures reach the notice, one line each

struct NoticeCase {
    const char* pszName;
    // Drive the fake runner: whether the command starts, and the exit code it reports. -1 gives
    // the "ended abnormally" line.
    bool bCommandStarts;
    int nCommandExit;
    bool bOpenerStarts;
    int nOpenerExit;
    std::vector<std::string> vecNotices;
};

class StorageNoticeTest : public StorageActionTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(StorageNoticeTest, EachFailedStepGivesOneLine) {
    const NoticeCase& c = GetParam();
    m_mounts.m_listGvfs = {"smb://10.0.0.2/a/"};
    m_runner.m_bStarts = c.bCommandStarts;
    m_runner.m_nExitCode = c.nCommandExit;
    m_opener.m_bStarts = c.bOpenerStarts;
    m_opener.m_nExitCode = c.nOpenerExit;
    std::mutex lock;
    std::vector<std::string> vecNotices;
    // Called from the share thread, hence the lock. It logs "notice" so WaitFor can count the
    // notices the way it counts events.
    m_services.fnNotice = [&](const NoticeText& notice) {
        std::lock_guard<std::mutex> guard(lock);
        vecNotices.push_back(notice.strDetail.toStdString());
        m_log.Add("notice");
    };
    OpenDeviceStorage("10.0.0.2", m_services);
    ASSERT_TRUE(m_log.WaitFor("open "));
    // The share thread reports before it ends; wait for as many notices as expected.
    if (!c.vecNotices.empty()) {
        // AllWell expects no notices, so there only the open is waited for.
        ASSERT_TRUE(m_log.WaitFor("notice", c.vecNotices.size()));
    }
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(vecNotices, c.vecNotices);
}

// The case table maps each failure to one notice line: a step that does not start gives "Could not
// start …", a non-zero exit gives "failed (exit code N)", and -1 gives "ended abnormally". "Both"
// expects two lines, in step order.
const NoticeCase kNoticeCases[] = {
    {"AllWell", true, 0, true, 0, {}},
    {"CommandNotStarted", false, 0, true, 0, {"Could not start gio mount -u smb://10.0.0.2/a/."}},
    {"CommandFailed", true, 2, true, 0, {"gio mount -u smb://10.0.0.2/a/ failed (exit code 2)."}},
    {"CommandKilled", true, -1, true, 0, {"gio mount -u smb://10.0.0.2/a/ ended abnormally."}},
    {"OpenerNotStarted", true, 0, false, 0, {"Could not start xdg-open smb://10.0.0.2/."}},
    {"OpenerFailed", true, 0, true, 4, {"xdg-open smb://10.0.0.2/ failed (exit code 4)."}},
    {"Both",
     true,
     1,
     true,
     3,
     {"gio mount -u smb://10.0.0.2/a/ failed (exit code 1).",
      "xdg-open smb://10.0.0.2/ failed (exit code 3)."}},
};

INSTANTIATE_TEST_SUITE_P(Table, StorageNoticeTest, ::testing::ValuesIn(kNoticeCases),
                         [](const ::testing::TestParamInfo<NoticeCase>& paramInfo) {
                             // Each case's pszName becomes the name of its test.
                             return paramInfo.param.pszName;
                         });

// ---- addresses that are not plain IPv4 never reach a window, a command or the opener

class StorageActionRefusalTest : public StorageActionTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(StorageActionRefusalTest, DoesNothingAtAll) {
    // Both the window and the GVfs location name the rejected address itself. A check made after
    // listing would match them, so the counters prove the action refused before it listed
    // anything.
    m_windows.m_vecWindows = {Window(31, "nautilus", "Nautilus", GetParam())};
    m_mounts.m_listGvfs = {QStringLiteral("smb://") + QString::fromUtf8(GetParam()) + "/share/"};
    m_mounts.m_vecKernel = {Mount("//10.0.0.2/share", "/mnt/share")};
    {
        // Writes a marker under the share manager's own lock. A share thread would replace it with
        // the path it opens.
        std::lock_guard<std::mutex> guard(GetShareManager().lock);
        GetShareManager().strSharePath = "untouched";
    }
    OpenDeviceStorage(QString::fromUtf8(GetParam()), m_services);
    EXPECT_EQ(m_windows.m_nListCalls, 0);
    EXPECT_EQ(m_mounts.m_nListCalls, 0);
    EXPECT_TRUE(m_log.Events().empty());
    // No share thread was started: the path it would open was never written.
    std::lock_guard<std::mutex> guard(GetShareManager().lock);
    EXPECT_EQ(GetShareManager().strSharePath, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Table, StorageActionRefusalTest,
                         ::testing::Values("10.0.0.2; rm -rf ~", "", "1.2.3", "256.1.1.1", "10.0.0.2/share",
                                           "-u", "10.0.0.2 ", "010.0.0.2"),
                         [](const ::testing::TestParamInfo<const char*>& paramInfo) {
                             std::string strName;
                             // Characters that are not alphanumeric become '_'. The index prefix
                             // keeps names unique and gives the empty address the name "1_".
                             for (const char* p = paramInfo.param; *p; ++p)
                                 strName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return std::to_string(paramInfo.index) + "_" + strName;
                         });

TEST(StorageServicesTest, DefaultServicesAreComplete) {
    // The defaults must fill every service, including the probe and the GVfs mounts folder
    // kGvfsMountsDir.
    const StorageServices services = DefaultStorageServices();
    EXPECT_NE(services.pWindows, nullptr);
    EXPECT_NE(services.pMounts, nullptr);
    EXPECT_NE(services.pRunner, nullptr);
    EXPECT_NE(services.pOpener, nullptr);
    EXPECT_TRUE(static_cast<bool>(services.fnSleep));
    EXPECT_NE(services.pProbe, nullptr);
    EXPECT_EQ(services.strGvfsMountsDir, QString::fromLatin1(kGvfsMountsDir));
}

// ---- the device is asked after the release; a silent one gets no file manager

/// Collects the notices the action gives.
class CNoticeLog {
public:
    NoticeSinkFn Sink() {
        // The sink keeps a pointer to this log, so the log has to outlive every thread that can
        // still give a notice.
        return [this](const NoticeText& notice) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_vecNotices.push_back(notice);
        };
    }
    std::vector<NoticeText> Notices() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_vecNotices;
    }

private:
    std::mutex m_lock;
    std::vector<NoticeText> m_vecNotices;
};

class StorageProbeTest : public StorageActionTest {
protected:
    StorageProbeTest() : m_pProbe(std::make_shared<CFakeProbe>(m_log)) {
        m_services.pProbe = m_pProbe;
        m_services.fnNotice = m_notices.Sink();
        // Something held towards the device, so the release shows in the log before the probe.
        m_windows.m_vecWindows = {Window(51, "nautilus", "Nautilus", "share on 10.0.0.21")};
        m_mounts.m_listGvfs = {"smb://10.0.0.21/share/"};
        m_mounts.m_vecKernel = {Mount("//10.0.0.21/share", "/mnt/share")};
    }

    const std::vector<std::string> m_vecReleased = {
        "close 51",  "run gio|mount|-u|smb://10.0.0.21/share/",
        "sleep 100", "run umount|/mnt/share",
        "sleep 100", "probe 10.0.0.21:445",
    };
    std::shared_ptr<CFakeProbe> m_pProbe;
    CNoticeLog m_notices;
};

TEST_F(StorageProbeTest, AnsweringStorageOpensAfterTheRelease) {
    std::vector<std::string> vecExpected = m_vecReleased;
    vecExpected.push_back("open smb://10.0.0.21/");
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.21"), vecExpected);
    // The timeout the action gave the probe, in milliseconds.
    EXPECT_EQ(m_pProbe->TimeoutMs(), 2000);
    EXPECT_TRUE(m_notices.Notices().empty());
}

struct SilentCase {
    const char* pszName;
    int nError;
    const char* pszDetail;
};

class StorageSilentTest : public StorageProbeTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(StorageSilentTest, NoFileManagerAndTheNoticeSaysWhy) {
    // A silent answer is not answered, with the case's errno.
    m_pProbe->m_answer = {false, GetParam().nError};
    OpenDeviceStorage("10.0.0.21", m_services);
    // Nothing is left running: the release and the probe ran on this thread, and no share thread starts.
    EXPECT_EQ(m_log.Events(), m_vecReleased);
    const std::vector<NoticeText> vecNotices = m_notices.Notices();
    ASSERT_EQ(vecNotices.size(), 1u);
    EXPECT_EQ(vecNotices[0].strFull, "The storage of 10.0.0.21 is not answering. Is a drive inserted?");
    EXPECT_EQ(vecNotices[0].strLine, "Storage not answering. Drive inserted?");
    EXPECT_EQ(vecNotices[0].strDetail, GetParam().pszDetail);
    EXPECT_EQ(vecNotices[0].ToolTip(), vecNotices[0].strFull + "\n" + GetParam().pszDetail);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorageSilentTest,
    ::testing::Values(
        SilentCase{"Refused", ECONNREFUSED, "No connection to 10.0.0.21 port 445: Connection refused."},
        SilentCase{"TimedOut", ETIMEDOUT, "No connection to 10.0.0.21 port 445: Connection timed out."},
        SilentCase{"Unreachable", EHOSTUNREACH, "No connection to 10.0.0.21 port 445: No route to host."}),
    [](const ::testing::TestParamInfo<SilentCase>& paramInfo) { return paramInfo.param.pszName; });

TEST_F(StorageProbeTest, AClickWhileTheDeviceIsAskedIsDropped) {
    m_pProbe->m_bHold = true;
    // The asynchronous form returns whether the click was taken. The probe holds the first click
    // inside TryConnect.
    ASSERT_TRUE(OpenDeviceStorageAsync("10.0.0.21", m_services));
    ASSERT_TRUE(m_pProbe->WaitUntilHeld());
    // While a click is waiting on the device, any further click is refused at once, even one for
    // another address. The exact log below shows the refused clicks left no event.
    EXPECT_FALSE(OpenDeviceStorageAsync("10.0.0.21", m_services));
    EXPECT_FALSE(OpenDeviceStorageAsync("10.0.0.22", m_services));
    m_pProbe->Release();
    ASSERT_TRUE(m_log.WaitFor("open "));
    std::vector<std::string> vecExpected = m_vecReleased;
    vecExpected.push_back("open smb://10.0.0.21/");
    EXPECT_EQ(m_log.Events(), vecExpected);
    // Once the share is open the next click runs again, every step of it.
    ASSERT_TRUE(OpenDeviceStorageAsync("10.0.0.21", m_services));
    ASSERT_TRUE(m_log.WaitFor("open ", 2));
    const std::vector<std::string> vecEvents = m_log.Events();
    EXPECT_EQ(std::count(vecEvents.begin(), vecEvents.end(), "probe 10.0.0.21:445"), 2);
    EXPECT_EQ(std::count(vecEvents.begin(), vecEvents.end(), "close 51"), 2);
}

TEST_F(StorageProbeTest, AProbeOutlivesTheServicesThatStartedIt) {
    // The window's copy of the services goes while its click still waits on the device.
    m_pProbe->m_bHold = true;
    m_pProbe->m_answer = {false, ECONNREFUSED};
    {
        // A copy holding its own share of the probe, standing in for a window's services, which
        // are destroyed at the closing brace.
        StorageServices services = m_services;
        services.pProbe = m_pProbe;
        ASSERT_TRUE(OpenDeviceStorageAsync("10.0.0.21", services));
    }
    ASSERT_TRUE(m_pProbe->WaitUntilHeld());
    const std::weak_ptr<CFakeProbe> pWeak = m_pProbe;
    // Both of the fixture's references are dropped, so only the click's thread can still keep the
    // probe alive.
    m_services.pProbe.reset();
    m_pProbe.reset();
    // The click's thread still holds the probe.
    const std::shared_ptr<CFakeProbe> pProbe = pWeak.lock();
    ASSERT_NE(pProbe, nullptr);
    pProbe->Release();
    ASSERT_TRUE(m_log.WaitFor("probe "));
    // The notice sink logs no event, so the test polls the notice list until the deadline instead
    // of waiting on m_log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_notices.Notices().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_notices.Notices().size(), 1u);
    EXPECT_EQ(m_notices.Notices()[0].strLine, "Storage not answering. Drive inserted?");
}

// ---- GVfs without its SMB backend: the user is told which package brings it

struct BackendCase {
    const char* pszName;
    // Whether the GVfs mounts folder exists at all. Without it, "NoGvfs" still opens the share.
    bool bGvfsFolder;
    std::vector<const char*> vecMountFiles;
    bool bOpens;
};

class StorageBackendTest : public StorageProbeTest, public ::testing::WithParamInterface<BackendCase> {};

TEST_P(StorageBackendTest, OpensOnlyWhereGvfsCanReachSmb) {
    const BackendCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strMounts = dir.filePath("gvfs/mounts");
    if (c.bGvfsFolder) {
        ASSERT_TRUE(QDir().mkpath(strMounts));
    }
    for (const char* pszFile : c.vecMountFiles) {
        QFile file(strMounts + "/" + pszFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Mount]\n");
    }
    m_services.strGvfsMountsDir = strMounts;
    EXPECT_EQ(GvfsSmbBackendMissing(strMounts), !c.bOpens);

    OpenDeviceStorage("10.0.0.21", m_services);
    std::vector<std::string> vecExpected = m_vecReleased;
    if (c.bOpens) {
        ASSERT_TRUE(m_log.WaitFor("open "));
        vecExpected.push_back("open smb://10.0.0.21/");
        EXPECT_TRUE(m_notices.Notices().empty());
    } else {
        const std::vector<NoticeText> vecNotices = m_notices.Notices();
        ASSERT_EQ(vecNotices.size(), 1u);
        EXPECT_EQ(vecNotices[0].strLine, "Install gvfs-backends for SMB.");
        EXPECT_EQ(vecNotices[0].strFull, "The file manager cannot open smb://10.0.0.21/: its SMB support is "
                                         "missing. Install the package gvfs-backends.");
        EXPECT_EQ(vecNotices[0].strDetail, strMounts + "/smb.mount is missing.");
    }
    EXPECT_EQ(m_log.Events(), vecExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorageBackendTest,
    ::testing::Values(BackendCase{"SmbBackendThere", true, {"sftp.mount", "smb.mount"}, true},
                      BackendCase{"OtherBackendsOnly", true, {"sftp.mount", "smb-browse.mount"}, false},
                      BackendCase{"NoBackendAtAll", true, {}, false}, BackendCase{"NoGvfs", false, {}, true}),
    [](const ::testing::TestParamInfo<BackendCase>& paramInfo) { return paramInfo.param.pszName; });

// The probe comes before the backend check. Both problems are present, but only the not-answering
// notice is given.
TEST_F(StorageProbeTest, ASilentDeviceIsToldBeforeAMissingBackend) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    m_services.strGvfsMountsDir = dir.path(); // GVfs without any backend
    m_pProbe->m_answer = {false, ECONNREFUSED};
    OpenDeviceStorage("10.0.0.21", m_services);
    const std::vector<NoticeText> vecNotices = m_notices.Notices();
    ASSERT_EQ(vecNotices.size(), 1u);
    EXPECT_EQ(vecNotices[0].strLine, "Storage not answering. Drive inserted?");
    EXPECT_EQ(m_log.Events(), m_vecReleased);
}

// ---- the real probe, on loopback ports this test opens

/// A TCP socket bound to a free 127.0.0.1 port, listening or not: a bound port that does not listen
/// refuses, and no other program can take it meanwhile.
class CLoopbackPort {
public:
    // A zero port lets the kernel pick a free one, and getsockname reads it back. The && chain
    // stops at the first failing call and leaves its errno for the test's message. On failure
    // m_nPort may be 0.
    explicit CLoopbackPort(bool bListen) : m_nFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof(addr);
        m_bOk = m_nFd >= 0 && ::bind(m_nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
                ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &nLength) == 0 &&
                (!bListen || ::listen(m_nFd, 4) == 0);
        m_nPort = ntohs(addr.sin_port);
    }
    CLoopbackPort(const CLoopbackPort&) = delete;
    CLoopbackPort& operator=(const CLoopbackPort&) = delete;
    ~CLoopbackPort() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    bool Ok() const { return m_bOk; }
    uint16_t Port() const { return m_nPort; }

private:
    int m_nFd;
    bool m_bOk = false;
    uint16_t m_nPort = 0;
};

struct LoopbackCase {
    const char* pszName;
    bool bListen;
    PortAnswer expected;
};

class SocketProbeTest : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(SocketProbeTest, TellsAnsweringFromRefused) {
    const CLoopbackPort port(GetParam().bListen);
    ASSERT_TRUE(port.Ok()) << std::strerror(errno);
    CSocketStorageProbe probe;
    // The real probe with the action's own timeout. A listening port answers with no error, and a
    // bound but silent port is expected to give ECONNREFUSED.
    const PortAnswer answer = probe.TryConnect("127.0.0.1", port.Port(), kStorageProbeMs);
    EXPECT_EQ(answer.bAnswered, GetParam().expected.bAnswered);
    EXPECT_EQ(answer.nError, GetParam().expected.nError);
}

INSTANTIATE_TEST_SUITE_P(Table, SocketProbeTest,
                         ::testing::Values(LoopbackCase{"Listening", true, {true, 0}},
                                           LoopbackCase{"BoundNotListening", false, {false, ECONNREFUSED}}),
                         [](const ::testing::TestParamInfo<LoopbackCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST(SocketProbeAddressTest, ANonAddressIsNeverConnected) {
    CSocketStorageProbe probe;
    // "localhost" is a name, not a numeric address. The expected answer is not answered with
    // EINVAL.
    const PortAnswer answer = probe.TryConnect("localhost", 445, kStorageProbeMs);
    EXPECT_FALSE(answer.bAnswered);
    EXPECT_EQ(answer.nError, EINVAL);
}

} // namespace
