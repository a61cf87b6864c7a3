/* The window passed from the CPU surface to GL and back: a CPU frame of one
   colour, then an EGL window surface cleared to another and swapped once,
   then the surface destroyed and EGL ended, then a CPU frame of a third
   colour. Each frame is held a while, yielding, and announced once it is
   shown, with stdout flushed:

     glcpu: cpu 1
     glcpu: gl
     glcpu: cpu 2
*/
#include <stdint.h>
#include <stdio.h>

#include "vex/vex.h"
#include "vex/gl.h"
#include "glcpu_colours.h"

/* How long each frame stays before the next. */
#define GLCPU_HOLD_MS 4000
/* The CPU surface: 3 bytes a pixel. */
#define GLCPU_PIXEL_TYPE 0x835

static void hold(int32_t ms)
{
    const int64_t end = vexTimerGetMs() + ms;
    while (vexTimerGetMs() < end && !vexDeviceCheckQuitRequest()) vexDeviceYield(20);
}

static void stage(const char *name)
{
    printf("glcpu: %s\n", name);
    fflush(stdout);
}

/* Fills the CPU surface with one colour and shows it. */
static int showCpu(uint8_t r, uint8_t g, uint8_t b)
{
    const int32_t width = vexSurfaceGetInt(0), height = vexSurfaceGetInt(1), pitch = vexSurfaceGetInt(2);
    const int32_t bytes = (vexSurfaceGetInt(3) >> 4) & 7;
    uint8_t *base = vexSurfacePtr();
    if (!base || width <= 0 || height <= 0 || bytes < 1) {
        printf("glcpu: no CPU surface (%ldx%ld, %ld bytes a pixel)\n", (long)width, (long)height, (long)bytes);
        return 1;
    }
    const uint32_t pixel = vexSurfaceConvertRGB(r, g, b);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *p = base + (size_t)y * (size_t)pitch;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t i = 0; i < bytes; ++i) *p++ = (uint8_t)(pixel >> (8 * i));
    }
    if (vexSurfaceShow() != 0) {
        printf("glcpu: show failed, error %ld\n", (long)vexSurfaceGetError());
        return 1;
    }
    return 0;
}

static int fail(const char *what)
{
    printf("glcpu: %s failed, EGL error 0x%04x, GL error 0x%04x\n", what, (unsigned)eglGetError(),
           (unsigned)glGetError());
    return 1;
}

static int showGl(void)
{
    static const EGLint configAttributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                              EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    static const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLConfig config;
    EGLint configs = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) return fail("eglInitialize");
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1)
        return fail("eglChooseConfig");
    EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)vexGLGetNativeWindow(), NULL);
    if (surface == EGL_NO_SURFACE) return fail("eglCreateWindowSurface");
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
    if (!eglMakeCurrent(display, surface, surface, context)) return fail("eglMakeCurrent");
    glClearColor(GLCPU_GL_R / 255.0f, GLCPU_GL_G / 255.0f, GLCPU_GL_B / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!eglSwapBuffers(display, surface)) return fail("eglSwapBuffers");
    stage("gl");
    hold(GLCPU_HOLD_MS);
    if (!eglDestroySurface(display, surface)) return fail("eglDestroySurface");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
        return fail("eglMakeCurrent with no context");
    if (!eglTerminate(display)) return fail("eglTerminate");
    return 0;
}

int main(void)
{
    if (vexSurfaceSetup(GLCPU_PIXEL_TYPE, 0, NULL, 0) != 0) {
        printf("glcpu: setup failed, error %ld\n", (long)vexSurfaceGetError());
        return 1;
    }
    if (showCpu(GLCPU_CPU1_R, GLCPU_CPU1_G, GLCPU_CPU1_B)) return 1;
    stage("cpu 1");
    hold(GLCPU_HOLD_MS);
    if (showGl()) return 1;
    if (showCpu(GLCPU_CPU2_R, GLCPU_CPU2_G, GLCPU_CPU2_B)) return 1;
    stage("cpu 2");
    hold(GLCPU_HOLD_MS);
    return 0;
}
