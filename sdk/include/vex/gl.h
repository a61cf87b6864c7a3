/* OpenGL ES 1.1 and 2.0 and EGL, as the runtime exports them. The native
   window and display are whatever the runtime hands out, so their types are
   kept opaque. */
#ifndef VEX_GL_H
#define VEX_GL_H

#ifndef EGL_NO_PLATFORM_SPECIFIC_TYPES
#define EGL_NO_PLATFORM_SPECIFIC_TYPES 1
#endif
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES2/gl2.h>

#endif
