/* What a fake GL or EGL library saw: each call's name, its arguments (every
   one as a double, which holds floats, enums, integers and the addresses
   tests pass without loss) and the thread that made it. Each fake keeps a
   log of its own and exports fakeGLLog and fakeGLLogReset to reach it. */
#ifndef VEX_FAKE_LOG_H
#define VEX_FAKE_LOG_H

#include <stdint.h>

#define FAKE_GL_MAX_CALLS 64
#define FAKE_GL_MAX_ARGS 8

struct fakeGLCall {
    char name[32];
    int argc;
    double args[FAKE_GL_MAX_ARGS];
    uint64_t thread; /* pthread_self() of the caller */
};

struct fakeGLLog {
    int count; /* calls made, also those past the end of calls */
    struct fakeGLCall calls[FAKE_GL_MAX_CALLS];
};

typedef const struct fakeGLLog *(*fakeGLLogFunc)(void);
typedef void (*fakeGLLogResetFunc)(void);

/* What the fakes answer, so a test can tell a result that came back from one
   the runtime made up. */
#define FAKE_GL_ERROR 0x0505u  /* glGetError */
#define FAKE_EGL_ERROR 0x300Cu /* eglGetError */
#define FAKE_EGL_QUERY 0x1234  /* eglQueryContext's value */

/* The fake EGL's objects. The n-th context or window surface made since the
   last reset (n from 1) has the handle FAKE_EGL_CONTEXT(n) or
   FAKE_EGL_SURFACE(n); eglInitialize reports version 1.4. */
#define FAKE_EGL_CONTEXT(n) ((uintptr_t)0xC0000u + (uintptr_t)(n))
#define FAKE_EGL_SURFACE(n) ((uintptr_t)0x50000u + (uintptr_t)(n))
#define FAKE_EGL_OBJECTS 8192 /* of each kind; creation fails past it */

/* What the fake EGL holds. A destroyed or terminated object stays alive
   while it is current on some thread (a surface: while it is the draw or
   read surface of a current context), and goes once no thread has it
   current, as EGL does. */
struct fakeEglState {
    int contextsAlive;
    int surfacesAlive;
    int threadsCurrent; /* threads with a context current */
    int swaps;          /* eglSwapBuffers calls that swapped */
    int initialised;    /* eglInitialize succeeded, no eglTerminate since */
};

typedef void (*fakeEglStateFunc)(struct fakeEglState *out);
typedef void (*fakeEglResetFunc)(void);

#endif
