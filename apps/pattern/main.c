/* Draws the test picture and its caption in debug text for each pixel type,
   direction and text scale its configuration asks for (group "vex"), shows
   each, and prints a line per frame; first it makes the calls the surface
   module must refuse and prints what each gave back.

     PatternTypes       hex codes, such as "422 845" (default: all sixteen)
     PatternDirections  "0 1 2 3 4" (the default)
     PatternScales      "1 2" (the default)
     PatternBadCalls    1 (the default) makes the refused calls, 0 not
     PatternHoldMs      after each show, this long yielding (default 0)

   The lines: "shown TYPE DIRECTION SCALE WxH pitch P" for each frame, and
   "bad CALL: result R, error E, surface unchanged" (or what it changed to)
   for each refused call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pattern_draw.h"
#include "vex/vex.h"

#define MAX_LIST 16

static const int32_t kAllTypes[16] = {
    0x421, 0x422, 0x423, 0x426, 0x435, 0x444, 0x445, 0x447,
    0x821, 0x822, 0x823, 0x826, 0x835, 0x844, 0x845, 0x847,
};

/* The numbers of a configuration value in the given base; the default
   when the key is missing. */
static int readList(const char *key, int base, const int32_t *fallback, int count, int32_t *out)
{
    char text[256];
    if (vexConfigGetString("vex", key, text) != 0) {
        memcpy(out, fallback, (size_t)count * sizeof *out);
        return count;
    }
    int n = 0;
    char *p = text;
    while (*p && n < MAX_LIST) {
        char *end;
        long v = strtol(p, &end, base);
        if (end == p) {
            ++p;
            continue;
        }
        out[n++] = (int32_t)v;
        p = end;
    }
    return n;
}

static int32_t readInt(const char *key, int32_t fallback)
{
    int32_t v = 0;
    return vexConfigGetInt("vex", key, &v) == 0 ? v : fallback;
}

static uint32_t convert(uint8_t r, uint8_t g, uint8_t b) { return vexSurfaceConvertRGB(r, g, b); }

struct Shape {
    int32_t width, height, pitch, type;
};

static struct Shape shape(void)
{
    struct Shape s = {vexSurfaceGetInt(0), vexSurfaceGetInt(1), vexSurfaceGetInt(2), vexSurfaceGetInt(3)};
    return s;
}

/* One refused call: what it returned, the module's error, and the surface
   before and after. */
static void report(const char *call, int32_t result, const struct Shape *before)
{
    const int32_t error = vexSurfaceGetError();
    const struct Shape after = shape();
    printf("bad %s: result %ld, error %ld, ", call, (long)result, (long)error);
    if (memcmp(before, &after, sizeof after) == 0) {
        printf("surface unchanged\n");
    } else {
        printf("surface %ldx%ld pitch %ld type 0x%lx became %ldx%ld pitch %ld type 0x%lx\n", (long)before->width,
               (long)before->height, (long)before->pitch, (unsigned long)before->type, (long)after.width,
               (long)after.height, (long)after.pitch, (unsigned long)after.type);
    }
}

static void badCalls(void)
{
    if (vexSurfaceSetup(0x422, 0, NULL, 0) != 0) {
        printf("bad calls: RGB565 upright cannot be set up (error %ld)\n", (long)vexSurfaceGetError());
        return;
    }
    static const int32_t kBadTypes[3] = {0, 0x424, 0x446};
    char call[96];
    struct Shape before;
    for (int i = 0; i < 3; ++i) {
        before = shape();
        vexSurfaceGetError();
        snprintf(call, sizeof call, "vexSurfaceSetup(0x%03lx, 0, NULL, 0)", (unsigned long)kBadTypes[i]);
        report(call, vexSurfaceSetup(kBadTypes[i], 0, NULL, 0), &before);
    }
    /* A 2-byte type: a row too short, and a pitch that splits a pixel. */
    const int32_t pitches[2] = {2 * before.width - 2, 2 * before.width + 1};
    for (int i = 0; i < 2; ++i) {
        before = shape();
        vexSurfaceGetError();
        snprintf(call, sizeof call, "vexSurfaceSetup(0x422, %ld, NULL, 0)", (long)pitches[i]);
        report(call, vexSurfaceSetup(0x422, pitches[i], NULL, 0), &before);
    }
    before = shape();
    vexSurfaceGetError();
    report("vexSurfaceSetup(0x422, 0, NULL, 5)", vexSurfaceSetup(0x422, 0, NULL, 5), &before);
    static const int32_t kLocks[2] = {5, -1};
    for (int i = 0; i < 2; ++i) {
        before = shape();
        vexSurfaceGetError();
        snprintf(call, sizeof call, "vexSurfaceSetInt(14, %ld)", (long)kLocks[i]);
        report(call, vexSurfaceSetInt(14, kLocks[i]), &before);
    }
    before = shape();
    vexSurfaceGetError();
    report("vexSurfaceSetDisplayID(1)", vexSurfaceSetDisplayID(1), &before);
    before = shape();
    vexSurfaceGetError();
    report("vexSurfaceGetInt(15)", vexSurfaceGetInt(15), &before);
}

static void hold(int32_t ms)
{
    const int64_t end = vexTimerGetMs() + ms;
    while (vexTimerGetMs() < end && !vexDeviceCheckQuitRequest()) vexDeviceYield(50);
}

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    static const int32_t kAllDirections[5] = {0, 1, 2, 3, 4};
    static const int32_t kAllScales[2] = {1, 2};
    int32_t types[MAX_LIST], directions[MAX_LIST], scales[MAX_LIST];
    const int nTypes = readList("PatternTypes", 16, kAllTypes, 16, types);
    const int nDirections = readList("PatternDirections", 10, kAllDirections, 5, directions);
    const int nScales = readList("PatternScales", 10, kAllScales, 2, scales);
    const int32_t holdMs = readInt("PatternHoldMs", 0);

    if (readInt("PatternBadCalls", 1) != 0) badCalls();
    fflush(stdout);

    int failed = 0;
    for (int t = 0; t < nTypes; ++t) {
        for (int d = 0; d < nDirections; ++d) {
            for (int s = 0; s < nScales; ++s) {
                if (vexSurfaceSetup(types[t], 0, NULL, directions[d]) != 0) {
                    printf("setup %03lx %ld failed: error %ld\n", (unsigned long)types[t], (long)directions[d],
                           (long)vexSurfaceGetError());
                    ++failed;
                    continue;
                }
                const struct Shape sh = shape();
                void *base = vexSurfacePtr();
                if (!base) {
                    printf("setup %03lx %ld: no surface\n", (unsigned long)types[t], (long)directions[d]);
                    ++failed;
                    continue;
                }
                patternDraw(base, sh.width, sh.height, sh.pitch, (types[t] >> 4) & 7, convert);
                char caption[8];
                int32_t x, y;
                patternCaption(types[t], directions[d], caption);
                patternCaptionAt(sh.height, &x, &y);
                vexDebugSetInt(4, scales[s]);
                vexDebugPrint(x, y, caption, 1);
                const int32_t shown = vexSurfaceShow();
                printf("shown %03lx %ld %ld %ldx%ld pitch %ld%s\n", (unsigned long)types[t], (long)directions[d],
                       (long)scales[s], (long)sh.width, (long)sh.height, (long)sh.pitch,
                       shown == 0 ? "" : " (show failed)");
                fflush(stdout);
                if (holdMs > 0) hold(holdMs);
            }
        }
    }
    return failed ? 1 : 0;
}
