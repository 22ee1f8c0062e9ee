/*
 * Turns the kernel's rtnetlink announcements into networkChanged signals. Start opens a
 * non-blocking route socket joined to the link and IPv4 address groups and hands it to a
 * QSocketNotifier. Each time the socket is readable, OnReadable drains every pending datagram and
 * parses each one with ParseNetlinkNews. It emits one signal for the whole drain when an IPv4
 * address appeared or a link newly joined m_running.
 */
#include "platform/netlink_watch.h"

#include <QSocketNotifier>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

/// One datagram of the kernel's news; a larger burst comes in several.
constexpr size_t kReceiveBytes = 16384;

} // namespace

std::vector<NetlinkNews> ParseNetlinkNews(const uint8_t* pData, size_t nSize) {
    std::vector<NetlinkNews> news;
    size_t nOffset = 0;
    // Because of the check before the step, nOffset always stays below nSize, so the subtraction
    // never wraps.
    while (nSize - nOffset >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        // The buffer gives no alignment guarantee, so the header is copied out rather than cast in
        // place.
        std::memcpy(&header, pData + nOffset, sizeof(header));
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > nSize - nOffset)
            break;
        const uint8_t* pBody = pData + nOffset + NLMSG_HDRLEN;
        // A message only as long as its header, for example nlmsg_len 16, has an empty body and
        // matches neither branch below.
        const size_t nBody = header.nlmsg_len > NLMSG_HDRLEN ? header.nlmsg_len - NLMSG_HDRLEN : 0;
        if (header.nlmsg_type == RTM_NEWADDR && nBody >= sizeof(ifaddrmsg)) {
            ifaddrmsg address{};
            std::memcpy(&address, pBody, sizeof(address));
            if (address.ifa_family == AF_INET)
                news.push_back({NetlinkNews::AddressAdded, static_cast<int>(address.ifa_index), false});
        } else if (header.nlmsg_type == RTM_NEWLINK && nBody >= sizeof(ifinfomsg)) {
            ifinfomsg link{};
            std::memcpy(&link, pBody, sizeof(link));
            // Both flags are needed: a link that is up but has no carrier counts as not running.
            const unsigned nRunning = IFF_UP | IFF_RUNNING;
            news.push_back({NetlinkNews::LinkState, link.ifi_index, (link.ifi_flags & nRunning) == nRunning});
        } else if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
            break;
        }
        const size_t nAligned = NLMSG_ALIGN(header.nlmsg_len);
        // With 40 bytes left and a 36-byte message, the offset moves to 36; the 4 bytes left are
        // less than a header, so the loop ends. With a 38-byte message aligned to 40, the reading
        // stops here.
        if (nAligned >= nSize - nOffset)
            break;
        nOffset += nAligned;
    }
    return news;
}

CNetlinkWatch::CNetlinkWatch(QObject* pParent) : CNetworkWatch(pParent) {}

CNetlinkWatch::~CNetlinkWatch() {
    delete m_pNotifier;
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

bool CNetlinkWatch::Start() {
    if (m_nSocket >= 0)
        return true;
    // The socket is non-blocking so that OnReadable can read until recv reports that nothing is
    // left.
    m_nSocket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_nSocket < 0) {
        std::fprintf(stderr, "roamdock: cannot watch the network: socket: %s\n", std::strerror(errno));
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(m_nSocket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        std::fprintf(stderr, "roamdock: cannot watch the network: bind: %s\n", std::strerror(errno));
        ::close(m_nSocket);
        m_nSocket = -1;
        return false;
    }
    // The notifier exists only once bind has succeeded, so a valid m_nSocket means the watch is
    // running, and a second Start returns at once.
    m_pNotifier = new QSocketNotifier(static_cast<qintptr>(m_nSocket), QSocketNotifier::Read);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CNetlinkWatch::OnReadable);
    return true;
}

void CNetlinkWatch::OnReadable() {
    std::vector<uint8_t> buffer(kReceiveBytes);
    bool bChanged = false;
    for (;;) {
        // The loop ends on any failure other than EINTR or ENOBUFS, for instance when the queue is
        // empty, and also when recv returns 0.
        const ssize_t nRead = ::recv(m_nSocket, buffer.data(), buffer.size(), 0);
        if (nRead < 0) {
            // ENOBUFS: the kernel dropped news while we slept; something changed, so search.
            if (errno == ENOBUFS)
                bChanged = true;
            if (errno == EINTR || errno == ENOBUFS)
                continue;
            break;
        }
        if (nRead == 0)
            break;
        for (const NetlinkNews& item : ParseNetlinkNews(buffer.data(), static_cast<size_t>(nRead))) {
            const auto it = std::find(m_running.begin(), m_running.end(), item.nIndex);
            if (item.kind == NetlinkNews::AddressAdded) {
                bChanged = true;
            } else if (item.bRunning && it == m_running.end()) {
                m_running.push_back(item.nIndex);
                bChanged = true;
            } else if (!item.bRunning && it != m_running.end()) {
                m_running.erase(it);
            }
        }
    }
    // A burst spread over several datagrams still gives a single signal.
    if (bChanged)
        emit networkChanged();
}
