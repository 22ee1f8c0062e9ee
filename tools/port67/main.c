/* roamdock-port67: the only part of the window's discovery that holds cap_net_bind_service.
 * It binds one UDP socket to 0.0.0.0:67 with the broadcast worker's options and hands it back
 * over the socket pair it was given as standard input (SCM_RIGHTS), then ends. It takes no
 * arguments, reads no environment and links nothing but libc, so there is nothing a caller can
 * steer: the worst anyone can get from it is a socket on port 67. */

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

/* The reply: a 32-bit status (0, or the errno of the failed step); the socket rides along as
 * SCM_RIGHTS only with status 0. */
static int SendReply(int nChannel, int nStatus, int nSocket) {
    struct iovec iov;
    struct msghdr msg;
    union {
        struct cmsghdr align;
        char space[CMSG_SPACE(sizeof(int))];
    } control;
    memset(&msg, 0, sizeof(msg));
    memset(&control, 0, sizeof(control));
    iov.iov_base = &nStatus;
    iov.iov_len = sizeof(nStatus);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (nStatus == 0) {
        struct cmsghdr* pHeader;
        msg.msg_control = control.space;
        msg.msg_controllen = sizeof(control.space);
        pHeader = CMSG_FIRSTHDR(&msg);
        pHeader->cmsg_level = SOL_SOCKET;
        pHeader->cmsg_type = SCM_RIGHTS;
        pHeader->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(pHeader), &nSocket, sizeof(int));
    }
    return sendmsg(nChannel, &msg, MSG_NOSIGNAL) == (ssize_t)sizeof(nStatus) ? 0 : -1;
}

static int SetFlag(int nSocket, int nName) {
    const int nOn = 1;
    return setsockopt(nSocket, SOL_SOCKET, nName, &nOn, sizeof(nOn));
}

/* The broadcast worker's socket: SO_REUSEADDR (a DHCP server of the host may share the port),
 * SO_BROADCAST, bound to every address on port 67. -errno on failure. */
static int OpenPort67(void) {
    struct sockaddr_in address;
    const int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (nSocket < 0) {
        return -errno;
    }
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(67);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (SetFlag(nSocket, SO_REUSEADDR) != 0 || SetFlag(nSocket, SO_BROADCAST) != 0 ||
        bind(nSocket, (const struct sockaddr*)&address, sizeof(address)) != 0) {
        const int nError = errno;
        close(nSocket);
        return -nError;
    }
    return nSocket;
}

int main(int argc, char** argv) {
    const int nChannel = STDIN_FILENO;
    int nDomain = 0;
    socklen_t nLength = sizeof(nDomain);
    int nSocket;
    int nResult;
    (void)argv;
    /* Only a caller that handed us a local socket gets an answer. */
    if (argc != 1 || getsockopt(nChannel, SOL_SOCKET, SO_DOMAIN, &nDomain, &nLength) != 0 ||
        nDomain != AF_UNIX) {
        static const char kUsage[] = "roamdock-port67: run by Roamdock with a socket pair as input\n";
        const ssize_t nIgnored = write(STDERR_FILENO, kUsage, sizeof(kUsage) - 1);
        (void)nIgnored;
        return 2;
    }
    nSocket = OpenPort67();
    nResult = SendReply(nChannel, nSocket < 0 ? -nSocket : 0, nSocket);
    return nResult == 0 && nSocket >= 0 ? 0 : 1;
}
