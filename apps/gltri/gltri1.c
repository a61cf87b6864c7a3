/* The gltri picture through OpenGL ES 1.1: the same clear colour, and the
   same triangle in one colour drawn from a vertex array with the fixed
   pipeline's identity matrices, so its corners are device coordinates as
   they are for the shader version. Its configuration asks for the version 1
   libraries. Prints what it got from EGL, as gltri does. */
#include <stdio.h>

#include "vex/vex.h"
#include "vex/gl.h"
#include "gltri_colours.h"
#include "gltri_egl.h"

static int fail(const char *what) { return gltriFail("gltri1", what); }

int main(void)
{
    static const GLfloat corners[] = {GLTRI_CORNERS};
    struct GltriEgl egl;
    if (gltriChooseConfig("gltri1", EGL_OPENGL_ES_BIT, &egl) || gltriMakeCurrent("gltri1", 1, &egl)) return 1;
    EGLDisplay display = egl.display;
    EGLSurface surface = egl.surface;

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
