// Which local addresses get a per-interface worker: IPv4 of interfaces that are up, no loopback.

#include "discovery/local_ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

// One entry of the fake interface list; several entries may carry the same name, as getifaddrs
// gives one entry per address, so a link with two IPv4 addresses is written as two entries.
struct FakeInterface {
    const char* name;
    int family; // AF_INET, AF_INET6, AF_PACKET or 0 for an entry without address
    const char* address;
    unsigned flags;
    const char* netmask = nullptr; // IPv4 entries only
};

/// Builds a getifaddrs-shaped list that lives as long as the object.
class FakeIfaddrs {
public:
    // Each FakeInterface becomes one ifaddrs entry in the same order, and the entries are chained
    // only after the loop. Address and mask storage lives in the member deques, so the returned
    // list stays valid exactly as long as this object.
    explicit FakeIfaddrs(const std::vector<FakeInterface>& interfaces) {
        for (const FakeInterface& fake : interfaces) {
            struct ifaddrs& entry = m_entries.emplace_back();
            // Zeroing leaves ifa_addr, ifa_netmask and ifa_next null unless set below, so family 0
            // yields an entry without address and the last entry ends the chain.
            entry = {};
            // The name is borrowed, not copied, so it must outlive this object; the string
            // literals in the case tables do.
            entry.ifa_name = const_cast<char*>(fake.name);
            entry.ifa_flags = fake.flags;
            if (fake.family == AF_INET) {
                struct sockaddr_in& addr = m_v4.emplace_back();
                addr = {};
                addr.sin_family = AF_INET;
                // inet_pton writes the address in network byte order straight into sin_addr.
                inet_pton(AF_INET, fake.address, &addr.sin_addr);
                entry.ifa_addr = reinterpret_cast<struct sockaddr*>(&addr);
                // Only IPv4 entries can get a mask; without one ifa_netmask stays null, the case
                // the test AnEntryWithoutNetmaskStandsForItsOwnAddressOnly relies on.
                if (fake.netmask != nullptr) {
                    struct sockaddr_in& mask = m_v4.emplace_back();
                    mask = {};
                    mask.sin_family = AF_INET;
                    inet_pton(AF_INET, fake.netmask, &mask.sin_addr);
                    entry.ifa_netmask = reinterpret_cast<struct sockaddr*>(&mask);
                }
            } else if (fake.family == AF_INET6) {
                struct sockaddr_in6& addr = m_v6.emplace_back();
                addr = {};
                addr.sin6_family = AF_INET6;
                inet_pton(AF_INET6, fake.address, &addr.sin6_addr);
                entry.ifa_addr = reinterpret_cast<struct sockaddr*>(&addr);
            } else if (fake.family != 0) {
                struct sockaddr& addr = m_other.emplace_back();
                addr = {};
                addr.sa_family = static_cast<sa_family_t>(fake.family);
                entry.ifa_addr = &addr;
            }
        }
        // The i + 1 < size form skips the loop for zero or one entries without unsigned underflow;
        // for three entries it links 0 to 1 and 1 to 2, and entry 2 keeps the null next from
        // zeroing.
        for (std::size_t i = 0; i + 1 < m_entries.size(); ++i)
            m_entries[i].ifa_next = &m_entries[i + 1];
    }
    // An empty list gives a null head rather than a pointer to nothing, which the EmptyList case
    // passes on to the code under test.
    const struct ifaddrs* head() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    // deques keep element addresses stable while growing
    std::deque<struct ifaddrs> m_entries;
    // Holds IPv4 addresses and netmasks alike, one element each.
    std::deque<struct sockaddr_in> m_v4;
    std::deque<struct sockaddr_in6> m_v6;
    std::deque<struct sockaddr> m_other;
};

// IFF_RUNNING is set for realism only; the UpButNotRunningCounts case shows IFF_UP alone is what
// lets an address through.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

struct InterfaceCase {
    const char* name;
    std::vector<FakeInterface> interfaces;
    std::vector<std::string> expected;
};

// Expected addresses keep list order, drop loopback, down, IPv6, packet and address-less entries,
// and keep both addresses of one link, because this collection step does not merge per link.
const InterfaceCase kCases[] = {
    {"TwoLinksInOrder",
     {{"lo", AF_INET, "127.0.0.1", kUp | IFF_LOOPBACK},
      {"veth0", AF_INET, "10.0.0.5", kUp},
      {"veth1", AF_INET, "192.168.1.20", kUp}},
     {"10.0.0.5", "192.168.1.20"}},
    {"OrderFollowsTheList",
     {{"veth1", AF_INET, "192.168.1.20", kUp}, {"veth0", AF_INET, "10.0.0.5", kUp}},
     {"192.168.1.20", "10.0.0.5"}},
    {"DownInterfaceSkipped",
     {{"veth0", AF_INET, "10.0.0.5", 0}, {"veth1", AF_INET, "192.168.1.20", kUp}},
     {"192.168.1.20"}},
    {"UpButNotRunningCounts", {{"veth0", AF_INET, "10.0.0.5", IFF_UP}}, {"10.0.0.5"}},
    {"OnlyIPv6", {{"veth0", AF_INET6, "fe80::1", kUp}, {"veth0", AF_INET6, "2001:db8::5", kUp}}, {}},
    {"PacketAndEmptyEntriesSkipped",
     {{"veth0", AF_PACKET, nullptr, kUp}, {"tun0", 0, nullptr, kUp}, {"veth0", AF_INET, "10.0.0.5", kUp}},
     {"10.0.0.5"}},
    {"TwoAddressesOnOneLink",
     {{"veth0", AF_INET, "10.0.0.5", kUp}, {"veth0", AF_INET, "10.0.0.6", kUp}},
     {"10.0.0.5", "10.0.0.6"}},
    {"OnlyLoopback", {{"lo", AF_INET, "127.0.0.1", kUp | IFF_LOOPBACK}}, {}},
    {"EmptyList", {}, {}},
};

class LocalIPv4Table : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(LocalIPv4Table, Addresses) {
    // A fresh list per case; it must stay alive while CollectLocalInterfaces walks it.
    const FakeIfaddrs list(GetParam().interfaces);
    std::vector<std::string> addresses;
    // A null index lookup is passed, so only the address text is compared here and the index is
    // never checked.
    for (const LocalInterface& local : CollectLocalInterfaces(list.head(), nullptr))
        addresses.push_back(local.strIP);
    EXPECT_EQ(addresses, GetParam().expected);
}

// Test names come from the case names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Interfaces, LocalIPv4Table, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InterfaceCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

/// Index lookup of the fake system: br0 is 3, br1 is 4, anything else vanished (0).
unsigned FakeIndex(const char* pszName) {
    const std::string strName = pszName;
    // Any name other than br0 or br1 maps to 0, the index the search cases treat as a vanished
    // interface, as gone0 shows.
    return strName == "br0" ? 3 : strName == "br1" ? 4 : 0;
}

// What an ordinary LAN interface carries: up, running, broadcast and multicast.
constexpr unsigned kLan = kUp | IFF_BROADCAST | IFF_MULTICAST;

/// The interfaces a search leaves through, as "<name>#<index>=<ip>/<netmask hex>".
struct SearchInterfaceCase {
    const char* name;
    std::vector<FakeInterface> interfaces;
    // The flag an interface must carry to be kept, IFF_BROADCAST for a broadcast search or
    // IFF_MULTICAST for joining a group.
    unsigned nRequiredFlags;
    std::vector<std::string> expected;
};

// One result per interface, keeping the first address seen; a point-to-point link lacks
// IFF_BROADCAST so only the multicast search keeps it; index 0 drops gone0; the br0 in the last
// case carries IFF_BROADCAST but not IFF_UP and is still skipped.
const SearchInterfaceCase kSearchInterfaceCases[] = {
    {"OnePerLan",
     {{"br0", AF_INET, "10.0.0.5", kLan, "255.255.255.0"},
      {"br1", AF_INET, "192.168.1.20", kLan, "255.255.0.0"}},
     IFF_BROADCAST,
     {"br0#3=10.0.0.5/ffffff00", "br1#4=192.168.1.20/ffff0000"}},
    {"SecondAddressOfALanSendsNothingMore",
     {{"br0", AF_INET, "10.0.0.5", kLan, "255.255.255.0"},
      {"br0", AF_INET, "10.0.0.6", kLan, "255.255.255.0"}},
     IFF_BROADCAST,
     {"br0#3=10.0.0.5/ffffff00"}},
    {"PointToPointGetsNoBroadcast",
     {{"br0", AF_INET, "10.8.0.2", kUp | IFF_POINTOPOINT | IFF_MULTICAST, "255.255.255.255"}},
     IFF_BROADCAST,
     {}},
    {"PointToPointJoinsTheGroup",
     {{"br0", AF_INET, "10.8.0.2", kUp | IFF_POINTOPOINT | IFF_MULTICAST, "255.255.255.255"}},
     IFF_MULTICAST,
     {"br0#3=10.8.0.2/ffffffff"}},
    {"VanishedInterfaceSkipped",
     {{"gone0", AF_INET, "10.9.0.5", kLan, "255.255.255.0"},
      {"br1", AF_INET, "192.168.1.20", kLan, "255.255.255.0"}},
     IFF_BROADCAST,
     {"br1#4=192.168.1.20/ffffff00"}},
    {"DownAndLoopbackSkipped",
     {{"lo", AF_INET, "127.0.0.1", kUp | IFF_LOOPBACK, "255.0.0.0"},
      {"br0", AF_INET, "10.0.0.5", IFF_BROADCAST, "255.255.255.0"}},
     IFF_BROADCAST,
     {}},
};

class SearchInterfaceTable : public ::testing::TestWithParam<SearchInterfaceCase> {};

TEST_P(SearchInterfaceTable, Interfaces) {
    const FakeIfaddrs list(GetParam().interfaces);
    std::vector<std::string> actual;
    // DistinctInterfaces works on the collected list, so an entry already dropped by
    // CollectLocalInterfaces never reaches the flag or per-interface filter.
    for (const LocalInterface& local :
         DistinctInterfaces(CollectLocalInterfaces(list.head(), FakeIndex), GetParam().nRequiredFlags)) {
        // Eight hex digits plus the terminator.
        char szMask[9];
        std::snprintf(szMask, sizeof(szMask), "%08x", local.nNetmask);
        actual.push_back(local.strName + "#" + std::to_string(local.nIndex) + "=" + local.strIP + "/" +
                         szMask);
    }
    EXPECT_EQ(actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, SearchInterfaceTable, ::testing::ValuesIn(kSearchInterfaceCases),
                         [](const ::testing::TestParamInfo<SearchInterfaceCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

struct SubnetCase {
    const char* name;
    const char* address;
    bool bLocal;
};

// The machine: 10.0.0.5/24 and 169.254.10.1/16 on two LANs, 10.8.0.2/32 on a tunnel.
const SubnetCase kSubnetCases[] = {
    {"SameLan", "10.0.0.200", true},
    {"NetworkEdge", "10.0.0.255", true},
    {"NextNetwork", "10.0.1.1", false},
    {"LinkLocal", "169.254.200.9", true},
    {"TunnelPeerIsNotLocal", "10.8.0.1", false},
    {"TunnelOwnAddress", "10.8.0.2", true},
    {"Internet", "203.0.113.9", false},
    {"NotAnAddress", "box.local", false},
    {"Empty", "", false},
};

class SubnetTable : public ::testing::TestWithParam<SubnetCase> {};

TEST_P(SubnetTable, InLocalSubnet) {
    const FakeIfaddrs list({{"br0", AF_INET, "10.0.0.5", kLan, "255.255.255.0"},
                            {"br1", AF_INET, "169.254.10.1", kLan, "255.255.0.0"},
                            {"tun0", AF_INET, "10.8.0.2", kUp | IFF_POINTOPOINT, "255.255.255.255"}});
    // Text that does not parse as an IPv4 address, including the empty string, is expected to
    // count as not local.
    EXPECT_EQ(InLocalSubnet(CollectLocalInterfaces(list.head(), FakeIndex), GetParam().address),
              GetParam().bLocal);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SubnetTable, ::testing::ValuesIn(kSubnetCases),
                         [](const ::testing::TestParamInfo<SubnetCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST(SubnetTest, AnEntryWithoutNetmaskStandsForItsOwnAddressOnly) {
    // No mask is given, so the entry reaches CollectLocalInterfaces with a null ifa_netmask.
    const FakeIfaddrs list({{"br0", AF_INET, "10.0.0.5", kLan}});
    const std::vector<LocalInterface> interfaces = CollectLocalInterfaces(list.head(), FakeIndex);
    EXPECT_TRUE(InLocalSubnet(interfaces, "10.0.0.5"));
    EXPECT_FALSE(InLocalSubnet(interfaces, "203.0.113.9"));
}

} // namespace
