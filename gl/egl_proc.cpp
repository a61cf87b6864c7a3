// eglGetProcAddress: the application asks for a GL or EGL function by name.
// What it gets is the runtime's export of that name, behind a veneer with the
// export's thunk; the driver's own entry point would run on the game stack
// and expect its floating-point arguments in registers the image does not
// use.
#include <cstdio>
#include <cstring>

#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "gl/gl.h"
#include "loader/export_info.h"
#include "loader/image.h"

namespace {

constexpr uint8_t kAttrResultSize = 0x0F;
constexpr uint8_t kAttrFast = 0x10;
constexpr uint8_t kAttrGL = 0x20;
constexpr uint8_t kAttrNoLock = 0x40;

// The index of the GL or EGL export called name, or -1.
int32_t findGLExport(const char *name) {
    const uint32_t hash = vexImageHash(name);
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        if (g_SymbolsHashes[i] != hash || !(g_SymbolAttribs[i] & kAttrGL)) continue;
        if (std::strcmp(g_SymbolNames[i], name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

extern "C" VEX_API __eglMustCastToProperFunctionPointerType vexEglGetProcAddress(const char *name) {
    const int32_t index = name ? findGLExport(name) : -1;
    if (index < 0) {
        char line[200];
        std::snprintf(line, sizeof line, "eglGetProcAddress: \"%.100s\" is not a GL or EGL function of the runtime",
                      name ? name : "(null)");
        vexDebugOutputString(line);
        return nullptr;
    }
    // As the image's own imports are bound: the function of this
    // initialisation (the substitute while GL is down), never a fast thunk
    // for the substitute.
    vexAnyFunc fn = g_ExportInfo.functions ? g_ExportInfo.functions[index] : g_SymbolFunctions[index];
    const uint8_t attr = g_SymbolAttribs[index];
    const bool substitute = fn == reinterpret_cast<vexAnyFunc>(&vexGLUnavailable);
    void *veneer = vexStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void *>(fn), attr & kAttrResultSize,
                                                        (attr & kAttrFast) != 0 && !substitute,
                                                        (attr & kAttrNoLock) != 0);
    return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(veneer);
}
