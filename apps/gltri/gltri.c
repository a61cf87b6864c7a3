/* One triangle through OpenGL ES 2.0 on the runtime's window: a clear
   colour, a triangle of another drawn by the smallest shaders that can, a
   few frames swapped, then the end. Prints what it got from EGL.

   Built with GLTRI_TURN (the gltri_turn image) it asks for a portrait lock
   after its second frame, which turns the landscape window a quarter, and
   keeps drawing, each frame on the window's size at the time, yielding
   between frames, until two frames after the swap that brought the new
   size. It counts the GL and device pause and unpause callbacks and the
   screen-size callbacks, and prints them with what that swap returned:

     gltri: turn: gl pause 1 unpause 1, device pause 0 unpause 0
     gltri: turn: size 48x64, the swap that brought it returned 1
     gltri: turn: 5 swaps, the last 2 at 48x64

   Built with GLTRI_FOCUS (the gltri_focus image, whose configuration has GL
   suspend with the application) it counts the same pause and unpause
   callbacks while it draws, yielding between frames, until it has seen GL's
   unpause; then it draws one frame more, checks that the context current is
   still the one it made, and prints:

     gltri: focus: gl pause 1 unpause 1, device pause 1 unpause 1
     gltri: focus: the context current is the one made: yes
     gltri: focus: 7 swaps, the last after the resume returned 1

   Built with GLTRI_CHAIN (the gltri_chain image) it counts its runs in
   gltri_chain.txt, draws one frame, and asks for itself again until it has
   run GLTRI_CHAIN_RUNS times, ending with 2 until then and with 9 at the
   last. It leaves its display, context and surface to the runtime.

   Built with GLTRI_OTHER_WINDOW (the gltri_other image) it first asks for a
   window surface on windows that are not the runtime's, says what it got,
   then draws as gltri does:

     gltri_other: other window 1: no surface
*/
#include <stdint.h>
#include <stdio.h>

#include "vex/vex.h"
#include "vex/gl.h"
#include "gltri_colours.h"
#include "gltri_egl.h"

#ifdef GLTRI_OTHER_WINDOW
#define GLTRI_NAME "gltri_other"
#else
#define GLTRI_NAME "gltri"
#endif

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

#if defined(GLTRI_TURN) || defined(GLTRI_FOCUS)
#ifdef GLTRI_TURN
/* After this many frames drawn the image asks for the portrait lock. */
#define GLTRI_TURN_AFTER 2
/* Frames drawn after the swap that brought the new size. */
#define GLTRI_FRAMES_AFTER_TURN 2
/* No turn in this many frames is a failure. */
#define GLTRI_MOST_FRAMES 2000
#else
/* No resume in this many frames is a failure. */
#define GLTRI_MOST_FRAMES 3000
#endif

enum { GL_PAUSE, GL_UNPAUSE, DEVICE_PAUSE, DEVICE_UNPAUSE, SIZES, COUNTS };
static volatile int32_t s_counts[COUNTS];
static volatile int32_t s_sizeWidth, s_sizeHeight;

static int32_t VEX_PCS onCount(void *eventData, void *user)
{
    (void)eventData;
    ++s_counts[(int32_t)(intptr_t)user];
    return 0;
}

/* The screen-size callback's data: a flag and padding, then the
   application surface's width and height. */
static int32_t VEX_PCS onSize(void *eventData, void *user)
{
    const int32_t *words = eventData;
    (void)user;
    s_sizeWidth = words[1];
    s_sizeHeight = words[2];
    ++s_counts[SIZES];
    return 0;
}

static int registerCallbacks(void)
{
    return vexGLRegister(0, onCount, (void *)(intptr_t)GL_PAUSE) != 0 ||
           vexGLRegister(1, onCount, (void *)(intptr_t)GL_UNPAUSE) != 0 ||
           vexDeviceRegister(0, onCount, (void *)(intptr_t)DEVICE_PAUSE) != 0 ||
           vexDeviceRegister(1, onCount, (void *)(intptr_t)DEVICE_UNPAUSE) != 0 ||
           vexSurfaceRegister(1, onSize, NULL) != 0;
}
#endif

static int fail(const char *what) { return gltriFail(GLTRI_NAME, what); }

int main(void)
{
    static const GLfloat corners[] = {GLTRI_CORNERS};
    struct GltriEgl egl;
    if (gltriChooseConfig(GLTRI_NAME, EGL_OPENGL_ES2_BIT, &egl)) return 1;
    EGLDisplay display = egl.display;
    EGLConfig config = egl.config;
#ifdef GLTRI_OTHER_WINDOW
    {
        /* One of the image's own addresses, and a small number. */
        const EGLNativeWindowType others[] = {(EGLNativeWindowType)&config, (EGLNativeWindowType)16};
        for (int i = 0; i < (int)(sizeof others / sizeof others[0]); ++i) {
            const EGLSurface other = eglCreateWindowSurface(display, config, others[i], NULL);
            printf(GLTRI_NAME ": other window %d: %s\n", i + 1, other == EGL_NO_SURFACE ? "no surface" : "a surface");
        }
    }
#endif
    if (gltriMakeCurrent(GLTRI_NAME, 2, &egl)) return 1;
    EGLSurface surface = egl.surface;
    EGLContext context = egl.context;
    EGLint width = 0, height = 0;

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

#if defined(GLTRI_CHAIN)
    int runs = 0;
    FILE *f = fopen("gltri_chain.txt", "r");
    if (f) {
        if (fscanf(f, "%d", &runs) != 1) runs = 0;
        fclose(f);
    }
    ++runs;
    f = fopen("gltri_chain.txt", "w");
    if (!f) return fail("writing gltri_chain.txt");
    fprintf(f, "%d\n", runs);
    fclose(f);
    glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (!eglSwapBuffers(display, surface)) return fail("eglSwapBuffers");
    printf("gltri: chain: run %d drew its frame\n", runs);
    if (runs < GLTRI_CHAIN_RUNS) {
        if (vexDeviceExecPushNext(NULL, NULL, NULL) != 0) return fail("asking for the next run");
        return 2;
    }
    return 9;
#elif defined(GLTRI_FOCUS)
    if (registerCallbacks()) return fail("registering the callbacks");
    int32_t swaps = 0;
    while (s_counts[GL_UNPAUSE] == 0) {
        if (swaps == GLTRI_MOST_FRAMES) return fail("waiting for the resume");
        glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (!eglSwapBuffers(display, surface)) return fail("eglSwapBuffers");
        ++swaps;
        vexDeviceYield(10);
    }
    const EGLContext current = eglGetCurrentContext();
    glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const EGLBoolean swapped = eglSwapBuffers(display, surface);
    ++swaps;
    printf("gltri: focus: gl pause %d unpause %d, device pause %d unpause %d\n", (int)s_counts[GL_PAUSE],
           (int)s_counts[GL_UNPAUSE], (int)s_counts[DEVICE_PAUSE], (int)s_counts[DEVICE_UNPAUSE]);
    printf("gltri: focus: the context current is the one made: %s\n", current == context ? "yes" : "no");
    printf("gltri: focus: %d swaps, the last after the resume returned %d\n", (int)swaps, (int)swapped);
#elif !defined(GLTRI_TURN)
    for (int frame = 0; frame < GLTRI_FRAMES; ++frame) {
        glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (!eglSwapBuffers(display, surface)) return fail("eglSwapBuffers");
    }
    printf(GLTRI_NAME ": %d frames\n", GLTRI_FRAMES);
#else
    if (registerCallbacks()) return fail("registering the callbacks");
    int32_t swaps = 0, turnedAt = -1, turnResult = -1, afterTurn = 0;
    while (swaps < GLTRI_MOST_FRAMES && (turnedAt < 0 || afterTurn < GLTRI_FRAMES_AFTER_TURN)) {
        eglQuerySurface(display, surface, EGL_WIDTH, &width);
        eglQuerySurface(display, surface, EGL_HEIGHT, &height);
        glViewport(0, 0, width, height);
        glClearColor(GLTRI_CLEAR_R / 255.0f, GLTRI_CLEAR_G / 255.0f, GLTRI_CLEAR_B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (swaps == GLTRI_TURN_AFTER && vexSurfaceSetInt(14, 1) != 0) return fail("the portrait lock");
        const int32_t sizesBefore = s_counts[SIZES];
        const EGLBoolean swapped = eglSwapBuffers(display, surface);
        ++swaps;
        if (turnedAt >= 0) {
            if (!swapped) return fail("eglSwapBuffers");
            ++afterTurn;
        } else if (s_counts[SIZES] != sizesBefore) {
            turnedAt = swaps;
            turnResult = swapped;
        } else if (!swapped) {
            return fail("eglSwapBuffers");
        }
        vexDeviceYield(10);
    }
    if (turnedAt < 0) return fail("waiting for the turn");
    printf("gltri: turn: gl pause %d unpause %d, device pause %d unpause %d\n", (int)s_counts[GL_PAUSE],
           (int)s_counts[GL_UNPAUSE], (int)s_counts[DEVICE_PAUSE], (int)s_counts[DEVICE_UNPAUSE]);
    printf("gltri: turn: size %dx%d, the swap that brought it returned %d\n", (int)s_sizeWidth,
           (int)s_sizeHeight, (int)turnResult);
    printf("gltri: turn: %d swaps, the last %d at %dx%d\n", (int)swaps, (int)afterTurn, (int)width,
           (int)height);
#endif
    return 0;
}
