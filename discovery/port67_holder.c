#include "discovery/port67_holder.h"

#include <dirent.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* 1 when the socket with inode `nInode` is one of this process's descriptors. */
static int IsOwnDescriptor(unsigned nInode) {
    /* "socket:[" plus at most ten digits of an unsigned inode plus "]" fits well within 32 bytes. */
    char szWanted[32];
    struct dirent* pEntry;
    int bFound = 0;
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == NULL) {
        return 0;
    }
    snprintf(szWanted, sizeof(szWanted), "socket:[%u]", nInode);
    while (!bFound && (pEntry = readdir(pDir)) != NULL) {
        char szTarget[32];
        /* "." and ".." are not links, so readlinkat fails for them and they are skipped. */
        const ssize_t nLength = readlinkat(dirfd(pDir), pEntry->d_name, szTarget, sizeof(szTarget) - 1);
        if (nLength > 0) {
            szTarget[nLength] = '\0';
            bFound = strcmp(szTarget, szWanted) == 0;
        }
    }
    closedir(pDir);
    return bFound;
}

/* One socket of the dump: 1 when it is a stranger's on 0.0.0.0:67 with no device. */
static int IsServerOnAllAddresses(const struct nlmsghdr* pHeader, uid_t realUid) {
    const struct inet_diag_msg* pDiag = (const struct inet_diag_msg*)NLMSG_DATA(pHeader);
    /* The short-circuit keeps pDiag's fields unread until the length check passes; for AF_INET the
       first word of idiag_src holds the whole address. */
    if (pHeader->nlmsg_len < NLMSG_LENGTH(sizeof(*pDiag)) || ntohs(pDiag->id.idiag_sport) != 67 ||
        pDiag->id.idiag_src[0] != 0 || pDiag->id.idiag_if != 0) {
        return 0;
    }
    /* A root caller skips this test, so root-owned servers still count. */
    if (realUid != 0 && pDiag->idiag_uid == realUid) {
        return 0;
    }
    return !IsOwnDescriptor(pDiag->idiag_inode);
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
    const uid_t realUid = getuid();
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
    /* All state bits are set, so unconnected UDP sockets are listed too. */
    query.request.idiag_states = ~0u;
    if (send(nSocket, &query, sizeof(query), 0) < 0) {
        nResult = -errno;
        bDone = 1;
    }
    while (!bDone) {
        const ssize_t nRead = recv(nSocket, buffer.bytes, sizeof(buffer.bytes), 0);
        const struct nlmsghdr* pHeader = &buffer.align;
        unsigned nLeft;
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
        /* Unsigned, as the headers' lengths are: NLMSG_OK compares the two. */
        nLeft = (unsigned)nRead;
        for (; NLMSG_OK(pHeader, nLeft); pHeader = NLMSG_NEXT(pHeader, nLeft)) {
            if (pHeader->nlmsg_type == NLMSG_DONE) {
                bDone = 1;
                break;
            }
            if (pHeader->nlmsg_type == NLMSG_ERROR) {
                const struct nlmsgerr* pError = (const struct nlmsgerr*)NLMSG_DATA(pHeader);
                /* A zero error (an acknowledgement) has no errno of its own, so it is read as
                   -EPROTO. */
                nResult = pError->error < 0 ? pError->error : -EPROTO;
                bDone = 1;
                break;
            }
            /* Once nResult is 1 the test is skipped, but the loop keeps draining; a later error
               message still overwrites the result. */
            if (nResult == 0 && IsServerOnAllAddresses(pHeader, realUid)) {
                nResult = 1;
            }
        }
    }
    close(nSocket);
    return nResult;
}
