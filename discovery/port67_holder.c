#include "discovery/port67_holder.h"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int Port67MarkAsOurs(int nSocket) {
    /* A port-67 socket joins no group, so it loses nothing by hearing only its own groups. */
    const int nOff = 0;
    return setsockopt(nSocket, IPPROTO_IP, IP_MULTICAST_ALL, &nOff, sizeof(nOff)) == 0 ? 0 : -errno;
}

/* One socket of the dump: 1 when it is a stranger's on 0.0.0.0:67 with no device. */
static int IsServerOnAllAddresses(const struct nlmsghdr* pHeader) {
    const struct inet_diag_msg* pDiag = (const struct inet_diag_msg*)NLMSG_DATA(pHeader);
    const struct rtattr* pAttr;
    int nLeft;
    int bOurs = 0;
    if (pHeader->nlmsg_len < NLMSG_LENGTH(sizeof(*pDiag)) || ntohs(pDiag->id.idiag_sport) != 67 ||
        pDiag->id.idiag_src[0] != 0 || pDiag->id.idiag_if != 0) {
        return 0;
    }
    nLeft = (int)(pHeader->nlmsg_len - NLMSG_LENGTH(sizeof(*pDiag)));
    for (pAttr = (const struct rtattr*)(pDiag + 1); RTA_OK(pAttr, nLeft); pAttr = RTA_NEXT(pAttr, nLeft)) {
        if (pAttr->rta_type == INET_DIAG_SOCKOPT &&
            RTA_PAYLOAD(pAttr) >= (int)sizeof(struct inet_diag_sockopt)) {
            struct inet_diag_sockopt options;
            memcpy(&options, RTA_DATA(pAttr), sizeof(options));
            bOurs = !options.mc_all;
        }
    }
    return !bOurs;
}

int Port67HeldByServer(void) {
    struct {
        struct nlmsghdr header;
        struct inet_diag_req_v2 request;
    } query;
    union {
        struct nlmsghdr align;
        char bytes[16384];
    } buffer;
    int nResult = 0;
    int bDone = 0;
    const int nSocket = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nSocket < 0) {
        return -errno;
    }
    memset(&query, 0, sizeof(query));
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_UDP;
    query.request.idiag_states = ~0u;
    if (send(nSocket, &query, sizeof(query), 0) < 0) {
        nResult = -errno;
        bDone = 1;
    }
    while (!bDone) {
        const ssize_t nRead = recv(nSocket, buffer.bytes, sizeof(buffer.bytes), 0);
        const struct nlmsghdr* pHeader = &buffer.align;
        int nLeft = (int)nRead;
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            nResult = -errno;
            break;
        }
        if (nRead == 0) {
            break;
        }
        for (; NLMSG_OK(pHeader, nLeft); pHeader = NLMSG_NEXT(pHeader, nLeft)) {
            if (pHeader->nlmsg_type == NLMSG_DONE) {
                bDone = 1;
                break;
            }
            if (pHeader->nlmsg_type == NLMSG_ERROR) {
                const struct nlmsgerr* pError = (const struct nlmsgerr*)NLMSG_DATA(pHeader);
                nResult = pError->error < 0 ? pError->error : -EPROTO;
                bDone = 1;
                break;
            }
            if (nResult == 0 && IsServerOnAllAddresses(pHeader)) {
                nResult = 1;
            }
        }
    }
    close(nSocket);
    return nResult;
}
