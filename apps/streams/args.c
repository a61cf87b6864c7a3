/* Prints what main was started with, exactly, on standard output:
     argc=N and a line feed, then each argv[i] followed by a NUL byte;
     for each argv[i] after the name, what getenv gives for it: "=" and the
     value, or "!" when it is not set, each followed by a NUL byte;
     env=N and a line feed, then each entry of environ followed by a NUL.
   With "--chain" as its first argument it prints nothing and starts itself
   again with the arguments after it, through the chained image's
   configuration, as any application can. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vex/vex.h"

extern char **environ;

static void put0(const char *s)
{
    fputs(s, stdout);
    fputc('\0', stdout);
}

/* One value in the launch form: "KEY = LENGTH:TEXT", every byte but letters
   and digits as %XX, continued in KEY.2, KEY.3 ... so no setting is longer
   than the configuration takes. */
static char *addValue(char *out, const char *key, const char *value)
{
    static const char hex[] = "0123456789ABCDEF";
    out += sprintf(out, "%s = %u:", key, (unsigned)strlen(value));
    int inPiece = 0, piece = 1;
    for (const unsigned char *p = (const unsigned char *)value; *p; ++p) {
        if (inPiece + 3 > 90) {
            out += sprintf(out, "\n%s.%d = ", key, ++piece);
            inPiece = 0;
        }
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) {
            *out++ = (char)*p;
            ++inPiece;
        } else {
            *out++ = '%';
            *out++ = hex[*p >> 4];
            *out++ = hex[*p & 15];
            inPiece += 3;
        }
    }
    *out++ = '\n';
    *out = '\0';
    return out;
}

static int chain(int count, char **args)
{
    size_t size = 64;
    for (int i = 0; i < count; ++i) size += 32 + strlen(args[i]) * 4;
    char *text = malloc(size);
    if (!text) return 3;
    char *at = text + sprintf(text, "[VexArgs]\nCount = %d\n", count);
    for (int i = 0; i < count; ++i) {
        char key[16];
        sprintf(key, "Arg%d", i + 1);
        at = addValue(at, key, args[i]);
    }
    int r = vexDeviceExecPushNext(NULL, NULL, text);
    free(text);
    return r == 0 ? 0 : 4;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "--chain") == 0) return chain(argc - 2, argv + 2);
    printf("argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) put0(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const char *v = getenv(argv[i]);
        if (v) {
            fputc('=', stdout);
            put0(v);
        } else {
            put0("!");
        }
    }
    int n = 0;
    while (environ[n]) ++n;
    printf("env=%d\n", n);
    for (int i = 0; i < n; ++i) put0(environ[i]);
    return 0;
}
