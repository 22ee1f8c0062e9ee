// Good neighbours on ports 67 and 1900, with the real programs a desktop runs beside us: dnsmasq
// serving a second network of the host (as libvirt and NetworkManager's hotspot start it) with a
// real dhclient taking its lease, and an SSDP listener on 0.0.0.0:1900 joined to 239.255.255.250.

#include "discovery/broadcast_thread.h"
#include "discovery/multicast_thread.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <memory>

namespace {

using boost::asio::ip::udp;

const char kDnsmasq[] = "/usr/sbin/dnsmasq";
const char kDhclient[] = "/usr/sbin/dhclient";

/// Host on two links: the LAN with the devices (10.0.0.0/24) and a second network (10.1.0.0/24)
/// whose DHCP server is dnsmasq on the host, with one DHCP client on it.
class PortSharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why)) {
            GTEST_SKIP() << why;
        }
        m_pNet = std::make_unique<CTestNetwork>("share");
        ASSERT_EQ(m_pNet->AddLink("10.0.0.5/24"), 0) << m_pNet->Error();
        ASSERT_EQ(m_pNet->AddLink("10.1.0.1/24"), 1) << m_pNet->Error();
        m_strDevice = m_pNet->AddDevice(0, "10.0.0.10/24");
        ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
        m_pLog = std::make_unique<CLogFile>();
    }

    /// dnsmasq for the second network only, DHCP alone, its log on our pipe; empty when it could not
    /// start (its own error is on the test's error output).
    CNetnsProcess StartDnsmasq(const std::string& strMode) {
        CNetnsProcess dnsmasq = m_pNet->Start(
            m_pNet->HostNamespace(),
            {kDnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--port=0", strMode,
             "--interface=br1", "--dhcp-range=10.1.0.100,10.1.0.150,255.255.255.0,1h", "--leasefile-ro",
             "--no-ping", "--pid-file=" + ::testing::TempDir() + std::to_string(getpid()) + "-dnsmasq.pid",
             "--user=root", "--log-dhcp", "--log-facility=/dev/stdout"});
        return dnsmasq;
    }

    std::unique_ptr<CTestNetwork> m_pNet;
    std::string m_strDevice;
    std::unique_ptr<CLogFile> m_pLog;
};

struct DhcpCase {
    const char* name;
    const char* pszMode;
    bool bDiscoveryFirst;
};

class DhcpServerBeside : public PortSharingTest, public ::testing::WithParamInterface<DhcpCase> {};

TEST_P(DhcpServerBeside, BothServeTheirNetworks) {
    const DhcpCase& row = GetParam();
    if (access(kDnsmasq, X_OK) != 0 || access(kDhclient, X_OK) != 0) {
        GTEST_SKIP() << "needs dnsmasq (dnsmasq-base) and dhclient (isc-dhcp-client)";
    }
    const std::string strClient = m_pNet->AddDevice(1, "10.1.0.50/24");
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
    // A device that answers only the broadcast search.
    CNetnsProcess sim = m_pNet->Start(
        m_strDevice, {ROAMDOCK_DEVSIM, "--no-multicast", "--devices",
                      WriteFile("share.devices", "id=BC1 host=box vendor=VANTRO product=P type=1\n")});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();

    CFoundDevices found;
    ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
    CSearchDeviceBroadcastThread worker;
    CNetnsProcess dnsmasq;
    if (row.bDiscoveryFirst) {
        worker.InitWorkThread(nullptr, 67, false);
        dnsmasq = StartDnsmasq(row.pszMode);
    } else {
        dnsmasq = StartDnsmasq(row.pszMode);
        ASSERT_TRUE(dnsmasq.WaitForLine("DHCP, IP range", std::chrono::seconds(10))) << dnsmasq.Output();
        worker.InitWorkThread(nullptr, 67, false);
    }
    ASSERT_TRUE(dnsmasq.WaitForLine("DHCP, IP range", std::chrono::seconds(10)))
        << "dnsmasq did not start beside discovery: " << dnsmasq.Output();
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread Error"), 0) << m_pLog->Text();

    // dnsmasq still gets its own clients' requests while discovery holds port 67 ...
    const std::string strLeases = WriteFile(std::string(row.name) + ".leases", "");
    CNetnsProcess dhclient = m_pNet->Start(
        strClient, {kDhclient, "-d", "-1", "-sf", "/bin/true", "-cf", "/dev/null", "-lf", strLeases, "-pf",
                    ::testing::TempDir() + std::to_string(getpid()) + "-dhclient.pid", "eth0"});
    EXPECT_TRUE(dnsmasq.WaitForLine("DHCPACK(br1) 10.1.0.1", std::chrono::seconds(30))) << dnsmasq.Output();
    EXPECT_TRUE(WaitForRecord(strLeases, "fixed-address 10.1.0.1")) << ReadFile(strLeases);
    dhclient.Stop();

    // ... and the broadcast search hears the LAN's device meanwhile.
    DhcpPacket command;
    InitSearchCommand(&command);
    worker.ResetLastDevice();
    worker.SendSearchCommand(&command);
    ASSERT_TRUE(found.WaitForCount(1)) << m_pLog->Text();
    EXPECT_STREQ(found.Records()[0].id, "BC1");
    EXPECT_STREQ(found.Records()[0].ip, "10.0.0.10");
    EXPECT_TRUE(dnsmasq.Running());
}

const DhcpCase kDhcpCases[] = {
    {"HotspotDiscoveryFirst", "--bind-interfaces", true},
    {"HotspotDnsmasqFirst", "--bind-interfaces", false},
    {"VmNetworkDiscoveryFirst", "--bind-dynamic", true},
    {"VmNetworkDnsmasqFirst", "--bind-dynamic", false},
};

INSTANTIATE_TEST_SUITE_P(Modes, DhcpServerBeside, ::testing::ValuesIn(kDhcpCases),
                         [](const ::testing::TestParamInfo<DhcpCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

/// An SSDP stack as desktops run them: SO_REUSEADDR, 0.0.0.0:1900, joined to 239.255.255.250.
std::unique_ptr<udp::socket> OpenSsdpListener(boost::asio::io_context& io, boost::system::error_code& ec) {
    auto pSocket = std::make_unique<udp::socket>(io, udp::v4());
    pSocket->set_option(boost::asio::socket_base::reuse_address(true));
    pSocket->bind(udp::endpoint(udp::v4(), 1900), ec);
    if (!ec) {
        pSocket->set_option(
            boost::asio::ip::multicast::join_group(boost::asio::ip::make_address_v4("239.255.255.250")), ec);
    }
    return pSocket;
}

class SsdpListenerBeside : public PortSharingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SsdpListenerBeside, BothBindAndAnnouncementsReachUs) {
    const bool bOursFirst = GetParam();
    CFoundDevices found;
    ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
    boost::asio::io_context io;
    boost::system::error_code ec;
    CSearchDeviceMulticastThread worker;
    std::unique_ptr<udp::socket> pTheirs;
    if (bOursFirst) {
        worker.InitWorkThread(nullptr, 1900, false);
        pTheirs = OpenSsdpListener(io, ec);
    } else {
        pTheirs = OpenSsdpListener(io, ec);
        worker.InitWorkThread(nullptr, 1900, false);
    }
    EXPECT_FALSE(ec) << "the other listener could not bind: " << ec.message();
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread Error"), 0) << m_pLog->Text();

    // Announcements go to our group, so they reach every listener on it whatever the order.
    CNetnsProcess sim = m_pNet->Start(
        m_strDevice, {ROAMDOCK_DEVSIM, "--notify", "--devices",
                      WriteFile("notify.devices", "id=NT1 host=box vendor=VANTRO product=P type=1\n")});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();
    ASSERT_TRUE(found.WaitForCount(1)) << m_pLog->Text();
    EXPECT_STREQ(found.Records()[0].id, "NT1");
    EXPECT_EQ(found.Records()[0].type, 2);
}

INSTANTIATE_TEST_SUITE_P(Orders, SsdpListenerBeside, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) {
                             return paramInfo.param ? "OursFirst" : "TheirsFirst";
                         });

/// Keeps every datagram handed to the parser.
class CRecordingMulticastWorker : public CSearchDeviceMulticastThread {
public:
    ~CRecordingMulticastWorker() override { StopForDestruction(); }
    void HandleReceiveInfo(const char* data, int nLen, const std::string& /*strFromIP*/) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.emplace_back(data, static_cast<std::size_t>(nLen));
        m_changed.notify_all();
    }
    bool WaitFor(const std::string& strData) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_data.begin(), m_data.end(), strData) != m_data.end();
        });
    }
    std::vector<std::string> Data() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_data;
};

TEST_F(PortSharingTest, OtherProgramsGroupIsNotDeliveredToUs) {
    ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
    boost::asio::io_context io;
    boost::system::error_code ec;
    std::unique_ptr<udp::socket> pTheirs = OpenSsdpListener(io, ec);
    ASSERT_FALSE(ec) << ec.message();
    CRecordingMulticastWorker worker;
    worker.InitWorkThread(nullptr, 1900, false);

    ASSERT_TRUE(m_pNet->RunIn(m_strDevice, [&] {
        boost::asio::io_context deviceIo;
        udp::socket sock(deviceIo, udp::v4());
        boost::system::error_code sendEc;
        // The standard SSDP group first, ours after it on the same path.
        sock.send_to(boost::asio::buffer(std::string("other group")),
                     udp::endpoint(boost::asio::ip::make_address_v4("239.255.255.250"), 1900), 0, sendEc);
        EXPECT_FALSE(sendEc) << sendEc.message();
        sock.send_to(boost::asio::buffer(std::string("our group")),
                     udp::endpoint(boost::asio::ip::make_address_v4("239.143.255.250"), 1900), 0, sendEc);
        EXPECT_FALSE(sendEc) << sendEc.message();
    }));
    ASSERT_TRUE(worker.WaitFor("our group")) << m_pLog->Text();
    EXPECT_EQ(worker.Data(), std::vector<std::string>{"our group"});
    // The other program still hears its own group.
    char buffer[64];
    udp::endpoint from;
    const std::size_t nLen = pTheirs->receive_from(boost::asio::buffer(buffer), from);
    EXPECT_EQ(std::string(buffer, nLen), "other group");
}

} // namespace
