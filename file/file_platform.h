// The platform layer of the file module (platform/file_platform.cpp): native
// paths and descriptors only. Failures record the mapped error under the
// file module with priority 1: not found 4, permission 1003, exists 1001,
// not empty 1002, anything else 9.
#pragma once

#include <cstdint>

// What a native name is, as far as the file layer cares.
enum vexNativeKind : int32_t { VEX_NATIVE_NONE = 0, VEX_NATIVE_FILE = 1, VEX_NATIVE_DIR = 2, VEX_NATIVE_OTHER = 3 };

// permissions: 4 and 2 give 0666, 4 alone 0622, 2 alone 0644, neither 0600.
// knownFile: the caller has just seen native as a regular file, so the check
// that a directory was not opened is left out. The descriptor, or -1.
int32_t vexFileOpen_platform(const char *native, int32_t access, int32_t permissions, int32_t knownFile);
int32_t vexFileRead_platform(int32_t fd, void *buffer, int32_t count);         // bytes, or -1
int32_t vexFileWrite_platform(int32_t fd, const void *buffer, int32_t count);  // bytes, or -1
int64_t vexFileSeek_platform(int32_t fd, int64_t offset, int32_t origin);      // position, or -1
int32_t vexFileClose_platform(int32_t fd);
int32_t vexFileFlush_platform(int32_t fd);
void *vexFileListDirectory_platform(const char *native);
int32_t vexFileListNext_platform(void *list, char *name, int32_t size);  // 0 with a name, 1 at the end
void vexFileListClose_platform(void *list);
int32_t vexFileMakeDirectory_platform(const char *native);
int32_t vexFileDeleteDirectory_platform(const char *native);
int32_t vexFileDelete_platform(const char *native);
int32_t vexFileRename_platform(const char *from, const char *to);
int32_t vexFileTruncate_platform(const char *native, int64_t length);
bool vexFileIsDir_platform(const char *native);
bool vexFileCheckExists_platform(const char *native);
int64_t vexFileGetSize_platform(const char *native);           // -1 for a directory or failure
int64_t vexFileGetLastWriteTime_platform(const char *native);  // milliseconds, or -1
int64_t vexFileGetFree_platform(const char *native);           // 0 on failure
int64_t vexFileGetDriveSize_platform(const char *native);      // 0 on failure
int32_t vexFileProbe_platform(const char *native);  // a vexNativeKind
// Finds a native path whose components differ from it only in letter case
// and writes it over native (a 256-byte buffer); the kind of what it found,
// VEX_NATIVE_NONE when nothing.
int32_t vexFileGetNameIgnoreCase(char *native);
// Records errno as the failures above do.
void vexFileRecordErrno_platform();
void vexFileInit_platform();
void vexFileReadConfig_platform(int32_t useCase);
