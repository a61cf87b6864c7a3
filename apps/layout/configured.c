/* Says what its configuration holds and ends with the code it names: only
   when its embedded configuration was read does it print "embedded" and end
   with 6. */
#include <stdio.h>

#include "vex/vex.h"

int main(void)
{
    char says[256];
    if (vexConfigGetString("vex", "ConfiguredSays", says) != 0)
        snprintf(says, sizeof says, "nothing");
    printf("configuration says %s\n", says);
    int32_t code = 0;
    if (vexConfigGetInt("vex", "ConfiguredExitCode", &code) != 0)
        code = 0;
    return (int)code;
}
