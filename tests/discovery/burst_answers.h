#pragma once
// Distinct device answers for burst tests and the burst benchmark, and a sender that hands a whole
// burst to the kernel with sendmmsg.

#include "discovery/device_record.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

/// The 148-byte broadcast reply of device number `i` (id "B" and five digits).
inline std::string BurstBroadcastReply(int i) {
    DhcpPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    packet.op = 12;
    packet.type = 1;
    std::snprintf(packet.text, sizeof(packet.text), "id=B%05d&host=sim-%d&vendor=VANTRO&product=P", i, i);
    return std::string(reinterpret_cast<const char*>(&packet), sizeof(packet));
}

/// An SSDP message as a host on the network may send it: an answer to the search, or with `pszNts`
/// a root device's NOTIFY of that kind ("ssdp:alive", "ssdp:byebye"). Its LOCATION names
/// `strLocationIp`, its SERVER the vendor VANTRO and host `strHost`, its CACHE-CONTROL `nMaxAge`.
inline std::string SsdpMessage(const std::string& strId, const std::string& strLocationIp,
                               const std::string& strHost, int nMaxAge, const char* pszNts = nullptr) {
    const std::string strStart =
        pszNts == nullptr
            ? "HTTP/1.1 200 OK\r\n"
            : "NOTIFY * HTTP/1.1\r\nHOST: 239.143.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: " +
                  std::string(pszNts) + "\r\n";
    return strStart + "CACHE-CONTROL: max-age=" + std::to_string(nMaxAge) + "\r\nEXT:\r\n" +
           "LOCATION: http://" + strLocationIp + ":80/desc.xml\r\n" +
           "SERVER: ZELK/1.0.3, UPnP/1.0, VANTRO/" + strHost + "/P/sim\r\n" +
           "ST: urn:schemas-upnp-org:device:HomeNasDevice:1\r\n" + "USN: uuid:" + strId +
           "::urn:schemas-upnp-org:device:HomeNasDevice:1\r\n\r\n";
}

/// The M-SEARCH answer of device number `i` (id "M" and five digits).
inline std::string BurstMulticastAnswer(int i) {
    char szId[16];
    std::snprintf(szId, sizeof(szId), "M%05d", i);
    return SsdpMessage(szId, "10.0.0.10", "sim-" + std::to_string(i), 1800);
}

/// Devices `nFirst` to `nFirst + nCount - 1`, broadcast replies or M-SEARCH answers.
inline std::vector<std::string> BurstAnswers(bool bBroadcast, int nFirst, int nCount) {
    std::vector<std::string> answers;
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        answers.push_back(bBroadcast ? BurstBroadcastReply(i) : BurstMulticastAnswer(i));
    }
    return answers;
}

/// Sends every datagram to `pszAddress`:`nPort` from one socket with sendmmsg, as fast as the
/// kernel takes them. Returns how many were sent.
inline std::size_t SendBurst(const std::vector<std::string>& datagrams, const char* pszAddress,
                             unsigned short nPort) {
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0) {
        return 0;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(nPort);
    inet_pton(AF_INET, pszAddress, &target.sin_addr);
    std::vector<iovec> iov(datagrams.size());
    std::vector<mmsghdr> headers(datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        iov[i] = {const_cast<char*>(datagrams[i].data()), datagrams[i].size()};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &target;
        headers[i].msg_hdr.msg_namelen = sizeof(target);
        headers[i].msg_hdr.msg_iov = &iov[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    std::size_t nSent = 0;
    while (nSent < headers.size()) {
        const int n = sendmmsg(nFd, headers.data() + nSent, static_cast<unsigned>(headers.size() - nSent), 0);
        if (n <= 0) {
            break;
        }
        nSent += static_cast<std::size_t>(n);
    }
    close(nFd);
    return nSent;
}
