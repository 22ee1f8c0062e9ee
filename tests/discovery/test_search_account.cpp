// The account of a search: its parsers, the causes it names and the readers on a made-up root.

#include "discovery/search_account.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// nft -j list ruleset

/// An nft JSON document with a table "t" of family inet holding `strItems` (chains and rules).
std::string Ruleset(const std::string& strItems) {
    // Builds the document nft prints for `-j list ruleset`: a metainfo object, then one table "t"
    // of family inet, then the caller's items after a comma. With an empty `strItems` the table is
    // the last element, so that case is still valid JSON.
    return R"({"nftables": [{"metainfo": {"version": "1.0.6", "release_name": "Lester Gooch #5",)"
           R"( "json_schema_version": 1}}, {"table": {"family": "inet", "name": "t", "handle": 1}})" +
           (strItems.empty() ? std::string() : ", " + strItems) + "]}";
}

// Every chain built here sits in table "t" with the fixed handle 2, type filter and priority 0.
// Only the name, hook and policy vary between cases.
std::string Chain(const char* pszName, const char* pszHook, const char* pszPolicy) {
    return std::string(R"({"chain": {"family": "inet", "table": "t", "name": ")") + pszName +
           R"(", "handle": 2, "type": "filter", "hook": ")" + pszHook + R"(", "prio": 0, "policy": ")" +
           pszPolicy + R"("}})";
}

// Rules all carry handle 3. `strExprs` is pasted raw into the expr array, so it must be a
// comma-separated list of complete JSON objects, such as a match followed by a verdict.
std::string Rule(const char* pszChain, const std::string& strExprs) {
    return std::string(R"({"rule": {"family": "inet", "table": "t", "chain": ")") + pszChain +
           R"(", "handle": 3, "expr": [)" + strExprs + "]}}";
}

// Accepts tracked connections only. The cases below expect a drop policy with just this rule (and
// loopback) to still count as dropping the devices' answers.
const std::string kEstablished =
    R"({"match": {"op": "in", "left": {"ct": {"key": "state"}}, "right": ["established", "related"]}}, {"accept": null})";
const std::string kLoopback =
    R"({"match": {"op": "==", "left": {"meta": {"key": "iif"}}, "right": "lo"}}, {"accept": null})";

// `strRight` is raw JSON: a port number, a set or a range object. The verdict key gets a null
// value, as nft writes accept and drop.
std::string UdpDport(const std::string& strRight, const char* pszVerdict) {
    return R"({"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": )" +
           strRight + "}}, {\"" + pszVerdict + "\": null}";
}

// The full port list a drop policy must let in for the verdict to be NotFound: 67, 1900 and 1530
// to 2150. Leaving out even 2150 turns the result into Drops.
const std::string kAllPorts = R"({"set": [67, 1900, {"range": [1530, 2150]}]})";

// One parsed ruleset and the verdict ParseNftRuleset must give for it. The name doubles as the
// gtest parameter name.
struct NftCase {
    const char* pszName;
    std::string strJson;
    NftVerdict verdict;
};

// Order matters only for the test names. Each row is parsed on its own, and only input-hook chains
// decide the verdict: output and forward drops give NotFound. A drop rule limited to one source
// address does not count. Text that is not JSON, or JSON without the nftables array, gives
// NotRead.
const NftCase kNftCases[] = {
    {"EmptyRuleset", Ruleset(""), NftVerdict::NotFound},
    {"InputPolicyAccept", Ruleset(Chain("input", "input", "accept")), NftVerdict::NotFound},
    {"InputPolicyDrop", Ruleset(Chain("input", "input", "drop")), NftVerdict::Drops},
    // Answers to a broadcast or multicast query are no tracked connection's replies.
    {"PolicyDropWithEstablishedOnly",
     Ruleset(Chain("input", "input", "drop") + ", " + Rule("input", kEstablished) + ", " +
             Rule("input", kLoopback)),
     NftVerdict::Drops},
    {"PolicyDropLettingInEveryPort",
     Ruleset(Chain("input", "input", "drop") + ", " + Rule("input", kEstablished) + ", " +
             Rule("input", UdpDport(kAllPorts, "accept"))),
     NftVerdict::NotFound},
    {"PolicyDropLettingInPortsRuleByRule",
     Ruleset(Chain("input", "input", "drop") + ", " + Rule("input", UdpDport("67", "accept")) + ", " +
             Rule("input", UdpDport("1900", "accept")) + ", " +
             Rule("input", UdpDport(R"({"range": [1530, 1800]})", "accept")) + ", " +
             Rule("input", UdpDport(R"({"range": [1801, 2150]})", "accept"))),
     NftVerdict::NotFound},
    {"PolicyDropLettingInPart",
     Ruleset(Chain("input", "input", "drop") + ", " +
             Rule("input", UdpDport(R"({"set": [67, 1900]})", "accept"))),
     NftVerdict::Drops},
    {"PolicyDropMissingOneWorkerPort",
     Ruleset(Chain("input", "input", "drop") + ", " +
             Rule("input", UdpDport(R"({"set": [67, 1900, {"range": [1530, 2149]}]})", "accept"))),
     NftVerdict::Drops},
    {"PolicyDropAcceptingEverything",
     Ruleset(Chain("input", "input", "drop") + ", " + Rule("input", R"({"accept": null})")),
     NftVerdict::NotFound},
    {"UnconditionalRejectRule",
     Ruleset(Chain("input", "input", "accept") + ", " + Rule("input", R"({"reject": {"type": "icmpx"}})")),
     NftVerdict::Drops},
    {"UdpDropRule",
     Ruleset(Chain("input", "input", "accept") + ", " + Rule("input", UdpDport("1900", "drop"))),
     NftVerdict::Drops},
    // A drop for one address or another protocol keeps the devices' answers in.
    {"DropOfOneSourceOnly",
     Ruleset(
         Chain("input", "input", "accept") + ", " +
         Rule(
             "input",
             R"({"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "saddr"}}, "right": "192.0.2.1"}}, {"drop": null})")),
     NftVerdict::NotFound},
    {"OutputChainDropsOnly", Ruleset(Chain("output", "output", "drop")), NftVerdict::NotFound},
    {"ForwardChainDropsOnly", Ruleset(Chain("forward", "forward", "drop")), NftVerdict::NotFound},
    {"NotJson", "Error: Operation not permitted", NftVerdict::NotRead},
    {"JsonOfAnotherShape", R"({"rules": []})", NftVerdict::NotRead},
};

class NftRulesetTable : public testing::TestWithParam<NftCase> {};

TEST_P(NftRulesetTable, TellsWhetherTheAnswersAreDropped) {
    // Compares the verdicts by their names, so a mismatch prints readable words. The JSON is
    // streamed after it for context.
    EXPECT_EQ(NftVerdictName(ParseNftRuleset(GetParam().strJson)),
              std::string(NftVerdictName(GetParam().verdict)))
        << GetParam().strJson;
}

// gtest names each instance after pszName, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Nft, NftRulesetTable, testing::ValuesIn(kNftCases),
                         [](const testing::TestParamInfo<NftCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// ufw.conf

struct UfwCase {
    const char* pszName;
    const char* pszConf;
    bool bEnabled;
};

// The expected reading of ENABLED: spaces around the key and the value, double quotes and an
// upper-case YES are all tolerated, and a later setting overrides an earlier one. Commented lines,
// other keys that merely end in ENABLED, and an empty file give false.
const UfwCase kUfwCases[] = {
    {"Enabled", "# /etc/ufw/ufw.conf\n#\n\nENABLED=yes\nLOGLEVEL=low\n", true},
    {"Disabled", "ENABLED=no\nLOGLEVEL=low\n", false},
    {"QuotedAndSpaced", "  ENABLED = \"yes\"  \n", true},
    {"UpperCaseValue", "ENABLED=YES\n", true},
    {"CommentedOut", "#ENABLED=yes\n", false},
    {"LastSettingWins", "ENABLED=yes\nENABLED=no\n", false},
    {"OtherKeyOnly", "IPV6_ENABLED=yes\n", false},
    {"Empty", "", false},
};

class UfwConfTable : public testing::TestWithParam<UfwCase> {};

TEST_P(UfwConfTable, ReadsEnabled) {
    EXPECT_EQ(ParseUfwEnabled(GetParam().pszConf), GetParam().bEnabled);
}

INSTANTIATE_TEST_SUITE_P(Ufw, UfwConfTable, testing::ValuesIn(kUfwCases),
                         [](const testing::TestParamInfo<UfwCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// /proc/net/route

const char kRouteHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A whole /proc/net/route text and the interface expected for its default route. An empty string
// means none was found.
struct RouteCase {
    const char* pszName;
    std::string strTable;
    std::string strInterface;
};

// In LowestMetricWins, eth0 has metric 600 and wg0 has metric 50, so wg0 is chosen over the route
// listed first. A table with only subnet routes, a row with flags 0000, a header alone and an
// empty text all give "".
const RouteCase kRouteCases[] = {
    {"EthernetDefault",
     std::string(kRouteHeader) + "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
     "eth0"},
    {"LowestMetricWins",
     std::string(kRouteHeader) + "eth0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                 "wg0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n",
     "wg0"},
    {"SubnetRoutesOnly",
     std::string(kRouteHeader) + "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},
    {"RouteNotUp", std::string(kRouteHeader) + "tun0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n",
     ""},
    {"HeaderOnly", kRouteHeader, ""},
    {"Empty", "", ""},
};

class RouteTable : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, FindsTheDefaultRouteInterface) {
    EXPECT_EQ(ParseDefaultRouteInterface(GetParam().strTable), GetParam().strInterface);
}

INSTANTIATE_TEST_SUITE_P(Route, RouteTable, testing::ValuesIn(kRouteCases),
                         [](const testing::TestParamInfo<RouteCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// The second argument is the interface's ARP type, with -1 for unknown. A tun, wg or ppp name
// prefix is enough on its own. Otherwise a type of 65534 or 512 marks a tunnel whatever the name,
// while wlan0 with an unknown type and eth0 with type 1 do not.
TEST(TunnelInterface, ByNameOrArpType) {
    EXPECT_TRUE(IsTunnelInterface("tun0", -1));
    EXPECT_TRUE(IsTunnelInterface("wg0", 65534));
    EXPECT_TRUE(IsTunnelInterface("ppp0", -1));
    EXPECT_TRUE(IsTunnelInterface("vpn", 65534)) << "tun and wireguard report ARPHRD_NONE";
    EXPECT_TRUE(IsTunnelInterface("dsl", 512)) << "ARPHRD_PPP";
    EXPECT_FALSE(IsTunnelInterface("eth0", 1));
    EXPECT_FALSE(IsTunnelInterface("wlan0", -1));
}

// ---------------------------------------------------------------------------------------------
// Port 67 from the search status

struct Port67Case {
    const char* pszName;
    bool bReady;
    int nError;
    bool bYields;
    Port67State state;
};

// A ready broadcast socket maps to Held. Otherwise the errno decides: EADDRINUSE is HeldByServer
// whether or not bYields is set, EACCES is NoPermission, EPERM is Sandboxed, ENOENT is
// HelperMissing, and anything else, such as EINVAL, is Failed.
const Port67Case kPort67Cases[] = {
    {"Held", true, 0, false, Port67State::Held},
    {"LeftToDhcpServer", false, EADDRINUSE, true, Port67State::HeldByServer},
    {"InUse", false, EADDRINUSE, false, Port67State::HeldByServer},
    {"NoCapability", false, EACCES, false, Port67State::NoPermission},
    {"Sandbox", false, EPERM, false, Port67State::Sandboxed},
    {"HelperMissing", false, ENOENT, false, Port67State::HelperMissing},
    {"OtherError", false, EINVAL, false, Port67State::Failed},
};

class Port67Table : public testing::TestWithParam<Port67Case> {};

TEST_P(Port67Table, StateOfTheStatus) {
    SearchStatus status;
    status.bBroadcastReady = GetParam().bReady;
    status.nBroadcastError = GetParam().nError;
    status.bBroadcastYieldsToServer = GetParam().bYields;
    EXPECT_EQ(Port67StateName(Port67StateOf(status)), std::string(Port67StateName(GetParam().state)));
}

INSTANTIATE_TEST_SUITE_P(Port67, Port67Table, testing::ValuesIn(kPort67Cases),
                         [](const testing::TestParamInfo<Port67Case>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// Causes

struct CauseCase {
    const char* pszName;
    MachineAccount machine;
    int nAnswers;
    std::vector<CauseKind> kinds;
    std::vector<std::string> texts; // each must be in some cause or fix
};

// Fills only the fields CausesOf reads. bNoInterface defaults to false so most rows can leave it
// out.
MachineAccount Machine(Port67State port67, bool bUfw, bool bFirewalld, NftVerdict nft, const char* pszTunnel,
                       bool bNoInterface = false) {
    MachineAccount machine;
    machine.port67 = port67;
    machine.facts.bUfwEnabled = bUfw;
    machine.facts.bFirewalldRunning = bFirewalld;
    machine.facts.nft = nft;
    machine.facts.strTunnel = pszTunnel;
    machine.bNoInterface = bNoInterface;
    return machine;
}

// Rules these rows pin down. Any answer silences the firewall, tunnel and no-answer causes,
// leaving only a Port67 cause. The order is Tunnel, Ufw, Firewalld, Nft, then Port67 before
// NoAnswer. When bNoInterface is set it is the only cause, even with ufw on and nft dropping. An
// nft ruleset that could not be read adds no guess of its own.
const CauseCase kCauseCases[] = {
    {"QuietNetwork",
     Machine(Port67State::Held, false, false, NftVerdict::NotFound, ""),
     0,
     {CauseKind::NoAnswer},
     {"no device answered"}},
    {"NftNotReadGuessesNothing",
     Machine(Port67State::Held, false, false, NftVerdict::NotRead, ""),
     0,
     {CauseKind::NoAnswer},
     {}},
    {"AnsweredNothingToSay", Machine(Port67State::Held, true, true, NftVerdict::Drops, "wg0"), 2, {}, {}},
    {"Ufw",
     Machine(Port67State::Held, true, false, NftVerdict::NotRead, ""),
     0,
     {CauseKind::Ufw},
     {"ufw is on", "sudo ufw allow Roamdock"}},
    {"Firewalld",
     Machine(Port67State::Held, false, true, NftVerdict::NotRead, ""),
     0,
     {CauseKind::Firewalld},
     {"firewalld is running", "sudo firewall-cmd --add-service=roamdock"}},
    {"NftDrops",
     Machine(Port67State::Held, false, false, NftVerdict::Drops, ""),
     0,
     {CauseKind::Nft},
     {"UDP ports 67, 1900 and 1530-2150"}},
    {"Tunnel",
     Machine(Port67State::Held, false, false, NftVerdict::NotFound, "wg0"),
     0,
     {CauseKind::Tunnel},
     {"the default route goes through the VPN interface wg0; many VPN clients also block the local network"}},
    {"DhcpServerThenNoAnswer",
     Machine(Port67State::HeldByServer, false, false, NftVerdict::NotFound, ""),
     0,
     {CauseKind::Port67, CauseKind::NoAnswer},
     {"DHCP server", "--bind-interfaces"}},
    {"DhcpServerWithAnswers",
     Machine(Port67State::HeldByServer, false, false, NftVerdict::NotFound, ""),
     1,
     {CauseKind::Port67},
     {"DHCP server"}},
    {"NoCapability",
     Machine(Port67State::NoPermission, false, false, NftVerdict::NotRead, ""),
     0,
     {CauseKind::Port67, CauseKind::NoAnswer},
     {"cap_net_bind_service"}},
    {"Sandbox",
     Machine(Port67State::Sandboxed, false, false, NftVerdict::NotRead, ""),
     0,
     {CauseKind::Port67, CauseKind::NoAnswer},
     {"sandbox"}},
    {"HelperMissing",
     Machine(Port67State::HelperMissing, false, false, NftVerdict::NotRead, ""),
     0,
     {CauseKind::Port67, CauseKind::NoAnswer},
     {"roamdock-port67 is missing"}},
    {"EverythingAtOnce",
     Machine(Port67State::Held, true, true, NftVerdict::Drops, "tun0"),
     0,
     {CauseKind::Tunnel, CauseKind::Ufw, CauseKind::Firewalld, CauseKind::Nft},
     {"tun0"}},
    {"NoInterfaceAlone",
     Machine(Port67State::Held, true, false, NftVerdict::Drops, "", true),
     0,
     {CauseKind::NoInterface},
     {"no IPv4 network interface is up"}},
};

class CauseTable : public testing::TestWithParam<CauseCase> {};

TEST_P(CauseTable, NamesEachFindingWithItsFix) {
    const CauseCase& c = GetParam();
    // Each cause and fix is appended as "cause|fix" plus a newline. That joined text is searched
    // for the expected phrases and shown whenever a check fails.
    const std::vector<SearchCause> causes = CausesOf(c.machine, c.nAnswers);
    std::vector<std::string> kinds;
    std::string strAll;
    for (const SearchCause& cause : causes) {
        kinds.push_back(CauseKindName(cause.kind));
        EXPECT_FALSE(cause.strCause.empty());
        EXPECT_FALSE(cause.strFix.empty()) << cause.strCause;
        strAll += cause.strCause + "|" + cause.strFix + "\n";
    }
    std::vector<std::string> expected;
    for (CauseKind kind : c.kinds) {
        expected.push_back(CauseKindName(kind));
    }
    EXPECT_EQ(kinds, expected) << strAll;
    for (const std::string& strText : c.texts) {
        EXPECT_NE(strAll.find(strText), std::string::npos) << strText << "\nin:\n" << strAll;
    }
    // When no firewall was found to be active, the word "firewall" must not appear anywhere. With
    // a NotRead ruleset, for example, the causes must not speculate about one.
    if (c.machine.facts.nft != NftVerdict::Drops && !c.machine.facts.bUfwEnabled &&
        !c.machine.facts.bFirewalldRunning) {
        EXPECT_EQ(strAll.find("firewall"), std::string::npos) << "no guess about firewalls:\n" << strAll;
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, CauseTable, testing::ValuesIn(kCauseCases),
                         [](const testing::TestParamInfo<CauseCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// The account's assembly

LocalInterface Interface(const char* pszName, unsigned nIndex, const char* pszIP, uint32_t nAddress,
                         uint32_t nNetmask) {
    LocalInterface local;
    local.strName = pszName;
    local.nIndex = nIndex;
    local.strIP = pszIP;
    local.nAddress = nAddress;
    local.nNetmask = nNetmask;
    return local;
}

TEST(SearchAccountTest, CountsAnswersPerInterfaceAndMarksWhatRanOnEach) {
    SearchStatus status;
    status.bBroadcastReady = true;
    status.broadcastInterfaces = {"eth0"};
    status.joinedInterfaces = {"eth0", "br1"};
    const std::vector<LocalInterface> interfaces = {
        Interface("eth0", 2, "10.0.0.5", 0x0A000005, 0xFFFFFF00),
        Interface("eth0", 2, "10.0.1.5", 0x0A000105, 0xFFFFFF00), // a second address: one row per interface
        Interface("br1", 3, "192.168.1.20", 0xC0A80114, 0xFFFFFF00),
    };
    const SearchAccount account =
        BuildSearchAccount(status, interfaces, {"10.0.0.10", "10.0.0.11", "172.16.0.9"}, MachineFacts());
    ASSERT_EQ(account.interfaces.size(), 2u);
    EXPECT_EQ(account.interfaces[0].strName, "eth0");
    EXPECT_EQ(account.interfaces[0].strIP, "10.0.0.5");
    EXPECT_TRUE(account.interfaces[0].bBroadcastSent);
    EXPECT_TRUE(account.interfaces[0].bGroupJoined);
    EXPECT_EQ(account.interfaces[0].nAnswers, 2);
    EXPECT_EQ(account.interfaces[1].strName, "br1");
    EXPECT_FALSE(account.interfaces[1].bBroadcastSent);
    EXPECT_TRUE(account.interfaces[1].bGroupJoined);
    EXPECT_EQ(account.interfaces[1].nAnswers, 0);
    EXPECT_EQ(account.nAnswers, 3) << "an answer from off the subnets still answered";
    EXPECT_FALSE(account.machine.bNoInterface);
    // With three answers and port 67 held, no cause is left to report.
    EXPECT_TRUE(account.causes.empty());
}

// No interfaces at all sets bNoInterface. The enabled ufw is then hidden, and NoInterface stays
// the only cause.
TEST(SearchAccountTest, NoInterfaceIsTheOnlyCause) {
    SearchStatus status;
    status.bBroadcastReady = true;
    MachineFacts facts;
    facts.bUfwEnabled = true;
    const SearchAccount account = BuildSearchAccount(status, {}, {}, facts);
    EXPECT_TRUE(account.machine.bNoInterface);
    ASSERT_EQ(account.causes.size(), 1u);
    EXPECT_EQ(account.causes[0].kind, CauseKind::NoInterface);
}

// The bind error text from the status is expected in parentheses inside the first cause, next to
// the NoPermission finding.
TEST(SearchAccountTest, CarriesThePort67ErrorText) {
    SearchStatus status;
    status.bBroadcastReady = false;
    status.nBroadcastError = EACCES;
    status.strBroadcastError = "bind: Permission denied";
    const SearchAccount account = BuildSearchAccount(
        status, {Interface("eth0", 2, "10.0.0.5", 0x0A000005, 0xFFFFFF00)}, {}, MachineFacts());
    EXPECT_EQ(account.machine.port67, Port67State::NoPermission);
    ASSERT_FALSE(account.causes.empty());
    EXPECT_NE(account.causes[0].strCause.find("(bind: Permission denied)"), std::string::npos)
        << account.causes[0].strCause;
}

// ---------------------------------------------------------------------------------------------
// The readers on a made-up root

class FixtureRoot : public testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place and creates the directory. Every reader below is
    // pointed at this directory as its root.
    void SetUp() override {
        char szTemplate[] = "/tmp/roamdock-root-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_strRoot = szTemplate;
    }
    void TearDown() override {
        if (!m_strRoot.empty()) {
            // Removes the whole made-up root through the shell. A non-zero exit status fails the
            // test that just ran.
            const std::string strCommand = "rm -rf '" + m_strRoot + "'";
            EXPECT_EQ(std::system(strCommand.c_str()), 0);
        }
    }
    // `strPath` must start with "/". Each parent directory is created in turn, with the search
    // starting at index 1 to skip the leading slash. mkdir failing because a directory already
    // exists is ignored. The stream truncates the file, so writing the same path again replaces
    // its content.
    void Write(const std::string& strPath, const std::string& strText) {
        for (size_t nSlash = strPath.find('/', 1); nSlash != std::string::npos;
             nSlash = strPath.find('/', nSlash + 1)) {
            mkdir((m_strRoot + strPath.substr(0, nSlash)).c_str(), 0700);
        }
        std::ofstream(m_strRoot + strPath, std::ios::binary) << strText;
    }
    std::string m_strRoot;
};

// An empty root has no ufw.conf, no pid file and no route table. Each reader must then fall back
// to false or "".
TEST_F(FixtureRoot, NothingThereFindsNothing) {
    EXPECT_FALSE(ReadUfwEnabled(m_strRoot));
    EXPECT_FALSE(ReadFirewalldRunning(m_strRoot));
    EXPECT_EQ(ReadDefaultRouteTunnel(m_strRoot), "");
}

TEST_F(FixtureRoot, UfwEnabled) {
    Write("/etc/ufw/ufw.conf", "ENABLED=yes\n");
    EXPECT_TRUE(ReadUfwEnabled(m_strRoot));
    Write("/etc/ufw/ufw.conf", "ENABLED=no\n");
    EXPECT_FALSE(ReadUfwEnabled(m_strRoot));
}

// A pid file alone is not enough. The reader must find firewalld as the comm of that pid under
// /proc, or as an argument in its cmdline when comm names the interpreter.
TEST_F(FixtureRoot, FirewalldRunsOnlyWhenItsPidIsFirewalld) {
    Write("/run/firewalld.pid", "4242\n");
    EXPECT_FALSE(ReadFirewalldRunning(m_strRoot)) << "a pid file left behind names nobody";
    Write("/proc/4242/comm", "sshd\n");
    EXPECT_FALSE(ReadFirewalldRunning(m_strRoot)) << "its pid reused by another program";
    Write("/proc/4242/comm", "firewalld\n");
    EXPECT_TRUE(ReadFirewalldRunning(m_strRoot));
    Write("/proc/4242/comm", "python3\n");
    // The explicit length 46 keeps the embedded NUL separators. Constructing from the literal
    // alone would stop at the first NUL. The length is 17 + 20 + 9 bytes, each argument with its
    // terminator.
    Write("/proc/4242/cmdline", std::string("/usr/bin/python3\0/usr/sbin/firewalld\0--nofork\0", 46));
    EXPECT_TRUE(ReadFirewalldRunning(m_strRoot)) << "started by its interpreter";
}

// eth0 with type 1 is no tunnel. "corp" has no tunnel-like name but type 65534, so it is reported
// as a tunnel. wg0 has no type file, so only its name can mark it.
TEST_F(FixtureRoot, DefaultRouteThroughATunnelByNameOrType) {
    Write("/proc/net/route",
          std::string(kRouteHeader) + "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    Write("/sys/class/net/eth0/type", "1\n");
    EXPECT_EQ(ReadDefaultRouteTunnel(m_strRoot), "");
    Write("/proc/net/route",
          std::string(kRouteHeader) + "corp\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    Write("/sys/class/net/corp/type", "65534\n");
    EXPECT_EQ(ReadDefaultRouteTunnel(m_strRoot), "corp");
    Write("/proc/net/route",
          std::string(kRouteHeader) + "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    EXPECT_EQ(ReadDefaultRouteTunnel(m_strRoot), "wg0") << "by its name when its type cannot be read";
}

} // namespace
