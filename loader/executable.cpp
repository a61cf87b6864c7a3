// Which image to run: the one the configuration names, or the only ".vex"
// file of the data directory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/debug.h"
#include "exports_decl.h"
#include "file/file_platform.h"
#include "loader/exec.h"
#include "text/text.h"

namespace {

void showMissing() {
    QyDebugErrorShow(
        "No executable to load. Place an executable (%s) file in your data directory or use the KVF file setting "
        "[VEX] GameExecutable=x",
        ".vex");
}

bool hasExtension(const char *name) {
    const char *base = std::strrchr(name, '/');
    if (!base) base = std::strrchr(name, '\\');
    return std::strchr(base ? base : name, '.') != nullptr;
}

bool endsWithVex(const char *name) {
    uint32_t n = QyStrLen(name);
    return n > 4 && std::strcmp(name + n - 4, ".vex") == 0;
}

}  // namespace

bool vexExecListDataDirectory(uint32_t maxLength, std::vector<std::string> &names) {
    void *list = vexFileListDirectory_platform(".");
    if (!list) return false;
    char name[256];
    while (vexFileListNext_platform(list, name, sizeof name) == 0) {
        if (QyStrLen(name) <= maxLength) names.emplace_back(name);
    }
    vexFileListClose_platform(list);
    // The directory's own order is arbitrary; sorted, "the first" is the
    // same on every machine.
    std::sort(names.begin(), names.end());
    return true;
}

int32_t vexExecGetExecutableName(char *out, uint32_t size) {
    char configured[256];
    if (vexConfigGetStringVEX("gameExecutable", configured) == 0) {
        QyStrCopy(out, configured, size);
        if (!hasExtension(out)) QyStrCat(out, ".vex", size);
        if (vexFileCheckExists(out)) return 0;
        QyDebugErrorShow("The executable specified in the KVF (%s) could not be found.  Searching data folder for "
                         "executable.",
                         out);
    }

    std::vector<std::string> names, images;
    if (!vexExecListDataDirectory(126, names)) {
        showMissing();
        return 1;
    }
    for (const std::string &n : names) {
        if (endsWithVex(n.c_str())) images.push_back(n);
    }
    if (images.empty()) {
        showMissing();
        return 1;
    }
    QyStrCopy(out, images[0].c_str(), size);
    if (images.size() > 1)
        QyDebugErrorShow("Multiple executable files found.\nPlease use KVF file setting [VEX] GameExecutable=x in "
                         "app.kvf to specify which to load");
    return 0;
}
