/* The table of open runtime file handles kept by the C library's glue. */
#include "descriptors.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "vex/vex.h"

static struct _vexDescriptor s_descriptors[VEX_HANDLE_COUNT];

struct _vexDescriptor *_vexDescriptorOf(int fd)
{
    if (fd < VEX_HANDLE_BASE || fd >= VEX_HANDLE_BASE + VEX_HANDLE_COUNT) return NULL;
    struct _vexDescriptor *d = &s_descriptors[fd - VEX_HANDLE_BASE];
    return d->inUse ? d : NULL;
}

void _vexDescriptorOpened(int fd, const char *path, int flags)
{
    if (fd < VEX_HANDLE_BASE || fd >= VEX_HANDLE_BASE + VEX_HANDLE_COUNT) return;
    struct _vexDescriptor *d = &s_descriptors[fd - VEX_HANDLE_BASE];
    free(d->path);
    d->inUse = 1;
    d->flags = flags;
    d->removeOnClose = 0;
    d->path = NULL;
    if (path) {
        size_t n = strlen(path) + 1;
        d->path = malloc(n);
        if (d->path) memcpy(d->path, path, n);
    }
}

void _vexDescriptorClosed(int fd)
{
    struct _vexDescriptor *d = _vexDescriptorOf(fd);
    if (!d) return;
    if (d->removeOnClose && d->path) vexFileDelete(d->path);
    free(d->path);
    memset(d, 0, sizeof *d);
}

int _vexFileErrno(int fallback)
{
    switch (vexFileGetError()) {
    case 0: return fallback;
    case 1: return EINVAL;          /* a bad argument */
    case 2: return EMFILE;          /* no handle left */
    case 4: return ENOENT;          /* not found */
    case 7: return EROFS;           /* read-only file system or handle */
    case 11: return ENAMETOOLONG;   /* too long, or leaving its drive */
    case 8: return ENOMEM;
    case 12: return ENOSPC;         /* short write */
    case 1000: return EINVAL;       /* bad mode */
    case 1001: return EEXIST;
    case 1002: return ENOTEMPTY;
    case 1003: return EACCES;
    default: return EIO;
    }
}
