/* A file system of the image's own, and a memory manager of its own, called
   back into from inside runtime calls. Reading "story.txt" nests four levels
   deep: the image's vexFileRead, the runtime calls the image's read, which
   asks vexMalloc for a scratch block, which calls the image's allocate,
   which asks vexMallocBase. Reading "exit.txt" ends the image with exit()
   from inside its read. "open.txt" is opened and never closed: the runtime
   closes it through the image's close when the image is torn down. Before
   all this the image asks for "chain_second" to run after it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vex/vex.h"

#define EXIT_FROM_READ 12

static const char s_story[] = "once upon a time, four levels deep";

struct userFile {
    const char *name;
    uint32_t position;
    int32_t exitsOnRead;
    int32_t reportsClose;
};

static struct userFile s_files[4];

/* The manager: everything the image allocates passes here, the C library's
   own allocations included. */
static int32_t s_allocations, s_reallocations, s_frees;

static void *VEX_PCS managerAllocate(uint32_t size)
{
    ++s_allocations;
    return vexMallocBase(size);
}
static void *VEX_PCS managerReallocate(void *p, uint32_t size)
{
    ++s_reallocations;
    return vexReallocBase(p, size);
}
static void VEX_PCS managerFree(void *p)
{
    ++s_frees;
    vexFreeBase(p);
}
static const struct vexMemoryManager s_manager = {managerAllocate, managerReallocate, managerFree};

static const char *baseName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static void *VEX_PCS fsOpen(const char *path, const char *mode)
{
    if (mode[0] != 'r') return NULL;
    const char *name = baseName(path);
    if (strcmp(name, "story.txt") != 0 && strcmp(name, "exit.txt") != 0 && strcmp(name, "open.txt") != 0)
        return NULL;
    for (int i = 0; i < 4; ++i) {
        if (s_files[i].name) continue;
        s_files[i].name = strcmp(name, "story.txt") == 0 ? "story.txt" : strcmp(name, "exit.txt") == 0 ? "exit.txt" : "open.txt";
        s_files[i].position = 0;
        s_files[i].exitsOnRead = strcmp(name, "exit.txt") == 0;
        s_files[i].reportsClose = 0;
        return &s_files[i];
    }
    return NULL;
}

static uint32_t VEX_PCS fsRead(void *buffer, uint32_t size, uint32_t count, void *handle)
{
    struct userFile *f = handle;
    if (f->exitsOnRead) {
        printf("userfs: exit from inside the read\n");
        exit(EXIT_FROM_READ);
    }
    uint32_t want = size * count;
    uint32_t left = (uint32_t)sizeof s_story - 1 - f->position;
    uint32_t n = want < left ? want : left;
    /* The scratch block comes from the image's own manager, by way of the
       runtime. */
    int32_t before = s_allocations;
    char *scratch = vexMalloc((int32_t)n + 1);
    if (!scratch || s_allocations != before + 1) return 0;
    memcpy(scratch, s_story + f->position, n);
    memcpy(buffer, scratch, n);
    vexFree(scratch);
    f->position += n;
    return size ? n / size : 0;
}

static void VEX_PCS fsReserved(void) {}

static int32_t VEX_PCS fsSeek(void *handle, int32_t offset, int32_t origin)
{
    struct userFile *f = handle;
    int32_t base = origin == 0 ? 0 : origin == 1 ? (int32_t)f->position : (int32_t)sizeof s_story - 1;
    if (base + offset < 0) return 1;
    f->position = (uint32_t)(base + offset);
    return 0;
}

static int32_t VEX_PCS fsTell(void *handle) { return (int32_t)((struct userFile *)handle)->position; }

static void VEX_PCS fsClose(void *handle)
{
    struct userFile *f = handle;
    /* The runtime's own debug output: at teardown the C library has already
       been shut down by exit(). */
    if (f->reportsClose) vexDebugOutputString("userfs: the image's close ran for open.txt\n");
    f->name = NULL;
}

static void *VEX_PCS fsListDirectory(const char *path)
{
    (void)path;
    return NULL;
}
static int32_t VEX_PCS fsListNext(void *list, char *name, int32_t size)
{
    (void)list;
    (void)name;
    (void)size;
    return 1;
}
static void VEX_PCS fsListClose(void *list) { (void)list; }

static const struct vexUserFileSys s_fileSys = {
    fsOpen, fsRead, fsReserved, fsSeek, fsTell, fsClose, fsListDirectory, fsListNext, fsListClose, NULL, NULL, {0}};

int main(void)
{
    if (vexMemorySetUserMemMgr(&s_manager) != 0) {
        printf("userfs: the memory manager was refused\n");
        return 2;
    }
    if (vexFileAddUserFileSys(&s_fileSys) != 0) {
        printf("userfs: the file system was refused\n");
        return 3;
    }
    if (vexDeviceExecPushNext("chain_second", NULL, NULL) != 0) {
        printf("userfs: could not push the next image\n");
        return 4;
    }

    int32_t story = vexFileOpen("story.txt", "rb");
    if (!story) {
        printf("userfs: story.txt did not open\n");
        return 5;
    }
    char text[64];
    int32_t before = s_allocations;
    uint32_t n = vexFileRead(text, 1, (int32_t)sizeof text - 1, story);
    text[n] = '\0';
    if (n != sizeof s_story - 1 || strcmp(text, s_story) != 0 || s_allocations <= before) {
        printf("userfs: read %u bytes \"%s\", %d allocations\n", (unsigned)n, text, (int)(s_allocations - before));
        return 6;
    }
    printf("userfs: read \"%s\" through the image's allocator\n", text);
    vexFileClose(story);

    int32_t left = vexFileOpen("open.txt", "rb");
    if (!left) {
        printf("userfs: open.txt did not open\n");
        return 7;
    }
    for (int i = 0; i < 4; ++i) {
        if (s_files[i].name && strcmp(s_files[i].name, "open.txt") == 0) s_files[i].reportsClose = 1;
    }

    int32_t last = vexFileOpen("exit.txt", "rb");
    if (!last) {
        printf("userfs: exit.txt did not open\n");
        return 8;
    }
    fflush(stdout);
    vexFileRead(text, 1, 1, last);
    printf("userfs: exit came back\n");
    return 9;
}
