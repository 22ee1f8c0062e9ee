#include "discovery/broadcast_thread.h"

#include "discovery/engine.h"
#include "discovery/engine_log.h"
#include "discovery/local_ip.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr unsigned short kDevicePort = 68;

} // namespace

CSearchDeviceBroadcastThread::~CSearchDeviceBroadcastThread() {
    // Stop the thread while this class's HandleReceiveInfo is still there to be called.
    StopForDestruction();
}

void CSearchDeviceBroadcastThread::CreateWorkThread() {
    // The broadcast worker never retries on another port.
    CreateSocketAndThread("SendThread %d : Create Search Device Work Thread ",
                          [this](boost::asio::ip::udp::socket& sock) {
                              // Shared with a DHCP server on the same host: it binds its own
                              // interface with SO_REUSEADDR, and our replies still reach us.
                              OpenWorkerSocket(sock, WorkerSocketOptions{true, true, false});
                              boost::system::error_code ec;
                              sock.bind(AnyEndpoint(), ec);
                              if (ec == boost::asio::error::access_denied) {
                                  TakeSocketFromHelper(sock, ec);
                              }
                              if (ec) {
                                  throw boost::system::system_error(ec, "bind");
                              }
                          });
}

void CSearchDeviceBroadcastThread::TakeSocketFromHelper(boost::asio::ip::udp::socket& sock,
                                                        boost::system::error_code& ec) {
    if (g_pfnObtainPort67Socket == nullptr || nPort != 67) {
        return;
    }
    const int nFd = g_pfnObtainPort67Socket();
    if (nFd < 0) {
        WriteLog("SendThread %d : Port Helper Error : %s   ", nPort.load(), std::strerror(-nFd));
        return;
    }
    boost::system::error_code closeEc;
    sock.close(closeEc);
    sock.assign(boost::asio::ip::udp::v4(), nFd, closeEc);
    if (closeEc) {
        close(nFd);
        WriteLog("SendThread %d : Port Helper Error : %s   ", nPort.load(), closeEc.message().c_str());
        return;
    }
    AskArrivalInterface(nFd);
    // The helper cannot raise the buffer beyond the system's limit; ask again as ourselves.
    EnlargeReceiveBuffer(nFd);
    WriteLog("SendThread %d : Port Helper Socket Received  ", nPort.load());
    ec.clear();
}

int CSearchDeviceBroadcastThread::SendSearchCommand(const DhcpPacket* pdhcp) {
    WriteLog("SendThread %d : Send Broadcast Search Command  ", nPort.load());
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
    const boost::asio::ip::udp::endpoint target(boost::asio::ip::address_v4::broadcast(), kDevicePort);
    for (const LocalInterface& local : interfaces) {
        try {
            SendDatagramOnInterface(pdhcp, sizeof(DhcpPacket), target, local.nIndex);
            ++nSent;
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
