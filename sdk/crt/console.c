/* Descriptors 0, 1 and 2 of an image: the loader's standard input, output
   and error, reached through the runtime's stream drive ("std://in",
   "std://out", "std://err"). The bytes go through as given, in whatever
   pieces the C library hands them over; nothing is held here. Failures come
   back as a negative errno value, for the system call to set. */
#include <errno.h>

#include "vex/vex.h"

static const char *const s_names[3] = {"std://in", "std://out", "std://err"};
static const char *const s_modes[3] = {"rb", "ab", "ab"};
/* The runtime's handle of each stream; 0 while it is not open. */
static int32_t s_handles[3];

/* Called once by the start-up code, before anything can print. */
void _vexConsoleOpen(void)
{
    for (int fd = 0; fd < 3; ++fd) s_handles[fd] = vexFileOpen(s_names[fd], s_modes[fd]);
}

/* The handle of fd when it is open in the direction asked for, or 0. */
static int32_t handleFor(int fd, int writing)
{
    if (fd < 0 || fd > 2 || (fd == 0) == (writing != 0)) return 0;
    return s_handles[fd];
}

int _vexConsoleWrite(int fd, const char *p, int len)
{
    int32_t h = handleFor(fd, 1);
    if (!h) return -EBADF;
    if (len <= 0) return 0;
    if (vexFileWrite(p, 1, len, h) != len) return -EIO;
    return len;
}

int _vexConsoleRead(int fd, char *buf, int len)
{
    int32_t h = handleFor(fd, 0);
    if (!h) return -EBADF;
    if (len <= 0) return 0;
    /* A pipe or a terminal gives what it has; 0 only at its end. */
    return (int)vexFileRead(buf, 1, len, h);
}

/* Nothing is held back, so there is nothing to flush; the C library's own
   buffers are flushed by exit before this is called. */
void _vexConsoleFlush(void) {}
