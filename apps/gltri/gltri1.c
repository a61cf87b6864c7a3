/* The gltri picture through OpenGL ES 1.1: the same clear colour, and the
   same triangle in one colour drawn from a vertex array with the fixed
   pipeline's identity matrices, so its corners are device coordinates as
   they are for the shader version. Its configuration asks for the version 1
   libraries. Prints what it got from EGL, as gltri does. */
#include <stdio.h>

#include "vex/vex.h"
#include "vex/gl.h"
#include "gltri_colours.h"

static int fail(const char *what)
{
    printf("gltri1: %s failed, EGL error 0x%04x, GL error 0x%04x\n", what, (unsigned)eglGetError(),
           (unsigned)glGetError());
    return 1;
}

int main(void)
{
    static const EGLint configAttributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                              EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    static const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    static const GLfloat corners[] = {GLTRI_CORNERS};
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLConfig config;
    EGLint configs = 0, surfaceType = 0, width = 0, height = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) return fail("eglInitialize");
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1)
        return fail("eglChooseConfig");
    eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &surfaceType);
    EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)vexGLGetNativeWindow(), NULL);
    if (surface == EGL_NO_SURFACE) return fail("eglCreateWindowSurface");
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
    if (!eglMakeCurrent(display, surface, surface, context)) return fail("eglMakeCurrent");
    eglQuerySurface(display, surface, EGL_WIDTH, &width);
    eglQuerySurface(display, surface, EGL_HEIGHT, &height);
    printf("gltri1: window %dx%d, window config %s\n", (int)width, (int)height,
           (surfaceType & EGL_WINDOW_BIT) ? "yes" : "no");

    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glColor4f(GLTRI_FILL_R / 255.0f, GLTRI_FILL_G / 255.0f, GLTRI_FILL_B / 255.0f, 1.0f);
    if (glGetError() != GL_NO_ERROR) return fail("the vertex array");

    for (int frame = 0; frame < GLTRI_FRAMES; ++frame) {
        glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (!eglSwapBuffers(display, surface)) return fail("eglSwapBuffers");
    }
    printf("gltri1: %d frames\n", GLTRI_FRAMES);
    return 0;
}
