/*
 * Lists the host's IPv4 interfaces that are up and not loopback, taken from getifaddrs, and keeps
 * the latest list under a mutex so receive threads can ask whether a sender's address lies in a
 * local subnet. Each successful GetLocalInterfaces call replaces the remembered list, and a failed
 * one leaves it as it was. DistinctInterfaces narrows a list to one entry per interface index.
 * GetLocalIPList turns the list into the dotted addresses that per-interface workers are created
 * for.
 */
#include "discovery/local_ip.h"

#include "discovery/engine.h"
#include "discovery/engine_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iterator>
#include <mutex>

namespace {

/// Subnets of the latest enumeration, read by the receive threads.
std::mutex g_knownInterfacesMutex;
std::vector<LocalInterface> g_knownInterfaces;

// Returns the IPv4 address in host byte order, or 0 for a null or non-IPv4 sockaddr. A missing
// netmask therefore reads as 0, which InLocalSubnet treats as an entry that stands for its own
// address only.
uint32_t HostOrder(const struct sockaddr* pAddr) {
    if (pAddr == nullptr || pAddr->sa_family != AF_INET) {
        return 0;
    }
    return ntohl(reinterpret_cast<const struct sockaddr_in*>(pAddr)->sin_addr.s_addr);
}

} // namespace

std::vector<LocalInterface> CollectLocalInterfaces(const struct ifaddrs* pList, InterfaceIndexFn pfnIndex) {
    std::vector<LocalInterface> interfaces;
    for (const struct ifaddrs* pEntry = pList; pEntry != nullptr; pEntry = pEntry->ifa_next) {
        if (pEntry->ifa_addr == nullptr || pEntry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((pEntry->ifa_flags & IFF_UP) == 0 || (pEntry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char szIP[INET_ADDRSTRLEN] = {};
        const auto* pAddr = reinterpret_cast<const struct sockaddr_in*>(pEntry->ifa_addr);
        if (inet_ntop(AF_INET, &pAddr->sin_addr, szIP, sizeof(szIP)) == nullptr)
            continue;
        LocalInterface local;
        local.strName = pEntry->ifa_name != nullptr ? pEntry->ifa_name : "";
        // The index lookup is passed in, so the listing can run over a hand-built ifaddrs chain.
        // Without a lookup or a name the index stays 0, and DistinctInterfaces skips such an
        // entry.
        local.nIndex = pfnIndex != nullptr && pEntry->ifa_name != nullptr ? pfnIndex(pEntry->ifa_name) : 0;
        local.strIP = szIP;
        local.nAddress = HostOrder(pEntry->ifa_addr);
        local.nNetmask = HostOrder(pEntry->ifa_netmask);
        local.nFlags = pEntry->ifa_flags;
        interfaces.push_back(local);
    }
    return interfaces;
}

std::vector<LocalInterface> GetLocalInterfaces(std::string& strError) {
    strError.clear();
    struct ifaddrs* pList = nullptr;
    // On failure the result is empty and the remembered subnets are left untouched.
    if (getifaddrs(&pList) != 0) {
        strError = std::string("getifaddrs: ") + std::strerror(errno);
        return {};
    }
    std::vector<LocalInterface> interfaces = CollectLocalInterfaces(pList, if_nametoindex);
    freeifaddrs(pList);
    // Only a successful listing replaces what the receive threads compare senders against.
    RememberLocalInterfaces(interfaces);
    return interfaces;
}

std::vector<LocalInterface> DistinctInterfaces(const std::vector<LocalInterface>& interfaces,
                                               unsigned nRequiredFlags) {
    std::vector<LocalInterface> distinct;
    for (const LocalInterface& local : interfaces) {
        // An interface that vanished between the listing and the index lookup has index 0.
        if (local.nIndex == 0 || (local.nFlags & nRequiredFlags) != nRequiredFlags)
            continue;
        // The first entry of an index wins, so an interface with two addresses keeps only the one
        // listed first.
        const bool bSeen =
            std::any_of(distinct.begin(), distinct.end(),
                        [&local](const LocalInterface& other) { return other.nIndex == local.nIndex; });
        if (!bSeen)
            distinct.push_back(local);
    }
    return distinct;
}

bool InLocalSubnet(const std::vector<LocalInterface>& interfaces, const std::string& strIP) {
    struct in_addr address {};
    if (inet_pton(AF_INET, strIP.c_str(), &address) != 1)
        return false;
    const uint32_t nAddress = ntohl(address.s_addr);
    return std::any_of(interfaces.begin(), interfaces.end(), [nAddress](const LocalInterface& local) {
        // An entry without a netmask stands for its own address only, never for every address.
        if (local.nNetmask == 0)
            return nAddress == local.nAddress;
        return (nAddress & local.nNetmask) == (local.nAddress & local.nNetmask);
    });
}

void RememberLocalInterfaces(const std::vector<LocalInterface>& interfaces) {
    std::lock_guard<std::mutex> lock(g_knownInterfacesMutex);
    g_knownInterfaces = interfaces;
}

bool InRememberedSubnet(const std::string& strIP) {
    std::lock_guard<std::mutex> lock(g_knownInterfacesMutex);
    return InLocalSubnet(g_knownInterfaces, strIP);
}

bool InRememberedSubnetOf(unsigned nIndex, const std::string& strIP) {
    std::vector<LocalInterface> arrival;
    {
        std::lock_guard<std::mutex> lock(g_knownInterfacesMutex);
        // Index 0 means the arrival interface is unknown, so any remembered subnet counts.
        if (nIndex == 0)
            return InLocalSubnet(g_knownInterfaces, strIP);
        std::copy_if(g_knownInterfaces.begin(), g_knownInterfaces.end(), std::back_inserter(arrival),
                     [nIndex](const LocalInterface& local) { return local.nIndex == nIndex; });
    }
    // An interface not seen yet (none searched since it came up): look at the interfaces again, at
    // most once a second, so a flood through an interface without an address costs nothing more.
    static std::atomic<int64_t> s_nLastLookMs{INT64_MIN / 2};
    const int64_t nNowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    int64_t nLastMs = s_nLastLookMs.load();
    // The lock was released above because GetLocalInterfaces takes the same mutex in
    // RememberLocalInterfaces. The start value INT64_MIN / 2 lets the first look pass without the
    // subtraction overflowing. compare_exchange_strong lets only one of several racing threads do
    // the look; the others go on with an empty list and get false.
    if (arrival.empty() && nNowMs - nLastMs >= 1000 &&
        s_nLastLookMs.compare_exchange_strong(nLastMs, nNowMs)) {
        std::string strError;
        for (const LocalInterface& local : GetLocalInterfaces(strError)) {
            if (local.nIndex == nIndex)
                arrival.push_back(local);
        }
    }
    return InLocalSubnet(arrival, strIP);
}

/// Linux resolves the host's own name to 127.0.1.1 only, so the addresses come from the
/// interfaces themselves; getifaddrs lists them in interface order.
bool GetLocalIPList(std::vector<std::string>& ipList) {
    ipList.clear();
    WriteLog("Get Current Local IP Info ");

    std::string strError;
    const std::vector<LocalInterface> interfaces = GetLocalInterfaces(strError);
    // The caller gets false and an empty list. CreateCommandThreads reads that as no news, not as
    // every address gone, and retires no worker.
    if (!strError.empty()) {
        WriteLog("Add To Mulitcast Group Error : %s   ", strError.c_str());
        return false;
    }
    // Each address is one entry, so an interface with several addresses adds several, in
    // getifaddrs order.
    for (const LocalInterface& local : interfaces) {
        ipList.push_back(local.strIP);
        WriteLog("Get Current Local IP, IP = %s  ", local.strIP.c_str());
    }
    return true;
}
