// File handles and the shared buffer: a shadow model over random operation
// sequences on every kind of file system, a back-end that fails on command,
// text mode, the table of 32 files, sharing and sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "file_fixture.h"

namespace {

using HandleTest = FileTest;

// ---------------------------------------------------------------------------
// A user file system over in-memory files, so the model can compare them.

struct UserFile {
    // Points at the value inside g_UserFiles. A std::map does not move its nodes when other paths
    // are added, so the pointer holds until this path itself is erased.
    std::string *bytes;
    int64_t pos;
};
std::map<std::string, std::string> g_UserFiles;
// Lets a test see that removing a file system, or ending the module, really closes the files still
// open on it.
int32_t g_UserCloses;

// Only the first letter of the mode counts. 'r' needs an existing entry; the other modes create
// one through operator[]. 'w' then empties it, and 'a' starts at its end instead of at 0.
void *VEX_PCS uOpen(const char *path, const char *mode) {
    auto it = g_UserFiles.find(path);
    if (mode[0] == 'r' && it == g_UserFiles.end()) return nullptr;
    std::string &s = g_UserFiles[path];
    if (mode[0] == 'w') s.clear();
    return new UserFile{&s, mode[0] == 'a' ? static_cast<int64_t>(s.size()) : 0};
}
// Copies whatever bytes remain but counts whole items only. With 10 bytes left, size 4 and count
// 4, it copies 10, moves the position by 10 and returns 2. A position at or past the end gives n
// <= 0 and returns 0.
uint32_t VEX_PCS uRead(void *b, uint32_t size, uint32_t count, void *f) {
    auto *u = static_cast<UserFile *>(f);
    int64_t n = std::min<int64_t>(size * count, static_cast<int64_t>(u->bytes->size()) - u->pos);
    if (n <= 0) return 0;
    std::memcpy(b, u->bytes->data() + u->pos, n);
    u->pos += n;
    return static_cast<uint32_t>(n / size);
}
uint32_t VEX_PCS uWrite(const void *b, uint32_t size, uint32_t count, void *f) {
    auto *u = static_cast<UserFile *>(f);
    size_t n = size * count;
    // A write that starts past the end fills the gap with zeros, as Model::write does. With 5
    // stored bytes, a position of 8 and 2 bytes to write, the string grows to 10 and bytes 5 to 7
    // are zero.
    if (u->bytes->size() < u->pos + n) u->bytes->resize(u->pos + n, '\0');
    std::memcpy(u->bytes->data() + u->pos, b, n);
    u->pos += static_cast<int64_t>(n);
    return count;
}
void VEX_PCS uReserved() {}
// Seeking past the end is allowed and leaves the size alone until a write comes. A target before
// byte 0 is refused and the position stays where it was.
int32_t VEX_PCS uSeek(void *f, int32_t off, int32_t origin) {
    auto *u = static_cast<UserFile *>(f);
    int64_t base = origin == 0 ? 0 : origin == 1 ? u->pos : static_cast<int64_t>(u->bytes->size());
    if (base + off < 0) return -1;
    u->pos = base + off;
    return 0;
}
int32_t VEX_PCS uTell(void *f) { return static_cast<int32_t>(static_cast<UserFile *>(f)->pos); }
void VEX_PCS uClose(void *f) {
    ++g_UserCloses;
    delete static_cast<UserFile *>(f);
}
// One listing in progress. The names are collected when the listing opens, so files added or
// deleted later do not disturb the walk.
struct UserList {
    std::vector<std::string> names;
    size_t next;
};
void *VEX_PCS uListDir(const char *path) {
    auto *l = new UserList{{}, 0};
    std::string prefix = path;
    if (prefix.empty() || prefix.back() != '/') prefix += "/";
    for (const auto &kv : g_UserFiles) {
        if (kv.first.rfind(prefix, 0) == 0) l->names.push_back(kv.first.substr(prefix.size()));
    }
    // A directory without entries is answered with null, so no list is left for uListClose to
    // free.
    if (l->names.empty()) {
        delete l;
        return nullptr;
    }
    return l;
}
// Answers 0 while it hands out names and 1 once they are used up. snprintf cuts a long name to
// size and still ends it with a zero byte.
int32_t VEX_PCS uListNext(void *list, char *name, int32_t size) {
    auto *l = static_cast<UserList *>(list);
    if (l->next >= l->names.size()) return 1;
    std::snprintf(name, static_cast<size_t>(size), "%s", l->names[l->next++].c_str());
    return 0;
}
void VEX_PCS uListClose(void *list) { delete static_cast<UserList *>(list); }
vexResult VEX_PCS uDelete(const char *path) { return g_UserFiles.erase(path) ? 0 : 1; }

// Builds the callback table from zeroed memory, so an entry not set here is null. Without write
// and remove the file system is read-only, and opening a file on it with "wb" is expected to fail
// with an access error.
vexUserFileSys userFS(bool writable) {
    vexUserFileSys u{};
    u.open = uOpen;
    u.read = uRead;
    u.reserved2 = uReserved;
    u.seek = uSeek;
    u.tell = uTell;
    u.close = uClose;
    u.listDirectory = uListDir;
    u.listNext = uListNext;
    u.listClose = uListClose;
    if (writable) {
        u.write = uWrite;
        u.remove = uDelete;
    }
    return u;
}

// ---------------------------------------------------------------------------
// The shadow model: a byte string and a position, with the semantics each
// kind gives to writes past the end.

struct Model {
    std::string bytes;
    int64_t pos = 0;
    bool fixedSize = false;  // memory files neither grow nor seek past the end

    // Takes at most what is left. A position past the end makes the difference negative, which
    // becomes 0: the read is empty and the position does not move.
    std::string read(int32_t n) {
        int64_t have = std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - pos));
        std::string s = have > 0 ? bytes.substr(pos, have) : "";
        pos += have;
        return s;
    }
    // A fixed-size file takes a write whole or not at all: 10 bytes at position 0 of an 8-byte
    // file leave both bytes and position untouched. Other files grow, with zeros in any gap
    // between the old end and the position.
    bool write(const std::string &s) {
        if (fixedSize && pos + static_cast<int64_t>(s.size()) > static_cast<int64_t>(bytes.size())) return false;
        if (static_cast<int64_t>(bytes.size()) < pos + static_cast<int64_t>(s.size())) bytes.resize(pos + s.size(), '\0');
        bytes.replace(pos, s.size(), s);
        pos += static_cast<int64_t>(s.size());
        return true;
    }
    // Works in 64 bits, so a large offset added to the position cannot overflow. A target before
    // the start is refused before any clamping; only a fixed-size file then pulls a target past
    // its end back to the end.
    bool seek(int64_t off, int32_t origin) {
        int64_t base = origin == 0 ? 0 : origin == 1 ? pos : static_cast<int64_t>(bytes.size());
        if (base + off < 0) return false;
        pos = base + off;
        if (fixedSize && pos > static_cast<int64_t>(bytes.size())) pos = static_cast<int64_t>(bytes.size());
        return true;
    }
};

enum class Kind { System, User, Memory };

// Ties an open handle to the model that must agree with it after each operation.
struct Subject {
    int32_t handle;
    Model model;
    std::string path;  // system and user files
};

std::string randomBytes(std::mt19937 &rng, int32_t n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (char &c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Runs steps random operations on two files of one kind at once, so the
// shared buffer keeps changing hands, and checks each result against the
// model.
void runShadow(Kind kind, uint32_t seed, int steps, std::vector<std::string> *memory, FileTest *t) {
    // The seed alone decides the sequence for a given kind, so the seed and step named in a
    // failure message are enough to replay it.
    std::mt19937 rng(seed);
    Subject s[2];
    for (int i = 0; i < 2; ++i) {
        // The length runs from 0 to 1499, so a subject may start out empty, and opening it must
        // still give a handle.
        std::string initial = randomBytes(rng, static_cast<int32_t>(rng() % 1500));
        s[i].model.bytes = initial;
        if (kind == Kind::Memory) {
            (*memory)[i] = initial;
            s[i].model.fixedSize = true;
            // The handle works directly on the string's own storage. The string must therefore not
            // be resized or assigned while the file is open, and what the handle writes can be
            // compared there after the close.
            s[i].handle = vexFileOpenFromMemory((*memory)[i].data(), static_cast<int32_t>(initial.size()));
        } else {
            // The system name carries no drive, yet it is expected to reach the file just put into
            // ram/. The user name needs its prefix to be sent to the user file system.
            s[i].path = kind == Kind::System ? "shadow" + std::to_string(i) + ".bin" : "usr://shadow" + std::to_string(i);
            if (kind == Kind::System) t->put("ram/" + s[i].path, initial);
            else g_UserFiles[s[i].path] = initial;
            s[i].handle = vexFileOpen(s[i].path.c_str(), "r+b");
        }
        // A failed ASSERT leaves only this function, so the calling test has to check for a fatal
        // failure itself.
        ASSERT_NE(s[i].handle, 0);
    }
    for (int step = 0; step < steps; ++step) {
        Subject &x = s[rng() % 2];
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        // Three draws in four give 1 to 40 bytes, which mostly gather in the 512-byte window; the
        // fourth gives 1 to 700, which can exceed it. The added 1 rules out empty transfers.
        int32_t n = static_cast<int32_t>(rng() % 4 == 0 ? rng() % 700 : rng() % 40) + 1;
        switch (rng() % 7) {
            case 0:
            case 1: {
                std::string want = x.model.read(n);
                std::string got(static_cast<size_t>(n), '\0');
                uint32_t r = vexFileRead(got.data(), 1, n, x.handle);
                // Cutting the buffer to the returned count makes the comparison check the length
                // of a short read as well as its bytes.
                got.resize(r);
                ASSERT_EQ(got, want);
                break;
            }
            case 2:
            case 3: {
                std::string data = randomBytes(rng, n);
                bool ok = x.model.write(data);
                // A write reports all n bytes or 0. The model refuses only on memory files, so on
                // system and user files each write must succeed in full.
                ASSERT_EQ(vexFileWrite(data.data(), 1, n, x.handle), ok ? n : 0);
                break;
            }
            case 4: {
                int32_t origin = static_cast<int32_t>(rng() % 3);
                // From the start the offset is 0 to 1199; from the position or the end it is -600
                // to 599. That reaches targets past the end and also before byte 0, which must
                // answer 1 and leave the position alone.
                int32_t off = static_cast<int32_t>(rng() % 1200) - (origin == 0 ? 0 : 600);
                bool ok = x.model.seek(off, origin);
                ASSERT_EQ(vexFileSeek(x.handle, off, origin), ok ? 0 : 1) << off << " " << origin;
                break;
            }
            case 5:
                ASSERT_EQ(vexFileTell(x.handle), x.model.pos);
                break;
            case 6:
                // The test of the kind comes first, so user and memory files always take the flush
                // branch, while system files split between truncating and flushing.
                if (kind == Kind::System && rng() % 2) {
                    // Truncate by path, with no flush before it: what the
                    // handle wrote goes first all the same.
                    int32_t len = static_cast<int32_t>(rng() % 1500);
                    ASSERT_EQ(vexFileTruncate(x.path.c_str(), len), 0);
                    // The new length may also be larger, which adds zeros. The model's position
                    // stays, since a truncate by path must not move the handle. It may now lie
                    // past the end, where reads give nothing and a write fills the gap with zeros.
                    x.model.bytes.resize(static_cast<size_t>(len), '\0');
                } else {
                    ASSERT_EQ(vexFileFlush(x.handle), 0);
                }
                break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        // The stored bytes are compared only after the close, because until then the last writes
        // may still sit in the shared buffer.
        ASSERT_EQ(vexFileClose(s[i].handle), 0);
        std::string stored = kind == Kind::System ? t->get("ram/" + s[i].path)
                             : kind == Kind::User ? g_UserFiles[s[i].path]
                                                  : (*memory)[i];
        EXPECT_EQ(stored, s[i].model.bytes) << "seed " << seed << " file " << i;
    }
}

TEST_F(HandleTest, RandomSequencesMatchTheShadowModelOnEveryKind) {
    g_UserFiles.clear();
    vexUserFileSys u = userFS(true);
    ASSERT_EQ(vexFileAddUserFileSys(&u), 0);
    // Declared outside the loop because the memory files live in these strings; each run gives
    // them new contents before it opens them.
    std::vector<std::string> memory(2);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        runShadow(Kind::System, seed, 400, nullptr, this);
        runShadow(Kind::User, seed, 300, nullptr, this);
        runShadow(Kind::Memory, seed, 300, &memory, this);
        // Without this check the loop would go on with further seeds after a failed ASSERT inside
        // runShadow.
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------------------
// A back-end that fails on command: writes stop after a budget of bytes (a
// full disk), opens can be made to fail.

int32_t g_Budget;
bool g_OpenFails;
int32_t g_FlushKeeps;  // what the back-end's flush answers
int32_t g_Flushes;     // how often it was asked
// Has static storage because the registered vexFS keeps a pointer to it after SetUp has returned.
vexFSType g_Faulty;
int32_t faultyFlush(vexFS *, void *) {
    ++g_Flushes;
    return g_FlushKeeps;
}
// Passes on only what the budget allows and returns that smaller count. With 3 left and 10 asked,
// 3 bytes reach the native file and 3 is returned; the next call returns 0 without touching the
// file.
int32_t faultyWrite(vexFS *fs, const void *b, int32_t n, void *f) {
    int32_t take = std::min(n, g_Budget);
    g_Budget -= take;
    return take > 0 ? vexFileGlobals.systemType.write(fs, b, take, f) : 0;
}
void *faultyOpen(vexFS *fs, const char *p, const char *m, int32_t a) {
    return g_OpenFails ? nullptr : vexFileGlobals.systemType.open(fs, p, m, a);
}

class FaultTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        fs::create_directory(base_ / "flt");
        // Copying the whole type keeps its other operations working on native files, so get() can
        // look at what was really stored.
        g_Faulty = vexFileGlobals.systemType;
        g_Faulty.write = faultyWrite;
        g_Faulty.open = faultyOpen;
        g_Faulty.flush = faultyFlush;
        g_OpenFails = false;
        g_FlushKeeps = 0;
        g_Flushes = 0;
        // About a billion bytes, which no test here uses up, so writes succeed until a test lowers
        // it.
        g_Budget = 1 << 30;
        vexFS r{};
        r.type = &g_Faulty;
        QyStrCopy(r.name, "flt://", sizeof r.name);
        QyStrCopy(r.data.prefix, dir("flt").c_str(), sizeof r.data.prefix);
        ASSERT_EQ(vexFileAddFileSys(&r, VEX_SLOT_EXTRA_FIRST), 0);
    }
};

TEST_F(FaultTest, FailingOpensFailTheOpen) {
    g_OpenFails = true;
    EXPECT_EQ(vexFileOpen("flt://a.bin", "wb"), 0);
    g_OpenFails = false;
    // The same path opens for writing at once, so the failed attempt may leave no entry behind: a
    // writer excludes every other open of its path.
    int32_t h = vexFileOpen("flt://a.bin", "wb");
    EXPECT_NE(h, 0);
    vexFileClose(h);
}

TEST_F(FaultTest, EveryShortWriteSurfacesAndNothingAcceptedIsLost) {
    std::mt19937 rng(7);
    // 511, 512 and 513 sit around the window size, where buffered and direct writes meet. Thirty
    // chunks of at most 900 bytes make 27000, so the budget of 100000 never runs out.
    for (int32_t budget : {0, 1, 100, 511, 512, 513, 700, 1500, 4000, 100000}) {
        SCOPED_TRACE(budget);
        int32_t h = vexFileOpen("flt://full.bin", "wb");
        ASSERT_NE(h, 0);
        g_Budget = budget;
        std::string accepted, attempted;
        bool failed = false;
        for (int i = 0; i < 30; ++i) {
            std::string chunk = randomBytes(rng, static_cast<int32_t>(rng() % 2 ? rng() % 50 + 1 : rng() % 900 + 1));
            attempted += chunk;
            int32_t r = vexFileWrite(chunk.data(), 1, static_cast<int32_t>(chunk.size()), h);
            // A call answers with its full size or 0, but a refused call may still have stored
            // part of its bytes. That is why a full disk is compared with attempted and not with
            // accepted.
            if (r == static_cast<int32_t>(chunk.size())) {
                accepted += chunk;
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_NE(error(), 0);
                failed = true;
            }
        }
        // A small chunk can be accepted into the window and fail only when it is written out, so
        // the flush and the close must be able to report the loss too.
        if (vexFileFlush(h) != 0) failed = true;
        if (vexFileClose(h) != 0) failed = true;
        g_Budget = 1 << 30;
        std::string stored = get("flt/full.bin");
        // A disk that fills up is always reported; one that does not keeps
        // every accepted byte.
        if (budget >= 100000) {
            EXPECT_FALSE(failed);
            EXPECT_EQ(stored, accepted);
        } else {
            EXPECT_TRUE(failed);
            // Up to the point where it filled, the disk holds the bytes in
            // the order they were given, and all the room was used.
            EXPECT_EQ(stored.size(), std::min<size_t>(static_cast<size_t>(budget), attempted.size()));
            EXPECT_EQ(stored, attempted.substr(0, stored.size()));
        }
    }
}

TEST_F(FaultTest, AWriteBackFailureIsReportedByFlushAndClose) {
    int32_t h = vexFileOpen("flt://wb.bin", "wb");
    ASSERT_NE(h, 0);
    g_Budget = 3;
    EXPECT_EQ(vexFileWrite("0123456789", 1, 10, h), 10);  // buffered
    // Ten bytes go out, the back-end takes 3, and the flush reports the short write. The budget is
    // now 0, so the "abc" accepted next can only fail at the close.
    EXPECT_EQ(vexFileFlush(h), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_SHORT_WRITE);
    EXPECT_EQ(vexFileWrite("abc", 1, 3, h), 3);
    EXPECT_EQ(vexFileClose(h), 1);
    // A window pushed out by another file's read is reported by the file
    // that owned it, not by the reader.
    put("ram/other.bin", "other");
    int32_t other = vexFileOpen("other.bin", "rb");
    // Opened after other.bin but written first, so its five bytes occupy the shared window when
    // the other file reads.
    h = vexFileOpen("flt://wb2.bin", "wb");
    g_Budget = 0;
    EXPECT_EQ(vexFileWrite("lost?", 1, 5, h), 5);
    char buf[5];
    // The read needs the window, which forces "lost?" out against a budget of 0. The reader still
    // gets its five bytes and sees no error.
    EXPECT_EQ(vexFileRead(buf, 1, 5, other), 5u);
    // The pending failure is reported here once and this write is refused. The same write is
    // accepted on the next try, because reporting cleared the failure.
    EXPECT_EQ(vexFileWrite("next", 1, 4, h), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_SHORT_WRITE);
    EXPECT_EQ(vexFileWrite("next", 1, 4, h), 4);
    EXPECT_EQ(vexFileRead(buf, 1, 5, other), 0u);
    // The accepted "next" cannot be stored either while the budget is 0, whether it leaves the
    // window at the read above or here, so the close answers 1.
    EXPECT_EQ(vexFileClose(h), 1);
    EXPECT_EQ(vexFileClose(other), 0);

    // A 600-byte write goes straight to the back-end and reports there.
    g_Budget = 100;
    h = vexFileOpen("flt://direct.bin", "wb");
    std::string big(600, 'x');
    EXPECT_EQ(vexFileWrite(big.data(), 1, 600, h), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_SHORT_WRITE);
    vexFileClose(h);
}

// A back-end whose flush answers non-zero still holds unflushed bytes: the
// flush has not failed, and the next flush (or query by path) asks again.
TEST_F(FaultTest, AFlushThatKeepsTheWrittenMarkIsNoFailure) {
    int32_t h = vexFileOpen("flt://keep.bin", "wb");
    ASSERT_NE(h, 0);
    ASSERT_EQ(vexFileWrite("abc", 1, 3, h), 3);
    g_FlushKeeps = 1;
    EXPECT_EQ(vexFileFlush(h), 0);
    // The bytes have already reached the native file; only the back-end's own flush still claims
    // to hold something.
    EXPECT_EQ(get("flt/keep.bin"), "abc");
    EXPECT_EQ(g_Flushes, 1);
    EXPECT_EQ(vexFileFlush(h), 0);
    EXPECT_EQ(g_Flushes, 2);
    EXPECT_EQ(vexFileGetFileInt("flt://keep.bin", 0), 1);
    EXPECT_EQ(g_Flushes, 3);
    // Once the back-end has nothing left, the mark goes and nobody asks.
    g_FlushKeeps = 0;
    EXPECT_EQ(vexFileFlush(h), 0);
    EXPECT_EQ(g_Flushes, 4);
    EXPECT_EQ(vexFileFlush(h), 0);
    EXPECT_EQ(vexFileGetFileInt("flt://keep.bin", 0), 1);
    EXPECT_EQ(g_Flushes, 4);
    EXPECT_EQ(vexFileClose(h), 0);
}

// An operation by path while a handle holds written bytes of the file in its
// window: the window goes out first, so the handle's later write-back (at
// close) cannot undo the operation, and the operation sees every byte.
TEST_F(HandleTest, OperationsByPathComeAfterWhatHandlesWrote) {
    // Well under 512 bytes, so the write stays in the window and nothing has reached the native
    // file when the operation starts.
    const std::string written(153, 'w');
    struct Case {
        const char *what;
        std::function<vexResult()> op;
        const char *name;       // native name checked afterwards
        std::string afterOp;    // its bytes right after the operation
        std::string afterClose; // and after the handle is closed
    };
    // The name is given both with and without its drive: both spellings mean the same file, so the
    // operation must find the open handle either way.
    const Case cases[] = {
        {"truncate", [] { return vexFileTruncate("f.bin", 10); }, "ram/f.bin", written.substr(0, 10), written.substr(0, 10)},
        {"truncate to 0", [] { return vexFileTruncate("ram://f.bin", 0); }, "ram/f.bin", "", ""},
        {"rename", [] { return vexFileRename("f.bin", "g.bin"); }, "ram/g.bin", written, written},
        {"delete", [] { return vexFileDelete("f.bin"); }, "ram/f.bin", "<none>", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, such as the g.bin of the rename. Removing a missing
        // file is not an error here.
        fs::remove(base_ / "ram/f.bin");
        fs::remove(base_ / "ram/g.bin");
        int32_t h = vexFileOpen("f.bin", "wb");
        ASSERT_NE(h, 0);
        ASSERT_EQ(vexFileWrite(written.data(), 1, 153, h), 153);
        EXPECT_EQ(c.op(), 0);
        EXPECT_EQ(get(c.name), c.afterOp);
        EXPECT_EQ(vexFileClose(h), 0);
        // The second look catches a late write-back: a close that still wrote the window would
        // bring back truncated bytes or a deleted file.
        EXPECT_EQ(get(c.name), c.afterClose);
        if (std::string(c.name) != "ram/f.bin") {
            EXPECT_EQ(get("ram/f.bin"), "<none>");
        }
    }
    // A window that was only read holds bytes a truncate takes away: reads
    // after it see the file as it now is.
    put("ram/r.bin", std::string(600, 'r'));
    int32_t h = vexFileOpen("r.bin", "rb");
    char buf[8];
    // Reading 8 bytes fills the window with far more. After the cut to 12 only 12 - 8 = 4 bytes
    // may follow; a stale window would still deliver 8.
    ASSERT_EQ(vexFileRead(buf, 1, 8, h), 8u);
    ASSERT_EQ(vexFileTruncate("r.bin", 12), 0);
    EXPECT_EQ(vexFileRead(buf, 1, 8, h), 4u);
    EXPECT_EQ(vexFileTell(h), 12);
    EXPECT_EQ(vexFileClose(h), 0);
}

// ---------------------------------------------------------------------------
// The buffer's own faults.

TEST_F(HandleTest, ReadAfterWriteSeesTheWrittenBytes) {
    put("ram/f.bin", "abcdefghijklmnopqrst");
    int32_t h = vexFileOpen("f.bin", "r+b");
    char buf[16] = {};
    EXPECT_EQ(vexFileRead(buf, 1, 10, h), 10u);
    // The first read has pulled in more than its 10 bytes, so the back-end stands further on than
    // the handle. The write must still land at 10, replacing "klm", and leave the position at 13,
    // where "nopq" follows.
    EXPECT_EQ(vexFileWrite("XYZ", 1, 3, h), 3);
    EXPECT_EQ(vexFileTell(h), 13);
    EXPECT_EQ(vexFileRead(buf, 1, 4, h), 4u);
    EXPECT_EQ(std::string(buf, 4), "nopq");
    EXPECT_EQ(vexFileSeek(h, 0, 0), 0);
    EXPECT_EQ(vexFileRead(buf, 1, 15, h), 15u);
    EXPECT_EQ(std::string(buf, 15), "abcdefghijXYZno");
    vexFileClose(h);
    EXPECT_EQ(get("ram/f.bin"), "abcdefghijXYZnopqrst");

    // Written bytes that no seek has pushed out are still read back.
    h = vexFileOpen("g.bin", "w+b");
    EXPECT_EQ(vexFileWrite("hello", 1, 5, h), 5);
    // Steps back from 5 to 0 relative to the position, which has to count the bytes still waiting
    // in the window.
    EXPECT_EQ(vexFileSeek(h, -5, 1), 0);
    EXPECT_EQ(vexFileRead(buf, 1, 5, h), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    vexFileClose(h);
}

// Reads of a buffer's size or more bypass the window when it is empty and
// take what it holds first when it is not: positions, later writes, seeks,
// characters and lines stay exact around them.
TEST_F(HandleTest, MixedAccessAroundReadsThatBypassTheWindow) {
    std::string model(3000, '\0');
    for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>('a' + i % 26);
    // The reads below have already passed byte 1500 when the line is read, so that line ends at
    // the buffer's size and not at this line feed.
    model[1500] = '\n';
    put("ram/mix.bin", model);
    int32_t h = vexFileOpen("mix.bin", "r+b");
    ASSERT_NE(h, 0);
    std::string buf(2000, '\0');
    int64_t pos = 0;
    // Checks count, bytes and position together, then moves pos along. The ASSERT leaves only the
    // lambda.
    auto read = [&](int32_t n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(vexFileRead(buf.data(), 1, n, h), static_cast<uint32_t>(n));
        EXPECT_EQ(buf.substr(0, n), model.substr(pos, n));
        pos += n;
        EXPECT_EQ(vexFileTell(h), pos);
    };
    read(10);    // fills the window
    // Positions from here: 1034 after this read, 1038 after the write, 1550 after the 512 bytes,
    // 1030 after the seek, 1038 after the 8 bytes and 1638 after the 600.
    read(1024);  // the window's rest, then straight from the back-end
    ASSERT_EQ(vexFileWrite("WXYZ", 1, 4, h), 4);
    model.replace(pos, 4, "WXYZ");
    pos += 4;
    EXPECT_EQ(vexFileTell(h), pos);
    read(512);   // after a write: the window goes out first
    EXPECT_EQ(vexFileSeek(h, -520, 1), 0);
    pos -= 520;
    read(8);     // reads the written bytes back
    read(600);
    EXPECT_EQ(vexFileGetChar(h), static_cast<unsigned char>(model[pos]));
    ++pos;
    char line[64];
    ASSERT_NE(vexFileReadString(line, sizeof line, h), nullptr);
    // With no line feed left, find gives npos and the first substr runs to the end of the model.
    // The second cuts it to 63 characters, which leaves room for the closing zero in a 64-byte
    // buffer.
    std::string expected = model.substr(pos, model.find('\n', pos) - pos + 1).substr(0, sizeof line - 1);
    EXPECT_EQ(std::string(line), expected);
    pos += static_cast<int64_t>(expected.size());
    EXPECT_EQ(vexFileTell(h), pos);
    // The end: a large read that comes up short sets the end.
    int64_t left = static_cast<int64_t>(model.size()) - pos;
    // The position is 1639 + 63 = 1702, so 1298 of the 3000 bytes remain.
    EXPECT_EQ(vexFileRead(buf.data(), 1, 2000, h), static_cast<uint32_t>(left));
    EXPECT_EQ(buf.substr(0, left), model.substr(pos));
    EXPECT_EQ(vexFileEOF(h), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_EOF);
    EXPECT_EQ(vexFileClose(h), 0);
    EXPECT_EQ(get("ram/mix.bin"), model);

    // Text mode keeps its rule across window fills: a carriage return as the
    // last byte of one fill still pairs with the line feed of the next.
    std::string text(511, 'x');
    text += "\r\nend\r";
    put("ram/t.txt", text);
    h = vexFileOpen("t.txt", "r");
    // The file has 517 bytes. The pair becomes one line feed and the carriage return at the very
    // end is dropped, which leaves 511 + 1 + 3 = 515.
    ASSERT_EQ(vexFileRead(buf.data(), 1, 1000, h), 515u);
    EXPECT_EQ(buf.substr(0, 515), std::string(511, 'x') + "\nend");
    vexFileClose(h);
}

TEST_F(HandleTest, AWriteOnAReadOnlyHandleIsRefused) {
    put("ram/ro.bin", "original");
    int32_t h = vexFileOpen("ro.bin", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(vexFileWrite("X", 1, 1, h), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_READ_ONLY);
    EXPECT_EQ(vexFilePutChar('X', h), -1);
    EXPECT_EQ(error(), VEX_FILE_ERR_READ_ONLY);
    EXPECT_EQ(vexFileClose(h), 0);
    EXPECT_EQ(get("ram/ro.bin"), "original");
}

TEST_F(HandleTest, AppendWritesWhatIsNewOnce) {
    put("ram/log.txt", "abc");
    int32_t h = vexFileOpen("log.txt", "a+b");
    char buf[8];
    EXPECT_EQ(vexFileRead(buf, 1, 3, h), 3u);
    EXPECT_EQ(vexFileWrite("de", 1, 2, h), 2);
    // The seek moves reading only: the "f" still goes to the end. The "abc" that was read into the
    // window must not be written out again, or it would be appended a second time.
    EXPECT_EQ(vexFileSeek(h, 0, 0), 0);
    EXPECT_EQ(vexFileWrite("f", 1, 1, h), 1);
    EXPECT_EQ(vexFileClose(h), 0);
    EXPECT_EQ(get("ram/log.txt"), "abcdef");
}

TEST_F(HandleTest, TextModeTranslatesLineEndsOnRead) {
    struct Case {
        std::string stored, read;
    };
    // Only a carriage return directly before a line feed is dropped, or one at the very end of the
    // file. In the fourth case the first one is followed by another, so it stays, and the second
    // pairs with the line feed.
    const Case cases[] = {{"a\r\nb", "a\nb"}, {"a\rb", "a\rb"}, {"ab\r", "ab"}, {"\r\r\n", "\r\n"}, {"\n\r", "\n"}};
    for (const Case &c : cases) {
        put("ram/t.txt", c.stored);
        int32_t h = vexFileOpen("t.txt", "r");
        char buf[16] = {};
        uint32_t n = vexFileRead(buf, 1, sizeof buf, h);
        EXPECT_EQ(std::string(buf, n), c.read);
        vexFileClose(h);
        h = vexFileOpen("t.txt", "rb");
        n = vexFileRead(buf, 1, sizeof buf, h);
        EXPECT_EQ(std::string(buf, n), c.stored);
        vexFileClose(h);
    }
}

TEST_F(HandleTest, CharactersLinesAndTheEnd) {
    // The literal is split because 'a' to 'f' are hex digits and would otherwise join the escape.
    // The bytes are 1 + 6 + 1 + 2 = 10.
    put("ram/c.bin", std::string("\xFF" "abcdef\nxy", 10));
    int32_t h = vexFileOpen("c.bin", "rb");
    // Byte 0xFF must come back as 255, since -1 is kept for the end of the file.
    EXPECT_EQ(vexFileGetChar(h), 255);
    char line[5];
    // A size of 5 gives at most four characters and a closing zero. The next call goes on from
    // there, stops at the line feed and keeps it.
    EXPECT_NE(vexFileReadString(line, 5, h), nullptr);
    EXPECT_STREQ(line, "abcd");
    EXPECT_NE(vexFileReadString(line, 5, h), nullptr);
    EXPECT_STREQ(line, "ef\n");
    EXPECT_EQ(vexFileGetChar(h), 'x');
    EXPECT_EQ(vexFileGetChar(h), 'y');
    EXPECT_EQ(vexFileGetChar(h), -1);
    EXPECT_EQ(error(), VEX_FILE_ERR_EOF);
    EXPECT_EQ(vexFileReadString(line, 5, h), nullptr);
    EXPECT_EQ(vexFileReadString(line, 0, h), nullptr);
    vexFileClose(h);

    put("ram/ten.bin", "0123456789");
    h = vexFileOpen("ten.bin", "rb");
    int32_t items[4];
    // Ten bytes hold two whole 4-byte items. Sixteen were asked for, so the end is set, and the
    // seek below clears it.
    EXPECT_EQ(vexFileRead(items, 4, 4, h), 2u);
    EXPECT_EQ(vexFileEOF(h), 1);
    EXPECT_EQ(vexFileSeek(h, 0, 0), 0);
    EXPECT_EQ(vexFileEOF(h), 0);
    EXPECT_EQ(vexFileSeek(h, 0, 3), 1);
    EXPECT_EQ(error(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexFileSeek(h, -1, 0), 1);
    // 10 - 11 is one byte before the start and is refused, while the seek to 100 is accepted and
    // does not change the size.
    EXPECT_EQ(vexFileSeek(h, -11, 2), 1);
    EXPECT_EQ(vexFileSeek(h, 100, 0), 0);
    EXPECT_EQ(vexFileGetSize(h), 10);
    vexFileClose(h);
    // A closed handle is an argument error: reads give 0, and the end query answers 1, so a loop
    // waiting for the end stops.
    EXPECT_EQ(vexFileRead(items, 1, 1, h), 0u);
    EXPECT_EQ(error(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexFileEOF(h), 1);
}

TEST_F(HandleTest, ThirtyTwoOpenFilesAndTheTableFullError) {
    put("ram/one.bin", "1");
    std::vector<int32_t> handles;
    // The table can be filled with one path because readers may share it.
    for (int i = 0; i < kVexFileTableSize; ++i) {
        int32_t h = vexFileOpen("one.bin", "rb");
        ASSERT_NE(h, 0) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(vexFileOpen("one.bin", "rb"), 0);
    EXPECT_EQ(error(), VEX_ERR_TABLE_FULL);
    EXPECT_EQ(vexFileClose(handles[7]), 0);
    int32_t again = vexFileOpen("one.bin", "rb");
    // The freed entry is used again under the same handle value, so the loop below closes this
    // file too.
    EXPECT_EQ(again, handles[7]);
    for (int32_t h : handles) vexFileClose(h);
}

TEST_F(HandleTest, WritersExcludeEveryOtherOpenOfTheSamePath) {
    put("ram/s.bin", "s");
    int32_t r1 = vexFileOpen("s.bin", "rb");
    // Paths that differ only in case count as the same file, so the sharing rule holds across
    // spellings. Readers may share; a writer needs the path to itself, whichever of the two opens
    // first.
    int32_t r2 = vexFileOpen("S.BIN", "rb");
    EXPECT_NE(r1, 0);
    EXPECT_NE(r2, 0);
    EXPECT_EQ(vexFileOpen("s.bin", "r+b"), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_ACCESS);
    vexFileClose(r1);
    vexFileClose(r2);
    int32_t w = vexFileOpen("s.bin", "ab");
    EXPECT_NE(w, 0);
    EXPECT_EQ(vexFileOpen("S.bin", "wb"), 0);
    EXPECT_EQ(vexFileOpen("s.bin", "rb"), 0);
    vexFileClose(w);
}

TEST_F(HandleTest, SizesAbove4GiBSaturate) {
    std::string path = dir("ram") + "/huge.bin";
    // The low 32 bits alone would be 1073741827, a believable size, so a cut value would go
    // unnoticed. The handle's size must stop at the 32-bit maximum, while the query by path
    // returns the full number.
    int64_t size = (int64_t{5} << 30) + 3;
    { std::ofstream(path, std::ios::binary); }
    // The block above has closed the stream by now, so the file exists and is empty. Growing it
    // this way writes no data.
    if (truncate(path.c_str(), size) != 0) GTEST_SKIP() << "no sparse files here";
    EXPECT_EQ(vexFileGetFileInt("huge.bin", 4), size);
    int32_t h = vexFileOpen("huge.bin", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(vexFileGetSize(h), 0x7FFFFFFF);
    vexFileClose(h);
    // A directory has no size at all.
    fs::create_directory(base_ / "ram/sub");
    EXPECT_EQ(vexFileGetFileInt("ram://sub", 4), -1);
}

TEST_F(HandleTest, MemoryFilesStayInsideTheirBuffer) {
    char mem[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    int32_t h = vexFileOpenFromMemory(mem, sizeof mem);
    ASSERT_NE(h, 0);
    // Ten bytes do not fit into eight, so none are copied.
    EXPECT_EQ(vexFileWrite("0123456789", 1, 10, h), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_SHORT_WRITE);
    EXPECT_EQ(std::string(mem, 8), "abcdefgh");
    EXPECT_EQ(vexFileSeek(h, 0x7FFFFFFF, 0), 0);
    EXPECT_EQ(vexFileTell(h), 8);
    // The position is already 8, so the sum goes past the 32-bit range; it must clamp to the end
    // and not wrap to a negative target.
    EXPECT_EQ(vexFileSeek(h, 0x7FFFFFFF, 1), 0);
    EXPECT_EQ(vexFileTell(h), 8);
    EXPECT_EQ(vexFileSeek(h, -9, 2), 1);
    // 8 - 3 = 5, so the three bytes fill the buffer exactly to its end.
    EXPECT_EQ(vexFileSeek(h, -3, 2), 0);
    EXPECT_EQ(vexFileWrite("XYZ", 1, 3, h), 3);
    EXPECT_EQ(std::string(mem, 8), "abcdeXYZ");
    vexFileClose(h);
    EXPECT_EQ(vexFileOpenFromMemory(nullptr, 4), 0);
    EXPECT_EQ(vexFileOpenFromMemory(mem, -1), 0);
}

TEST_F(HandleTest, FileNamePropertiesAreBoundedByTheCallersBuffer) {
    put("rom/a.txt", "a");
    char buf[32];
    // The filler shows any byte written beyond what a call may touch: after the refused call only
    // the first one has changed, to an empty string.
    std::memset(buf, '#', sizeof buf);
    // A native name is never cut to fit: that would name another file.
    const std::string native = dir("rom") + "/a.txt";
    ASSERT_LT(native.size(), sizeof buf);
    EXPECT_EQ(vexFileGetFileString("a.txt", 9, buf, 8), nullptr);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
    EXPECT_EQ(buf[0], '\0');
    for (size_t i = 1; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << i;
    // A size equal to the name's length has no room for the closing zero and is refused; one more
    // byte is enough.
    EXPECT_EQ(vexFileGetFileString("a.txt", 9, buf, static_cast<int32_t>(native.size())), nullptr);
    ASSERT_NE(vexFileGetFileString("a.txt", 9, buf, static_cast<int32_t>(native.size() + 1)), nullptr);
    EXPECT_EQ(std::string(buf), native);
    EXPECT_EQ(vexFileGetFileString("a.txt", 9, buf, -1), nullptr);
    EXPECT_EQ(error(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexFileGetFileString("a.txt", 9, buf, 0), nullptr);
    EXPECT_NE(vexFileGetFileString("a.txt", 7, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "rom://");
    EXPECT_EQ(vexFileGetFileInt("a.txt", 7), -1);
    EXPECT_EQ(error(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexFileGetFileInt("a.txt", 0), 1);
    EXPECT_EQ(vexFileGetFileInt("a.txt", 3), 1);  // writable through ram://
    EXPECT_EQ(vexFileGetFileInt("rom://a.txt", 3), 0);
    EXPECT_EQ(vexFileGetFileInt("nothing", 3), -1);
    EXPECT_EQ(error(), VEX_ERR_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// User file systems.

TEST_F(HandleTest, UserFileSystemsAreCheckedCountedAndRemoved) {
    g_UserFiles.clear();
    g_UserFiles["usr://file.txt"] = "user data";
    vexUserFileSys ro = userFS(false);
    vexUserFileSys broken = ro;
    // One missing required callback is enough to have the whole table refused.
    broken.seek = nullptr;
    EXPECT_EQ(vexFileAddUserFileSys(&broken), 1);
    EXPECT_EQ(error(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexFileRemoveUserFileSys(&ro), 1);
    EXPECT_EQ(error(), VEX_ERR_NOT_FOUND);

    ASSERT_EQ(vexFileAddUserFileSys(&ro), 0);
    EXPECT_EQ(readAll("usr://file.txt"), "user data");
    EXPECT_EQ(vexFileGetFileInt("usr://file.txt", 2), 1);
    char name[8];
    EXPECT_STREQ(vexFileGetFileString("usr://file.txt", 7, name, sizeof name), "user");
    EXPECT_EQ(vexFileOpen("usr://file.txt", "wb"), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_ACCESS);

    std::vector<vexUserFileSys> more(3, userFS(true));
    for (int i = 0; i < 3; ++i) {
        // Gives three otherwise equal tables different contents. The small numbers are not real
        // functions and must never be called.
        more[i].reserved11[0] = reinterpret_cast<vexUserFSReservedFunc>(static_cast<intptr_t>(i + 1));
        ASSERT_EQ(vexFileAddUserFileSys(&more[i]), 0);
    }
    vexUserFileSys fifth = userFS(true);
    // The read-only table and the three above fill the four places, so a fifth is refused.
    EXPECT_EQ(vexFileAddUserFileSys(&fifth), 1);
    EXPECT_EQ(error(), VEX_ERR_TABLE_FULL);

    // Removal closes what is open on it; module end removes the rest.
    int32_t h = vexFileOpen("usr://file.txt", "rb");
    ASSERT_NE(h, 0);
    g_UserCloses = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vexFileRemoveUserFileSys(&more[i]), 0);
    // One close shows that the file had been opened through one of the three removed tables. Its
    // handle is dead from then on, so closing it answers 1.
    EXPECT_EQ(g_UserCloses, 1);
    EXPECT_EQ(vexFileClose(h), 1);
    // Only the read-only table is left now, and it serves the same path.
    h = vexFileOpen("usr://file.txt", "rb");
    ASSERT_NE(h, 0);
    int32_t closesBefore = g_UserCloses;
    vexFileTerminate();
    EXPECT_EQ(g_UserCloses, closesBefore + 1);
    for (int s = VEX_SLOT_USER_FIRST; s <= VEX_SLOT_USER_LAST; ++s) EXPECT_EQ(vexFileGlobals.fs[s].inUse, 0);
    // Starts the module again, empty: the table that was registered before the end is no longer
    // found.
    vexFileInit();
    EXPECT_EQ(vexFileRemoveUserFileSys(&ro), 1);
}

}  // namespace
