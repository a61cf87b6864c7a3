/*
 * Brings up EGL on the runtime's window in two steps that share one struct GltriEgl.
 * gltriChooseConfig fills in the display, config and surface type, and gltriMakeCurrent reads
 * those and adds the surface and context, so the first must have returned 0 before the second
 * runs. A failed step prints its line through gltriFail and gives 1.
 */
#include "gltri_egl.h"

#include <stdio.h>

#include "vex/vex.h"

int gltriFail(const char *name, const char *what)
{
    /* eglGetError and glGetError clear what they report, so a second call would not show the same
       codes. */
    printf("%s: %s failed, EGL error 0x%04x, GL error 0x%04x\n", name, what, (unsigned)eglGetError(),
           (unsigned)glGetError());
    return 1;
}

int gltriChooseConfig(const char *name, EGLint renderable, struct GltriEgl *egl)
{
    const EGLint attributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                 EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
    EGLint configs = 0;
    egl->display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (egl->display == EGL_NO_DISPLAY || !eglInitialize(egl->display, NULL, NULL))
        return gltriFail(name, "eglInitialize");
    if (!eglChooseConfig(egl->display, attributes, &egl->config, 1, &configs) || configs < 1)
        return gltriFail(name, "eglChooseConfig");
    /* Zero beforehand makes a failed query read as "window config no". */
    egl->surfaceType = 0;
    eglGetConfigAttrib(egl->display, egl->config, EGL_SURFACE_TYPE, &egl->surfaceType);
    return 0;
}

int gltriMakeCurrent(const char *name, EGLint version, struct GltriEgl *egl)
{
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    EGLint width = 0, height = 0;
    /* The surface comes before the context because eglMakeCurrent needs both. */
    egl->surface = eglCreateWindowSurface(egl->display, egl->config, (EGLNativeWindowType)vexGLGetNativeWindow(), NULL);
    if (egl->surface == EGL_NO_SURFACE) return gltriFail(name, "eglCreateWindowSurface");
    egl->context = eglCreateContext(egl->display, egl->config, EGL_NO_CONTEXT, contextAttributes);
    if (egl->context == EGL_NO_CONTEXT) return gltriFail(name, "eglCreateContext");
    if (!eglMakeCurrent(egl->display, egl->surface, egl->surface, egl->context))
        return gltriFail(name, "eglMakeCurrent");
    eglQuerySurface(egl->display, egl->surface, EGL_WIDTH, &width);
    eglQuerySurface(egl->display, egl->surface, EGL_HEIGHT, &height);
    printf("%s: window %dx%d, window config %s\n", name, (int)width, (int)height,
           (egl->surfaceType & EGL_WINDOW_BIT) ? "yes" : "no");
    return 0;
}
