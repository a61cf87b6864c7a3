// Choosing and opening the libraries of a GL version.
#include <cstdio>
#include <cstring>

#include "base/error_slots.h"
#include "config/config.h"
#include "config/config_internal.h"
#include "gl/gl.h"
#include "gl/library.h"
#include "gl_entries.h"

namespace {

enum class PathKind { none, path, tooLong };

// The length of the whole value of [vex] key; lookups hand out at most 255
// characters of it.
size_t settingLength(const char *key) {
    const vexConfigEntry *e = vexConfigGlobals ? vexConfigFindEntry(vexConfigHash("vex", key)) : nullptr;
    return e ? std::strlen(vexConfigGlobals->pool + e->offset) : 0;
}

// The path of position n (1 to 3) of a version: its setting "<prefix>Lib<n>"
// when there is one, else the default of the position. A path that does not
// fit is refused as a whole: a shortened one could name another file.
PathKind pathOf(const char *prefix, int32_t n, const char *fallback, char (&path)[kVexGLPathSize]) {
    char key[32];
    std::snprintf(key, sizeof key, "%sLib%d", prefix, static_cast<int>(n));
    if (vexConfigGetStringVEX(key, path) == 0) {
        if (std::strlen(path) + 1 >= kVexGLPathSize && settingLength(key) >= kVexGLPathSize) return PathKind::tooLong;
        return PathKind::path;
    }
    if (!fallback) return PathKind::none;
    if (std::strlen(fallback) >= kVexGLPathSize) return PathKind::tooLong;
    std::strcpy(path, fallback);
    return PathKind::path;
}

bool tryVersion(int32_t version, const vexGLLibraryNames &defaults) {
    vexGLGlobalsRecord &g = vexGLGlobals;
    const char *prefix = version == 1 ? "SimulGles1" : "SimulGles2";
    int32_t used = 0;
    for (int32_t n = 1; n <= kVexGLLibrarySlots; ++n) {
        char path[kVexGLPathSize];
        const PathKind kind = pathOf(prefix, n, defaults.names[n - 1], path);
        if (kind == PathKind::none) continue;
        if (kind == PathKind::tooLong) {
            vexErrorSet_internal(VEX_MODULE_GL, VEX_ERR_ARGUMENT, 1);
            continue;
        }
        if (void *library = vexLibraryOpen(path)) g.libraries[used++] = library;
    }
    const char *core = version == 1 ? "glVertexPointer" : "glVertexAttribPointer";
    if (g.libraries[0] && vexGetGLSymbol("eglQueryContext") && vexGetGLSymbol(core)) {
        g.glVersion = version == 1 ? 0x101 : 0x200;
        g.eglVersion = version == 1 ? 0x101 : 0x103;
        vexGLBind();
        return true;
    }
    vexGLUnloadLibraries();
    return false;
}

}  // namespace

int32_t vexGLInit_loadlib(const vexGLLibraryNames &version1, const vexGLLibraryNames &version2) {
    const int32_t first = vexConfigGet("SysGlesVersion", 2) == 1 ? 1 : 2;
    const int32_t second = first == 1 ? 2 : 1;
    for (int32_t version : {first, second}) {
        if (tryVersion(version, version == 1 ? version1 : version2)) return 0;
    }
    return 1;
}

void vexGLUnloadLibraries() {
    vexGLGlobalsRecord &g = vexGLGlobals;
    // Nothing may reach into a library once it is gone.
    vexGLEntriesBind(nullptr);
    for (void *&library : g.libraries) {
        if (library) vexLibraryClose(library);
        library = nullptr;
    }
    g.glVersion = 0;
    g.eglVersion = 0;
}
