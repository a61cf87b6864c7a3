// Each module's GetError and GetErrorString: the calling thread's code for
// that module (read once, then cleared), and always an empty text.
#include "base/error_slots.h"
#include "exports_decl.h"

// Defines a pair of C-linkage functions for each module: one passes the module's constant to
// vexErrorGet, the other returns an empty string literal, so its caller gets a valid pointer and
// never null.
#define VEX_ERROR_EXPORTS(Name, module)                                    \
    extern "C" int32_t vex##Name##GetError(void) { return vexErrorGet(module); } \
    extern "C" const char *vex##Name##GetErrorString(void) { return ""; }

// Name is pasted into the function names: this row gives vexDeviceGetError and
// vexDeviceGetErrorString. A changed spelling here renames both exports, while the second argument
// alone picks whose error is read.
VEX_ERROR_EXPORTS(Device, VEX_MODULE_DEVICE)
VEX_ERROR_EXPORTS(File, VEX_MODULE_FILE)
VEX_ERROR_EXPORTS(Surface, VEX_MODULE_SURFACE)
VEX_ERROR_EXPORTS(Audio, VEX_MODULE_AUDIO)
VEX_ERROR_EXPORTS(Pointer, VEX_MODULE_POINTER)
VEX_ERROR_EXPORTS(Debug, VEX_MODULE_DEBUG)
VEX_ERROR_EXPORTS(Video, VEX_MODULE_VIDEO)
VEX_ERROR_EXPORTS(Memory, VEX_MODULE_MEMORY)
VEX_ERROR_EXPORTS(Sound, VEX_MODULE_SOUND)
VEX_ERROR_EXPORTS(Socket, VEX_MODULE_SOCKET)
VEX_ERROR_EXPORTS(Keyboard, VEX_MODULE_KEYBOARD)
VEX_ERROR_EXPORTS(Timer, VEX_MODULE_TIMER)
VEX_ERROR_EXPORTS(SecureStorage, VEX_MODULE_SECURE_STORAGE)
VEX_ERROR_EXPORTS(Vibra, VEX_MODULE_VIBRA)
VEX_ERROR_EXPORTS(Config, VEX_MODULE_CONFIG)
VEX_ERROR_EXPORTS(GL, VEX_MODULE_GL)
VEX_ERROR_EXPORTS(Compression, VEX_MODULE_COMPRESSION)
VEX_ERROR_EXPORTS(Crypto, VEX_MODULE_CRYPTO)
VEX_ERROR_EXPORTS(Ext, VEX_MODULE_EXT)
VEX_ERROR_EXPORTS(Accelerometer, VEX_MODULE_ACCELEROMETER)
