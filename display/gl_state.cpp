// GL's state kept outside its module.
#include "display/gl_state.h"

std::atomic<uint8_t> g_vexGLSuspendWithApp{0};

bool vexGLSuspendsWithApp() { return g_vexGLSuspendWithApp.load() != 0; }
