#include "discovery/multicast_thread.h"

#include "discovery/engine.h"
#include "discovery/engine_log.h"
#include "discovery/multicast_parser.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

const boost::asio::ip::address_v4 kGroupAddress = boost::asio::ip::make_address_v4("239.143.255.250");
constexpr unsigned short kGroupPort = 1900;
/// Port retries over a worker's whole life.
constexpr int kMaxCreateRetries = 20;
/// The highest port a worker may climb to.
constexpr int kHighestPort = 65535;
/// Per-interface workers never take a privileged port.
constexpr int kLowestCommandPort = 1024;

/// The interfaces the group is joined on and the search leaves through.
std::vector<LocalInterface> GroupInterfaces(std::string& strError) {
    return DistinctInterfaces(GetLocalInterfaces(strError), IFF_MULTICAST);
}

bool HasIndex(const std::vector<unsigned>& indexes, unsigned nIndex) {
    return std::find(indexes.begin(), indexes.end(), nIndex) != indexes.end();
}

/// IP_ADD_MEMBERSHIP / IP_DROP_MEMBERSHIP by interface index, so that an address that changes
/// under the membership does not matter. The error text reads as Asio's own.
bool ChangeMembership(boost::asio::ip::udp::socket& sock, int nOption, const LocalInterface& local,
                      std::string& strError) {
    if (!sock.is_open()) {
        strError = "set_option: Bad file descriptor";
        return false;
    }
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(kGroupAddress.to_uint());
    request.imr_address.s_addr = htonl(local.nAddress);
    request.imr_ifindex = static_cast<int>(local.nIndex);
    if (setsockopt(sock.native_handle(), IPPROTO_IP, nOption, &request, sizeof(request)) == 0) {
        return true;
    }
    // Already a member there (an interface that went down and came back): the membership holds.
    if (nOption == IP_ADD_MEMBERSHIP && errno == EADDRINUSE) {
        return true;
    }
    strError = std::string("set_option: ") + std::strerror(errno);
    return false;
}

} // namespace

CSearchDeviceMulticastThread::~CSearchDeviceMulticastThread() {
    // Stop the thread while this class's HandleReceiveInfo is still there to be called.
    StopForDestruction();
}

void CSearchDeviceMulticastThread::CreateWorkThread() {
    const bool bCreated = CreateSocketAndThread(
        "SendThread %d : Create Search Device Work Thread   ", [this](boost::asio::ip::udp::socket& sock) {
            // Beside other SSDP listeners on the host, and deaf to the groups they join.
            OpenWorkerSocket(sock, WorkerSocketOptions{true, false, true});
            // Joined before the bind; a failed join is logged and creation goes on.
            AlterMulticastGroup(true);
            sock.bind(AnyEndpoint());
        });
    if (!bCreated) {
        // The memberships went with the socket that could not be bound.
        std::lock_guard<std::mutex> lock(m_groupMutex);
        m_joinedIndexes.clear();
    }
    if (!bCreated && bTestCreate) {
        HandleCreateError();
    }
}

void CSearchDeviceMulticastThread::ExitWorkThread() {
    AlterMulticastGroup(false);
    CSearchDeviceThread::ExitWorkThread();
}

int CSearchDeviceMulticastThread::SendSearchCommand(const DhcpPacket* /*pdhcp*/) {
    WriteLog("SendThread %d : Send Search Device Command  ", nPort.load());
    // The group would be reached only through the default route's interface: follow the
    // interfaces as they are now and send once out of each.
    std::string strError;
    const std::vector<LocalInterface> interfaces = GroupInterfaces(strError);
    if (HasSocket()) {
        FollowInterfaces(interfaces);
    }
    if (interfaces.empty()) {
        WriteLog("SendThread %d : Send Search Device Error : %s   ", nPort.load(),
                 strError.empty() ? "no IPv4 interface up" : strError.c_str());
    }
    int nSent = 0;
    const boost::asio::ip::udp::endpoint target(kGroupAddress, kGroupPort);
    for (const LocalInterface& local : interfaces) {
        try {
            SendDatagramOnInterface(kMulticastSearchRequest, kMulticastSearchRequestLen, target,
                                    local.nIndex);
            ++nSent;
            WriteLog("SendThread %d : Send Search Device Command, interface %s, IP = %s  ", nPort.load(),
                     local.strName.c_str(), local.strIP.c_str());
        } catch (const std::exception& e) {
            WriteLog("SendThread %d : Send Search Device Error : %s, interface %s   ", nPort.load(),
                     ErrorText(e).c_str(), local.strName.c_str());
        }
    }
    m_nSentInLastSearch = nSent;
    return 0;
}

int CSearchDeviceMulticastThread::SendMulticastSearch() {
    WriteLog("SendThread %d : Send Search Device Command  ", nPort.load());
    try {
        SendDatagram(kMulticastSearchRequest, kMulticastSearchRequestLen,
                     boost::asio::ip::udp::endpoint(kGroupAddress, kGroupPort));
        m_nSentInLastSearch = 1;
    } catch (const std::exception& e) {
        m_nSentInLastSearch = 0;
        WriteLog("SendThread %d : Send Search Device Error : %s   ", nPort.load(), ErrorText(e).c_str());
    }
    return 0;
}

void CSearchDeviceMulticastThread::HandleReceiveInfo(const char* data, int nLen,
                                                     const std::string& strFromIP) {
    WriteLog("SendThread %d : Handle Mulitcast Recive Information  ", nPort.load());
    DeviceRecord record;
    if (nLen <= 0 || ParseMulticastMessage(data, static_cast<std::size_t>(nLen), strFromIP, &record) !=
                         MulticastParseResult::Good) {
        return;
    }
    // The address comes from the message's LOCATION: a peer could name any host (an off-LAN
    // address for Log In and My Storage) or another device's address. Take it only when it is the
    // sender itself or lies in one of this machine's own subnets.
    if (record.ip != strFromIP && !InRememberedSubnet(record.ip)) {
        const std::string strReason = "address " + std::string(record.ip) + " is neither the sender " +
                                      strFromIP + " nor in a local subnet";
        WriteLog("SendThread %d : Handle Mulitcast Recive Information Fail : %s ", nPort.load(),
                 strReason.c_str());
        OnDropDevice(&record, nPort.load(), strReason.c_str());
        return;
    }
    // A repeat clears lastDevice, so of a run of identical messages every second one is dropped.
    // A change of kind (an answer, then byebye) is news, not a repeat: take it as a new report.
    if (!StoreIfNewDevice(record, true) && (record.type == m_nLastType || !StoreIfNewDevice(record))) {
        WriteLog("SendThread %d : Handle Mulitcast Recive Information Fail : Old Device, type = %d ",
                 nPort.load(), record.type);
        return;
    }
    m_nLastType = record.type;
    WriteLog("SendThread %d : Handle Mulitcast Recive Information Success, type = %d ", nPort.load(),
             record.type);
    ReportOrigin origin;
    origin.strFromIP = strFromIP;
    origin.nMaxAge = ParseCacheMaxAge(data, static_cast<std::size_t>(nLen));
    OnFindDevice(&record, nPort.load(), origin);
}

void CSearchDeviceMulticastThread::AlterMulticastGroup(bool bJoin) {
    if (bJoin) {
        // Called while creation holds the new socket: every membership is a fresh one.
        std::string strError;
        const std::vector<LocalInterface> interfaces = GroupInterfaces(strError);
        {
            std::lock_guard<std::mutex> lock(m_groupMutex);
            m_joinedIndexes.clear();
            m_groupErrors.clear();
        }
        if (interfaces.empty()) {
            const std::string strWhy = strError.empty() ? "no IPv4 interface up" : strError;
            WriteLog("SendThread %d : Alter Device Mulitcast Group Error : %s  \r\n", nPort.load(),
                     strWhy.c_str());
            return;
        }
        bool bAnyJoined = false;
        for (const LocalInterface& local : interfaces) {
            std::string strJoinError;
            const bool bJoined = JoinOn(m_socket, local, strJoinError);
            NoteJoin(local, bJoined, strJoinError);
            bAnyJoined = bAnyJoined || bJoined;
        }
        if (bAnyJoined) {
            WriteLog("SendThread %d : Add To Multicast Group Info ", nPort.load());
        }
        return;
    }
    std::vector<unsigned> joined;
    {
        std::lock_guard<std::mutex> lock(m_groupMutex);
        joined.swap(m_joinedIndexes);
    }
    for (unsigned nIndex : joined) {
        LocalInterface local;
        local.nIndex = nIndex;
        std::string strError;
        bool bLeft = false;
        // The receive thread may still be blocked on the socket while the engine leaves.
        UseSocket([&](boost::asio::ip::udp::socket& sock) {
            bLeft = ChangeMembership(sock, IP_DROP_MEMBERSHIP, local, strError);
        });
        if (!bLeft) {
            WriteLog("SendThread %d : Alter Device Mulitcast Group Error : %s, interface index %u  \r\n",
                     nPort.load(), strError.c_str(), nIndex);
        }
    }
    WriteLog("SendThread %d : Leave To Multicast Group Info ", nPort.load());
}

bool CSearchDeviceMulticastThread::JoinOn(boost::asio::ip::udp::socket& sock, const LocalInterface& local,
                                          std::string& strError) {
    return ChangeMembership(sock, IP_ADD_MEMBERSHIP, local, strError);
}

void CSearchDeviceMulticastThread::NoteJoin(const LocalInterface& local, bool bJoined,
                                            const std::string& strError) {
    std::lock_guard<std::mutex> lock(m_groupMutex);
    if (bJoined) {
        if (!HasIndex(m_joinedIndexes, local.nIndex)) {
            m_joinedIndexes.push_back(local.nIndex);
        }
        WriteLog("SendThread %d : Add To Multicast Group Info, interface %s, IP = %s  ", nPort.load(),
                 local.strName.c_str(), local.strIP.c_str());
        return;
    }
    m_groupErrors.push_back(local.strName + ": " + strError);
    WriteLog("SendThread %d : Alter Device Mulitcast Group Error : %s, interface %s  \r\n", nPort.load(),
             strError.c_str(), local.strName.c_str());
}

void CSearchDeviceMulticastThread::FollowInterfaces(const std::vector<LocalInterface>& interfaces) {
    std::vector<LocalInterface> added;
    {
        std::lock_guard<std::mutex> lock(m_groupMutex);
        m_groupErrors.clear();
        // An interface that is gone took its membership with it; one that is only down keeps it,
        // and a join when it is back finds it held.
        const auto gone =
            std::stable_partition(m_joinedIndexes.begin(), m_joinedIndexes.end(), [&](unsigned nIndex) {
                return std::any_of(interfaces.begin(), interfaces.end(),
                                   [nIndex](const LocalInterface& local) { return local.nIndex == nIndex; });
            });
        for (auto it = gone; it != m_joinedIndexes.end(); ++it) {
            WriteLog("SendThread %d : Leave To Multicast Group Info, interface index %u is gone  ",
                     nPort.load(), *it);
        }
        m_joinedIndexes.erase(gone, m_joinedIndexes.end());
        for (const LocalInterface& local : interfaces) {
            if (!HasIndex(m_joinedIndexes, local.nIndex)) {
                added.push_back(local);
            }
        }
    }
    for (const LocalInterface& local : added) {
        std::string strError;
        bool bJoined = false;
        UseSocket([&](boost::asio::ip::udp::socket& sock) { bJoined = JoinOn(sock, local, strError); });
        NoteJoin(local, bJoined, strError);
    }
}

std::vector<std::string> CSearchDeviceMulticastThread::GroupJoinErrors() {
    std::lock_guard<std::mutex> lock(m_groupMutex);
    return m_groupErrors;
}

std::vector<unsigned> CSearchDeviceMulticastThread::JoinedInterfaces() {
    std::lock_guard<std::mutex> lock(m_groupMutex);
    return m_joinedIndexes;
}

void CSearchDeviceMulticastThread::HandleCreateError() {
    WriteLog("SendThread %d : Handle Create Search Device Work Thread Error  ", nPort.load());
    // Never beyond the last port: a worker that reached it stays without a socket.
    if (testCount >= kMaxCreateRetries || nPort >= kHighestPort) {
        return;
    }
    ++nPort;
    ++testCount;
    WriteLog("SendThread %d : Test Create Search Device Work Thread, testCount = %d, port = %d  ",
             nPort.load(), testCount.load(), nPort.load());
    CreateWorkThread();
}

CSearchDeviceMultiCommandThead::~CSearchDeviceMultiCommandThead() {
    StopForDestruction();
}

void CSearchDeviceMultiCommandThead::CreateWorkThread() {
    if (nPort < kLowestCommandPort || nPort > kHighestPort) {
        // Never a privileged or impossible port, whatever the plan handed over.
        WriteLog("SendThread %d : Create Search Device Work Thread Error : port %d is outside %d-%d   ",
                 nPort.load(), nPort.load(), kLowestCommandPort, kHighestPort);
        return;
    }
    const bool bCreated = CreateSocketAndThread(
        "SendThread %d : Create Search Device Work Thread   ", [this](boost::asio::ip::udp::socket& sock) {
            OpenWorkerSocket(sock, WorkerSocketOptions());
            // A text that is no address throws here and counts as a failed creation.
            const boost::asio::ip::address address =
                strIP.empty() ? boost::asio::ip::address(boost::asio::ip::address_v4::any())
                              : boost::asio::ip::make_address(strIP);
            sock.bind(boost::asio::ip::udp::endpoint(address, static_cast<unsigned short>(nPort.load())));
        });
    if (!bCreated && bTestCreate) {
        HandleCreateError();
    }
}

int CSearchDeviceMultiCommandThead::SendSearchCommand(const DhcpPacket* /*pdhcp*/) {
    return SendMulticastSearch();
}

void CSearchDeviceMultiCommandThead::ExitWorkThread() {
    bExitSock = true;
    CloseSocketForExit();
    WriteLog("SendThread %d : Exit Search Device Tread , bExitSock : %d  ", nPort.load(), bExitSock ? 1 : 0);
}
