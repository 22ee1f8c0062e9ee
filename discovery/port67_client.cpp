#include "discovery/port67_client.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

/// Closes a descriptor when the scope ends.
struct CScopedFd {
    int nFd;
    ~CScopedFd() {
        if (nFd >= 0) {
            close(nFd);
        }
    }
};

/// One reply: the helper's status and, with status 0, the socket. -errno on a broken reply.
int ReceiveReply(int nChannel) {
    int nStatus = 0;
    iovec iov{&nStatus, sizeof(nStatus)};
    union {
        cmsghdr align;
        char space[CMSG_SPACE(sizeof(int))];
    } control{};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.space;
    msg.msg_controllen = sizeof(control.space);
    ssize_t nRead;
    do {
        nRead = recvmsg(nChannel, &msg, MSG_CMSG_CLOEXEC);
    } while (nRead < 0 && errno == EINTR);
    if (nRead < 0) {
        return -errno;
    }
    int nFd = -1;
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&msg); pHeader != nullptr; pHeader = CMSG_NXTHDR(&msg, pHeader)) {
        if (pHeader->cmsg_level == SOL_SOCKET && pHeader->cmsg_type == SCM_RIGHTS &&
            pHeader->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&nFd, CMSG_DATA(pHeader), sizeof(int));
        }
    }
    if (nRead != static_cast<ssize_t>(sizeof(nStatus)) || (msg.msg_flags & MSG_CTRUNC) != 0 ||
        (nStatus == 0) != (nFd >= 0)) {
        if (nFd >= 0) {
            close(nFd);
        }
        return -EPROTO;
    }
    return nStatus == 0 ? nFd : -nStatus;
}

/// The socket the helper sent must be what was asked for: a UDP datagram socket.
bool IsDatagramSocket(int nFd) {
    int nType = 0;
    socklen_t nLength = sizeof(nType);
    return getsockopt(nFd, SOL_SOCKET, SO_TYPE, &nType, &nLength) == 0 && nType == SOCK_DGRAM;
}

} // namespace

int ObtainSocketFromHelper(const char* pszHelperPath) {
    int pairFds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pairFds) != 0) {
        return -errno;
    }
    CScopedFd ours{pairFds[0]};
    CScopedFd theirs{pairFds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto standard input clears close-on-exec there; everything else of ours is closed.
    posix_spawn_file_actions_adddup2(&actions, theirs.nFd, STDIN_FILENO);
    std::string strPath = pszHelperPath;
    char* argv[] = {strPath.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int nSpawn = posix_spawn(&pid, strPath.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawn != 0) {
        return -nSpawn;
    }
    close(theirs.nFd);
    theirs.nFd = -1;
    // The helper's end closes when it exits, so this never waits for a helper that is gone.
    int nResult = ReceiveReply(ours.nFd);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    if (nResult >= 0 && !IsDatagramSocket(nResult)) {
        close(nResult);
        nResult = -EPROTO;
    }
    return nResult;
}

const char* Port67HelperPath() {
    static const std::string s_strPath = [] {
        char szExe[PATH_MAX];
        const ssize_t nLen = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
        if (nLen > 0) {
            std::string strDir(szExe, static_cast<std::size_t>(nLen));
            strDir.resize(strDir.rfind('/') + 1);
            const std::string strBeside = strDir + "roamdock-port67";
            if (access(strBeside.c_str(), X_OK) == 0) {
                return strBeside;
            }
        }
        return std::string(kInstalledPort67Helper);
    }();
    return s_strPath.c_str();
}
