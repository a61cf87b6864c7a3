/* A fake EGL library: the two functions the GL module's tests reach, and
   (unless FAKE_EGL_NO_QUERY_CONTEXT) eglQueryContext, the function the
   module looks for to accept a library. */
#include <stdint.h>

#include <EGL/egl.h>

#include "fake_log.h"

void fakeGLRecord(const char *name, int argc, ...);

#define ADDRESS(p) ((double)(uintptr_t)(p))

#ifndef FAKE_EGL_NO_QUERY_CONTEXT
EGLBoolean eglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint *value)
{
    fakeGLRecord("eglQueryContext", 4, ADDRESS(dpy), ADDRESS(ctx), (double)attribute, ADDRESS(value));
    if (value) *value = FAKE_EGL_QUERY;
    return EGL_TRUE;
}
#endif

EGLint eglGetError(void)
{
    fakeGLRecord("eglGetError", 0);
    return FAKE_EGL_ERROR;
}
