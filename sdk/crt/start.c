/* Start-up code of an application image. The loader enters _vex_start with
   one argument (0) on the image's own stack, after it has cleared the
   zero-initialised data; what is left is the standard streams, the
   arguments and environment the loader hands over, the C library's
   constructors, main, and ending through the runtime. */
#include <stdlib.h>

#include "vex/vex.h"
#include "launch.h"

extern int main(int argc, char **argv);
extern void __libc_init_array(void);
extern char **environ;
void _vexConsoleOpen(void);

/* The C library calls these around the constructor and destructor arrays;
   images have no crti/crtn, and an undefined name here would otherwise turn
   into an import. */
void _init(void) {}
void _fini(void) {}

__attribute__((section(".text.vexentry"), used)) int _vex_start(void *arg)
{
    (void)arg;
    /* Constructors may already print, and read their environment. */
    _vexConsoleOpen();
    environ = _vexLaunchEnvironment();
    char **argv;
    int argc = _vexLaunchArguments(&argv);
    __libc_init_array();
    /* exit runs atexit handlers and destructors, flushes stdio, and ends
       through _exit; it never comes back. */
    exit(main(argc, argv));
}
