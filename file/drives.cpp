// Drives and resolution: the drive table, mount and root, open modes, the
// choice of the file system that serves a path, copy-on-write from rom:// to
// ram://, and the translation of a drive path into a native one.
#include "config/config.h"
#include "base/modules_state.h"
#include "base/thread_record.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "file/file.h"
#include "file/file_platform.h"
#include "text/text.h"

vexFileGlobalsRecord vexFileGlobals;

namespace {

vexFileGlobalsRecord &G = vexFileGlobals;

// Exact and case-sensitive, unlike the drive lookup, which ignores case.
bool sameText(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

bool endsWithDriveMark(const char *name) {
    uint32_t n = QyStrLen(name);
    // The length test comes first, as a shorter name would be indexed before its start.
    return n >= 3 && name[n - 3] == ':' && name[n - 2] == '/' && name[n - 1] == '/';
}

// A system drive whose prefix is a native directory.
bool nativeDirectory(const char *dir) { return dir && dir[0] && vexFileIsDir_platform(dir); }

// The first free extra-drive slot, or -1.
int32_t freeExtraSlot() {
    for (int32_t s = VEX_SLOT_EXTRA_FIRST; s <= VEX_SLOT_EXTRA_LAST; ++s) {
        if (!G.fs[s].inUse) return s;
    }
    return -1;
}

// A slot that is unused or whose type lacks the function counts as not having the path, so callers
// can ask any slot.
bool isDirOn(vexFS *fs, const char *path) { return fs->inUse && fs->type && fs->type->isDir && fs->type->isDir(fs, path); }
bool existsOn(vexFS *fs, const char *path) {
    return fs->inUse && fs->type && fs->type->checkExists && fs->type->checkExists(fs, path);
}

// The registered slot, other than raw://, that has path as a directory (or a
// file), searched from the highest; -1 when none.
int32_t slotHaving(const char *path, bool directory, int32_t skip) {
    // The same order as the search in vexFileGetFS, so the slot found first here is also the one
    // that shadows the others there.
    for (int32_t s = VEX_SLOT_USER_LAST; s >= 0; --s) {
        if (s == VEX_SLOT_RAW || s == skip) continue;
        vexFS *fs = &G.fs[s];
        if (directory ? isDirOn(fs, path) : existsOn(fs, path)) return s;
    }
    return -1;
}

// Creates an empty file on ram:// for a path that exists only on a drive
// the copy does not read from.
vexResult createEmptyOnRam(const char *path) {
    vexFileLookupChanged();
    vexFS *ram = &G.fs[VEX_SLOT_RAM];
    if (!ram->inUse || !ram->type->open) return 1;
    // Opening for writing and closing at once is what makes the file; nothing is written to it.
    void *f = ram->type->open(ram, path, "wb", VEX_ACCESS_WRITE);
    if (!f) return 1;
    ram->type->close(ram, f);
    return 0;
}

// A native name that does not fit its buffer is refused, never cut: the
// cut name would be another file's (or alias one name onto another). The
// resolution remembers the refusal so that it reports it instead of "not
// found".
vexResult refuseTooLong(char *out, uint32_t errorModule) {
    // Emptied so that a caller ignoring the result does not go on with an old or partial name.
    out[0] = '\0';
    G.nativeTooLong = 1;
    vexErrorSet_internal(errorModule, VEX_FILE_ERR_INVALID_PATH, 1);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths.

vexResult vexFileCheckPath(const char *path, char *out) {
    // out must hold kVexPathBufSize bytes. On failure it is left untouched and the error is set.
    if (!path) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    if (!vexFilePathFitsLimit(path)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_INVALID_PATH, 1);
        return 1;
    }
    if (vexFilePathEscapesDrive(path)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_INVALID_PATH, 1);
        return 1;
    }
    QyStrCopy(out, path, kVexPathBufSize);
    // A raw path is a native name and is kept as it was given.
    if (!vexFilePathIsRaw(out)) {
        QyPathNorm(out, 0);
        uint32_t skip = 0;
        while (out[skip] == '/' && out[skip + 1]) ++skip;
        // Drops leading slashes, so "/a/b" becomes "a/b" and names the same file in later
        // comparisons. A lone "/" stays, because the loop wants a character after the slash.
        if (skip) QyStrCopy(out, out + skip, kVexPathBufSize);
    }
    return 0;
}

int32_t vexFileReadDriveIndex(const char *path) {
    if (!path) return -1;
    for (int32_t s = 0; s <= VEX_SLOT_EXTRA_LAST; ++s) {
        const vexFS &fs = G.fs[s];
        uint32_t n = QyStrLen(fs.name);
        // An empty name must be passed over: comparing zero characters would match every path.
        if (fs.inUse && n && QyStrNCaseCmp(path, fs.name, n) == 0) return s;
    }
    return -1;
}

// The pointer leads into the table itself, so setting the drive's prefix again changes the text
// behind it.
const char *vexFileGetDrivePrefix(int32_t slot) {
    if (slot < 0 || slot >= kVexFileSlots) return nullptr;
    const vexFS &fs = G.fs[slot];
    if (!fs.inUse || !fs.type || fs.type->kind != VEX_FS_SYSTEM) return nullptr;
    if (slot == VEX_SLOT_RAW) return "";
    return fs.data.prefix;
}

vexResult vexFileSetDrivePrefix(const char *drive, const char *prefix) {
    if (!drive) return 1;
    int32_t slot = -1;
    // Looks at names only, not at inUse, so a system drive that is not registered yet can be given
    // its directory here.
    for (int32_t s = 0; s <= VEX_SLOT_CACHE; ++s) {
        uint32_t n = QyStrLen(G.fs[s].name);
        if (n && QyStrNCaseCmp(drive, G.fs[s].name, n) == 0) {
            slot = s;
            break;
        }
    }
    if (slot < 0) return 1;
    // A null prefix takes the drive out of service instead of setting one.
    if (!prefix) return vexFileRemoveFileSys(slot);
    // A prefix that does not fit would point somewhere else: refuse it.
    if (QyStrLen(prefix) > 255) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_INVALID_PATH, 1);
        return 1;
    }
    QyStrCopy(G.fs[slot].data.prefix, prefix, sizeof G.fs[slot].data.prefix);
    return vexFile_SystemFSAdd(slot, slot != VEX_SLOT_ROM);
}

vexResult vexFileMountDrive(const char *directory, const char *name) {
    uint32_t n = QyStrLen(name);
    if (!directory || !name || n < 4 || n > kVexDriveNameMax || !endsWithDriveMark(name)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    // A missing directory, like a full table below, returns 1 without setting an error here.
    if (QyStrLen(directory) > 255 || !nativeDirectory(directory)) return 1;
    int32_t slot = freeExtraSlot();
    if (slot < 0) return 1;
    QyStrCopy(G.fs[slot].name, name, sizeof G.fs[slot].name);
    QyStrCopy(G.fs[slot].data.prefix, directory, sizeof G.fs[slot].data.prefix);
    return vexFile_SystemFSAdd(slot, 1);
}

// Succeeds even when nothing matches. The name must match exactly, case included, and the loop
// goes on after a hit, so several drives mounted under one name all go.
vexResult vexFileUnmountDrive(const char *name) {
    if (!name) return 0;
    for (int32_t s = VEX_SLOT_EXTRA_FIRST; s <= VEX_SLOT_EXTRA_LAST; ++s) {
        if (G.fs[s].name[0] && sameText(G.fs[s].name, name)) {
            vexFileRemoveFileSys(s);
            // Cleared so that a later unmount does not match the slot again.
            G.fs[s].name[0] = '\0';
        }
    }
    return 0;
}

vexResult vexFileSetRoot(const char *path) {
    char work[kVexPathBufSize];
    if (!path) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    if (QyStrLen(path) > kVexPathMaxLen) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_INVALID_PATH, 1);
        return 1;
    }
    if (vexFileCheckPath(path, work) != 0) return 1;
    QyStrCopy(G.root, work, sizeof G.root);
    // A root of "." names the drive's own directory.
    if (G.root[0] == '.' && !G.root[1]) G.root[0] = '\0';
    return 0;
}

vexResult vexFileReadConfig() {
    char key[64], name[kVexConfigResultSize], prefix[kVexConfigResultSize];
    for (int32_t n = 0;; ++n) {
        QySnprintf(key, sizeof key, "FileExtraDrive%dID", n);
        // Entries are numbered from 0 and the first gap ends the list: with 0 and 2 set, 2 is not
        // read.
        if (vexConfigGetStringVEX(key, name) != 0) break;
        QySnprintf(key, sizeof key, "FileExtraDrive%dPrefix", n);
        // A drive without its directory ends the list, but the case setting
        // is still read: it does not depend on the drives.
        if (vexConfigGetStringVEX(key, prefix) != 0) break;
        uint32_t len = QyStrLen(name);
        // A malformed name is only passed over, unlike a missing one; the entries after it are
        // still read.
        if (len < 4 || len > kVexDriveNameMax || !endsWithDriveMark(name)) continue;
        int32_t slot = freeExtraSlot();
        if (slot < 0) continue;
        QyStrCopy(G.fs[slot].name, name, sizeof G.fs[slot].name);
        QyStrCopy(G.fs[slot].data.prefix, prefix, sizeof G.fs[slot].data.prefix);
        // The slot is filled in before its directory is tested, so a failed test has to clear the
        // name again. The slot itself was never registered and stays free.
        if (nativeDirectory(prefix)) vexFile_SystemFSAdd(slot, 1);
        else G.fs[slot].name[0] = '\0';
    }
    // Off by default, and then native names go through the lookup that ignores case.
    G.useCase = vexConfigGetBool("FileUseCase", 0);
    vexFileReadConfig_platform(G.useCase);
    return 0;
}

// ---------------------------------------------------------------------------
// Open modes.

vexResult vexFilePathInterpretMode(const char *mode, int32_t *access, int32_t *translation, int32_t *flagU) {
    // Reduces the mode to one of six base modes plus two flags. translation becomes 1 for "b" and
    // stays 0 for "t" or neither.
    if (!mode || !access || !translation || !flagU) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    char work[10];
    uint32_t w = 0;
    // At most nine characters are read, which leaves room for the terminator in work; later ones
    // are ignored, not refused.
    for (uint32_t i = 0; i < 9 && mode[i]; ++i) {
        char c = mode[i];
        // These letters are dropped wherever they stand, so "rbM" reads as "rb".
        if (c == 'M' || c == 'V' || c == 'C' || c == 'R') continue;
        work[w++] = c;
    }
    work[w] = '\0';
    *translation = 0;
    *flagU = 0;
    // Takes the letter out of the middle so that the table below needs one spelling: "rb+" becomes
    // "r+" with translation 1. The loop also moves the terminator down.
    if (w >= 2 && (work[1] == 'b' || work[1] == 't' || work[1] == 'U')) {
        if (work[1] == 'b') *translation = 1;
        if (work[1] == 'U') *flagU = 1;
        for (uint32_t i = 1; i < w; ++i) work[i] = work[i + 1];
        --w;
    }
    // The two-character modes must come first, because only the start is compared: with "r" ahead,
    // "r+" would match it and the "+" left over would be refused.
    static const struct {
        const char *text;
        int32_t access;
    } kModes[] = {{"r+", VEX_ACCESS_READ_WRITE}, {"w+", VEX_ACCESS_WRITE_READ}, {"a+", VEX_ACCESS_APPEND_READ},
                  {"r", VEX_ACCESS_READ},        {"w", VEX_ACCESS_WRITE},       {"a", VEX_ACCESS_APPEND}};
    const char *rest = nullptr;
    for (const auto &m : kModes) {
        uint32_t n = QyStrLen(m.text);
        if (QyStrNCaseCmp(work, m.text, n) == 0) {
            *access = m.access;
            rest = work + n;
            break;
        }
    }
    if (!rest) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_BAD_MODE, 2);
        return 1;
    }
    // The same letters may also follow the plus, as in "r+b".
    if (*rest == 'b' || *rest == 't') {
        if (*rest == 'b') *translation = 1;
        ++rest;
    }
    if (*rest == 'U') {
        *flagU = 1;
        ++rest;
    }
    // Anything left over makes the mode invalid, such as the "x" in "rx".
    if (*rest) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_BAD_MODE, 2);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Resolution.

vexResult vexFileCopyFromROMtoRAM(const char *path) {
    vexFS *rom = &G.fs[VEX_SLOT_ROM];
    vexFS *ram = &G.fs[VEX_SLOT_RAM];
    // Rename is required up front, as the copy could not take its real name without it.
    if (!path || !rom->inUse || !ram->inUse || !rom->type->open || !ram->type->open || !ram->type->rename) return 1;
    // The copy goes to a name of its own first, so that a copy that comes
    // up short never stands in for the real file.
    char temp[kVexPathBufSize];
    // The suffix takes 5 characters, so with a limit of 127 a path longer than 122 cannot be
    // copied.
    if (QySnprintf(temp, sizeof temp, "%s.~cow", path) > static_cast<int>(kVexPathMaxLen)) return 1;
    vexInternalCallBegin();
    vexFileLookupChanged();
    vexResult r = 1;
    void *in = rom->type->open(rom, path, "rb", VEX_ACCESS_READ);
    // The target is opened only once the source is, so a missing source leaves no temporary file
    // behind.
    void *out = in ? ram->type->open(ram, temp, "wb", VEX_ACCESS_WRITE) : nullptr;
    if (in && out) {
        int64_t copied = 0;
        uint8_t block[kVexFileBufferSize];
        bool ok = true;
        for (;;) {
            int32_t got = rom->type->read(rom, block, sizeof block, in);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            // A short write counts as a failure; the rest is not tried again.
            if (ram->type->write(ram, block, got, out) != got) {
                ok = false;
                break;
            }
            copied += got;
        }
        // Some bytes may reach the file only at the flush, so its result counts as much as that of
        // the writes.
        int32_t flushKeeps = ram->type->flush ? ram->type->flush(ram, out) : 0;
        ram->type->close(ram, out);
        // Marks the file as closed, so the clean-up below does not close it a second time.
        out = nullptr;
        // Catches a read that ended early but looked like the end of the file. Without getSize
        // there is nothing to compare with, and the count is taken as it is.
        int64_t size = rom->type->getSize ? rom->type->getSize(rom, path) : copied;
        // The rename comes last, after each check has passed; if any part fails, the temporary
        // file is removed when the type allows it.
        if (ok && flushKeeps == 0 && copied == size && ram->type->rename(ram, temp, path) == 0) r = 0;
        else if (ram->type->remove) ram->type->remove(ram, temp);
    }
    if (out) {
        ram->type->close(ram, out);
        if (ram->type->remove) ram->type->remove(ram, temp);
    }
    if (in) rom->type->close(rom, in);
    vexFileLookupChanged();
    vexInternalCallEnd();
    return r;
}

vexFS *vexFileGetFS(const char *path, uint32_t flags, uint32_t errorModule) {
    // A null path gives -1 here and is refused further down.
    int32_t drive = vexFileReadDriveIndex(path);
    if (drive == VEX_SLOT_RAW || (path && vexFilePathIsRaw(path))) {
        vexFS *raw = &G.fs[VEX_SLOT_RAW];
        if (!raw->inUse) {
            vexErrorSet_internal(errorModule, VEX_FILE_ERR_NOT_REGISTERED, 2);
            return nullptr;
        }
        if (!(flags & VEX_LOOKUP_DIR)) return raw;
        return isDirOn(raw, path) ? raw : nullptr;
    }
    if (!path) {
        vexErrorSet_internal(errorModule, VEX_ERR_ARGUMENT, 2);
        return nullptr;
    }
    if (!vexFilePathFitsLimit(path) || vexFilePathEscapesDrive(path)) {
        vexErrorSet_internal(errorModule, VEX_FILE_ERR_INVALID_PATH, 1);
        return nullptr;
    }
    // Cleared here so that the flag tells only about this lookup; the slots asked below may set
    // it.
    G.nativeTooLong = 0;
    char work[kVexPathBufSize];
    QyStrCopy(work, path, sizeof work);
    QyPathNorm(work, 0);
    {
        uint32_t skip = 0;
        while (work[skip] == '/' && work[skip + 1]) ++skip;
        if (skip) QyStrCopy(work, work + skip, sizeof work);
    }
    char parent[kVexPathBufSize] = "";
    if (flags & (VEX_LOOKUP_CREATE | VEX_LOOKUP_WRITE)) {
        QyPathGetDirname(work, parent, sizeof parent);
        uint32_t n = QyStrLen(parent);
        if (n == 0) QyStrCopy(parent, "/", sizeof parent);
        else if (parent[n - 1] == ':') QyStrCat(parent, "//", sizeof parent);
    }
    bool hasDrive = QyPathHasDrive(work);

    // Copy-on-write is for paths without a drive. A path that names its drive is written there
    // directly or not at all.
    if ((flags & VEX_LOOKUP_WRITE) && !hasDrive && !(flags & VEX_LOOKUP_NO_COW) && G.fs[VEX_SLOT_RAM].inUse) {
        vexFS *ram = &G.fs[VEX_SLOT_RAM];
        if (!isDirOn(ram, parent) && slotHaving(parent, true, VEX_SLOT_RAM) >= 0) {
            vexFileMakeDirectoryRecursive(parent, VEX_SLOT_RAM);
        }
        if (!existsOn(ram, work)) {
            int32_t from = slotHaving(work, false, VEX_SLOT_RAM);
            // An open that truncates would throw the copied bytes away, so the copy is spared.
            if (from >= 0 && !(flags & VEX_LOOKUP_TRUNCATING)) {
                if (existsOn(&G.fs[VEX_SLOT_ROM], work)) {
                    if (vexFileCopyFromROMtoRAM(work) != 0) {
                        // Writing on would lose the installed contents.
                        vexErrorSet_internal(errorModule, G.nativeTooLong ? VEX_FILE_ERR_INVALID_PATH : VEX_FILE_ERR_SHORT_WRITE,
                                         1);
                        return nullptr;
                    }
                } else {
                    createEmptyOnRam(work);
                }
            }
        }
    }

    // Higher slots shadow lower ones: the first slot that passes decides the result.
    for (int32_t s = VEX_SLOT_USER_LAST; s >= 0; --s) {
        if (s == VEX_SLOT_RAW) continue;
        vexFS *fs = &G.fs[s];
        if (!fs->inUse || !fs->type) continue;
        // Callers that need a native name leave out file systems made of application functions.
        if ((flags & VEX_LOOKUP_NO_USER) && fs->type->appFunctions) continue;
        if ((flags & VEX_LOOKUP_WRITE) && !hasDrive && s != VEX_SLOT_RAM) continue;
        bool pass;
        // Only one test applies, in this order of flags. A create lookup asks for the parent
        // alone, so it passes whether or not the file itself exists.
        if (flags & VEX_LOOKUP_CREATE) pass = isDirOn(fs, parent);
        else if (flags & VEX_LOOKUP_FILE_OR_DIR) pass = isDirOn(fs, work) || existsOn(fs, work);
        else if (flags & VEX_LOOKUP_DIR) pass = isDirOn(fs, work);
        else pass = existsOn(fs, work);
        if (!pass) continue;
        // A read-only slot ends the search; a lower, writable slot with the same path is not
        // tried.
        if ((flags & VEX_LOOKUP_WRITE) && fs->readOnly) {
            if (!(flags & VEX_LOOKUP_QUIET)) vexErrorSet_internal(errorModule, VEX_FILE_ERR_ACCESS, 1);
            return nullptr;
        }
        return fs;
    }
    if (!(flags & VEX_LOOKUP_QUIET)) {
        // A name that could not be formed on some slot was not looked at
        // there: that is the failure to report.
        vexErrorSet_internal(errorModule, G.nativeTooLong ? int32_t{VEX_FILE_ERR_INVALID_PATH} : int32_t{VEX_ERR_NOT_FOUND}, 1);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Native paths.

vexResult vexFileGetSystemPathManual(char *out, const char *path, int32_t slot, int32_t size, uint32_t errorModule) {
    if (!out || size <= 0 || !path || !path[0]) {
        vexErrorSet_internal(errorModule, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    // Stays -1 unless the lookup that ignores case runs or a kept answer is used.
    G.lastNativeKind = -1;
    if (slot == VEX_SLOT_RAW) {
        const char *rest = vexFilePathIsRaw(path) ? path + 6 : path;
        // One byte goes to the terminator: a size of 256 takes a name of up to 255 characters.
        if (QyStrLen(rest) > static_cast<uint32_t>(size - 1)) return refuseTooLong(out, errorModule);
        QyStrCopy(out, rest, static_cast<uint32_t>(size));
        return 0;
    }
    if (QyStrLen(path) > kVexPathMaxLen) {
        vexErrorSet_internal(errorModule, VEX_FILE_ERR_INVALID_PATH, 2);
        return 1;
    }
    char work[kVexPathBufSize];
    QyStrCopy(work, path, sizeof work);
    QyPathStripDrive(work);
    QyPathNorm(work, 0);
    // Both name the drive's own directory; emptied, they leave the join below with the prefix and
    // the root.
    if ((work[0] == '.' || work[0] == '/') && !work[1]) work[0] = '\0';
    // After normalisation only a ".." with nothing to cancel is left: it
    // would leave the drive's directory, as would a drive letter.
    if (vexFilePathEscapesDrive(work) || (work[0] && work[1] == ':')) {
        // Leaves text that is plainly no file name, in case the result is not checked.
        QyStrCopy(out, " <invalid path>", static_cast<uint32_t>(size));
        vexErrorSet_internal(errorModule, VEX_FILE_ERR_INVALID_PATH, 1);
        return 1;
    }
    // Only slots of the system kind have a native directory to join to.
    if (slot < 0 || slot >= kVexFileSlots || !G.fs[slot].inUse || !G.fs[slot].type ||
        G.fs[slot].type->kind != VEX_FS_SYSTEM) {
        vexErrorSet_internal(errorModule, VEX_FILE_ERR_DRIVE_UNUSABLE, 1);
        return 1;
    }
    auto &kept = G.lookup;
    // One answer is kept, and only while the lookup that ignores case is on, the buffer has at
    // least 256 bytes and the path fits the record.
    bool keep = kept.armed && G.useCase == 0 && size >= 256 && QyStrLen(path) < sizeof kept.path;
    // The kept answer counts only for the same slot, the same spelling and an unchanged serial;
    // otherwise the name is built again.
    if (keep && kept.keptSerial == kept.serial && kept.slot == slot && sameText(kept.path, path)) {
        QyStrCopy(out, kept.native, static_cast<uint32_t>(size));
        G.lastNativeKind = kept.kind;
        return 0;
    }
    // Leading "/" would make the join start at the native root.
    uint32_t skip = 0;
    while (work[skip] == '/') ++skip;
    // The whole name is put together where it always fits (a prefix of 255,
    // a root and a path of 127 each, two separators), and only then measured:
    // a name cut to the caller's size would be another file's name.
    char full[sizeof G.fs[slot].data.prefix + 2 * (kVexPathMaxLen + 1) + 2];
    QyStrCopy(full, G.fs[slot].data.prefix, sizeof full);
    // With prefix "/data", root "game" and path "a/b.txt" the result is "/data/game/a/b.txt"; on
    // any other drive the root is left out.
    if ((slot == VEX_SLOT_ROM || slot == VEX_SLOT_RAM) && G.root[0]) QyPathJoin(full, G.root, sizeof full);
    if (work[skip]) QyPathJoin(full, work + skip, sizeof full);
    if (QyStrLen(full) > static_cast<uint32_t>(size - 1)) return refuseTooLong(out, errorModule);
    QyStrCopy(out, full, static_cast<uint32_t>(size));
    vexFileFixSeperators(out);
    // The call is given no size, so it is made only for buffers of at least 256 bytes.
    if (G.useCase == 0 && size >= 256) G.lastNativeKind = vexFileGetNameIgnoreCase(out);
    if (keep) {
        // Stored last, once the name has passed every check, so a refused name is never kept.
        kept.keptSerial = kept.serial;
        kept.slot = slot;
        kept.kind = G.lastNativeKind;
        QyStrCopy(kept.path, path, sizeof kept.path);
        QyStrCopy(kept.native, out, sizeof kept.native);
    }
    return 0;
}

// out must hold 256 bytes. A path that names another drive returns 1 without an error being set
// here.
int32_t vexFileTranslateSysPath(vexFS *fs, const char *path, char *out) {
    if (!fs || !path || !out) return 1;
    if (fs->slot == VEX_SLOT_RAW) return vexFileGetSystemPathManual(out, path, VEX_SLOT_RAW, 256, VEX_MODULE_FILE);
    // Slots above the cache drive need their drive in the path: without one the index is -1, which
    // differs from the slot, and the path is refused.
    if (QyPathHasDrive(path) || fs->slot > VEX_SLOT_CACHE) {
        if (vexFileReadDriveIndex(path) != fs->slot) return 1;
    }
    return vexFileGetSystemPathManual(out, path, fs->slot, 256, VEX_MODULE_FILE);
}

vexResult vexFileGetSystemPath(char *out, const char *path, int32_t access, int32_t size, uint32_t errorModule) {
    if (!vexDeviceIsInitialised(VEX_BIT_FILE) ||
        !(G.fs[VEX_SLOT_ROM].inUse || G.fs[VEX_SLOT_RAM].inUse || G.fs[VEX_SLOT_RST].inUse)) {
        // Until the loader's path set-up has given the drives their
        // directories (or in a runtime started without this module) a name
        // is taken relative to the working directory, its drive part dropped.
        if (!out || size <= 0 || !path) return 1;
        const char *rest = path;
        for (const char *p = path; *p; ++p) {
            if (p[0] == ':' && p[1] == '/' && p[2] == '/') {
                rest = p + 3;
                break;
            }
        }
        // QyStrCopy returns the full length of the source, so a result equal to size or above
        // means the name was cut and counts as a failure.
        return QyStrCopy(out, rest, static_cast<uint32_t>(size)) < static_cast<uint32_t>(size) ? 0 : 1;
    }
    uint32_t flags = access == VEX_ACCESS_READ ? VEX_LOOKUP_NO_USER : (VEX_LOOKUP_WRITE | VEX_LOOKUP_NO_USER | VEX_LOOKUP_CREATE);
    vexFS *fs = vexFileGetFS(path, flags, errorModule);
    if (!fs) return 1;
    if (fs->slot == VEX_SLOT_RAW) return vexFileGetSystemPathManual(out, path, VEX_SLOT_RAW, size, errorModule);
    char work[kVexPathBufSize];
    // The lookup normalised a copy of its own, so the path is normalised again here before it is
    // joined.
    if (vexFileCheckPath(path, work) != 0) return 1;
    return vexFileGetSystemPathManual(out, work, fs->slot, size, errorModule);
}
