/* Reading back what the loader starts an image with. Each value is checked
   against the length it states, so a setting left over from elsewhere can
   neither add to an argument nor cut it short unnoticed. */
#include "launch.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vex/vex.h"

/* Arguments or variables beyond this are taken for a broken count. */
#define LAUNCH_MAX_ITEMS 65536
/* The configuration's lookups give at most this many bytes. */
#define SETTING_SIZE 256

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* Decodes text onto out from *held up to want bytes; 0 when it is well
   formed and does not go past want. */
static int decodePiece(const char *text, char *out, unsigned long *held, unsigned long want)
{
    for (const char *p = text; *p; ++p) {
        int c = (unsigned char)*p;
        if (c == '%') {
            int hi = hexDigit(p[1]);
            int lo = hi < 0 ? -1 : hexDigit(p[2]);
            if (lo < 0) return 1;
            c = hi * 16 + lo;
            p += 2;
        }
        if (c == 0 || *held >= want) return 1;
        out[(*held)++] = (char)c;
    }
    return 0;
}

char *_vexLaunchValue(const char *group, const char *key)
{
    char setting[SETTING_SIZE];
    if (vexConfigGetString(group, key, setting) != 0) return 0;
    const char *p = setting;
    unsigned long want = 0;
    if (*p < '0' || *p > '9') return 0;
    while (*p >= '0' && *p <= '9') {
        want = want * 10 + (unsigned long)(*p++ - '0');
        if (want > (unsigned long)INT32_MAX) return 0;
    }
    if (*p++ != ':') return 0;
    char *out = malloc(want + 1);
    if (!out) return 0;
    unsigned long held = 0;
    int bad = decodePiece(p, out, &held, want);
    /* Every further piece adds at least one byte (an empty setting does not
       exist), so this ends. */
    for (int piece = 2; !bad && held < want; ++piece) {
        char name[SETTING_SIZE];
        snprintf(name, sizeof name, "%s.%d", key, piece);
        bad = vexConfigGetString(group, name, setting) != 0 || decodePiece(setting, out, &held, want) != 0;
    }
    if (bad) {
        free(out);
        return 0;
    }
    out[held] = '\0';
    return out;
}

/* The count of a list, 0 when it is missing or makes no sense. */
static int listCount(const char *group)
{
    int32_t n = 0;
    if (vexConfigGetInt(group, "Count", &n) != 0 || n < 0 || n > LAUNCH_MAX_ITEMS) return 0;
    return (int)n;
}

static char s_defaultName[] = "app";
static char *s_fallbackArgv[] = {s_defaultName, 0};
static char *s_emptyEnvironment[] = {0};

int _vexLaunchArguments(char ***argv)
{
    int count = listCount("VexArgs");
    char **list = malloc(sizeof *list * (size_t)(count + 2));
    if (!list) {
        *argv = s_fallbackArgv;
        return 1;
    }
    list[0] = _vexLaunchValue("VexArgs", "Arg0");
    if (!list[0]) list[0] = s_defaultName;
    int argc = 1;
    for (int i = 1; i <= count; ++i) {
        char key[16];
        snprintf(key, sizeof key, "Arg%d", i);
        char *arg = _vexLaunchValue("VexArgs", key);
        if (!arg) {
            char line[96];
            snprintf(line, sizeof line, "start: argument %d of %d is missing or malformed; main gets %d\n", i, count,
                     i - 1);
            vexDebugOutputString(line);
            break;
        }
        list[argc++] = arg;
    }
    list[argc] = 0;
    *argv = list;
    return argc;
}

char **_vexLaunchEnvironment(void)
{
    int count = listCount("VexEnv");
    char **list = malloc(sizeof *list * (size_t)(count + 1));
    if (!list) return s_emptyEnvironment;
    int n = 0;
    for (int i = 1; i <= count; ++i) {
        char key[16];
        snprintf(key, sizeof key, "Var%d", i);
        char *var = _vexLaunchValue("VexEnv", key);
        /* Only NAME=value with a name is something getenv can find. */
        char *eq = var ? strchr(var, '=') : 0;
        if (!eq || eq == var) {
            free(var);
            continue;
        }
        list[n++] = var;
    }
    if (n == 0) {
        free(list);
        return s_emptyEnvironment;
    }
    list[n] = 0;
    return list;
}
