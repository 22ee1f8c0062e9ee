// roamdock-scan end to end in a private network: simulated devices answer its search.

#include "tests/support/netns.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string WriteFile(const std::string& strName, const std::string& strText) {
    const std::string strPath = testing::TempDir() + "scan-" + std::to_string(getpid()) + "-" + strName;
    std::ofstream(strPath, std::ios::binary) << strText;
    return strPath;
}

std::vector<nlohmann::json> JsonLines(const std::string& strText) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);) {
        lines.push_back(nlohmann::json::parse(strLine)); // throws, and fails the test, on a bad line
    }
    return lines;
}

struct ScanRun {
    int nStatus = -1; // wait status
    std::string strOutput;
};

class ScanNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why)) {
            GTEST_SKIP() << why;
        }
        m_pNet = std::make_unique<CTestNetwork>("scan");
        ASSERT_EQ(m_pNet->AddLink("10.0.0.5/24"), 0) << m_pNet->Error();
    }

    /// A device namespace at `strCidr` with a simulator playing `strDevices` (device-file lines).
    CNetnsProcess StartDevice(const std::string& strCidr, const std::string& strDevices,
                              std::vector<std::string> extraArgs = {}) {
        const std::string strNamespace = m_pNet->AddDevice(0, strCidr);
        EXPECT_FALSE(strNamespace.empty()) << m_pNet->Error();
        std::vector<std::string> args = {ROAMDOCK_DEVSIM, "--devices",
                                         WriteFile(strNamespace + ".devices", strDevices)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        CNetnsProcess sim = m_pNet->Start(strNamespace, args);
        EXPECT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();
        return sim;
    }

    /// The scanner with `args`, run by the program line `prefix` (setpriv, say) when given. With
    /// `bWithStderr` its standard error is read along with its output.
    CNetnsProcess StartScan(const std::vector<std::string>& args, bool bWithStderr = false,
                            const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        // Another user runs a copy: the build folder may be closed to them.
        argv.push_back(prefix.empty() ? std::string(ROAMDOCK_SCAN_BIN) : CopyForAnyUser(ROAMDOCK_SCAN_BIN));
        argv.insert(argv.end(), args.begin(), args.end());
        return m_pNet->Start(m_pNet->HostNamespace(), argv, bWithStderr);
    }

    /// Reads the scanner's output until it ends, then collects its status.
    static ScanRun Finish(CNetnsProcess& scan) {
        ScanRun run;
        scan.WaitForLine("\x01 no such line", std::chrono::seconds(60)); // returns at end of output
        run.strOutput = scan.Output();
        run.nStatus = scan.Stop(std::chrono::seconds(10));
        return run;
    }

    ScanRun RunScan(const std::vector<std::string>& args, bool bWithStderr = false,
                    const std::vector<std::string>& prefix = {}) {
        CNetnsProcess scan = StartScan(args, bWithStderr, prefix);
        return Finish(scan);
    }

    std::unique_ptr<CTestNetwork> m_pNet;
};

void ExpectCleanExit(const ScanRun& run) {
    EXPECT_TRUE(WIFEXITED(run.nStatus) && WEXITSTATUS(run.nStatus) == 0)
        << "wait status " << run.nStatus << ", output:\n"
        << run.strOutput;
}

/// The JSON lines keyed by ip.
std::map<std::string, nlohmann::json> ByIp(const std::vector<nlohmann::json>& lines) {
    std::map<std::string, nlohmann::json> devices;
    for (const nlohmann::json& line : lines) {
        devices[line.at("ip").get<std::string>()] = line;
    }
    return devices;
}

// A simulator that answers only the broadcast search, or only the multicast one (its broadcast
// side listens on a port nobody queries), so that every expected field is known.
const std::vector<std::string> kBroadcastOnly = {"--no-multicast"};
const std::vector<std::string> kMulticastOnly = {"--broadcast-port", "6868", "--max-delay-ms", "200",
                                                 "--firmware",       "2.4.1"};

std::string ReadFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The worker ports whose dispatch of `strId` the engine log shows.
std::set<int> DispatchPorts(const std::string& strLog, const std::string& strId) {
    std::set<int> ports;
    const std::string strNeedle = " Thread Find Device ID : " + strId + ",";
    for (size_t nPos = strLog.find(strNeedle); nPos != std::string::npos;
         nPos = strLog.find(strNeedle, nPos + 1)) {
        const size_t nLine = strLog.rfind('\n', nPos);
        const std::string strLine = strLog.substr(nLine == std::string::npos ? 0 : nLine + 1);
        int nPort = 0;
        if (std::sscanf(strLine.c_str(), "Handle %d :", &nPort) == 1) {
            ports.insert(nPort);
        }
    }
    return ports;
}

TEST_F(ScanNetworkTest, JsonListsEachAcceptedDeviceOnceWithEveryField) {
    // Two host addresses: the multicast worker and two per-interface workers all hear A's answers.
    ASSERT_TRUE(m_pNet->AddHostAddress(0, "10.0.0.6/24")) << m_pNet->Error();
    CNetnsProcess simA =
        StartDevice("10.0.0.10/24", "id=A1 host=alpha vendor=VANTRO product=RD-300\n", kMulticastOnly);
    CNetnsProcess simB = StartDevice("10.0.0.11/24",
                                     "id=B2 host=bravo vendor=nExLa product=RD-10 type=2\n"
                                     "id=X9 host=other vendor=ACME product=Z type=1\n",
                                     kBroadcastOnly);
    CNetnsProcess simC = StartDevice("10.0.0.12/24",
                                     "id=C3 host=charlie vendor=ORBIT product=Q type=1\n"
                                     "id=T3 host=tango vendor=VANTRO product=Q type=3\n",
                                     kBroadcastOnly);
    CNetnsProcess simD =
        StartDevice("10.0.0.13/24", "id=D4 host=delta vendor=Acme product=RD-300\n", kMulticastOnly);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
    const std::string strLog = testing::TempDir() + "scan-" + std::to_string(getpid()) + ".log";
    std::remove(strLog.c_str());

    const ScanRun run = RunScan({"--json", "--seconds", "3", "--log", strLog});
    ExpectCleanExit(run);
    const std::vector<nlohmann::json> lines = JsonLines(run.strOutput);
    ASSERT_EQ(lines.size(), 2u) << run.strOutput;
    const std::map<std::string, nlohmann::json> devices = ByIp(lines);
    ASSERT_EQ(devices.count("10.0.0.10"), 1u) << run.strOutput;
    ASSERT_EQ(devices.count("10.0.0.11"), 1u) << run.strOutput;
    const nlohmann::json expectedA = {{"id", "A1"},          {"ip", "10.0.0.10"}, {"host", "alpha"},
                                      {"product", "RD-300"}, {"extra", "sim"},    {"version", "2.4.1"},
                                      {"vendor", "VANTRO"},  {"type", 1}};
    const nlohmann::json expectedB = {{"id", "B2"},         {"ip", "10.0.0.11"}, {"host", "bravo"},
                                      {"product", "RD-10"}, {"extra", ""},       {"version", ""},
                                      {"vendor", "nExLa"},  {"type", 2}};
    EXPECT_EQ(devices.at("10.0.0.10"), expectedA);
    EXPECT_EQ(devices.at("10.0.0.11"), expectedB);

    // The log went to the file (standard output above held nothing but JSON), and shows that A was
    // dispatched by several workers although it is listed once.
    const std::string strLogText = ReadFile(strLog);
    EXPECT_GE(DispatchPorts(strLogText, "A1").size(), 2u) << strLogText;
    EXPECT_NE(strLogText.find("------Exit Log System-------\r\n"), std::string::npos);
    std::remove(strLog.c_str());
}

TEST_F(ScanNetworkTest, ReportsShowFilteredVendorsWithTheWorkerPort) {
    CNetnsProcess simA =
        StartDevice("10.0.0.10/24", "id=A1 host=alpha vendor=VANTRO product=RD-300\n", kMulticastOnly);
    CNetnsProcess simB = StartDevice("10.0.0.11/24",
                                     "id=X9 host=other vendor=ACME product=Z type=1\n"
                                     "id=T3 host=tango vendor=VANTRO product=Q type=3\n",
                                     kBroadcastOnly);
    CNetnsProcess simD =
        StartDevice("10.0.0.13/24", "id=D4 host=delta vendor=Acme product=RD-300\n", kMulticastOnly);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    const ScanRun run = RunScan({"--reports", "--seconds", "3"});
    ExpectCleanExit(run);
    std::map<std::string, std::vector<nlohmann::json>> reports;
    for (const nlohmann::json& line : JsonLines(run.strOutput)) {
        ASSERT_TRUE(line.contains("port")) << line;
        reports[line.at("id").get<std::string>()].push_back(line);
    }
    for (const char* pszId : {"A1", "X9", "T3", "D4"}) {
        ASSERT_EQ(reports.count(pszId), 1u) << pszId << " missing in:\n" << run.strOutput;
    }
    EXPECT_EQ(reports.at("X9")[0].at("vendor"), "ACME");
    EXPECT_EQ(reports.at("X9")[0].at("ip"), "10.0.0.11");
    EXPECT_EQ(reports.at("X9")[0].at("port"), 67) << "a broadcast reply reaches the broadcast worker";
    EXPECT_EQ(reports.at("T3")[0].at("type"), 3);
    EXPECT_EQ(reports.at("D4")[0].at("vendor"), "Acme");
    std::set<int> portsA;
    for (const nlohmann::json& line : reports.at("A1")) {
        portsA.insert(line.at("port").get<int>());
    }
    EXPECT_GE(portsA.size(), 2u) << "the multicast and the per-interface worker both report A:\n"
                                 << run.strOutput;
}

TEST_F(ScanNetworkTest, ByeByeDuringTheWaitRemovesTheDevice) {
    std::vector<std::string> notifying = kMulticastOnly;
    notifying.push_back("--notify");
    CNetnsProcess simE =
        StartDevice("10.0.0.14/24", "id=E5 host=echo vendor=NEXLA product=RD-300\n", notifying);
    CNetnsProcess simF =
        StartDevice("10.0.0.15/24", "id=F6 host=foxtrot vendor=VANTRO product=RD-300\n", kMulticastOnly);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
    const std::string strLog = testing::TempDir() + "scan-bye-" + std::to_string(getpid()) + ".log";
    std::remove(strLog.c_str());

    CNetnsProcess scan = StartScan({"--json", "--seconds", "8", "--log", strLog});
    // Wait until E has answered, give every worker's answer time to arrive, then let E say goodbye.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (DispatchPorts(ReadFile(strLog), "E5").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(DispatchPorts(ReadFile(strLog), "E5").empty()) << "E never answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    simE.Stop(); // ssdp:byebye on the way out

    const ScanRun run = Finish(scan);
    ExpectCleanExit(run);
    const std::map<std::string, nlohmann::json> devices = ByIp(JsonLines(run.strOutput));
    EXPECT_EQ(devices.count("10.0.0.14"), 0u) << "E said goodbye but is listed:\n" << run.strOutput;
    EXPECT_EQ(devices.count("10.0.0.15"), 1u) << run.strOutput;
    std::remove(strLog.c_str());
}

TEST_F(ScanNetworkTest, TableListsTheAcceptedDevice) {
    CNetnsProcess simA =
        StartDevice("10.0.0.10/24", "id=A1 host=alpha vendor=Orbit5 product=RD-300 type=1\n", kBroadcastOnly);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    const ScanRun run = RunScan({"--seconds", "3"});
    ExpectCleanExit(run);
    std::istringstream stream(run.strOutput);
    std::vector<std::string> lines;
    for (std::string strLine; std::getline(stream, strLine);) {
        lines.push_back(strLine);
    }
    ASSERT_EQ(lines.size(), 2u) << run.strOutput;
    EXPECT_EQ(lines[0].rfind("Host Name", 0), 0u) << lines[0];
    std::istringstream row(lines[1]);
    std::string strHost, strIp, strType;
    row >> strHost >> strIp >> strType;
    EXPECT_EQ(strHost, "alpha");
    EXPECT_EQ(strIp, "10.0.0.10");
    EXPECT_EQ(strType, "RD-300");
}

TEST_F(ScanNetworkTest, ReportsShowAnOffLanAddressAsDroppedWithTheReason) {
    std::vector<std::string> args = kMulticastOnly;
    args.insert(args.end(), {"--location-ip", "203.0.113.9"});
    CNetnsProcess simA = StartDevice("10.0.0.10/24", "id=A1 host=alpha vendor=VANTRO product=RD-300\n", args);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    const ScanRun run = RunScan({"--reports", "--seconds", "2"});
    ExpectCleanExit(run);
    const std::vector<nlohmann::json> lines = JsonLines(run.strOutput);
    ASSERT_FALSE(lines.empty()) << run.strOutput;
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line.at("ip"), "203.0.113.9") << line;
        EXPECT_EQ(line.value("dropped", ""),
                  "address 203.0.113.9 is neither the sender 10.0.0.10 nor in a local subnet")
            << line;
    }
}

// ---------------------------------------------------------------------------------------------
// Why a list is empty: the scanner says it on standard error, once each, and its exit status
// tells whether a search ran at all.

enum class HintSetup {
    Firewall,     // a stateful input filter (policy drop) in the host namespace
    Unprivileged, // the scanner runs as nobody without capabilities
    NoInterface,  // the host's only LAN is gone
    GroupLimit,   // a second LAN, and the host may hold only one group membership
};

struct HintCase {
    const char* name;
    HintSetup setup;
    int nExit;
    std::vector<std::string> said;    // lines the output must hold
    std::vector<std::string> notSaid; // texts it must not hold
    std::vector<std::string> listed;  // host names in the table
};

const HintCase kHintCases[] = {
    {"FirewallDropsTheReplies",
     HintSetup::Firewall,
     0,
     {"roamdock-scan: no device answered.\n",
      "roamdock-scan: the nftables rule set drops the devices' answers: let in UDP ports 67, 1900 and "
      "1530-2150 in its input chain (the answers are not replies of a tracked connection).\n"},
     {"broadcast search did not run"},
     {}},
    {"UnprivilegedStillListsMulticastDevices",
     HintSetup::Unprivileged,
     0,
     {"roamdock-scan: the broadcast search did not run: binding UDP port 67 needs the cap_net_bind_service "
      "capability or root (bind: Permission denied). The multicast and per-interface searches still run.\n"},
     {"no device answered"},
     {"mike"}},
    {"GroupJoinRefusedOnTheSecondLan",
     HintSetup::GroupLimit,
     0,
     {"roamdock-scan: could not join the discovery group 239.143.255.250 on br1: set_option: No buffer space "
      "available; announcements on that network are not heard.\n"},
     {"no device answered", "broadcast search did not run"},
     {"bravo", "mike"}},
    {"NoInterfaceUpNoSearch",
     HintSetup::NoInterface,
     1,
     {"roamdock-scan: no IPv4 network interface is up (loopback aside): there is nothing to search.\n",
      "roamdock-scan: no search could be sent.\n"},
     {"no device answered"},
     {}},
};

class ScanHintTable : public ScanNetworkTest, public testing::WithParamInterface<HintCase> {};

int Occurrences(const std::string& strText, const std::string& strPart) {
    int nCount = 0;
    for (size_t nPos = strText.find(strPart); nPos != std::string::npos;
         nPos = strText.find(strPart, nPos + 1)) {
        ++nCount;
    }
    return nCount;
}

TEST_P(ScanHintTable, SaysWhyTheListIsEmpty) {
    const HintCase& c = GetParam();
    std::vector<CNetnsProcess> sims;
    if (c.setup == HintSetup::NoInterface) {
        ASSERT_TRUE(m_pNet->DeleteLink(0)) << m_pNet->Error();
    } else {
        sims.push_back(
            StartDevice("10.0.0.10/24", "id=B1 host=bravo vendor=VANTRO product=P\n", kBroadcastOnly));
        sims.push_back(
            StartDevice("10.0.0.11/24", "id=M1 host=mike vendor=VANTRO product=P\n", kMulticastOnly));
    }
    std::vector<std::string> prefix;
    if (c.setup == HintSetup::Firewall) {
        std::string strOutput;
        if (RunCommand({"nft", "--version"}, &strOutput) != 0) {
            GTEST_SKIP() << "needs nft (the nftables package) for the firewall case";
        }
        ASSERT_EQ(AddDroppingFirewall(m_pNet->HostNamespace(), &strOutput), 0) << strOutput;
    } else if (c.setup == HintSetup::GroupLimit) {
        ASSERT_EQ(m_pNet->AddLink("192.168.1.20/24"), 1) << m_pNet->Error();
        std::string strOutput;
        ASSERT_EQ(RunCommand({"ip", "netns", "exec", m_pNet->HostNamespace(), "sysctl", "-w",
                              "net.ipv4.igmp_max_memberships=1"},
                             &strOutput),
                  0)
            << strOutput;
    } else if (c.setup == HintSetup::Unprivileged) {
        prefix = {"setpriv",
                  "--reuid=65534",
                  "--regid=65534",
                  "--clear-groups",
                  "--inh-caps=-all",
                  "--bounding-set=-all",
                  "--"};
    }
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    const ScanRun run = RunScan({"--seconds", "3"}, true, prefix);
    ASSERT_TRUE(WIFEXITED(run.nStatus)) << run.nStatus << "\n" << run.strOutput;
    EXPECT_EQ(WEXITSTATUS(run.nStatus), c.nExit) << run.strOutput;
    for (const std::string& strLine : c.said) {
        EXPECT_EQ(Occurrences(run.strOutput, strLine), 1) << strLine << "\nin:\n" << run.strOutput;
    }
    for (const std::string& strText : c.notSaid) {
        EXPECT_EQ(Occurrences(run.strOutput, strText), 0) << strText << "\nin:\n" << run.strOutput;
    }
    for (const char* pszHost : {"bravo", "mike"}) {
        const bool bWanted = std::find(c.listed.begin(), c.listed.end(), pszHost) != c.listed.end();
        EXPECT_EQ(Occurrences(run.strOutput, std::string("\n") + pszHost + " "), bWanted ? 1 : 0)
            << pszHost << " in:\n"
            << run.strOutput;
    }
}

INSTANTIATE_TEST_SUITE_P(Hints, ScanHintTable, testing::ValuesIn(kHintCases),
                         [](const testing::TestParamInfo<HintCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// --diagnose beside real firewalls, a VPN route and a DHCP server

enum class DiagnoseSetup {
    Quiet,      // nothing answers and nothing is in the way
    Answered,   // a device answers the broadcast search
    NftDrops,   // a stateful input filter (policy drop) in the host namespace
    UfwEnabled, // ufw.conf says ENABLED=yes (a fixture mounted over /etc/ufw)
    VpnRoute,   // the default route goes through a tun device
    DhcpServer, // dnsmasq holds port 67 on all addresses; a device answers the multicast search
};

struct DiagnoseCase {
    const char* name;
    DiagnoseSetup setup;
    int nExit;
    const char* pszPort67;
    bool bUfw;
    const char* pszNft;
    const char* pszVpn; // nullptr: none
    bool bBroadcastSent;
    int nAnswers;
    std::vector<std::string> causes;     // their kinds, in order
    std::vector<std::string> tableLines; // whole lines the table must hold
};

const DiagnoseCase kDiagnoseCases[] = {
    {"QuietNetworkNoDeviceAnswered",
     DiagnoseSetup::Quiet,
     1,
     "held",
     false,
     "not-found",
     nullptr,
     true,
     0,
     {"no-answer"},
     {"nftables:       no rule dropping the answers", "Cause: no device answered",
      "  Try: check that a device is switched on and connected to this network"}},
    {"DeviceAnswered",
     DiagnoseSetup::Answered,
     0,
     "held",
     false,
     "not-found",
     nullptr,
     true,
     1,
     {},
     {"Answers:        1"}},
    {"NftablesDropsTheAnswers",
     DiagnoseSetup::NftDrops,
     1,
     "held",
     false,
     "drops",
     nullptr,
     true,
     0,
     {"nft"},
     {"nftables:       drops the answers", "Cause: the nftables rule set drops the devices' answers",
      "  Try: let in UDP ports 67, 1900 and 1530-2150 in its input chain (the answers are not replies of a "
      "tracked connection)"}},
    {"UfwEnabled",
     DiagnoseSetup::UfwEnabled,
     1,
     "held",
     true,
     "not-found",
     nullptr,
     true,
     0,
     {"ufw"},
     {"ufw:            on", "Cause: ufw is on and may drop the devices' answers",
      "  Try: unless it already allows Roamdock, run `sudo ufw allow Roamdock`"}},
    {"DefaultRouteThroughATunnel",
     DiagnoseSetup::VpnRoute,
     1,
     "held",
     false,
     "not-found",
     "rdtun0",
     true,
     0,
     {"tunnel"},
     {"Default route:  through the VPN interface rdtun0",
      "Cause: the default route goes through the VPN interface rdtun0; many VPN clients also block the local "
      "network"}},
    {"DhcpServerHoldsPort67",
     DiagnoseSetup::DhcpServer,
     0,
     "dhcp-server",
     false,
     "not-found",
     nullptr,
     false,
     1,
     {"port67"},
     {"Cause: a DHCP server on this machine holds UDP port 67, so the broadcast search did not run"}},
};

class ScanDiagnoseTable : public ScanNetworkTest, public testing::WithParamInterface<DiagnoseCase> {};

TEST_P(ScanDiagnoseTable, AccountsForTheSearchInBothForms) {
    const DiagnoseCase& c = GetParam();
    std::string strOutput;
    std::vector<CNetnsProcess> helpers;
    std::vector<std::string> prefix;
    const std::string& strHost = m_pNet->HostNamespace();
    switch (c.setup) {
    case DiagnoseSetup::Quiet:
        break;
    case DiagnoseSetup::Answered:
        helpers.push_back(
            StartDevice("10.0.0.10/24", "id=B1 host=bravo vendor=VANTRO product=P\n", kBroadcastOnly));
        break;
    case DiagnoseSetup::NftDrops: {
        helpers.push_back(
            StartDevice("10.0.0.10/24", "id=B1 host=bravo vendor=VANTRO product=P\n", kBroadcastOnly));
        if (RunCommand({"nft", "--version"}, &strOutput) != 0) {
            GTEST_SKIP() << "needs nft (the nftables package) for the firewall case";
        }
        ASSERT_EQ(AddDroppingFirewall(strHost, &strOutput), 0) << strOutput;
        break;
    }
    case DiagnoseSetup::UfwEnabled: {
        // The scanner alone sees the fixture: it runs in a mount namespace of its own, where the
        // fixture folder is mounted over /etc/ufw.
        struct stat info {};
        if (stat("/etc/ufw", &info) != 0 || !S_ISDIR(info.st_mode)) {
            GTEST_SKIP() << "needs an /etc/ufw folder to mount the fixture ufw.conf over";
        }
        const std::string strFolder = testing::TempDir() + "scan-" + std::to_string(getpid()) + "-ufw";
        mkdir(strFolder.c_str(), 0755);
        std::ofstream(strFolder + "/ufw.conf") << "# fixture\nENABLED=yes\nLOGLEVEL=low\n";
        prefix = {"unshare",
                  "--mount",
                  "--propagation",
                  "private",
                  "sh",
                  "-c",
                  "mount --bind \"$0\" /etc/ufw && exec \"$@\"",
                  strFolder};
        break;
    }
    case DiagnoseSetup::VpnRoute:
        ASSERT_TRUE(m_pNet->SetDefaultRoute(-1)) << m_pNet->Error();
        ASSERT_EQ(
            RunCommand({"ip", "-n", strHost, "tuntap", "add", "dev", "rdtun0", "mode", "tun"}, &strOutput), 0)
            << strOutput;
        ASSERT_EQ(RunCommand({"ip", "-n", strHost, "link", "set", "rdtun0", "up"}, &strOutput), 0)
            << strOutput;
        ASSERT_EQ(RunCommand({"ip", "-n", strHost, "route", "add", "default", "dev", "rdtun0"}, &strOutput),
                  0)
            << strOutput;
        break;
    case DiagnoseSetup::DhcpServer: {
        helpers.push_back(
            StartDevice("10.0.0.11/24", "id=M1 host=mike vendor=VANTRO product=P\n", kMulticastOnly));
        const std::string strLog = testing::TempDir() + "scan-" + std::to_string(getpid()) + "-dnsmasq.log";
        std::remove(strLog.c_str());
        // Its default mode: port 67 of every address, which the broadcast search leaves alone.
        helpers.push_back(m_pNet->Start(
            strHost,
            {"/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
             "--interface=br0", "--dhcp-range=10.0.0.100,10.0.0.150,255.255.255.0,2m", "--leasefile-ro",
             "--no-ping", "--pid-file=" + testing::TempDir() + std::to_string(getpid()) + "-diag-dnsmasq.pid",
             "--user=root", "--log-facility=" + strLog}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadFile(strLog).find("DHCP, IP range") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(ReadFile(strLog).find("DHCP, IP range"), std::string::npos) << "dnsmasq did not start:\n"
                                                                              << ReadFile(strLog);
        break;
    }
    }
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    const ScanRun json = RunScan({"--diagnose", "--json", "--seconds", "2"}, false, prefix);
    ASSERT_TRUE(WIFEXITED(json.nStatus)) << json.nStatus << "\n" << json.strOutput;
    EXPECT_EQ(WEXITSTATUS(json.nStatus), c.nExit) << json.strOutput;
    const std::vector<nlohmann::json> lines = JsonLines(json.strOutput);
    ASSERT_EQ(lines.size(), 1u) << json.strOutput;
    const nlohmann::json& account = lines[0];
    const nlohmann::json& machine = account.at("machine");
    EXPECT_EQ(machine.at("port67"), c.pszPort67) << json.strOutput;
    EXPECT_EQ(machine.at("ufw"), c.bUfw) << json.strOutput;
    EXPECT_EQ(machine.at("nftables"), c.pszNft) << json.strOutput;
    EXPECT_EQ(machine.at("vpn_route"), c.pszVpn ? nlohmann::json(c.pszVpn) : nlohmann::json())
        << json.strOutput;
    EXPECT_EQ(machine.at("answers"), c.nAnswers) << json.strOutput;
    // The host's one LAN: the search left through it and the group was joined on it.
    ASSERT_EQ(account.at("interfaces").size(), 1u) << json.strOutput;
    const nlohmann::json& lan = account.at("interfaces")[0];
    EXPECT_EQ(lan.at("name"), "br0");
    EXPECT_EQ(lan.at("ip"), "10.0.0.5");
    EXPECT_EQ(lan.at("broadcast_sent"), c.bBroadcastSent) << json.strOutput;
    EXPECT_EQ(lan.at("group_joined"), true) << json.strOutput;
    EXPECT_EQ(lan.at("answers"), c.nAnswers) << json.strOutput;
    std::vector<std::string> kinds;
    for (const nlohmann::json& cause : account.at("causes")) {
        kinds.push_back(cause.at("kind").get<std::string>());
    }
    EXPECT_EQ(kinds, c.causes) << json.strOutput;

    const ScanRun table = RunScan({"--diagnose", "--seconds", "2"}, false, prefix);
    ASSERT_TRUE(WIFEXITED(table.nStatus)) << table.nStatus << "\n" << table.strOutput;
    EXPECT_EQ(WEXITSTATUS(table.nStatus), c.nExit) << table.strOutput;
    std::vector<std::string> wanted = c.tableLines;
    wanted.push_back(std::string("br0        10.0.0.5    ") +
                     (c.bBroadcastSent ? "sent       joined  " : "not sent   joined  ") +
                     std::to_string(c.nAnswers));
    for (const std::string& strLine : wanted) {
        EXPECT_EQ(Occurrences(table.strOutput, strLine + "\n"), 1) << strLine << "\nin:\n" << table.strOutput;
    }
    EXPECT_EQ(Occurrences(table.strOutput, "Cause: "), static_cast<int>(c.causes.size())) << table.strOutput;
}

INSTANTIATE_TEST_SUITE_P(Diagnose, ScanDiagnoseTable, testing::ValuesIn(kDiagnoseCases),
                         [](const testing::TestParamInfo<DiagnoseCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST_F(ScanNetworkTest, CsvListsTheAcceptedDevicesWithAHeaderLine) {
    // The devsim text keeps blanks out of values; a comma is enough to need quoting.
    CNetnsProcess simA = StartDevice(
        "10.0.0.10/24", "id=A1 host=alpha,one vendor=VANTRO product=RD-300 type=1\n", kBroadcastOnly);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();

    const ScanRun run = RunScan({"--csv", "--seconds", "3"});
    ExpectCleanExit(run);
    EXPECT_EQ(run.strOutput, "host,ip,type,product,extra,version,vendor,id\r\n"
                             "\"alpha,one\",10.0.0.10,1,RD-300,,,VANTRO,A1\r\n");
}

TEST_F(ScanNetworkTest, RemembersADeviceByItsIdAcrossRunsAndAddresses) {
    // A memory of this test's own, shared by the runs below as by a user's runs.
    const std::string strData = testing::TempDir() + "scan-memory-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", strData.c_str(), 1);
    const std::string strDevice = "id=A1 host=alpha vendor=VANTRO product=RD-300 type=1\n";
    {
        CNetnsProcess sim = StartDevice("10.0.0.10/24", strDevice, kBroadcastOnly);
        ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
        const ScanRun run = RunScan({"--changes", "--json", "--seconds", "2"});
        ExpectCleanExit(run);
        const std::vector<nlohmann::json> lines = JsonLines(run.strOutput);
        ASSERT_EQ(lines.size(), 1u) << run.strOutput;
        EXPECT_EQ(lines[0].at("event"), "new");
        EXPECT_EQ(lines[0].at("id"), "A1");
        EXPECT_EQ(lines[0].at("ip"), "10.0.0.10");
        sim.Stop(std::chrono::seconds(5));
    }
    {
        // The same device with a new lease.
        CNetnsProcess sim = StartDevice("10.0.0.11/24", strDevice, kBroadcastOnly);
        ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
        const ScanRun run = RunScan({"--changes", "--json", "--seconds", "2"});
        ExpectCleanExit(run);
        const std::vector<nlohmann::json> lines = JsonLines(run.strOutput);
        ASSERT_EQ(lines.size(), 1u) << run.strOutput;
        EXPECT_EQ(lines[0].at("event"), "moved");
        EXPECT_EQ(lines[0].at("ip"), "10.0.0.11");
        EXPECT_EQ(lines[0].at("was"), "10.0.0.10");
        EXPECT_EQ(lines[0].at("addresses"), nlohmann::json::array({"10.0.0.10"}));
        sim.Stop(std::chrono::seconds(5));
    }
    // Nothing answers: the device is away, in CSV as well.
    const ScanRun away = RunScan({"--changes", "--csv", "--seconds", "1"});
    ExpectCleanExit(away);
    EXPECT_EQ(away.strOutput.rfind("event,id,host,name,ip,type,vendor,product,version,first_seen,last_seen,"
                                   "addresses,was\r\naway,A1,alpha,,10.0.0.11,RD-300,VANTRO,",
                                   0),
              0u)
        << away.strOutput;

    ExpectCleanExit(RunScan({"--rename", "A1", "Desk router"}));
    const ScanRun known = RunScan({"--known", "--json"});
    ExpectCleanExit(known);
    const std::vector<nlohmann::json> lines = JsonLines(known.strOutput);
    ASSERT_EQ(lines.size(), 1u) << known.strOutput;
    EXPECT_EQ(lines[0].at("name"), "Desk router");
    EXPECT_EQ(lines[0].at("host"), "alpha");

    const ScanRun unknown = RunScan({"--forget", "B7"}, true);
    EXPECT_TRUE(WIFEXITED(unknown.nStatus) && WEXITSTATUS(unknown.nStatus) == 1) << unknown.strOutput;
    EXPECT_NE(unknown.strOutput.find("no remembered device has the id 'B7'"), std::string::npos)
        << unknown.strOutput;
    ExpectCleanExit(RunScan({"--forget", "A1"}));
    EXPECT_EQ(RunScan({"--known", "--json"}).strOutput, "");

    // --no-remember lists what answers and leaves the memory alone.
    CNetnsProcess sim =
        StartDevice("10.0.0.12/24", "id=B2 host=bravo vendor=VANTRO product=RD-10 type=1\n", kBroadcastOnly);
    ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
    const ScanRun unremembered = RunScan({"--no-remember", "--json", "--seconds", "2"});
    ExpectCleanExit(unremembered);
    EXPECT_EQ(JsonLines(unremembered.strOutput).size(), 1u) << unremembered.strOutput;
    EXPECT_EQ(RunScan({"--known", "--json"}).strOutput, "");
}

TEST(ScanWithoutInterface, SaysSoAtOnceAndExitsOne) {
    std::string why;
    if (!NetnsAvailable(why)) {
        GTEST_SKIP() << why;
    }
    // A namespace with loopback only, as a machine whose network is down.
    CTestNetwork net("nolink");
    ASSERT_TRUE(net.Ok()) << net.Error();
    // An hour of answers asked for: a scanner that waited them out would not end within the minute.
    CNetnsProcess scan = net.Start(net.HostNamespace(), {ROAMDOCK_SCAN_BIN, "--seconds", "3600"}, true);
    scan.WaitForLine("\x01 no such line", std::chrono::seconds(60));
    const std::string strOutput = scan.Output();
    const int nStatus = scan.Stop(std::chrono::seconds(1));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus << "\n" << strOutput;
    EXPECT_NE(strOutput.find("no IPv4 network interface is up"), std::string::npos) << strOutput;
    EXPECT_EQ(strOutput.find("Host Name"), std::string::npos) << "no list: " << strOutput;
}

TEST(ScanWithoutInterface, DiagnoseAccountsForIt) {
    std::string why;
    if (!NetnsAvailable(why)) {
        GTEST_SKIP() << why;
    }
    CTestNetwork net("nolinkdiag");
    ASSERT_TRUE(net.Ok()) << net.Error();
    CNetnsProcess scan =
        net.Start(net.HostNamespace(), {ROAMDOCK_SCAN_BIN, "--diagnose", "--json", "--seconds", "3600"});
    scan.WaitForLine("\x01 no such line", std::chrono::seconds(60));
    const std::string strOutput = scan.Output();
    const int nStatus = scan.Stop(std::chrono::seconds(1));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus << "\n" << strOutput;
    const std::vector<nlohmann::json> lines = JsonLines(strOutput);
    ASSERT_EQ(lines.size(), 1u) << strOutput;
    EXPECT_EQ(lines[0].at("interfaces"), nlohmann::json::array()) << strOutput;
    EXPECT_EQ(lines[0].at("machine").at("no_interface"), true) << strOutput;
    ASSERT_EQ(lines[0].at("causes").size(), 1u) << strOutput;
    EXPECT_EQ(lines[0].at("causes")[0].at("kind"), "no-interface") << strOutput;
}

} // namespace
