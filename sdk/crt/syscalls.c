/* The C library's system calls for descriptors, served by the runtime:
   descriptors 0-2 are the loader's standard streams, every other one a
   runtime file handle;
   memory comes from the application heap. Paths, time, temporary files and
   the calls the runtime has no counterpart for live beside this file.

   errno here is the C library's own, as the program reads it: the library's
   wrappers of these calls copy only a separate global errno, and rename,
   mkdir, time and the like are called by the program with no wrapper. */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <reent.h>

#include "vex/vex.h"
#include "descriptors.h"
#include "open_flags.h"

int _vexConsoleWrite(int fd, const char *p, int len);
int _vexConsoleRead(int fd, char *buf, int len);
void _vexConsoleFlush(void);

static int isConsole(int fd) { return fd >= 0 && fd < VEX_CONSOLE_FDS; }

/* A number that can be neither the console nor a runtime handle. A handle
   the program opened with the runtime's own calls is still served; the
   runtime checks that it is open. */
static int badDescriptor(int fd)
{
    return !isConsole(fd) && (fd < VEX_HANDLE_BASE || fd >= VEX_HANDLE_BASE + VEX_HANDLE_COUNT);
}

int _write(int fd, const void *buf, size_t len)
{
    if (isConsole(fd)) {
        int n = _vexConsoleWrite(fd, (const char *)buf, (int)len);
        if (n < 0) errno = -n;
        return n < 0 ? -1 : n;
    }
    if (badDescriptor(fd)) {
        errno = EBADF;
        return -1;
    }
    if (len == 0) return 0;
    vexFileGetError();
    uint32_t n = vexFileWrite(buf, 1, (uint32_t)len, fd);
    if (n == 0) {
        errno = _vexFileErrno(EIO);
        return -1;
    }
    return (int)n;
}

int _read(int fd, void *buf, size_t len)
{
    if (isConsole(fd)) {
        int n = _vexConsoleRead(fd, (char *)buf, (int)len);
        if (n < 0) errno = -n;
        return n < 0 ? -1 : n;
    }
    if (badDescriptor(fd)) {
        errno = EBADF;
        return -1;
    }
    return (int)vexFileRead(buf, 1, (uint32_t)len, fd);
}

int _open(const char *path, int flags, int mode)
{
    (void)mode; /* the runtime creates files with its own permissions */
    int error = 0;
    vexFileGetError();
    int h = _vexOpenFile(path, flags, &error);
    if (h < 0) {
        errno = error;
        return -1;
    }
    _vexDescriptorOpened(h, path, flags);
    return h;
}

int _close(int fd)
{
    if (isConsole(fd)) return 0;
    if (badDescriptor(fd)) {
        errno = EBADF;
        return -1;
    }
    const int known = _vexDescriptorOf(fd) != NULL;
    vexFileGetError();
    int r = vexFileClose(fd) == 0 ? 0 : -1;
    if (r != 0) errno = known ? _vexFileErrno(EIO) : EBADF;
    /* The handle is gone either way. */
    _vexDescriptorClosed(fd);
    return r;
}

off_t _lseek(int fd, off_t offset, int whence)
{
    /* The standard streams are pipes, terminals or files used as they are:
       none of them moves. */
    if (isConsole(fd)) {
        errno = ESPIPE;
        return -1;
    }
    if (badDescriptor(fd)) {
        errno = EBADF;
        return -1;
    }
    if (offset > INT32_MAX || offset < INT32_MIN) {
        errno = EOVERFLOW;
        return -1;
    }
    if (vexFileSeek(fd, (int32_t)offset, whence) != 0) {
        errno = EINVAL;
        return -1;
    }
    return vexFileTell(fd);
}

/* What stdio asks of a descriptor: its status flags (fdopen, freopen) and
   its close-on-exec flag, which means nothing without exec. */
int _fcntl(int fd, int cmd, int arg)
{
    struct _vexDescriptor *d = _vexDescriptorOf(fd);
    if (!isConsole(fd) && !d) {
        errno = EBADF;
        return -1;
    }
    const int status = isConsole(fd) ? (fd == 0 ? O_RDONLY : O_WRONLY) : (d->flags & (O_ACCMODE | O_APPEND));
    switch (cmd) {
    case F_GETFL:
        return status;
    case F_SETFL:
        /* A runtime handle keeps the mode it was opened with: asking for the
           same is fine, a change is refused. */
        if ((arg & O_APPEND) != (status & O_APPEND)) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    case F_GETFD:
    case F_SETFD:
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

/* The C library's own fcntl is a stub for targets without one. */
int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    int arg = va_arg(ap, int);
    va_end(ap);
    return _fcntl(fd, cmd, arg);
}

int _isatty(int fd)
{
    if (isConsole(fd)) return 1;
    errno = badDescriptor(fd) ? EBADF : ENOTTY;
    return 0;
}

int _getpid(void) { return 1; }

void _exit(int code)
{
    _vexConsoleFlush();
    vexDeviceExit(code);
    /* The runtime never returns from vexDeviceExit; if it does, stay put
       rather than run off the end of the image. */
    for (;;) {
    }
}

/* The C library's allocator is replaced by the application heap. */
void *_malloc_r(struct _reent *r, size_t n)
{
    (void)r;
    return vexMalloc((int32_t)n);
}

void _free_r(struct _reent *r, void *p)
{
    (void)r;
    vexFree(p);
}

void *_realloc_r(struct _reent *r, void *p, size_t n)
{
    (void)r;
    return vexRealloc(p, (int32_t)n);
}

void *_calloc_r(struct _reent *r, size_t count, size_t size)
{
    (void)r;
    if (size != 0 && count > (size_t)INT32_MAX / size) return NULL;
    void *p = vexMalloc((int32_t)(count * size));
    if (p) memset(p, 0, count * size);
    return p;
}

void *malloc(size_t n) { return _malloc_r(NULL, n); }
void free(void *p) { _free_r(NULL, p); }
void *realloc(void *p, size_t n) { return _realloc_r(NULL, p, n); }
void *calloc(size_t count, size_t size) { return _calloc_r(NULL, count, size); }

/* The heap's blocks are 8-aligned. Stand-in: a wider alignment fails with
   ENOMEM until the heap can place a block on one. aligned_alloc comes here. */
int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (alignment > 8) return ENOMEM;
    void *p = vexMalloc((int32_t)size);
    if (!p && size) return ENOMEM;
    *out = p;
    return 0;
}

/* Nothing should need the break any more; refusing it shows up at once. */
void *_sbrk(ptrdiff_t incr)
{
    (void)incr;
    errno = ENOMEM;
    return (void *)-1;
}
