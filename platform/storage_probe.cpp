/*
 * Checks whether an IPv4 TCP port takes a connection within a time limit. It uses a non-blocking
 * connect waited on with poll, so the calling thread needs no event loop. Every failure comes back
 * as a PortAnswer carrying an errno, and CSocketHandle closes the socket on each return. A
 * separate check reports whether GVfs is present without its SMB backend.
 */
#include "platform/storage_probe.h"

#include <QDir>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

/// Closes the socket on every way out.
class CSocketHandle {
public:
    // A negative descriptor, which is what a failed socket call gives, is never closed; copying is
    // deleted so each descriptor is closed once.
    explicit CSocketHandle(int nFd) : m_nFd(nFd) {}
    CSocketHandle(const CSocketHandle&) = delete;
    CSocketHandle& operator=(const CSocketHandle&) = delete;
    ~CSocketHandle() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    int Fd() const { return m_nFd; }

private:
    int m_nFd;
};

// bAnswered stays false.
PortAnswer Failed(int nError) {
    PortAnswer answer;
    answer.nError = nError;
    return answer;
}

} // namespace

PortAnswer CSocketStorageProbe::TryConnect(const QString& strAddress, uint16_t nPort, int nTimeoutMs) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    // Only a dotted IPv4 address passes; a host name or an IPv6 address gives EINVAL before any
    // socket is made.
    if (::inet_pton(AF_INET, strAddress.toLatin1().constData(), &addr.sin_addr) != 1)
        return Failed(EINVAL);
    const CSocketHandle sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.Fd() < 0)
        return Failed(errno);
    if (::connect(sock.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return {true, 0};
    // EINPROGRESS means the connection is under way; any other error is final.
    if (errno != EINPROGRESS)
        return Failed(errno);
    // A signal may wake poll() early: wait out only what is left of the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Truncation to whole milliseconds makes 0.9 ms left count as 0, so the attempt ends as a
        // timeout; a limit of 0 never polls at all.
        if (left.count() <= 0)
            return Failed(ETIMEDOUT);
        pollfd fd{};
        fd.fd = sock.Fd();
        fd.events = POLLOUT;
        const int nReady = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0)
            return Failed(errno);
        if (nReady == 0)
            return Failed(ETIMEDOUT);
        int nError = 0;
        socklen_t nLength = sizeof(nError);
        // A writable socket only means the attempt finished. SO_ERROR tells whether it succeeded
        // or failed, for example with ECONNREFUSED.
        if (::getsockopt(sock.Fd(), SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0)
            return Failed(errno);
        return nError == 0 ? PortAnswer{true, 0} : Failed(nError);
    }
}

bool GvfsSmbBackendMissing(const QString& strMountsDir) {
    // An empty path or a missing folder means GVfs is absent, so the answer is false.
    if (strMountsDir.isEmpty() || !QFileInfo(strMountsDir).isDir())
        return false;
    return !QFileInfo::exists(QDir(strMountsDir).filePath(QStringLiteral("smb.mount")));
}
