/* Input as an application sees it. The image registers the key, character,
   button, motion, touch and touch-motion callbacks, asks for characters,
   starts the accelerometer and then runs frames until a quit is asked for:
   each frame it updates the keyboard and the pointer, writes what it polls
   when that changed since the frame before, and shows the surface. Every
   line goes to standard error:

     cb key CODE PRESSED              a callback, when it runs
     cb char 0xHHHH
     cb button B PRESSED X Y
     cb motion X Y
     cb touch SLOT PRESSED X Y
     cb touchmove SLOT X Y
     poll keys CODE=STATE...          the frame's state, when it changed
     poll chars 0xHHHH...             characters taken from the queue
     poll pointer STATE X Y
     poll touch SLOT=STATE@X,Y...     slots 1-9 that are not idle
     poll accel X Y Z

   The first argument, if any, is the blit direction the surface is set up
   with (0-3). Without a sensor it says "input: no accelerometer" and polls
   none. The image ends with 0 after the quit, 1 when a callback or
   characters are refused. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vex/vex.h"

struct Line {
    char text[512];
};

static int32_t VEX_PCS onKey(void *data, void *user)
{
    (void)user;
    const int32_t *d = data;
    fprintf(stderr, "cb key %ld %ld\n", (long)d[0], (long)d[1]);
    return 0;
}

static int32_t VEX_PCS onChar(void *data, void *user)
{
    (void)user;
    uint16_t ch;
    memcpy(&ch, data, sizeof ch);
    fprintf(stderr, "cb char 0x%04x\n", ch);
    return 0;
}

static int32_t VEX_PCS onButton(void *data, void *user)
{
    (void)user;
    const int32_t *d = data;
    fprintf(stderr, "cb button %ld %ld %ld %ld\n", (long)d[0], (long)d[1], (long)d[2], (long)d[3]);
    return 0;
}

static int32_t VEX_PCS onMotion(void *data, void *user)
{
    (void)user;
    const int32_t *d = data;
    fprintf(stderr, "cb motion %ld %ld\n", (long)d[0], (long)d[1]);
    return 0;
}

static int32_t VEX_PCS onTouch(void *data, void *user)
{
    (void)user;
    const int32_t *d = data;
    fprintf(stderr, "cb touch %ld %ld %ld %ld\n", (long)d[0], (long)d[1], (long)d[2], (long)d[3]);
    return 0;
}

static int32_t VEX_PCS onTouchMove(void *data, void *user)
{
    (void)user;
    const int32_t *d = data;
    fprintf(stderr, "cb touchmove %ld %ld %ld\n", (long)d[0], (long)d[1], (long)d[2]);
    return 0;
}

/* Appends printf-style text to a line, never past its end. */
static void add(struct Line *l, const char *format, long a, long b, long c, long d)
{
    size_t used = strlen(l->text);
    if (used + 1 >= sizeof l->text) return;
    snprintf(l->text + used, sizeof l->text - used, format, a, b, c, d);
}

/* Writes "poll NAME..." when it differs from what the frame before wrote. */
static void report(struct Line *now, struct Line *before)
{
    if (strcmp(now->text, before->text) == 0) return;
    fprintf(stderr, "poll %s\n", now->text);
    *before = *now;
}

static struct Line s_keys, s_pointer, s_touch, s_accel;
static int s_haveAccel;

static void pollFrame(void)
{
    struct Line keys = {"keys"}, chars = {"chars"}, pointer = {"pointer"}, touch = {"touch"}, accel = {"accel"};
    for (int32_t code = 1; code <= 210; ++code) {
        const int32_t state = vexKeyboardGetState(code);
        if (state != 0) add(&keys, " %ld=%ld", code, state, 0, 0);
    }
    report(&keys, &s_keys);

    int any = 0;
    for (uint16_t ch; (ch = vexKeyboardGetChar()) != 0xFFFF; any = 1) add(&chars, " 0x%04lx", ch, 0, 0, 0);
    if (any) fprintf(stderr, "poll %s\n", chars.text);

    add(&pointer, " %ld %ld %ld", vexPointerGetState(0), vexPointerGetX(), vexPointerGetY(), 0);
    report(&pointer, &s_pointer);

    for (int32_t slot = 1; slot <= 9; ++slot) {
        const int32_t state = vexPointerGetTouchState(slot);
        if (state != 0)
            add(&touch, " %ld=%ld@%ld,%ld", slot, state, vexPointerGetTouchX(slot), vexPointerGetTouchY(slot));
    }
    report(&touch, &s_touch);

    if (!s_haveAccel) return;
    add(&accel, " %ld %ld %ld", vexAccelerometerGetX(), vexAccelerometerGetY(), vexAccelerometerGetZ(), 0);
    report(&accel, &s_accel);
}

int main(int argc, char **argv)
{
    const int32_t direction = argc > 1 ? atoi(argv[1]) : 0;
    if (vexSurfaceSetup(0x422, 0, NULL, direction) != 0) {
        fprintf(stderr, "input: the surface was refused\n");
        return 1;
    }
    int32_t refused = 0;
    refused |= vexKeyboardRegister(0, onKey, NULL);
    refused |= vexKeyboardRegister(1, onChar, NULL);
    refused |= vexPointerRegister(0, onButton, NULL);
    refused |= vexPointerRegister(1, onMotion, NULL);
    refused |= vexPointerRegister(2, onTouch, NULL);
    refused |= vexPointerRegister(3, onTouchMove, NULL);
    refused |= vexKeyboardSetInt(4, 1);
    if (refused) {
        fprintf(stderr, "input: a callback or characters were refused\n");
        return 1;
    }
    /* A machine without a sensor has no accelerometer to poll. */
    s_haveAccel = vexAccelerometerStart() == 0;
    if (!s_haveAccel) fprintf(stderr, "input: no accelerometer\n");
    fprintf(stderr, "input: surface %ldx%ld turned %ld\n", (long)vexSurfaceGetInt(0), (long)vexSurfaceGetInt(1),
            (long)direction);
    while (!vexDeviceCheckQuitRequest()) {
        vexKeyboardUpdate();
        vexPointerUpdate();
        pollFrame();
        vexSurfaceShow();
        vexDeviceYield(10);
    }
    if (s_haveAccel) vexAccelerometerStop();
    fprintf(stderr, "input: quit\n");
    return 0;
}
