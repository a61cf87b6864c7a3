/* What the loader starts an image with, read back from the configuration
   it leaves for the image: the arguments for main and the environment. */
#ifndef VEX_SDK_LAUNCH_H
#define VEX_SDK_LAUNCH_H

/* The value of [group] key in the launch form ("LENGTH:TEXT", TEXT with
   %XX escapes, continued in key.2, key.3 ... when long), decoded into
   memory from malloc and NUL-terminated; null when the setting is missing,
   malformed or stands for a NUL byte. */
char *_vexLaunchValue(const char *group, const char *key);

/* argv for main: the image's name ([VexArgs] Arg0, "app" without it), then
   Arg1 ... ArgCount, null-terminated; the count. A malformed argument ends
   the list before it (a line in the debug log says so). Never fails: without
   memory the name alone. */
int _vexLaunchArguments(char ***argv);

/* The environment: [VexEnv] Var1 ... VarCount, each "NAME=value" with a
   name, null-terminated, from malloc; without any, a shared empty list. */
char **_vexLaunchEnvironment(void);

#endif
