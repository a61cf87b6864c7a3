/* What the C library's system calls remember about each open runtime file
   handle: the path it was opened by (for fstat), its open(2) flags (for
   fcntl), and whether it goes away when closed (tmpfile). */
#ifndef VEX_CRT_DESCRIPTORS_H
#define VEX_CRT_DESCRIPTORS_H

struct _vexDescriptor {
    int inUse;
    int flags;             /* the open(2) flags it was opened with */
    int removeOnClose;
    char *path;            /* owned; NULL when the path could not be kept */
};

/* Descriptors 0-2 are the console; runtime handles start at 1000. */
#define VEX_CONSOLE_FDS 3
#define VEX_HANDLE_BASE 1000
#define VEX_HANDLE_COUNT 32

/* The record of a runtime handle, or NULL for any other number. */
struct _vexDescriptor *_vexDescriptorOf(int fd);

/* Records a handle just opened; a copy of path is kept. */
void _vexDescriptorOpened(int fd, const char *path, int flags);

/* Forgets a handle after its close; removes its file when asked to. */
void _vexDescriptorClosed(int fd);

/* The errno that the file module's last error stands for; fallback when it
   recorded none. Reading the module's error clears it. */
int _vexFileErrno(int fallback);

#endif
