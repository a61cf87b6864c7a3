/* Temporary files on ram://, the application's writable drive: the
   C library's own versions would name files in a native directory the
   image cannot reach. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <reent.h>

#include "vex/vex.h"
#include "descriptors.h"

#define TMP_DRIVE "ram://"

int _open(const char *path, int flags, int mode);
int _close(int fd);

static int taken(const char *path) { return vexFileCheckExists(path) || vexFileGetFileInt(path, 1) == 1; }

/* The next unused name dir/prefixNNNN; 0 when TMP_MAX tries found none or
   the name does not fit. Names differ between runs as well as within one,
   so files an earlier run left behind are rarely met. */
static int nextName(char *out, size_t size, const char *dir, const char *prefix)
{
    static unsigned s_counter;
    const size_t n = strlen(dir);
    const char *sep = n && dir[n - 1] != '/' ? "/" : "";
    const unsigned run = (unsigned)vexTimerGetMs() & 0xFFFFu;
    for (int i = 0; i < TMP_MAX; ++i) {
        unsigned serial = s_counter++;
        if (snprintf(out, size, "%s%s%s%04x%x", dir, sep, prefix, run, serial) >= (int)size) {
            errno = ENAMETOOLONG;
            return 0;
        }
        if (!taken(out)) return 1;
    }
    errno = EEXIST;
    return 0;
}

char *_tmpnam_r(struct _reent *r, char *s)
{
    (void)r;
    static char s_name[L_tmpnam];
    char *out = s ? s : s_name;
    return nextName(out, L_tmpnam, TMP_DRIVE, "tmp") ? out : NULL;
}

char *tmpnam(char *s) { return _tmpnam_r(NULL, s); }

/* In the directory TMPDIR names, else dir, else ram://; the prefix keeps at
   most five characters. The name is the caller's to free. */
char *_tempnam_r(struct _reent *r, const char *dir, const char *prefix)
{
    (void)r;
    const char *env = getenv("TMPDIR");
    const char *where = TMP_DRIVE;
    if (env && vexFileGetFileInt(env, 1) == 1)
        where = env;
    else if (dir && vexFileGetFileInt(dir, 1) == 1)
        where = dir;
    char head[6] = "tmp";
    if (prefix) {
        strncpy(head, prefix, 5);
        head[5] = '\0';
    }
    const size_t size = strlen(where) + 1 + strlen(head) + 16;
    char *out = malloc(size);
    if (!out) {
        errno = ENOMEM;
        return NULL;
    }
    if (!nextName(out, size, where, head)) {
        free(out);
        return NULL;
    }
    return out;
}

char *tempnam(const char *dir, const char *prefix) { return _tempnam_r(NULL, dir, prefix); }

/* Opened for update, and removed when closed (at exit too, since exit
   closes every stream). */
FILE *_tmpfile_r(struct _reent *r)
{
    (void)r;
    char name[L_tmpnam];
    for (int i = 0; i < TMP_MAX; ++i) {
        if (!nextName(name, sizeof name, TMP_DRIVE, "tmp")) return NULL;
        int fd = _open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return NULL;
        }
        struct _vexDescriptor *d = _vexDescriptorOf(fd);
        if (d) d->removeOnClose = 1;
        FILE *f = fdopen(fd, "w+b");
        if (!f) {
            int error = errno;
            _close(fd);
            errno = error;
        }
        return f;
    }
    errno = EEXIST;
    return NULL;
}

FILE *tmpfile(void) { return _tmpfile_r(NULL); }
