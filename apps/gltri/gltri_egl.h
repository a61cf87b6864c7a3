/* What the gltri images share: the EGL start on the runtime's window, and
   the one-line report of a failed step. */
#ifndef GLTRI_EGL_H
#define GLTRI_EGL_H

#include "vex/gl.h"

struct GltriEgl {
    EGLDisplay display;
    EGLConfig config;
    EGLSurface surface;
    EGLContext context;
    EGLint surfaceType; /* of the chosen config */
};

/* "NAME: WHAT failed, EGL error ..., GL error ..."; gives 1. */
int gltriFail(const char *name, const char *what);
/* The display and an 8-bit RGB config for renderable (EGL_OPENGL_ES2_BIT or
   EGL_OPENGL_ES_BIT); 0, or 1 after the failure's line. */
int gltriChooseConfig(const char *name, EGLint renderable, struct GltriEgl *egl);
/* A window surface on the runtime's window and a context of GL ES version,
   made current; prints "NAME: window WxH, window config yes|no". */
int gltriMakeCurrent(const char *name, EGLint version, struct GltriEgl *egl);

#endif
