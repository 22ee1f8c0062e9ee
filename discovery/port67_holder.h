/* Who else holds UDP port 67 in this network namespace. Plain C: roamdock-port67 uses it too. */
#ifndef ROAMDOCK_PORT67_HOLDER_H
#define ROAMDOCK_PORT67_HOLDER_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a UDP socket that is not Roamdock's listens on port 67 of every address (0.0.0.0, no
 * device): a DHCP server in its default mode, which would lose its unicast requests to a socket
 * sharing the port. 0 when none does (servers bound to their interfaces or addresses are shared
 * with), -errno when the sockets could not be listed.
 *
 * A socket is Roamdock's by its kernel identity, never by an option anyone may set: its inode is
 * one of this process's descriptors, or, for a caller that is not root, it belongs to the caller's
 * real uid. Such a user binds port 67 only through our helper (a previous search's helper still
 * closing, say) or by rights of their own, which harms no one but themselves. A root caller counts
 * only its own descriptors: DHCP servers started as root create their sockets as root. */
int Port67HeldByServer(void);

#ifdef __cplusplus
}
#endif

#endif
