/* The C library's system calls, served by the runtime: console output goes to
   the debug log one whole line at a time, files to the runtime's file module,
   memory to the application heap. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <reent.h>

#include "vex/vex.h"
#include "open_flags.h"

#undef errno
extern int errno;

int _vexConsoleWrite(int fd, const char *p, int len);
int _vexConsoleRead(int fd, char *buf, int len);
void _vexConsoleFlush(void);

/* Descriptors 0-2 are the console; every other descriptor is a runtime file
   handle, which starts at 1000 and so never collides with them. */
static int isConsole(int fd) { return fd >= 0 && fd <= 2; }

int _write(int fd, const void *buf, size_t len)
{
    if (isConsole(fd)) {
        int n = _vexConsoleWrite(fd, (const char *)buf, (int)len);
        if (n < 0) errno = -n;
        return n < 0 ? -1 : n;
    }
    uint32_t n = vexFileWrite(buf, 1, (uint32_t)len, fd);
    if (n == 0 && len > 0) {
        errno = EIO;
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
    return (int)vexFileRead(buf, 1, (uint32_t)len, fd);
}

int _open(const char *path, int flags, int mode)
{
    (void)mode;
    int error = 0;
    int h = _vexOpenFile(path, flags, &error);
    if (h < 0) errno = error;
    return h;
}

int _close(int fd)
{
    if (isConsole(fd)) return 0;
    return vexFileClose(fd) == 0 ? 0 : -1;
}

off_t _lseek(int fd, off_t offset, int whence)
{
    if (isConsole(fd)) return 0;
    if (vexFileSeek(fd, (int32_t)offset, whence) != 0) {
        errno = EINVAL;
        return -1;
    }
    return vexFileTell(fd);
}

int _fstat(int fd, struct stat *st)
{
    memset(st, 0, sizeof *st);
    if (isConsole(fd)) {
        st->st_mode = S_IFCHR;
        return 0;
    }
    st->st_mode = S_IFREG;
    st->st_size = vexFileGetSize(fd);
    return 0;
}

int _isatty(int fd) { return isConsole(fd); }

int _getpid(void) { return 1; }

int _kill(int pid, int sig)
{
    (void)pid;
    (void)sig;
    errno = EINVAL;
    return -1;
}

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

/* Nothing should need the break any more; refusing it shows up at once. */
void *_sbrk(ptrdiff_t incr)
{
    (void)incr;
    errno = ENOMEM;
    return (void *)-1;
}
