// The loader as its process runs it, headless, inside a test: the test's
// thread is the OS thread, a second one the application thread. extInit,
// when given, runs at every start of the extension registry (each image),
// after the built-in extensions are registered.
#pragma once

#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "device/device.h"
#include "device/ext.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"
#include "loader/exec.h"
#include "platform/services/services.h"

extern std::atomic<bool> g_ApplicationThreadDone;

namespace vextest {

inline int32_t g_LoaderExitCode;

inline void *loaderApplicationThread(void *) {
    g_LoaderExitCode = vexExecThreadMain();
    g_ApplicationThreadDone.store(true);
    return nullptr;
}

// Runs the loader in dir; gives its exit status (-1 when it could not start)
// and what went to standard error.
inline int32_t runLoaderIn(const std::filesystem::path &dir, std::string &output, void (*extInit)()) {
    char old[PATH_MAX];
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return -1;
    testing::internal::CaptureStderr();
    vexServicesSelect(1);
    vexLoaderBootstrap();
    g_ShuttingDown.store(false);
    g_ApplicationThreadDone.store(false);
    g_LoaderExitCode = -1;
    g_ExtInitHook = extInit;
    if (vexThreadRunOnOSInit() == 0) {
        vexDeviceInitOSThread();
        vexThreadSetOSThread();
        vexThreadCreateRequest_platform request = {loaderApplicationThread, nullptr, 0, nullptr};
        vexThreadId_platform app = vexThreadCreate_platform(&request);
        if (app) {
            vexDeviceRunOSThread();
            vexThreadJoin_platform(app);
        }
        vexLoaderTerminate();
        const vexServices *s = vexServicesGet();
        if (s && s->events) s->events->close();
        vexThreadRunOnOSTerminate();
    }
    g_ExtInitHook = nullptr;
    output = testing::internal::GetCapturedStderr();
    if (chdir(old) != 0) return -1;
    return g_LoaderExitCode;
}

}  // namespace vextest
