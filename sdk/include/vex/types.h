/* Types shared by the runtime and the applications it runs. */
#ifndef VEX_TYPES_H
#define VEX_TYPES_H

#include <stdint.h>

/* Everything crossing between an image and the runtime uses the base
   procedure-call standard (floating-point values in core registers). */
#if defined(__arm__)
#define VEX_PCS __attribute__((pcs("aapcs")))
#else
#define VEX_PCS
#endif
#define VEX_IMPORT VEX_PCS

/* 0 for success, 1 for failure. */
typedef int32_t vexResult;
/* An 8-bit boolean, 0 or 1. */
typedef uint8_t vexBool;

/* An event handler: event data owned by the runtime, the user pointer given
   at registration. */
typedef int32_t (VEX_PCS *vexCallback)(void *eventData, void *user);

/* Records the runtime and applications exchange by pointer. */
struct vexSHA1;                   /* a SHA-1 context, owned by the runtime */
struct vexInetAddress;            /* a socket address (local path or IPv4) */
struct vexFileList;               /* a directory listing in progress */

/* What a decompression source is asked for: up to count bytes at dest. */
struct vexCompressionReadRequest {
    void *dest;
    int32_t count;
};

/* A source of compressed bytes: fills the request and returns the number of
   bytes delivered. */
typedef int32_t (VEX_PCS *vexCompressionReadFunc)(struct vexCompressionReadRequest *request, void *userData);

/* Called for socket events with the socket's handle. */
typedef int32_t (VEX_PCS *vexSocketCallbackFunc)(int32_t socket, void *eventData, void *userData);

/* An application's own memory manager. */
typedef void *(VEX_PCS *vexMemoryAllocFunc)(uint32_t size);
typedef void *(VEX_PCS *vexMemoryReallocFunc)(void *ptr, uint32_t size);
typedef void (VEX_PCS *vexMemoryFreeFunc)(void *ptr);
struct vexMemoryManager {
    vexMemoryAllocFunc allocate;
    vexMemoryReallocFunc reallocate;
    vexMemoryFreeFunc free;
};

/* An application-defined file system: the runtime calls these for every file
   on the drive it is mounted as. write and remove may be null (read-only). */
typedef void *(VEX_PCS *vexUserFSOpenFunc)(const char *path, const char *mode);
typedef uint32_t (VEX_PCS *vexUserFSReadFunc)(void *buffer, uint32_t size, uint32_t count, void *file);
typedef void (VEX_PCS *vexUserFSReservedFunc)(void);
typedef int32_t (VEX_PCS *vexUserFSSeekFunc)(void *file, int32_t offset, int32_t origin);
typedef int32_t (VEX_PCS *vexUserFSTellFunc)(void *file);
typedef void (VEX_PCS *vexUserFSCloseFunc)(void *file);
typedef void *(VEX_PCS *vexUserFSListDirFunc)(const char *path);
typedef int32_t (VEX_PCS *vexUserFSListNextFunc)(void *list, char *name, int32_t size);
typedef void (VEX_PCS *vexUserFSListCloseFunc)(void *list);
typedef uint32_t (VEX_PCS *vexUserFSWriteFunc)(const void *buffer, uint32_t size, uint32_t count, void *file);
typedef vexResult (VEX_PCS *vexUserFSDeleteFunc)(const char *path);
struct vexUserFileSys {
    vexUserFSOpenFunc open;
    vexUserFSReadFunc read;
    vexUserFSReservedFunc reserved2;
    vexUserFSSeekFunc seek;
    vexUserFSTellFunc tell;
    vexUserFSCloseFunc close;
    vexUserFSListDirFunc listDirectory;
    vexUserFSListNextFunc listNext;
    vexUserFSListCloseFunc listClose;
    vexUserFSWriteFunc write;
    vexUserFSDeleteFunc remove;
    vexUserFSReservedFunc reserved11[5];
};

#endif
