#include "discovery/broadcast_thread.h"

#include "discovery/engine.h"
#include "discovery/engine_log.h"
#include "discovery/local_ip.h"
#include "discovery/port67_holder.h"
#include "discovery/port67_relay.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>

namespace {

constexpr unsigned short kDevicePort = 68;
constexpr int kServerPort = 67;

static_assert(sizeof(DhcpPacket) == PORT67_PACKET_SIZE, "the relay carries the whole packet");

/// The oldest helper a search may still start on: its hold must last the whole search.
constexpr auto kLatestSearchStartInHold =
    std::chrono::seconds(PORT67_HOLD_SECONDS) - CSearchDeviceBroadcastThread::kSearchSeconds;
static_assert(kLatestSearchStartInHold >= std::chrono::seconds(0), "the helper holds for a whole search");

boost::system::system_error SystemError(int nError, const char* pszWhat) {
    return boost::system::system_error(boost::system::error_code(nError, boost::system::system_category()),
                                       pszWhat);
}

/// The name of interface `nIndex` for the log, or its number.
std::string InterfaceName(unsigned nIndex) {
    char szName[IF_NAMESIZE] = {};
    return if_indextoname(nIndex, szName) != nullptr ? std::string(szName) : std::to_string(nIndex);
}

} // namespace

CSearchDeviceBroadcastThread::~CSearchDeviceBroadcastThread() {
    // Stop the thread while this class's HandleReceiveInfo is still there to be called.
    StopForDestruction();
}

void CSearchDeviceBroadcastThread::CreateWorkThread() {
    // The broadcast worker never retries on another port.
    CreateSocketAndThread("SendThread %d : Create Search Device Work Thread ",
                          [this](boost::asio::ip::udp::socket& sock) { OpenPort67(sock); });
}

void CSearchDeviceBroadcastThread::OpenPort67(boost::asio::ip::udp::socket& sock) {
    m_bRelay = false;
    m_bYieldsToServer = false;
    if (nPort == kServerPort && Port67HeldByServer() > 0) {
        m_bYieldsToServer = true;
        throw SystemError(EADDRINUSE, "port 67 held by a DHCP server on all addresses");
    }
    // Shared with a DHCP server that binds its own interfaces with SO_REUSEADDR; our replies
    // still reach us.
    OpenWorkerSocket(sock, WorkerSocketOptions{true, true, false});
    boost::system::error_code ec;
    sock.bind(AnyEndpoint(), ec);
    if (ec == boost::asio::error::access_denied && nPort == kServerPort && g_pfnStartPort67Relay != nullptr) {
        bool bHeldByServer = false;
        m_relayStartedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        const int nFd = g_pfnStartPort67Relay(bHeldByServer);
        if (bHeldByServer) {
            m_bYieldsToServer = true;
            throw SystemError(EADDRINUSE, "port 67 held by a DHCP server on all addresses");
        }
        if (nFd < 0) {
            WriteLog("SendThread %d : Port Helper Error : %s   ", nPort.load(), std::strerror(-nFd));
        } else {
            boost::system::error_code closeEc;
            sock.close(closeEc);
            sock.assign(boost::asio::ip::udp::v4(), nFd, closeEc);
            if (closeEc) {
                close(nFd);
                throw boost::system::system_error(closeEc, "open");
            }
            m_bRelay = true;
            WriteLog("SendThread %d : Port Helper Relays Port 67  ", nPort.load());
            ec.clear();
        }
    }
    if (ec) {
        throw boost::system::system_error(ec, "bind");
    }
    // Under the socket lock (SetUpSocket): the hold of this search.
    m_releaseAt = std::chrono::steady_clock::now() + kSearchSeconds;
}

int CSearchDeviceBroadcastThread::SendSearchCommand(const DhcpPacket* pdhcp) {
    WriteLog("SendThread %d : Send Broadcast Search Command  ", nPort.load());
    if (m_bRelay && RelayEndsWithinASearch() && ReleaseSocketNow()) {
        // The port is free between the two helpers, and the search gets its whole time.
        WriteLog("SendThread %d : Port Helper Hold Ends Within This Search, Starting A Fresh One  ",
                 nPort.load());
    }
    if (!HoldSocketUntil(std::chrono::steady_clock::now() + kSearchSeconds) && WasReleased()) {
        RecreateIfDead();
    }
    if (m_bYieldsToServer && !HasSocket()) {
        WriteLog(
            "SendThread %d : Broadcast Search Skipped : port 67 held by a DHCP server on all addresses  ",
            nPort.load());
        m_nSentInLastSearch = 0;
        m_sentInterfaces.clear();
        return 0;
    }
    // 255.255.255.255 would leave only through the default route's interface, or nowhere without
    // one: send once out of every broadcast-capable interface instead, from the same socket so that
    // every reply still comes back to port 67.
    std::string strError;
    const std::vector<LocalInterface> interfaces =
        DistinctInterfaces(GetLocalInterfaces(strError), IFF_BROADCAST);
    if (interfaces.empty()) {
        WriteLog("SendThread %d : Send Broadcast Search Error : %s   ", nPort.load(),
                 strError.empty() ? "no IPv4 interface up" : strError.c_str());
    }
    int nSent = 0;
    m_sentInterfaces.clear();
    const boost::asio::ip::udp::endpoint target(boost::asio::ip::address_v4::broadcast(), kDevicePort);
    for (const LocalInterface& local : interfaces) {
        try {
            if (m_bRelay) {
                SendThroughRelay(pdhcp, local.nIndex);
            } else {
                SendDatagramOnInterface(pdhcp, sizeof(DhcpPacket), target, local.nIndex);
            }
            ++nSent;
            m_sentInterfaces.push_back(local.strName);
            WriteLog("SendThread %d : Send Broadcast Search Command, interface %s, IP = %s  ", nPort.load(),
                     local.strName.c_str(), local.strIP.c_str());
        } catch (const std::exception& e) {
            // One interface that went away or refuses the send never stops the others.
            WriteLog("SendThread %d : Send Broadcast Search Error : %s, interface %s   ", nPort.load(),
                     ErrorText(e).c_str(), local.strName.c_str());
        }
    }
    m_nSentInLastSearch = nSent;
    return 0;
}

bool CSearchDeviceBroadcastThread::RelayEndsWithinASearch() const {
    const std::chrono::steady_clock::time_point startedAt{
        std::chrono::steady_clock::duration(m_relayStartedAt.load())};
    return std::chrono::steady_clock::now() - startedAt > kLatestSearchStartInHold;
}

void CSearchDeviceBroadcastThread::SendThroughRelay(const DhcpPacket* pdhcp, unsigned nIndex) {
    Port67Query query{};
    query.nInterface = nIndex;
    std::memcpy(query.packet, pdhcp, sizeof(query.packet));
    int nError = 0;
    UseSocket([&](boost::asio::ip::udp::socket& sock) {
        if (!sock.is_open()) {
            nError = EBADF;
            return;
        }
        ssize_t nSent;
        do {
            nSent = send(sock.native_handle(), &query, sizeof(query), MSG_NOSIGNAL);
        } while (nSent < 0 && errno == EINTR);
        nError = nSent == static_cast<ssize_t>(sizeof(query)) ? 0 : (nSent < 0 ? errno : EIO);
    });
    if (nError != 0) {
        throw SystemError(nError, "send_to");
    }
}

CSearchDeviceThread::MessageUse CSearchDeviceBroadcastThread::UnwrapMessage(const char* pMessage, int nLen,
                                                                            const sockaddr_storage& from,
                                                                            socklen_t nFromLen,
                                                                            ReceivedDatagram& datagram) {
    if (!m_bRelay) {
        return CSearchDeviceThread::UnwrapMessage(pMessage, nLen, from, nFromLen, datagram);
    }
    // The relay closed: the helper ended its hold (or failed), or we ended it. The port is free;
    // the next search starts a fresh helper, since one started now would hold the port for nothing.
    if (nLen <= 0) {
        if (bExitSock) {
            return MessageUse::End;
        }
        WriteLog("SendThread %d : Port Helper Relay Closed  ", nPort.load());
        return MessageUse::Released;
    }
    Port67Message message{};
    if (nLen != static_cast<int>(sizeof(message))) {
        return MessageUse::Skip;
    }
    std::memcpy(&message, pMessage, sizeof(message));
    if (message.nKind == PORT67_SEND_FAILED) {
        WriteLog("SendThread %d : Send Broadcast Search Error : send_to: %s, interface %s   ", nPort.load(),
                 std::strerror(message.nStatus), InterfaceName(message.nInterface).c_str());
        return MessageUse::Skip;
    }
    if (message.nKind != PORT67_REPLY) {
        return MessageUse::Skip;
    }
    // The packet is the message's tail, so the NUL behind the message is behind the packet too.
    datagram.pData = pMessage + offsetof(Port67Message, packet);
    datagram.nLen = PORT67_PACKET_SIZE;
    datagram.from.sin_family = AF_INET;
    datagram.from.sin_addr.s_addr = message.nFromAddress;
    datagram.from.sin_port = message.nFromPort;
    datagram.nInterface = message.nInterface;
    return MessageUse::Datagram;
}

void CSearchDeviceBroadcastThread::HandleReceiveInfo(const char* data, int nLen,
                                                     const std::string& strFromIP) {
    if (nLen != static_cast<int>(sizeof(DhcpPacket))) {
        return;
    }
    WriteLog("SendThread %d : Handle Broadcast Recive Information  ", nPort.load());
    DeviceRecord record;
    if (ParseBroadcastReply(data, static_cast<std::size_t>(nLen), strFromIP, &record) !=
        BroadcastParseResult::Device) {
        WriteLog("SendThread %d : Recive IP : %s is not Device ", nPort.load(), strFromIP.c_str());
        return;
    }
    // A reply speaks for its sender, so the sender must be a neighbour on the network it came in
    // from: a forged source address from elsewhere cannot place devices in the list.
    if (!InRememberedSubnetOf(ArrivalInterface(), strFromIP)) {
        const std::string strReason =
            "sender " + strFromIP + " is not in the subnet of the interface it came in on";
        WriteLog("SendThread %d : Handle Broadcast Recive Information Fail : %s ", nPort.load(),
                 strReason.c_str());
        OnDropDevice(&record, nPort.load(), strReason.c_str());
        return;
    }
    // A reply whose type differs from the previous one (a device that was there, then says it is
    // gone) is news even when its texts are the same.
    if (!StoreIfNewDevice(record, false, true)) {
        WriteLog("SendThread %d : Handle Broadcast Recive Information Fail ", nPort.load());
        return;
    }
    WriteLog("SendThread %d : Handle Broadcast Recive Information Success ", nPort.load());
    ReportOrigin origin;
    origin.strFromIP = strFromIP;
    OnFindDevice(&record, nPort.load(), origin);
}
