// The loader core: its record, the stack of pending images and the loader
// loop that runs them one after another.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "vex/types.h"

struct vexFibre;  // exec/fibre.h

// An image waiting to run.
struct vexPendingImage {
    char path[128];
    char root[128];
    char *appendConfig;
    char *prependConfig;
};

// At most three images wait; entry 0 is the next to run.
struct CVEXExecStack {
    int32_t count;
    vexPendingImage entries[3];
    int32_t Count() const { return count; }
};

struct vexExecGlobalsRecord {
    void *currentImage;  // its record starts with the image's path
    CVEXExecStack execStack;
    void (*progressCallback)(int32_t percent);
    uint8_t deviceStarted;
    int64_t loaderStartTime;
    uint32_t imageSize;
    uint8_t loadAbandoned;  // a quit request stopped a load; stays set
    sigjmp_buf exitJump;    // where a running image is left to without stack switching
    uint8_t exitArmed;      // exitJump holds a running image's return point
    vexFibre *callerFibre;  // with stack switching: the fibre the image's game fibre returns to
};
extern vexExecGlobalsRecord vexExecGlobals;

// How an image is loaded and run. The image reader and the stack switching
// fill these in; tests put fake images behind them.
struct vexExecSeams {
    void *(*load)(const char *path);            // the image, or null
    int32_t (*execute)(void *image);            // 0, or 1 without an entry point
    void (*deleteImage)(void *image);
    int32_t (*findExecutable)(char *name, uint32_t size);  // 0 when found
    void (*exit)(void);                         // leaves the running image
};
extern vexExecSeams g_ExecSeams;

void vexLoaderBootstrap();
// The whole process: the OS thread's loop here, the loader loop on a second
// thread, then teardown. The last image's exit code, or 1 when the threads
// could not be set up (a line on standard error says why).
int32_t vexLoaderRunProcess(bool headless);
int32_t vexLoaderInit();
int32_t vexLoaderRun();
void vexLoaderTerminate();
int32_t vexExecInit();
int32_t vexExecDoInit(const char *root);
void vexExecTerminate();
int32_t vexExecDoExecuteLoop();
vexResult vexExecPushNext(const char *name, const char *root, const char *appendConfig, const char *prependConfig);
int32_t vexExecSetupPaths();
// The application's stack: "SysStackSize" rounded up to whole pages.
uint32_t vexExecGetStackSize();
void vexExecSetProgressCallback(void (*callback)(int32_t percent));
void vexExecICacheFlush(void *address, uint32_t length);
// Tests see every range flushed.
extern void (*g_ExecICacheFlushHook)(void *address, uint32_t length);
void vexExecExit();

// The application thread's body.
int32_t vexExecThreadMain();

// Loading and running an image: read it (0 when it cannot be), run its entry
// point to its end (1 without one), leave it from inside, delete it.
void *vexExecLoad(const char *path);
// A decoding stream (plain, zlib, gzip or LZMA, told apart by its start)
// over an open image file; 0 when none can be had.
int32_t vexExecOpenImageStream(int32_t file);
int32_t vexExecExecute(void *image);
int32_t vexExecStart(void *entry, uint32_t stackSize);
void vexExecExitImage();
void vexExecDeleteImage(void *image);

// The regular files of the data directory as the drives and the root see
// it, names of at most maxLength characters, sorted; false when it cannot be
// listed. Each name opens through the file layer as it is listed.
bool vexExecListDataDirectory(uint32_t maxLength, std::vector<std::string> &names);

// Finds the image to run into out (0), or shows why there is none (1).
int32_t vexExecGetExecutableName(char *out, uint32_t size);
