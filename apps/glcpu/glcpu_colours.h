/* The three frames of glcpu, shared with the test that looks at them. */
#ifndef GLCPU_COLOURS_H
#define GLCPU_COLOURS_H

/* The CPU frame shown before GL takes the window. */
#define GLCPU_CPU1_R 0xC8
#define GLCPU_CPU1_G 0x28
#define GLCPU_CPU1_B 0x20
/* GL's clear colour. */
#define GLCPU_GL_R 0x20
#define GLCPU_GL_G 0xB0
#define GLCPU_GL_B 0x40
/* The CPU frame shown after GL has let the window go. */
#define GLCPU_CPU2_R 0x30
#define GLCPU_CPU2_G 0x48
#define GLCPU_CPU2_B 0xD8

#endif
