// The loader loop: bring the runtime up, run the pending images one after
// another, and tear everything down between them.
#include <cstring>

#include "config/config.h"
#include "device/debug.h"
#include "device/device.h"
#include "display/surface.h"
#include "base/error_slots.h"
#include "exec/callbacks.h"
#include "exec/stack_switch.h"
#include "file/file.h"
#include "loader/discovery.h"
#include "loader/export_info.h"
#include "loader/exec.h"
#include "loader/globals.h"
#include "loader/launch.h"
#include "memory/memory.h"

vexExecGlobalsRecord vexExecGlobals;

namespace {

// Registration and the OS version follow every initialisation, failed or not.
void afterInit() {
    vexExportInfoBuild();
    vexDeviceGlobals.deviceState = VEX_STATE_RUNNING;
    vexDeviceCheckVersion();
}

void tearDown() {
    vexDeviceGlobals.deviceState = VEX_STATE_QUITTING;
    vexCallbacksUnRegisterAll();
    vexDeviceTerminate(0xFFFFFFFFu);
    vexExportInfoClear();
}

void freeEntry(vexPendingImage &e) {
    vexFreeOS(e.appendConfig);
    vexFreeOS(e.prependConfig);
    std::memset(&e, 0, sizeof e);
}

void popTop() {
    CVEXExecStack &s = vexExecGlobals.execStack;
    if (s.count <= 0) return;
    freeEntry(s.entries[0]);
    for (int32_t i = 0; i + 1 < s.count; ++i) s.entries[i] = s.entries[i + 1];
    std::memset(&s.entries[s.count - 1], 0, sizeof s.entries[0]);
    --s.count;
}

void popAll() {
    while (vexExecGlobals.execStack.count > 0) popTop();
}

}  // namespace

vexExecSeams g_ExecSeams = {vexExecLoad, vexExecExecute, vexExecDeleteImage, vexExecGetExecutableName, vexExecExitImage};

void vexLoaderBootstrap() {
    vexInitGlobals(VEX_GLOBALS_EXEC, &vexExecGlobals, sizeof vexExecGlobals);
    vexMemoryBootstrap();
}

// An installed application keeps its files in app/native, its data in data
// and what it shares in shared; a plain directory is its own data drive.
// The layout belongs to the application's directory, not to an image's root:
// no drive is mapped yet, so the test goes through raw://, the drive of
// native paths, which the file module registers when it starts.
int32_t vexExecSetupPaths() {
    if (vexFileGetFS("raw://app/native", VEX_LOOKUP_DIR | VEX_LOOKUP_QUIET, VEX_MODULE_FILE)) {
        vexFileSetDrivePrefix("ram://", "data");
        vexFileSetDrivePrefix("rom://", "app/native");
        vexFileSetDrivePrefix("rst://", "shared");
    } else {
        vexFileSetDrivePrefix("ram://", ".");
    }
    return 0;
}

uint32_t vexExecGetStackSize() {
    int32_t size = vexConfigGet("SysStackSize", 0x8000);
    if (size <= 0) size = 0x8000;
    // Stacks are whole pages; a size in between takes the next page up.
    uint64_t rounded = (static_cast<uint64_t>(size) + 4095) & ~uint64_t{4095};
    return static_cast<uint32_t>(rounded);
}

void vexExecSetProgressCallback(void (*callback)(int32_t)) { vexExecGlobals.progressCallback = callback; }

void (*g_ExecICacheFlushHook)(void *address, uint32_t length);

// Code written at run time must reach the instruction cache: qemu does not
// care, an ARM core runs stale instructions without it.
void vexExecICacheFlush(void *address, uint32_t length) {
    if (!address || length == 0) return;
    if (g_ExecICacheFlushHook) g_ExecICacheFlushHook(address, length);
    char *start = static_cast<char *>(address);
    __builtin___clear_cache(start, start + length);
}

void vexExecExit() { g_ExecSeams.exit(); }

int32_t vexExecDoInit(const char *root) {
    if (vexDeviceInit(kVexInitEarlyMask) != 0) return 1;
    if (vexExecSetupPaths() != 0) return 1;
    if (root && *root && vexFileSetRoot(root) != 0) {
        // Running the image under another root would read and write files
        // that are not its own.
        QyDebugErrorShow("Can't use %s as the root of the image's files", root);
        return 1;
    }
    if (vexExecReadConfigFiles() == 2) return 1;
    QyDebugClearConfigCache();
    if (vexExecCheckMemory() != 0) return 1;
    // Each module takes its settings before the rest of the runtime starts.
    vexDeviceReadConfig();
    vexDebugReadConfig();
    vexFileReadConfig();
    vexStackSwitchReadConfig();
    if (vexSurfaceReadConfig() != 0) {
        // The window service found no display to show the image on.
        vexDebugOutputString("No display to show the application on; --headless runs without one\n");
        return 1;
    }
    if (vexDeviceInit(kVexInitLateMask) != 0) return 1;
    return 0;
}

int32_t vexExecInit() {
    vexInitGlobals(VEX_GLOBALS_EXEC, &vexExecGlobals, sizeof vexExecGlobals);
    if (!vexExecGlobals.deviceStarted) {
        vexExecGlobals.deviceStarted = 1;
        if (vexDeviceStartup() != 0) return 1;
    }
    int32_t r = vexExecDoInit(nullptr);
    if (r != 0) vexExecShowOutOfMemory();
    afterInit();
    return r;
}

void vexExecTerminate() { tearDown(); }

int32_t vexLoaderInit() {
    if (vexExecInit() == 0) return 0;
    vexExecTerminate();
    vexDeviceShutdown();
    return 1;
}

int32_t vexLoaderRun() {
    char name[256];
    if (g_ExecSeams.findExecutable(name, sizeof name) != 0 || vexExecPushNext(name, nullptr, nullptr, nullptr) != 0) {
        tearDown();
        vexDeviceShutdown();
        return 1;
    }
    return vexExecDoExecuteLoop();
}

int32_t vexExecDoExecuteLoop() {
    CVEXExecStack &s = vexExecGlobals.execStack;
    if (s.Count() == 0) {
        tearDown();
        vexDeviceShutdown();
        return 0;
    }
    // exitCode is what the images hand on: the code the last image that ran
    // ended with, which the next one reads as its previous code. A load that
    // fails after it hands nothing on; it only makes the process fail when
    // nothing has run since (a run that loads nothing is no success).
    int32_t exitCode = 0;
    bool failedSinceRun = false;
    auto processStatus = [&] { return exitCode != 0 ? static_cast<int8_t>(exitCode) : failedSinceRun ? 1 : 0; };
    bool first = true;
    while (s.Count() > 0) {
        if (!first) {
            bool ok = vexExecDoInit(s.entries[0].root) == 0;
            if (!ok) vexExecShowOutOfMemory();
            afterInit();
            if (!ok) {
                // Losing the image chain is a failure, not a clean end: the
                // code so far, or 1 when that would read as success.
                tearDown();
                popAll();
                vexDeviceShutdown();
                vexExecGlobals.deviceStarted = 0;
                failedSinceRun = true;
                return processStatus();
            }
        }
        first = false;

        void *image = g_ExecSeams.load(s.entries[0].path);
        if (!image) {
            failedSinceRun = true;
            tearDown();
            popTop();
            continue;
        }
        if (vexExecGlobals.progressCallback) vexExecGlobals.progressCallback(-2);
        vexExecGlobals.progressCallback = nullptr;
        vexLaunchNoteImageName(s.entries[0].path);
        popTop();
        if (vexDeviceInit(VEX_BIT_MEMORY) != 0) {
            vexExecShowOutOfMemory();
            failedSinceRun = true;
            tearDown();
            g_ExecSeams.deleteImage(image);
            continue;
        }

        vexDeviceGlobals.previousExitCode = static_cast<uint8_t>(exitCode);
        vexExecGlobals.currentImage = image;
        g_ExecSeams.execute(image);
        exitCode = vexDeviceGlobals.exitCode;
        failedSinceRun = false;
        // Tear down first: what the modules call on the way out (a user file
        // system's close function) may live in the image.
        tearDown();
        g_ExecSeams.deleteImage(image);
        vexExecGlobals.currentImage = nullptr;
    }
    vexDeviceShutdown();
    vexExecGlobals.deviceStarted = 0;
    return processStatus();
}

void vexLoaderTerminate() {
    if (vexExecGlobals.deviceStarted) vexDeviceShutdown();
    vexFreeGlobals(VEX_GLOBALS_EXEC, &vexExecGlobals, sizeof vexExecGlobals);
    vexMemoryFinalise();
    vexFreeAllGlobals();
}

int32_t vexExecThreadMain() {
    if (vexLoaderInit() != 0) return 1;
    return vexLoaderRun();
}
