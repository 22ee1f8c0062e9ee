#pragma once
// The base of every discovery worker: one UDP socket, one detached receive thread that hands each
// datagram to the worker's parser, and the restart rule when the socket fails.
//
// Why a receive and a close never race. The socket is shared by the receive thread (blocked in
// recvmmsg), the application thread (sends, exit) and a restart on the receive thread itself. One
// mutex, m_stateMutex, guards the descriptor's life and two counters:
// - m_nSocketUsers counts calls inside the descriptor right now (a receive, a send). A call checks
//   that the socket is open and counts itself in under the lock, then runs without it.
// - A close (CloseSocketLocked) shuts the socket down first, which wakes a blocked receive with an
//   empty result, then waits under the lock until m_nSocketUsers is zero, and only then closes.
//   So a descriptor is never closed, or its number reused by another open, under a running call.
// - m_nRunningThreads counts receive threads that may still call back into the worker. A restart
//   starts its new thread before the old one counts itself out, so the count never drops to zero
//   in between; WaitForThreadExit waits for zero, after which no callback of this worker runs and
//   it may be destroyed. The last decrement notifies under the lock for the same reason.
// - m_bExitRequested, set by an exit from outside the worker, makes a restart that runs at the
//   same time close its new socket instead of starting a thread: the exit always wins.

#include "discovery/device_record.h"
#include "discovery/engine.h"
#include "discovery/engine_log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

/// What a worker's socket is opened with, besides what every socket gets: close-on-exec from its
/// creation and the largest receive buffer the system grants.
struct WorkerSocketOptions {
    /// SO_REUSEADDR: share the port with a DHCP server or an SSDP stack that sets it too.
    bool bReuseAddress = false;
    bool bBroadcast = false;
    /// IP_MULTICAST_ALL off: only the groups this socket joined reach it, not other programs'.
    bool bOwnGroupsOnly = false;
};

/// Opens `sock` as an IPv4 UDP socket with `options`. Throws boost::system::system_error whose
/// text reads "open: ..." or "set_option: ...", as Asio's own calls do.
void OpenWorkerSocket(boost::asio::ip::udp::socket& sock, const WorkerSocketOptions& options);
/// Asks that each datagram say the interface it arrived on (IP_PKTINFO). Failures are harmless.
void AskArrivalInterface(int nFd);
/// Asks for a receive buffer large enough for a burst of answers: SO_RCVBUFFORCE where the process
/// may, else SO_RCVBUF, which the system cuts to net.core.rmem_max. Failures are harmless.
void EnlargeReceiveBuffer(int nFd);

/// Starts the privileged port-67 relay for a process that may not bind port 67 itself; the
/// engine's end of its socket pair (close-on-exec), or -errno, with `bHeldByServer` set when the
/// helper left the port to a DHCP server. Set by the application before StartSearchDevice; null
/// means nobody to ask.
extern int (*g_pfnStartPort67Relay)(bool& bHeldByServer);

class CSearchDeviceThread {
public:
    CSearchDeviceThread();
    CSearchDeviceThread(const CSearchDeviceThread&) = delete;
    CSearchDeviceThread& operator=(const CSearchDeviceThread&) = delete;

    // Virtual operations, in this order: every worker class keeps the same table layout.

    /// Closes the socket and waits (bounded) for the receive thread; the engine itself never
    /// destroys a worker, tests do. A subclass that overrides HandleReceiveInfo stops the thread
    /// in its own destructor too, while its override still exists.
    virtual ~CSearchDeviceThread();
    /// Opens the socket, binds 0.0.0.0:nPort and starts the detached receive thread.
    virtual void CreateWorkThread();
    /// Stores the values (a null pszIP as empty), then CreateWorkThread.
    virtual void InitWorkThread(const char* pszIP, int nNewPort, bool bNewTestCreate);
    /// Sets bExitSock and closes the socket, which wakes the blocked receive.
    virtual void ExitWorkThread();
    /// Sends one search; the base class sends nothing. Returns 0.
    virtual int SendSearchCommand(const DhcpPacket* pdhcp);
    /// Forgets the last dispatched record, so the next report passes again.
    virtual void ResetLastDevice();
    /// The receive loop; the body of the receive thread, never called directly.
    virtual int WorkThreadProc();
    /// One datagram of nLen >= 1 bytes followed by a NUL, from the dotted IPv4 strFromIP.
    virtual void HandleReceiveInfo(const char* data, int nLen, const std::string& strFromIP);

    /// Waits until no receive thread of this worker is running (a restart hands over to its new
    /// thread first, so this covers restarts). True when none is left within `timeout`. Call it
    /// after ExitWorkThread so that no callback runs from this worker any more.
    bool WaitForThreadExit(std::chrono::milliseconds timeout);

    int Port() const { return nPort; }
    int TestCount() const { return testCount; }
    /// A worker left without socket or thread (its port was taken, or its address gone) creates
    /// them again; one that runs, or was stopped by ExitWorkThread, is left alone. Called by the
    /// engine before each search, on the application thread.
    void RecreateIfDead();
    const std::string& IP() const { return strIP; }
    /// True while the worker holds an open socket.
    bool HasSocket();
    /// The error of the last failed creation ("bind: Permission denied") and its errno value;
    /// empty and 0 after a creation that succeeded.
    std::string CreateErrorText();
    int CreateErrorCode();
    /// Datagrams the last SendSearchCommand handed to the network.
    int SentInLastSearch() const { return m_nSentInLastSearch; }

protected:
    /// What one received message is to the receive loop. End: the socket failed or was shut down
    /// (the worker restarts); Released: the far end of a relay ended its hold, and the socket is
    /// closed as when the hold runs out (the next search creates it again).
    enum class MessageUse { Datagram, Skip, End, Released };
    /// The datagram a message carries: its bytes (a NUL behind them), length, sender, and the index
    /// of the interface it arrived on (0: not known).
    struct ReceivedDatagram {
        const char* pData = nullptr;
        int nLen = 0;
        sockaddr_in from{};
        unsigned nInterface = 0;
    };
    /// Reads one received message (`nLen` bytes, a NUL behind them; `nFromLen` 0 when the socket
    /// named no sender). The base class takes the message as the datagram from the socket's sender,
    /// and a message without a sender as the end of the socket (shut down). A worker whose socket
    /// is a relay unwraps its own framing here, and may skip messages that carry no datagram.
    virtual MessageUse UnwrapMessage(const char* pMessage, int nLen, const sockaddr_storage& from,
                                     socklen_t nFromLen, ReceivedDatagram& datagram);
    /// Keeps the socket until `releaseAt`, after which the receive thread closes it and ends without
    /// a restart. False when there is no socket to keep. Without a call the socket is kept until
    /// the worker exits; every creation starts without a release time.
    bool HoldSocketUntil(std::chrono::steady_clock::time_point releaseAt);
    /// True when the socket was closed because its hold ran out (and not created again since).
    bool WasReleased();
    /// Ends the hold now, from outside the receive thread: closes the socket as a hold that ran out
    /// does and waits (bounded) for the receive thread to end, so that a creation may follow at
    /// once. False when there was no socket.
    bool ReleaseSocketNow();
    /// The creation every worker shares: its own create line, the flags cleared, `fnSocketSteps`
    /// on the socket, the receive thread; on failure the socket is closed and the error line
    /// written. False when creation failed.
    template <class Fn> bool CreateSocketAndThread(const char* pszCreateLine, Fn fnSocketSteps) {
        WriteLog(pszCreateLine, nPort.load());
        bExitSock = false;
        bRetartSock = false;
        try {
            SetUpSocket(fnSocketSteps);
            StartReceiveThread();
        } catch (const std::exception& e) {
            CloseSocket();
            RememberCreateError(&e);
            WriteLog("SendThread %d : Create Search Device Work Thread Error : %s   ", nPort.load(),
                     ErrorText(e).c_str());
            return false;
        }
        RememberCreateError(nullptr);
        return true;
    }
    /// 0.0.0.0 and this worker's port.
    boost::asio::ip::udp::endpoint AnyEndpoint() const;
    /// For destructors: stops the receive thread while the destroyed class's overrides still exist.
    void StopForDestruction();
    /// Runs `fn(socket)` under the socket lock for open, set_option, bind; a socket still open
    /// is closed first. Exceptions pass through.
    template <class Fn> void SetUpSocket(Fn fn) {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        CloseSocketLocked(lock);
        m_bReleased = false;
        m_releaseAt = std::chrono::steady_clock::time_point::max();
        fn(m_socket);
    }
    /// Starts the detached receive thread running WorkThreadProc. Does nothing but close the
    /// socket when an exit from outside the worker came first (the exit wins over a restart).
    /// Throws std::system_error when no thread can be started.
    void StartReceiveThread();
    /// Runs `fn(socket)` while the socket may be in use by the receive thread: a close waits for it,
    /// so the descriptor is never closed or reused under the call. Exceptions pass through.
    template <class Fn> void UseSocket(Fn fn) {
        BeginSocketUse();
        try {
            fn(m_socket);
        } catch (...) {
            EndSocketUse();
            throw;
        }
        EndSocketUse();
    }
    /// Blocking send of one datagram; throws boost::system::system_error ("send_to: ...").
    std::size_t SendDatagram(const void* pData, std::size_t nSize,
                             const boost::asio::ip::udp::endpoint& target);
    /// Blocking send of one datagram out of the interface with index `nIndex`, whatever the routing
    /// table says (IP_PKTINFO); throws boost::system::system_error ("send_to: ...").
    std::size_t SendDatagramOnInterface(const void* pData, std::size_t nSize,
                                        const boost::asio::ip::udp::endpoint& target, unsigned nIndex);
    /// The interface the datagram in HandleReceiveInfo arrived on; 0 when unknown. Receive thread only.
    unsigned ArrivalInterface() const { return m_nArrivalInterface; }
    /// Stores the failure of a creation (`pError`), or clears it (null).
    void RememberCreateError(const std::exception* pError);
    /// Closes the socket after a failed creation.
    void CloseSocket();
    /// Closes the socket for ExitWorkThread: shut down first, since close() alone does not wake a
    /// recvfrom blocked in another thread on Linux; waits for calls in progress so the descriptor
    /// is never closed under them. Called from outside the worker's own thread, it also marks the
    /// worker as exiting so that a restart running at the same time starts no new thread.
    void CloseSocketForExit();
    /// Compare-and-store of lastDevice under the worker's lock. A repeat of lastDevice returns
    /// false and leaves lastDevice as it is, or clears it when bClearOnRepeat (so the next identical
    /// report passes again); a new record is stored and true returned. With bTypeCounts a record
    /// whose `type` differs from lastDevice's is new too.
    bool StoreIfNewDevice(const DeviceRecord& record, bool bClearOnRepeat = false, bool bTypeCounts = false);

    DeviceRecord lastDevice;
    boost::asio::io_context m_ioContext;
    boost::asio::ip::udp::socket m_socket;
    std::string strIP;
    /// Written by a restart on the receive thread while the application thread logs and sends.
    std::atomic<int> nPort;
    std::atomic<int> testCount;
    std::atomic<bool> bExitSock;
    std::atomic<bool> bRetartSock;
    bool bTestCreate;
    std::atomic<int> m_nSentInLastSearch{0};
    /// The interface the datagram now in HandleReceiveInfo arrived on, 0 when not known. Receive
    /// thread only.
    unsigned m_nArrivalInterface = 0;
    /// When the receive thread gives the socket up; guarded by m_stateMutex (the socket steps of
    /// SetUpSocket run under it and may set it).
    std::chrono::steady_clock::time_point m_releaseAt = std::chrono::steady_clock::time_point::max();

private:
    /// Datagrams taken from the socket in one call: a burst is drained without a wake-up each.
    struct ReceiveBatch {
        ReceiveBatch();
        std::vector<char> buffer;
        std::vector<char> control;
        std::vector<sockaddr_storage> from;
        std::vector<iovec> iov;
        std::vector<mmsghdr> headers;
        std::vector<ReceivedDatagram> datagrams;
    };
    /// ReceiveDatagrams: the socket failed or was shut down; its hold ran out and it was closed.
    static constexpr int kReceiveFailed = -1;
    static constexpr int kReceiveReleased = -2;

    void ReceiveThreadMain();
    /// Blocks for at least one message and takes what else is queued, at most the batch's size;
    /// each one NUL-terminated and unwrapped into batch.datagrams. The number of datagrams (0 when
    /// every message was skipped), kReceiveFailed, or kReceiveReleased once the hold ran out.
    int ReceiveDatagrams(ReceiveBatch& batch);
    /// Waits until the socket is readable or its hold runs out; called as a socket user. False when
    /// the hold ran out and the socket was closed (the use has then ended).
    bool WaitWhileHeld();
    /// kReceiveReleased when the socket was released, else kReceiveFailed.
    int FailedOrReleased();
    void CloseSocketLocked(std::unique_lock<std::mutex>& lock);
    void BeginSocketUse();
    void EndSocketUse();

    std::mutex m_lastDeviceMutex;
    /// Guards the socket's open/close against calls in progress, and the thread count.
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    int m_nSocketUsers = 0;
    int m_nRunningThreads = 0;
    bool m_bExitRequested = false;
    bool m_bReleased = false;
    std::string m_strCreateError;
    int m_nCreateError = 0;
};
