// The system file system (native files under a drive's prefix), the pool of
// native and memory file records, and the registration of slots.
#include "base/error_slots.h"
#include "file/file.h"
#include "file/file_platform.h"
#include "text/text.h"

namespace {

// Serves drives straight from native files: each operation turns its drive path into a native one,
// then hands it to the platform layer, while an open file travels as a pool record that carries
// its descriptor. The operations reach callers through one shared function table, which
// initialisation fills along with the built-in drive names. A slot starts to serve files when it
// is added and stops when it is removed. Translation also leaves what it learned about the name in
// the shared globals, so that answer has to be used before another path is translated.
vexFileGlobalsRecord &G = vexFileGlobals;

constexpr const char kDriveNames[6][9] = {"rom://", "ram://", "rst://", "raw://", "tmp://", "cache://"};

// The native path of path on fs, or false when fs does not serve it.
bool native(vexFS *fs, const char *path, char *out) { return vexFileTranslateSysPath(fs, path, out) == 0; }

int32_t fdOf(void *file) { return static_cast<vexSysFile *>(file)->fd; }

void *sysOpen(vexFS *fs, const char *path, const char *, int32_t access) {
    char n[256];
    if (!native(fs, path, n)) return nullptr;
    vexSysFile *f = vexFileSysFileTake();
    if (!f) return nullptr;
    // The shared area is for other applications too; elsewhere a new file
    // is the owner's to write and everyone's to read (0644), as a program
    // on the build machine makes it. The umask applies on top.
    bool shared = QyStrCaseCmp(fs->name, "rst://") == 0;
    f->fd = vexFileOpen_platform(n, access, shared ? 6 : 2, G.lastNativeKind == VEX_NATIVE_FILE);
    if (f->fd < 0) {
        vexFileSysFileFree(f);
        return nullptr;
    }
    return f;
}
int32_t sysRead(vexFS *, void *buffer, int32_t count, void *file) { return vexFileRead_platform(fdOf(file), buffer, count); }
int32_t sysWrite(vexFS *, const void *buffer, int32_t count, void *file) {
    return vexFileWrite_platform(fdOf(file), buffer, count);
}
int64_t sysSeek(vexFS *, void *file, int64_t offset, int32_t origin) { return vexFileSeek_platform(fdOf(file), offset, origin); }
void sysClose(vexFS *, void *file) {
    vexFileClose_platform(fdOf(file));
    vexFileSysFileFree(static_cast<vexSysFile *>(file));
}
int32_t sysFlush(vexFS *, void *file) { return vexFileFlush_platform(fdOf(file)); }
void *sysListDir(vexFS *fs, const char *path) {
    char n[256];
    return native(fs, path, n) ? vexFileListDirectory_platform(n) : nullptr;
}
int32_t sysListNext(vexFS *, void *list, char *name, int32_t size) { return vexFileListNext_platform(list, name, size); }
void sysListClose(vexFS *, void *list) { vexFileListClose_platform(list); }

#define VEX_SYS_PATH_OP(NAME, RET, FAIL, CALL)  \
    RET NAME(vexFS *fs, const char *path) {     \
        char n[256];                            \
        if (!native(fs, path, n)) return FAIL;  \
        return CALL(n);                         \
    }
VEX_SYS_PATH_OP(sysDelete, vexResult, 1, vexFileDelete_platform)
VEX_SYS_PATH_OP(sysMakeDir, vexResult, 1, vexFileMakeDirectory_platform)
VEX_SYS_PATH_OP(sysDeleteDir, vexResult, 1, vexFileDeleteDirectory_platform)
VEX_SYS_PATH_OP(sysGetWriteTime, int64_t, -1, vexFileGetLastWriteTime_platform)
VEX_SYS_PATH_OP(sysGetDriveSize, int64_t, 0, vexFileGetDriveSize_platform)
#undef VEX_SYS_PATH_OP

// The translation has usually looked at the name already (to find its
// letter case); its answer saves a second look.
int32_t kindOf(const char *native) {
    // A negative kind means the translation did not look, so the platform is asked now.
    return G.lastNativeKind >= 0 ? G.lastNativeKind : vexFileProbe_platform(native);
}
bool sysIsDir(vexFS *fs, const char *path) {
    char n[256];
    return native(fs, path, n) && kindOf(n) == VEX_NATIVE_DIR;
}
bool sysCheckExists(vexFS *fs, const char *path) {
    char n[256];
    // Only a regular file counts; a directory gives false here.
    return native(fs, path, n) && kindOf(n) == VEX_NATIVE_FILE;
}

vexResult sysTruncate(vexFS *fs, const char *path, int64_t length) {
    char n[256];
    if (!native(fs, path, n)) return 1;
    return vexFileTruncate_platform(n, length);
}
vexResult sysRename(vexFS *fs, const char *from, const char *to) {
    char a[256], b[256];
    // Both names must belong to this drive, or nothing is renamed.
    if (!native(fs, from, a) || !native(fs, to, b)) return 1;
    return vexFileRename_platform(a, b);
}
int64_t sysGetSize(vexFS *fs, const char *path) {
    char n[256];
    if (!native(fs, path, n)) return 0;
    // The platform reports the whole 64-bit size, so a negative answer is a
    // directory or a failure, never a large file.
    return vexFileGetSize_platform(n);
}
int64_t sysGetFree(vexFS *fs, const char *path) {
    char n[256];
    if (!native(fs, path, n)) return 0;
    int64_t free = vexFileGetFree_platform(n);
    return free < 0 ? 0 : free;
}

}  // namespace

// Searches round the pool from just after the last record handed out. In a pool of 8 with
// nextSysFile at 7 and record 7 busy, the second step gives (7 + 1) % 8 = 0, and the next search
// starts at 1. Null means every record is in use.
vexSysFile *vexFileSysFileTake() {
    for (int32_t i = 0; i < kVexSysFilePool; ++i) {
        uint32_t k = (G.nextSysFile + static_cast<uint32_t>(i)) % kVexSysFilePool;
        if (!G.sysInUse[k]) {
            G.sysInUse[k] = 1;
            G.nextSysFile = k + 1;
            G.sysFiles[k] = vexSysFile{-1, nullptr, 0, 0};
            return &G.sysFiles[k];
        }
    }
    return nullptr;
}

void vexFileSysFileFree(vexSysFile *f) {
    if (!f) return;
    int64_t k = f - G.sysFiles;
    // A pointer outside the pool is ignored.
    if (k < 0 || k >= kVexSysFilePool) return;
    G.sysInUse[k] = 0;
    G.sysFiles[k] = vexSysFile{-1, nullptr, 0, 0};
}

void vexFile_SystemFSInit() {
    vexFSType &t = G.systemType;
    // Clearing first leaves any operation not set below null.
    t = vexFSType{};
    t.kind = VEX_FS_SYSTEM;
    t.open = sysOpen;
    t.read = sysRead;
    t.seek = sysSeek;
    t.close = sysClose;
    t.listDir = sysListDir;
    t.listNext = sysListNext;
    t.listClose = sysListClose;
    t.write = sysWrite;
    t.remove = sysDelete;
    t.makeDir = sysMakeDir;
    t.deleteDir = sysDeleteDir;
    t.isDir = sysIsDir;
    t.truncate = sysTruncate;
    t.getWriteTime = sysGetWriteTime;
    t.checkExists = sysCheckExists;
    t.flush = sysFlush;
    t.rename = sysRename;
    t.getSize = sysGetSize;
    t.getFree = sysGetFree;
    t.getDriveSize = sysGetDriveSize;
    for (int32_t s = 0; s <= VEX_SLOT_CACHE; ++s) QyStrCopy(G.fs[s].name, kDriveNames[s], sizeof G.fs[s].name);
}

vexResult vexFileAddFileSys(const vexFS *record, int32_t slot) {
    if (!record || slot < 0 || slot >= kVexFileSlots) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    if (G.fs[slot].inUse) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_TABLE_FULL, 1);
        return 1;
    }
    // The whole record is copied, name included, so inUse and slot are set afterwards to override
    // whatever the caller left there.
    G.fs[slot] = *record;
    G.fs[slot].inUse = 1;
    G.fs[slot].slot = slot;
    return 0;
}

vexResult vexFileRemoveFileSys(int32_t slot) {
    if (slot < 0 || slot >= kVexFileSlots || !G.fs[slot].inUse) return 1;
    // Files are closed while the record is still filled in, since clearing it drops its type and
    // data.
    vexFileCloseAllOn(&G.fs[slot]);
    // The built-in names stay with their slots; everything else goes.
    char name[kVexDriveNameMax + 1];
    QyStrCopy(name, G.fs[slot].name, sizeof name);
    G.fs[slot] = vexFS{};
    if (slot <= VEX_SLOT_EXTRA_LAST) QyStrCopy(G.fs[slot].name, name, sizeof name);
    return 0;
}

vexResult vexFile_SystemFSAdd(int32_t slot, int32_t writable) {
    if (slot < 0 || slot > VEX_SLOT_EXTRA_LAST) return 1;
    // Starting from the slot's own record keeps its built-in name, which the copy in
    // vexFileAddFileSys would otherwise overwrite.
    vexFS r = G.fs[slot];
    if (r.inUse) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_TABLE_FULL, 1);
        return 1;
    }
    r.type = &G.systemType;
    r.readOnly = writable ? 0 : 1;
    return vexFileAddFileSys(&r, slot);
}
