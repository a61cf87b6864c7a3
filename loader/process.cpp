// The loader's process: this thread becomes the OS thread and runs the event
// loop; a second thread brings the runtime up and runs the loader loop. The
// program and the in-process tests run images through it alike.
#include <atomic>
#include <cstdio>

#include "device/device.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"
#include "loader/exec.h"
#include "platform/services/services.h"

extern std::atomic<bool> g_ApplicationThreadDone;

namespace {

int32_t g_ExitCode;

void *applicationThread(void *) {
    g_ExitCode = vexExecThreadMain();
    g_ApplicationThreadDone.store(true);
    return nullptr;
}

}  // namespace

int32_t vexLoaderRunProcess(bool headless) {
    vexServicesSelect(headless ? 1 : 0);
    vexLoaderBootstrap();
    // Everything the application thread may touch at once is ready before it
    // exists: a thread that fails fast cannot lose the shutdown.
    g_ShuttingDown.store(false);
    g_ApplicationThreadDone.store(false);
    g_ExitCode = 1;
    if (vexThreadRunOnOSInit() != 0) {
        std::fprintf(stderr, "vexloader: cannot set up the OS thread's request slot\n");
        return 1;
    }
    if (vexDeviceInitOSThread() != 0) std::fprintf(stderr, "vexloader: running without platform events\n");
    vexThreadSetOSThread();

    vexThreadCreateRequest_platform request = {applicationThread, nullptr, 0, nullptr};
    vexThreadId_platform app = vexThreadCreate_platform(&request);
    if (!app) {
        std::fprintf(stderr, "vexloader: cannot start the application thread\n");
    } else {
        vexDeviceRunOSThread();
        vexThreadJoin_platform(app);
        vexLoaderTerminate();
    }
    const vexServices *s = vexServicesGet();
    if (s && s->events) s->events->close();
    vexThreadRunOnOSTerminate();
    return g_ExitCode;
}
