/*
 * Builds the account of one device search: for each distinct local interface, whether the
 * broadcast went out of it, whether it joined the multicast group, and how many answering
 * addresses lie in its subnet. It also maps the port-67 outcome to a Port67State and lists causes
 * with remedies. Machine facts come from ufw's config, firewalld's pid file, nft's JSON rule set
 * and the default route in /proc/net/route. The parsers take text, and the readers take a root
 * prefix that ReadMachineFacts passes empty, so its paths are absolute. AccountOfSearch reads the
 * interfaces and the facts, BuildSearchAccount fills the per-interface rows, and CausesOf turns
 * the machine part into causes.
 */
#include "discovery/search_account.h"

#include "discovery/port67_client.h"

#include <nlohmann/json.hpp>

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace {

// These are values of /sys/class/net/<name>/type that IsTunnelInterface treats as tunnels whatever
// the interface is named.
constexpr int kArpHrdPpp = 512;    // ARPHRD_PPP
constexpr int kArpHrdNone = 65534; // ARPHRD_NONE: tun, wireguard
/// The ports the answers arrive on: the broadcast search, the multicast search, and the range of the
/// per-interface workers.
constexpr int kAnswerPorts[] = {67, 1900};
// Both ends are included: ParseNftRuleset requires the accepted ports to span 1530 through 2150
// without a gap.
constexpr int kFirstWorkerPort = 1530;
constexpr int kLastWorkerPort = 2150;

// A missing or unreadable file gives an empty string, which every parser here reads as "nothing
// set".
std::string ReadText(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// For example, "  a b \n" gives "a b"; an all-space string makes first reach last, so the result
// is empty.
std::string Trim(const std::string& strText) {
    const auto first = std::find_if_not(strText.begin(), strText.end(),
                                        [](unsigned char c) { return std::isspace(c) != 0; });
    const auto last = std::find_if_not(strText.rbegin(), strText.rend(), [](unsigned char c) {
                          return std::isspace(c) != 0;
                      }).base();
    return first < last ? std::string(first, last) : std::string();
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& strText, const char* pszPrefix) {
    return strText.rfind(pszPrefix, 0) == 0;
}

using PortRange = std::pair<int64_t, int64_t>;

/// The port ranges a match's right side names: a number, a range, or a set of both.
void CollectPorts(const nlohmann::json& right, std::vector<PortRange>& ranges) {
    // A number n adds (n, n), and {"range": [a, b]} adds (a, b). "set" objects and arrays recurse,
    // so {"set": [67, {"range": [1530, 2150]}]} adds both. Anything else, such as a string naming
    // a set, adds nothing.
    if (right.is_number_integer()) {
        ranges.emplace_back(right.get<int64_t>(), right.get<int64_t>());
    } else if (right.is_object() && right.contains("range") && right["range"].is_array() &&
               right["range"].size() == 2 && right["range"][0].is_number_integer() &&
               right["range"][1].is_number_integer()) {
        ranges.emplace_back(right["range"][0].get<int64_t>(), right["range"][1].get<int64_t>());
    } else if (right.is_object() && right.contains("set")) {
        CollectPorts(right["set"], ranges);
    } else if (right.is_array()) {
        for (const nlohmann::json& element : right) {
            CollectPorts(element, ranges);
        }
    }
}

/// True when `ranges` together hold every port from `nFirst` to `nLast`.
bool Covers(std::vector<PortRange> ranges, int64_t nFirst, int64_t nLast) {
    // The list is sorted by start, and nNext tracks the first port not yet covered. Example:
    // (1530,1800),(1801,2150) moves nNext to 1801 and then 2151 > 2150, so true. With
    // (1530,1800),(1900,2150), 1900 > 1801 breaks and the result is false. An empty list gives
    // false.
    std::sort(ranges.begin(), ranges.end());
    int64_t nNext = nFirst;
    for (const PortRange& range : ranges) {
        if (range.first > nNext) {
            break;
        }
        nNext = std::max(nNext, range.second + 1);
    }
    return nNext > nLast;
}

/// What one rule does to a UDP datagram: its verdict, whether its matches name anything but UDP
/// and its destination port, and the destination ports it names.
struct RuleShape {
    bool bAccept = false;
    bool bDrop = false;
    bool bUdpOnly = true; ///< every match is about UDP or its destination port
    bool bHasMatch = false;
    std::vector<PortRange> ports;
};

// Verdict expressions set bAccept or bDrop, and other objects such as counters or logs are
// ignored. Anything that is not an array yields a shape with no verdict, which changes no chain. A
// rule with no match keeps bUdpOnly true and bHasMatch false.
RuleShape ShapeOf(const nlohmann::json& exprs) {
    RuleShape shape;
    if (!exprs.is_array()) {
        return shape;
    }
    for (const nlohmann::json& expr : exprs) {
        if (!expr.is_object()) {
            continue;
        }
        if (expr.contains("accept")) {
            shape.bAccept = true;
        } else if (expr.contains("drop") || expr.contains("reject")) {
            shape.bDrop = true;
        } else if (expr.contains("match") && expr["match"].is_object()) {
            shape.bHasMatch = true;
            const nlohmann::json& match = expr["match"];
            const nlohmann::json left = match.value("left", nlohmann::json());
            const nlohmann::json right = match.value("right", nlohmann::json());
            // A missing op counts as "=="; "in" counts as equality for set matches. Any other
            // operator, such as "!=", makes the match count as non-UDP.
            const std::string strOp = match.value("op", std::string("=="));
            const bool bEquals = strOp == "==" || strOp == "in";
            if (bEquals && left.is_object() && left.contains("payload") && left["payload"].is_object() &&
                left["payload"].value("protocol", std::string()) == "udp" &&
                left["payload"].value("field", std::string()) == "dport") {
                CollectPorts(right, shape.ports);
            } else if (bEquals && left.is_object() && left.contains("meta") && left["meta"].is_object() &&
                       left["meta"].value("key", std::string()) == "l4proto" && right == "udp") {
                // UDP as a whole.
            } else {
                // Any other match, such as a source address, an interface or a connection state,
                // stops a drop from counting as closing and stops an accept from counting as
                // letting ports in.
                shape.bUdpOnly = false;
            }
        }
    }
    return shape;
}

/// `nft -j list ruleset`'s output, or NotRead when nft is missing or may not list it (it needs
/// CAP_NET_ADMIN). Its standard error stays out of ours.
NftVerdict ReadNftVerdict() {
    // The read end stays close-on-exec in nft; the dup2 onto standard output clears the flag only
    // on that copy of the write end.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return NftVerdict::NotRead;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* const argv[] = {"nft", "-j", "list", "ruleset", nullptr};
    char* const envp[] = {nullptr};
    pid_t pid = -1;
    // nft lives in /usr/sbin, which an ordinary user's PATH may lack.
    int nError = posix_spawn(&pid, "/usr/sbin/nft", &actions, nullptr, const_cast<char* const*>(argv), envp);
    if (nError != 0) {
        // The same actions are reused for the second try, since they are destroyed only
        // afterwards.
        nError = posix_spawn(&pid, "/sbin/nft", &actions, nullptr, const_cast<char* const*>(argv), envp);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Closing our write end before reading is what lets read return 0 once nft exits; while it
    // stays open, the loop would wait forever.
    close(fds[1]);
    std::string strOut;
    if (nError == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t nRead = read(fds[0], buffer, sizeof(buffer));
            if (nRead > 0) {
                strOut.append(buffer, static_cast<size_t>(nRead));
            } else if (nRead == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(fds[0]);
    if (nError != 0) {
        return NftVerdict::NotRead;
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    // Ending on a signal or exiting nonzero, as nft does when it may not list the rule set, gives
    // NotRead.
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        return NftVerdict::NotRead;
    }
    return ParseNftRuleset(strOut);
}

} // namespace

// The yield flag wins first, then a ready broadcast, then the errno. For example, EADDRINUSE
// without the flag still reads HeldByServer, EPERM reads Sandboxed, and EACCES reads NoPermission.
Port67State Port67StateOf(const SearchStatus& status) {
    if (status.bBroadcastYieldsToServer) {
        return Port67State::HeldByServer;
    }
    if (status.bBroadcastReady) {
        return Port67State::Held;
    }
    switch (status.nBroadcastError) {
    case EACCES:
        return Port67State::NoPermission;
    case EPERM:
        return Port67State::Sandboxed;
    case ENOENT:
        return Port67State::HelperMissing;
    case EADDRINUSE:
        return Port67State::HeldByServer;
    default:
        return Port67State::Failed;
    }
}

// The last ENABLED line wins, matching quotes are stripped, and case is ignored. ENABLED="Yes"
// gives true and "ENABLED = no" gives false; empty text gives false.
bool ParseUfwEnabled(const std::string& strConf) {
    bool bEnabled = false;
    std::istringstream stream(strConf);
    for (std::string strLine; std::getline(stream, strLine);) {
        strLine = Trim(strLine);
        if (strLine.empty() || strLine[0] == '#') {
            continue;
        }
        const size_t nEquals = strLine.find('=');
        if (nEquals == std::string::npos || Trim(strLine.substr(0, nEquals)) != "ENABLED") {
            continue;
        }
        std::string strValue = Trim(strLine.substr(nEquals + 1));
        if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
            strValue.back() == strValue.front()) {
            strValue = strValue.substr(1, strValue.size() - 2);
        }
        std::transform(strValue.begin(), strValue.end(), strValue.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        bEnabled = strValue == "yes";
    }
    return bEnabled;
}

int ParsePidFile(const std::string& strText) {
    const std::string strPid = Trim(strText);
    // At most nine digits keeps stoi below INT_MAX, so it cannot throw. Anything with a sign, a
    // space inside it or no digits gives 0, which callers treat as absent.
    if (strPid.empty() || strPid.size() > 9 ||
        !std::all_of(strPid.begin(), strPid.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return 0;
    }
    return std::stoi(strPid);
}

NftVerdict ParseNftRuleset(const std::string& strJson) {
    // Exceptions are off: malformed JSON comes back discarded and gives NotRead rather than
    // throwing.
    const nlohmann::json root = nlohmann::json::parse(strJson, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("nftables") ||
        !root["nftables"].is_array()) {
        return NftVerdict::NotRead;
    }
    struct ChainState {
        bool bInput = false;
        bool bCloses = false;
        bool bOpen = false; // accepts everything
        std::vector<PortRange> accepted;
    };
    // Keyed by family, table and chain name: rules name their chain that way.
    std::vector<std::pair<std::string, ChainState>> chains;
    // The search is linear and creates an entry on first sight. A rule listed before its chain
    // therefore shares the same state, keyed like "inet/filter/input".
    auto find = [&chains](const std::string& strKey) -> ChainState& {
        for (auto& entry : chains) {
            if (entry.first == strKey) {
                return entry.second;
            }
        }
        chains.emplace_back(strKey, ChainState());
        return chains.back().second;
    };
    auto keyOf = [](const nlohmann::json& object, const char* pszName) {
        return object.value("family", std::string()) + "/" + object.value("table", std::string()) + "/" +
               object.value(pszName, std::string());
    };
    for (const nlohmann::json& item : root["nftables"]) {
        if (!item.is_object()) {
            continue;
        }
        if (item.contains("chain") && item["chain"].is_object()) {
            const nlohmann::json& chain = item["chain"];
            ChainState& state = find(keyOf(chain, "name"));
            // A chain without "type" counts as a filter chain.
            state.bInput = chain.value("hook", std::string()) == "input" &&
                           chain.value("type", std::string("filter")) == "filter";
            // This is OR'd because a rule seen earlier may already have closed the chain.
            state.bCloses = state.bCloses || chain.value("policy", std::string()) == "drop";
        } else if (item.contains("rule") && item["rule"].is_object()) {
            const nlohmann::json& rule = item["rule"];
            ChainState& state = find(keyOf(rule, "chain"));
            const RuleShape shape = ShapeOf(rule.value("expr", nlohmann::json()));
            // A drop that is unconditional or matches only UDP closes the chain, whatever ports it
            // names. An unconditional accept opens the chain; a UDP-only accept contributes its
            // ports.
            if (shape.bDrop && (!shape.bHasMatch || shape.bUdpOnly)) {
                state.bCloses = true;
            } else if (shape.bAccept && !shape.bHasMatch) {
                state.bOpen = true;
            } else if (shape.bAccept && shape.bUdpOnly) {
                state.accepted.insert(state.accepted.end(), shape.ports.begin(), shape.ports.end());
            }
        }
    }
    for (const auto& entry : chains) {
        const ChainState& state = entry.second;
        // Only input filter chains that close and have no unconditional accept are judged.
        if (!state.bInput || !state.bCloses || state.bOpen) {
            continue;
        }
        // Example: accepted 67, 1900 and range 1530-2150 lets the answers in, while dropping 1900
        // from that list gives Drops. A single failing chain decides.
        bool bLetsIn = Covers(state.accepted, kFirstWorkerPort, kLastWorkerPort);
        for (int nPort : kAnswerPorts) {
            bLetsIn = bLetsIn && Covers(state.accepted, nPort, nPort);
        }
        if (!bLetsIn) {
            return NftVerdict::Drops;
        }
    }
    // This also covers an empty rule set or one with no closing input chain.
    return NftVerdict::NotFound;
}

// The fields are hex, the destination and mask "00000000" mark a default route, and the metric is
// decimal. Example: eth0 metric 100 and wlan0 metric 600 give "eth0". On a tie, the earlier line
// stays; lines with fewer than eight fields are skipped.
std::string ParseDefaultRouteInterface(const std::string& strRouteTable) {
    std::istringstream stream(strRouteTable);
    std::string strLine;
    std::getline(stream, strLine); // the header
    std::string strBest;
    unsigned long nBestMetric = 0;
    while (std::getline(stream, strLine)) {
        std::istringstream fields(strLine);
        std::string strName, strDestination, strGateway, strFlags, strRefCnt, strUse, strMetric, strMask;
        if (!(fields >> strName >> strDestination >> strGateway >> strFlags >> strRefCnt >> strUse >>
              strMetric >> strMask)) {
            continue;
        }
        const unsigned long nFlags = std::strtoul(strFlags.c_str(), nullptr, 16);
        constexpr unsigned long kRouteUp = 0x1; // RTF_UP
        // An unparsable flags field reads 0, so the route is skipped as not up.
        if (strDestination != "00000000" || strMask != "00000000" || (nFlags & kRouteUp) == 0) {
            continue;
        }
        const unsigned long nMetric = std::strtoul(strMetric.c_str(), nullptr, 10);
        // The lowest metric wins, as the kernel chooses.
        if (strBest.empty() || nMetric < nBestMetric) {
            strBest = strName;
            nBestMetric = nMetric;
        }
    }
    return strBest;
}

// nArpType is -1 when unknown, which then matches neither type.
bool IsTunnelInterface(const std::string& strName, int nArpType) {
    return StartsWith(strName, "tun") || StartsWith(strName, "wg") || StartsWith(strName, "ppp") ||
           nArpType == kArpHrdNone || nArpType == kArpHrdPpp;
}

bool ReadUfwEnabled(const std::string& strRoot) {
    return ParseUfwEnabled(ReadText(strRoot + "/etc/ufw/ufw.conf"));
}

// Trim drops the newline of both files. A pid that now belongs to another program is rejected by
// its comm. A firewalld run by a Python interpreter shows the interpreter in comm, so its command
// line must mention firewalld.
bool ReadFirewalldRunning(const std::string& strRoot) {
    const int nPid = ParsePidFile(ReadText(strRoot + "/run/firewalld.pid"));
    if (nPid <= 0) {
        return false;
    }
    // A pid file left behind by a firewalld that ended names nobody, or another program.
    const std::string strComm = Trim(ReadText(strRoot + "/proc/" + std::to_string(nPid) + "/comm"));
    return strComm == "firewalld" ||
           (strComm.rfind("python", 0) == 0 &&
            ReadText(strRoot + "/proc/" + std::to_string(nPid) + "/cmdline").find("firewalld") !=
                std::string::npos);
}

std::string ReadDefaultRouteTunnel(const std::string& strRoot) {
    const std::string strName = ParseDefaultRouteInterface(ReadText(strRoot + "/proc/net/route"));
    // Rejecting '/' keeps the name a single path component under /sys/class/net.
    if (strName.empty() || strName.find('/') != std::string::npos) {
        return "";
    }
    // ARPHRD types are small non-negative numbers; one that cannot be read is unknown.
    const std::string strType = Trim(ReadText(strRoot + "/sys/class/net/" + strName + "/type"));
    // "0" maps to 0, other digit strings to their value through ParsePidFile, and anything else to
    // -1. Example: "65534" marks a tunnel, while "1" does not.
    const int nType = strType == "0" ? 0 : (ParsePidFile(strType) > 0 ? ParsePidFile(strType) : -1);
    return IsTunnelInterface(strName, nType) ? strName : "";
}

std::vector<SearchCause> CausesOf(const MachineAccount& machine, int nAnswers) {
    std::vector<SearchCause> causes;
    if (machine.bNoInterface) {
        causes.push_back({CauseKind::NoInterface, "no IPv4 network interface is up (loopback aside)",
                          "connect this machine to the network the devices are on"});
        return causes;
    }
    // Example: an error text "Permission denied" becomes " (Permission denied)" after the cause's
    // first words.
    const std::string strWhy = machine.strPort67Error.empty() ? "" : " (" + machine.strPort67Error + ")";
    switch (machine.port67) {
    case Port67State::Held:
        break;
    case Port67State::HeldByServer:
        causes.push_back(
            {CauseKind::Port67,
             "a DHCP server on this machine holds UDP port 67, so the broadcast search did not run",
             "devices that answer only that search are not found; bind the server to its "
             "interfaces (dnsmasq --bind-interfaces) so that the port can be shared"});
        break;
    case Port67State::NoPermission:
        causes.push_back({CauseKind::Port67,
                          "the broadcast search could not bind UDP port 67" + strWhy +
                              ": the helper lacks the cap_net_bind_service capability",
                          std::string("run `sudo setcap cap_net_bind_service=+ep ") + kInstalledPort67Helper +
                              "` or reinstall the package"});
        break;
    case Port67State::Sandboxed:
        causes.push_back({CauseKind::Port67,
                          "a sandbox refused binding UDP port 67 for the broadcast search" + strWhy,
                          "run Roamdock outside the sandbox, or let the sandbox bind UDP port 67"});
        break;
    case Port67State::HelperMissing:
        causes.push_back(
            {CauseKind::Port67,
             "the port-67 helper roamdock-port67 is missing, so the broadcast search did not run" + strWhy,
             std::string("reinstall the package (it puts the helper in ") + kInstalledPort67Helper + ")"});
        break;
    case Port67State::Failed:
        causes.push_back({CauseKind::Port67, "the broadcast search could not bind UDP port 67" + strWhy,
                          "stop the program that holds UDP port 67"});
        break;
    }
    // Once anything answered, the tunnel and firewall facts are left out; a port-67 cause stays.
    if (nAnswers > 0) {
        return causes;
    }
    const MachineFacts& facts = machine.facts;
    // nBefore already counts any port-67 cause, so NoAnswer is added only when no tunnel or
    // firewall cause was added.
    const size_t nBefore = causes.size();
    if (!facts.strTunnel.empty()) {
        causes.push_back({CauseKind::Tunnel,
                          "the default route goes through the VPN interface " + facts.strTunnel +
                              "; many VPN clients also block the local network",
                          "allow local network access in the VPN client, or disconnect the VPN"});
    }
    if (facts.bUfwEnabled) {
        causes.push_back({CauseKind::Ufw, "ufw is on and may drop the devices' answers",
                          "unless it already allows Roamdock, run `sudo ufw allow Roamdock`"});
    }
    if (facts.bFirewalldRunning) {
        causes.push_back({CauseKind::Firewalld, "firewalld is running and may drop the devices' answers",
                          "unless its zone already allows Roamdock, run `sudo firewall-cmd "
                          "--add-service=roamdock` (and again with --permanent to keep it)"});
    }
    if (facts.nft == NftVerdict::Drops) {
        causes.push_back({CauseKind::Nft, "the nftables rule set drops the devices' answers",
                          "let in UDP ports 67, 1900 and 1530-2150 in its input chain (the answers are "
                          "not replies of a tracked connection)"});
    }
    if (causes.size() == nBefore) {
        causes.push_back({CauseKind::NoAnswer, "no device answered",
                          "check that a device is switched on and connected to this network"});
    }
    return causes;
}

SearchAccount BuildSearchAccount(const SearchStatus& status, const std::vector<LocalInterface>& interfaces,
                                 const std::vector<std::string>& answeredIPs, const MachineFacts& facts) {
    SearchAccount account;
    // Broadcast and group state are matched by interface name. An answering address inside two
    // interfaces' subnets counts for both.
    for (const LocalInterface& local : DistinctInterfaces(interfaces, 0)) {
        InterfaceAccount entry;
        entry.strName = local.strName;
        entry.strIP = local.strIP;
        entry.bBroadcastSent = std::find(status.broadcastInterfaces.begin(), status.broadcastInterfaces.end(),
                                         local.strName) != status.broadcastInterfaces.end();
        entry.bGroupJoined = std::find(status.joinedInterfaces.begin(), status.joinedInterfaces.end(),
                                       local.strName) != status.joinedInterfaces.end();
        entry.nAnswers = static_cast<int>(
            std::count_if(answeredIPs.begin(), answeredIPs.end(),
                          [&local](const std::string& strIP) { return InLocalSubnet({local}, strIP); }));
        account.interfaces.push_back(entry);
    }
    // The total counts every answering address, including those in no local subnet, so it can
    // exceed the per-interface sum.
    account.nAnswers = static_cast<int>(answeredIPs.size());
    account.machine.port67 = Port67StateOf(status);
    account.machine.strPort67Error = status.strBroadcastError;
    account.machine.facts = facts;
    account.machine.bNoInterface = account.interfaces.empty();
    account.causes = CausesOf(account.machine, account.nAnswers);
    return account;
}

// The last case breaks to the shared return, so a value outside the enum is also named "failed";
// the two functions below follow the same pattern.
const char* Port67StateName(Port67State state) {
    switch (state) {
    case Port67State::Held:
        return "held";
    case Port67State::HeldByServer:
        return "dhcp-server";
    case Port67State::NoPermission:
        return "no-permission";
    case Port67State::Sandboxed:
        return "sandbox";
    case Port67State::HelperMissing:
        return "helper-missing";
    case Port67State::Failed:
        break;
    }
    return "failed";
}

const char* NftVerdictName(NftVerdict verdict) {
    switch (verdict) {
    case NftVerdict::NotFound:
        return "not-found";
    case NftVerdict::Drops:
        return "drops";
    case NftVerdict::NotRead:
        break;
    }
    return "not-read";
}

const char* CauseKindName(CauseKind kind) {
    switch (kind) {
    case CauseKind::NoInterface:
        return "no-interface";
    case CauseKind::Port67:
        return "port67";
    case CauseKind::Tunnel:
        return "tunnel";
    case CauseKind::Ufw:
        return "ufw";
    case CauseKind::Firewalld:
        return "firewalld";
    case CauseKind::Nft:
        return "nft";
    case CauseKind::NoAnswer:
        break;
    }
    return "no-answer";
}

// The facts are read fresh on each call, and nft is started each time.
MachineFacts ReadMachineFacts() {
    MachineFacts facts;
    facts.bUfwEnabled = ReadUfwEnabled("");
    facts.bFirewalldRunning = ReadFirewalldRunning("");
    facts.nft = ReadNftVerdict();
    facts.strTunnel = ReadDefaultRouteTunnel("");
    return facts;
}

SearchAccount AccountOfSearch(const SearchStatus& status, const std::vector<std::string>& answeredIPs) {
    std::string strError;
    // strError from the interface lookup is not read; an empty interface list then yields the
    // NoInterface cause.
    return BuildSearchAccount(status, GetLocalInterfaces(strError), answeredIPs, ReadMachineFacts());
}
