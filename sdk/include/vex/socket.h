/* Socket addresses, and the socket-option extension "vexSocketOpt" (also
   registered as "vexExtSocketOpt"). An application fills the table with
   vexExtGet(VEX_SOCKET_OPT_EXT_NAME, &table, sizeof table). */
#ifndef VEX_SOCKET_H
#define VEX_SOCKET_H

#include "vex/types.h"

#define VEX_SOCKET_OPT_EXT_NAME "vexSocketOpt"
#define VEX_SOCKET_OPT_EXT_OLD_NAME "vexExtSocketOpt"

/* An IPv4 or local address, 268 bytes. ip and port are in network byte
   order (port in host order for images of interface version 2.4 or older). */
struct vexInetAddress {
    uint8_t local;       /* 1: a local socket address, 0: IPv4 */
    char path[128];      /* local: NUL-terminated path or abstract name */
    uint8_t abstract;    /* local: the name is abstract, no file */
    uint8_t reserved1[2];
    uint32_t ip;
    uint16_t port;
    char string[128];    /* written by vexInetToString */
    uint8_t reserved2[2];
};

/* Socket types and options. */
#define VEX_SOCKET_TCP 0
#define VEX_SOCKET_UDP 1
#define VEX_SOCKET_OPT_NODELAY 1
#define VEX_SOCKET_OPT_KEEPALIVE 2
#define VEX_SOCKET_OPT_BROADCAST 3
#define VEX_SOCKET_OPT_ADD_MEMBERSHIP 4
#define VEX_SOCKET_OPT_DROP_MEMBERSHIP 5

/* In table order. */
struct vexSocketOptFunctions {
    vexResult (VEX_PCS *SetOpt)(int32_t socket, int32_t option, const void *value, int32_t length);
    vexResult (VEX_PCS *GetOpt)(int32_t socket, int32_t option, void *value, int32_t *length);
};

#endif
