// User file systems: drives served by the application's own functions.
#include "base/error_slots.h"
#include "exec/callbacks.h"
#include "exports_decl.h"
#include "file/file.h"

namespace {

vexFileGlobalsRecord &G = vexFileGlobals;

// Every call into the application goes through here: as a callback, with
// the lock given up and on the application's stack.
template <typename F, typename... A>
auto userCall(F fn, A... args) {
    return vexCallbacksCall(fn, args...);
}

const vexUserFileSys &fns(vexFS *fs) { return fs->data.user; }

void *userOpen(vexFS *fs, const char *path, const char *mode, int32_t) { return userCall(fns(fs).open, path, mode); }
int32_t userRead(vexFS *fs, void *buffer, int32_t count, void *file) {
    if (count <= 0) return 0;
    uint32_t r = userCall(fns(fs).read, buffer, 1u, static_cast<uint32_t>(count), file);
    return r > static_cast<uint32_t>(count) ? count : static_cast<int32_t>(r);
}
int32_t userWrite(vexFS *fs, const void *buffer, int32_t count, void *file) {
    if (!fns(fs).write || count <= 0) return 0;
    uint32_t r = userCall(fns(fs).write, buffer, 1u, static_cast<uint32_t>(count), file);
    return r > static_cast<uint32_t>(count) ? count : static_cast<int32_t>(r);
}
int64_t userSeek(vexFS *fs, void *file, int64_t offset, int32_t origin) {
    // The application's seek takes 32 bits; an offset beyond that cannot be
    // asked for.
    if (offset > INT32_MAX || offset < INT32_MIN) return -1;
    if (userCall(fns(fs).seek, file, static_cast<int32_t>(offset), origin) != 0) return -1;
    return static_cast<uint32_t>(userCall(fns(fs).tell, file));
}
void userClose(vexFS *fs, void *file) { userCall(fns(fs).close, file); }
void *userListDir(vexFS *fs, const char *path) { return userCall(fns(fs).listDirectory, path); }
int32_t userListNext(vexFS *fs, void *list, char *name, int32_t size) { return userCall(fns(fs).listNext, list, name, size); }
void userListClose(vexFS *fs, void *list) { userCall(fns(fs).listClose, list); }
vexResult userDelete(vexFS *fs, const char *path) { return fns(fs).remove ? userCall(fns(fs).remove, path) : 1; }

bool userCheckExists(vexFS *fs, const char *path) {
    void *f = userOpen(fs, path, "rb", VEX_ACCESS_READ);
    if (!f) return false;
    userClose(fs, f);
    return true;
}

int64_t userGetSize(vexFS *fs, const char *path) {
    void *f = userOpen(fs, path, "rb", VEX_ACCESS_READ);
    if (!f) return -1;
    int64_t size = userSeek(fs, f, 0, 2);
    userClose(fs, f);
    return size;
}

// An empty directory of a user file system cannot be told from a missing
// one: only a listing that gives a name counts.
bool userIsDir(vexFS *fs, const char *path) {
    void *list = userListDir(fs, path);
    if (!list) return false;
    char name[128];
    name[0] = '\0';
    bool got = userListNext(fs, list, name, sizeof name) == 0;
    userListClose(fs, list);
    return got;
}

bool sameFunctions(const vexUserFileSys &a, const vexUserFileSys &b) {
    const auto *x = reinterpret_cast<const unsigned char *>(&a);
    const auto *y = reinterpret_cast<const unsigned char *>(&b);
    for (uint32_t i = 0; i < sizeof a; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

}  // namespace

void vexFile_UserFSInit() {
    vexFSType &t = G.userType;
    t = vexFSType{};
    t.kind = VEX_FS_USER;
    t.appFunctions = 1;
    t.open = userOpen;
    t.read = userRead;
    t.seek = userSeek;
    t.close = userClose;
    t.listDir = userListDir;
    t.listNext = userListNext;
    t.listClose = userListClose;
    t.write = userWrite;
    t.remove = userDelete;
    t.isDir = userIsDir;
    t.checkExists = userCheckExists;
    t.getSize = userGetSize;
}

vexResult vexFileAddUserFileSys(const vexUserFileSys *r) {
    if (!r || !r->open || !r->read || !r->reserved2 || !r->seek || !r->tell || !r->close || !r->listDirectory ||
        !r->listNext || !r->listClose) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    for (int32_t s = VEX_SLOT_USER_FIRST; s <= VEX_SLOT_USER_LAST; ++s) {
        if (G.fs[s].inUse) continue;
        vexFS rec{};
        rec.type = &G.userType;
        rec.readOnly = r->write ? 0 : 1;
        rec.data.user = *r;
        return vexFileAddFileSys(&rec, s);
    }
    vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_TABLE_FULL, 1);
    return 1;
}

vexResult vexFileRemoveUserFileSys(const vexUserFileSys *r) {
    if (!r || !r->open) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    for (int32_t s = 0; s <= VEX_SLOT_USER_LAST; ++s) {
        vexFS &fs = G.fs[s];
        if (fs.inUse && fs.type == &G.userType && sameFunctions(fs.data.user, *r)) return vexFileRemoveFileSys(s);
    }
    vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
    return 1;
}

void vexFileRemoveAllCallbacks() {
    // The file module registers no device callbacks of its own yet; what it
    // holds of the application's code are the user file systems.
    for (int32_t s = 0; s < kVexFileSlots; ++s) {
        if (G.fs[s].inUse && G.fs[s].type == &G.userType) vexFileRemoveFileSys(s);
    }
}
