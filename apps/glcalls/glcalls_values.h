/* The values the glcalls image passes, shared with its test. Signs, a
   negative zero, a denormal and the ends of the float range show any
   conversion that rounds or drops bits. */
#ifndef GLCALLS_VALUES_H
#define GLCALLS_VALUES_H

#define GLCALLS_PROBE "glcallsprobe"

#define GLCALLS_CLEAR 0.25f, 0.5f, 0.75f, 1.0f
#define GLCALLS_UNIFORM 7, -1.5f, 2.25f, 1.0e-40f, 3.0e38f
#define GLCALLS_FRUSTUM -1.0f, 1.0f, -0.75f, 0.75f, 0.5f, 100.0f
#define GLCALLS_ATTRIB 3u, 0.125f, -0.0f, 65504.0f, 0.33333334f

#endif
