/* roamdock-port67: the only program of Roamdock that carries cap_net_bind_service, granted as
 * permitted only. It holds UDP port 67 for one broadcast search and relays over the socket pair it
 * was given as standard input (the protocol is in discovery/port67_relay.h):
 * - it leaves the port alone when a DHCP server listens on all addresses (it would lose its
 *   unicast requests to us), and says so;
 * - it raises the capability for the one bind and then drops every capability from every set;
 * - it sends nothing but the fixed search query, from port 67 to 255.255.255.255:68, out of the
 *   interfaces it is asked for;
 * - it passes back nothing but 148-byte replies whose first byte is the reply code, with their
 *   sender and the interface they came in on; DHCP traffic of other hosts never leaves it;
 * - it ends when its caller closes the pair, or PORT67_HOLD_SECONDS after it opened the port,
 *   however many queries arrive meanwhile: asking again and again never keeps the port from a DHCP
 *   server started later; a new search starts a new helper.
 * It takes no arguments, reads no environment and links nothing but libc, so that anyone who runs
 * it can do no more than the broadcast search itself. */

#include "discovery/port67_holder.h"
#include "discovery/port67_relay.h"

#include <errno.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* At most this many queries in one second: a search sends one per interface, and the engine has
 * at most 32 per-interface workers. */
#define MAX_QUERIES_PER_SECOND 64

static int SetCapabilities(int bNetBind) {
    struct __user_cap_header_struct header;
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    memset(&header, 0, sizeof(header));
    memset(data, 0, sizeof(data));
    header.version = _LINUX_CAPABILITY_VERSION_3;
    if (bNetBind) {
        /* Effective for the bind; permitted stays as the file gave it. */
        if (syscall(SYS_capget, &header, data) != 0) {
            return -1;
        }
        data[0].effective |= 1u << CAP_NET_BIND_SERVICE;
        data[0].inheritable = 0;
        data[1].inheritable = 0;
    }
    return (int)syscall(SYS_capset, &header, data);
}

/* Every capability gone from every set; nothing this process starts or becomes gets one back. */
static void DropCapabilities(void) {
    (void)SetCapabilities(0);
    (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    (void)prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

static int SetFlag(int nSocket, int nLevel, int nName) {
    const int nOn = 1;
    return setsockopt(nSocket, nLevel, nName, &nOn, sizeof(nOn));
}

/* The broadcast worker's socket on 0.0.0.0:67: shared with DHCP servers bound to their own
 * interfaces (SO_REUSEADDR), broadcast allowed, the arrival interface of each datagram told. The
 * socket, or -errno; *pbLeftToServer is set (and -EADDRINUSE returned) when a DHCP server listens
 * on all addresses. */
static int OpenPort67(int* pbLeftToServer) {
    struct sockaddr_in address;
    int nError = 0;
    int nSocket;
    const int nHeld = Port67HeldByServer();
    *pbLeftToServer = nHeld > 0;
    if (nHeld != 0) {
        return nHeld > 0 ? -EADDRINUSE : nHeld;
    }
    nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (nSocket < 0) {
        return -errno;
    }
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(67);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (SetFlag(nSocket, SOL_SOCKET, SO_REUSEADDR) != 0 || SetFlag(nSocket, SOL_SOCKET, SO_BROADCAST) != 0 ||
        SetFlag(nSocket, IPPROTO_IP, IP_PKTINFO) != 0) {
        nError = errno;
    } else {
        /* Without the capability in the permitted set this fails, and the bind says EACCES. */
        (void)SetCapabilities(1);
        if (bind(nSocket, (const struct sockaddr*)&address, sizeof(address)) != 0) {
            nError = errno;
        }
    }
    DropCapabilities();
    if (nError != 0) {
        close(nSocket);
        return -nError;
    }
    return nSocket;
}

static void Tell(int nChannel, struct Port67Message* pMessage) {
    (void)send(nChannel, pMessage, sizeof(*pMessage), MSG_NOSIGNAL);
}

static void TellStatus(int nChannel, uint32_t nKind, int nStatus, uint32_t nInterface) {
    struct Port67Message message;
    memset(&message, 0, sizeof(message));
    message.nKind = nKind;
    message.nStatus = nStatus;
    message.nInterface = nInterface;
    Tell(nChannel, &message);
}

static time_t NowSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

static int64_t NowMilliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* One query from the engine: the fixed packet out of the named interface. 0 when the engine
 * closed its end. */
static int HandleQuery(int nChannel, int nSocket, int* pnInSecond, time_t* pSecond) {
    struct Port67Query query;
    uint8_t expected[PORT67_PACKET_SIZE];
    struct sockaddr_in target;
    struct iovec part;
    struct msghdr message;
    union {
        struct cmsghdr align;
        char space[CMSG_SPACE(sizeof(struct in_pktinfo))];
    } control;
    struct cmsghdr* pHeader;
    struct in_pktinfo info;
    const ssize_t nRead = recv(nChannel, &query, sizeof(query), MSG_TRUNC);
    if (nRead == 0) {
        return 0;
    }
    if (nRead < 0) {
        return errno == EINTR || errno == EAGAIN ? 1 : 0;
    }
    Port67SearchQuery(expected);
    if (nRead != (ssize_t)sizeof(query) || memcmp(query.packet, expected, sizeof(expected)) != 0) {
        TellStatus(nChannel, PORT67_SEND_FAILED, EINVAL, 0);
        return 1;
    }
    if (*pSecond != NowSeconds()) {
        *pSecond = NowSeconds();
        *pnInSecond = 0;
    }
    if (++*pnInSecond > MAX_QUERIES_PER_SECOND) {
        TellStatus(nChannel, PORT67_SEND_FAILED, EBUSY, query.nInterface);
        return 1;
    }
    memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    target.sin_port = htons(68);
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    part.iov_base = expected;
    part.iov_len = sizeof(expected);
    memset(&message, 0, sizeof(message));
    memset(&control, 0, sizeof(control));
    message.msg_name = &target;
    message.msg_namelen = sizeof(target);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof(control.space);
    pHeader = CMSG_FIRSTHDR(&message);
    pHeader->cmsg_level = IPPROTO_IP;
    pHeader->cmsg_type = IP_PKTINFO;
    pHeader->cmsg_len = CMSG_LEN(sizeof(info));
    memset(&info, 0, sizeof(info));
    info.ipi_ifindex = (int)query.nInterface;
    memcpy(CMSG_DATA(pHeader), &info, sizeof(info));
    if (sendmsg(nSocket, &message, MSG_NOSIGNAL) != (ssize_t)sizeof(expected)) {
        TellStatus(nChannel, PORT67_SEND_FAILED, errno != 0 ? errno : EIO, query.nInterface);
    }
    return 1;
}

/* One datagram on port 67: passed on only when it is a device's reply. */
static void HandleDatagram(int nChannel, int nSocket) {
    struct Port67Message reply;
    struct sockaddr_in from;
    struct iovec part;
    struct msghdr message;
    union {
        struct cmsghdr align;
        char space[CMSG_SPACE(sizeof(struct in_pktinfo))];
    } control;
    struct cmsghdr* pHeader;
    ssize_t nRead;
    memset(&reply, 0, sizeof(reply));
    memset(&message, 0, sizeof(message));
    part.iov_base = reply.packet;
    part.iov_len = sizeof(reply.packet);
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof(control.space);
    nRead = recvmsg(nSocket, &message, MSG_TRUNC | MSG_DONTWAIT);
    if (nRead != PORT67_PACKET_SIZE || reply.packet[0] != PORT67_REPLY_OP ||
        message.msg_namelen < sizeof(from) || from.sin_family != AF_INET) {
        return;
    }
    for (pHeader = CMSG_FIRSTHDR(&message); pHeader != NULL; pHeader = CMSG_NXTHDR(&message, pHeader)) {
        if (pHeader->cmsg_level == IPPROTO_IP && pHeader->cmsg_type == IP_PKTINFO) {
            struct in_pktinfo info;
            memcpy(&info, CMSG_DATA(pHeader), sizeof(info));
            reply.nInterface = (uint32_t)info.ipi_ifindex;
        }
    }
    reply.nKind = PORT67_REPLY;
    reply.nFromAddress = from.sin_addr.s_addr;
    reply.nFromPort = from.sin_port;
    Tell(nChannel, &reply);
}

int main(int argc, char** argv) {
    const int nChannel = STDIN_FILENO;
    int nType = 0;
    socklen_t nLength = sizeof(nType);
    int nSocket;
    int bLeftToServer = 0;
    int nInSecond = 0;
    time_t second = 0;
    int64_t deadline;
    (void)argv;
    /* Only a caller that handed us a socket pair gets an answer. */
    if (argc != 1 || getsockopt(nChannel, SOL_SOCKET, SO_TYPE, &nType, &nLength) != 0 ||
        nType != SOCK_SEQPACKET) {
        static const char kUsage[] = "roamdock-port67: run by Roamdock with a socket pair as input\n";
        const ssize_t nIgnored = write(STDERR_FILENO, kUsage, sizeof(kUsage) - 1);
        DropCapabilities();
        (void)nIgnored;
        return 2;
    }
    nSocket = OpenPort67(&bLeftToServer);
    if (bLeftToServer) {
        TellStatus(nChannel, PORT67_LEFT_TO_SERVER, 0, 0);
    } else {
        TellStatus(nChannel, PORT67_OPENED, nSocket >= 0 ? 0 : -nSocket, 0);
    }
    if (nSocket < 0) {
        return 1;
    }
    /* Fixed from the open on: no query moves it. */
    deadline = NowMilliseconds() + (int64_t)PORT67_HOLD_SECONDS * 1000;
    for (;;) {
        struct pollfd waits[2];
        const int64_t now = NowMilliseconds();
        int nReady;
        if (now >= deadline) {
            break;
        }
        waits[0].fd = nChannel;
        waits[0].events = POLLIN;
        waits[1].fd = nSocket;
        waits[1].events = POLLIN;
        nReady = poll(waits, 2, (int)(deadline - now));
        if (nReady < 0 && errno != EINTR) {
            break;
        }
        if (nReady <= 0) {
            continue;
        }
        if ((waits[0].revents & (POLLHUP | POLLERR)) != 0 && (waits[0].revents & POLLIN) == 0) {
            break;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            if (!HandleQuery(nChannel, nSocket, &nInSecond, &second)) {
                break;
            }
        }
        if ((waits[1].revents & POLLIN) != 0) {
            HandleDatagram(nChannel, nSocket);
        }
    }
    close(nSocket);
    return 0;
}
