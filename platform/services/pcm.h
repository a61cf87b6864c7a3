// The pcm service: a playback device for 16-bit interleaved samples, and the
// audio route the system would have the output follow.
#pragma once

#include <cstdint>

// Where the system routes audio: the default device's path, the main
// device's, and the channels of the HDMI device (0 until known); changes
// counts the updates seen since the backend opened.
struct vexPcmRoute {
    char defaultPath[256];
    char mainPath[256];
    int32_t hdmiChannels;
    uint32_t changes;
};

// A device's state after a short write.
enum : int32_t { VEX_PCM_STATE_READY = 1, VEX_PCM_STATE_UNDERRUN = 4, VEX_PCM_STATE_OTHER = 0 };

struct vexPcmBackend {
    const char *name;
    // Opens playback of channels (1 or 2) interleaved signed 16-bit samples
    // on the named device ("" or null: the preferred one), asking for
    // requestedRate; *rate receives the rate the device runs at. A device
    // already open is closed first. 0 ok, 1 failed (nothing stays open).
    int32_t (*open)(const char *device, int32_t channels, int32_t requestedRate, int32_t *rate);
    void (*close)(void);
    // Writes up to bytes at the device's pace (blocking while it has no
    // room): the bytes taken, which may be fewer; -1 when the device failed
    // or is closed.
    int32_t (*write)(const void *data, int32_t bytes);
    // After a short write: VEX_PCM_STATE_*; -1 when it cannot be asked.
    int32_t (*status)(void);
    // Makes the device ready to take samples again: 0 ok, -1 failed.
    int32_t (*prepare)(void);
    // The current route in *out: 1 when it was updated since the last call
    // (the first call after open counts as none), 0 when not. Null: the
    // system routes audio itself and the route is always empty.
    int32_t (*route)(vexPcmRoute *out);
};

// Backends: the fake one for tests (records every sample; scripted rate,
// open failures, short writes, status and route), the null sink (paces by
// the clock and drops), a WAV file, and SDL audio.
const vexPcmBackend *vexPcmFake(void);
const vexPcmBackend *vexPcmNull(void);
const vexPcmBackend *vexPcmFile(void);
const vexPcmBackend *vexPcmSdl(void);
// The WAV file's path for vexPcmFile (set before the runtime starts): 0,
// or 1 with the reason in errno when it cannot be created.
int32_t vexPcmFileSetPath(const char *path);
