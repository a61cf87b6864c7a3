// The runtime's memory: OS memory, guarded and code blocks, the loader heap,
// and the eight application heaps with each thread's current heap and memory
// manager. The application's side (vexMalloc, vexMallocBase, vexMemoryGetInt,
// ...) is declared in exports_decl.h with the rest of the export table.
//
// Failures show a message through vexMemoryShow (the debug module's error
// dialog) unless the heap asks for silence, and record an error code of
// module 9.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vex/types.h"

struct DL_Malloc;
struct vexStackAllocator;
struct vexThreadMutex_platform;

constexpr uint32_t kVexHeapCount = 8;

// Heap flags, from the words of "MemFlags%d".
enum vexHeapFlag : uint32_t {
    VEX_HEAP_NO_MSG_ON_FAIL = 1,       // failures return null or an error, silently
    VEX_HEAP_USE_STACK_ALLOCATOR = 2,  // a last-in, first-out heap
    VEX_HEAP_INACTIVE = 4,             // not created at start-up; set again when destroyed
    VEX_HEAP_OS_DIRECT = 8,            // owns no memory: allocations go to OS memory
};

// The module's own error codes (1 and 5 are the shared ones of device/error.h).
enum vexMemoryErrorCode : int32_t {
    VEX_MEMORY_ERR_FOREIGN_POINTER = 1000,  // a pointer that belongs to no heap
    VEX_MEMORY_ERR_NO_MEMORY = 1001,        // an allocation or heap creation found no memory
    VEX_MEMORY_ERR_HEAP_STATE = 1002,       // not created, already created, not empty
};

// One application heap. A heap is absent (no block), live (block and one of
// the two allocators) or, with OS_DIRECT, a pass-through without a block.
struct vexHeapRecord {
    int32_t size;  // configured bytes, a multiple of 4; 0: no heap
    void *block;   // its guarded block
    uint32_t flags;
    DL_Malloc *allocator;
    vexStackAllocator *stack;
};

// A guarded block: one inaccessible page on each side of the data pages.
struct vexGuardedBlock {
    uint8_t *start;  // the first guard page
    uint32_t size;   // both guard pages included
    char *name;      // a copy
    vexGuardedBlock *next;
};

struct vexMemoryGlobalsRecord {
    std::atomic<DL_Malloc *> loaderHeap;  // null until bootstrap
    vexThreadMutex_platform *loaderLock;
    vexHeapRecord heaps[kVexHeapCount];
    int32_t noMessage;  // "MemNoMsgOnFail"
    int32_t heapTotal;  // bytes of every heap created so far, never decreased
    // Set by any failed OS allocation, from any thread; the loader stops
    // reading configuration once it is set.
    std::atomic<uint8_t> outOfMemory;
    uint32_t threadKey;  // finds the calling thread's vexMemoryTLSRecord
    vexGuardedBlock *guarded;  // in order of allocation
};
extern vexMemoryGlobalsRecord vexMemoryGlobals;

// A thread's memory record.
struct vexMemoryTLSRecord {
    int32_t currentHeap;
    vexMemoryAllocFunc allocate;
    vexMemoryReallocFunc reallocate;
    vexMemoryFreeFunc free;
};

// ---------------------------------------------------------------------------
// OS memory: the C library's allocator, for the runtime's growable records.
// show: when non-zero, a failure shows the out-of-memory message. Every
// failure sets the out-of-memory mark; a negative size fails.
void *vexMallocOS(int32_t size, int32_t show);
void *vexReallocOS(void *ptr, int32_t size, int32_t show);
void vexFreeOS(void *ptr);

// The functions OS memory calls, so that tests can make the OS refuse.
struct vexMemoryOSFunctions {
    void *(*allocate)(size_t size);
    void *(*reallocate)(void *ptr, size_t size);
    void (*release)(void *ptr);
};
extern vexMemoryOSFunctions g_MemoryOS;  // malloc, realloc, free

// Shows a message of the module (at most 511 characters) and stops in an
// attached debugger.
void vexMemoryShow(const char *format, ...) __attribute__((format(printf, 1, 2)));
// OS memory reports failures through this pointer rather than calling
// vexMemoryShow, because the thread primitives' tests link os_memory.cpp
// without the rest of the runtime. vexMemoryBootstrap sets it; until then a
// failure only sets the mark.
extern void (*g_MemoryReport)(const char *format, ...);

// ---------------------------------------------------------------------------
// Guarded blocks: whole pages with an inaccessible page before and after,
// each recorded under a name ("heap%d", "Stack", "Surface", "Code", ...).
// The result is the first data page, or null (message when show is set).
void *vexMallocOSGuarded(int32_t size, const char *name, int32_t show);
// Only the exact pointer vexMallocOSGuarded returned frees a block; any other
// shows a message and frees nothing. Null does nothing.
void vexFreeOSGuarded(void *ptr);
// A guarded block named "Code" whose data pages are readable, writable and
// executable.
void *vexMallocOSCode(int32_t size);
void vexFreeOSCode(void *ptr);
// access: bit 0 read, bit 1 write, bit 2 execute. 0, or 1 when address or
// length is 0 (or the length negative) or the platform refuses.
vexResult vexMemoryProtect(void *address, int32_t length, int32_t access);

// ---------------------------------------------------------------------------
// The loader heap: the runtime's own small records, guarded by the loader
// lock, grown by OS segments when its first 30000 bytes are used up.

constexpr uint32_t kVexLoaderHeapSize = 30000;

// Creates the loader heap, the loader lock and the thread key once; 0, or 1
// when any of them cannot be had. The loader calls it before anything else;
// the loader heap's functions call it too, so early users never find it
// missing.
vexResult vexMemoryBootstrap();
// Gives back the loader heap and its segments, the lock and the key, and
// clears the module's record.
void vexMemoryFinalise();

// Zero-filled; null (with a message) when there is no memory.
void *vexMallocLoader(uint32_t size);
// Null when ptr is not a live block of the loader heap or there is no memory
// (the block is then untouched); a null ptr allocates.
void *vexReallocLoader(void *ptr, uint32_t size);
// Null and pointers that are not live blocks of the loader heap are ignored.
void vexFreeLoader(void *ptr);

// ---------------------------------------------------------------------------
// Application heaps.

// Where the heap settings come from: vexConfigGetInt2, vexConfigGetString2
// and vexConfigGetBool, or a test's own settings.
struct vexMemoryConfigSeams {
    vexResult (*getInt2)(const char *group1, const char *group2, const char *key, int32_t *result);
    vexResult (*getString2)(const char *group1, const char *group2, const char *key, char *result);
    vexBool (*getBool)(const char *key, vexBool defaultValue);
};
extern vexMemoryConfigSeams g_MemoryConfig;

// The largest configured size: the block must still fit a 32-bit size.
constexpr int32_t kVexHeapSizeLimit = 0x7FFFFFFC;
constexpr int32_t kVexHeap0DefaultSize = 3145728;
constexpr int32_t kVexHeap7DefaultSize = 51200;

// Reads a "MemFlags%d" value: words separated by runs of "," and "|", each
// compared without regard to case with the flag names. Each other word is
// handed to unknown (null: ignored). The flags named.
uint32_t vexMemoryParseHeapFlags(const char *text, void (*unknown)(const char *word, void *context),
                                 void *context);

// Creates heap n (0 on success). show: whether a failure shows its message.
vexResult vexMemoryHeapCreate_internal(uint32_t heap, int32_t show);
// Free bytes and largest free block of a heap; 0 for a heap without an
// allocator or a number above 7. The largest free block merges the fast bins
// first.
int32_t vexMemoryGetFree(uint32_t heap);
int32_t vexMemoryGetLFB(uint32_t heap);
// Gives back every block that OS_DIRECT heaps handed out (module end).
void vexMemoryReleaseOSDirect();

// ---------------------------------------------------------------------------
// Threads and memory managers.

// Gives the calling thread its record: heap 0 and the default manager. A
// thread that already has one keeps it, reset.
void vexMemoryInitTLS();
void vexMemoryTermTLS();
// Null for a thread without a record.
vexMemoryTLSRecord *vexMemoryGetTLS();
// The calling thread's current heap; 0 for a thread without a record.
uint32_t vexMemoryCurrentHeap();
// Makes vexMallocBase, vexReallocBase and vexFreeBase the calling thread's
// manager, each as a veneer the application can call; error 1 (priority 2)
// and nothing changes when a veneer cannot be had.
void vexMemoryInstallDefault();

// How managers are called and the defaults published, so tests can watch:
// invoke calls the manager's function (by default as a callback, through
// vexCallbacksInvoke), veneer gives an address the application may call
// instead of fn (by default a dynamic veneer).
struct vexMemoryCallSeams {
    void *(*invokeAllocate)(vexMemoryAllocFunc fn, uint32_t size);
    void *(*invokeReallocate)(vexMemoryReallocFunc fn, void *ptr, uint32_t size);
    void (*invokeFree)(vexMemoryFreeFunc fn, void *ptr);
    void *(*veneer)(void *fn, int32_t resultSize, int32_t fast, int32_t noLock);
};
extern vexMemoryCallSeams g_MemoryCalls;

// ---------------------------------------------------------------------------
// Platform layer.

uint32_t vexMemoryPageSize_platform();
// Readable and writable zeroed pages, or null.
void *vexMemoryMapPages_platform(uint32_t bytes);
void vexMemoryUnmapPages_platform(void *start, uint32_t bytes);
// 0, or 1 when the platform refuses.
int32_t vexMemoryProtect_platform(void *address, int32_t length, int32_t access);
void vexMemoryDebugBreak_platform();
