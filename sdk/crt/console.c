/* Console output of an image: the C library writes in pieces of any size,
   the runtime's log takes whole lines. Characters are held until their line
   feed; a line longer than the log can take is split on purpose, so nothing
   is cut off. */
#include "vex/vex.h"

#define VEX_LOG_LINE 510

static char s_line[VEX_LOG_LINE + 2];
static unsigned s_lineLen;

static void emitLine(void)
{
    s_line[s_lineLen++] = '\n';
    s_line[s_lineLen] = '\0';
    vexDebugOutputString(s_line);
    s_lineLen = 0;
}

void _vexConsoleWrite(const char *p, int len)
{
    for (int i = 0; i < len; ++i) {
        if (p[i] == '\n') {
            emitLine();
            continue;
        }
        /* Split only when the line really goes on, so a line of exactly the
           limit stays one line. */
        if (s_lineLen == VEX_LOG_LINE) emitLine();
        s_line[s_lineLen++] = p[i];
    }
}

/* Anything still waiting for its line feed goes out before the image ends. */
void _vexConsoleFlush(void)
{
    if (s_lineLen > 0) emitLine();
}
