#include "discovery/port67_client.h"

#include "discovery/port67_relay.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <thread>

namespace {

/// Closes a descriptor when the scope ends, unless released.
struct CScopedFd {
    int nFd;
    ~CScopedFd() {
        if (nFd >= 0) {
            close(nFd);
        }
    }
    int Release() {
        const int nOld = nFd;
        nFd = -1;
        return nOld;
    }
};

/// The helper's first message: 0 when it holds the port, else -errno; `bLeftToServer` set when it
/// left the port to a DHCP server. -EPROTO on a broken one.
int ReceiveOpened(int nChannel, bool& bLeftToServer) {
    Port67Message message{};
    ssize_t nRead;
    do {
        nRead = recv(nChannel, &message, sizeof(message), MSG_TRUNC);
    } while (nRead < 0 && errno == EINTR);
    if (nRead < 0) {
        return -errno;
    }
    if (nRead != static_cast<ssize_t>(sizeof(message))) {
        return -EPROTO;
    }
    if (message.nKind == PORT67_LEFT_TO_SERVER) {
        bLeftToServer = true;
        return -EADDRINUSE;
    }
    if (message.nKind != PORT67_OPENED || message.nStatus < 0) {
        return -EPROTO;
    }
    return -message.nStatus;
}

/// Waits for the helper in the background: it lives as long as the search holds the port.
void Reap(pid_t pid) {
    try {
        std::thread([pid] {
            int nStatus = 0;
            while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the helper stays a zombie until this process ends; nothing is lost.
    }
}

} // namespace

int StartPort67Relay(const char* pszHelperPath, bool& bHeldByServer) {
    bHeldByServer = false;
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
    Reap(pid);
    close(theirs.Release());
    // The helper's end closes when it exits, so this never waits for a helper that is gone.
    const int nStatus = ReceiveOpened(ours.nFd, bHeldByServer);
    return nStatus != 0 ? nStatus : ours.Release();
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

int StartPort67Helper(bool& bHeldByServer) {
    return StartPort67Relay(Port67HelperPath(), bHeldByServer);
}
