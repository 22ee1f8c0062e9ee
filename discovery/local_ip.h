#pragma once
// The machine's IPv4 interfaces: the addresses that get a per-interface worker, the interfaces the
// broadcast and multicast searches leave through, and the subnets a reported address may lie in.
// The log-free cores here can be tested on a made-up list.

#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

/// One IPv4 address of an interface that is up, loopback excluded.
struct LocalInterface {
    std::string strName;
    unsigned nIndex = 0;   ///< interface index; 0 when the name could not be looked up
    std::string strIP;     ///< dotted
    uint32_t nAddress = 0; ///< host byte order
    uint32_t nNetmask = 0; ///< host byte order; 0 when the entry has none
    unsigned nFlags = 0;   ///< IFF_* of the interface
};

/// Looks an interface's index up by name (if_nametoindex on the real system).
using InterfaceIndexFn = unsigned (*)(const char* pszName);

/// The IPv4 entries of `pList` whose interface is up and not loopback, in list order; entries
/// without an address and other families are skipped.
std::vector<LocalInterface> CollectLocalInterfaces(const struct ifaddrs* pList, InterfaceIndexFn pfnIndex);

/// The interfaces of this machine now. On failure the list is empty and `strError` says why.
std::vector<LocalInterface> GetLocalInterfaces(std::string& strError);

/// One entry per interface index, first address kept, keeping only interfaces with all of
/// `nRequiredFlags` (IFF_BROADCAST for the broadcast search, IFF_MULTICAST for the group).
std::vector<LocalInterface> DistinctInterfaces(const std::vector<LocalInterface>& interfaces,
                                               unsigned nRequiredFlags);

/// True when the dotted IPv4 `strIP` lies in the subnet of one of `interfaces`.
bool InLocalSubnet(const std::vector<LocalInterface>& interfaces, const std::string& strIP);

/// Remembers the interfaces of the latest enumeration; every GetLocalInterfaces call updates it.
void RememberLocalInterfaces(const std::vector<LocalInterface>& interfaces);
/// True when the dotted IPv4 `strIP` lies in a subnet of the latest enumeration. Safe from any thread.
bool InRememberedSubnet(const std::string& strIP);

/// True when the dotted IPv4 `strIP` lies in a subnet of interface `nIndex` in the latest
/// enumeration (enumerating again when that has no such interface); with index 0 (unknown), in any
/// of its subnets. Safe from any thread.
bool InRememberedSubnetOf(unsigned nIndex, const std::string& strIP);

/// The IPv4 addresses of the interfaces that are up, loopback excluded, in interface order. False
/// when the system refused the list (it is then empty but says nothing about the interfaces).
bool GetLocalIPList(std::vector<std::string>& ipList);
