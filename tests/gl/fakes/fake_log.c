/* The call log every fake links in. */
#include <pthread.h>
#include <stdarg.h>
#include <string.h>

#include "fake_log.h"

/* Recording and resetting take one mutex, so entries from several threads never mix, while
   fakeGLLog hands out a pointer to the live log that stays valid across resets. */
static struct fakeGLLog g_log;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((visibility("default"))) const struct fakeGLLog *fakeGLLog(void) { return &g_log; }

__attribute__((visibility("default"))) void fakeGLLogReset(void)
{
    pthread_mutex_lock(&g_lock);
    memset(&g_log, 0, sizeof g_log);
    pthread_mutex_unlock(&g_lock);
}

/* Records a call with argc arguments, each passed as a double. */
void fakeGLRecord(const char *name, int argc, ...)
{
    pthread_mutex_lock(&g_lock);
    int i = g_log.count++;
    if (i < FAKE_GL_MAX_CALLS) {
        struct fakeGLCall *c = &g_log.calls[i];
        /* Copying one byte less than the array holds keeps its last zero, so a 40-character name
           is stored as its first 31, still terminated. */
        strncpy(c->name, name, sizeof c->name - 1);
        c->argc = argc;
        va_list ap;
        va_start(ap, argc);
        for (int k = 0; k < argc && k < FAKE_GL_MAX_ARGS; ++k) c->args[k] = va_arg(ap, double);
        va_end(ap);
        c->thread = (uint64_t)pthread_self();
    }
    pthread_mutex_unlock(&g_lock);
}
