// GL in a desktop window (the sdl window backend under X11): EGL's display
// is the X11 platform display on the window's own connection, and while a
// window surface exists GL owns the window. The headless part calls these
// for whatever is not its own; each answers false (or does nothing) for a
// display or surface that is not the desktop's, as its gl/gl.h hook does.
#pragma once

#include "gl/gl.h"

bool vexGLDesktopGetDisplay(EGLNativeDisplayType native, EGLDisplay *out);
bool vexGLDesktopCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                     EGLSurface *out);
void vexGLDesktopSurfaceDestroyed(EGLSurface surface);
void vexGLDesktopDisplayTerminated(EGLDisplay display);
void vexGLDesktopForget();
