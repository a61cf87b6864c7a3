// Which image to run: the one the configuration names, or the only ".vex"
// file of the data directory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/debug.h"
#include "exports_decl.h"
#include "file/file.h"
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
    // The data directory as the drives see it: an installed application's
    // files and its data together, under the root. Each name is opened later
    // through the same drives, so it must be listed through them too.
    vexFileList *list = vexFileListDirectory(".");
    if (!list) return false;
    char name[256];
    while (vexFileListNext(list, name, sizeof name) == 0) {
        // Only regular files can be images: a directory, FIFO or device of
        // the same name would be chosen and then fail to open (or block).
        if (QyStrLen(name) <= maxLength && vexFileCheckExists(name)) names.emplace_back(name);
    }
    vexFileListClose(list);
    // The listing is sorted already; sorted here too, so "the first" stays
    // the same on every machine whatever the listing does.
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
