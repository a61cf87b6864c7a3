// The standard-stream drive's descriptors: plain read and write, retried
// when a signal interrupts them.
#include "file/stream_platform.h"

#include <unistd.h>

#include <cerrno>

#include "file/file_platform.h"

int32_t vexFileStreamRead_platform(int32_t fd, void *buffer, int32_t count) {
    if (count <= 0) return 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno == EINTR) continue;
        vexFileRecordErrno_platform();
        return -1;
    }
}

int32_t vexFileStreamWrite_platform(int32_t fd, const void *buffer, int32_t count) {
    // A file or a pipe takes it all; a terminal or a full pipe may take it
    // in parts.
    return vexFileWrite_platform(fd, buffer, count);
}
