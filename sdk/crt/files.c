/* The C library's calls on paths, carried out with the runtime's file
   module: stat, removing, renaming and linking files, making and removing
   directories. Paths are the runtime's own (drive names such as ram:// or
   relative ones); errno comes from the module's last error. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <reent.h>

#include "vex/vex.h"
#include "descriptors.h"

/* Properties of vexFileGetFileInt. */
enum { PROP_DIRECTORY = 1, PROP_WRITABLE = 3, PROP_SIZE = 4, PROP_WRITE_TIME = 5 };

static int isDirectory(const char *path) { return vexFileGetFileInt(path, PROP_DIRECTORY) == 1; }
static int isFile(const char *path) { return vexFileCheckExists(path) != 0; }

/* A failed call: errno from the module, or fallback, and -1. */
static int fail(int fallback)
{
    errno = _vexFileErrno(fallback);
    return -1;
}

/* Refuses a null path with EFAULT and clears the module's last error, so
   what it holds afterwards belongs to this call. */
static int start(const char *path)
{
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    vexFileGetError();
    return 0;
}

/* The runtime numbers no files: the serial number is a hash of the path as
   written, the same for every stat of one name. */
static ino_t serialOf(const char *path)
{
    uint32_t h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)path; *p; ++p) h = (h ^ *p) * 16777619u;
    return (ino_t)(h ? h : 1);
}

static void fillTimes(struct stat *st, int64_t ms)
{
    if (ms < 0) ms = 0;
    st->st_mtim.tv_sec = (time_t)(ms / 1000);
    st->st_mtim.tv_nsec = (long)(ms % 1000) * 1000000L;
    st->st_atim = st->st_mtim;
    st->st_ctim = st->st_mtim;
}

/* The status of a path that exists; ENOENT otherwise. */
static int statPath(const char *path, struct stat *st)
{
    const int dir = isDirectory(path);
    if (!dir && !isFile(path)) return fail(ENOENT);
    const int writable = vexFileGetFileInt(path, PROP_WRITABLE) == 1;
    memset(st, 0, sizeof *st);
    st->st_ino = serialOf(path);
    st->st_blksize = 512;
    if (dir) {
        st->st_mode = S_IFDIR | (writable ? 0755 : 0555);
        st->st_nlink = 2;
    } else {
        int64_t size = vexFileGetFileInt(path, PROP_SIZE);
        st->st_mode = S_IFREG | (writable ? 0644 : 0444);
        st->st_nlink = 1;
        st->st_size = size < 0 ? 0 : (off_t)size;
        st->st_blocks = (st->st_size + 511) / 512;
    }
    fillTimes(st, vexFileGetFileInt(path, PROP_WRITE_TIME));
    return 0;
}

int _stat(const char *path, struct stat *st)
{
    if (start(path) != 0) return -1;
    return statPath(path, st);
}

int _fstat(int fd, struct stat *st)
{
    memset(st, 0, sizeof *st);
    if (fd >= 0 && fd < VEX_CONSOLE_FDS) {
        st->st_mode = S_IFCHR;
        return 0;
    }
    struct _vexDescriptor *d = _vexDescriptorOf(fd);
    if (!d) {
        errno = EBADF;
        return -1;
    }
    vexFileGetError();
    /* The size through the handle counts what it has written but not yet
       handed to the file. */
    int32_t size = vexFileGetSize(fd);
    if (!d->path || statPath(d->path, st) != 0) {
        /* Opened by a name that no longer stands for it: what the handle
           itself knows. */
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_blksize = 512;
    }
    if (size >= 0) {
        st->st_size = size;
        st->st_blocks = (size + 511) / 512;
    }
    return 0;
}

int _unlink(const char *path)
{
    if (start(path) != 0) return -1;
    if (isDirectory(path)) {
        errno = EISDIR;
        return -1;
    }
    if (!isFile(path)) return fail(ENOENT);
    if (vexFileDelete(path) != 0) return fail(EACCES);
    return 0;
}

/* The runtime's drives hold no second names for a file. */
int _link(const char *from, const char *to)
{
    if (start(from) != 0 || start(to) != 0) return -1;
    if (!isFile(from)) {
        if (isDirectory(from)) {
            errno = EPERM;
            return -1;
        }
        return fail(ENOENT);
    }
    if (isFile(to) || isDirectory(to)) {
        errno = EEXIST;
        return -1;
    }
    errno = EPERM;
    return -1;
}

int _mkdir(const char *path, mode_t mode)
{
    (void)mode; /* the runtime makes directories with its own permissions */
    if (start(path) != 0) return -1;
    if (isDirectory(path) || isFile(path)) {
        errno = EEXIST;
        return -1;
    }
    if (vexFileMakeDirectory(path) != 0) return fail(ENOENT);
    return 0;
}

/* The C library has no mkdir of its own for this target. */
int mkdir(const char *path, mode_t mode) { return _mkdir(path, mode); }

int access(const char *path, int how)
{
    if (start(path) != 0) return -1;
    if (!isDirectory(path) && !isFile(path)) return fail(ENOENT);
    if ((how & W_OK) && vexFileGetFileInt(path, PROP_WRITABLE) != 1) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

int rmdir(const char *path)
{
    if (start(path) != 0) return -1;
    if (!isDirectory(path)) {
        errno = isFile(path) ? ENOTDIR : _vexFileErrno(ENOENT);
        return -1;
    }
    if (vexFileDeleteDirectory(path) != 0) return fail(ENOTEMPTY);
    return 0;
}

/* remove() takes an empty directory as well as a file. */
int _remove_r(struct _reent *r, const char *path)
{
    (void)r;
    if (path && isDirectory(path)) return rmdir(path);
    return _unlink(path);
}

int remove(const char *path) { return _remove_r(NULL, path); }

/* A name beside path for the file that a rename replaces, free on the
   drive; 0 when none could be made. */
static int asideName(const char *path, char *out, size_t size)
{
    for (unsigned i = 0; i < 100; ++i) {
        if (snprintf(out, size, "%s.replaced-%u", path, i) >= (int)size) return 0;
        if (!isFile(out) && !isDirectory(out)) return 1;
    }
    return 0;
}

/* One rename by the runtime. An existing file at the new name is replaced,
   as POSIX has it: it is moved aside first and brought back if the rename
   fails, so a failed rename loses neither file. The runtime moves files
   only; a directory is refused with ENOTSUP. */
int _rename_r(struct _reent *r, const char *from, const char *to)
{
    (void)r;
    if (start(from) != 0 || start(to) != 0) return -1;
    if (isDirectory(from)) {
        errno = ENOTSUP;
        return -1;
    }
    if (!isFile(from)) return fail(ENOENT);
    if (isDirectory(to)) {
        errno = EISDIR;
        return -1;
    }
    char aside[FILENAME_MAX];
    const int replacing = isFile(to) && strcmp(from, to) != 0;
    if (replacing) {
        if (!asideName(to, aside, sizeof aside)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (vexFileRename(to, aside) != 0) return fail(EACCES);
    }
    vexFileGetError();
    if (vexFileRename(from, to) != 0) {
        const int error = _vexFileErrno(EACCES);
        if (replacing) vexFileRename(aside, to);
        errno = error;
        return -1;
    }
    if (replacing) vexFileDelete(aside);
    return 0;
}

int rename(const char *from, const char *to) { return _rename_r(NULL, from, to); }
