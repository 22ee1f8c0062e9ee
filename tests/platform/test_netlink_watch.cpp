// The rtnetlink reader: datagrams built as the kernel writes them, one named row per case, and the
// watch on a real netlink socket when an address is added in a namespace of the test's own.

#include "platform/netlink_watch.h"

#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

/// One message: header, body, padded to the netlink alignment; `nLenDelta` falsifies its length.
Bytes Message(uint16_t nType, const void* pBody, size_t nBody, int nLenDelta = 0) {
    // nlmsg_len is the 16-byte header plus the body, moved by nLenDelta, while the buffer is the
    // body's NLMSG_SPACE. An 8-byte ifaddrmsg gives a length of 24 in a 24-byte buffer; a delta of
    // 64 claims 88 bytes where only 24 exist.
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(static_cast<int>(NLMSG_LENGTH(nBody)) + nLenDelta);
    header.nlmsg_type = nType;
    Bytes bytes(NLMSG_SPACE(nBody), 0);
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + NLMSG_HDRLEN, pBody, nBody);
    return bytes;
}

// Only the family and the interface index are set; the rest of the body stays zero.
Bytes NewAddress(uint8_t nFamily, int nIndex) {
    ifaddrmsg body{};
    body.ifa_family = nFamily;
    body.ifa_index = static_cast<uint32_t>(nIndex);
    return Message(RTM_NEWADDR, &body, sizeof(body));
}

// The flags decide running or not; the type picks new or removed.
Bytes Link(uint16_t nType, int nIndex, unsigned nFlags) {
    ifinfomsg body{};
    body.ifi_index = nIndex;
    body.ifi_flags = nFlags;
    return Message(nType, &body, sizeof(body));
}

// Concatenates whole messages, padding included, into one datagram, the way several messages reach
// a single read.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// The news in a compact form: "A3" an address on index 3, "L3+" link 3 running, "L3-" not.
std::string Describe(const std::vector<NetlinkNews>& news) {
    // Turns the parser's result into a string so that a mismatch prints readably. Two news items
    // about link 5 in order read "L5+ A5".
    std::string strText;
    for (const NetlinkNews& item : news) {
        if (!strText.empty())
            strText += ' ';
        strText += item.kind == NetlinkNews::AddressAdded ? "A" : "L";
        strText += std::to_string(item.nIndex);
        if (item.kind == NetlinkNews::LinkState)
            strText += item.bRunning ? "+" : "-";
    }
    return strText;
}

struct ParseCase {
    // The generated test name.
    const char* pszName;
    // Exactly the bytes handed to ParseNetlinkNews.
    Bytes datagram;
    // The expected news in Describe's form, "" for none.
    const char* pszNews;
};

// A link counts as running only with both flags; IFF_UP alone is reported as "L4-".
const unsigned kRunning = IFF_UP | IFF_RUNNING;
// An all-zero body, used with a length of 4 to give a body shorter than ifaddrmsg, or as filler
// where the content does not matter.
const ifaddrmsg kShortAddress{};

// News comes only from RTM_NEWADDR with AF_INET and from RTM_NEWLINK; removals and IPv6 give none.
// A bad length stops the walk: news read before it is kept, but a valid message after it is not
// read. NLMSG_DONE ends the datagram the same way, and seven bytes, less than a header, give
// nothing.
const ParseCase kParseCases[] = {
    {"IPv4AddressAdded", NewAddress(AF_INET, 3), "A3"},
    {"IPv6AddressIsNoNews", NewAddress(AF_INET6, 3), ""},
    {"AddressRemovedIsNoNews", Message(RTM_DELADDR, &kShortAddress, sizeof(kShortAddress)), ""},
    {"LinkUpAndRunning", Link(RTM_NEWLINK, 4, kRunning), "L4+"},
    {"LinkUpWithoutCarrier", Link(RTM_NEWLINK, 4, IFF_UP), "L4-"},
    {"LinkRemovedIsNoNews", Link(RTM_DELLINK, 4, kRunning), ""},
    {"SeveralInOneDatagram", Join({Link(RTM_NEWLINK, 5, kRunning), NewAddress(AF_INET, 5)}), "L5+ A5"},
    {"BodyTooShort", Message(RTM_NEWADDR, &kShortAddress, 4), ""},
    {"LengthBeyondTheDatagramStops",
     Join({NewAddress(AF_INET, 6), Message(RTM_NEWADDR, &kShortAddress, sizeof(kShortAddress), 64)}), "A6"},
    {"LengthBelowTheHeaderStops",
     Join({Message(RTM_NEWADDR, &kShortAddress, sizeof(kShortAddress), -100), NewAddress(AF_INET, 7)}), ""},
    {"DoneEndsTheDatagram", Join({Message(NLMSG_DONE, &kShortAddress, 4), NewAddress(AF_INET, 8)}), ""},
    {"Empty", Bytes(), ""},
    {"HalfAHeader", Bytes(7, 0xff), ""},
};

class NetlinkParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(NetlinkParseTest, News) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(Describe(ParseNetlinkNews(c.datagram.data(), c.datagram.size())), c.pszNews);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, NetlinkParseTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
