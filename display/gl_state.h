// GL's state that lives outside its module, so that it is there whether or
// not the module is started ("DisableGL"): whether GL's pause and unpause
// callbacks go with the application's suspend.
#pragma once

#include <atomic>
#include <cstdint>

// 1: a suspend of the application notifies GL's pause callbacks, and its end
// GL's unpause callbacks. Starts at 0; the window's quarter turn sets it for
// the suspend that goes with it and puts the earlier value back after.
extern std::atomic<uint8_t> g_vexGLSuspendWithApp;

// The suspend's hook (g_vexSuspendHooks.glActive): the flag above.
bool vexGLSuspendsWithApp();
