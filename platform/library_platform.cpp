// The library loader over the system's dynamic linker.
#include <dlfcn.h>

#include "gl/library.h"

void *vexLibraryOpen(const char *path) {
    // Without a path dlopen gives the main program, which is not a library.
    if (!path || !*path) return nullptr;
    // Each library keeps its symbols to itself, so two libraries that define
    // the same function never resolve each other's calls.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *vexLibraryGetSymbol(void *handle, const char *name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

int vexLibraryClose(void *handle) {
    if (!handle) return 1;
    return dlclose(handle) == 0 ? 0 : 1;
}

const char *vexLibraryGetErrorString() { return dlerror(); }
