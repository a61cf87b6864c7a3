// Directory operations by path: listing (sorted, so that "the first"
// matching name is the same on every device), making and deleting
// directories, deleting, renaming and truncating files, and write times.
#include "base/error_slots.h"
#include "exports_decl.h"
#include "file/file.h"
#include "memory/memory.h"
#include "text/text.h"

namespace {

// Each operation here normalises its path, finds a slot of the shared table G that can serve it,
// and calls the matching function of that slot's type, failing when the type has none. A listing
// gathers names into one sorted heap block, which then belongs to an entry of G.lists until the
// list is closed; reading it only moves a cursor through the block. Deleting, truncating and
// renaming first write back what open handles still hold, then look the path up.
vexFileGlobalsRecord &G = vexFileGlobals;

// A packed block of NUL-terminated names in ascending byte order.
struct NameBlock {
    char *data;
    // Bytes taken, terminators included, so it is also where the next name would go at the end.
    int32_t used;
    int32_t capacity;
    // Stays set once growing fails: later names are dropped and the listing as a whole is refused.
    bool failed;
};

// Compares as unsigned bytes, so names with bytes above 0x7F sort after ASCII ones whether or not
// plain char is signed.
int compareBytes(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// Walks the block name by name to the first one that is greater and inserts there. With "a" and
// "c" stored (used 4), adding "b" has len 2 and stops at offset 2; "c" moves to offset 4 and used
// becomes 6.
void addName(NameBlock &b, const char *name) {
    if (b.failed || !name || !name[0]) return;
    int32_t len = static_cast<int32_t>(QyStrLen(name)) + 1;
    int32_t at = 0;
    while (at < b.used) {
        int c = compareBytes(b.data + at, name);
        if (c == 0) return;
        if (c > 0) break;
        at += static_cast<int32_t>(QyStrLen(b.data + at)) + 1;
    }
    if (b.used + len > b.capacity) {
        // Doubling from 512: with 500 bytes used, a name of 30 bytes makes it 1024.
        int32_t cap = b.capacity ? b.capacity : 512;
        while (b.used + len > cap) cap *= 2;
        char *grown = static_cast<char *>(vexReallocOS(b.data, cap, 0));
        // b.data keeps its old pointer, which the listing frees when it sees the failure.
        if (!grown) {
            b.failed = true;
            return;
        }
        b.data = grown;
        b.capacity = cap;
    }
    // Runs from the end down because the ranges overlap; going up would overwrite bytes not moved
    // yet.
    for (int32_t i = b.used - 1; i >= at; --i) b.data[i + len] = b.data[i];
    for (int32_t i = 0; i < len; ++i) b.data[at + i] = name[i];
    b.used += len;
}

// Adds the names of path on fs; true when the slot could list it.
bool listInto(NameBlock &b, vexFS *fs, const char *path) {
    if (!fs->inUse || !fs->type || !fs->type->listDir) return false;
    void *list = fs->type->listDir(fs, path);
    if (!list) return false;
    char name[128];
    while (fs->type->listNext(fs, list, name, sizeof name) == 0) addName(b, name);
    fs->type->listClose(fs, list);
    return true;
}

// Compares addresses without reading through the handle, so a null or foreign pointer gives null,
// as does an entry not in use.
vexFileList *listOf(vexFileList *handle) {
    for (int32_t i = 0; i < kVexFileLists; ++i) {
        if (handle == &G.lists[i] && G.listInUse[i]) return handle;
    }
    return nullptr;
}

// Leaves the normalised path in work, which must hold kVexPathBufSize bytes; the file system's
// functions are given that copy, not the caller's text.
vexFS *resolve(const char *path, uint32_t flags, char *work) {
    if (vexFileCheckPath(path, work) != 0) return nullptr;
    return vexFileGetFS(work, flags, VEX_MODULE_FILE);
}

}  // namespace

vexFileList *vexFileListDirectory(const char *path) {
    NameBlock b{};
    bool listed = false;
    G.nativeTooLong = 0;
    if (!path) {
        for (int32_t s = 0; s <= VEX_SLOT_EXTRA_LAST; ++s) {
            if (s != VEX_SLOT_RAW && G.fs[s].inUse) addName(b, G.fs[s].name);
        }
        listed = true;
    } else {
        char work[kVexPathBufSize];
        if (vexFileCheckPath(path, work) != 0) return nullptr;
        if (!work[0]) {
            vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_INVALID_PATH, 1);
            return nullptr;
        }
        if (QyPathHasDrive(work)) {
            int32_t s = vexFileReadDriveIndex(work);
            // A drive nobody registered gives -1 and leaves listed false, which ends as "not
            // found".
            if (s >= 0) listed = listInto(b, &G.fs[s], work);
        } else {
            listed = listInto(b, &G.fs[VEX_SLOT_ROM], work);
            listed = listInto(b, &G.fs[VEX_SLOT_RAM], work) || listed;
        }
        for (int32_t s = 0; s <= VEX_SLOT_USER_LAST; ++s) {
            if (G.fs[s].inUse && G.fs[s].type == &G.userType) listed = listInto(b, &G.fs[s], work) || listed;
        }
    }
    if (b.failed) {
        vexFreeOS(b.data);
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NO_MEMORY, 2);
        return nullptr;
    }
    // An existing but empty directory does not come here: it gets a handle whose block is null.
    if (!listed) {
        vexFreeOS(b.data);
        vexErrorSet_internal(VEX_MODULE_FILE, G.nativeTooLong ? int32_t{VEX_FILE_ERR_INVALID_PATH} : int32_t{VEX_ERR_NOT_FOUND}, 1);
        return nullptr;
    }
    for (int32_t i = 0; i < kVexFileLists; ++i) {
        // Starts after the entry given out last, so a list just closed is not the first to be
        // reused. nextList may equal kVexFileLists; the modulo brings it back to 0.
        uint32_t k = (G.nextList + static_cast<uint32_t>(i)) % kVexFileLists;
        if (G.listInUse[k]) continue;
        G.nextList = k + 1;
        G.listInUse[k] = 1;
        G.lists[k] = vexFileList{b.data, b.data, b.data + b.used};
        return &G.lists[k];
    }
    vexFreeOS(b.data);
    vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_TABLE_FULL, 2);
    return nullptr;
}

vexResult vexFileListNext(vexFileList *handle, char *buffer, int32_t size) {
    vexFileList *l = listOf(handle);
    if (!l || !buffer || size <= 0) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    // next is null for an empty listing, since no block was ever allocated.
    if (!l->next || l->next >= l->end) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_LIST_END, 0);
        return 1;
    }
    QyStrCopy(buffer, l->next, static_cast<uint32_t>(size));
    // Steps over the whole name even if the buffer took only part of it, so the next call starts
    // at a name.
    l->next += QyStrLen(l->next) + 1;
    return 0;
}

vexResult vexFileListClose(vexFileList *handle) {
    vexFileList *l = listOf(handle);
    if (!l) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    vexFreeOS(l->block);
    G.listInUse[l - G.lists] = 0;
    *l = vexFileList{};
    return 0;
}

void vexFileCloseAllLists() {
    for (int32_t i = 0; i < kVexFileLists; ++i) {
        if (G.listInUse[i]) vexFileListClose(&G.lists[i]);
    }
}

// Makes each missing parent on one given slot, then the directory itself. An existing directory
// counts as success; bad arguments or a slot that cannot do it return 1 without setting an error
// here.
vexResult vexFileMakeDirectoryRecursive(const char *path, int32_t slot) {
    if (!path || slot < 0 || slot >= kVexFileSlots) return 1;
    vexFS *fs = &G.fs[slot];
    if (!fs->inUse || !fs->type->isDir || !fs->type->makeDir) return 1;
    if (fs->type->isDir(fs, path)) return 0;
    char work[kVexPathBufSize];
    QyStrCopy(work, path, sizeof work);
    QyPathNorm(work, 0);
    uint32_t skip = 0;
    while (work[skip] == '/') ++skip;
    vexInternalCallBegin();
    vexFileLookupChanged();
    const char *body = work + skip;
    const char *drive = body;
    for (const char *p = body; *p; ++p) {
        if (p[0] == ':' && p[1] == '/' && p[2] == '/') {
            drive = p + 3;
            break;
        }
    }
    vexResult r = 1;
    char part[kVexPathBufSize];
    for (const char *p = drive; *p; ++p) {
        if (*p != '/') continue;
        uint32_t n = static_cast<uint32_t>(p - body);
        QyStrCopy(part, body, n + 1);
        // A failure here is not checked: the result comes from the last step alone.
        if (!fs->type->isDir(fs, part)) fs->type->makeDir(fs, part);
    }
    r = fs->type->isDir(fs, body) ? 0 : fs->type->makeDir(fs, body);
    vexFileLookupChanged();
    vexInternalCallEnd();
    return r;
}

vexResult vexFileMakeDirectory(const char *path) {
    char work[kVexPathBufSize];
    // The create lookup asks for the parent directory, so a missing parent fails here; parents
    // that no slot has are not made.
    vexFS *fs = resolve(path, VEX_LOOKUP_WRITE | VEX_LOOKUP_CREATE, work);
    if (!fs) return 1;
    vexInternalCallBegin();
    vexFS *file = vexFileGetFS(work, VEX_LOOKUP_QUIET, VEX_MODULE_FILE);
    bool isFile = file && file->type->checkExists && file->type->checkExists(file, work);
    vexInternalCallEnd();
    if (isFile) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_EXISTS, 1);
        return 1;
    }
    return fs->type->makeDir ? fs->type->makeDir(fs, work) : 1;
}

vexResult vexFileDeleteDirectory(const char *path) {
    char work[kVexPathBufSize];
    vexFS *fs = resolve(path, VEX_LOOKUP_WRITE | VEX_LOOKUP_DIR | VEX_LOOKUP_NO_COW, work);
    if (!fs) return 1;
    return fs->type->deleteDir ? fs->type->deleteDir(fs, work) : 1;
}

vexResult vexFileDelete(const char *path) {
    char work[kVexPathBufSize];
    // An open handle's unwritten window would otherwise bring the file's
    // bytes back (or land in a file about to vanish) after the operation;
    // the same holds for truncate and rename.
    vexFileWriteBackAll();
    vexFS *fs = resolve(path, VEX_LOOKUP_WRITE | VEX_LOOKUP_NO_COW, work);
    if (!fs || fs->readOnly) return 1;
    return fs->type->remove ? fs->type->remove(fs, work) : 1;
}

vexResult vexFileTruncate(const char *path, int32_t length) {
    if (length < 0) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    char work[kVexPathBufSize];
    vexFileWriteBackAll();
    vexFS *fs = resolve(path, VEX_LOOKUP_WRITE, work);
    if (!fs) return 1;
    return fs->type->truncate ? fs->type->truncate(fs, work, length) : 1;
}

int64_t vexFileGetLastWriteTime(const char *path) {
    char work[kVexPathBufSize];
    vexFS *fs = resolve(path, VEX_LOOKUP_FILE_OR_DIR, work);
    if (!fs || !fs->type->getWriteTime) return -1;
    return fs->type->getWriteTime(fs, work);
}

vexResult vexFileRename(const char *oldPath, const char *newPath) {
    char a[kVexPathBufSize], b[kVexPathBufSize];
    if (vexFileCheckPath(oldPath, a) != 0 || vexFileCheckPath(newPath, b) != 0) return 1;
    // Equal paths succeed without asking whether the file exists. The comparison is by bytes, so a
    // change of case is a real rename.
    if (compareBytes(a, b) == 0) return 0;
    vexFileWriteBackAll();
    vexInternalCallBegin();
    vexFS *bDir = vexFileGetFS(b, VEX_LOOKUP_QUIET | VEX_LOOKUP_DIR, VEX_MODULE_FILE);
    vexFS *bFile = vexFileGetFS(b, VEX_LOOKUP_QUIET, VEX_MODULE_FILE);
    bool bExists = bDir || (bFile && bFile->type->checkExists && bFile->type->checkExists(bFile, b));
    vexFS *aDir = vexFileGetFS(a, VEX_LOOKUP_QUIET | VEX_LOOKUP_DIR, VEX_MODULE_FILE);
    vexFS *aFile = vexFileGetFS(a, VEX_LOOKUP_QUIET, VEX_MODULE_FILE);
    vexFS *target = vexFileGetFS(b, VEX_LOOKUP_QUIET | VEX_LOOKUP_WRITE | VEX_LOOKUP_CREATE | VEX_LOOKUP_NO_COW,
                                 VEX_MODULE_FILE);
    vexInternalCallEnd();
    if (bExists) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_EXISTS, 1);
        return 1;
    }
    // Directories are refused here too, with the same error as a missing source or a missing
    // target parent.
    if (aDir || !aFile || !target) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
        return 1;
    }
    if (aFile != target) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_ACCESS, 1);
        return 1;
    }
    return target->type->rename ? target->type->rename(target, a, b) : 1;
}
