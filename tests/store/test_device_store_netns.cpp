// The device store starting the real engine inside a private network.

#include "store/device_store.h"

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "tests/discovery/burst_answers.h"
#include "tests/support/netns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class StoreEngineTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why)) {
            GTEST_SKIP() << why;
        }
        m_pNet = std::make_unique<CTestNetwork>("store");
        ASSERT_EQ(m_pNet->AddLink("10.0.0.5/24"), 0) << m_pNet->Error();
    }

    std::unique_ptr<CTestNetwork> m_pNet;
};

bool HasDevice(const char* pszId) {
    for (const DeviceRecord& record : CopyDevices(GetDeviceStore())) {
        if (std::strncmp(record.id, pszId, sizeof(record.id)) == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(StoreEngineTest, StartSetsTheEngineUpBeforeStartingItAndReportsReachTheStore) {
    const std::string strDevice = m_pNet->AddDevice(0, "10.0.0.10/24");
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
    const std::string strDevices = testing::TempDir() + "store-" + std::to_string(getpid()) + ".devices";
    std::ofstream(strDevices) << "id=A1 host=alpha vendor=Vantro product=RD-300 type=1\n"
                                 "id=X9 host=other vendor=ACME product=Z type=1\n";
    CNetnsProcess sim = m_pNet->Start(strDevice, {ROAMDOCK_DEVSIM, "--devices", strDevices});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();

    // Settings left over from elsewhere: the store must replace all of them before the engine starts,
    // or the log would be written and reports would go nowhere.
    const std::string strLog = testing::TempDir() + "store-" + std::to_string(getpid()) + ".log";
    std::remove(strLog.c_str());
    std::snprintf(g_szLogPath, sizeof(g_szLogPath), "%s", strLog.c_str());
    g_bLogEnable = true;
    g_pfnFindDevice = nullptr;
    g_bRefreshInterfaces = false;

    ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
    EXPECT_EQ(StartDeviceStore(GetDeviceStore()), 0);
    EXPECT_FALSE(g_bLogEnable);
    EXPECT_EQ(std::count(g_szLogPath, g_szLogPath + sizeof(g_szLogPath), '\0'),
              static_cast<std::ptrdiff_t>(sizeof(g_szLogPath)));
    EXPECT_EQ(g_pfnFindDevice, &OnStoreFindDevice);
    EXPECT_TRUE(g_bRefreshInterfaces);
    EXPECT_FALSE(g_searchThreads.empty());

    ClearDevices(GetDeviceStore());
    SendMessage();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HasDevice("A1") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(HasDevice("A1"));
    EXPECT_FALSE(HasDevice("X9")) << "another vendor's device was accepted";
    ExitSearchDevice();
    EXPECT_TRUE(m_pNet->LeaveHost());

    std::ifstream log(strLog);
    EXPECT_FALSE(log.good()) << "the diagnostic log was written although the store switches it off";
    std::remove(strDevices.c_str());
}

/// Waits (bounded) until `fnDone` holds, letting the store expire what ran out meanwhile.
bool WaitForStore(const std::function<bool()>& fnDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        ExpireDevices(GetDeviceStore(), std::chrono::steady_clock::now());
        if (fnDone()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string HostOf(const char* pszIp) {
    DeviceRecord record;
    return FindDeviceByAddress(GetDeviceStore(), pszIp, record) ? RecordText(record.host) : std::string();
}

TEST_F(StoreEngineTest, OnePeerCannotFillTheStoreNorChangeAnotherHostsDevice) {
    // A /16, so that every address the peer claims lies in the host's own subnet.
    m_pNet = std::make_unique<CTestNetwork>("share");
    ASSERT_EQ(m_pNet->AddLink("10.0.0.5/16"), 0) << m_pNet->Error();
    const std::string strPeer = m_pNet->AddDevice(0, "10.0.0.66/16");
    const std::string strReal = m_pNet->AddDevice(0, "10.0.0.10/16");
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
    StartDeviceStore(GetDeviceStore());
    ClearDevices(GetDeviceStore());
    const auto sendFromPeer = [&](const std::vector<std::string>& messages) {
        std::size_t nSent = 0;
        EXPECT_TRUE(m_pNet->RunIn(strPeer, [&] {
            // In steps, so that the receive buffer never overflows and every answer is heard.
            for (std::size_t i = 0; i < messages.size(); i += 200) {
                const std::vector<std::string> step(
                    messages.begin() + static_cast<std::ptrdiff_t>(i),
                    messages.begin() + static_cast<std::ptrdiff_t>(std::min(i + 200, messages.size())));
                nSent += SendBurst(step, "10.0.0.5", 1900);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }));
        EXPECT_EQ(nSent, messages.size());
    };

    // 6,000 answers of one peer, each claiming another address; then one about the peer itself,
    // which arrives after all of them.
    std::vector<std::string> flood;
    for (int i = 0; i < 6000; ++i) {
        const std::string strIp = "10.0." + std::to_string(10 + i / 250) + "." + std::to_string(i % 250 + 1);
        flood.push_back(SsdpMessage("F" + std::to_string(i), strIp, "flood", 1800));
    }
    flood.push_back(SsdpMessage("PEER", "10.0.0.66", "peer", 1800));
    sendFromPeer(flood);
    EXPECT_TRUE(WaitForStore([] { return !HostOf("10.0.0.66").empty(); }));
    EXPECT_EQ(CountDevices(GetDeviceStore()), kMaxRecordsPerSender + 1);

    // The real device starts and answers the search.
    const std::string strDevices = testing::TempDir() + "share-" + std::to_string(getpid()) + ".devices";
    std::ofstream(strDevices) << "id=REAL host=real vendor=VANTRO product=RD-300\n";
    CNetnsProcess sim =
        m_pNet->Start(strReal, {ROAMDOCK_DEVSIM, "--devices", strDevices, "--max-delay-ms", "50"});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();
    SendMessage();
    EXPECT_TRUE(WaitForStore([] { return HostOf("10.0.0.10") == "real"; }))
        << "the real device is not listed";

    // The peer says goodbye for it and renames it; then a short-lived device of its own, as a marker
    // that both went through.
    sendFromPeer({SsdpMessage("REAL", "10.0.0.10", "real", 1800, "ssdp:byebye"),
                  SsdpMessage("REAL", "10.0.0.10", "evil", 1800),
                  SsdpMessage("SHORT", "10.0.0.66", "short", 2, "ssdp:alive")});
    EXPECT_TRUE(WaitForStore([] { return HostOf("10.0.0.66") == "short"; }));
    EXPECT_EQ(HostOf("10.0.0.10"), "real") << "a third host changed or removed the device";

    // Its max-age of two seconds runs out; the real device (1800 s) stays.
    EXPECT_TRUE(WaitForStore([] { return HostOf("10.0.0.66").empty(); })) << "the device did not expire";
    EXPECT_EQ(HostOf("10.0.0.10"), "real");

    ExitSearchDevice();
    EXPECT_TRUE(m_pNet->LeaveHost());
    ClearDevices(GetDeviceStore());
    std::remove(strDevices.c_str());
}

} // namespace
