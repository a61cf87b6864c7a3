/* A fake OpenGL ES library of version FAKE_GLES_VERSION (1 or 2): a few
   functions of the version, each logging its call. Which functions exist
   is what the tests look at: glAlphaFunc and glVertexPointer only in 1,
   glUniform4f, glVertexAttrib4f and glVertexAttribPointer only in 2. */
#include <stdint.h>

#include <GLES/gl.h>
#include <GLES2/gl2.h>

#include "fake_log.h"

void fakeGLRecord(const char *name, int argc, ...);

#define ADDRESS(p) ((double)(uintptr_t)(p))

#if FAKE_GLES_VERSION == 1
static const GLubyte kName[] = "fake OpenGL ES 1.1";

void glAlphaFunc(GLenum func, GLfloat ref) { fakeGLRecord("glAlphaFunc", 2, (double)func, (double)ref); }

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    fakeGLRecord("glVertexPointer", 4, (double)size, (double)type, (double)stride, ADDRESS(pointer));
}

void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f)
{
    fakeGLRecord("glFrustumf", 6, (double)l, (double)r, (double)b, (double)t, (double)n, (double)f);
}
#else
static const GLubyte kName[] = "fake OpenGL ES 2.0";

void glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)
{
    fakeGLRecord("glUniform4f", 5, (double)location, (double)v0, (double)v1, (double)v2, (double)v3);
}

void glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    fakeGLRecord("glVertexAttrib4f", 5, (double)index, (double)x, (double)y, (double)z, (double)w);
}

void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void *pointer)
{
    fakeGLRecord("glVertexAttribPointer", 6, (double)index, (double)size, (double)type, (double)normalized,
                 (double)stride, ADDRESS(pointer));
}

/* Not an ES 2.0 function: the fake has it so an image can pass six floats,
   two of them on the stack, through a library of either version. */
void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f)
{
    fakeGLRecord("glFrustumf", 6, (double)l, (double)r, (double)b, (double)t, (double)n, (double)f);
}
#endif

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    fakeGLRecord("glClearColor", 4, (double)red, (double)green, (double)blue, (double)alpha);
}

void glClear(GLbitfield mask) { fakeGLRecord("glClear", 1, (double)mask); }

const GLubyte *glGetString(GLenum name)
{
    fakeGLRecord("glGetString", 1, (double)name);
    return kName;
}

GLenum glGetError(void)
{
    fakeGLRecord("glGetError", 0);
    return FAKE_GL_ERROR;
}
