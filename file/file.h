// The file module: drives and their resolution, buffered file handles, the
// file-system back-ends and the directory operations. The exported vexFile*
// functions are declared in exports_decl.h with the rest of the export
// table; this header holds the module's records and its runtime-internal
// functions.
//
// Sizes and positions are 64-bit inside the module; the 32-bit API values
// are saturated at 0x7FFFFFFF rather than cut to their low bits.
#pragma once

#include <cstdint>

#include "file/path.h"
#include "vex/types.h"

// Error codes of the file module beyond the shared ones of device/error.h.
enum vexFileError : int32_t {
    VEX_FILE_ERR_SEEK = 6,           // the back-end's seek or size failed
    VEX_FILE_ERR_READ_ONLY = 7,      // write to a read-only file system or handle
    VEX_FILE_ERR_NOT_REGISTERED = 9, // slot not registered; also unmapped native errors
    VEX_FILE_ERR_DRIVE_UNUSABLE = 10,
    VEX_FILE_ERR_INVALID_PATH = 11,  // too long, or leaving its drive
    VEX_FILE_ERR_SHORT_WRITE = 12,
    VEX_FILE_ERR_BAD_MODE = 1000,
    VEX_FILE_ERR_EXISTS = 1001,
    VEX_FILE_ERR_NOT_EMPTY = 1002,
    VEX_FILE_ERR_ACCESS = 1003,      // read-only slot, or sharing conflict
    VEX_FILE_ERR_LIST_END = 1004,
    VEX_FILE_ERR_EOF = 1005,
};

// Open-mode access values; bit 0 marks the modes that need an existing file,
// bit 4 the writing ones.
enum vexFileAccess : int32_t {
    VEX_ACCESS_READ = 9,          // "r"
    VEX_ACCESS_READ_WRITE = 25,   // "r+"
    VEX_ACCESS_WRITE = 20,        // "w"
    VEX_ACCESS_WRITE_READ = 28,   // "w+"
    VEX_ACCESS_APPEND = 50,       // "a"
    VEX_ACCESS_APPEND_READ = 58,  // "a+"
};
constexpr bool vexFileAccessWrites(int32_t access) { return (access & 0x10) != 0; }
constexpr bool vexFileAccessAppends(int32_t access) { return (access & 0x20) != 0; }
constexpr bool vexFileAccessTruncates(int32_t access) { return access == VEX_ACCESS_WRITE || access == VEX_ACCESS_WRITE_READ; }

// Lookup flags of the resolution.
enum vexFileLookup : uint32_t {
    VEX_LOOKUP_WRITE = 0x001,
    VEX_LOOKUP_NO_USER = 0x002,
    VEX_LOOKUP_CREATE = 0x004,
    VEX_LOOKUP_DIR = 0x010,
    VEX_LOOKUP_FILE_OR_DIR = 0x020,
    VEX_LOOKUP_QUIET = 0x100,
    VEX_LOOKUP_NO_COW = 0x200,
    // The caller truncates the file on open: copy-on-write makes the parent
    // directory on ram:// but copies no contents that would be thrown away.
    VEX_LOOKUP_TRUNCATING = 0x400,
};

// Slots of the file-system table.
enum vexFileSlot : int32_t {
    VEX_SLOT_ROM = 0,
    VEX_SLOT_RAM = 1,
    VEX_SLOT_RST = 2,
    VEX_SLOT_RAW = 3,
    VEX_SLOT_TMP = 4,
    VEX_SLOT_CACHE = 5,
    VEX_SLOT_EXTRA_FIRST = 6,
    VEX_SLOT_EXTRA_LAST = 10,
    VEX_SLOT_USER_FIRST = 11,
    VEX_SLOT_USER_LAST = 14,
    VEX_SLOT_MEMORY = 15,
    VEX_SLOT_STREAM = 16,  // std://: the process's standard streams
};
constexpr int32_t kVexFileSlots = 17;
constexpr int32_t kVexFileTableSize = 32;
constexpr int32_t kVexFileHandleBase = 1000;
constexpr int32_t kVexFileBufferSize = 512;
constexpr int32_t kVexSysFilePool = 33;
constexpr int32_t kVexFileLists = 4;
constexpr int32_t kVexDriveNameMax = 15;

enum vexFSKind : int32_t { VEX_FS_SYSTEM = 0, VEX_FS_USER = 1, VEX_FS_MEMORY = 3, VEX_FS_STREAM = 4 };

struct vexFS;

// A file-system type: its kind and its operations, each given the slot
// first. A null operation makes the call that needs it fail quietly.
struct vexFSType {
    int32_t kind;
    uint8_t appFunctions;  // the operations run application code
    void *(*open)(vexFS *fs, const char *path, const char *mode, int32_t access);
    int32_t (*read)(vexFS *fs, void *buffer, int32_t count, void *file);
    int64_t (*seek)(vexFS *fs, void *file, int64_t offset, int32_t origin);  // new position or -1
    void (*close)(vexFS *fs, void *file);
    void *(*listDir)(vexFS *fs, const char *path);
    int32_t (*listNext)(vexFS *fs, void *list, char *name, int32_t size);  // 0 with a name
    void (*listClose)(vexFS *fs, void *list);
    int32_t (*write)(vexFS *fs, const void *buffer, int32_t count, void *file);
    vexResult (*remove)(vexFS *fs, const char *path);
    vexResult (*makeDir)(vexFS *fs, const char *path);
    vexResult (*deleteDir)(vexFS *fs, const char *path);
    bool (*isDir)(vexFS *fs, const char *path);
    vexResult (*truncate)(vexFS *fs, const char *path, int64_t length);
    int64_t (*getWriteTime)(vexFS *fs, const char *path);
    bool (*checkExists)(vexFS *fs, const char *path);  // a regular file
    int32_t (*flush)(vexFS *fs, void *file);           // non-zero keeps the written mark
    vexResult (*rename)(vexFS *fs, const char *from, const char *to);
    int64_t (*getSize)(vexFS *fs, const char *path);
    int64_t (*getFree)(vexFS *fs, const char *path);
    int64_t (*getDriveSize)(vexFS *fs, const char *path);
};

// One slot of the file-system table.
struct vexFS {
    uint8_t inUse;
    uint8_t readOnly;
    int32_t slot;
    const vexFSType *type;
    char name[kVexDriveNameMax + 1];
    union {
        char prefix[256];      // system drives: the native directory
        vexUserFileSys user;   // user file systems: the application's functions
    } data;
};

// An open file.
enum vexFileFlags : uint32_t {
    VEX_FILE_TEXT = 0x10,
    VEX_FILE_AT_END = 0x20,
    VEX_FILE_UNBUFFERED = 0x80,
    // A write-back of this file's window came up short while another call
    // emptied the buffer: the file's next write, flush or close reports it.
    VEX_FILE_WRITE_LOST = 0x100,
    // Reads give what the source has now (a pipe, a terminal): a short read
    // is not the end, only an empty one is.
    VEX_FILE_PARTIAL_READS = 0x200,
};
struct vexFile {
    uint32_t flags;
    void *userFile;
    vexFS *fs;
    int32_t held;  // text mode: a byte read ahead after a carriage return, or -1
    uint8_t written;
    uint32_t pathHash;
    int32_t access;
};

// A record of the system-file pool: a native descriptor or a memory file.
struct vexSysFile {
    int32_t fd;
    uint8_t *memory;
    int64_t size;
    int64_t position;
};

// A directory listing: a packed block of sorted names and the next one.
struct vexFileList {
    char *block;
    char *next;
    char *end;
};

// The one buffer all files share, holding a window of its owner.
struct vexFileBuffer {
    vexFile *owner;
    int32_t readPos;    // logical position inside the window
    int32_t end;        // valid bytes
    int32_t readAhead;  // bytes the last fill took from the back-end
    uint8_t dirty;
    uint8_t bytes[kVexFileBufferSize];
};

struct vexFileGlobalsRecord {
    char root[kVexPathMaxLen + 1];
    vexFS fs[kVexFileSlots];
    vexFile files[kVexFileTableSize];
    uint8_t fileInUse[kVexFileTableSize];
    uint32_t nextFile;
    vexFileBuffer buffer;
    uint8_t useCase;  // 1: native names as written; 0: found without regard to case
    uint8_t nativeTooLong;  // a native name was refused as too long since the resolution began
    // What the last native translation found there (a vexNativeKind), or -1
    // when it did not look (names used as written, raw:// names).
    int32_t lastNativeKind;
    // While an open runs, the native name found for a path on a slot is
    // kept, so the back-end's open does not look it up again right after the
    // resolution did. Anything that changes files in between starts a new
    // serial, which drops it.
    struct {
        uint8_t armed;
        uint32_t serial;
        uint32_t keptSerial;
        int32_t slot;
        int32_t kind;
        char path[kVexPathBufSize];
        char native[256];
    } lookup;
    vexFSType systemType, userType, memoryType, streamType;
    // The descriptors behind std://in, std://out and std://err: the
    // process's own 0, 1 and 2 unless a test puts others there.
    int32_t streamFd[3];
    vexSysFile sysFiles[kVexSysFilePool];
    uint8_t sysInUse[kVexSysFilePool];
    uint32_t nextSysFile;
    vexFileList lists[kVexFileLists];
    uint8_t listInUse[kVexFileLists];
    uint32_t nextList;
};
extern vexFileGlobalsRecord vexFileGlobals;

// ---------------------------------------------------------------------------
// Drives and resolution (drives.cpp).

int32_t vexFileReadDriveIndex(const char *path);
const char *vexFileGetDrivePrefix(int32_t slot);
vexResult vexFileSetDrivePrefix(const char *drive, const char *prefix);
// name must end in "://" and be 4 to 15 characters.
vexResult vexFileMountDrive(const char *directory, const char *name);
vexResult vexFileUnmountDrive(const char *name);
vexResult vexFileSetRoot(const char *path);
vexResult vexFileReadConfig();
vexResult vexFilePathInterpretMode(const char *mode, int32_t *access, int32_t *translation, int32_t *flagU);
vexFS *vexFileGetFS(const char *path, uint32_t flags, uint32_t errorModule);
// Copies path (without drive) from rom:// to ram:// through a temporary name;
// 0 when ram:// now holds the whole file.
vexResult vexFileCopyFromROMtoRAM(const char *path);
int32_t vexFileTranslateSysPath(vexFS *fs, const char *path, char *out);
vexResult vexFileGetSystemPathManual(char *out, const char *path, int32_t slot, int32_t size, uint32_t errorModule);
vexResult vexFileGetSystemPath(char *out, const char *path, int32_t access, int32_t size, uint32_t errorModule);
// Null, too long or leaving its drive: error and 1. Otherwise out (a buffer of
// kVexPathBufSize) holds the normalised path without leading "/".
vexResult vexFileCheckPath(const char *path, char *out);
// Files may have changed: a native name kept during an open is looked up again.
inline void vexFileLookupChanged() { ++vexFileGlobals.lookup.serial; }

// ---------------------------------------------------------------------------
// Handles (handles.cpp).

int32_t vexFileInit();
void vexFileTerminate();
int32_t vexFileOpen_internal(const char *path, const char *mode, int32_t raw);
vexFile *vexFileFromHandle(int32_t handle);
vexResult vexFileClose_internal(vexFile *file);
vexResult vexFileSeek_internal(vexFile *file, int64_t offset, int32_t origin);
int64_t vexFileTell_internal(vexFile *file);
int64_t vexFileGetSize_internal(vexFile *file);
int32_t vexFileRead_buffered(vexFile *file, void *buffer, int32_t count);
int32_t vexFileWrite_buffered(vexFile *file, const void *buffer, int32_t count);
// Writes a dirty window back and leaves the back-end at the logical
// position; 1 when the write-back came up short (the error is recorded).
vexResult vexFileInvalidateBuffer();
int64_t vexFileGetFileSize(const char *path, int32_t raw);
// Empties the shared window (writing it back when dirty) and calls the
// back-end's flush of every file with unflushed bytes, so that an operation by path sees (and is not later
// undone by) what open handles wrote. A window that cannot be written back
// stays flagged for its file's own next call.
void vexFileWriteBackAll();
// Closes every open file of a slot (used when the slot goes away).
void vexFileCloseAllOn(vexFS *fs);

// ---------------------------------------------------------------------------
// Back-ends (system_fs.cpp, memory_fs.cpp, user_fs.cpp, directory.cpp).

void vexFile_SystemFSInit();
void vexFile_UserFSInit();
void vexFile_MemoryFSInit();
void vexFile_StreamFSInit();
// Which standard stream a normalised path names: 0 "std://in", 1
// "std://out", 2 "std://err" (any letter case), -1 for any other path.
int32_t vexFileStreamIndex(const char *path);
vexResult vexFile_SystemFSAdd(int32_t slot, int32_t writable);
vexResult vexFileAddFileSys(const vexFS *record, int32_t slot);
vexResult vexFileRemoveFileSys(int32_t slot);
void vexFileRemoveAllCallbacks();
void *vexFile_MemoryFSOpen(void *buffer, int64_t size);
vexResult vexFileMakeDirectoryRecursive(const char *path, int32_t slot);
void vexFileCloseAllLists();

// Record of the system-file pool, searched from its rotating start; null when
// all are taken.
vexSysFile *vexFileSysFileTake();
void vexFileSysFileFree(vexSysFile *f);
