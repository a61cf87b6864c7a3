// Stand-in for the drive table: every drive is the working directory.
#include <cstring>

#include "file/file.h"
#include "text/text.h"

int32_t vexFileGetSystemPath(const char *path, char *out, uint32_t size, int32_t forReading) {
    (void)forReading;
    if (!path || !out || size == 0) return 1;
    const char *sep = std::strstr(path, "://");
    const char *rest = sep ? sep + 3 : path;
    return QyStrCopy(out, rest, size) < size ? 0 : 1;
}
