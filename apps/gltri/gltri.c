/* One triangle through OpenGL ES 2.0 on the runtime's window: a clear
   colour, a triangle of another drawn by the smallest shaders that can, a
   few frames swapped, then the end. Prints what it got from EGL. */
#include <stdio.h>

#include "vex/vex.h"
#include "vex/gl.h"
#include "gltri_colours.h"

static const char kVertex[] =
    "attribute vec2 corner;\n"
    "void main() { gl_Position = vec4(corner, 0.0, 1.0); }\n";
static const char kFragment[] =
    "precision mediump float;\n"
    "uniform vec4 fill;\n"
    "void main() { gl_FragColor = fill; }\n";

static GLuint compile(GLenum type, const char *source)
{
    GLuint shader = glCreateShader(type);
    GLint ok = 0;
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

static int fail(const char *what)
{
    printf("gltri: %s failed, EGL error 0x%04x, GL error 0x%04x\n", what, (unsigned)eglGetError(),
           (unsigned)glGetError());
    return 1;
}

int main(void)
{
    static const EGLint configAttributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                              EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    static const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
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
    printf("gltri: window %dx%d, window config %s\n", (int)width, (int)height,
           (surfaceType & EGL_WINDOW_BIT) ? "yes" : "no");

    GLuint vertex = compile(GL_VERTEX_SHADER, kVertex), fragment = compile(GL_FRAGMENT_SHADER, kFragment);
    if (!vertex || !fragment) return fail("compiling the shaders");
    GLuint program = glCreateProgram();
    GLint linked = 0;
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "corner");
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return fail("linking the program");
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "fill"), GLTRI_FILL_R / 255.0f, GLTRI_FILL_G / 255.0f,
                GLTRI_FILL_B / 255.0f, 1.0f);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    glEnableVertexAttribArray(0);

    for (int frame = 0; frame < GLTRI_FRAMES; ++frame) {
        glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (!eglSwapBuffers(display, surface)) return fail("eglSwapBuffers");
    }
    printf("gltri: %d frames\n", GLTRI_FRAMES);
    return 0;
}
