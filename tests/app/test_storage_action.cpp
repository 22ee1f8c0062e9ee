// My Storage over fake windows, mount tables and commands: what is closed and run, in which order, with
// the pauses between, and the share opened last on its own thread.
#include "app/storage_action.h"

#include "platform/command_runner.h"
#include "platform/desktop_windows.h"
#include "platform/mount_table.h"
#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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
    bool GvfsSmbLocations(QStringList& listLocations) override {
        ++m_nListCalls;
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
        if (fnExited)
            fnExited(m_nExitCode);
        return true;
    }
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

DesktopWindow Window(uint64_t nId, const char* szInstance, const char* szClass, const char* szTitle) {
    DesktopWindow wnd;
    wnd.nId = nId;
    wnd.strInstance = QString::fromUtf8(szInstance);
    wnd.strClass = QString::fromUtf8(szClass);
    wnd.strTitle = QString::fromUtf8(szTitle);
    return wnd;
}

KernelMount Mount(const char* szSource, const char* szPoint) {
    return {QString::fromUtf8(szSource), QString::fromUtf8(szPoint), QStringLiteral("cifs")};
}

class StorageActionTest : public ::testing::Test {
protected:
    StorageActionTest() : m_windows(m_log), m_runner(m_log), m_opener(m_log) {
        m_services.pWindows = &m_windows;
        m_services.pMounts = &m_mounts;
        m_services.pRunner = &m_runner;
        m_services.pOpener = &m_opener;
        m_services.fnSleep = [this](int nMs) { m_log.Add("sleep " + std::to_string(nMs)); };
    }

    /// Runs the action and waits for its share thread to open something.
    std::vector<std::string> RunAndWaitForOpen(const char* szAddress) {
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
    EXPECT_FALSE(DisconnectNetConnections("10.0.0.2", m_services));
    const std::vector<std::string> vecExpected = {"run umount|/mnt/share", "sleep 100",
                                                  "open smb://10.0.0.2/"};
    EXPECT_EQ(RunAndWaitForOpen("10.0.0.2"), vecExpected);
}

TEST_F(StorageActionTest, FailedCommandsAreIgnoredAndStillSpaced) {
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
    m_services.fnNotice = [&](const NoticeText& notice) {
        std::lock_guard<std::mutex> guard(lock);
        vecNotices.push_back(notice.strDetail.toStdString());
        m_log.Add("notice");
    };
    OpenDeviceStorage("10.0.0.2", m_services);
    ASSERT_TRUE(m_log.WaitFor("open "));
    // The share thread reports before it ends; wait for as many notices as expected.
    if (!c.vecNotices.empty()) {
        ASSERT_TRUE(m_log.WaitFor("notice", c.vecNotices.size()));
    }
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(vecNotices, c.vecNotices);
}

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
                             return paramInfo.param.pszName;
                         });

// ---- addresses that are not plain IPv4 never reach a window, a command or the opener

class StorageActionRefusalTest : public StorageActionTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(StorageActionRefusalTest, DoesNothingAtAll) {
    m_windows.m_vecWindows = {Window(31, "nautilus", "Nautilus", GetParam())};
    m_mounts.m_listGvfs = {QStringLiteral("smb://") + QString::fromUtf8(GetParam()) + "/share/"};
    m_mounts.m_vecKernel = {Mount("//10.0.0.2/share", "/mnt/share")};
    {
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
                             for (const char* p = paramInfo.param; *p; ++p)
                                 strName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return std::to_string(paramInfo.index) + "_" + strName;
                         });

TEST(StorageServicesTest, DefaultServicesAreComplete) {
    const StorageServices services = DefaultStorageServices();
    EXPECT_NE(services.pWindows, nullptr);
    EXPECT_NE(services.pMounts, nullptr);
    EXPECT_NE(services.pRunner, nullptr);
    EXPECT_NE(services.pOpener, nullptr);
    EXPECT_TRUE(static_cast<bool>(services.fnSleep));
}

} // namespace
