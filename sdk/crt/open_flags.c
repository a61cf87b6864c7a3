/* The open(2) flags carried out with the runtime's file modes. */
#include "open_flags.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "vex/vex.h"

struct _vexOpenPlan _vexOpenPlanFor(int flags, int exists)
{
    struct _vexOpenPlan plan = {0, NULL, NULL};
    const int access = flags & O_ACCMODE;
    const int create = (flags & O_CREAT) != 0;
    const int empty = (flags & O_TRUNC) != 0 && access != O_RDONLY; /* reading never empties */
    const int append = (flags & O_APPEND) != 0 && access != O_RDONLY;
    const int readable = access != O_WRONLY;

    if (create && (flags & O_EXCL) && exists) {
        plan.error = EEXIST;
        return plan;
    }
    if (!create && !exists) {
        plan.error = ENOENT;
        return plan;
    }
    if (access == O_RDONLY) {
        plan.mode = "rb";
        if (!exists) plan.prepare = "wb"; /* create it empty, then read it */
        return plan;
    }
    if (append) {
        plan.mode = readable ? "a+b" : "ab";
        if (empty && exists) plan.prepare = "wb"; /* empty it, then append */
        return plan;
    }
    if (empty || !exists) {
        plan.mode = readable ? "w+b" : "wb";
        return plan;
    }
    /* An existing file, written in place: writing alone has no mode that
       keeps the data, so it reads too. */
    plan.mode = "r+b";
    return plan;
}

static int sameMode(const char *a, const char *b) { return a == b || (a && b && strcmp(a, b) == 0); }

int _vexOpenNeedsExistence(int flags)
{
    struct _vexOpenPlan there = _vexOpenPlanFor(flags, 1);
    struct _vexOpenPlan missing = _vexOpenPlanFor(flags, 0);
    if (!(flags & O_CREAT) && !there.error && !there.prepare && there.mode[0] == 'r') return 0;
    return there.error != missing.error || !sameMode(there.prepare, missing.prepare) ||
           !sameMode(there.mode, missing.mode);
}

/* The errno of an open the runtime refused. */
static int refusal(const char *path) { return vexFileCheckExists(path) ? EACCES : ENOENT; }

int _vexOpenFile(const char *path, int flags, int *error)
{
    if (!path) {
        *error = EFAULT;
        return -1;
    }
    const int exists = _vexOpenNeedsExistence(flags) ? vexFileCheckExists(path) != 0 : 1;
    struct _vexOpenPlan plan = _vexOpenPlanFor(flags, exists);
    if (plan.error) {
        *error = plan.error;
        return -1;
    }
    if (plan.prepare) {
        int32_t h = vexFileOpen(path, plan.prepare);
        if (h == 0) {
            *error = refusal(path);
            return -1;
        }
        vexFileClose(h);
    }
    int32_t h = vexFileOpen(path, plan.mode);
    if (h == 0) {
        *error = refusal(path);
        return -1;
    }
    return h;
}
