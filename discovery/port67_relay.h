/* What the engine and roamdock-port67 say to each other over their socket pair (SOCK_SEQPACKET,
 * one message per record). C and C++ both read it: the helper is plain C.
 *
 * The helper holds UDP port 67 for one search and relays: it sends nothing but the engine's fixed
 * search query (checked byte for byte) out of the interfaces the engine names, and passes back
 * nothing but 148-byte datagrams whose first byte is the reply code. Whatever else reaches port 67
 * (the DHCP traffic of other hosts) stays in the helper. */
#ifndef ROAMDOCK_PORT67_RELAY_H
#define ROAMDOCK_PORT67_RELAY_H

#include <stdint.h>

#define PORT67_PACKET_SIZE 148
/* How long the helper holds the port, counted from its bind whatever queries arrive: one search's
 * countdown and one second more. The engine sends a search only to a helper at most that one second
 * old (else it starts a fresh one), so the search's ten seconds end within the hold. */
#define PORT67_HOLD_SECONDS 11
/* The first byte of a device's reply. */
#define PORT67_REPLY_OP 12

/* Engine to helper: send the search query out of one interface. */
struct Port67Query {
    uint32_t nInterface;
    uint8_t packet[PORT67_PACKET_SIZE];
};

/* The helper's first message is PORT67_OPENED or PORT67_LEFT_TO_SERVER: a kind of its own, so that
 * no errno (EPERM is 1) can be read as a DHCP server holding the port. */
enum Port67MessageKind {
    PORT67_OPENED = 1,        /* nStatus: 0 when the port is held, else the errno that refused it */
    PORT67_SEND_FAILED = 2,   /* nStatus: the errno of a query that did not leave nInterface */
    PORT67_REPLY = 3,         /* a device's reply, from nFromAddress:nFromPort, arrived on nInterface */
    PORT67_LEFT_TO_SERVER = 4 /* the port was left alone: a DHCP server listens on all addresses */
};

/* Helper to engine. */
struct Port67Message {
    uint32_t nKind;
    int32_t nStatus;
    uint32_t nInterface;
    uint32_t nFromAddress; /* network order */
    uint16_t nFromPort;    /* network order */
    uint16_t nReserved;
    uint8_t packet[PORT67_PACKET_SIZE];
};

/* The one search query, op 11, type 1, address 255.255.255.255, the rest zero: the helper sends
 * nothing else, and the engine builds its own packet from it (InitSearchCommand). */
static inline void Port67SearchQuery(uint8_t packet[PORT67_PACKET_SIZE]) {
    int i;
    for (i = 0; i < PORT67_PACKET_SIZE; ++i) {
        packet[i] = 0;
    }
    packet[0] = 11;
    packet[1] = 1;
    packet[4] = packet[5] = packet[6] = packet[7] = 255;
}

#endif
