// Native files for the file module: every call on a native path or
// descriptor lives here, so the portable layer stays free of platform
// headers. Offsets are 64-bit even on the 32-bit product.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "file/file_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error_slots.h"
#include "file/file.h"
#include "text/text.h"

namespace {

// Reads errno as the failed call left it, so nothing that may change errno can come between that
// call and this one. An errno not listed ends in the default code.
void recordErrno() {
    int32_t code;
    switch (errno) {
        case ENOENT:
        case ENOTDIR: code = VEX_ERR_NOT_FOUND; break;
        case EACCES: code = VEX_FILE_ERR_ACCESS; break;
        case EEXIST: code = VEX_FILE_ERR_EXISTS; break;
        case ENOTEMPTY: code = VEX_FILE_ERR_NOT_EMPTY; break;
        default: code = VEX_FILE_ERR_NOT_REGISTERED; break;
    }
    vexErrorSet_internal(VEX_MODULE_FILE, code, 1);
}

// Turns the 0 or -1 of a system call into the module's 0 or 1, recording the error on failure.
int32_t result(int r) {
    if (r == 0) return 0;
    recordErrno();
    return 1;
}

}  // namespace

void vexFileRecordErrno_platform() { recordErrno(); }

// Returns a descriptor the caller must close, or -1. An unknown access value also gives -1, but
// records no error.
int32_t vexFileOpen_platform(const char *native, int32_t access, int32_t permissions, int32_t knownFile) {
    int flags;
    switch (access) {
        case VEX_ACCESS_READ: flags = O_RDONLY; break;
        case VEX_ACCESS_READ_WRITE: flags = O_RDWR; break;
        // The two write modes empty an existing file, the append modes keep its content, and the
        // read modes create nothing.
        case VEX_ACCESS_WRITE: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case VEX_ACCESS_WRITE_READ: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case VEX_ACCESS_APPEND: flags = O_WRONLY | O_APPEND | O_CREAT; break;
        case VEX_ACCESS_APPEND_READ: flags = O_RDWR | O_APPEND | O_CREAT; break;
        default: return -1;
    }
    // Matters only when the open creates the file, and the umask still clears bits from it.
    // Permissions 6 give 0666, 4 gives 0622, 2 gives 0644 and anything else 0600.
    mode_t mode = (permissions & 4) && (permissions & 2) ? 0666 : (permissions & 4) ? 0622 : (permissions & 2) ? 0644 : 0600;
    int fd = ::open(native, flags | O_CLOEXEC, mode);
    if (fd < 0) {
        recordErrno();
        return -1;
    }
    // A directory opens for reading on Linux, but it is not a file here.
    struct stat st;
    // A caller that already knows the name is a file saves the fstat. If fstat itself fails, the
    // descriptor is kept.
    if (!knownFile && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
        return -1;
    }
    return fd;
}

// Loops because one read may deliver less than asked; a total below count means end of file or an
// error.
int32_t vexFileRead_platform(int32_t fd, void *buffer, int32_t count) {
    if (count <= 0) return 0;
    ssize_t total = 0;
    while (total < count) {
        ssize_t n = ::read(fd, static_cast<char *>(buffer) + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            recordErrno();
            // Bytes already read are still reported, so an error after a partial read shows only
            // in the error slot; -1 means nothing was read.
            return total > 0 ? static_cast<int32_t>(total) : -1;
        }
        if (n == 0) break;
        total += n;
    }
    return static_cast<int32_t>(total);
}

int32_t vexFileWrite_platform(int32_t fd, const void *buffer, int32_t count) {
    if (count <= 0) return 0;
    ssize_t total = 0;
    while (total < count) {
        ssize_t n = ::write(fd, static_cast<const char *>(buffer) + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied before recording. Leaving
            // here also keeps the loop from spinning without progress.
            if (n == 0) errno = ENOSPC;
            recordErrno();
            return total > 0 ? static_cast<int32_t>(total) : -1;
        }
        total += n;
    }
    return static_cast<int32_t>(total);
}

int64_t vexFileSeek_platform(int32_t fd, int64_t offset, int32_t origin) {
    // Any origin other than 0 or 1 counts from the end of the file.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (r < 0) {
        recordErrno();
        return -1;
    }
    return static_cast<int64_t>(r);
}

int32_t vexFileClose_platform(int32_t fd) { return result(::close(fd)); }

// Writes go straight to the descriptor, so no buffer is held here that would need emptying.
int32_t vexFileFlush_platform(int32_t) { return 0; }

// The handle belongs to the caller until vexFileListClose_platform; null means failure, with the
// error recorded.
void *vexFileListDirectory_platform(const char *native) {
    DIR *d = ::opendir(native);
    if (!d) recordErrno();
    return d;
}

// Returns 0 with a name filled in, or 1 at the end; a read error looks the same as the end.
int32_t vexFileListNext_platform(void *list, char *name, int32_t size) {
    if (!list || !name || size <= 0) return 1;
    while (struct dirent *e = ::readdir(static_cast<DIR *>(list))) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        QyStrCopy(name, e->d_name, static_cast<uint32_t>(size));
        return 0;
    }
    return 1;
}

void vexFileListClose_platform(void *list) {
    if (list) ::closedir(static_cast<DIR *>(list));
}

int32_t vexFileMakeDirectory_platform(const char *native) { return result(::mkdir(native, 0770)); }
int32_t vexFileDeleteDirectory_platform(const char *native) { return result(::rmdir(native)); }
// remove also deletes an empty directory, not just files.
int32_t vexFileDelete_platform(const char *native) { return result(::remove(native)); }
int32_t vexFileRename_platform(const char *from, const char *to) { return result(::rename(from, to)); }
int32_t vexFileTruncate_platform(const char *native, int64_t length) {
    return result(::truncate(native, static_cast<off_t>(length)));
}

bool vexFileIsDir_platform(const char *native) {
    struct stat st;
    return ::stat(native, &st) == 0 && S_ISDIR(st.st_mode);
}

bool vexFileCheckExists_platform(const char *native) {
    struct stat st;
    return ::stat(native, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t vexFileGetSize_platform(const char *native) {
    struct stat st;
    if (::stat(native, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t vexFileGetLastWriteTime_platform(const char *native) {
    struct stat st;
    if (::stat(native, &st) != 0) return -1;
    // Whole seconds become milliseconds: 1700 gives 1700000.
    return static_cast<int64_t>(st.st_mtime) * 1000;
}

int64_t vexFileGetFree_platform(const char *native) {
    struct statvfs s;
    if (::statvfs(native, &s) != 0) return 0;
    // Both factors are widened first, as the product can exceed 32 bits: 2000000 blocks of 4096
    // bytes are 8192000000.
    return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

int64_t vexFileGetDriveSize_platform(const char *native) {
    struct statvfs s;
    if (::statvfs(native, &s) != 0) return 0;
    return static_cast<int64_t>(s.f_blocks) * static_cast<int64_t>(s.f_frsize);
}

int32_t vexFileProbe_platform(const char *native) {
    struct stat st;
    if (::stat(native, &st) != 0) return VEX_NATIVE_NONE;
    return S_ISREG(st.st_mode) ? VEX_NATIVE_FILE : S_ISDIR(st.st_mode) ? VEX_NATIVE_DIR : VEX_NATIVE_OTHER;
}

// Corrects the letter case of native in place, so its buffer must hold 256 bytes. For
// "/Data/Foo.txt" stored as "/data/foo.TXT", opening "/Data" fails, the recursive call turns it
// into "/data", and the listing there supplies "foo.TXT". Without a match native stays as it was.
int32_t vexFileGetNameIgnoreCase(char *native) {
    if (!native || !native[0]) return VEX_NATIVE_NONE;
    // One look at the name as written answers most calls, and says what it is.
    int32_t kind = vexFileProbe_platform(native);
    if (kind != VEX_NATIVE_NONE) return kind;
    char leaf[256];
    char dir[256];
    QyPathGetFilename(native, leaf, sizeof leaf, 1);
    QyPathGetDirname(native, dir, sizeof dir);
    if (!dir[0]) {
        // A relative name without directory is looked up in the working one;
        // "/x" keeps its root.
        if (native[0] == '/') QyStrCopy(dir, "/", sizeof dir);
        else QyStrCopy(dir, ".", sizeof dir);
    }
    // The listing itself tells whether the directory is there as written;
    // only when it is not is the directory's own letter case looked for.
    DIR *d = ::opendir(dir);
    // errno must still be opendir's here. The length test ends the recursion at "/" or ".", which
    // have no parent to search.
    if (!d && (errno == ENOENT || errno == ENOTDIR) && native[0] && QyStrLen(dir) > 1) {
        if (vexFileGetNameIgnoreCase(dir) != VEX_NATIVE_DIR) return VEX_NATIVE_NONE;
        d = ::opendir(dir);
    }
    if (!d) return VEX_NATIVE_NONE;
    kind = VEX_NATIVE_NONE;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // The first match in directory order wins when several names differ only in case.
        if (QyStrCaseCmp(e->d_name, leaf) == 0) {
            char joined[256];
            // A bare name stays bare instead of gaining a "./" in front.
            if (native[0] != '/' && QyStrLen(native) > 0 && std::strchr(native, '/') == nullptr) {
                QyStrCopy(joined, e->d_name, sizeof joined);
            } else {
                QyStrCopy(joined, dir, sizeof joined);
                QyPathJoin(joined, e->d_name, sizeof joined);
            }
            QyStrCopy(native, joined, 256);
            // The probe follows links, so a dangling one gives VEX_NATIVE_NONE although native has
            // already been rewritten.
            kind = vexFileProbe_platform(native);
            break;
        }
    }
    ::closedir(d);
    return kind;
}

void vexFileInit_platform() {}
void vexFileReadConfig_platform(int32_t) {}
