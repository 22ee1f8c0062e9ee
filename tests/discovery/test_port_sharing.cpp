// Good neighbours on ports 67 and 1900, with the real programs a desktop runs beside us: dnsmasq
// serving a second network of the host (bound to its interface as libvirt and NetworkManager's
// hotspot start it, or on all addresses in its default mode) with a real dhclient renewing its
// lease while the scanner runs, and an SSDP listener on 0.0.0.0:1900 joined to 239.255.255.250.

#include "discovery/multicast_thread.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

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
    /// Leases of two minutes, renewed every three seconds (T1), so that a test sees renewals.
    CNetnsProcess StartDnsmasq(const std::string& strMode) {
        std::remove(DnsmasqLog().c_str());
        std::vector<std::string> argv = {
            kDnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--port=0", "--interface=br1",
            "--dhcp-range=10.1.0.100,10.1.0.150,255.255.255.0,2m", "--dhcp-option=option:T1,3",
            "--dhcp-option=option:T2,100", "--leasefile-ro", "--no-ping",
            "--pid-file=" + ::testing::TempDir() + std::to_string(getpid()) + "-dnsmasq.pid", "--user=root",
            // A file: a pipe nobody reads any more would stall it.
            "--log-facility=" + DnsmasqLog()};
        if (!strMode.empty()) {
            argv.push_back(strMode);
        }
        return m_pNet->Start(m_pNet->HostNamespace(), argv);
    }

    static std::string DnsmasqLog() {
        return ::testing::TempDir() + std::to_string(getpid()) + "-dnsmasq.log";
    }
    /// Waits until dnsmasq serves its range.
    static bool DnsmasqServes() { return WaitForRecord(DnsmasqLog(), "DHCP, IP range"); }

    std::unique_ptr<CTestNetwork> m_pNet;
    std::string m_strDevice;
    std::unique_ptr<CLogFile> m_pLog;
};

/// The scanner as a user runs it: as nobody, with no capability, beside the port-67 helper that is
/// granted cap_net_bind_service=p, both copied into a folder of their own. Removed with the object.
class CUserScanner {
public:
    CUserScanner() {
        namespace fs = std::filesystem;
        m_dir = fs::temp_directory_path() / ("roamdock-share-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(ROAMDOCK_SCAN, m_dir / "roamdock-scan");
        fs::copy_file(ROAMDOCK_PORT67, m_dir / "roamdock-port67");
        m_bReady =
            RunCommand({"/usr/sbin/setcap", "cap_net_bind_service=p", (m_dir / "roamdock-port67").string()},
                       &m_strError) == 0;
    }
    ~CUserScanner() { std::filesystem::remove_all(m_dir); }
    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    /// `roamdock-scan --watch`: one search, the list after three seconds, then changes until stopped.
    CNetnsProcess StartWatch(CTestNetwork& net) const {
        return net.Start(net.HostNamespace(),
                         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          "--inh-caps=-all", (m_dir / "roamdock-scan").string(), "--watch", "--seconds", "3"},
                         true);
    }

private:
    std::filesystem::path m_dir;
    bool m_bReady = false;
    std::string m_strError;
};

/// The unicast renewals in a dhclient log: how many were sent, and how many of them got no ACK
/// before the next request (the last one may still be on its way).
struct Renewals {
    int nSent = 0;
    int nUnanswered = 0;
};

Renewals CountRenewals(const std::string& strDhclientLog) {
    Renewals renewals;
    bool bWaiting = false;
    std::istringstream lines(strDhclientLog);
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.find("DHCPREQUEST") != std::string::npos) {
            // A renewal goes to the server's own address; the first request is broadcast.
            const bool bUnicast = strLine.find("to 10.1.0.1 port 67") != std::string::npos;
            if (bWaiting) {
                ++renewals.nUnanswered;
            }
            bWaiting = bUnicast;
            renewals.nSent += bUnicast ? 1 : 0;
        } else if (strLine.find("DHCPACK") != std::string::npos) {
            bWaiting = false;
        }
    }
    return renewals;
}

struct DhcpCase {
    const char* name;
    const char* pszMode; // dnsmasq's binding option; empty: its default, every address
    bool bDiscoveryFirst;
    bool bShared; // the broadcast search shares port 67 with it
};

class DhcpServerBeside : public PortSharingTest, public ::testing::WithParamInterface<DhcpCase> {};

/// dnsmasq serves the second network while the scanner's --watch runs: a client renewing its lease
/// by unicast every three seconds gets every renewal acknowledged. A server bound to its interfaces
/// shares port 67 and the broadcast-only device of the LAN is found; one on all addresses is left
/// alone and the scanner says why its broadcast search did not run.
TEST_P(DhcpServerBeside, BothServeTheirNetworks) {
    const DhcpCase& row = GetParam();
    if (access(kDnsmasq, X_OK) != 0 || access(kDhclient, X_OK) != 0) {
        GTEST_SKIP() << "needs dnsmasq (dnsmasq-base) and dhclient (isc-dhcp-client)";
    }
    if (access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/sbin/setcap", X_OK) != 0) {
        GTEST_SKIP() << "needs setpriv (util-linux) and setcap (libcap2-bin)";
    }
    const std::string strClient = m_pNet->AddDevice(1, "10.1.0.50/24");
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
    // A device that answers only the broadcast search.
    CNetnsProcess sim = m_pNet->Start(
        m_strDevice, {ROAMDOCK_DEVSIM, "--no-multicast", "--devices",
                      WriteFile("share.devices", "id=BC1 host=boxbc vendor=VANTRO product=P type=1\n")});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();
    CUserScanner scanner;
    ASSERT_TRUE(scanner.Ready()) << scanner.Error();

    CNetnsProcess scan;
    CNetnsProcess dnsmasq;
    if (row.bDiscoveryFirst) {
        scan = scanner.StartWatch(*m_pNet);
        ASSERT_TRUE(scan.WaitForLine("Host Name", std::chrono::seconds(10))) << scan.Output();
        dnsmasq = StartDnsmasq(row.pszMode);
    } else {
        dnsmasq = StartDnsmasq(row.pszMode);
        ASSERT_TRUE(DnsmasqServes()) << ReadFile(DnsmasqLog());
        scan = scanner.StartWatch(*m_pNet);
        ASSERT_TRUE(scan.WaitForLine("Host Name", std::chrono::seconds(10))) << scan.Output();
    }
    ASSERT_TRUE(DnsmasqServes()) << "dnsmasq did not start beside discovery: " << ReadFile(DnsmasqLog());

    // The client takes its lease and renews it by unicast, three times or more. Its script puts the
    // leased address on the interface, so that the server's unicast answers find it (ARP).
    const std::string strLeases = WriteFile(std::string(row.name) + ".leases", "");
    const std::string strScript = WriteFile(
        "dhclient-script", "#!/bin/sh\ncase \"$reason\" in BOUND|RENEW|REBIND|REBOOT)\n"
                           "    ip addr replace \"$new_ip_address/24\" dev \"$interface\";;\nesac\n");
    ASSERT_EQ(chmod(strScript.c_str(), 0755), 0);
    CNetnsProcess dhclient =
        m_pNet->Start(strClient,
                      {kDhclient, "-d", "-1", "-sf", strScript, "-cf", "/dev/null", "-lf", strLeases, "-pf",
                       ::testing::TempDir() + std::to_string(getpid()) + "-dhclient.pid", "eth0"},
                      true);
    ASSERT_TRUE(dhclient.WaitForCount("bound to 10.1.0.1", 4, std::chrono::seconds(30)))
        << dhclient.Output() << ReadFile(DnsmasqLog());
    dhclient.Stop();
    const Renewals renewals = CountRenewals(dhclient.Output());
    EXPECT_GE(renewals.nSent, 3) << dhclient.Output();
    EXPECT_EQ(renewals.nUnanswered, 0) << dhclient.Output() << ReadFile(DnsmasqLog());
    EXPECT_TRUE(dnsmasq.Running());
    std::remove(DnsmasqLog().c_str());

    scan.Stop();
    const bool bFound = scan.Output().find("\nboxbc ") != std::string::npos ||
                        scan.Output().find("appeared  boxbc") != std::string::npos;
    EXPECT_EQ(bFound, row.bShared) << scan.Output();
    EXPECT_EQ(scan.Output().find("UDP port 67 is taken by a DHCP server") != std::string::npos, !row.bShared)
        << scan.Output();
}

const DhcpCase kDhcpCases[] = {
    {"HotspotDiscoveryFirst", "--bind-interfaces", true, true},
    {"HotspotDnsmasqFirst", "--bind-interfaces", false, true},
    {"VmNetworkDiscoveryFirst", "--bind-dynamic", true, true},
    {"VmNetworkDnsmasqFirst", "--bind-dynamic", false, true},
    {"AllAddressesDnsmasqFirst", "", false, false},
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
