/* GL calls with floats in every position the base procedure-call standard
   puts them: four in core registers, five with an integer first, six with
   two on the stack, and a pointer result. The libraries behind them are the
   test's fakes, which log what arrives; the probe extension the test
   registers notes the thread the image runs on, which the GL calls must
   share. */
#include <stdio.h>

#include "vex/vex.h"
#include "vex/gl.h"
#include "glcalls_values.h"

struct glProbe {
    void (VEX_PCS *here)(void);
};

int main(void)
{
    struct glProbe probe;
    if (vexExtGet(GLCALLS_PROBE, &probe, sizeof probe) != 0) {
        printf("glcalls: no probe extension\n");
        return 2;
    }
    probe.here();
    glClearColor(GLCALLS_CLEAR);
    glUniform4f(GLCALLS_UNIFORM);
    glFrustumf(GLCALLS_FRUSTUM);
    glVertexAttrib4f(GLCALLS_ATTRIB);
    const GLubyte *name = glGetString(GL_VERSION);
    GLenum error = glGetError();
    printf("glcalls: %s, error 0x%04x\n", name ? (const char *)name : "(no name)", (unsigned)error);
    return name ? 0 : 1;
}
