// The stack of images waiting to run: the application pushes the next one,
// the loader loop pops each once it has been loaded or has failed to load.
#include <cstring>

#include "base/error_slots.h"
#include "file/file.h"
#include "loader/exec.h"
#include "memory/memory.h"
#include "text/text.h"

namespace {

char *copyText(const char *text) {
    if (!text) return nullptr;
    uint32_t n = QyStrLen(text);
    char *copy = static_cast<char *>(vexMallocOS(static_cast<int32_t>(n + 1), 0));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

bool hasRawPrefix(const char *s) { return QyStrNCaseCmp(s, "raw://", 6) == 0; }

// The directory part of a name: everything before its last separator.
void directoryOf(const char *name, char *out, uint32_t size) {
    const char *cut = std::strrchr(name, '/');
    if (!cut) cut = std::strrchr(name, '\\');
    uint32_t n = cut ? static_cast<uint32_t>(cut - name) : 0;
    if (n >= size) n = size - 1;
    std::memcpy(out, name, n);
    out[n] = '\0';
}

}  // namespace

vexResult vexExecPushNext(const char *name, const char *root, const char *appendConfig, const char *prependConfig) {
    char file[256];
    if (name) {
        // The name must fit with room for ".vex"; one that cannot is refused
        // like a path that does not fit.
        if (QyStrCopy(file, name, sizeof file) >= sizeof file) {
            vexErrorSet_internal(VEX_MODULE_DEVICE, VEX_ERR_TABLE_FULL, 1);
            return 1;
        }
        const char *base = std::strrchr(file, '/');
        if (!base) base = std::strrchr(file, '\\');
        if (!base) base = file;
        if (!std::strchr(base, '.') && QyStrLen(file) + 4 <= 127) QyStrCat(file, ".vex", sizeof file);
    } else {
        const char *current = static_cast<const char *>(vexExecGlobals.currentImage);
        if (!current) return 1;
        if (hasRawPrefix(current)) QyStrCopy(file, current, sizeof file);
        else QySnprintf(file, sizeof file, "raw://%s", current);
    }

    char path[256];
    if (vexFileGetSystemPath(path, file, VEX_ACCESS_READ, sizeof path, VEX_MODULE_DEVICE) != 0) return 1;

    char rootText[128] = "";
    if (root) QyStrCopy(rootText, root, sizeof rootText);
    else if (name && !hasRawPrefix(name)) directoryOf(name, rootText, sizeof rootText);

    CVEXExecStack &s = vexExecGlobals.execStack;
    if (QyStrLen(path) > 127 || s.count >= 3) {
        vexErrorSet_internal(VEX_MODULE_DEVICE, VEX_ERR_TABLE_FULL, 1);
        return 1;
    }
    for (int32_t i = s.count; i > 0; --i) s.entries[i] = s.entries[i - 1];
    vexPendingImage &top = s.entries[0];
    QyStrCopy(top.path, path, sizeof top.path);
    QyStrCopy(top.root, rootText, sizeof top.root);
    top.appendConfig = copyText(appendConfig);
    top.prependConfig = copyText(prependConfig);
    ++s.count;
    return 0;
}
