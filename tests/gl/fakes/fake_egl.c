/* A fake EGL library: eglGetError, (unless FAKE_EGL_NO_QUERY_CONTEXT)
   eglQueryContext, the function the module looks for to accept a library,
   and a small model of a display with contexts, window surfaces and what
   each thread has current, enough to tell what the runtime leaves behind. */
#include <pthread.h>
#include <stdint.h>
#include <string.h>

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

/* ---- The display model ---- */

enum { GONE = 0, LIVE = 1, DOOMED = 2 }; /* DOOMED: destroyed while in use */

struct objects {
    int made; /* the last index handed out */
    unsigned char state[FAKE_EGL_OBJECTS + 1];
    unsigned short uses[FAKE_EGL_OBJECTS + 1]; /* threads that have it current */
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct objects g_contexts, g_surfaces;
static int g_swaps, g_initialised, g_threadsCurrent;

/* What the calling thread has current: indices, 0 for none. */
static __thread int t_context, t_draw, t_read;

static int indexOf(const struct objects *o, uintptr_t base, const void *handle)
{
    uintptr_t h = (uintptr_t)handle;
    if (h <= base || h - base > (uintptr_t)o->made) return 0;
    return (int)(h - base);
}

/* The index of a live object, 0 for none or one already destroyed. */
static int liveIndex(const struct objects *o, uintptr_t base, const void *handle)
{
    int n = indexOf(o, base, handle);
    return n && o->state[n] == LIVE ? n : 0;
}

static int make(struct objects *o)
{
    if (o->made >= FAKE_EGL_OBJECTS) return 0;
    int n = ++o->made;
    o->state[n] = LIVE;
    o->uses[n] = 0;
    return n;
}

static void doom(struct objects *o, int n)
{
    if (n && o->state[n] == LIVE) o->state[n] = o->uses[n] ? DOOMED : GONE;
}

static void use(struct objects *o, int n)
{
    if (n) ++o->uses[n];
}

static void release(struct objects *o, int n)
{
    if (!n) return;
    if (o->uses[n] > 0 && --o->uses[n] == 0 && o->state[n] == DOOMED) o->state[n] = GONE;
}

/* Called with g_lock held. */
static void unbindThread(void)
{
    if (t_context) --g_threadsCurrent;
    release(&g_contexts, t_context);
    release(&g_surfaces, t_draw);
    release(&g_surfaces, t_read);
    t_context = t_draw = t_read = 0;
}

static int alive(const struct objects *o)
{
    int count = 0;
    for (int n = 1; n <= o->made; ++n) count += o->state[n] != GONE;
    return count;
}

__attribute__((visibility("default"))) void fakeEglState(struct fakeEglState *out)
{
    pthread_mutex_lock(&g_lock);
    out->contextsAlive = alive(&g_contexts);
    out->surfacesAlive = alive(&g_surfaces);
    out->threadsCurrent = g_threadsCurrent;
    out->swaps = g_swaps;
    out->initialised = g_initialised;
    pthread_mutex_unlock(&g_lock);
}

/* Forgets every object; the calling thread has nothing current. */
__attribute__((visibility("default"))) void fakeEglReset(void)
{
    pthread_mutex_lock(&g_lock);
    memset(&g_contexts, 0, sizeof g_contexts);
    memset(&g_surfaces, 0, sizeof g_surfaces);
    g_swaps = g_initialised = g_threadsCurrent = 0;
    t_context = t_draw = t_read = 0;
    pthread_mutex_unlock(&g_lock);
}

/* Like some drivers, this one writes the version without looking: both
   pointers must be given. */
EGLBoolean eglInitialize(EGLDisplay dpy, EGLint *major, EGLint *minor)
{
    fakeGLRecord("eglInitialize", 3, ADDRESS(dpy), ADDRESS(major), ADDRESS(minor));
    if (!major || !minor) return EGL_FALSE;
    *major = 1;
    *minor = 4;
    pthread_mutex_lock(&g_lock);
    g_initialised = 1;
    pthread_mutex_unlock(&g_lock);
    return EGL_TRUE;
}

/* Every object is destroyed; those current somewhere live on until they are
   not. */
EGLBoolean eglTerminate(EGLDisplay dpy)
{
    fakeGLRecord("eglTerminate", 1, ADDRESS(dpy));
    pthread_mutex_lock(&g_lock);
    for (int n = 1; n <= g_contexts.made; ++n) doom(&g_contexts, n);
    for (int n = 1; n <= g_surfaces.made; ++n) doom(&g_surfaces, n);
    g_initialised = 0;
    pthread_mutex_unlock(&g_lock);
    return EGL_TRUE;
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint *attributes)
{
    fakeGLRecord("eglCreateContext", 4, ADDRESS(dpy), ADDRESS(config), ADDRESS(share), ADDRESS(attributes));
    pthread_mutex_lock(&g_lock);
    int n = g_initialised ? make(&g_contexts) : 0;
    pthread_mutex_unlock(&g_lock);
    return n ? (EGLContext)FAKE_EGL_CONTEXT(n) : EGL_NO_CONTEXT;
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx)
{
    fakeGLRecord("eglDestroyContext", 2, ADDRESS(dpy), ADDRESS(ctx));
    pthread_mutex_lock(&g_lock);
    int n = liveIndex(&g_contexts, FAKE_EGL_CONTEXT(0), ctx);
    doom(&g_contexts, n);
    pthread_mutex_unlock(&g_lock);
    return n ? EGL_TRUE : EGL_FALSE;
}

EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                  const EGLint *attributes)
{
    fakeGLRecord("eglCreateWindowSurface", 4, ADDRESS(dpy), ADDRESS(config), ADDRESS((void *)(uintptr_t)window),
                 ADDRESS(attributes));
    pthread_mutex_lock(&g_lock);
    int n = g_initialised ? make(&g_surfaces) : 0;
    pthread_mutex_unlock(&g_lock);
    return n ? (EGLSurface)FAKE_EGL_SURFACE(n) : EGL_NO_SURFACE;
}

EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface)
{
    fakeGLRecord("eglDestroySurface", 2, ADDRESS(dpy), ADDRESS(surface));
    pthread_mutex_lock(&g_lock);
    int n = liveIndex(&g_surfaces, FAKE_EGL_SURFACE(0), surface);
    doom(&g_surfaces, n);
    pthread_mutex_unlock(&g_lock);
    return n ? EGL_TRUE : EGL_FALSE;
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx)
{
    fakeGLRecord("eglMakeCurrent", 4, ADDRESS(dpy), ADDRESS(draw), ADDRESS(read), ADDRESS(ctx));
    EGLBoolean ok = EGL_TRUE;
    pthread_mutex_lock(&g_lock);
    if (ctx == EGL_NO_CONTEXT) {
        if (draw != EGL_NO_SURFACE || read != EGL_NO_SURFACE)
            ok = EGL_FALSE;
        else
            unbindThread();
    } else {
        int c = liveIndex(&g_contexts, FAKE_EGL_CONTEXT(0), ctx);
        int d = liveIndex(&g_surfaces, FAKE_EGL_SURFACE(0), draw);
        int r = liveIndex(&g_surfaces, FAKE_EGL_SURFACE(0), read);
        if (!c || (draw != EGL_NO_SURFACE && !d) || (read != EGL_NO_SURFACE && !r)) {
            ok = EGL_FALSE;
        } else {
            /* Take the new ones first: the same object may be in both. */
            use(&g_contexts, c);
            use(&g_surfaces, d);
            use(&g_surfaces, r);
            unbindThread();
            t_context = c;
            t_draw = d;
            t_read = r;
            ++g_threadsCurrent;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return ok;
}

EGLContext eglGetCurrentContext(void)
{
    fakeGLRecord("eglGetCurrentContext", 0);
    return t_context ? (EGLContext)FAKE_EGL_CONTEXT(t_context) : EGL_NO_CONTEXT;
}

EGLBoolean eglReleaseThread(void)
{
    fakeGLRecord("eglReleaseThread", 0);
    pthread_mutex_lock(&g_lock);
    unbindThread();
    pthread_mutex_unlock(&g_lock);
    return EGL_TRUE;
}

EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface)
{
    fakeGLRecord("eglSwapBuffers", 2, ADDRESS(dpy), ADDRESS(surface));
    pthread_mutex_lock(&g_lock);
    int n = liveIndex(&g_surfaces, FAKE_EGL_SURFACE(0), surface);
    if (n) ++g_swaps;
    pthread_mutex_unlock(&g_lock);
    return n ? EGL_TRUE : EGL_FALSE;
}

/* What the driver would hand out: an entry point of its own. */
static void driverEntry(void) { fakeGLRecord("driverEntry", 0); }

__eglMustCastToProperFunctionPointerType eglGetProcAddress(const char *name)
{
    fakeGLRecord("eglGetProcAddress", 1, ADDRESS(name));
    return (__eglMustCastToProperFunctionPointerType)driverEntry;
}
