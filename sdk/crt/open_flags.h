/* open(2) over the runtime's file modes ("r", "r+", "w", "w+", "a", "a+",
   always binary). Each flag combination keeps the data a POSIX open keeps:
   no mode empties a file unless O_TRUNC asks, none creates one unless
   O_CREAT does, and a missing file without O_CREAT is ENOENT. */
#ifndef VEX_SDK_OPEN_FLAGS_H
#define VEX_SDK_OPEN_FLAGS_H

/* What to do for one flag combination on a file that exists or not. */
struct _vexOpenPlan {
    int error;           /* non-zero: fail with this errno and open nothing */
    const char *prepare; /* when set: open with this mode and close at once
                            first, which creates or empties the file */
    const char *mode;    /* the mode of the handle that open returns */
};

struct _vexOpenPlan _vexOpenPlanFor(int flags, int exists);

/* Non-zero when the plan for flags cannot be chosen without knowing whether
   the file exists. Opens of existing files only ("r", "r+" without O_CREAT)
   need no question: they fail by themselves on a missing file. */
int _vexOpenNeedsExistence(int flags);

/* Opens path as open(2) would: a runtime handle, or -1 with *error set to
   the errno. O_EXCL is a check before the creation, not one atomic step. */
int _vexOpenFile(const char *path, int flags, int *error);

#endif
