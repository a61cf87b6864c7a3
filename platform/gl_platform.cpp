// The GL module on Linux: the system's EGL and OpenGL ES libraries by their
// sonames (the bare ".so" names come only with the development packages).
#include "exports_decl.h"
#include "gl/gl.h"
#include "platform/services/services.h"

int32_t vexGLInit_platform() {
    static const vexGLLibraryNames kVersion1 = {{"libEGL.so.1", "libGLESv1_CM.so.1", nullptr}};
    static const vexGLLibraryNames kVersion2 = {{"libEGL.so.1", "libGLESv2.so.2", nullptr}};
    if (vexGLInit_loadlib(kVersion1, kVersion2) != 0) return 1;
    vexGLGlobals.glReady = 1;
    vexGLGlobals.eglVersion = 0x104;
    return 0;
}

void vexGLTerminate_platform() {
    vexGLPlatformForget();
    vexGLUnloadLibraries();
}

extern "C" void *vexGLGetNativeWindow(void) {
    const vexServices *services = vexServicesGet();
    if (!services || !services->window || !services->window->nativeHandle) return nullptr;
    return services->window->nativeHandle();
}
