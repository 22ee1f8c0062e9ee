/* Who else holds UDP port 67 in this network namespace. Plain C: roamdock-port67 uses it too. */
#ifndef ROAMDOCK_PORT67_HOLDER_H
#define ROAMDOCK_PORT67_HOLDER_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a UDP socket that is not Roamdock's listens on port 67 of every address (0.0.0.0, no
 * device): a DHCP server in its default mode, which would lose its unicast requests to a socket
 * sharing the port. 0 when none does (servers bound to their interfaces or addresses are shared
 * with), -errno when the sockets could not be listed. Roamdock's own port-67 sockets are told
 * apart by IP_MULTICAST_ALL being off (Port67MarkAsOurs). */
int Port67HeldByServer(void);

/* Marks a port-67 socket as Roamdock's own. 0, or -errno. */
int Port67MarkAsOurs(int nSocket);

#ifdef __cplusplus
}
#endif

#endif
