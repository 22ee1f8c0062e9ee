// The workers' sockets: the options each kind is opened with, a worker whose port was taken
// binding again at the next search, a restart whose bind keeps failing while searches are sent
// (run under ThreadSanitizer too), and the port-67 helper's relay, as root and for an unprivileged
// user (its hold and the window's use of it are in test_port67_helper).

#include "discovery/broadcast_thread.h"
#include "discovery/local_ip.h"
#include "discovery/multicast_thread.h"
#include "discovery/port67_client.h"
#include "discovery/port67_relay.h"
#include "tests/discovery/burst_answers.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/discovery/one_lan_test.h"
#include "tests/discovery/port67_helper_run.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace {

using boost::asio::ip::udp;

int IntOption(int nFd, int nLevel, int nName) {
    int nValue = -1;
    socklen_t nLength = sizeof(nValue);
    EXPECT_EQ(getsockopt(nFd, nLevel, nName, &nValue, &nLength), 0);
    return nValue;
}

bool CloseOnExec(int nFd) {
    return (fcntl(nFd, F_GETFD) & FD_CLOEXEC) != 0;
}

struct OptionCase {
    const char* name;
    WorkerSocketOptions options;
};

class SocketOptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SocketOptionTable, OpenedWithExactlyTheAskedOptions) {
    const OptionCase& row = GetParam();
    boost::asio::io_context io;
    udp::socket sock(io);
    OpenWorkerSocket(sock, row.options);
    ASSERT_TRUE(sock.is_open());
    const int nFd = sock.native_handle();
    // Before any bind: there is no moment in which a started program could inherit it.
    EXPECT_TRUE(CloseOnExec(nFd));
    EXPECT_EQ(IntOption(nFd, SOL_SOCKET, SO_REUSEADDR) != 0, row.options.bReuseAddress);
    EXPECT_EQ(IntOption(nFd, SOL_SOCKET, SO_BROADCAST) != 0, row.options.bBroadcast);
    EXPECT_EQ(IntOption(nFd, IPPROTO_IP, IP_MULTICAST_ALL) == 0, row.options.bOwnGroupsOnly);
    EXPECT_EQ(IntOption(nFd, SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
    // As root the buffer is forced past the default (212992 bytes, doubled by the kernel).
    if (geteuid() == 0) {
        EXPECT_GE(IntOption(nFd, SOL_SOCKET, SO_RCVBUF), 4 * 1024 * 1024);
    }
}

const OptionCase kOptionCases[] = {
    {"PerInterface", {false, false, false}},
    {"Broadcast", {true, true, false}},
    {"Multicast", {true, false, true}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, SocketOptionTable, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

enum class WorkerKind { Broadcast, Multicast, PerInterface };

/// Each worker kind, with access to its socket for the tests.
template <class Base> class CProbeWorker : public Base {
public:
    ~CProbeWorker() override { this->StopForDestruction(); }
    int Fd() { return this->m_socket.is_open() ? this->m_socket.native_handle() : -1; }
};

struct WorkerBox {
    std::unique_ptr<CSearchDeviceThread> pWorker;
    std::function<int()> fnFd;
};

WorkerBox MakeWorker(WorkerKind kind) {
    WorkerBox box;
    auto wrap = [&box](auto* pWorker) {
        box.pWorker.reset(pWorker);
        box.fnFd = [pWorker] { return pWorker->Fd(); };
    };
    switch (kind) {
    case WorkerKind::Broadcast:
        wrap(new CProbeWorker<CSearchDeviceBroadcastThread>());
        break;
    case WorkerKind::Multicast:
        wrap(new CProbeWorker<CSearchDeviceMulticastThread>());
        break;
    case WorkerKind::PerInterface:
        wrap(new CProbeWorker<CSearchDeviceMultiCommandThead>());
        break;
    }
    return box;
}

class WorkerSocketNetTest : public COneLanTest {
protected:
    WorkerSocketNetTest() : COneLanTest("sockets") {}
};

struct KindCase {
    const char* name;
    WorkerKind kind;
    const char* pszIP;
    int nPort;
    bool bTestCreate;
    bool bReuse, bBroadcast, bOwnGroups;
    /// Ports a squatter holds at the start; the worker ends on nFinalPort once they are free.
    int nSquatted;
    int nFinalPort;
    /// The creation's error while a squatter holds the port.
    const char* pszTakenError;
};

const KindCase kKindCases[] = {
    // The squatter is this process's own socket, so it is not taken for a DHCP server (a stranger's
    // is, see test_port67_helper): the bind is tried and finds the port taken.
    {"Broadcast", WorkerKind::Broadcast, nullptr, 67, false, true, true, false, 1, 67,
     "bind: Address already in use"},
    {"Multicast", WorkerKind::Multicast, nullptr, 1900, false, true, false, true, 1, 1900,
     "bind: Address already in use"},
    // Every retry spent on ports 1530 to 1550; the next search binds the last of them again.
    {"PerInterface", WorkerKind::PerInterface, "10.0.0.5", 1530, true, false, false, false, 21, 1550,
     "bind: Address already in use"},
};

class WorkerKindTable : public WorkerSocketNetTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(WorkerKindTable, BoundSocketCarriesItsKindsOptions) {
    const KindCase& row = GetParam();
    WorkerBox box = MakeWorker(row.kind);
    box.pWorker->InitWorkThread(row.pszIP, row.nPort, row.bTestCreate);
    const int nFd = box.fnFd();
    ASSERT_GE(nFd, 0) << m_pLog->Text();
    EXPECT_TRUE(CloseOnExec(nFd));
    EXPECT_EQ(IntOption(nFd, SOL_SOCKET, SO_REUSEADDR) != 0, row.bReuse);
    EXPECT_EQ(IntOption(nFd, SOL_SOCKET, SO_BROADCAST) != 0, row.bBroadcast);
    EXPECT_EQ(IntOption(nFd, IPPROTO_IP, IP_MULTICAST_ALL) == 0, row.bOwnGroups);
}

TEST_P(WorkerKindTable, EmptyDatagramIsDroppedAndTheNextOneHandled) {
    const KindCase& row = GetParam();
    WorkerBox box = MakeWorker(row.kind);
    box.pWorker->InitWorkThread(row.pszIP, row.nPort, row.bTestCreate);
    const std::string strPort = std::to_string(row.nPort);
    ASSERT_TRUE(m_pLog->WaitFor("SendThread " + strPort + " : Wait Reciver Socket Protocol Info  "));
    SendFromDevice(std::string(), static_cast<unsigned short>(row.nPort));
    SendFromDevice("after", static_cast<unsigned short>(row.nPort));
    ASSERT_TRUE(m_pLog->WaitFor("Recive Socket Protocol IP : 10.0.0.10, nLen : 5  ")) << m_pLog->Text();
    EXPECT_EQ(m_pLog->Count("nReceive = 0  "), 1);
    EXPECT_EQ(m_pLog->Count("Null Info"), 0);
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread"), 1);
    EXPECT_EQ(box.pWorker->Port(), row.nPort);
}

TEST_P(WorkerKindTable, PortTakenAtStartIsBoundAtTheNextSearch) {
    const KindCase& row = GetParam();
    boost::asio::io_context io;
    std::vector<std::unique_ptr<udp::socket>> squatters;
    const auto address = row.pszIP != nullptr ? boost::asio::ip::make_address(row.pszIP)
                                              : boost::asio::ip::address(boost::asio::ip::address_v4::any());
    for (int i = 0; i < row.nSquatted; ++i) {
        // Without SO_REUSEADDR: nobody may share with it.
        squatters.push_back(std::make_unique<udp::socket>(
            io, udp::endpoint(address, static_cast<unsigned short>(row.nPort + i))));
    }
    WorkerBox box = MakeWorker(row.kind);
    box.pWorker->InitWorkThread(row.pszIP, row.nPort, row.bTestCreate);
    ASSERT_EQ(box.fnFd(), -1) << m_pLog->Text();
    EXPECT_EQ(m_pLog->Count(row.pszTakenError), row.nSquatted) << m_pLog->Text();
    EXPECT_TRUE(box.pWorker->WaitForThreadExit(std::chrono::milliseconds(0)));

    // Still taken: the search tries once more and fails the same way.
    box.pWorker->RecreateIfDead();
    EXPECT_EQ(box.fnFd(), -1);
    EXPECT_EQ(m_pLog->Count(row.pszTakenError), row.nSquatted + 1);

    squatters.clear();
    box.pWorker->RecreateIfDead();
    ASSERT_GE(box.fnFd(), 0) << m_pLog->Text();
    EXPECT_EQ(box.pWorker->Port(), row.nFinalPort);
    SendFromDevice("hello", static_cast<unsigned short>(row.nFinalPort));
    EXPECT_TRUE(m_pLog->WaitFor("SendThread " + std::to_string(row.nFinalPort) +
                                " : Recive Socket Protocol IP : 10.0.0.10, nLen : 5  "))
        << m_pLog->Text();

    // A running worker is left alone, and an exit from the engine stays an exit.
    const int nCreates = m_pLog->Count("Create Search Device Work Thread");
    box.pWorker->RecreateIfDead();
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread"), nCreates);
    box.pWorker->ExitWorkThread();
    ASSERT_TRUE(box.pWorker->WaitForThreadExit(std::chrono::seconds(5)));
    box.pWorker->RecreateIfDead();
    EXPECT_EQ(box.fnFd(), -1);
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread"), nCreates);
}

/// A callback that holds its first report until opened, so a burst queues up in the socket
/// behind it, and then keeps the distinct ids.
class CGatedReports {
public:
    CGatedReports() {
        s_pActive = this;
        g_pfnFindDevice = &CGatedReports::OnFound;
    }
    ~CGatedReports() {
        Open();
        g_pfnFindDevice = nullptr;
        s_pActive = nullptr;
    }
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bHolding; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    /// Waits until `nCount` distinct ids arrived or none came for two seconds; the count.
    std::size_t WaitForIds(std::size_t nCount) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_ids.size() < nCount) {
            const std::size_t nBefore = m_ids.size();
            m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_ids.size() != nBefore; });
            if (m_ids.size() == nBefore) {
                break;
            }
        }
        return m_ids.size();
    }

private:
    static int OnFound(const DeviceRecord* record, int /*nPort*/) {
        CGatedReports* pSelf = s_pActive;
        std::unique_lock<std::mutex> lock(pSelf->m_mutex);
        pSelf->m_ids.insert(record->id);
        pSelf->m_bHolding = true;
        pSelf->m_changed.notify_all();
        pSelf->m_changed.wait(lock, [pSelf] { return pSelf->m_bOpen; });
        return 0;
    }

    static inline CGatedReports* s_pActive = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_ids;
    bool m_bHolding = false;
    bool m_bOpen = false;
};

TEST_P(WorkerKindTable, BurstQueuedBehindABusyReceiverIsHeardWhole) {
    const KindCase& row = GetParam();
    constexpr int kBurst = 1000;
    const bool bBroadcast = row.kind == WorkerKind::Broadcast;
    // Off before any worker runs (the switch is read without a lock): a thousand log lines per
    // burst would only slow the receiver down.
    m_pLog.reset();
    CGatedReports reports;
    WorkerBox box = MakeWorker(row.kind);
    box.pWorker->InitWorkThread(row.pszIP, row.nPort, row.bTestCreate);
    ASSERT_GE(box.fnFd(), 0);

    // The receive thread sits in the callback of the first report while the burst arrives.
    const auto port = static_cast<unsigned short>(row.nPort);
    SendFromDevice(BurstAnswers(bBroadcast, kBurst, 1)[0], port);
    ASSERT_TRUE(reports.WaitUntilHeld());
    std::size_t nSent = 0;
    ASSERT_TRUE(m_pNet->RunIn(
        m_strDevice, [&] { nSent = SendBurst(BurstAnswers(bBroadcast, 0, kBurst), "10.0.0.5", port); }));
    ASSERT_EQ(nSent, static_cast<std::size_t>(kBurst));
    reports.Open();
    EXPECT_EQ(reports.WaitForIds(kBurst + 1), static_cast<std::size_t>(kBurst + 1))
        << "answers overflowed the socket's receive buffer";
}

INSTANTIATE_TEST_SUITE_P(Kinds, WorkerKindTable, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST_F(WorkerSocketNetTest, RestartWithAFailingBindWhileSearchesAreSent) {
    ASSERT_EQ(RunCommand({"ip", "-n", m_pNet->HostNamespace(), "addr", "add", "10.0.0.77/24", "dev", "br0"}),
              0);
    CProbeWorker<CSearchDeviceMultiCommandThead> worker;
    worker.InitWorkThread("10.0.0.77", 1600, true);
    // Read before the receive thread can touch the socket object again.
    const int nFd = worker.Fd();
    ASSERT_GE(nFd, 0) << m_pLog->Text();

    // The application thread keeps searching and reading the port while the restart climbs.
    std::atomic<bool> bStop{false};
    std::atomic<int> nSearches{0};
    std::thread searcher([&] {
        DhcpPacket command;
        InitSearchCommand(&command);
        while (!bStop) {
            worker.SendSearchCommand(&command);
            EXPECT_GE(worker.Port(), 1600);
            EXPECT_LE(worker.Port(), 1620);
            ++nSearches;
            // Paced only to keep the log small; the overlap with the restart is what counts.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (nSearches < 10) {
        std::this_thread::yield();
    }
    // The address goes away, then the socket fails: every bind of the restart fails.
    ASSERT_EQ(RunCommand({"ip", "-n", m_pNet->HostNamespace(), "addr", "del", "10.0.0.77/24", "dev", "br0"}),
              0);
    shutdown(nFd, SHUT_RDWR);
    EXPECT_TRUE(m_pLog->WaitFor("Handle Create Search Device Work Thread Error  ", 21)) << m_pLog->Text();
    EXPECT_TRUE(worker.WaitForThreadExit(std::chrono::seconds(10)));
    bStop = true;
    searcher.join();

    EXPECT_EQ(m_pLog->Count("Null Info"), 1);
    EXPECT_EQ(worker.TestCount(), 20);
    EXPECT_EQ(worker.Port(), 1620);
    EXPECT_EQ(m_pLog->Count("Test Create Search Device Work Thread, testCount = 20, port = 1620"), 1);
    EXPECT_EQ(m_pLog->Count("testCount = 21"), 0);
    EXPECT_EQ(worker.Fd(), -1);
}

struct HelperRunCase {
    const char* name;
    bool bAsUser; // run by nobody, the helper granted cap_net_bind_service=p
};

class HelperRelay : public WorkerSocketNetTest, public ::testing::WithParamInterface<HelperRunCase> {};

/// Whoever runs the helper gets no more than the broadcast search: the fixed query out of the
/// interface named, and the devices' replies back; never a socket, never DHCP traffic of others.
TEST_P(HelperRelay, SendsOnlyTheQueryAndPassesOnlyReplies) {
    const HelperRunCase& row = GetParam();
    CUserFolder folder("relay");
    const HelperLaunch launch = PrepareHelper(row.bAsUser, folder, ROAMDOCK_PORT67);
    if (!launch.strSkip.empty()) {
        GTEST_SKIP() << launch.strSkip;
    }
    ASSERT_TRUE(launch.strError.empty()) << launch.strError;
    CPort68Listener listener(*m_pNet, m_strDevice);
    std::string strError;
    const std::vector<LocalInterface> lans = DistinctInterfaces(GetLocalInterfaces(strError), IFF_BROADCAST);
    ASSERT_EQ(lans.size(), 1u) << strError;

    CHelperRun helper(launch.prefix, launch.strHelper);
    Port67Message message{};
    ASSERT_TRUE(helper.Receive(message, std::chrono::seconds(5)));
    EXPECT_EQ(message.nKind, static_cast<uint32_t>(PORT67_OPENED));
    ASSERT_EQ(message.nStatus, 0) << std::strerror(message.nStatus);
    // Holding the port, it holds no capability in any set, and can gain none.
    EXPECT_EQ(helper.Privileges(), "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\n"
                                   "CapEff:\t0000000000000000\nCapAmb:\t0000000000000000\nNoNewPrivs:\t1\n");

    // Anything but the fixed query is refused and sent nowhere.
    DhcpPacket query;
    InitSearchCommand(&query);
    DhcpPacket forged = query;
    forged.op = 2; // a DHCP reply, say an offer
    ASSERT_TRUE(helper.Query(lans[0].nIndex, &forged));
    ASSERT_TRUE(helper.Receive(message, std::chrono::seconds(5)));
    EXPECT_EQ(message.nKind, static_cast<uint32_t>(PORT67_SEND_FAILED));
    EXPECT_EQ(message.nStatus, EINVAL);
    ASSERT_TRUE(helper.Query(lans[0].nIndex, &query));

    // A client's broadcast DISCOVER, its unicast REQUEST (300 bytes, or trimmed to 148), a stray
    // query, then one device's reply: only the reply comes back.
    std::string strRequest(300, '\0');
    strRequest[0] = 1;
    const std::string strReply = MakeReply("id=R1&host=box&vendor=V&product=P");
    ASSERT_TRUE(m_pNet->RunIn(m_strDevice, [&] {
        boost::asio::io_context io;
        // Port 68 is the listener's; a client's own port makes no difference to the helper.
        udp::socket sock(io, udp::endpoint(udp::v4(), 6868));
        sock.set_option(boost::asio::socket_base::broadcast(true));
        const udp::endpoint host(boost::asio::ip::make_address_v4("10.0.0.5"), 67);
        sock.send_to(boost::asio::buffer(strRequest),
                     udp::endpoint(boost::asio::ip::address_v4::broadcast(), 67));
        sock.send_to(boost::asio::buffer(strRequest), host);
        sock.send_to(boost::asio::buffer(strRequest.substr(0, 148)), host);
        sock.send_to(boost::asio::buffer(&query, sizeof(query)), host);
        sock.send_to(boost::asio::buffer(strReply), host);
    }));
    ASSERT_TRUE(helper.Receive(message, std::chrono::seconds(5)));
    EXPECT_EQ(message.nKind, static_cast<uint32_t>(PORT67_REPLY));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.packet), sizeof(message.packet)), strReply);
    EXPECT_EQ(ntohl(message.nFromAddress), 0x0A00000Au);
    EXPECT_EQ(ntohs(message.nFromPort), 6868);
    EXPECT_EQ(message.nInterface, lans[0].nIndex);
    EXPECT_FALSE(helper.Receive(message, std::chrono::milliseconds(300))) << "kind " << message.nKind;

    // The device heard the one query, from port 67.
    const auto heard = listener.Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, std::string(reinterpret_cast<const char*>(&query), sizeof(query)));
    EXPECT_EQ(heard[0].second, 67);

    // Our end closed: the helper ends and port 67 is free again.
    EXPECT_EQ(helper.Finish(), 0);
    boost::asio::io_context io;
    udp::socket again(io, udp::v4());
    boost::system::error_code ec;
    again.bind(udp::endpoint(udp::v4(), 67), ec);
    EXPECT_FALSE(ec) << ec.message();
}

const HelperRunCase kHelperRunCases[] = {
    {"AsRoot", false},
    {"AsAUserWithTheGrant", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, HelperRelay, ::testing::ValuesIn(kHelperRunCases),
                         [](const ::testing::TestParamInfo<HelperRunCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST_F(WorkerSocketNetTest, HelperNotStartedByRoamdockDoesNothing) {
    // No socket pair on its input: nothing is bound, a usage line.
    std::string strOutput;
    EXPECT_EQ(RunCommand({ROAMDOCK_PORT67}, &strOutput), 2);
    EXPECT_NE(strOutput.find("socket pair"), std::string::npos) << strOutput;
    EXPECT_EQ(RunCommand({ROAMDOCK_PORT67, "--any"}, &strOutput), 2);
}

struct BrokenHelperCase {
    const char* name;
    const char* pszPath;
    int nResult;
};

class BrokenHelper : public ::testing::TestWithParam<BrokenHelperCase> {};

/// Whatever sits at the helper's path, the worker gets a socket or an error, never a hang.
TEST_P(BrokenHelper, GivesAnErrorAndNoDescriptor) {
    const BrokenHelperCase& row = GetParam();
    std::string strPath = row.pszPath != nullptr ? row.pszPath : "";
    if (strPath.empty()) {
        // A plain text file, not executable by anyone.
        strPath = WriteFile("not-a-program", "text\n");
        ASSERT_EQ(chmod(strPath.c_str(), 0644), 0);
    }
    bool bHeldByServer = true;
    EXPECT_EQ(StartPort67Relay(strPath.c_str(), bHeldByServer), row.nResult);
    EXPECT_FALSE(bHeldByServer);
}

const BrokenHelperCase kBrokenHelperCases[] = {
    {"Missing", "/nonexistent/roamdock-port67", -ENOENT},
    {"NotAProgram", nullptr, -EACCES},
    {"EndsWithoutAnswer", "/bin/true", -EPROTO},
    // EPERM is 1: it must not read as a DHCP server holding the port.
    {"BindRefusedBySandbox", ROAMDOCK_REFUSE_BIND, -EPERM},
};

INSTANTIATE_TEST_SUITE_P(Rows, BrokenHelper, ::testing::ValuesIn(kBrokenHelperCases),
                         [](const ::testing::TestParamInfo<BrokenHelperCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

} // namespace
