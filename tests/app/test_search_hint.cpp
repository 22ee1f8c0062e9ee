// The window's words after a search: the count, or why the list is empty with the fix to try, and
// once that the broadcast search could not run; and the account as "Why Is Nothing Found?" shows it.

#include "app/search_hint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

/// What the machine holds in a case: the firewalls and the route, and the broadcast's port.
enum class Machine {
    // Quiet has no firewall, no tunnel and a working broadcast. Each other value adds one thing,
    // except UfwAndTunnel, which adds two.
    Quiet,
    Ufw,
    Firewalld,
    NftDrops,
    Tunnel,
    UfwAndTunnel,
    // This and the two values after it change only the status built by StatusOf, not the facts
    // built by FactsOf.
    NoPermission,
    DhcpServer,
    Sandbox
};

MachineFacts FactsOf(Machine machine) {
    // Starts with no nftables verdict and turns on only what the machine case holds.
    MachineFacts facts;
    facts.nft = NftVerdict::NotFound;
    // UfwAndTunnel sets both the ufw flag and the tunnel, so one case can show the order in which
    // the two causes are told.
    facts.bUfwEnabled = machine == Machine::Ufw || machine == Machine::UfwAndTunnel;
    facts.bFirewalldRunning = machine == Machine::Firewalld;
    if (machine == Machine::NftDrops)
        facts.nft = NftVerdict::Drops;
    // tun0 is the interface name that the expected texts quote for the default route.
    if (machine == Machine::Tunnel || machine == Machine::UfwAndTunnel)
        facts.strTunnel = "tun0";
    return facts;
}

SearchStatus StatusOf(Machine machine, int nInterfaces, unsigned long nReports) {
    SearchStatus status;
    status.nInterfaces = nInterfaces;
    // Three datagrams per interface: two interfaces give 6, and none are sent when there is no
    // interface.
    status.nDatagramsSent = nInterfaces * 3;
    status.nReports = nReports;
    status.commandPorts = {1530};
    status.bBroadcastReady = true;
    // Only these three cases leave the broadcast not ready. NoPermission gets EACCES and a bind
    // message, Sandbox gets EPERM with no message, and DhcpServer gets no error but the yield
    // flag.
    if (machine == Machine::NoPermission || machine == Machine::Sandbox || machine == Machine::DhcpServer) {
        status.bBroadcastReady = false;
        status.nBroadcastError = machine == Machine::NoPermission ? EACCES
                                 : machine == Machine::Sandbox    ? EPERM
                                                                  : 0;
        status.strBroadcastError = machine == Machine::NoPermission ? "bind: Permission denied" : "";
        status.bBroadcastYieldsToServer = machine == Machine::DhcpServer;
    }
    return status;
}

std::vector<LocalInterface> Interfaces(int nInterfaces) {
    std::vector<LocalInterface> interfaces;
    for (int i = 0; i < nInterfaces; ++i) {
        LocalInterface local;
        local.strName = "eth" + std::to_string(i);
        // Index, name and address all follow i: i = 1 gives eth1, index 3 and 10.0.1.5.
        local.nIndex = static_cast<unsigned>(i + 2);
        local.strIP = "10.0." + std::to_string(i) + ".5";
        local.nAddress = (10u << 24) | (static_cast<uint32_t>(i) << 8) | 5u;
        local.nNetmask = 0xFFFFFF00u;
        local.nFlags = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
        interfaces.push_back(local);
    }
    return interfaces;
}

// nListed counts the rows shown, which can be fewer than nReports. line and tip are the expected
// status line and tooltip, and an empty tip means none.
struct EndCase {
    const char* name;
    Machine machine;
    int nInterfaces;
    unsigned long nReports; ///< answers of any vendor
    int nListed;
    // Whether a skipped broadcast still has to be mentioned. False means it was already said.
    bool bMentionSkip;
    const char* line;
    const char* tip;
};

// OnlyOtherVendorsAnswered has two reports but nothing listed, so both texts say "No device
// found." rather than that nothing answered. NoInterface, though behind ufw, names only the
// missing interface.
const EndCase kEndCases[] = {
    {"DevicesListed", Machine::Quiet, 1, 4, 3, true, "3 devices found", ""},
    {"OneListedBehindAFirewallThatLetsItIn", Machine::Ufw, 1, 1, 1, false, "1 device found", ""},
    {"NothingAnsweredOnAQuietNetwork", Machine::Quiet, 1, 0, 0, true, "No device answered.",
     "No device answered. Try: check that a device is switched on and connected to this network."},
    {"NothingAnsweredBehindUfw", Machine::Ufw, 2, 0, 0, false, "ufw may block the answers.",
     "The ufw firewall is on and may drop the devices' answers. Try: unless it already allows Roamdock, "
     "run sudo ufw allow Roamdock."},
    {"NothingAnsweredBehindFirewalld", Machine::Firewalld, 1, 0, 0, false, "firewalld may block the answers.",
     "The firewalld firewall is running and may drop the devices' answers. Try: unless its zone already "
     "allows Roamdock, run sudo firewall-cmd --add-service=roamdock (and again with --permanent to keep "
     "it)."},
    {"NothingAnsweredThroughDroppingRules", Machine::NftDrops, 1, 0, 0, false,
     "A firewall drops the answers.",
     "The firewall's nftables rules drop the devices' answers. Try: let in UDP ports 67, 1900 and 1530-2150 "
     "in its input chain."},
    {"NothingAnsweredWithTheRouteInAVpn", Machine::Tunnel, 1, 0, 0, false, "A VPN may block the network.",
     "The default route goes through the VPN interface tun0, and many VPN clients block the local network. "
     "Try: allow local network access in the VPN client, or disconnect the VPN."},
    {"AVpnComesBeforeTheFirewall", Machine::UfwAndTunnel, 1, 0, 0, false, "A VPN may block the network.",
     "The default route goes through the VPN interface tun0, and many VPN clients block the local network. "
     "Try: allow local network access in the VPN client, or disconnect the VPN. The ufw firewall is on and "
     "may drop the devices' answers. Try: unless it already allows Roamdock, run sudo ufw allow Roamdock."},
    {"NoInterface", Machine::Ufw, 0, 0, 0, false, "No network interface is up.",
     "No search was sent: no network interface is up."},
    {"OnlyOtherVendorsAnswered", Machine::Ufw, 1, 2, 0, false, "No device found.", "No device found."},
    {"BroadcastSkippedFirstTime", Machine::NoPermission, 1, 1, 2, true, "2 devices found",
     "Some older devices may not be found: Roamdock lacks permission to use port 67 (the port-67 helper "
     "needs "
     "cap_net_bind_service)."},
    {"BroadcastSkippedAlreadySaid", Machine::NoPermission, 1, 1, 2, false, "2 devices found", ""},
    {"OtherVendorsOnlyWithoutBroadcast", Machine::NoPermission, 1, 2, 0, true,
     "Some older devices may not be found.",
     "Some older devices may not be found: Roamdock lacks permission to use port 67 (the port-67 helper "
     "needs "
     "cap_net_bind_service). No device found."},
    // Said once already: the port's cause comes with its fix, and the line names the silence.
    {"BroadcastNotAllowedAndNothingAnswered", Machine::NoPermission, 1, 0, 0, false, "No device answered.",
     "The broadcast search may not use UDP port 67: the helper lacks the cap_net_bind_service capability. "
     "Try: sudo setcap cap_net_bind_service=+ep /usr/libexec/roamdock/roamdock-port67, or reinstall the "
     "package. No device answered. Try: check that a device is switched on and connected to this network."},
    // Said now: not twice.
    {"SandboxedAndNothingAnsweredFirstTime", Machine::Sandbox, 1, 0, 0, true, "No device answered.",
     "A sandbox refused UDP port 67 to the broadcast search. Try: run Roamdock outside the sandbox, or let "
     "the sandbox bind UDP port 67. No device answered. Try: check that a device is switched on and "
     "connected to this network."},
    {"PortLeftToADhcpServer", Machine::DhcpServer, 1, 1, 1, true, "1 device found",
     "Some older devices may not be found: a DHCP server on this computer uses port 67, and Roamdock leaves "
     "it "
     "alone."},
};

class SearchEndTable : public ::testing::TestWithParam<EndCase> {};

TEST_P(SearchEndTable, LineAndTooltip) {
    const EndCase& c = GetParam();
    // Status and facts are built from the same machine case, so a case cannot mix them.
    const SearchStatus status = StatusOf(c.machine, c.nInterfaces, c.nReports);
    std::vector<std::string> answered;
    for (int i = 0; i < c.nListed; ++i)
        answered.push_back("10.0.0." + std::to_string(20 + i));
    const SearchAccount account =
        BuildSearchAccount(status, Interfaces(c.nInterfaces), answered, FactsOf(c.machine));
    // The line takes the listed count, while the hint takes only whether nothing is listed.
    EXPECT_EQ(SearchEndLine(status, account, c.nListed, c.bMentionSkip).toStdString(), c.line);
    EXPECT_EQ(SearchEndHint(status, account, c.nListed == 0, c.bMentionSkip).toStdString(), c.tip);
}

INSTANTIATE_TEST_SUITE_P(Ends, SearchEndTable, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& paramInfo) {
                             // Each case's name becomes its test name.
                             return paramInfo.param.name;
                         });

TEST(AccountText, SaysWhatEachInterfaceDidWhatTheMachineHoldsAndEachCauseWithItsFix) {
    // Two interfaces, both of which sent the broadcast but only eth0 joined the group, behind ufw,
    // with the route through tun0 and no answers.
    SearchStatus status = StatusOf(Machine::UfwAndTunnel, 2, 0);
    status.broadcastInterfaces = {"eth0", "eth1"};
    status.joinedInterfaces = {"eth0"};
    const SearchAccount account =
        BuildSearchAccount(status, Interfaces(2), {}, FactsOf(Machine::UfwAndTunnel));
    // Causes come first, the VPN before ufw, each with its fix. Then comes one line per interface
    // and one per machine fact, ending with the answer count.
    EXPECT_EQ(AccountText(account).toStdString(),
              "What may keep devices from answering:\n"
              "- The default route goes through the VPN interface tun0, and many VPN clients block the local "
              "network. Try: allow local network access in the VPN client, or disconnect the VPN.\n"
              "- The ufw firewall is on and may drop the devices' answers. Try: unless it already allows "
              "Roamdock, run sudo ufw allow Roamdock.\n"
              "\n"
              "What the search did:\n"
              "- eth0 (10.0.0.5): broadcast query sent, discovery group joined, devices answered: 0\n"
              "- eth1 (10.0.1.5): broadcast query sent, discovery group not joined, devices answered: 0\n"
              "- UDP port 67: used by the broadcast search\n"
              "- Firewall: ufw is on\n"
              "- Default route: through the VPN interface tun0\n"
              "- Devices that answered: 0");
}

TEST(AccountText, AfterAnAnsweredSearchNamesNoCauseAndCountsTheAnswersPerInterface) {
    // The DHCP case leaves the broadcast unsent, and the quiet facts add no firewall or route
    // cause, so the port is the only cause. Both answers count on eth0.
    SearchStatus status = StatusOf(Machine::DhcpServer, 1, 2);
    status.joinedInterfaces = {"eth0"};
    const SearchAccount account =
        BuildSearchAccount(status, Interfaces(1), {"10.0.0.20", "10.0.0.21"}, FactsOf(Machine::Quiet));
    // No default-route line appears, because the facts hold no tunnel.
    EXPECT_EQ(
        AccountText(account).toStdString(),
        "What may keep devices from answering:\n"
        "- A DHCP server on this computer holds UDP port 67, so the broadcast search did not run. Try: "
        "bind the server to its interfaces (dnsmasq --bind-interfaces) so that the port can be shared.\n"
        "\n"
        "What the search did:\n"
        "- eth0 (10.0.0.5): broadcast query not sent, discovery group joined, devices answered: 2\n"
        "- UDP port 67: left to a DHCP server\n"
        "- Firewall: none found\n"
        "- Devices that answered: 2");
}

TEST(AccountText, WithoutAnInterfaceSaysSo) {
    const SearchStatus status = StatusOf(Machine::Quiet, 0, 0);
    // Built from an empty interface list and no answers at all.
    const SearchAccount account = BuildSearchAccount(status, {}, {}, FactsOf(Machine::Quiet));
    const std::string strText = AccountText(account).toStdString();
    // Checks pieces rather than the whole text: the search section says no interface is up, and a
    // cause gives the fix to connect the computer.
    EXPECT_NE(strText.find("What the search did:\n- No network interface is up.\n"), std::string::npos)
        << strText;
    EXPECT_NE(strText.find("Try: connect this computer to the network the devices are on."),
              std::string::npos)
        << strText;
}

} // namespace
