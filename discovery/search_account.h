#pragma once
// What a search did and what on this machine may have kept devices from answering it, with the fix
// to try for each finding. The parsers and the account's assembly are pure; the readers take a root
// folder ("" for the real system) so that they can be pointed at a made-up one.

#include "discovery/engine_control.h"
#include "discovery/local_ip.h"

#include <string>
#include <vector>

/// Who has UDP port 67 for the broadcast search.
enum class Port67State {
    Held,          ///< bound by the engine or handed to the helper
    HeldByServer,  ///< left to a DHCP server listening on all addresses
    NoPermission,  ///< EACCES: the cap_net_bind_service capability is missing
    Sandboxed,     ///< EPERM: a sandbox refused the bind
    HelperMissing, ///< ENOENT: roamdock-port67 is not installed
    Failed,        ///< any other error (another program holding it without being a server we know)
};

/// What the nft rule set says about the devices' answers.
enum class NftVerdict {
    NotRead,  ///< nft was missing or not allowed to list the rule set
    NotFound, ///< read: no input chain drops the answers
    Drops,    ///< read: an input chain drops or rejects traffic that the answers need
};

struct InterfaceAccount {
    std::string strName;
    std::string strIP;
    bool bBroadcastSent = false; ///< the broadcast query left through it
    bool bGroupJoined = false;   ///< the discovery group was joined on it
    int nAnswers = 0;            ///< devices that answered from its subnet
};

/// The machine-wide findings, each read on its own.
struct MachineFacts {
    bool bUfwEnabled = false;
    bool bFirewalldRunning = false;
    NftVerdict nft = NftVerdict::NotRead;
    std::string strTunnel; ///< the tunnel interface the default route goes through; empty when none
};

struct MachineAccount {
    Port67State port67 = Port67State::Held;
    std::string strPort67Error; ///< the bind's error text; empty when held
    MachineFacts facts;
    bool bNoInterface = false;
};

enum class CauseKind { NoInterface, Port67, Tunnel, Ufw, Firewalld, Nft, NoAnswer };

/// One finding in a user's words, and what to try.
struct SearchCause {
    CauseKind kind = CauseKind::NoAnswer;
    std::string strCause;
    std::string strFix;
};

struct SearchAccount {
    std::vector<InterfaceAccount> interfaces;
    MachineAccount machine;
    int nAnswers = 0; ///< devices that answered, on any interface
    std::vector<SearchCause> causes;
};

/// The port-67 state the search status implies.
Port67State Port67StateOf(const SearchStatus& status);

/// True when ufw.conf's text says ENABLED=yes (quotes and blanks allowed, the last setting wins).
bool ParseUfwEnabled(const std::string& strConf);

/// The pid in a pid file's text; 0 when there is none.
int ParsePidFile(const std::string& strText);

/// The verdict on `nft -j list ruleset` output: Drops when an input-hook filter chain has policy
/// drop, an unconditional drop or reject rule, or a drop or reject rule for UDP, and does not accept
/// UDP ports 67, 1900 and 1530-2150. Accepting established and related traffic does not count: the
/// answers to a broadcast or multicast query are not replies of a tracked connection. NotRead when
/// the text is not such output.
NftVerdict ParseNftRuleset(const std::string& strJson);

/// The interface of the default route in /proc/net/route's text; empty when there is none.
std::string ParseDefaultRouteInterface(const std::string& strRouteTable);

/// True for a VPN or point-to-point interface: by name (tun*, wg*, ppp*) or by its ARPHRD type
/// (none, as tun and wireguard report; ppp). `nArpType` is -1 when unknown.
bool IsTunnelInterface(const std::string& strName, int nArpType);

/// ufw enabled per `strRoot`/etc/ufw/ufw.conf.
bool ReadUfwEnabled(const std::string& strRoot);
/// firewalld running: `strRoot`/run/firewalld.pid names a live process whose command is firewalld.
bool ReadFirewalldRunning(const std::string& strRoot);
/// The tunnel the default route goes through, per `strRoot`/proc/net/route and
/// `strRoot`/sys/class/net/IF/type; empty when it does not go through one.
std::string ReadDefaultRouteTunnel(const std::string& strRoot);

/// The causes of an account's findings in order of weight. Firewalls and tunnels are named only
/// when nothing answered; NoAnswer stands alone when nothing else explains the silence.
std::vector<SearchCause> CausesOf(const MachineAccount& machine, int nAnswers);

/// The account of a search: per interface from `interfaces`, the status and the addresses that
/// answered; machine-wide from the status and `facts`; then the causes.
SearchAccount BuildSearchAccount(const SearchStatus& status, const std::vector<LocalInterface>& interfaces,
                                 const std::vector<std::string>& answeredIPs, const MachineFacts& facts);

/// This machine's firewall and route findings now; `nft -j list ruleset` is run when nft may list
/// the rule set. Blocks for as long as nft takes: call it off a GUI thread.
MachineFacts ReadMachineFacts();

/// The account of the search that just ended, against this machine's interfaces and findings now.
SearchAccount AccountOfSearch(const SearchStatus& status, const std::vector<std::string>& answeredIPs);

/// Stable names for the JSON form: "held", "dhcp-server", "no-permission", "sandbox",
/// "helper-missing", "failed"; "not-read", "not-found", "drops"; "no-interface", "port67",
/// "tunnel", "ufw", "firewalld", "nft", "no-answer".
const char* Port67StateName(Port67State state);
const char* NftVerdictName(NftVerdict verdict);
const char* CauseKindName(CauseKind kind);
