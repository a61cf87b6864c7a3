// Binding the GL and EGL exports to the entry points of the opened libraries.
#include "gl/gl.h"
#include "gl/library.h"
#include "gl_entries.h"

vexAnyFunc vexGetGLSymbol(const char *name) {
    for (void *library : vexGLGlobals.libraries) {
        if (!library) continue;
        if (void *f = vexLibraryGetSymbol(library, name)) return reinterpret_cast<vexAnyFunc>(f);
    }
    return nullptr;
}

void vexGLBind() { vexGLEntriesBind(&vexGetGLSymbol); }
