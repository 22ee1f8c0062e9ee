// Addresses and interfaces that come and go: the per-interface workers stay bounded (32 port
// slots, each freed when its address goes), never take a port outside 1024-65535, and a search
// during changes goes on on the interfaces that are still there.

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/multicast_thread.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/support/netns.h"

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

namespace {

/// Ports of the per-interface workers in the registry.
std::vector<int> CommandPorts() {
    // Only registry entries with a non-empty IP count as per-interface workers, so the entries
    // that `Registry()` shows as ":67" and ":1900" are left out. The ports are sorted so that the
    // comparison with `PlanPorts` does not depend on registry order.
    std::vector<int> ports;
    for (const SearchThreadEntry& entry : g_searchThreads) {
        if (!entry.strIP.empty()) {
            ports.push_back(entry.pThread->Port());
        }
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

/// The port plan's first `nCount` ports: 1530, 1550, ...
std::vector<int> PlanPorts(int nCount) {
    std::vector<int> ports;
    for (int k = 0; k < nCount; ++k) {
        // Slot k gets 1530 + 20 * k. For example, k = 1 gives 1550 and k = 31 gives 2150, the last
        // of the 32 slots.
        ports.push_back(1530 + 20 * k);
    }
    return ports;
}

std::string ExtraAddress(int n) {
    return "10.0.0." + std::to_string(100 + n) + "/24";
}

class InterfaceChurnTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why)) {
            GTEST_SKIP() << why;
        }
        m_pNet = std::make_unique<CTestNetwork>("churn");
        ASSERT_EQ(m_pNet->AddLink("10.0.0.5/24"), 0) << m_pNet->Error();
        ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
        g_bRefreshInterfaces = true;
    }
    // `m_pNet` stays null when `SetUp` skipped. The engine is reset before the namespace is left.
    void TearDown() override {
        ResetEngine();
        if (m_pNet) {
            m_pNet->LeaveHost();
        }
    }

    // Stops at the first failing address and leaves the earlier ones in place. The caller then
    // prints `m_pNet->Error()`.
    bool AddAddresses(int nFirst, int nCount) {
        for (int n = nFirst; n < nFirst + nCount; ++n) {
            if (!m_pNet->AddHostAddress(0, ExtraAddress(n))) {
                return false;
            }
        }
        return true;
    }
    bool RemoveAddresses(int nFirst, int nCount) {
        for (int n = nFirst; n < nFirst + nCount; ++n) {
            if (!m_pNet->RemoveHostAddress(0, ExtraAddress(n))) {
                return false;
            }
        }
        return true;
    }

    // These members are built with the fixture, before `SetUp`, so they capture the log and the
    // reports of every search in the test.
    CLogFile m_log;
    CFoundDevices m_found;
    std::unique_ptr<CTestNetwork> m_pNet;
};

TEST_F(InterfaceChurnTest, WorkersOfGoneAddressesEndAtTheNextSearch) {
    std::thread([] {}).join(); // a sanitizer runtime may start a helper thread first
    StartSearchDevice();
    EXPECT_EQ(CommandPorts(), PlanPorts(1));
    // The baseline is taken after the first search has started the base worker. After each cycle,
    // once the 20 extra workers have ended, the count must fall back to exactly this number.
    const int nThreadsStarted = ThreadCount();
    // Each cycle raises the workers to 21, on ports 1530 through 1930, and the following search
    // must bring them back to the base worker alone.
    for (int nCycle = 0; nCycle < 3; ++nCycle) {
        ASSERT_TRUE(AddAddresses(0, 20)) << m_pNet->Error();
        SendMessage();
        EXPECT_EQ(CommandPorts(), PlanPorts(21)) << "cycle " << nCycle;
        ASSERT_TRUE(RemoveAddresses(0, 20)) << m_pNet->Error();
        SendMessage();
        // Only the base worker survives, and it keeps port 1530 rather than being moved.
        EXPECT_EQ(Registry(), (std::vector<std::string>{":67", ":1900", "10.0.0.5:1530"}))
            << "cycle " << nCycle;
        // The ended workers' threads are gone, not idle.
        EXPECT_EQ(SettledThreadCount(nThreadsStarted), nThreadsStarted) << "cycle " << nCycle;
    }
    EXPECT_EQ(m_log.Count("Local IP 10.0.0.119 is gone, ending its worker"), 3) << m_log.Text();
    // After three cycles the value is still 1550, the plan's second port, so repeated cycles do
    // not push it further along the plan.
    EXPECT_EQ(g_nCommandPort, 1550);
}

TEST_F(InterfaceChurnTest, AtMostThirtyTwoWorkersAndAFreedSlotIsReused) {
    // The base address plus 40 extra gives 41 addresses, all present before the first search.
    ASSERT_TRUE(AddAddresses(0, 40)) << m_pNet->Error();
    StartSearchDevice();
    // 41 addresses, 32 workers on the 32 planned ports, the last of them 2150.
    EXPECT_EQ(CommandPorts(), PlanPorts(32));
    // 41 addresses minus 32 slots leaves 9 addresses with no worker.
    EXPECT_EQ(m_log.Count(" gets no worker: all 32 per-interface ports are in use"), 9) << m_log.Text();
    const std::vector<std::string> before = Registry();
    ASSERT_NE(std::find(before.begin(), before.end(), "10.0.0.100:1550"), before.end());

    // The address on slot 1 goes: its port goes to one of the addresses that had none.
    ASSERT_TRUE(RemoveAddresses(0, 1)) << m_pNet->Error();
    SendMessage();
    EXPECT_EQ(CommandPorts(), PlanPorts(32));
    const std::vector<std::string> after = Registry();
    // The gone address must no longer be listed, and exactly one entry may hold 1550, so the slot
    // is reused once and not handed out twice.
    EXPECT_EQ(std::find(after.begin(), after.end(), "10.0.0.100:1550"), after.end());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& strEntry) {
                                // The length check keeps `substr` from throwing on strings shorter
                                // than ":1550".
                                return strEntry.size() > 5 && strEntry.substr(strEntry.size() - 5) == ":1550";
                            }),
              1);
}

struct BoundCase {
    const char* name;
    int nPort;
    bool bTakeThePort; // another socket holds the port first
};

// 80 lies below 1024, 0 is refused outright, and 65536 is past the last port. 65535 is in range
// but held by another socket, so any retry would have to move past 65535.
const BoundCase kBoundCases[] = {
    {"PrivilegedPortRefused", 80, false},
    {"ZeroRefused", 0, false},
    {"AboveTheLastPortRefused", 65536, false},
    {"LastPortTakenDoesNotWrapAround", 65535, true},
};

class PortBoundTable : public InterfaceChurnTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(PortBoundTable, NoPortOutsideTheRange) {
    const BoundCase& c = GetParam();
    boost::asio::io_context io;
    std::unique_ptr<boost::asio::ip::udp::socket> pSquatter;
    if (c.bTakeThePort) {
        // The port is held before the worker binds, so the worker's own bind must fail. The cast
        // is reached only for 65535, which fits in `unsigned short`.
        pSquatter = std::make_unique<boost::asio::ip::udp::socket>(
            io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("10.0.0.5"),
                                               static_cast<unsigned short>(c.nPort)));
    }
    CSearchDeviceMultiCommandThead worker;
    // The third argument is `true` here, while the group member passes `false` ("no retry"). This
    // lets the 65535 case exercise a retry that must not wrap around.
    worker.InitWorkThread("10.0.0.5", c.nPort, true);
    EXPECT_FALSE(worker.HasSocket()) << m_log.Text();
    // The port stays exactly as requested even though no socket was made.
    EXPECT_EQ(worker.Port(), c.nPort) << "a retry may not move past the last port";
    // A zero timeout checks that no thread was left running, without waiting.
    EXPECT_TRUE(worker.WaitForThreadExit(std::chrono::milliseconds(0)));
}

// Each instance is named by its case's `name` field.
INSTANTIATE_TEST_SUITE_P(Ports, PortBoundTable, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST_F(InterfaceChurnTest, AddressChangesDuringSearchesBreakNothing) {
    // This returns index 1, the second LAN, which the churn below drives as br1 and later deletes.
    ASSERT_EQ(m_pNet->AddLink("192.168.1.20/24"), 1) << m_pNet->Error();
    const std::string strDevice = m_pNet->AddDevice(0, "10.0.0.10/24");
    ASSERT_FALSE(strDevice.empty()) << m_pNet->Error();
    // The simulator answers with no delay. Waiting for "ready" keeps the first search from going
    // out before it listens.
    CNetnsProcess sim = m_pNet->Start(
        strDevice, {ROAMDOCK_DEVSIM, "--devices",
                    WriteFile(strDevice + ".devices", "id=A1 host=box vendor=VANTRO product=P\n"),
                    "--max-delay-ms", "0"});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();

    StartSearchDevice();
    // The second LAN's address gets the plan's second port, 1550.
    EXPECT_EQ(Registry(), (std::vector<std::string>{":67", ":1900", "10.0.0.5:1530", "192.168.1.20:1550"}));

    // The second LAN's address changes and the LAN then vanishes, again and again, while searches
    // are sent: nothing may crash or hang, and every worker but the gone ones keeps its socket.
    std::atomic<bool> bStop{false};
    std::thread churn([this, &bStop] {
        for (int n = 0; !bStop; ++n) {
            RunCommand({"ip", "-n", m_pNet->HostNamespace(), "addr", "flush", "dev", "br1"});
            RunCommand({"ip", "-n", m_pNet->HostNamespace(), "addr", "add",
                        "192.168.1." + std::to_string(21 + n % 2) + "/24", "dev", "br1"});
        }
    });
    // Thirty searches are sent while the addresses change under them.
    for (int i = 0; i < 30; ++i) {
        SendMessage();
    }
    bStop = true;
    churn.join();
    // The second LAN is then removed for good.
    ASSERT_TRUE(m_pNet->DeleteLink(1)) << m_pNet->Error();

    // After the changes, a search finds the device by every way again.
    const std::size_t nBefore = m_found.Ports().size();
    SendMessage();
    EXPECT_EQ(Registry(), (std::vector<std::string>{":67", ":1900", "10.0.0.5:1530"}));
    const std::set<int> wanted = {67, 1900, 1530};
    std::set<int> ports;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop polls every 20 ms for up to 10 s. If any unexpected port is reported, the set never
    // equals `wanted`, so the loop runs until the deadline and the check fails.
    while (ports != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<int> reportPorts = m_found.Ports();
        // This relies on `Ports()` keeping its earlier entries in place so that the first
        // `nBefore` entries can be skipped.
        ports.insert(reportPorts.begin() + static_cast<std::ptrdiff_t>(nBefore), reportPorts.end());
    }
    EXPECT_EQ(ports, wanted) << m_log.Text();
    EXPECT_EQ(m_log.Count("Create Socket Protocolt Server Error"), 0) << m_log.Text();
    // The group member, the port-67 entry and the base worker must all still have a socket.
    for (const SearchThreadEntry& entry : g_searchThreads) {
        EXPECT_TRUE(entry.pThread->HasSocket()) << entry.strIP << ":" << entry.pThread->Port();
    }
    EXPECT_GE(m_log.Count(" is gone, ending its worker"), 1) << m_log.Text();
}

} // namespace
