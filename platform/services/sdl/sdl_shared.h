// What the SDL window and events backends share. SDL's video belongs to one
// thread, the OS thread: the one that brings it up (opening the events
// backend, or the desktop check before it). The events backend's wait runs
// what other threads ask of SDL and lets the window present its newest frame.
#pragma once

#include <cstdint>

struct vexSdlInputView;

// Brings SDL's video and events up on the calling thread, which becomes the
// OS thread; again on the same thread it only counts. 0 ok, 1 no display (or
// another thread owns SDL already).
int32_t vexSdlVideoUp(void);
// Takes SDL's video down once every vexSdlVideoUp has its vexSdlVideoDown.
void vexSdlVideoDown(void);

// True on the OS thread.
bool vexSdlOnOsThread(void);
// True while the events backend is open, so that requests are served.
bool vexSdlServing(void);

// Runs fn(context) on the OS thread and returns when it has run: at once on
// the OS thread itself, otherwise inside the OS thread's next wait. 0 ran; 1
// did not run (no OS thread serves, or none came within a few seconds).
int32_t vexSdlRunOnOs(void (*fn)(void *), void *context);

// Wakes the OS thread's wait so that it serves the window (a frame posted, a
// size changed). Cheap when a wake-up is already on its way.
void vexSdlKick(void);

// Counts a call into SDL made on a thread other than the OS thread: never
// expected, and tests read the count.
void vexSdlNoteThread(void);
uint64_t vexSdlOffThreadCalls(void);

// The window's side, called by the events backend on the OS thread.
void vexSdlWindowServe(void);              // applies sizes and settings, presents a new frame
void vexSdlWindowRepaint(void);            // presents the current frame again
void vexSdlWindowToggleFullscreen(void);   // between the desktop's screen and a window
int32_t vexSdlWindowShot(const char *dir); // the current frame as PNG there; 0 ok
void vexSdlWindowDestroy(void);            // everything the window holds, before SDL goes down
// Where the buffer's picture lies in the coordinates of SDL's mouse and
// finger events, and the buffer's size (0 while it has none).
void vexSdlWindowInputView(vexSdlInputView *out);
