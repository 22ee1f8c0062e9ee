/*
 * Runs one UDP worker: opening its socket, receiving datagrams in batches on a detached thread,
 * and closing or restarting without a thread touching a closed socket. InitWorkThread opens and
 * binds the socket through CreateWorkThread; ReceiveThreadMain runs WorkThreadProc, which takes
 * batches from ReceiveDatagrams and passes each datagram to HandleReceiveInfo. All socket state
 * sits under m_stateMutex. m_nSocketUsers counts the calls inside the socket, m_nRunningThreads
 * counts the receive threads, and m_bReleased and m_bExitRequested say why a socket closed. Every
 * close goes through CloseSocketLocked, which shuts the socket down to wake any receiver and
 * closes it only once no user is left. A socket may be held until a deadline (HoldSocketUntil);
 * WaitWhileHeld then releases it.
 */
#include "discovery/search_thread.h"

#include "discovery/engine.h"

#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

int (*g_pfnStartPort67Relay)(bool& bHeldByServer) = nullptr;

namespace {

/// The worker whose receive thread is the calling thread, if any.
thread_local const CSearchDeviceThread* t_pOwnWorker = nullptr;

/// Receive area per datagram: 1024 bytes offered, one more so the data is always NUL-terminated.
constexpr std::size_t kReceiveBufferSize = 1025;
/// Datagrams taken per receive call.
constexpr std::size_t kReceiveBatch = 32;
/// Room for one IP_PKTINFO message per datagram.
constexpr std::size_t kReceiveControlSize = CMSG_SPACE(sizeof(in_pktinfo));
/// About 1,000 answers of a few hundred bytes each, with the kernel's per-datagram overhead.
constexpr int kWantedReceiveBuffer = 4 * 1024 * 1024;

// Throws a system_error carrying errno, so that OpenWorkerSocket's catch can close the descriptor
// before passing the error on.
void SetIntOption(int nFd, int nLevel, int nName, int nValue) {
    if (setsockopt(nFd, nLevel, nName, &nValue, sizeof(nValue)) != 0) {
        throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                          "set_option");
    }
}

} // namespace

// SO_RCVBUFFORCE can pass the kernel's limit but needs administrative rights. When it is refused,
// SO_RCVBUF asks for the same size within the limit. A failure there is ignored, and the socket
// keeps its default buffer.
void EnlargeReceiveBuffer(int nFd) {
    const int nWanted = kWantedReceiveBuffer;
    if (setsockopt(nFd, SOL_SOCKET, SO_RCVBUFFORCE, &nWanted, sizeof(nWanted)) != 0) {
        setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &nWanted, sizeof(nWanted));
    }
}

/// The interface a received message arrived on, from its IP_PKTINFO; 0 when the system did not say.
static unsigned PacketInfoInterface(msghdr& message) {
    // The first IP_PKTINFO message wins; a message carries at most one, because only one slot of
    // control space is offered per datagram.
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); pHeader != nullptr;
         pHeader = CMSG_NXTHDR(&message, pHeader)) {
        if (pHeader->cmsg_level == IPPROTO_IP && pHeader->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // Copied out rather than cast, because CMSG_DATA need not be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(pHeader), sizeof(info));
            return static_cast<unsigned>(info.ipi_ifindex);
        }
    }
    return 0;
}

void AskArrivalInterface(int nFd) {
    const int nOn = 1;
    // Without it a datagram's interface is unknown (0) and the checks that need it fall back.
    setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof(nOn));
}

// Sets the options and hands the descriptor to `sock`; binding is left to the caller. A failure
// while setting options closes the descriptor and throws, while a smaller receive buffer or a
// missing arrival interface is tolerated.
void OpenWorkerSocket(boost::asio::ip::udp::socket& sock, const WorkerSocketOptions& options) {
    // Close-on-exec from the start: a program started during a restart never inherits the port.
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (nFd < 0) {
        throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                          "open");
    }
    try {
        if (options.bReuseAddress) {
            SetIntOption(nFd, SOL_SOCKET, SO_REUSEADDR, 1);
        }
        if (options.bBroadcast) {
            SetIntOption(nFd, SOL_SOCKET, SO_BROADCAST, 1);
        }
        if (options.bOwnGroupsOnly) {
            // With IP_MULTICAST_ALL off, a socket bound to a multicast port gets only the groups
            // joined on this very socket, not those joined by other sockets on the machine.
            SetIntOption(nFd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
        }
        AskArrivalInterface(nFd);
    } catch (...) {
        close(nFd);
        throw;
    }
    EnlargeReceiveBuffer(nFd);
    boost::system::error_code ec;
    // On success `sock` owns the descriptor; on failure it does not, so the descriptor is closed
    // here.
    sock.assign(boost::asio::ip::udp::v4(), nFd, ec);
    if (ec) {
        close(nFd);
        throw boost::system::system_error(ec, "open");
    }
}

// 32 slots of 1,025 bytes give 32,800 bytes of data area, with control space, sender and header
// sized to match, so one recvmmsg can fill every slot.
CSearchDeviceThread::ReceiveBatch::ReceiveBatch()
    : buffer(kReceiveBatch * kReceiveBufferSize), control(kReceiveBatch * kReceiveControlSize),
      from(kReceiveBatch), iov(kReceiveBatch), headers(kReceiveBatch) {
    datagrams.reserve(kReceiveBatch);
}

// Port 1530 stays only until InitWorkThread sets the real port.
CSearchDeviceThread::CSearchDeviceThread()
    : m_socket(m_ioContext), nPort(1530), testCount(0), bExitSock(false), bRetartSock(false),
      bTestCreate(false) {
    InitDevice(&lastDevice);
}

CSearchDeviceThread::~CSearchDeviceThread() {
    StopForDestruction();
}

// Through CloseSocketForExit the exit is requested (unless the worker's own thread is the caller),
// so a woken thread ends instead of restarting.
void CSearchDeviceThread::StopForDestruction() {
    bExitSock = true;
    CloseSocketForExit();
    // A thread still running here would use a destroyed object; give it time to leave.
    WaitForThreadExit(std::chrono::seconds(5));
}

// Bound to every local address, so broadcasts and answers arriving on any interface reach it.
boost::asio::ip::udp::endpoint CSearchDeviceThread::AnyEndpoint() const {
    return boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(),
                                          static_cast<unsigned short>(nPort.load()));
}

void CSearchDeviceThread::CreateWorkThread() {
    CreateSocketAndThread("SendThread %d : Create Search Device Work Thread   ",
                          [this](boost::asio::ip::udp::socket& sock) {
                              OpenWorkerSocket(sock, WorkerSocketOptions());
                              sock.bind(AnyEndpoint());
                          });
}

void CSearchDeviceThread::InitWorkThread(const char* pszIP, int nNewPort, bool bNewTestCreate) {
    strIP = pszIP != nullptr ? pszIP : "";
    nPort = nNewPort;
    bTestCreate = bNewTestCreate;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Cleared so that a worker exited earlier can be started again; StartReceiveThread refuses
        // to start while this flag is set.
        m_bExitRequested = false;
    }
    WriteLog("SendThread %d : Init Search Device Work Thread Value, strIP : %s, nPort : %d  ", nPort.load(),
             strIP.c_str(), nPort.load());
    CreateWorkThread();
}

// Also called by the receive thread itself during a restart. There t_pOwnWorker is this worker, so
// CloseSocketForExit does not record an exit request, and the CreateWorkThread that follows may
// start a new thread.
void CSearchDeviceThread::ExitWorkThread() {
    bExitSock = true;
    CloseSocketForExit();
    WriteTimeLog("SendThread %d : Exit Search Device Tread , bExitSock : %d  ", nPort.load(),
                 bExitSock ? 1 : 0);
}

// Does nothing here and reports 0.
int CSearchDeviceThread::SendSearchCommand(const DhcpPacket* /*pdhcp*/) {
    return 0;
}

void CSearchDeviceThread::ResetLastDevice() {
    std::lock_guard<std::mutex> lock(m_lastDeviceMutex);
    InitDevice(&lastDevice);
}

// Loop outcomes: kReceiveReleased ends the thread for good; a non-negative count is handled and
// the loop goes on; any other result marks a restart. The restart then closes the socket and opens
// a new one with a new thread, while this one finishes.
int CSearchDeviceThread::WorkThreadProc() {
    try {
        WriteLog("SendThread %d : Begin Search Device Work Thread  ", nPort.load());
        ReceiveBatch batch;
        for (;;) {
            if (bExitSock) {
                break;
            }
            WriteLog("SendThread %d : Wait Reciver Socket Protocol Info  ", nPort.load());
            const int nCount = ReceiveDatagrams(batch);
            if (nCount == kReceiveReleased) {
                WriteLog("SendThread %d : Search Time Over, Port Released  ", nPort.load());
                break;
            }
            // Stops in the middle of a batch once an exit is set, so no callback runs after
            // ExitWorkThread has been seen.
            for (std::size_t i = 0; i < batch.datagrams.size() && !bExitSock; ++i) {
                const ReceivedDatagram& datagram = batch.datagrams[i];
                WriteLog("SendThread %d : Reciver Socket Protocol Info, nReceive = %d  ", nPort.load(),
                         datagram.nLen);
                if (datagram.nLen == 0) {
                    // An empty datagram carries nothing; rebuilding the socket for it would only
                    // lose the replies that arrive meanwhile.
                    continue;
                }
                char szFromIP[INET_ADDRSTRLEN] = {0};
                inet_ntop(AF_INET, &datagram.from.sin_addr, szFromIP, sizeof(szFromIP));
                const std::string strFromIP = szFromIP;
                WriteLog("SendThread %d : Recive Socket Protocol IP : %s, nLen : %d  ", nPort.load(),
                         strFromIP.c_str(), datagram.nLen);
                // Set before the callback so that HandleReceiveInfo can read which interface the
                // datagram came in on; 0 means unknown.
                m_nArrivalInterface = datagram.nInterface;
                HandleReceiveInfo(datagram.pData, datagram.nLen, strFromIP);
            }
            if (nCount >= 0) {
                continue;
            }
            if (bExitSock) {
                break;
            }
            WriteLog("SendThread %d : Reciver Socket Protocol Null Info, bExitSock = %d, bRetartSock = %d  ",
                     nPort.load(), 0, bRetartSock ? 1 : 0);
            // Setting bExitSock ends the loop at its next check; bRetartSock then chooses the
            // restart below over a plain end.
            bExitSock = true;
            bRetartSock = true;
        }
        if (bRetartSock) {
            ExitWorkThread();
            CreateWorkThread();
        }
        WriteTimeLog("SendThread %d : Finish Search Device Work Thread  ", nPort.load());
        return 0;
    } catch (const std::exception& e) {
        WriteLog("SendThread %d : Create Socket Protocolt Server Error : %s  ", nPort.load(),
                 ErrorText(e).c_str());
    } catch (...) {
        // A detached thread must not let anything escape: that would end the whole process.
        WriteLog("SendThread %d : Create Socket Protocolt Server Error : %s  ", nPort.load(),
                 "unknown exception");
    }
    return 0;
}

// Opens the socket again before a search when nothing else will. For example, a socket that was
// released while its thread is still finishing gives closed, one running thread, m_bReleased true,
// and no exit request, so a new socket and thread are created.
void CSearchDeviceThread::RecreateIfDead() {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A running thread restarts by itself; an exit from outside stays an exit. A thread that
        // gave its socket up at the end of its hold only has its finish line left to write.
        if (m_socket.is_open() || (m_nRunningThreads > 0 && !m_bReleased) || m_bExitRequested) {
            return;
        }
    }
    WriteLog("SendThread %d : Recreate Search Device Work Thread Before Search  ", nPort.load());
    CreateWorkThread();
}

// Ignores every datagram here.
void CSearchDeviceThread::HandleReceiveInfo(const char* /*data*/, int /*nLen*/,
                                            const std::string& /*strFromIP*/) {}

// Fills `datagram` with interface 0, so that ReceiveDatagrams takes the interface from IP_PKTINFO.
// Here only End and Datagram are produced.
CSearchDeviceThread::MessageUse CSearchDeviceThread::UnwrapMessage(const char* pMessage, int nLen,
                                                                   const sockaddr_storage& from,
                                                                   socklen_t nFromLen,
                                                                   ReceivedDatagram& datagram) {
    // A shut-down socket yields entries without a sender; a real datagram, even an empty one,
    // always has one.
    if (nFromLen < sizeof(sockaddr_in) || from.ss_family != AF_INET) {
        return MessageUse::End;
    }
    datagram.pData = pMessage;
    datagram.nLen = nLen;
    std::memcpy(&datagram.from, &from, sizeof(datagram.from));
    datagram.nInterface = 0;
    return MessageUse::Datagram;
}

// Sets the deadline that WaitWhileHeld obeys. time_point::max() means no deadline; false means
// there is no open socket to hold.
bool CSearchDeviceThread::HoldSocketUntil(std::chrono::steady_clock::time_point releaseAt) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_socket.is_open()) {
        return false;
    }
    m_releaseAt = releaseAt;
    return true;
}

// True only when the socket was closed by a release, not by an exit or a failure.
bool CSearchDeviceThread::WasReleased() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_bReleased && !m_socket.is_open();
}

// Returns true once the socket is closed, even if the thread has not ended within the 5 seconds.
bool CSearchDeviceThread::ReleaseSocketNow() {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_socket.is_open()) {
        return false;
    }
    // Marked first: the receive thread woken by the close reads it and ends instead of restarting.
    m_bReleased = true;
    CloseSocketLocked(lock);
    m_stateChanged.wait_for(lock, std::chrono::seconds(5), [this] { return m_nRunningThreads == 0; });
    return true;
}

int CSearchDeviceThread::FailedOrReleased() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_bReleased ? kReceiveReleased : kReceiveFailed;
}

// Called while the caller counts as a socket user. Returns true when the receive should go ahead;
// returns false once the socket is closed, and by then the caller's use has already been ended.
bool CSearchDeviceThread::WaitWhileHeld() {
    for (;;) {
        std::chrono::steady_clock::time_point releaseAt;
        int nFd;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            releaseAt = m_releaseAt;
            nFd = m_socket.native_handle();
        }
        if (releaseAt == std::chrono::steady_clock::time_point::max()) {
            return true;
        }
        // Rounded up so that, for example, 0.4 ms left waits 1 ms rather than 0 and does not spin;
        // a deadline already past is clamped to 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(releaseAt - std::chrono::steady_clock::now());
        pollfd wait{nFd, POLLIN, 0};
        // Readable, shut down or failed: the receive tells which.
        const int nReady = poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (nReady != 0) {
            // EINTR only retries the poll. Any other poll error returns true, so that recvmmsg
            // reports the failure.
            if (nReady > 0 || errno != EINTR) {
                return true;
            }
            continue;
        }
        // The hold ran out, unless a search extended it meanwhile.
        EndSocketUse();
        std::unique_lock<std::mutex> lock(m_stateMutex);
        // Checked again under the lock, since a search may have moved m_releaseAt later while the
        // lock was free.
        if (std::chrono::steady_clock::now() >= m_releaseAt && m_socket.is_open()) {
            m_bReleased = true;
            CloseSocketLocked(lock);
            return false;
        }
        if (!m_socket.is_open()) {
            return false;
        }
        // The hold continues, so this thread counts as a user again before the next poll.
        ++m_nSocketUsers;
    }
}

// False when a receive thread is still running at the timeout.
bool CSearchDeviceThread::WaitForThreadExit(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    return m_stateChanged.wait_for(lock, timeout, [this] { return m_nRunningThreads == 0; });
}

// If an exit was requested while the socket was being opened, the new socket is closed instead of
// being served. The counter is raised before the thread starts, so a waiter never sees zero while
// a thread is starting; a failed launch undoes that.
void CSearchDeviceThread::StartReceiveThread() {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_bExitRequested) {
        CloseSocketLocked(lock);
        return;
    }
    ++m_nRunningThreads;
    try {
        std::thread(&CSearchDeviceThread::ReceiveThreadMain, this).detach();
    } catch (...) {
        --m_nRunningThreads;
        m_stateChanged.notify_all();
        throw;
    }
}

void CSearchDeviceThread::ReceiveThreadMain() {
    // Lets CloseSocketForExit tell a close from this worker's own thread apart from a close from
    // outside.
    t_pOwnWorker = this;
    WorkThreadProc();
    t_pOwnWorker = nullptr;
    // Notify under the lock: once it is released a waiter may destroy this object.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    --m_nRunningThreads;
    m_stateChanged.notify_all();
}

std::size_t CSearchDeviceThread::SendDatagram(const void* pData, std::size_t nSize,
                                              const boost::asio::ip::udp::endpoint& target) {
    boost::system::error_code ec;
    std::size_t nSent = 0;
    UseSocket([&](boost::asio::ip::udp::socket& sock) {
        nSent = sock.send_to(boost::asio::buffer(pData, nSize), target, 0, ec);
    });
    // The error is turned into an exception only after UseSocket has returned.
    if (ec) {
        throw boost::system::system_error(ec, "send_to");
    }
    return nSent;
}

std::size_t CSearchDeviceThread::SendDatagramOnInterface(const void* pData, std::size_t nSize,
                                                         const boost::asio::ip::udp::endpoint& target,
                                                         unsigned nIndex) {
    const boost::asio::ip::udp::endpoint::data_type* pTarget = target.data();
    iovec part{const_cast<void*>(pData), nSize};
    // One in_pktinfo slot whose ipi_ifindex picks the outgoing interface. This lets a broadcast
    // leave through a chosen interface even though the socket is bound to every address.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(pTarget);
    message.msg_namelen = static_cast<socklen_t>(target.size());
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
    pHeader->cmsg_level = IPPROTO_IP;
    pHeader->cmsg_type = IP_PKTINFO;
    pHeader->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    // Only the interface is chosen; the kernel picks that interface's address as the source.
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(nIndex);
    std::memcpy(CMSG_DATA(pHeader), &info, sizeof(info));

    boost::system::error_code ec;
    ssize_t nSent = -1;
    UseSocket([&](boost::asio::ip::udp::socket& sock) {
        // The socket may have been closed by an exit or a release since it was opened; this is
        // reported as bad_descriptor rather than handing sendmsg a stale handle.
        if (!sock.is_open()) {
            ec = boost::asio::error::bad_descriptor;
            return;
        }
        do {
            // MSG_NOSIGNAL makes an error come back as errno rather than a signal; a send cut
            // short by a signal is retried.
            nSent = sendmsg(sock.native_handle(), &message, MSG_NOSIGNAL);
        } while (nSent < 0 && errno == EINTR);
        if (nSent < 0) {
            ec = boost::system::error_code(errno, boost::system::system_category());
        }
    });
    if (ec) {
        throw boost::system::system_error(ec, "send_to");
    }
    return static_cast<std::size_t>(nSent);
}

bool CSearchDeviceThread::HasSocket() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_socket.is_open();
}

std::string CSearchDeviceThread::CreateErrorText() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_strCreateError;
}

int CSearchDeviceThread::CreateErrorCode() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_nCreateError;
}

// The code is the system error's value (an errno such as a refused bind's), -1 for any other
// exception, and 0 when there is no error.
void CSearchDeviceThread::RememberCreateError(const std::exception* pError) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_strCreateError = pError != nullptr ? ErrorText(*pError) : "";
    const auto* pSystemError = dynamic_cast<const boost::system::system_error*>(pError);
    m_nCreateError = pSystemError != nullptr ? pSystemError->code().value() : (pError != nullptr ? -1 : 0);
}

void CSearchDeviceThread::BeginSocketUse() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    ++m_nSocketUsers;
}

// Wakes CloseSocketLocked, which waits for the user count to reach zero.
void CSearchDeviceThread::EndSocketUse() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    --m_nSocketUsers;
    m_stateChanged.notify_all();
}

// Returns the number of datagrams placed in `batch.datagrams`, or kReceiveReleased or
// kReceiveFailed. The caller counts as a socket user from the check below until the receive
// returns.
int CSearchDeviceThread::ReceiveDatagrams(ReceiveBatch& batch) {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_socket.is_open()) {
            return m_bReleased ? kReceiveReleased : kReceiveFailed;
        }
        ++m_nSocketUsers;
    }
    batch.datagrams.clear();
    if (!WaitWhileHeld()) {
        return WasReleased() ? kReceiveReleased : kReceiveFailed;
    }
    for (std::size_t i = 0; i < kReceiveBatch; ++i) {
        batch.iov[i].iov_base = &batch.buffer[i * kReceiveBufferSize];
        // One byte is held back in each 1,025-byte slot, so the NUL written after the data always
        // fits; a longer datagram is cut to 1,024 bytes.
        batch.iov[i].iov_len = kReceiveBufferSize - 1;
        std::memset(&batch.headers[i], 0, sizeof(mmsghdr));
        batch.headers[i].msg_hdr.msg_name = &batch.from[i];
        // Lengths are set again on every call, because the kernel overwrites them with what it
        // actually filled in.
        batch.headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        batch.headers[i].msg_hdr.msg_iov = &batch.iov[i];
        batch.headers[i].msg_hdr.msg_iovlen = 1;
        batch.headers[i].msg_hdr.msg_control = &batch.control[i * kReceiveControlSize];
        batch.headers[i].msg_hdr.msg_controllen = kReceiveControlSize;
    }
    int nCount;
    do {
        nCount =
            recvmmsg(m_socket.native_handle(), batch.headers.data(), kReceiveBatch, MSG_WAITFORONE, nullptr);
    } while (nCount < 0 && errno == EINTR);
    // The use ends before the callbacks run, so a close from another thread can proceed while
    // datagrams are being handled.
    EndSocketUse();
    // Zero or an error follows a shutdown or failure; m_bReleased decides which of the two is
    // reported.
    if (nCount <= 0) {
        return FailedOrReleased();
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(nCount); ++i) {
        char* pMessage = static_cast<char*>(batch.iov[i].iov_base);
        const auto nLen = static_cast<int>(batch.headers[i].msg_len);
        pMessage[nLen] = '\0';
        ReceivedDatagram datagram;
        switch (
            UnwrapMessage(pMessage, nLen, batch.from[i], batch.headers[i].msg_hdr.msg_namelen, datagram)) {
        case MessageUse::Datagram:
            if (datagram.nInterface == 0) {
                datagram.nInterface = PacketInfoInterface(batch.headers[i].msg_hdr);
            }
            batch.datagrams.push_back(datagram);
            break;
        case MessageUse::Skip:
            break;
        case MessageUse::Released: {
            std::unique_lock<std::mutex> lock(m_stateMutex);
            m_bReleased = true;
            CloseSocketLocked(lock);
            // The datagrams before it are still handled; the next receive finds the socket released.
            return batch.datagrams.empty() ? kReceiveReleased : static_cast<int>(batch.datagrams.size());
        }
        case MessageUse::End:
            // End on the first entry makes the whole call a failure or release. End on a later
            // entry keeps the datagrams before it.
            if (batch.datagrams.empty() && i == 0) {
                return FailedOrReleased();
            }
            return static_cast<int>(batch.datagrams.size());
        }
    }
    return static_cast<int>(batch.datagrams.size());
}

// Sets neither the exit nor the release flag, so the woken receive thread counts the close as a
// failure and restarts.
void CSearchDeviceThread::CloseSocket() {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    CloseSocketLocked(lock);
}

void CSearchDeviceThread::CloseSocketForExit() {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (t_pOwnWorker != this) {
        m_bExitRequested = true;
    }
    CloseSocketLocked(lock);
}

// Must not be called by a thread that counts as a socket user, or the wait never ends. The
// shutdown wakes a blocked recvmmsg or poll; the wait releases the lock so those users can leave,
// and only then is the descriptor closed.
void CSearchDeviceThread::CloseSocketLocked(std::unique_lock<std::mutex>& lock) {
    boost::system::error_code ec;
    if (m_socket.is_open()) {
        // An unconnected UDP socket reports ENOTCONN here but still wakes its blocked receiver.
        m_socket.shutdown(boost::asio::ip::udp::socket::shutdown_both, ec);
    }
    m_stateChanged.wait(lock, [this] { return m_nSocketUsers == 0; });
    m_socket.close(ec);
}

// Returns true and remembers `record` when it is not the last device seen, by IsSameDevice and, if
// `bTypeCounts`, by type as well. On a repeat it returns false, and with `bClearOnRepeat` it
// forgets the last device, so a third copy counts as new.
bool CSearchDeviceThread::StoreIfNewDevice(const DeviceRecord& record, bool bClearOnRepeat,
                                           bool bTypeCounts) {
    std::lock_guard<std::mutex> lock(m_lastDeviceMutex);
    if (IsSameDevice(&record, &lastDevice) && (!bTypeCounts || record.type == lastDevice.type)) {
        if (bClearOnRepeat) {
            InitDevice(&lastDevice);
        }
        return false;
    }
    AssignDevice(&lastDevice, &record);
    return true;
}
