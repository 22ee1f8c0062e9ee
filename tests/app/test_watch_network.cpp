// The watcher on a private network: a device that only answers searches sits behind a link the
// host has no use of when the watcher starts; the address appearing, or the link coming up, makes
// the watcher search (rtnetlink, not its timer, which is a quarter of an hour away), and the new
// device is notified. Between searches, a device's announcements are heard as they come.

#include "app/device_watcher.h"
#include "platform/netlink_watch.h"
#include "store/device_memory.h"
#include "store/device_store.h"
#include "tests/support/netns.h"
#include "tests/support/recording_notifier.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct NetworkNewsCase {
    const char* pszName;
    bool bLinkComesUp; ///< else the host's address appears on a link that is up
};

const NetworkNewsCase kNetworkNewsCases[] = {
    {"AddressAppears", false},
    {"LinkComesUp", true},
};

class WatchNetworkTest : public testing::TestWithParam<NetworkNewsCase> {
protected:
    void SetUp() override {
        if (!NetnsAvailable(m_strSkip))
            GTEST_SKIP() << m_strSkip;
        ASSERT_TRUE(m_dir.isValid());
        m_pNetwork = std::make_unique<CTestNetwork>("watchnet");
        m_nLink = m_pNetwork->AddLink(kHostCidr);
        ASSERT_GE(m_nLink, 0) << m_pNetwork->Error();
        const std::string strNs = m_pNetwork->AddDevice(m_nLink, "10.0.0.21/24");
        ASSERT_FALSE(strNs.empty()) << m_pNetwork->Error();
        const std::string strFile = m_dir.filePath(QStringLiteral("dev21")).toStdString();
        std::ofstream(strFile) << "id=DEV21 host=vantro-21 vendor=VANTRO product=RD-21 type=1\n";
        m_device = m_pNetwork->Start(strNs, {ROAMDOCK_DEVSIM, "--devices", strFile});
        ASSERT_TRUE(m_device.WaitForLine("ready", 10s)) << m_device.Output();
        // The host has no way to the device yet: nothing the first search sends can reach it.
        ASSERT_TRUE(m_pNetwork->SetDefaultRoute(-1)) << m_pNetwork->Error();
        if (GetParam().bLinkComesUp)
            ASSERT_TRUE(m_pNetwork->SetLinkUp(m_nLink, false)) << m_pNetwork->Error();
        else
            ASSERT_TRUE(m_pNetwork->RemoveHostAddress(m_nLink, kHostCidr)) << m_pNetwork->Error();
        ASSERT_TRUE(m_pNetwork->EnterHost()) << m_pNetwork->Error();
        StartDeviceStore(GetDeviceStore());
    }
    void TearDown() override {
        if (m_pNetwork)
            m_pNetwork->LeaveHost();
    }
    /// The way to the device comes back as the case says.
    void BringNetworkBack() {
        if (GetParam().bLinkComesUp)
            ASSERT_TRUE(m_pNetwork->SetLinkUp(m_nLink, true)) << m_pNetwork->Error();
        else
            ASSERT_TRUE(m_pNetwork->AddHostAddress(m_nLink, kHostCidr)) << m_pNetwork->Error();
        ASSERT_TRUE(m_pNetwork->SetDefaultRoute(m_nLink)) << m_pNetwork->Error();
    }

    static constexpr const char* kHostCidr = "10.0.0.5/24";
    std::string m_strSkip;
    QTemporaryDir m_dir;
    std::unique_ptr<CTestNetwork> m_pNetwork;
    int m_nLink = -1;
    CNetnsProcess m_device;
};

TEST_P(WatchNetworkTest, TheDeviceBehindItIsNotified) {
    CRecordingNotifier notifier;
    CNetlinkWatch netlink;
    ASSERT_TRUE(netlink.Start());
    CDeviceWatcher watcher;
    watcher.SetNotifier(&notifier);
    watcher.SetNotifyNew(true);
    watcher.OpenMemory(m_dir.filePath(QStringLiteral("devices.sqlite")).toStdString());
    watcher.SetNetworkWatch(&netlink);
    watcher.Start();
    ASSERT_EQ(watcher.SearchCount(), 1);
    // The first search's answers would have come by now; the next one is a quarter of an hour away.
    const auto settle = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < settle)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(notifier.m_notifications.isEmpty()) << "the device was reachable before the network came";

    QElapsedTimer waited;
    waited.start();
    ASSERT_NO_FATAL_FAILURE(BringNetworkBack());
    const QString strWanted = QStringLiteral("New router: vantro-21 at 10.0.0.21");
    const auto told = [&] {
        return std::any_of(notifier.m_notifications.begin(), notifier.m_notifications.end(),
                           [&](const DesktopNotification& item) { return item.strSummary == strWanted; });
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!told() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(10ms);
    }
    // How soon is the benchmark's business; here it only matters that it came from the news.
    RecordProperty("notified_after_ms", static_cast<int>(waited.elapsed()));
    EXPECT_TRUE(told()) << notifier.m_calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(watcher.SearchCount(), 2) << "the network's news made a search";
    watcher.Pause();
}

INSTANTIATE_TEST_SUITE_P(Watcher, WatchNetworkTest, testing::ValuesIn(kNetworkNewsCases),
                         [](const testing::TestParamInfo<NetworkNewsCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// Waits, keeping the events turning, until a notification's summary satisfies `fnWanted`.
bool WaitForNotification(const CRecordingNotifier& notifier,
                         const std::function<bool(const QString&)>& fnWanted, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const DesktopNotification& item : notifier.m_notifications) {
            if (fnWanted(item.strSummary))
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(10ms);
    }
}

/// Between searches the watcher still hears announcements: a device that never answers a search
/// is told when it says it is alive, and its goodbye, for a device with "notify me", once the grace
/// is over.
TEST(WatchAnnouncementTest, AnAliveIsToldAndAGoodbyeAfterTheGrace) {
    std::string strSkip;
    if (!NetnsAvailable(strSkip))
        GTEST_SKIP() << strSkip;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTestNetwork network("watchmc");
    const int nLink = network.AddLink("10.0.0.5/24");
    ASSERT_GE(nLink, 0) << network.Error();
    const std::string strNs = network.AddDevice(nLink, "10.0.0.21/24");
    ASSERT_FALSE(strNs.empty()) << network.Error();
    const std::string strFile = dir.filePath(QStringLiteral("dev21")).toStdString();
    std::ofstream(strFile) << "id=DEV21 host=vantro-21 vendor=VANTRO product=RD-21 type=1\n";
    ASSERT_TRUE(network.EnterHost()) << network.Error();
    StartDeviceStore(GetDeviceStore());

    CRecordingNotifier notifier;
    CDeviceWatcher watcher;
    watcher.SetNotifier(&notifier);
    WatchSettings settings;
    settings.nLeftAfterSeconds = 10;
    watcher.SetSettings(settings);
    const std::string strMemory = dir.filePath(QStringLiteral("devices.sqlite")).toStdString();
    watcher.OpenMemory(strMemory);
    watcher.Start();

    CNetnsProcess device =
        network.Start(strNs, {ROAMDOCK_DEVSIM, "--devices", strFile, "--notify", "--no-answer"});
    ASSERT_TRUE(device.WaitForLine("ready", 10s)) << device.Output();
    ASSERT_TRUE(WaitForNotification(
        notifier,
        [](const QString& strSummary) {
            return strSummary.startsWith(QStringLiteral("New router: ")) &&
                   strSummary.endsWith(QStringLiteral(" at 10.0.0.21"));
        },
        30s))
        << notifier.m_calls.join(QLatin1Char('\n')).toStdString();
    {
        CDeviceMemory memory;
        ASSERT_EQ(memory.Open(strMemory), MemoryState::Ready);
        const std::vector<RememberedDevice> devices = memory.Load();
        ASSERT_EQ(devices.size(), 1u);
        ASSERT_TRUE(memory.SetNotify(devices.front().strKey, true));
    }
    device.Stop();
    EXPECT_TRUE(WaitForNotification(
        notifier, [](const QString& strSummary) { return strSummary.endsWith(QStringLiteral(" left")); },
        60s))
        << notifier.m_calls.join(QLatin1Char('\n')).toStdString();
    watcher.Pause();
    network.LeaveHost();
}

} // namespace
