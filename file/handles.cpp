// File handles: the table of 32 open files, the one 512-byte buffer they
// share, text mode, seek/tell/size, queries by path and the module's start
// and end.
//
// The buffer never drops bytes it was given: whenever it changes hands, or
// a read needs more than it holds, a dirty window is written back first, and
// a write-back that comes up short is reported by the call that met it.
#include <cstring>

#include "base/modules_state.h"
#include "base/thread_record.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "file/file.h"
#include "file/file_platform.h"
#include "loader/globals.h"
#include "text/text.h"

namespace {

// Turns paths and memory blocks into handles and carries their reads and writes to the back-end of
// the slot they resolve to. An open takes a table record, resolves the path, checks sharing and
// only then calls the back-end; each failure after the record is taken gives it back. Byte reads
// run from textByte or rawByte through vexFileRead_buffered to backRead, and writes from
// writableHandle through vexFileWrite_buffered to backWrite. The back-end's position differs from
// the caller's while a file owns the shared window, so code that seeks or goes to the back-end
// directly empties the window first or corrects for it. vexFileInit must have run before a file is
// opened.
vexFileGlobalsRecord &G = vexFileGlobals;
// While a window has an owner, it starts in the file at the back-end's position minus readAhead,
// and the caller's position is that start plus readPos. With no owner, readPos, end and readAhead
// are 0 and dirty is clear, which the functions that take the window over rely on.
vexFileBuffer &B = vexFileGlobals.buffer;

constexpr int32_t kInt32Max = 0x7FFFFFFF;

// Only the upper side is limited, so callers deal with negative values first. A size of 3000000000
// comes out as 2147483647 instead of a negative number.
int32_t saturate32(int64_t v) { return v > kInt32Max ? kInt32Max : static_cast<int32_t>(v); }

// The strings are binary for text handles too, because line ends are converted above the back-end,
// in textByte. The default case serves VEX_ACCESS_APPEND_READ.
const char *backendMode(int32_t access) {
    switch (access) {
        case VEX_ACCESS_READ: return "rb";
        case VEX_ACCESS_WRITE: return "wb";
        case VEX_ACCESS_READ_WRITE: return "r+b";
        case VEX_ACCESS_WRITE_READ: return "w+b";
        case VEX_ACCESS_APPEND: return "ab";
        default: return "a+b";
    }
}

void argError(int32_t priority) { vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_ARGUMENT, priority); }

// Valid only for a pointer into G.files, since the index is the distance from the table's start.
int32_t indexOf(const vexFile *f) { return static_cast<int32_t>(f - G.files); }

// Does not look at the shared window. A file that may own it must have it emptied first, or
// B.owner would go on pointing at a free record.
void freeRecord(vexFile *f) {
    int32_t i = indexOf(f);
    G.files[i] = vexFile{};
    G.fileInUse[i] = 0;
}

// The open file behind an application's handle; an unknown handle is the
// caller's mistake (error 1, priority 2).
vexFile *fileOrError(int32_t handle) {
    vexFile *f = vexFileFromHandle(handle);
    if (!f) argError(2);
    return f;
}

int32_t openRecord(vexFile *f, const char *work, const char *mode, int32_t raw);

// Hands out a cleared record marked in use. The search starts at a counter that moves on by one
// with each success, so in an empty table open, close, open gives slots 0 and 1 and the old handle
// does not at once name the new file. The counter may wrap, as 32 divides the range of uint32_t
// evenly.
vexFile *takeRecord() {
    for (int32_t i = 0; i < kVexFileTableSize; ++i) {
        uint32_t k = (G.nextFile + static_cast<uint32_t>(i)) % kVexFileTableSize;
        if (!G.fileInUse[k]) {
            G.nextFile = G.nextFile + 1;
            G.fileInUse[k] = 1;
            G.files[k] = vexFile{};
            // 0 is a real byte value, so "nothing held" has to be set explicitly after the record
            // is cleared.
            G.files[k].held = -1;
            return &G.files[k];
        }
    }
    vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_TABLE_FULL, 2);
    return nullptr;
}

// A missing operation or a negative answer becomes 0 bytes, so callers need to handle only one
// thing, a short read.
int32_t backRead(vexFile *f, void *d, int32_t n) {
    if (!f->fs->type->read) return 0;
    int32_t r = f->fs->type->read(f->fs, d, n, f->userFile);
    return r < 0 ? 0 : r;
}
// As with reads, failure shows up as a count that is too small. A read-only slot takes 0 bytes
// without its back-end being called.
int32_t backWrite(vexFile *f, const void *s, int32_t n) {
    if (!f->fs->type->write || f->fs->readOnly) return 0;
    int32_t r = f->fs->type->write(f->fs, s, n, f->userFile);
    return r < 0 ? 0 : r;
}
// Moves the back-end only and leaves the window as it is. Callers either empty the window before
// or allow for readAhead themselves.
int64_t backSeek(vexFile *f, int64_t off, int32_t origin) {
    if (!f->fs->type->seek) return -1;
    return f->fs->type->seek(f->fs, f->userFile, off, origin);
}

// 1 when bytes of f were lost since it last heard of it: by emptying its
// window now, or earlier on behalf of another call.
vexResult emptyIfOwner(vexFile *f) {
    // The write-back sets the lost mark itself when it comes up short. The test below therefore
    // catches a loss from just now as well as an older one, and clearing the mark makes each loss
    // count once.
    vexResult r = B.owner == f ? vexFileInvalidateBuffer() : 0;
    if (f->flags & VEX_FILE_WRITE_LOST) {
        f->flags &= ~static_cast<uint32_t>(VEX_FILE_WRITE_LOST);
        r = 1;
    }
    return r;
}

// One byte as stored, through the buffer or straight from the back-end; -1
// at the end.
int32_t rawByte(vexFile *f) {
    uint8_t c;
    // Serves the byte without a call while the window has some left. An unbuffered file never owns
    // the window and takes the path below every time.
    if (B.owner == f && B.readPos < B.end) return B.bytes[B.readPos++];
    return vexFileRead_buffered(f, &c, 1) == 1 ? c : -1;
}

// One byte with the text-mode line-end rule applied.
int32_t textByte(vexFile *f) {
    int32_t c;
    if (f->held >= 0) {
        c = f->held;
        f->held = -1;
    } else {
        c = rawByte(f);
    }
    // Also applied to a held byte, which may itself be a carriage return. For the bytes CR CR LF
    // the first call returns CR and holds the second one; the next call takes the held CR, reads
    // the LF after it and returns a single LF.
    if (c != '\r' || !(f->flags & VEX_FILE_TEXT)) return c;
    int32_t next = rawByte(f);
    if (next == '\n') return '\n';
    if (next < 0) return -1;  // a carriage return at the very end is dropped
    f->held = next;
    return '\r';
}

// A clean or dirty window counts alike; what matters is whether stored bytes lie between the
// caller's position and the window's end.
bool bufferHoldsUnread(vexFile *f) { return B.owner == f && B.readPos < B.end; }

void noteShortRead(vexFile *f) {
    f->flags |= VEX_FILE_AT_END;
    if (!bufferHoldsUnread(f)) vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_EOF, 0);
}

// A handle opened for reading refuses writes at once: its window would
// otherwise be written back through a descriptor that cannot write, and the
// bytes lost. Memory files take writes within their buffer whatever mode.
bool writableHandle(vexFile *f) {
    if (f->fs->readOnly || !f->fs->type->write) return false;
    return f->fs->type->kind == VEX_FS_MEMORY || vexFileAccessWrites(f->access);
}

// The back-end's flush of a written file; its answer says whether the file
// still holds unflushed bytes (non-zero keeps the mark), not whether it failed.
void flushBackEnd(vexFile *f) {
    // A file without the written mark is not flushed, and a back-end without a flush operation
    // simply has the mark cleared.
    int32_t keep = f->written && f->fs->type->flush ? f->fs->type->flush(f->fs, f->userFile) : 0;
    f->written = keep ? 1 : 0;
}

}  // namespace

void vexFileWriteBackAll() {
    // A clean window goes too: after a truncate by path it would serve
    // bytes the file no longer holds. A loss stays flagged for the file's
    // own next call.
    vexFileInvalidateBuffer();
    for (int32_t i = 0; i < kVexFileTableSize; ++i) {
        vexFile *f = &G.files[i];
        if (G.fileInUse[i] && f->written) flushBackEnd(f);
    }
}

// ---------------------------------------------------------------------------
// The shared buffer.

vexResult vexFileInvalidateBuffer() {
    vexFile *f = B.owner;
    vexResult r = 0;
    if (!f) return 0;
    if (B.dirty) {
        // Cleared before the back-end is tried, so bytes that fail to go out are not tried again.
        // The loss lives on only as the error and the mark on the file.
        B.dirty = 0;
        // The fill left the back-end readAhead bytes past the window's start, so it goes back
        // there before writing. Take a fill of 512 bytes, 100 read and then 20 written: this seeks
        // by -512, and all 512 bytes are written over their old place.
        if (B.readAhead && backSeek(f, -B.readAhead, 1) < 0) r = 1;
        int32_t wrote = r ? 0 : backWrite(f, B.bytes, B.end);
        if (wrote != B.end) {
            r = 1;
            f->flags |= VEX_FILE_WRITE_LOST;
            vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_SHORT_WRITE, 1);
        }
        // Puts the back-end where the caller believes the file stands. In the same case readPos is
        // 120 and wrote is 512, so the seek is by -392.
        if (B.readPos != wrote) backSeek(f, static_cast<int64_t>(B.readPos) - wrote, 1);
    } else if (B.readPos != B.readAhead) {
        // A clean window only has to give back what was read ahead: with 100 of 512 bytes used,
        // the seek is by -412. A window read to its end needs no seek.
        backSeek(f, static_cast<int64_t>(B.readPos) - B.readAhead, 1);
    }
    B.owner = nullptr;
    B.readPos = B.end = B.readAhead = 0;
    return r;
}

int32_t vexFileRead_buffered(vexFile *f, void *buffer, int32_t count) {
    auto *d = static_cast<uint8_t *>(buffer);
    if (count <= 0) return 0;
    int32_t done = 0;
    if (f->flags & VEX_FILE_UNBUFFERED) {
        done = backRead(f, d, count);
    } else {
        if (B.owner == f) {
            int32_t have = B.end - B.readPos;
            if (have > count) have = count;
            std::memcpy(d, B.bytes + B.readPos, static_cast<size_t>(have));
            B.readPos += have;
            done = have;
            if (done == count) return done;
            if (vexFileInvalidateBuffer() != 0) return done;
        } else if (B.owner) {
            vexFileInvalidateBuffer();
        }
        // With the window empty, a remainder of a whole buffer or more goes
        // from the back-end straight into the caller's memory: copying it
        // through the window would only add a copy.
        int32_t rest = count - done;
        if (rest >= kVexFileBufferSize) {
            done += backRead(f, d + done, rest);
        } else {
            B.owner = f;
            int32_t got = backRead(f, B.bytes, kVexFileBufferSize);
            B.readAhead = B.end = got;
            int32_t n = got < rest ? got : rest;
            std::memcpy(d + done, B.bytes, static_cast<size_t>(n));
            B.readPos = n;
            done += n;
        }
    }
    if (done < count && (done == 0 || !(f->flags & VEX_FILE_PARTIAL_READS))) f->flags |= VEX_FILE_AT_END;
    return done;
}

int32_t vexFileWrite_buffered(vexFile *f, const void *buffer, int32_t count) {
    const auto *s = static_cast<const uint8_t *>(buffer);
    // Set before any byte moves, so that vexFileFlush and vexFileWriteBackAll call the back-end's
    // flush for direct and buffered writes alike.
    f->written = 1;
    // Appending writes go where the back-end says the end is; buffering them
    // would write the window's old bytes there again.
    if (count > kVexFileBufferSize || (f->flags & VEX_FILE_UNBUFFERED) || vexFileAccessAppends(f->access)) {
        // A file opened with "a+" can own the window through its reads, so even here it may have
        // to be emptied. A reported loss ends the call with 0 before any of the new bytes are
        // written.
        if (emptyIfOwner(f) != 0) return 0;
        return backWrite(f, s, count);
    }
    // Another file's window that cannot be written back is that file's
    // loss, reported by its own next call, not by this one.
    if (B.owner && B.owner != f) vexFileInvalidateBuffer();
    // A write must fit in the window as a whole. After 300 buffered bytes another 300 would reach
    // 600, so the first 300 go out and the second start a new window. The mark is tested too, so
    // that a file whose bytes were lost earlier hears of it now even if it owns no window.
    if ((B.owner == f && B.readPos + count > kVexFileBufferSize) || (f->flags & VEX_FILE_WRITE_LOST)) {
        if (emptyIfOwner(f) != 0) return 0;
    }
    // If the window was free, it now starts at the back-end's current position with readAhead 0,
    // and nothing is read from the file first. If f already owned it, the bytes go over what was
    // read there.
    B.owner = f;
    std::memcpy(B.bytes + B.readPos, s, static_cast<size_t>(count));
    B.readPos += count;
    // Overwriting the middle of a filled window leaves end alone, so the bytes after the new ones
    // are still written back and can still be read.
    if (B.readPos > B.end) B.end = B.readPos;
    B.dirty = 1;
    return count;
}

// ---------------------------------------------------------------------------
// Records and handles.

vexFile *vexFileFromHandle(int32_t handle) {
    int32_t i = handle - kVexFileHandleBase;
    // Handles run from 1000 to 1031, so the 0 that a failed open returns can never name a file.
    if (i < 0 || i >= kVexFileTableSize || !G.fileInUse[i]) return nullptr;
    return &G.files[i];
}

int32_t vexFileOpen_internal(const char *path, const char *mode, int32_t raw) {
    if (!vexDeviceIsInitialised(VEX_BIT_FILE)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_AVAILABLE, 1);
        return 0;
    }
    if (!mode) {
        argError(2);
        return 0;
    }
    char work[kVexPathBufSize];
    if (raw) {
        // A raw path is only checked for null and length; it skips the normalisation that
        // vexFileCheckPath does for the others.
        if (!path || QyStrLen(path) > kVexRawPathMaxLen) {
            argError(2);
            return 0;
        }
        QyStrCopy(work, path, sizeof work);
    } else if (vexFileCheckPath(path, work) != 0) {
        return 0;
    }
    // Taken only after the arguments have been accepted, so the returns above have nothing to
    // release. From here on openRecord owns the record and frees it whenever it returns 0.
    vexFile *f = takeRecord();
    if (!f) return 0;
    // Native names found by the resolution are kept for the back-end's open
    // below, and for nothing after it.
    vexFileLookupChanged();
    G.lookup.armed = 1;
    int32_t handle = openRecord(f, work, mode, raw);
    G.lookup.armed = 0;
    vexFileLookupChanged();
    return handle;
}

namespace {

int32_t openRecord(vexFile *f, const char *work, const char *mode, int32_t raw) {
    int32_t access, translation, flagU;
    if (vexFilePathInterpretMode(mode, &access, &translation, &flagU) != 0) {
        freeRecord(f);
        return 0;
    }
    if (translation == 0) f->flags |= VEX_FILE_TEXT;
    vexFS *fs;
    if (raw) {
        fs = G.fs[VEX_SLOT_RAW].inUse ? &G.fs[VEX_SLOT_RAW] : nullptr;
        if (!fs) vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_NOT_REGISTERED, 2);
    } else if (vexFileStreamIndex(work) >= 0 && G.fs[VEX_SLOT_STREAM].inUse) {
        // The standard streams are no files on any drive: nothing is looked
        // up, created or copied for them.
        fs = &G.fs[VEX_SLOT_STREAM];
    } else {
        uint32_t flags = 0;
        if (access != VEX_ACCESS_READ) flags |= VEX_LOOKUP_WRITE;
        if (!(access & 1)) flags |= VEX_LOOKUP_CREATE;
        if (flagU) flags |= VEX_LOOKUP_NO_USER;
        if (vexFileAccessTruncates(access)) flags |= VEX_LOOKUP_TRUNCATING;
        fs = vexFileGetFS(work, flags, VEX_MODULE_FILE);
    }
    if (!fs) {
        freeRecord(f);
        return 0;
    }
    if (fs->type->appFunctions) f->flags |= VEX_FILE_UNBUFFERED;
    // A stream's bytes go through at once, in the order they were written,
    // beside what the runtime itself writes to the same descriptor.
    if (fs->type->kind == VEX_FS_STREAM) f->flags |= VEX_FILE_UNBUFFERED | VEX_FILE_PARTIAL_READS;
    uint32_t hash = QyHashNameNoCase(work);
    for (int32_t i = 0; i < kVexFileTableSize; ++i) {
        const vexFile &o = G.files[i];
        if (!G.fileInUse[i] || &o == f || o.pathHash != hash || !o.fs) continue;
        if (o.fs->type->kind == VEX_FS_MEMORY || o.fs->type->kind == VEX_FS_STREAM) continue;
        if (vexFileAccessWrites(access) || vexFileAccessWrites(o.access)) {
            vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_ACCESS, 1);
            freeRecord(f);
            return 0;
        }
    }
    f->pathHash = hash;
    f->access = access;
    f->fs = fs;
    f->userFile = fs->type->open ? fs->type->open(fs, work, backendMode(access), access) : nullptr;
    if (!f->userFile) {
        freeRecord(f);
        return 0;
    }
    return kVexFileHandleBase + indexOf(f);
}

}  // namespace

vexResult vexFileClose_internal(vexFile *f) {
    // Must come before the back-end's close, because the write-back still needs userFile. The
    // close and the release follow even when bytes were lost; the result tells the caller of the
    // loss.
    vexResult r = emptyIfOwner(f);
    if (f->fs && f->fs->type->close) f->fs->type->close(f->fs, f->userFile);
    freeRecord(f);
    return r;
}

void vexFileCloseAllOn(vexFS *fs) {
    for (int32_t i = 0; i < kVexFileTableSize; ++i) {
        if (G.fileInUse[i] && G.files[i].fs == fs) vexFileClose_internal(&G.files[i]);
    }
}

int64_t vexFileTell_internal(vexFile *f) {
    int64_t p = backSeek(f, 0, 1);
    if (p < 0) return -1;
    // Corrects the back-end's position without emptying the window. After a fill of 512 at offset
    // 1024 the back-end says 1536; with 100 bytes read the answer is 1536 + 100 - 512 = 1124. In a
    // window begun by a write readAhead is 0, and the waiting bytes are simply added.
    if (B.owner == f) p += B.readPos - B.readAhead;
    return p;
}

vexResult vexFileSeek_internal(vexFile *f, int64_t offset, int32_t origin) {
    if (origin < 0 || origin > 2) {
        argError(1);
        return 1;
    }
    // Refuses a position before the start of the file before anything has moved. Origin 0 leaves
    // base at -1, so a negative offset from the start always fails; from the end, -10 is accepted
    // only if the file has at least 10 bytes.
    if (offset < 0) {
        int64_t base = origin == 1 ? vexFileTell_internal(f) : origin == 2 ? vexFileGetSize_internal(f) : -1;
        if (base < 0 || base + offset < 0) {
            argError(1);
            return 1;
        }
    }
    // Needed before the seek because origin 1 counts from the back-end's position, which is the
    // caller's only once the window is empty. A loss found here does not stop the seek, but the
    // result is still 1.
    vexResult wb = emptyIfOwner(f);
    f->held = -1;
    if (backSeek(f, offset, origin) < 0) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_SEEK, 1);
        return 1;
    }
    return wb;
}

int64_t vexFileGetSize_internal(vexFile *f) {
    vexInternalCallBegin();
    int64_t size = -1;
    // Buffered writes may reach past the stored end, so they go out before the size is measured. A
    // loss here stays marked on the file for its next write, seek, flush or close.
    if (B.owner == f) vexFileInvalidateBuffer();
    {
        // Measures by seeking to the end and back. If the old position cannot be restored the size
        // is reported as failed too, since the next read would start in the wrong place.
        int64_t here = backSeek(f, 0, 1);
        if (here >= 0) {
            size = backSeek(f, 0, 2);
            if (backSeek(f, here, 0) < 0) size = -1;
        }
    }
    vexInternalCallEnd();
    if (size < 0) vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_SEEK, 1);
    return size;
}

// ---------------------------------------------------------------------------
// The exported handle functions.

int32_t vexFileOpen(const char *path, const char *mode) { return vexFileOpen_internal(path, mode, 0); }

int32_t vexFileOpenFromMemory(void *buffer, int32_t size) {
    if (!buffer || size < 0) {
        argError(2);
        return 0;
    }
    vexFile *f = takeRecord();
    if (!f) return 0;
    f->fs = &G.fs[VEX_SLOT_MEMORY];
    // The data is in memory already, so a window would only add a copy.
    f->flags |= VEX_FILE_UNBUFFERED;
    // Set so that the handle has an access value; for memory files writableHandle goes by the kind
    // of file system and not by this.
    f->access = VEX_ACCESS_READ_WRITE;
    f->userFile = vexFile_MemoryFSOpen(buffer, size);
    if (!f->userFile) {
        freeRecord(f);
        return 0;
    }
    return kVexFileHandleBase + indexOf(f);
}

vexResult vexFileClose(int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return 1;
    return vexFileClose_internal(f);
}

namespace {

// size x count as one request of at most 2^31-1 bytes: 0 when there is
// nothing to do, -1 (with the argument error) when it cannot be expressed.
int32_t requestedBytes(int32_t size, int32_t count) {
    // The product of two int32_t values always fits in 64 bits, so the limit can be tested after
    // multiplying. 65536 x 32768 is 2147483648, one more than allowed, and is refused.
    int64_t want = static_cast<int64_t>(size) * count;
    if (want == 0) return 0;
    if (want > kInt32Max) {
        argError(1);
        return -1;
    }
    return static_cast<int32_t>(want);
}

}  // namespace

uint32_t vexFileRead(void *buffer, int32_t size, int32_t count, int32_t handle) {
    vexFile *f = vexFileFromHandle(handle);
    if (!f || !buffer || size < 0 || count < 0) {
        argError(2);
        return 0;
    }
    int32_t n = requestedBytes(size, count);
    if (n <= 0) return 0;
    auto *d = static_cast<uint8_t *>(buffer);
    // The common small read: binary, and the window holds all of it.
    if (!(f->flags & VEX_FILE_TEXT) && B.owner == f && B.end - B.readPos >= n) {
        std::memcpy(d, B.bytes + B.readPos, static_cast<size_t>(n));
        B.readPos += n;
        return static_cast<uint32_t>(count);
    }
    int32_t got = 0;
    if (f->flags & VEX_FILE_TEXT) {
        while (got < n) {
            int32_t c = textByte(f);
            if (c < 0) break;
            d[got++] = static_cast<uint8_t>(c);
        }
    } else {
        got = vexFileRead_buffered(f, d, n);
    }
    if (got < n && (got == 0 || !(f->flags & VEX_FILE_PARTIAL_READS))) noteShortRead(f);
    return static_cast<uint32_t>(got / size);
}

int32_t vexFileGetChar(int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return -1;
    int32_t c = textByte(f);
    if (c < 0) noteShortRead(f);
    return c;
}

char *vexFileReadString(char *buffer, int32_t length, int32_t handle) {
    vexFile *f = vexFileFromHandle(handle);
    if (!f || !buffer) {
        argError(2);
        return nullptr;
    }
    if (length <= 0) {
        argError(1);
        return nullptr;
    }
    int32_t n = 0;
    // Leaves room for the terminator and stops after a newline, which is kept: length 5 on "ab",
    // newline, "cd" gives "ab" and the newline. Bytes are taken as stored, so a carriage return
    // before the newline ends up in the buffer as well.
    while (n < length - 1) {
        int32_t c = rawByte(f);
        if (c < 0) {
            noteShortRead(f);
            break;
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    // Null means that no byte could be read. Length 1 leaves room for the terminator alone, so
    // there an empty string is the proper answer and not a failure.
    return n == 0 && length > 1 ? nullptr : buffer;
}

int32_t vexFileWrite(const void *buffer, int32_t size, int32_t count, int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return 0;
    if (!buffer || size < 0 || count < 0) {
        argError(1);
        return 0;
    }
    int32_t wantBytes = requestedBytes(size, count);
    if (wantBytes <= 0) return 0;
    int64_t want = wantBytes;
    f->held = -1;
    if (!writableHandle(f)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_READ_ONLY, 1);
        return 0;
    }
    // The answer is all or nothing: a short write returns 0 even if some bytes went out. Text
    // handles write their bytes unchanged, without turning newlines into CR LF.
    if (vexFileWrite_buffered(f, buffer, static_cast<int32_t>(want)) != want) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_SHORT_WRITE, 2);
        return 0;
    }
    return count;
}

int32_t vexFilePutChar(int32_t c, int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return -1;
    f->held = -1;
    if (!writableHandle(f)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_READ_ONLY, 1);
        return -1;
    }
    uint8_t b = static_cast<uint8_t>(c);
    if (vexFileWrite_buffered(f, &b, 1) != 1) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_SHORT_WRITE, 1);
        return -1;
    }
    // The byte comes back as 0 to 255, so writing -1 stores 0xFF and returns 255, distinct from
    // the -1 of a failure.
    return b;
}

vexResult vexFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    vexFile *f = fileOrError(handle);
    if (!f) return 1;
    if (vexFileSeek_internal(f, offset, origin) != 0) return 1;
    // Only a seek that succeeded in full takes the end mark away; after a reported loss it stays.
    f->flags &= ~static_cast<uint32_t>(VEX_FILE_AT_END);
    return 0;
}

int32_t vexFileTell(int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return -1;
    int64_t p = vexFileTell_internal(f);
    return p < 0 ? -1 : saturate32(p);
}

vexBool vexFileEOF(int32_t handle) {
    vexFile *f = vexFileFromHandle(handle);
    // An unknown handle counts as at the end, so a loop that reads until the end stops.
    if (!f) return 1;
    if (bufferHoldsUnread(f) || f->held >= 0) return 0;
    // The mark is set by a read that came up short, not by reaching the last byte. After reading
    // exactly 10 bytes of a 10-byte file the answer is still 0, and it becomes 1 after the next
    // attempt.
    return (f->flags & VEX_FILE_AT_END) ? 1 : 0;
}

vexResult vexFileFlush(int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return 1;
    vexResult r = emptyIfOwner(f);
    // Runs even after a loss, so that whatever did reach the back-end is flushed. The result
    // speaks only of the window's bytes.
    flushBackEnd(f);
    return r;
}

int32_t vexFileGetSize(int32_t handle) {
    vexFile *f = fileOrError(handle);
    if (!f) return -1;
    int64_t s = vexFileGetSize_internal(f);
    return s < 0 ? -1 : saturate32(s);
}

// ---------------------------------------------------------------------------
// Queries by path.

vexBool vexFileCheckExists(const char *path) {
    char work[kVexPathBufSize];
    if (vexFileCheckPath(path, work) != 0) return 0;
    vexFS *fs = vexFileGetFS(work, VEX_LOOKUP_QUIET, VEX_MODULE_FILE);
    return fs && fs->type->checkExists && fs->type->checkExists(fs, work) ? 1 : 0;
}

int64_t vexFileGetFileSize(const char *path, int32_t raw) {
    char work[kVexPathBufSize];
    vexFS *fs;
    if (raw) {
        if (!path || !G.fs[VEX_SLOT_RAW].inUse) return -1;
        QyStrCopy(work, path, sizeof work);
        fs = &G.fs[VEX_SLOT_RAW];
    } else {
        if (vexFileCheckPath(path, work) != 0) return -1;
        fs = vexFileGetFS(work, 0, VEX_MODULE_FILE);
        if (!fs) return -1;
    }
    // Asks the back-end by path if it can answer; otherwise the file is opened for a moment and
    // measured by a seek to its end, without using a handle.
    if (fs->type->getSize) {
        int64_t s = fs->type->getSize(fs, work);
        if (s < 0) vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_SEEK, 1);
        return s;
    }
    if (!fs->type->open) return -1;
    void *f = fs->type->open(fs, work, "rb", VEX_ACCESS_READ);
    if (!f) return -1;
    int64_t s = fs->type->seek ? fs->type->seek(fs, f, 0, 2) : -1;
    fs->type->close(fs, f);
    return s;
}

int64_t vexFileGetFileInt(const char *path, int32_t property) {
    if (!path) {
        argError(1);
        return -1;
    }
    // Done before the query so that size and write time take in what open handles have written but
    // not yet passed on.
    vexFileWriteBackAll();
    char work[kVexPathBufSize];
    if (vexFileCheckPath(path, work) != 0) return -1;
    vexFS *fs;
    switch (property) {
        case 0:
        case 1: {
            vexInternalCallBegin();
            fs = vexFileGetFS(work, property == 0 ? VEX_LOOKUP_QUIET : VEX_LOOKUP_QUIET | VEX_LOOKUP_DIR, VEX_MODULE_FILE);
            vexInternalCallEnd();
            return fs ? 1 : 0;
        }
        case 2: {
            vexInternalCallBegin();
            fs = vexFileGetFS(work, VEX_LOOKUP_QUIET | VEX_LOOKUP_NO_USER, VEX_MODULE_FILE);
            vexBool exists = vexFileCheckExists(work);
            vexInternalCallEnd();
            // True when the file is found only with user file systems included: the lookup that
            // leaves them out fails while the full one succeeds.
            return !fs && exists ? 1 : 0;
        }
        case 3: {
            vexInternalCallBegin();
            fs = vexFileGetFS(work, VEX_LOOKUP_QUIET, VEX_MODULE_FILE);
            // Looked up for reading first, so that a missing file gives the error and -1, while
            // one that exists but cannot be written gives 0.
            vexFS *w = fs ? vexFileGetFS(work, VEX_LOOKUP_QUIET | VEX_LOOKUP_WRITE, VEX_MODULE_FILE) : nullptr;
            vexInternalCallEnd();
            if (!fs) {
                vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
                return -1;
            }
            return w ? 1 : 0;
        }
        case 4: {
            int64_t s = vexFileGetFileSize(work, 0);
            if (s < 0) vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
            return s;
        }
        case 5:
            fs = vexFileGetFS(work, VEX_LOOKUP_FILE_OR_DIR, VEX_MODULE_FILE);
            return fs && fs->type->getWriteTime ? fs->type->getWriteTime(fs, work) : -1;
        case 6:
        case 8:
            fs = vexFileGetFS(work, VEX_LOOKUP_DIR, VEX_MODULE_FILE);
            // For free space and drive size 0 stands for unknown as well as for none, both when
            // the lookup fails and when the back-end lacks the operation.
            if (!fs) return 0;
            if (property == 6) return fs->type->getFree ? fs->type->getFree(fs, work) : 0;
            return fs->type->getDriveSize ? fs->type->getDriveSize(fs, work) : 0;
        default:
            argError(1);
            return -1;
    }
}

char *vexFileGetFileString(const char *path, int32_t property, char *buffer, int32_t length) {
    if (!path || !buffer) {
        argError(2);
        return nullptr;
    }
    if (length <= 0 || (property != 7 && property != 9)) {
        argError(1);
        return nullptr;
    }
    char work[kVexPathBufSize];
    if (vexFileCheckPath(path, work) != 0) return nullptr;
    if (property == 7) {
        vexFS *fs = vexFileGetFS(work, VEX_LOOKUP_FILE_OR_DIR, VEX_MODULE_FILE);
        if (!fs) return nullptr;
        if (fs->type->appFunctions) {
            QyStrCopy(buffer, "user", static_cast<uint32_t>(length));
            return buffer;
        }
        if (fs->slot <= VEX_SLOT_EXTRA_LAST) {
            QyStrCopy(buffer, fs->name, static_cast<uint32_t>(length));
            return buffer;
        }
    }
    vexInternalCallBegin();
    vexFS *fs = vexFileGetFS(work, VEX_LOOKUP_QUIET, VEX_MODULE_FILE);
    // A file is tried first and a directory only if there is none, both quietly, so that a miss is
    // recorded once, below.
    if (!fs) fs = vexFileGetFS(work, VEX_LOOKUP_QUIET | VEX_LOOKUP_DIR, VEX_MODULE_FILE);
    vexInternalCallEnd();
    if (!fs) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
        return nullptr;
    }
    char native[256];
    if (vexFileTranslateSysPath(fs, work, native) != 0) {
        argError(1);
        return nullptr;
    }
    // A native name cut to the caller's buffer would name another file:
    // one that does not fit is refused, and nothing past the first byte of
    // the buffer is touched.
    if (QyStrLen(native) >= static_cast<uint32_t>(length)) {
        buffer[0] = '\0';
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_INVALID_PATH, 1);
        return nullptr;
    }
    QyStrCopy(buffer, native, static_cast<uint32_t>(length));
    return buffer;
}

int64_t vexFileGetFree(int32_t slot) {
    const char *prefix = vexFileGetDrivePrefix(slot);
    // A slot without a native directory has no space to ask about and gives 0, the same value the
    // platform call gives on failure.
    if (!prefix || !prefix[0]) return 0;
    return vexFileGetFree_platform(prefix);
}

int32_t vexFileGetInt(int32_t property) {
    switch (property) {
        case 1: {
            const char *p = vexFileGetDrivePrefix(VEX_SLOT_ROM);
            return p && p[0] ? 1 : 0;
        }
        case 2:
        case 3: {
            // The numbers are not the same in the two functions: 2 here is the drive size, 8
            // there, and 3 is the free space, 6 there. Failures count as 0, and large drives stop
            // at 2147483647.
            int64_t v = vexFileGetFileInt("ram://", property == 2 ? 8 : 6);
            return v < 0 ? 0 : saturate32(v);
        }
        default:
            argError(1);
            return -1;
    }
}

// No property can be set, so every call is an argument error.
vexResult vexFileSetInt(int32_t, int32_t) {
    argError(1);
    return 1;
}

// ---------------------------------------------------------------------------
// Module start and end.

int32_t vexFileInit() {
    vexInitGlobals(VEX_GLOBALS_FILE, &vexFileGlobals, sizeof vexFileGlobals);
    vexFileGlobals = vexFileGlobalsRecord{};
    vexFile_SystemFSInit();
    vexFile_SystemFSAdd(VEX_SLOT_RAW, 1);
    vexFile_MemoryFSInit();
    vexFile_UserFSInit();
    vexFile_StreamFSInit();
    vexFileInit_platform();
    return 0;
}

void vexFileTerminate() {
    vexFileRemoveAllCallbacks();
    for (int32_t i = 0; i < kVexFileTableSize; ++i) {
        // Files go before the file systems are removed, since closing writes the window back and
        // calls the back-end through f->fs.
        if (G.fileInUse[i]) vexFileClose_internal(&G.files[i]);
    }
    vexFileCloseAllLists();
    for (int32_t s = 0; s < kVexFileSlots; ++s) vexFileRemoveFileSys(s);
    vexFreeGlobals(VEX_GLOBALS_FILE, &vexFileGlobals, sizeof vexFileGlobals);
    // Leaves no handle in use and no window owner behind, so a handle kept from before is unknown
    // afterwards.
    vexFileGlobals = vexFileGlobalsRecord{};
}
