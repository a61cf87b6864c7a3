// The SDL vibra backend: the first game controller that can rumble. SDL
// belongs to the OS thread, so every call is carried there; the controller
// subsystem comes up at the first call and the controller is looked for again
// whenever the one in hand is gone.
#include <SDL.h>

#include "platform/services/sdl/sdl_shared.h"
#include "platform/services/vibra.h"

namespace {

// On the OS thread only.
struct SdlVibra {
    bool up = false;
    SDL_GameController *pad = nullptr;
};

SdlVibra g_vibra;

struct RumbleRequest {
    uint16_t strength;
    uint32_t durationMs;
    int32_t result;
};

void closePad() {
    if (g_vibra.pad != nullptr) SDL_GameControllerClose(g_vibra.pad);
    g_vibra.pad = nullptr;
}

// The controller to rumble, or null.
SDL_GameController *findPad() {
    if (!g_vibra.up) {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return nullptr;
        g_vibra.up = true;
    }
    if (g_vibra.pad != nullptr && !SDL_GameControllerGetAttached(g_vibra.pad)) closePad();
    if (g_vibra.pad != nullptr) return g_vibra.pad;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController *pad = SDL_GameControllerOpen(i);
        if (pad == nullptr) continue;
        if (SDL_GameControllerHasRumble(pad)) {
            g_vibra.pad = pad;
            break;
        }
        SDL_GameControllerClose(pad);
    }
    return g_vibra.pad;
}

void osHasMotor(void *context) { *static_cast<int32_t *>(context) = findPad() != nullptr ? 1 : 0; }

void osRumble(void *context) {
    RumbleRequest &r = *static_cast<RumbleRequest *>(context);
    SDL_GameController *pad = findPad();
    // Both motors at the same strength: the device had one.
    r.result = pad != nullptr && SDL_GameControllerRumble(pad, r.strength, r.strength, r.durationMs) == 0 ? 0 : 1;
}

void osClose(void *) {
    closePad();
    if (g_vibra.up) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_vibra.up = false;
}

int32_t sdlHasMotor(void) {
    int32_t has = 0;
    return vexSdlRunOnOs(osHasMotor, &has) == 0 ? has : 0;
}

int32_t sdlRumble(uint8_t level, uint32_t durationMs) {
    // 0-255 onto SDL's 0-65535.
    RumbleRequest r{static_cast<uint16_t>(level * 257u), durationMs, 1};
    return vexSdlRunOnOs(osRumble, &r) == 0 ? r.result : 1;
}

void sdlStop(void) {
    RumbleRequest r{0, 0, 1};
    vexSdlRunOnOs(osRumble, &r);
}

void sdlClose(void) { vexSdlRunOnOs(osClose, nullptr); }

const vexVibraBackend kSdlVibra = {"sdl", sdlHasMotor, sdlRumble, sdlStop, sdlClose};

}  // namespace

const vexVibraBackend *vexVibraSdl(void) { return &kSdlVibra; }
