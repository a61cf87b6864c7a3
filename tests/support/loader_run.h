// The loader as its process runs it, headless, inside a test: the test's
// thread is the OS thread, a second one the application thread. extInit,
// when given, runs at every start of the extension registry (each image),
// after the built-in extensions are registered.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "device/ext.h"
#include "loader/exec.h"

namespace vextest {

// Runs the loader in dir; gives its exit status (-1 when dir cannot be
// entered) and what went to standard error, then what the images wrote to
// standard output.
inline int32_t runLoaderIn(const std::filesystem::path &dir, std::string &output, void (*extInit)()) {
    char old[PATH_MAX];
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return -1;
    std::fflush(stdout);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    g_ExtInitHook = extInit;
    const int32_t code = vexLoaderRunProcess(true);
    g_ExtInitHook = nullptr;
    const std::string printed = testing::internal::GetCapturedStdout();
    output = testing::internal::GetCapturedStderr() + printed;
    if (chdir(old) != 0) return -1;
    return code;
}

}  // namespace vextest
