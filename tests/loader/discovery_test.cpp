// Where the configuration of an image comes from, the check of free memory
// against its need, the warnings about images that do not suit the loader or
// the device, and how start-up uses them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "device/debug.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "file/file.h"
#include "loader/discovery.h"
#include "memory/memory.h"
#include "support/runtime_fixture.h"

namespace {

namespace fs = std::filesystem;

// The expected texts are compared whole with what the dialog fake recorded, so a changed space or
// line break in the loader's message fails the tests that name it.
const char kNoVexKvf[] = "could not find vex.kvf, either embedded or as an external file";
const char kBothKvf[] = "app.kvf and game.kvf both found on device.";
const char kManyImages[] =
    "Multiple config settings found - embedded in multiple vex files\nRemove config settings from one or more vex "
    "files";
const char kImageAndKvf[] =
    "Multiple config settings found - embedded in vex file and in KVF file(s)\nDelete KVF files or remove config "
    "settings from vex file";
// Shown while the size of the image is still 0. Once imageSize is known, the longer text with
// heaps, application size and free memory takes its place, as the memory tests below trace.
const char kLoadText[] = "Insufficient memory to start application. Not enough memory to begin loading vex file.";

// Creates the parent directories first, so a name such as "app/native/hello.vex" works in an empty
// directory. A bare name has an empty parent path and skips that step. An existing file of the
// same name is replaced.
void writeFile(const std::string &name, const std::string &bytes) {
    fs::path parent = fs::path(name).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    std::ofstream(name, std::ios::binary) << bytes;
}

// Stores v as the 32-bit word number index, lowest byte first, whatever the byte order of the
// host. Word 11 therefore takes bytes 44 to 47. The string must already reach to 4 * index + 3,
// since nothing here makes it grow.
void putWord(std::string &b, uint32_t index, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[4 * index + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An image file as the image tools lay it out: the 64-byte header, the
// configuration text right after it, then code that does not compress, so
// that even a compressed file holds more than the 512 bytes probed.
std::string imageBytes(const std::string &config, uint32_t offset = 64, int32_t length = -1) {
    // Header words not set below stay 0. Word 11 states where the text starts and word 12 how long
    // it is, so a caller can make the header disagree with the bytes that follow.
    std::string b(64, '\0');
    putWord(b, 0, 0x31585652u);  // "RVX1"
    putWord(b, 1, 0x00042300u);  // 4.35.0
    putWord(b, 11, offset);
    // A negative length asks for the real size of config. That leaves no way to request 0xFFFFFFFF
    // through this parameter, so a caller who wants it overwrites word 12 afterwards.
    putWord(b, 12, length < 0 ? static_cast<uint32_t>(config.size()) : static_cast<uint32_t>(length));
    b += config;
    // A fixed seed gives the same bytes on each run. The top byte of the product is taken because
    // the low bits of such a generator repeat after short periods and would compress.
    uint32_t x = 12345;
    for (int i = 0; i < 2048; ++i) {
        x = x * 1103515245u + 12345u;
        b += static_cast<char>(x >> 24);
    }
    return b;
}

// The same with the text placed at offset, after bytes that do not compress,
// and more such bytes after it.
std::string imageWithTextAt(const std::string &config, uint32_t offset) {
    std::string b = imageBytes("", offset, static_cast<int32_t>(config.size()));
    // Keeps the header and sets the size to offset exactly: at 600 it cuts the 2112 bytes that
    // imageBytes returned, at 9000 it extends them with zeros. The loop then overwrites all from
    // byte 64 on, so neither the old filler nor the zeros remain.
    b.resize(offset);
    uint32_t x = 999;
    for (size_t i = 64; i < offset; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<char>(x >> 24);
    }
    b += config;
    // Bytes after the text keep its end apart from the end of the file, so reading has to stop by
    // the stated length.
    b += std::string(700, '\x5a');
    return b;
}

// compressBound gives the largest size the result can have, and compress writes the true size back
// into size. Without the final resize the file would carry a tail of zeros after the stream.
std::string zlibCompressed(const std::string &raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(raw.data()),
                       raw.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// Gives the texts in the order the fake lists them and leaves the list as it is, so it can be
// compared again later in the same test. Resetting the fake is what empties it.
std::vector<std::string> shown() {
    std::vector<std::string> texts;
    for (const auto &m : vexDialogFakeShown()) texts.push_back(m.text);
    return texts;
}

std::string setting(const char *key) {
    char value[kVexConfigResultSize];
    return vexConfigGetStringVEX(key, value) == 0 ? value : "<none>";
}

// A fresh directory as the current one for as long as it lives.
class Scratch {
public:
    Scratch() {
        // mkdtemp replaces the six X in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/vexdisc.XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The old directory is noted before the change. If it cannot be read, old_ is left empty,
        // and the chdir in the destructor then fails and reports it.
        if (!getcwd(old_, sizeof old_)) old_[0] = '\0';
        if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_;
    }
    ~Scratch() {
        // Goes back before deleting, so the process does not stay in a directory that is gone.
        // dir_ is an absolute path and still names the right place afterwards. The error code
        // keeps a failed removal from throwing out of the destructor.
        if (chdir(old_) != 0) ADD_FAILURE() << "cannot go back to " << old_;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    std::string dir_;
    char old_[512];
};

class Discovery : public RuntimeTest {
protected:
    // The modules configuration reading needs, on the current directory.
    static void start() {
        // Messages of an earlier case are dropped before the modules come up, so one shown during
        // their initialisation counts for the current case. Device facts are not touched here: a
        // case that fakes them does so before calling start().
        vexDialogFakeReset();
        ASSERT_EQ(vexDeviceInit(kVexInitEarlyMask), 0);
        vexExecSetupPaths();
    }
    static void stop() {
        // The mask has all bits set, so this also serves the tests that brought up more than the
        // early modules through vexExecDoInit. The faked facts go back to their defaults last, so
        // that they do not reach the next case.
        vexDeviceTerminate(0xFFFFFFFFu);
        vexDeviceFactsFakeReset();
    }
};

// ---------------------------------------------------------------------------
// Which sources are read.

enum class Kvf { None, App, Game, Both };

struct ImageFile {
    const char *name;
    char source;  // 'a' or 'b': carries that source's configuration; 0: none
    bool compressed;
};

// One row lists the files put into an empty directory and what reading them must give. The results
// fall into three groups: 0 when the configuration is complete, 1 when vex.kvf is absent or stands
// alone, 2 when sources conflict.
struct MatrixCase {
    const char *what;
    std::vector<ImageFile> images;
    bool vexKvf;
    Kvf kvf;
    int32_t result;
    // Not a sign of failure by itself: with vex.kvf, app.kvf and game.kvf present the message
    // about both files appears and the result is still 0.
    std::vector<std::string> messages;
    // Listed in the fixed order a, b, vex, app, game in which the test asks for them, not in the
    // order of reading. The order of reading shows in last.
    std::vector<std::string> read;  // the sources whose settings are in the store
    const char *last;               // the source read last ("Last" wins)
};

// From_<name> differs for each source, so it proves that this source was read. Last is the same
// key in all of them, so the source read later replaces the value of the earlier one.
std::string sourceText(const std::string &name) {
    return "[vex]\nFrom_" + name + " = 1\nLast = " + name + "\n";
}

TEST_F(Discovery, SourcesAreTheEmbeddedConfigurationOrTheKvfFiles) {
    const ImageFile plain{"plain.vex", 0, false};
    const ImageFile a{"a.vex", 'a', false};
    const ImageFile b{"b.vex", 'b', false};
    // The rows also fix the order of the search: where a and b are both read, b must be the last.
    // A conflict does not undo settings already stored, which is why rows with result 2 still list
    // sources as read.
    const MatrixCase cases[] = {
        {"nothing at all", {}, false, Kvf::None, 1, {kNoVexKvf}, {}, "<none>"},
        {"vex.kvf alone", {plain}, true, Kvf::None, 1, {}, {"vex"}, "vex"},
        {"vex.kvf and app.kvf", {plain}, true, Kvf::App, 0, {}, {"vex", "app"}, "app"},
        {"vex.kvf and game.kvf", {}, true, Kvf::Game, 0, {}, {"vex", "game"}, "game"},
        {"both: only app.kvf is read", {}, true, Kvf::Both, 0, {kBothKvf}, {"vex", "app"}, "app"},
        {"app.kvf without vex.kvf", {plain}, false, Kvf::App, 1, {kNoVexKvf}, {"app"}, "app"},
        {"game.kvf without vex.kvf", {}, false, Kvf::Game, 1, {kNoVexKvf}, {"game"}, "game"},
        {"both without vex.kvf", {}, false, Kvf::Both, 1, {kNoVexKvf, kBothKvf}, {"app"}, "app"},
        {"one image alone", {plain, a}, false, Kvf::None, 0, {}, {"a"}, "a"},
        {"one compressed image", {plain, {"z.vex", 'a', true}}, false, Kvf::None, 0, {}, {"a"}, "a"},
        {"suffix in capitals, name kept as listed", {{"Game.VEX", 'a', false}}, false, Kvf::None, 0, {}, {"a"}, "a"},
        // Names that differ only in case are two files, each opened by
        // its own name.
        {"two names one case apart", {{"Game.VEX", 'a', false}, {"game.vex", 'b', false}}, false, Kvf::None, 2,
         {kManyImages}, {"a", "b"}, "b"},
        {"suffix inside the name", {{"old.vex.bak", 'a', false}}, false, Kvf::None, 0, {}, {"a"}, "a"},
        {"image and vex.kvf", {a}, true, Kvf::None, 2, {kImageAndKvf}, {"a"}, "a"},
        {"image and app.kvf", {a}, false, Kvf::App, 2, {kImageAndKvf}, {"a"}, "a"},
        {"image and game.kvf", {a}, false, Kvf::Game, 2, {kImageAndKvf}, {"a"}, "a"},
        {"image and every kvf", {a}, true, Kvf::Both, 2, {kImageAndKvf}, {"a"}, "a"},
        // Each image's text is read as it is found: the first before the
        // conflict shows, and no kvf file after it.
        {"two images", {a, {"b.vex", 'b', true}}, false, Kvf::None, 2, {kManyImages}, {"a", "b"}, "b"},
        {"two images and every kvf", {a, b, plain}, true, Kvf::Both, 2, {kManyImages}, {"a", "b"}, "b"},
    };
    for (const MatrixCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        for (const ImageFile &img : c.images) {
            // An image without a source gets an empty text and the length 0, which is how a header
            // says that it carries no configuration. Such a file beside vex.kvf is no conflict.
            std::string raw = imageBytes(img.source ? sourceText(std::string(1, img.source)) : "", 64,
                                         img.source ? -1 : 0);
            writeFile(img.name, img.compressed ? zlibCompressed(raw) : raw);
        }
        // The files are written before start(), so that they exist when the modules come up on
        // this directory.
        if (c.vexKvf) writeFile("vex.kvf", sourceText("vex"));
        if (c.kvf == Kvf::App || c.kvf == Kvf::Both) writeFile("app.kvf", sourceText("app"));
        if (c.kvf == Kvf::Game || c.kvf == Kvf::Both) writeFile("game.kvf", sourceText("game"));
        start();

        EXPECT_EQ(vexExecReadConfigFiles(), c.result);
        EXPECT_EQ(shown(), c.messages);
        std::vector<std::string> read;
        // Asks for the mark of each possible source and not just the expected ones, so a file that
        // should have been left alone is noticed too.
        for (const char *s : {"a", "b", "vex", "app", "game"}) {
            if (setting(("From_" + std::string(s)).c_str()) == "1") read.push_back(s);
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(setting("Last"), c.last);
        stop();
    }
}

TEST_F(Discovery, PrependTextComesFirstAndAppendTextLast) {
    // Expressions only see settings read before them: the prepend text sees
    // nothing of the files, the append text sees all of them.
    const char prepend[] = "[vex]\nFrom_prepend = 7\nLast = prepend\nPrependSawApp = [vex] From_app + 0\n";
    // With From_app = 1 the first expression gives 1 + 10 = 11, and with From_prepend = 7 the
    // second gives 7 + 0 = 7. Both would stay unset if this text were read before the others.
    const char append[] = "[vex]\nLast = append\nAppendSawApp = [vex] From_app + 10\nAppendSawPrepend = [vex] "
                          "From_prepend + 0\n";
    const struct {
        const char *what;
        bool conflict;  // two images with configuration
        int32_t result;
        const char *last;
        const char *appendSawApp;
    } cases[] = {
        {"files between the texts", false, 0, "append", "11"},
        {"a conflict stops before the append text", true, 2, "b", "<none>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        // An empty file is too short to carry configuration, so the pushed image itself adds no
        // conflict to either case.
        writeFile("next.vex", "");
        if (c.conflict) {
            writeFile("a.vex", imageBytes(sourceText("a")));
            writeFile("b.vex", imageBytes(sourceText("b")));
        } else {
            writeFile("vex.kvf", sourceText("vex"));
            // Placed between the two texts, app.kvf sees the prepend text: From_prepend + 1 gives
            // 7 + 1 = 8.
            writeFile("app.kvf", sourceText("app") + "AppSawPrepend = [vex] From_prepend + 1\n");
        }
        start();
        // The append text comes before the prepend text in the argument list, the reverse of the
        // order in which they are read.
        ASSERT_EQ(vexExecPushNext("next", nullptr, append, prepend), 0);

        EXPECT_EQ(vexExecReadConfigFiles(), c.result);
        EXPECT_EQ(setting("From_prepend"), "7");
        // Holds in both cases: From_app is not set yet when the expression is read, and a failed
        // expression leaves no setting, not even 0.
        EXPECT_EQ(setting("PrependSawApp"), "<none>");
        EXPECT_EQ(setting("Last"), c.last);
        EXPECT_EQ(setting("AppendSawApp"), c.appendSawApp);
        if (!c.conflict) {
            EXPECT_EQ(setting("AppSawPrepend"), "8");
            EXPECT_EQ(setting("AppendSawPrepend"), "7");
        }
        // The push went onto an empty stack, so its entry is number 0. Both texts are released
        // before the stack is overwritten, because the assignment drops the pointers to them. The
        // stack is global and would otherwise carry the entry into the next case.
        vexPendingImage &top = vexExecGlobals.execStack.entries[0];
        vexFreeOS(top.appendConfig);
        vexFreeOS(top.prependConfig);
        vexExecGlobals.execStack = CVEXExecStack{};
        stop();
    }
}

TEST_F(Discovery, NothingIsReadOnceMemoryHasRunOut) {
    Scratch here;
    writeFile("vex.kvf", sourceText("vex"));
    start();
    // The mark is set after start(), so that it meets the reading and not the initialisation. The
    // result is 2 as for a conflict, but no message appears here.
    vexMemoryGlobals.outOfMemory = 1;
    EXPECT_EQ(vexExecReadConfigFiles(), 2);
    vexMemoryGlobals.outOfMemory = 0;
    EXPECT_EQ(setting("From_vex"), "<none>");
    EXPECT_TRUE(shown().empty());
    stop();
}

TEST_F(Discovery, AFifoNamedLikeAnImageDoesNotBlockTheSearch) {
    Scratch here;
    // Opening a FIFO for reading waits until somebody opens it for writing. Nobody does in this
    // test, so an ordinary open of x.vex would never return.
    ASSERT_EQ(mkfifo("x.vex", 0600), 0);
    writeFile("a.vex", imageBytes(sourceText("a")));
    start();
    // The search runs on its own thread so that the test can stop waiting for it. The future comes
    // from std::async, and its destructor waits for the thread, so a blocked search has to be
    // released before the test can leave.
    auto search = std::async(std::launch::async, [] { return vexExecReadConfigFromVEXFiles(); });
    if (search.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Give the blocked open its writer, so that the test can end.
        int fd = open("x.vex", O_WRONLY);
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "opening the FIFO blocked the search";
    }
    // The result 0 shows that the FIFO is passed over without counting as an error or as a second
    // image.
    EXPECT_EQ(search.get(), 0);
    EXPECT_EQ(setting("From_a"), "1");
    stop();
}

// The sizes a header states are only the file's word: nothing may be
// allocated or read by them before they are known to be sane.
size_t g_LargestRequest;
void *countingAllocate(size_t n) {
    // Records the largest single request, not the sum, since one allocation by a stated size is
    // what the test looks for. The figure lives in a global because plain functions stand in the
    // allocator table and can carry no state.
    g_LargestRequest = std::max(g_LargestRequest, n);
    return std::malloc(n);
}
void *countingReallocate(void *p, size_t n) {
    g_LargestRequest = std::max(g_LargestRequest, n);
    return std::realloc(p, n);
}

TEST_F(Discovery, ImagesWithoutUsableEmbeddedConfigurationCarryNone) {
    const std::string text = sourceText("a");
    std::string badMagic = imageBytes(text);
    badMagic[0] = 'X';
    std::string corrupt = zlibCompressed(imageBytes(text));
    // The first two bytes, the zlib header, are kept, so the file still starts like a compressed
    // stream and the damage lies in the data behind it.
    for (size_t i = 2; i < 40; ++i) corrupt[i] = static_cast<char>(0xA5 ^ i);
    std::string allOnes = imageBytes(text);
    // Written directly because imageBytes would take a length of -1 as a request for the real
    // size.
    putWord(allOnes, 12, 0xFFFFFFFFu);
    // The text has 26 bytes, so a plain file here ends at 64 + 26 + 2048 = 2138, well before 64 +
    // 5000. In the wrapping case 0xFFFFFFF0 + 0x20 gives 0x10 in 32 bits, an end that looks small
    // unless the sum is formed in a wider type.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"wrong magic", badMagic},
        {"length 0", imageBytes(text, 64, 0)},
        {"shorter than the probe", imageBytes(text).substr(0, 300)},
        {"corrupt compressed data", corrupt},
        {"offset and length wrap in 32 bits", imageBytes(text, 0xFFFFFFF0u, 0x20)},
        {"length beyond the largest image", imageBytes(text, 64, (256 << 20) + 1)},
        {"end one past the largest image", imageBytes(text, 256u << 20, 1)},
        {"length of 4 GiB less one", allOnes},
        // Sizes within the largest image that the file does not hold: the
        // text is cut, which is no configuration.
        {"text running past the end of the file", imageBytes(text, 64, 5000)},
        {"text starting past the end of the file", imageBytes(text, 100000, 20)},
        {"compressed text running past its end", zlibCompressed(imageBytes(text, 64, 5000))},
        {"a length of 200 MiB the file does not hold", imageBytes(text, 64, 200 << 20)},
        {"a compressed length of 200 MiB", zlibCompressed(imageBytes(text, 64, 200 << 20))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        writeFile("a.vex", c.bytes);
        start();
        g_LargestRequest = 0;
        // The counting functions are put in after start() and taken out before the checks, so the
        // figure covers this one call and not the start of the modules.
        const vexMemoryOSFunctions saved = g_MemoryOS;
        g_MemoryOS.allocate = countingAllocate;
        g_MemoryOS.reallocate = countingReallocate;
        int32_t r = vexExecReadConfigFromVEX("a.vex");
        g_MemoryOS = saved;
        // The result 1 means that the image carries no configuration. It is not treated as running
        // out of memory, which the check of outOfMemory below confirms.
        EXPECT_EQ(r, 1);
        // The decoder's own state may take a few MiB; the header's sizes
        // would ask for 256 MiB and more.
        EXPECT_LT(g_LargestRequest, size_t{16} << 20);
        EXPECT_EQ(setting("From_a"), "<none>");
        EXPECT_FALSE(vexMemoryGlobals.outOfMemory.load());
        stop();
    }
}

TEST_F(Discovery, ConfigurationFarIntoTheFileIsReadWhole) {
    // A text longer than any first piece read, whose last line shows that
    // all of it arrived.
    std::string text = sourceText("a");
    // The lines grow from 12 to 16 bytes and bring the text to 9417 bytes in all. Filler599 and
    // Tail sit at its very end, so a text cut short loses them.
    for (int i = 0; i < 600; ++i) text += "Filler" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "Tail = end\n";
    const struct {
        uint32_t offset;
        bool compressed;
    } cases[] = {{600, false}, {600, true}, {9000, false}, {9000, true}, {70000, false}, {70000, true}};
    // All three offsets lie beyond the 512 bytes probed, so the header is seen in the first piece
    // while the text has to be fetched from further on, in a compressed file by decoding up to it.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.compressed ? " compressed" : " stored"));
        Scratch here;
        std::string raw = imageWithTextAt(text, c.offset);
        writeFile("far.vex", c.compressed ? zlibCompressed(raw) : raw);
        start();
        EXPECT_EQ(vexExecReadConfigFromVEX("far.vex"), 0);
        EXPECT_EQ(setting("From_a"), "1");
        EXPECT_EQ(setting("Filler599"), "599");
        EXPECT_EQ(setting("Tail"), "end");
        stop();
    }
}

// ---------------------------------------------------------------------------
// The installed layout, and images under a root.

struct LayoutCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // path, contents
    // Names the directory whose files count for the image. The name found for the executable is
    // then relative to it: "second.vex", without "sub/".
    const char *root;                                         // the image's root, or null
    // Just 0 or 1: a conflict, for which vexExecReadConfigFiles returns 2, comes out of
    // vexExecDoInit as 1.
    int32_t init;                                             // vexExecDoInit
    std::vector<std::string> messages;
    // Stays "1" in cases where the start fails over a conflict, because the embedded text is
    // stored before the conflict shows.
    const char *fromA;  // the embedded setting, "1" or "<none>"
    const char *chosen; // the executable found after a successful start, or null
};

// Files under app/native and under data count as one directory. An app.kvf in data therefore
// conflicts with the configuration embedded in app/native/hello.vex, just as if both lay side by
// side.
TEST_F(Discovery, TheDataDirectoryIsTheOneTheDrivesSee) {
    const std::string a = imageBytes(sourceText("a") + "gameExecutable = hello\n");
    const std::string plain = imageBytes("", 64, 0);
    const LayoutCase cases[] = {
        {"installed: the image's own configuration", {{"app/native/hello.vex", a}, {"data/notes.txt", ""}}, nullptr,
         0, {}, "1", "hello.vex"},
        {"installed: embedded and app.kvf in the files",
         {{"app/native/hello.vex", a}, {"app/native/app.kvf", "[vex]\n"}, {"data/x", ""}}, nullptr, 1,
         {kImageAndKvf}, "1", nullptr},
        {"installed: the data names the image, which carries configuration",
         {{"app/native/hello.vex", a}, {"data/app.kvf", "[vex]\ngameExecutable = hello\n"}}, nullptr, 1,
         {kImageAndKvf}, "1", nullptr},
        {"installed: the data holds a second image with configuration",
         {{"app/native/hello.vex", a}, {"data/more.vex", imageBytes(sourceText("b"))}}, nullptr, 1, {kManyImages},
         "1", nullptr},
        // A chained image pushed as sub/second runs with sub as its root.
        {"under a root", {{"first.vex", plain}, {"sub/second.vex", imageBytes(sourceText("a"))}}, "sub", 0, {}, "1",
         "second.vex"},
        {"under a root, with a kvf file beside it",
         {{"first.vex", plain}, {"sub/second.vex", imageBytes(sourceText("a"))}, {"sub/vex.kvf", ""}}, "sub", 1,
         {kImageAndKvf}, "1", nullptr},
        {"under a root, the directory above is not looked at",
         {{"first.vex", imageBytes(sourceText("a"))}, {"sub/second.vex", plain}, {"sub/vex.kvf", "[vex]\n"},
          {"sub/app.kvf", "[vex]\n"}}, "sub", 0, {}, "<none>", "second.vex"},
        {"installed and under a root",
         {{"app/native/sub/second.vex", imageBytes(sourceText("a"))}, {"app/native/hello.vex", plain},
          {"data/sub/state", ""}}, "sub", 0, {}, "1", "second.vex"},
        {"a root that cannot be used", {{"a.vex", imageBytes(sourceText("a"))}}, "../up", 1,
         {"Can't use ../up as the root of the image's files"}, "<none>", nullptr},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        for (const auto &[name, bytes] : c.files) writeFile(name, bytes);
        // Done here because start() is not used: vexExecDoInit brings up the modules itself.
        vexDialogFakeReset();
        EXPECT_EQ(vexExecDoInit(c.root), c.init);
        EXPECT_EQ(shown(), c.messages);
        EXPECT_EQ(setting("From_a"), c.fromA);
        if (c.chosen) {
            char out[256] = "";
            EXPECT_EQ(vexExecGetExecutableName(out, sizeof out), 0);
            EXPECT_STREQ(out, c.chosen);
            // The second comparison makes sure that looking for the executable added no message of
            // its own.
            EXPECT_EQ(shown(), c.messages);
        }
        stop();
    }
}

// ---------------------------------------------------------------------------
// The memory check and its message.

struct MemoryCase {
    const char *what;
    int64_t freeKb;        // -1: the device does not say
    const char *required;  // "MemRequiredToRunApp", or null
    bool skip;             // "MemTooSmallSkipCheck"
    // Chooses the message: 0 stands for an image not yet known and brings the loading text,
    // another value brings the text with the three amounts.
    uint32_t imageSize;
    int32_t heapTotal;
    const char *loadText;   // "MemTooSmallToLoadApp", or null
    // Used as a format for three integers in the order heaps, application size, free memory, all
    // in kilobytes. The loading text above is shown unchanged, so "%s" in it has no effect.
    const char *runFormat;  // "MemTooSmallToRunApp", or null
    int32_t result;
    std::vector<std::string> messages;
};

TEST_F(Discovery, MemoryCheckComparesFreeMemoryWithTheNeed) {
    const std::string runDefault =
        "Insufficient memory to start application. Memory for heaps = 3072k, Application size = 200k, OS reports "
        "free ram = 10k";
    // The two rows at 63 and 64 fix the default need at 64 KiB. The size 200 * 1024 + 1023 still
    // reads as 200k, since sizes are rounded down. In the last row free memory of 10 is printed
    // with %x and so becomes "a".
    const MemoryCase cases[] = {
        {"below the default need", 63, nullptr, false, 0, 0, nullptr, nullptr, 1, {kLoadText}},
        {"exactly the default need", 64, nullptr, false, 0, 0, nullptr, nullptr, 0, {}},
        {"1023 bytes need no kilobyte", 0, "1023", false, 0, 0, nullptr, nullptr, 0, {}},
        {"1024 bytes need one", 0, "1024", false, 0, 0, nullptr, nullptr, 1, {kLoadText}},
        {"unknown free memory skips the check", -1, "2000000000", false, 0, 0, nullptr, nullptr, 0, {}},
        {"the check switched off", 0, "1048576", true, 0, 0, nullptr, nullptr, 0, {}},
        {"own text before loading, shown as it is", 1, "1048576", false, 0, 0, "Need %s more %d", nullptr, 1,
         {"Need %s more %d"}},
        {"default text once the image is known", 10, "1048576", false, 200 * 1024 + 1023, 3072 * 1024, nullptr,
         nullptr, 1, {runDefault}},
        {"own format with flags, widths and %%", 10, "1048576", false, 200 * 1024, 3072 * 1024, nullptr,
         "H=%05d A=%-4u| F=%x %%!", 1, {"H=03072 A=200 | F=a %!"}},
    };
    for (const MemoryCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        vexDeviceFacts facts;
        vexDeviceFactsIdentity(&facts);
        facts.memTotalBytes = int64_t{1} << 30;
        // Unknown is passed on as -1 itself. Multiplied by 1024 it would be a different negative
        // number.
        facts.memFreeBytes = c.freeKb < 0 ? -1 : c.freeKb * 1024;
        vexDeviceFactsFakeSet(facts);
        start();
        if (c.required) vexConfigSetString("vex", "MemRequiredToRunApp", c.required, 1);
        if (c.skip) vexConfigSetString("vex", "MemTooSmallSkipCheck", "1", 1);
        if (c.loadText) vexConfigSetString("vex", "MemTooSmallToLoadApp", c.loadText, 1);
        if (c.runFormat) vexConfigSetString("vex", "MemTooSmallToRunApp", c.runFormat, 1);
        vexExecGlobals.imageSize = c.imageSize;
        vexMemoryGlobals.heapTotal = c.heapTotal;

        EXPECT_EQ(vexExecCheckMemory(), c.result);
        EXPECT_EQ(shown(), c.messages);
        // Both globals outlive the case. An image size left over would turn the loading text
        // expected by a later case into the longer one.
        vexExecGlobals.imageSize = 0;
        vexMemoryGlobals.heapTotal = 0;
        stop();
    }
}

TEST_F(Discovery, AFormatThatAsksForOtherArgumentsFallsBackToTheDefault) {
    const std::string runDefault =
        "Insufficient memory to start application. Memory for heaps = 1k, Application size = 2k, OS reports free "
        "ram = 131072k";
    // The format comes from a configuration file and is used with exactly three integer arguments.
    // A conversion that takes a pointer or a long, writes through an argument, or consumes a
    // fourth one would read what was not passed, so the whole text is refused and not just the odd
    // part.
    const char *const formats[] = {
        "%s %d %d",     "%d %d",         "%d %d %d %d", "%ld %d %d", "%*d %d %d", "%d %d %d %",
        "%d %d %p",     "%d %.3d %d",    "%n%d %d %d",  "%c %d %d",  "%d %d %999d", "plain text",
    };
    for (const char *f : formats) {
        SCOPED_TRACE(f);
        start();
        vexConfigSetString("vex", "MemTooSmallToRunApp", f, 1);
        vexExecGlobals.imageSize = 2 * 1024;
        vexMemoryGlobals.heapTotal = 1024;
        // Called directly, without the comparison, so the message appears although 131072k, that
        // is 128 MiB, are free.
        vexExecInsufficientMemory();
        EXPECT_EQ(shown(), std::vector<std::string>{runDefault});
        vexExecGlobals.imageSize = 0;
        vexMemoryGlobals.heapTotal = 0;
        stop();
    }
}

// ---------------------------------------------------------------------------
// Version, architecture and floating point.

struct CompatCase {
    const char *what;
    uint8_t major, minor;
    // Handed to the check as an argument, while the other facts about the image are set in
    // vexDeviceGlobals. The cases use it just as the third number in the message.
    int32_t revision;
    // The numbers are names and not ranks: 1 is ARM4 and 0 is ARM4T, yet an ARM4 image suits an
    // ARM4T device and the reverse does not. A comparison by size would get both wrong.
    int32_t imageArch;
    bool needsFpu;
    int32_t deviceArch;      // the device facts
    // 0 stands for a device without a floating point unit, 3 for one that has it.
    int32_t deviceFpu;       // the device facts
    const char *overrideArch;  // "SysOverrideArch", or null
    bool ignoreFile;         // "ignore_version_mismatch" exists
    bool permitNewer;        // "SysAppVersionPermitNewer"
    std::vector<std::string> messages;
};

// The loader's own version is fixed at 4.35.0 here, so it has to change together with the loader.
std::string versionMessage(const char *version, const char *why) {
    return std::string("Game VEX version ") + version + " is incompatible with loader VEX version 4.35.0\n(" + why +
           ")\nThere may be unexpected behaviour\n";
}
std::string archMessage(const char *image, const char *device) {
    return std::string("Architecture ") + image + " used by this application is not compatible with this device's "
           "architecture(" + device + "). This application is likely to crash.";
}
const char kFpuMessage[] =
    "This application was build to run on devices with floating point units.  This application is likely to crash";

TEST_F(Discovery, CompatibilityWarnsAboutVersionArchitectureAndFpu) {
    const std::string minorGreater = versionMessage("4.36.2", "Game minor version number is greater");
    // An older minor version passes and a greater one warns. A different major version warns in
    // both directions, 3.40 as well as 5.0, with 1.x as the exception. An architecture number that
    // is not known ends the check early: that row needs floating point on a device without it and
    // still expects no message about it.
    const CompatCase cases[] = {
        {"4.35 ARM7 on ARM7", 4, 35, 0, 12, true, 12, 3, nullptr, false, false, {}},
        {"older minor", 4, 10, 0, 12, false, 12, 3, nullptr, false, false, {}},
        {"4.36", 4, 36, 2, 12, false, 12, 3, nullptr, false, false, {minorGreater}},
        {"5.0", 5, 0, 0, 12, false, 12, 3, nullptr, false, false,
         {versionMessage("5.0.0", "Major versions are different")}},
        {"3.40", 3, 40, 1, 12, false, 12, 3, nullptr, false, false,
         {versionMessage("3.40.1", "Major versions are different")}},
        {"1.x passes", 1, 99, 0, 12, false, 12, 3, nullptr, false, false, {}},
        {"ignore_version_mismatch", 4, 36, 2, 12, false, 12, 3, nullptr, true, false, {}},
        {"SysAppVersionPermitNewer", 5, 0, 0, 12, false, 12, 3, nullptr, false, true, {}},
        {"ARM6K image on ARM5TE device", 4, 35, 0, 6, false, 3, 3, nullptr, false, false,
         {archMessage("ARM6K", "ARM5TE")}},
        {"ARM6K image, ARM5TE by SysOverrideArch", 4, 35, 0, 6, false, 12, 3, "3", false, false,
         {archMessage("ARM6K", "ARM5TE")}},
        {"ARM4 image on ARM4T device", 4, 35, 0, 1, false, 0, 3, nullptr, false, false, {}},
        {"ARM4T image on ARM4 device", 4, 35, 0, 0, false, 1, 3, nullptr, false, false,
         {archMessage("ARM4T", "ARM4")}},
        {"unknown device architecture reads as ARM4T", 4, 35, 0, 0, false, -1, 3, nullptr, false, false, {}},
        {"override beyond the table", 4, 35, 0, 12, false, 12, 3, "20", false, false, {archMessage("ARM7", "")}},
        {"X86 image on ARM7", 4, 35, 0, 9, false, 12, 3, nullptr, false, false, {archMessage("X86", "ARM7")}},
        {"unknown image architecture skips the rest", 5, 0, 0, 14, true, 3, 0, nullptr, false, false,
         {versionMessage("5.0.0", "Major versions are different"), "Unknown processor architecture 14 in game binary"}},
        {"FPU needed, device has none", 4, 35, 0, 12, true, 12, 0, nullptr, false, false, {kFpuMessage}},
        {"FPU not needed, device has none", 4, 35, 0, 12, false, 12, 0, nullptr, false, false, {}},
        {"every warning in order", 4, 36, 2, 6, true, 3, 0, nullptr, false, false,
         {minorGreater, archMessage("ARM6K", "ARM5TE"), kFpuMessage}},
    };
    for (const CompatCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        if (c.ignoreFile) writeFile("ignore_version_mismatch", "");
        vexDeviceFacts facts;
        vexDeviceFactsIdentity(&facts);
        facts.arch = c.deviceArch;
        facts.fpu = c.deviceFpu;
        vexDeviceFactsFakeSet(facts);
        start();
        if (c.overrideArch) vexConfigSetString("vex", "SysOverrideArch", c.overrideArch, 1);
        if (c.permitNewer) vexConfigSetString("vex", "SysAppVersionPermitNewer", "1", 1);
        // SysOverrideArch was set after the modules came up, so the device module is made to read
        // its settings now. Without this the override rows would be judged by the faked ARM7.
        vexDeviceReadConfig();
        // No image is loaded in this test, so its version, architecture and need for floating
        // point are filled in by hand before the check looks at them.
        vexDeviceGlobals.imageMajor = c.major;
        vexDeviceGlobals.imageMinor = c.minor;
        vexDeviceGlobals.imageArch = c.imageArch;
        vexDeviceGlobals.imageNeedsFpu = c.needsFpu;

        vexExecCheckCompat(c.revision);
        EXPECT_EQ(shown(), c.messages);
        stop();
    }
}

// ---------------------------------------------------------------------------
// Start-up.

// The loop around fake images, each 300 KiB big.
struct FakeImage {
    char path[128];
};
void *fakeLoad(const char *path) {
    // Stands in for the size a real load would record, and shows up as "Application size = 300k"
    // in the message.
    vexExecGlobals.imageSize = 300 * 1024;
    auto *image = new FakeImage{};
    // The structure starts zeroed and the last byte is never written, so the path stays terminated
    // even when it is cut.
    std::strncpy(image->path, path, sizeof image->path - 1);
    return image;
}
// The loop holds the image as a plain pointer, so it is cast back to the type fakeLoad created
// before it is deleted.
void fakeDelete(void *image) { delete static_cast<FakeImage *>(image); }
int32_t findA(char *name, uint32_t size) {
    // strncpy fills the rest of the buffer with zeros. The size must be at least 2 for the name to
    // be terminated.
    std::strncpy(name, "a", size);
    return 0;
}
// Counts the images run. It is global because the lambda that raises it must convert to a plain
// function pointer and so cannot capture a local.
int32_t g_Executed;

const char kRunText[] =
    "Insufficient memory to start application. Memory for heaps = 0k, Application size = 300k, OS reports free ram "
    "= 131072k";

TEST_F(Discovery, StartUpStopsWhenConfigurationCannotBeRead) {
    Scratch here;
    writeFile("vex.kvf", sourceText("vex"));
    vexDialogFakeReset();
    // Set before vexExecInit, so reading the configuration is refused from the start and vex.kvf,
    // though present, leaves no setting.
    vexMemoryGlobals.outOfMemory = 1;
    EXPECT_EQ(vexExecInit(), 1);
    // The out-of-memory mark is reported once, and gone.
    EXPECT_EQ(shown(), std::vector<std::string>{kLoadText});
    EXPECT_FALSE(vexMemoryGlobals.outOfMemory.load());
    EXPECT_EQ(setting("From_vex"), "<none>");
    // The crypto module stands for those brought up later in the start: it stays down, which shows
    // that the start ended at the failure.
    EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_CRYPTO));
    vexExecTerminate();
}

TEST_F(Discovery, StartUpStopsWhenMemoryIsShort) {
    Scratch here;
    writeFile("vex.kvf", "[vex]\nMemRequiredToRunApp = 134217728\n");  // 128 MiB, twice what is free
    // Reading vex.kvf alone gives 1, so an empty app.kvf completes the configuration and leaves
    // short memory as the reason for the stop.
    writeFile("app.kvf", "");
    vexDeviceFacts facts;
    vexDeviceFactsIdentity(&facts);
    // 64 MiB are 65536k, against a need of 134217728 bytes or 131072k.
    facts.memFreeBytes = int64_t{64} << 20;
    vexDeviceFactsFakeSet(facts);
    vexDialogFakeReset();
    EXPECT_EQ(vexExecInit(), 1);
    EXPECT_EQ(shown(), std::vector<std::string>{kLoadText});
    EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_CRYPTO));
    vexExecTerminate();
}

TEST_F(Discovery, ModulesTakeTheirSettingsFromTheFilesRead) {
    Scratch here;
    // Each of the four settings belongs to a different module, and none of them has the value that
    // a check below would find by coincidence of another one's.
    writeFile("vex.kvf", "[vex]\nSysOverrideArch = 3\nSysErrorDontStop = 1\nFileUseCase = 1\nSysStackSwitch = off\n");
    writeFile("app.kvf", "");
    vexDialogFakeReset();
    ASSERT_EQ(vexExecInit(), 0);
    EXPECT_EQ(vexDeviceGetInt(8), 3);
    EXPECT_EQ(vexDebugGlobals.errorMode, VEX_ERRORS_IGNORE);
    EXPECT_EQ(vexFileGlobals.useCase, 1);
    EXPECT_FALSE(vexStackSwitchIsEnabled());
    // The word "off" is stored as the number 0, so code that asks for the setting sees "0" and not
    // the text from the file.
    EXPECT_EQ(setting("SysStackSwitch"), "0");
    EXPECT_TRUE(vexDeviceIsInitialised(VEX_BIT_CRYPTO));
    vexExecTerminate();
}

// Runs the real loop with fake images and lets memory run out at two points: while the heaps are
// made, before a has run, and after a has run and pushed b. Both must end in a single message and
// with the mark cleared.
TEST_F(Discovery, TheLoopReportsRunningOutOfMemory) {
    const struct {
        const char *what;
        bool memoryModuleFails;  // else the next image's initialisation fails
    } cases[] = {
        {"the application's heaps cannot be made", true},
        {"the next image cannot be initialised", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch here;
        writeFile("vex.kvf", "");
        writeFile("app.kvf", "");
        writeFile("a.vex", "");
        writeFile("b.vex", "");
        g_ExecSeams.load = fakeLoad;
        g_ExecSeams.deleteImage = fakeDelete;
        g_ExecSeams.findExecutable = findA;
        g_Executed = 0;
        g_ExecSeams.execute = [](void *) -> int32_t {
            ++g_Executed;
            // Gives the loop a next image to go on to, and the mark set right after makes the
            // initialisation for b fail. a itself reports success with 0.
            vexDeviceExecPushNext("b", nullptr, nullptr);
            vexMemoryGlobals.outOfMemory = 1;
            return 0;
        };
        vexModuleEntry *memory = nullptr;
        // The entry is found by its bit, so the test does not depend on the order of the table.
        // The pointer leads into the table itself, and what is written through it is what the loop
        // calls.
        for (vexModuleEntry &e : g_ModuleTable)
            if (e.bit == VEX_BIT_MEMORY) memory = &e;
        ASSERT_NE(memory, nullptr);
        // No real heaps, so the message's heap total stays 0.
        const vexModuleEntry saved = *memory;
        // With init replaced no heaps are made, so there is nothing for the real function to take
        // down.
        memory->terminate = [] {};
        if (c.memoryModuleFails) {
            memory->init = [] {
                vexMemoryGlobals.outOfMemory = 1;
                return int32_t{1};
            };
        } else {
            // Reports success without making heaps, so image a gets as far as being run.
            memory->init = [] { return int32_t{0}; };
        }
        vexDialogFakeReset();
        vexExecThreadMain();
        *memory = saved;

        // When the heaps cannot be made, nothing runs, yet the message still states 300k: the
        // image was loaded, and its size recorded, before the memory module was started.
        EXPECT_EQ(g_Executed, c.memoryModuleFails ? 0 : 1);
        EXPECT_EQ(shown(), std::vector<std::string>{kRunText});
        EXPECT_FALSE(vexMemoryGlobals.outOfMemory.load());
        // The stack, the size and the shutdown flag are globals that outlive the loop. They are
        // put back so that the second case starts from the same state as the first.
        vexExecGlobals.execStack = CVEXExecStack{};
        vexExecGlobals.imageSize = 0;
        vexDeviceTerminate(0xFFFFFFFFu);
        g_ShuttingDown = false;
    }
}

}  // namespace
