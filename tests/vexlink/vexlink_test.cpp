// Tests of vexlink. Fixtures (tests/vexlink/fixtures) are built with the
// image toolchain at test time, converted by the built vexlink, and the
// images are read back by a reader of this file's own that follows the
// loader's rules; what they should contain is worked out from readelf's and
// objcopy's view of the same ELF, never from vexlink's code.

#include <gtest/gtest.h>

#include <LzmaDec.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- files, processes

Bytes readBytes(const fs::path &path)
{
    // A file that cannot be opened leaves the stream in a failed state, so both iterators are at
    // the end at once and the result is empty. Callers therefore see an absent file and an empty
    // one alike: convert's callers test for empty, and readImage reports it as shorter than the
    // header.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Bytes are joined lowest first, so 52 56 58 31 reads as 0x31585652. The casts come before the
// shifts because a uint8_t promotes to signed int, where shifting a top byte of 0x80 or more by 24
// would overflow. There is no bounds check here; the caller must know that four bytes exist at the
// offset.
uint32_t le32(const Bytes &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t le16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// A directory per test, kept when the test fails so its ELFs can be inspected.
struct ScratchDir {
    // Empty when mkdtemp failed; the destructor then has nothing to remove.
    fs::path path;
    ScratchDir()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string rather than a literal, and the path is taken from it only after the call has
        // succeeded.
        std::string pattern = (fs::temp_directory_path() / "vexlink-test-XXXXXX").string();
        path = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~ScratchDir()
    {
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "kept %s\n", path.c_str());
        else if (!path.empty())
            fs::remove_all(path);
    }
    // The destructor deletes the directory tree, so a copy would remove it while the first object
    // still used it.
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
};

// Carries what the assertions need from one finished process. out is a byte string, not just text:
// the gzip test reads a whole decompressed image from it, zero bytes included.
struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to completion with its output captured in numbered files under dir. argv must not
// be empty and argv[0] must be a path, since execv does not search PATH. The child keeps the
// caller's working directory; dir serves only for the capture files.
RunResult run(const std::vector<std::string> &argv, const fs::path &dir)
{
    // The counter lasts for the whole process, so several runs in one scratch directory keep
    // separate captures. It is raised for the .out name and read unchanged for the .err name,
    // giving pairs such as run1.out and run1.err.
    static int counter = 0;
    fs::path outPath = dir / ("run" + std::to_string(++counter) + ".out");
    fs::path errPath = dir / ("run" + std::to_string(counter) + ".err");
    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child must leave through _exit: a plain exit would run the test program's own exit
        // handlers and flush its copied stdio buffers a second time.
        if (out < 0 || err < 0)
            _exit(126);
        // Output goes to files rather than pipes because the parent reads nothing until waitpid
        // returns. With a pipe, a program that printed more than the pipe holds would block for
        // good.
        dup2(out, 1);
        dup2(err, 2);
        // execv wants a null-terminated array of non-const pointers. The pointers refer to the
        // strings in argv, which outlive the call, and execv does not change them, so the
        // const_cast is sound.
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails, since on success the process image is replaced. The
        // parent sees 127 as an ordinary exit status, different from the 0, 1 and 2 that the tests
        // expect of vexlink.
        _exit(127);
    }
    int status = 0;
    // A failed fork or a death by signal leaves status at -1. A crash of vexlink therefore cannot
    // be mistaken for a refusal, which must exit with 1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    Bytes out = readBytes(outPath), err = readBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

bool contains(const std::string &haystack, const std::string &needle)
{
    return haystack.find(needle) != std::string::npos;
}

// ---------------------------------------------------------------- building fixtures

const fs::path kFixtures = VEXLINK_FIXTURES;

enum class State { Arm, Thumb };

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure message would show the enum as raw bytes or a number. The PrintTo overloads for the
// case structs serve the same end with the case's name.
void PrintTo(State s, std::ostream *os) { *os << (s == State::Arm ? "Arm" : "Thumb"); }

// The settings for one link of a fixture. The defaults are the flags with which conversion is
// expected to succeed; a refusal case typically switches one of them off, so that the message it
// checks can be traced to that flag.
struct Build {
    std::vector<std::string> sources; // in the fixture directory
    State state = State::Thumb;
    // Makes the compiler load addresses from literal words (R_ARM_ABS32) instead of MOVW/MOVT
    // pairs. The movw cases turn it off to get the split relocations that vexlink refuses.
    bool wordRelocations = true;
    // Passes -q to the linker, which leaves the relocation sections in the linked ELF. Both
    // vexlink and readElfFacts depend on them.
    bool keepRelocations = true;
    bool picVeneer = true;
    // Keeps calls in tail position as BL. The thumb_tail_call case turns it off so that a Thumb
    // branch to an import appears.
    bool noSiblingCalls = true;
    std::string script = "image.ld";
    std::vector<std::string> extraFlags;
    bool newlib = false;
    std::vector<std::string> lateSources; // after the libraries on the link line
};

// Compiles and links a fixture with the image flags; "" (and a test failure
// carrying the compiler's messages) when that fails.
fs::path buildElf(const fs::path &dir, const std::string &name, const Build &b)
{
    std::vector<std::string> cmd = {VEXLINK_ARM_GCC,
                                    "-march=armv7-a",
                                    "-mfloat-abi=softfp",
                                    "-mfpu=vfpv3-d16",
                                    "-O2",
                                    "-fno-common",
                                    b.state == State::Arm ? "-marm" : "-mthumb"};
    if (b.wordRelocations)
        cmd.push_back("-mword-relocations");
    if (b.noSiblingCalls)
        cmd.push_back("-fno-optimize-sibling-calls");
    cmd.insert(cmd.end(), b.extraFlags.begin(), b.extraFlags.end());
    // -fno-pic is left out only when the fixture asked for -fPIC. It is appended after the extra
    // flags, and the later of two contradicting options wins, so adding it regardless would undo
    // the request and the pic case would have no GOT to be refused.
    if (std::find(b.extraFlags.begin(), b.extraFlags.end(), "-fPIC") == b.extraFlags.end())
        cmd.push_back("-fno-pic");
    // One section per function and object lets the later --gc-sections drop the parts of the
    // application that nothing reaches.
    if (b.newlib)
        cmd.insert(cmd.end(), {"-isystem", std::string(VEXLINK_NEWLIB) + "/include", "-ffunction-sections",
                               "-fdata-sections"});
    // Runtime functions are imports that no object on the link line defines. ignore-all lets the
    // link succeed with them undefined, which leaves their names and relocations in the ELF for
    // vexlink to turn into import entries.
    cmd.insert(cmd.end(), {"-nostdlib", "-nostartfiles", "-T", (kFixtures / b.script).string(),
                           "-Wl,--unresolved-symbols=ignore-all"});
    if (b.keepRelocations)
        cmd.push_back("-Wl,-q");
    if (b.picVeneer)
        cmd.push_back("-Wl,--pic-veneer");
    fs::path elf = dir / (name + ".elf");
    cmd.insert(cmd.end(), {"-o", elf.string()});
    // Sources stand before the libraries because the linker takes from an archive only the members
    // that satisfy symbols undefined at that point of the command line.
    for (const std::string &s : b.sources)
        cmd.push_back((kFixtures / s).string());
    if (b.newlib)
        cmd.insert(cmd.end(), {"-Wl,--gc-sections", "-L" + std::string(VEXLINK_NEWLIB) + "/lib", "-lc", "-lm",
                               "-lgcc"});
    // Objects placed here come after the archives were searched, so a C library function that only
    // they need stays undefined. The link_order cases use this: late_helper.c wants qsort after
    // libc.a has already been passed.
    for (const std::string &s : b.lateSources)
        cmd.push_back((kFixtures / s).string());
    RunResult r = run(cmd, dir);
    if (r.status != 0) {
        ADD_FAILURE() << "building " << name << " failed:\n" << r.err;
        return {};
    }
    return elf;
}

// Starts from the default Build, sets sources and state, and runs tweak last so that it can
// override any field. An empty std::function tests false, so the tweak may be omitted.
Build fixture(std::vector<std::string> sources, State state, std::function<void(Build &)> tweak = {})
{
    Build b;
    b.sources = std::move(sources);
    b.state = state;
    if (tweak)
        tweak(b);
    return b;
}

// Runs the built converter. args is taken by value so that the program's path can be put in front
// without touching the caller's list.
RunResult vexlink(const fs::path &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), VEXLINK_PATH);
    return run(args, dir);
}

// Converts and returns the image bytes; empty (and a test failure) when
// vexlink refuses.
Bytes convert(const fs::path &dir, const fs::path &elf, const std::string &name, std::vector<std::string> options = {})
{
    // The name decides the output file, dir/name.vex, and the compression test relies on that when
    // it hands gzip.vex to the gzip program. Two conversions in one test need different names if
    // both files are to remain.
    fs::path out = dir / (name + ".vex");
    options.insert(options.end(), {elf.string(), "-o", out.string()});
    RunResult r = vexlink(dir, options);
    if (r.status != 0) {
        ADD_FAILURE() << "vexlink " << name << " exited " << r.status << ":\n" << r.err;
        return {};
    }
    return readBytes(out);
}

// ---------------------------------------------------------------- reading images

struct Site {
    // Counted from the image base, not an absolute address.
    uint32_t offset;
    // Index into Image::names. The reader does not check its range; named() turns a bad one into
    // the text <bad index> so that the comparison fails instead of reading past the vector.
    uint16_t import;
};

struct RelocSection {
    uint32_t type;
    // Includes the section's own 8-byte header, so 8 is the least valid value.
    uint32_t size;
    uint32_t at; // stream offset
};

struct Image {
    // The sixteen header words in file order. The walk itself uses word 1 (version), 4 (relocation
    // area size), 6 (file data size), and 11 and 12 (offset and size of the configuration text).
    std::array<uint32_t, 16> h{};
    bool extended = false;
    uint32_t extLength = 0;
    // Taken from the second word of the extended header. Zero means the image is not split or has
    // no such word.
    uint32_t codePart = 0;
    uint32_t relocStart = 0;
    std::vector<RelocSection> sections;
    std::vector<std::string> names;
    std::vector<uint32_t> absWords;
    std::vector<Site> arm, thumb, data;
    Bytes fileData;
};

// Reads an uncompressed image the way the loader walks it. Returns "" or
// what is wrong.
std::string readImage(const Bytes &b, Image &img)
{
    // Callers may pass an Image that was used before; without this reset the vectors would keep
    // the earlier entries and the new ones would be added behind them.
    img = Image{};
    if (b.size() < 64)
        return "shorter than the header";
    for (int i = 0; i < 16; ++i)
        img.h[static_cast<size_t>(i)] = le32(b, static_cast<size_t>(i) * 4);
    uint32_t version = img.h[1];
    size_t pos = 64;
    // Two version layouts exist. When bits 16 to 23 are non-zero they hold the major number and
    // bits 8 to 15 the minor; otherwise the version is of the old form, such as 0x1003 for 1.3,
    // and no extended header follows.
    bool newForm = (version & 0x00FF0000u) != 0;
    // Major and minor are folded into one number so that a single comparison orders them. The
    // extended header is present from 4.10 on: 4.35 gives 4*256+35 = 1059, which is at least 1034,
    // while 4.9 would give 1033.
    if (newForm && ((version >> 16) & 0xff) * 256 + ((version >> 8) & 0xff) >= 4 * 256 + 10) {
        if (b.size() < pos + 4)
            return "no extended header";
        img.extended = true;
        img.extLength = le32(b, pos);
        // At most one word after the length is read, so lengths 8 and 100 both give 4. A length
        // below 4 wraps round to a huge value here, which does no harm because the next condition
        // tests extLength first and returns.
        uint32_t body = std::min<uint32_t>(img.extLength, 8) - 4;
        if (img.extLength < 4 || b.size() < pos + 4 + body)
            return "bad extended header";
        if (body >= 4)
            img.codePart = le32(b, pos + 4);
        pos += 4 + body;
    }
    // Configuration text, when present, lies between the headers and the relocations. An offset of
    // zero, or one inside the headers, leaves pos where it is. With text at 72 and 33 bytes long
    // the relocations start at 105, with no padding.
    if (pos < img.h[11])
        pos = img.h[11];
    pos += img.h[12];
    img.relocStart = static_cast<uint32_t>(pos);
    size_t end = pos + img.h[4];
    if (end > b.size())
        return "relocation area runs past the stream";
    while (pos < end) {
        if (end - pos < 8)
            return "relocation section header runs past the area";
        RelocSection s{le32(b, pos), le32(b, pos + 4), static_cast<uint32_t>(pos)};
        // This check keeps the loop sound: a size below 8 could stall or move backwards, and one
        // beyond the area would make the unsigned difference end - pos wrap on the next round.
        // After it, pos can reach end but not pass it.
        if (s.size < 8 || s.size > end - pos)
            return "relocation section at " + std::to_string(pos) + " runs past the relocation area";
        img.sections.push_back(s);
        size_t body = pos + 8, limit = pos + s.size;
        if (s.type == 0) {
            if (limit - body < 2)
                return "short type-0 section";
            // The count is a signed 16-bit number, so a value of 0x8000 or more becomes negative
            // and the loop reads no names.
            int count = static_cast<int16_t>(le16(b, body));
            size_t p = body + 2;
            // A second type-0 section replaces the names of the first instead of adding to them,
            // so import indices refer to the latest list.
            img.names.clear();
            for (int k = 0; k < count; ++k) {
                size_t z = p;
                while (z < limit && b[z] != 0)
                    ++z;
                if (z >= limit)
                    return "import name runs past its section";
                img.names.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(z));
                p = z + 1;
            }
        } else if (s.type >= 1 && s.type <= 4) {
            if (limit - body < 4)
                return "short section";
            uint32_t count = le32(b, body);
            size_t entry = s.type == 1 ? 4 : 6;
            // Dividing the space by the entry size avoids the overflow that count * entry could
            // run into. A type-2 section of 20 bytes has 20 - 8 - 4 = 8 bytes for entries, and 8 /
            // 6 = 1, so one site fits and the two bytes left over are accepted as padding.
            if ((limit - body - 4) / entry < count)
                return "entries run past their section";
            for (uint32_t k = 0; k < count; ++k) {
                // Type 1 entries are plain 4-byte offsets. The others are three 16-bit values,
                // where halves of 0x0001 and 0x0010 make offset 0x00010010; reading those as one
                // little-endian word would swap the halves.
                size_t e = body + 4 + k * entry;
                if (s.type == 1) {
                    img.absWords.push_back(le32(b, e));
                    continue;
                }
                // Image offset as high half then low half, then the import index.
                Site site{(static_cast<uint32_t>(le16(b, e)) << 16) | le16(b, e + 2), le16(b, e + 4)};
                (s.type == 2 ? img.arm : s.type == 3 ? img.thumb : img.data).push_back(site);
            }
        }
        // The step uses the section's stated size, not the bytes consumed, so padding is passed
        // over. A section of unknown type, such as the 7 that a Break case adds, is recorded in
        // sections and otherwise ignored.
        pos = limit;
    }
    if (b.size() - end < img.h[6])
        return "file data runs past the stream";
    img.fileData.assign(b.begin() + static_cast<long>(end), b.begin() + static_cast<long>(end + img.h[6]));
    // The file data must end exactly where the stream does. With this, a wrong size word cannot
    // hide behind leftover bytes.
    if (b.size() != end + img.h[6])
        return "bytes after the file data";
    return "";
}

// ---------------------------------------------------------------- readelf's view

struct ElfSectionFacts {
    std::string name;
    uint32_t addr = 0, size = 0;
    bool alloc = false, exec = false, nobits = false;
};

struct ElfReloc {
    // In a linked executable this is an address, so expectedFrom subtracts the image base to get
    // an image offset.
    uint32_t offset;
    std::string type;
    std::string symbol;
};

struct ElfFacts {
    std::vector<ElfSectionFacts> sections;
    std::map<std::string, uint32_t> symbols; // defined ones; globals win over locals
    std::set<std::string> undefined;         // non-weak
    std::set<std::string> weakUndefined;
    std::vector<ElfReloc> relocs;            // of alloc sections, in readelf's order
    uint32_t entry = 0;
};

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    return std::vector<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

// Base 16 accepts the digits with or without a 0x prefix; readelf prints the entry point with one
// and the table columns without. Text that does not start with a hex number throws, which fails
// the test.
uint32_t hexValue(const std::string &s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// Reads readelf's listing line by line as a small state machine: a heading sets the mode, and the
// rows below it are parsed for that mode. The section table has to come before the relocation
// tables, because whether a relocation section matters is decided by looking its target up in
// f.sections.
ElfFacts readElfFacts(const fs::path &dir, const fs::path &elf)
{
    ElfFacts f;
    // -W keeps each table row on one line and stops long symbol names from being cut, which the
    // splitting into words and the comparison of names depend on.
    RunResult r = run({VEXLINK_ARM_READELF, "-h", "-S", "-s", "-r", "-W", elf.string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    enum { None, Sections, Symbols, Relocs } mode = None;
    bool relocsOfAlloc = false;
    std::set<std::string> globals;
    while (std::getline(in, line)) {
        std::vector<std::string> w = words(line);
        if (contains(line, "Entry point address:")) {
            f.entry = hexValue(w.back());
        } else if (contains(line, "Section Headers:")) {
            mode = Sections;
        } else if (contains(line, "Symbol table '.symtab'")) {
            mode = Symbols;
        } else if (line.rfind("Relocation section '", 0) == 0) {
            mode = Relocs;
            std::string relName = line.substr(20, line.find('\'', 20) - 20); // ".rel.text"
            // Dropping the four characters of ".rel" leaves the section the entries apply to:
            // ".rel.text" becomes ".text". Relocations of sections that are not loaded, such as
            // debug information, have no place in an image and are left out on that basis.
            std::string target = relName.substr(4);
            relocsOfAlloc = std::any_of(f.sections.begin(), f.sections.end(),
                                        [&](const ElfSectionFacts &s) { return s.alloc && s.name == target; });
        } else if (mode == Sections && line.find('[') != std::string::npos && line.find(']') != std::string::npos &&
                   !contains(line, "[Nr]")) {
            // The section number may be printed with a space inside the brackets, as in "[ 1]",
            // which would shift the word positions. Cutting after the bracket makes the name the
            // first word.
            std::vector<std::string> t = words(line.substr(line.find(']') + 1));
            // name type addr off size es [flags] lk inf al
            if (t.size() < 9)
                continue;
            ElfSectionFacts s;
            s.name = t[0];
            s.nobits = t[1] == "NOBITS";
            s.addr = hexValue(t[2]);
            s.size = hexValue(t[4]);
            // A section without flags leaves that column blank, so its row has nine words and t[6]
            // would be the link field. Ten words mean the flags are there. The null section has no
            // name either, comes to eight words and was dropped by the size test above.
            std::string flags = t.size() >= 10 ? t[6] : "";
            s.alloc = contains(flags, "A");
            s.exec = contains(flags, "X");
            f.sections.push_back(s);
        } else if (mode == Symbols && w.size() >= 8 && std::isdigit(static_cast<unsigned char>(w[0][0]))) {
            // The columns are number, value, size, type, binding, visibility, section index and
            // name. A symbol without a name gives seven words and does not reach this point.
            const std::string &bind = w[4], &ndx = w[6], &name = w[7];
            if (ndx == "UND") {
                (bind == "WEAK" ? f.weakUndefined : f.undefined).insert(name);
            } else if (w[3] != "SECTION" && w[3] != "FILE") {
                bool global = bind != "LOCAL";
                // The first local of a name is kept until a global of that name appears; later
                // locals, and later globals, change nothing. The globals set is what tells a
                // stored global from a stored local.
                if (!f.symbols.count(name) || (global && !globals.count(name)))
                    f.symbols[name] = hexValue(w[1]);
                if (global)
                    globals.insert(name);
            }
        } else if (mode == Relocs && relocsOfAlloc && w.size() >= 3 && w[2].rfind("R_ARM_", 0) == 0) {
            // A row reads offset, info, type, symbol value, symbol name. A relocation without a
            // symbol has fewer than five words and gets an empty name.
            f.relocs.push_back({hexValue(w[0]), w[2], w.size() >= 5 ? w[4] : ""});
        }
    }
    return f;
}

const ElfSectionFacts *sectionHolding(const ElfFacts &f, uint32_t addr)
{
    // Comparing addr - s.addr with the size, after addr >= s.addr is known, avoids forming s.addr
    // + s.size, which could wrap for a section at the top of the address space. Empty sections
    // hold no address.
    for (const ElfSectionFacts &s : f.sections)
        if (s.alloc && s.size != 0 && addr >= s.addr && addr - s.addr < s.size)
            return &s;
    return nullptr;
}

// What the image must hold, from readelf's relocation list: every absolute
// word against a defined symbol, and every call, tail call (ARM) and address
// word of an undefined, non-weak symbol.
struct Expected {
    std::vector<std::string> names;
    std::vector<uint32_t> absWords;
    std::vector<std::pair<uint32_t, std::string>> arm, thumb, data;
};

// Derives the expected import table and site lists from readelf's facts alone. Names are kept in
// order of first use in the relocation list, and expectRelocationsMatch compares them unsorted, so
// vexlink has to number its imports in that same order.
Expected expectedFrom(const ElfFacts &f, uint32_t base)
{
    Expected e;
    auto import = [&](const ElfReloc &r) {
        if (std::find(e.names.begin(), e.names.end(), r.symbol) == e.names.end())
            e.names.push_back(r.symbol);
        // Sites are paired with the symbol's name instead of its index, so a wrong index in the
        // image shows up as a wrong name in the failure message.
        return std::make_pair(r.offset - base, r.symbol);
    };
    for (const ElfReloc &r : f.relocs) {
        bool undefined = f.undefined.count(r.symbol) != 0;
        if (r.type == "R_ARM_ABS32" || r.type == "R_ARM_TARGET1") {
            // A word of a strong undefined symbol becomes an import. One of a weak undefined
            // symbol goes into neither list: it holds zero, and rebasing it would turn the null
            // that code tests for into a non-null address.
            if (undefined)
                e.data.push_back(import(r));
            else if (!f.weakUndefined.count(r.symbol))
                e.absWords.push_back(r.offset - base);
        } else if ((r.type == "R_ARM_CALL" || r.type == "R_ARM_JUMP24") && undefined) {
            // Calls to functions inside the image reach neither this list nor the Thumb one. They
            // are PC-relative, so they stay right wherever the image is placed.
            e.arm.push_back(import(r));
        } else if (r.type == "R_ARM_THM_CALL" && undefined) {
            e.thumb.push_back(import(r));
        }
    }
    std::sort(e.absWords.begin(), e.absWords.end());
    std::sort(e.arm.begin(), e.arm.end());
    std::sort(e.thumb.begin(), e.thumb.end());
    std::sort(e.data.begin(), e.data.end());
    return e;
}

// Whether every listed offset names a whole word inside the file data, so
// that a test may look at the bytes there.
bool sitesInFileData(const Image &img)
{
    // Written as a subtraction because offset + 4 could wrap for an offset near the 32-bit limit.
    // With 100 bytes of data, offset 96 leaves 4 and passes, while 97 leaves 3 and does not.
    auto inside = [&](uint32_t offset) { return offset <= img.fileData.size() && img.fileData.size() - offset >= 4; };
    return std::all_of(img.absWords.begin(), img.absWords.end(), inside) &&
           std::all_of(img.arm.begin(), img.arm.end(), [&](const Site &s) { return inside(s.offset); }) &&
           std::all_of(img.thumb.begin(), img.thumb.end(), [&](const Site &s) { return inside(s.offset); }) &&
           std::all_of(img.data.begin(), img.data.end(), [&](const Site &s) { return inside(s.offset); });
}

// Resolves the import index of each site and sorts by offset, giving the same form as the lists in
// Expected so that the two compare directly.
std::vector<std::pair<uint32_t, std::string>> named(const std::vector<Site> &sites, const Image &img)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const Site &s : sites)
        out.emplace_back(s.offset, s.import < img.names.size() ? img.names[s.import] : "<bad index>");
    std::sort(out.begin(), out.end());
    return out;
}

void expectRelocationsMatch(const Image &img, const Expected &e)
{
    EXPECT_EQ(img.names, e.names);
    // The order of entries within a section is free, so a sorted copy is compared. The image
    // itself is left as read.
    std::vector<uint32_t> abs = img.absWords;
    std::sort(abs.begin(), abs.end());
    EXPECT_EQ(abs, e.absWords);
    EXPECT_EQ(named(img.arm, img), e.arm);
    EXPECT_EQ(named(img.thumb, img), e.thumb);
    EXPECT_EQ(named(img.data, img), e.data);
    // Names first, then types 1 to 4 in order, each at most once; each
    // section a whole number of words, so that the loader's buffer keeps
    // every section header aligned.
    std::vector<uint32_t> types;
    for (const RelocSection &s : img.sections) {
        types.push_back(s.type);
        EXPECT_EQ(s.size % 4, 0u) << "section of type " << s.type;
    }
    // Sorted with no equal neighbours means strictly increasing: 0, 1, 3 passes, 0, 1, 1 and 1, 0
    // do not.
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()) &&
                std::adjacent_find(types.begin(), types.end()) == types.end());
    if (!img.arm.empty() || !img.thumb.empty() || !img.data.empty()) {
        EXPECT_FALSE(types.empty() || types[0] != 0) << "import sites without a type-0 section first";
    }
}

// ---------------------------------------------------------------- the main fixture

class AppConversion : public ::testing::TestWithParam<State> {};

// Converts app.c in both instruction states and compares header, relocations and file data with
// what readelf and objcopy say. The ASSERT lines guard the later indexing: sitesInFileData must
// hold before bytes at a site are read.
TEST_P(AppConversion, EveryRelocationLandsInItsSectionAndTheHeaderDescribesTheImage)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "app", fixture({"app.c"}, GetParam()));
    ASSERT_FALSE(elf.empty());
    Bytes bytes = convert(dir.path, elf, "app");
    ASSERT_FALSE(bytes.empty());
    Image img;
    ASSERT_EQ(readImage(bytes, img), "");
    ASSERT_TRUE(sitesInFileData(img));
    ElfFacts f = readElfFacts(dir.path, elf);
    uint32_t base = f.symbols.at("__image_start");

    // Header, word by word.
    EXPECT_EQ(img.h[0], 0x31585652u);
    EXPECT_EQ(bytes[0], 'R');
    // Major 4, minor 35, patch 0, which makes 0x00042300. This is at least 4.10, so the reader
    // expects the extended header that is checked further down.
    EXPECT_EQ(img.h[1], (4u << 16) | (35u << 8) | 0u);
    EXPECT_EQ(img.h[2], (12u << 16) | (1u << 24)) << "architecture 12, needs an FPU";
    EXPECT_EQ(img.h[3], 0u);
    // 72 is the 64-byte header plus the 8-byte extended header. What remains after the file data
    // is taken away must be the relocation area, as this image has no configuration text.
    EXPECT_EQ(img.h[4], bytes.size() - 72 - img.h[6]) << "relocation size";
    EXPECT_EQ(img.h[5], 0u);
    EXPECT_EQ(img.h[6], f.symbols.at("__file_end") - base);
    EXPECT_EQ(img.h[7], f.symbols.at("__image_end") - base);
    EXPECT_GT(img.h[7], img.h[6]) << "the fixture has bss";
    EXPECT_EQ(img.h[8], 0u);
    EXPECT_EQ(img.h[9], 0u);
    // readelf shows a Thumb function's value with bit 0 set, so the difference carries that bit
    // into the entry offset. The next check makes sure it is set for Thumb and clear for ARM.
    EXPECT_EQ(img.h[10], f.symbols.at("app_entry") - base);
    EXPECT_EQ(img.h[10] & 1, GetParam() == State::Thumb ? 1u : 0u);
    EXPECT_EQ(img.h[11], 0u);
    EXPECT_EQ(img.h[12], 0u);
    EXPECT_EQ(img.h[13], 0x8000u);
    EXPECT_EQ(img.h[14], 0u);
    EXPECT_EQ(img.h[15], 0u);
    EXPECT_TRUE(img.extended);
    EXPECT_EQ(img.extLength, 8u);
    EXPECT_EQ(img.codePart, 0u);
    EXPECT_EQ(img.relocStart, 72u);

    expectRelocationsMatch(img, expectedFrom(f, base));

    // The fixture has each construct it is meant to have.
    auto has = [](const std::vector<uint32_t> &v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    EXPECT_TRUE(has(img.absWords, f.symbols.at("g_ptr") - base));
    EXPECT_TRUE(has(img.absWords, f.symbols.at("g_msg") - base));
    EXPECT_TRUE(has(img.absWords, f.symbols.at("g_local_ptr") - base));
    EXPECT_TRUE(has(img.absWords, f.symbols.at("__init_array_start") - base)) << "the constructor's TARGET1 word";
    ASSERT_EQ(img.data.size(), 1u);
    EXPECT_EQ(img.data[0].offset, f.symbols.at("g_import_ptr") - base);
    EXPECT_EQ(img.names.at(img.data[0].import), "vexConfigGetInt");
    EXPECT_TRUE(f.weakUndefined.count("vexDebugTraceLine"));
    EXPECT_EQ(std::count(img.names.begin(), img.names.end(), "vexDebugTraceLine"), 0);
    EXPECT_TRUE(std::any_of(f.relocs.begin(), f.relocs.end(), [&](const ElfReloc &r) {
        return f.symbols.count(r.symbol) && (r.type == "R_ARM_CALL" || r.type == "R_ARM_THM_CALL");
    })) << "a call to an own function, which needs no entry";

    // ARM and Thumb import calls go into different sections, so only the list for the state under
    // test is gathered here. The other one is checked to be empty below.
    std::set<std::string> called;
    for (const Site &s : GetParam() == State::Arm ? img.arm : img.thumb)
        called.insert(img.names.at(s.import));
    EXPECT_EQ(called, (std::set<std::string>{"vexDebugGetInt", "vexDeviceGetInt", "vexDebugOutputString"}));

    // The file data is what objcopy makes of the ELF, except that Thumb
    // import calls change from BLX to BL.
    fs::path flat = dir.path / "app.bin";
    ASSERT_EQ(run({VEXLINK_ARM_OBJCOPY, "-O", "binary", elf.string(), flat.string()}, dir.path).status, 0);
    Bytes expected = readBytes(flat);
    ASSERT_EQ(img.fileData.size(), expected.size());
    if (GetParam() == State::Arm) {
        EXPECT_TRUE(img.thumb.empty());
        // In a little-endian ARM instruction the byte at offset 3 holds the condition and the
        // branch opcode. With condition "always" (0xE), 0xEA is B and 0xEB is BL, so a set of
        // exactly these two shows that both kinds of branch are present.
        std::set<uint32_t> branchOps;
        for (const Site &s : img.arm)
            branchOps.insert(img.fileData[s.offset + 3]);
        EXPECT_EQ(branchOps, (std::set<uint32_t>{0xEA, 0xEB})) << "a B tail call and BL calls";
    } else {
        EXPECT_TRUE(img.arm.empty());
        for (const Site &s : img.thumb) {
            // Mask 0xD000 keeps bits 15, 14 and 12 of the second halfword. BLX has bit 12 clear
            // and gives 0xC000, where BL would give 0xD000.
            EXPECT_EQ(le16(expected, s.offset + 2) & 0xD000, 0xC000) << "ld wrote BLX at " << s.offset;
            EXPECT_EQ(le16(img.fileData, s.offset) & 0xF800, 0xF000) << "first half of BL at " << s.offset;
            EXPECT_EQ(le16(img.fileData, s.offset + 2) & 0xF800, 0xF800) << "second half of BL at " << s.offset;
            // Once a call site has been checked, its four bytes are copied from the image into the
            // objcopy reference. The final comparison can then demand equality everywhere, and a
            // change at any other place still fails.
            for (uint32_t k = 0; k < 4; ++k)
                expected[s.offset + k] = img.fileData[s.offset + k];
        }
    }
    EXPECT_TRUE(img.fileData == expected) << "file data differs from objcopy's";
}

INSTANTIATE_TEST_SUITE_P(States, AppConversion, ::testing::Values(State::Arm, State::Thumb),
                         [](const auto &info) { return info.param == State::Arm ? "Arm" : "Thumb"; });

// Site offsets are stored as two 16-bit halves. A small image has a high half of zero, so a lost
// or misplaced one would go unnoticed; this fixture puts a call and an address word beyond 0xFFFF,
// which the last two checks confirm.
TEST(FarSites, OffsetsPast64KiBKeepTheirHighHalf)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "far", fixture({"far_sites.S"}, State::Arm));
    ASSERT_FALSE(elf.empty());
    Image img;
    ASSERT_EQ(readImage(convert(dir.path, elf, "far"), img), "");
    ElfFacts f = readElfFacts(dir.path, elf);
    expectRelocationsMatch(img, expectedFrom(f, f.symbols.at("__image_start")));
    ASSERT_EQ(img.arm.size(), 1u);
    ASSERT_EQ(img.data.size(), 1u);
    EXPECT_GT(img.arm[0].offset, 0xFFFFu);
    EXPECT_GT(img.data[0].offset, 0xFFFFu);
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    // Serves as test name and ELF file name at once, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    Build build;
    std::vector<std::string> texts; // each must appear in the message
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ExitsOneWithItsMessageAndLeavesNoImage)
{
    const RefusalCase &c = GetParam();
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, c.name, c.build);
    ASSERT_FALSE(elf.empty());
    fs::path out = dir.path / "out.vex";
    // The output exists before the run, so a refusal has to remove it. Merely not writing would
    // leave an old image that could be taken for the new one.
    writeText(out, "image from an earlier run");
    RunResult r = vexlink(dir.path, {elf.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "vexlink: error: ")) << r.err;
    for (const std::string &t : c.texts)
        EXPECT_TRUE(contains(r.err, t)) << "no \"" << t << "\" in:\n" << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// The fixtures that vexlink must refuse, each with fragments of the message: typically the
// relocation type, the symbol or place concerned, and the flag that cures it. All of them must
// still compile and link, since the refusal has to come from vexlink.
const RefusalCase kRefusals[] = {
    {"movw_arm", fixture({"movw.c"}, State::Arm, [](Build &b) { b.wordRelocations = false; }),
     {"R_ARM_MOVW_ABS_NC", "R_ARM_MOVT_ABS", "g_counter", "in counter_address", "movw.c", "-mword-relocations"}},
    {"movw_thumb", fixture({"movw.c"}, State::Thumb, [](Build &b) { b.wordRelocations = false; }),
     {"R_ARM_THM_MOVW_ABS_NC", "R_ARM_THM_MOVT_ABS", "g_counter", "-mword-relocations"}},
    {"pic", fixture({"pic.c"}, State::Thumb, [](Build &b) { b.extraFlags = {"-fPIC"}; }),
     {"section .got", "R_ARM_GOT_BREL", "g_counter", "-fno-pic"}},
    {"tls", fixture({"tls.c"}, State::Arm), {"thread-local", "t_counter"}},
    {"absolute_stub", fixture({"stub.S"}, State::Arm, [](Build &b) { b.picVeneer = false; }),
     {"__thumb_fn_from_arm", "-Wl,--pic-veneer"}},
    {"thumb_tail_call",
     fixture({"thumb_tail.c"}, State::Thumb,
             [](Build &b) {
                 // Clearing the field merely omits -fno-optimize-sibling-calls; the extra flag
                 // asks for tail calls outright. Unlike the ARM B in the main fixture, which gets
                 // an entry of its own, the Thumb branch has no relocation type in the image and
                 // is refused.
                 b.noSiblingCalls = false;
                 b.extraFlags = {"-foptimize-sibling-calls"};
             }),
     {"R_ARM_THM_JUMP24", "vexDebugGetInt", "in app_entry", "-fno-optimize-sibling-calls"}},
    {"no_kept_relocations", fixture({"app.c"}, State::Thumb, [](Build &b) { b.keepRelocations = false; }),
     {"-Wl,-q"}},
    {"half_word", fixture({"odd_relocs.S"}, State::Arm, [](Build &b) { b.extraFlags = {"-DHALF_WORD"}; }),
     {"type 5 (R_ARM_ABS16)", "g_value"}},
    {"import_plus_offset", fixture({"odd_relocs.S"}, State::Arm, [](Build &b) { b.extraFlags = {"-DIMPORT_ADDEND"}; }),
     {"R_ARM_ABS32", "vexDebugGetInt", "(+4)"}},
    {"import_pc_relative",
     fixture({"odd_relocs.S"}, State::Arm, [](Build &b) { b.extraFlags = {"-DIMPORT_PCREL"}; }),
     {"R_ARM_REL32", "vexDebugGetInt", "PC-relative"}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// The counterpart of the absolute_stub refusal: the same source linked with the default
// --pic-veneer. The check for the stub's symbol keeps the test from passing merely because the
// linker made no stub.
TEST(Stubs, PcRelativeStubsFromPicVeneerAreAccepted)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "stub", fixture({"stub.S"}, State::Arm));
    ASSERT_FALSE(elf.empty());
    ASSERT_TRUE(readElfFacts(dir.path, elf).symbols.count("__thumb_fn_from_arm")) << "the stub exists";
    EXPECT_FALSE(convert(dir.path, elf, "stub").empty());
}

// Inputs that are not 32-bit little-endian ARM executables, made from a good
// ELF by changing one header field, plus a real x86-64 ELF (this test program).
struct BadInputCase {
    const char *name;
    size_t at;     // byte to change, or SIZE_MAX to use this test program
    uint8_t value;
    const char *text;
};

void PrintTo(const BadInputCase &c, std::ostream *os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsRefusedWithAReason)
{
    const BadInputCase &c = GetParam();
    ScratchDir dir;
    fs::path input = dir.path / "input.elf";
    if (c.at == SIZE_MAX) {
        fs::copy_file("/proc/self/exe", input);
    } else {
        fs::path elf = buildElf(dir.path, "app", fixture({"app.c"}, State::Arm));
        ASSERT_FALSE(elf.empty());
        Bytes b = readBytes(elf);
        // An offset beyond the file asks for truncation. 40 bytes is less than the 52 of a 32-bit
        // ELF header, so the identification bytes are intact but the header is incomplete.
        if (c.at < b.size())
            b[c.at] = c.value;
        else
            b.resize(40); // truncated
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before vexlink opens it.
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                     static_cast<std::streamsize>(b.size()));
    }
    fs::path out = dir.path / "out.vex";
    RunResult r = vexlink(dir.path, {input.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.text)) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// The offsets are fields of the ELF header: 1 lies in the magic, 5 is the data encoding, 16 the
// low byte of the file type and 18 that of the machine. ARM is 40, whose high byte is zero, so
// writing 3 at 18 gives machine 3. The huge offset of the last entry selects truncation.
const BadInputCase kBadInputs[] = {
    {"x86_64_program", SIZE_MAX, 0, "not a 32-bit ELF"},
    {"machine_x86", 18, 3, "ELF machine 3 (x86), not ARM"},
    {"big_endian", 5, 2, "not little-endian"},
    {"not_elf", 1, 'X', "not an ELF file"},
    {"object_file", 16, 1, "not a linked executable"},
    {"truncated", 1u << 30, 0, "truncated ELF header"},
};

INSTANTIATE_TEST_SUITE_P(Headers, BadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Imports, NamesOutsideTheExportListWarnOrWithStrictImportsRefuse)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "unknown", fixture({"unknown_import.c"}, State::Thumb));
    ASSERT_FALSE(elf.empty());
    fs::path out = dir.path / "out.vex";

    RunResult lax = vexlink(dir.path, {elf.string(), "-o", out.string()});
    EXPECT_EQ(lax.status, 0) << lax.err;
    EXPECT_TRUE(contains(lax.err, "warning: ")) << lax.err;
    EXPECT_TRUE(contains(lax.err, "vexNoSuchFunction")) << lax.err;
    EXPECT_FALSE(contains(lax.err, "vexDebugGetInt")) << "an export is not warned about:\n" << lax.err;
    Image img;
    ASSERT_EQ(readImage(readBytes(out), img), "");
    EXPECT_EQ(img.names, (std::vector<std::string>{"vexDebugGetInt", "vexNoSuchFunction"}));

    // This run writes to the same path as the lenient one, whose image still exists, so the final
    // check also covers removal of an earlier output.
    RunResult strict = vexlink(dir.path, {"--strict-imports", elf.string(), "-o", out.string()});
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(contains(strict.err, "error: ") && contains(strict.err, "vexNoSuchFunction")) << strict.err;
    EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------- undefined names

// Names that neither the image nor the runtime defines: the message says why
// the name is undefined and who asked for it, instead of what the relocation
// that uses it looks like.
struct UndefinedCase {
    const char *name;
    Build build;
    std::vector<std::string> options;
    // The expected exit status, which also decides whether an image must exist afterwards: present
    // for 0, absent otherwise.
    int status;
    std::vector<std::string> texts;  // each must appear in the messages
    std::vector<std::string> absent; // none may
};

void PrintTo(const UndefinedCase &c, std::ostream *os) { *os << c.name; }

class UndefinedName : public ::testing::TestWithParam<UndefinedCase> {};

TEST_P(UndefinedName, IsExplainedByWhyItIsUndefined)
{
    const UndefinedCase &c = GetParam();
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, c.name, c.build);
    ASSERT_FALSE(elf.empty()) << "is newlib built in " << VEXLINK_NEWLIB << "? (scripts/build-newlib)";
    fs::path out = dir.path / "out.vex";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {elf.string(), "-o", out.string()});
    RunResult r = vexlink(dir.path, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(fs::exists(out), c.status == 0);
    for (const std::string &t : c.texts)
        EXPECT_TRUE(contains(r.err, t)) << "no \"" << t << "\" in:\n" << r.err;
    for (const std::string &t : c.absent)
        EXPECT_FALSE(contains(r.err, t)) << "\"" << t << "\" in:\n" << r.err;
}

// A fixture linked against newlib. Sources named in late are put after -lc on the link line, which
// is how the link order cases leave qsort undefined.
Build newlibFixture(std::vector<std::string> sources, State state, std::vector<std::string> late = {})
{
    Build b = fixture(std::move(sources), state);
    b.newlib = true;
    b.lateSources = std::move(late);
    return b;
}

// Must be defined above kUndefined, whose initialiser copies it. Objects at namespace scope in one
// source file are initialised in the order they appear.
const std::string kLibc = std::string(VEXLINK_NEWLIB) + "/lib/libc.a";
const std::string kLibm = std::string(VEXLINK_NEWLIB) + "/lib/libm.a";

const UndefinedCase kUndefined[] = {
    // newlib reaches _times by a Thumb tail call: not a flag of the
    // application's to change, and an error even without --strict-imports.
    {"system_call_by_tail_call", newlibFixture({"clock_app.c", "syscalls.c"}, State::Arm), {}, 1,
     {"error: ", "_times is a C library system call that the SDK does not provide", "_times_r (timesr.c)"},
     {"-fno-optimize-sibling-calls", "R_ARM_THM_JUMP24", "runtime export"}},
    {"system_call_by_call", newlibFixture({"fork_app.c", "syscalls.c"}, State::Thumb), {}, 0,
     {"warning: ", "_fork is a C library system call that the SDK does not provide", "_fork_r"},
     {"error: ", "runtime export"}},
    {"system_call_strict", newlibFixture({"fork_app.c", "syscalls.c"}, State::Arm), {"--strict-imports"}, 1,
     {"error: ", "_fork is a C library system call"}, {}},
    // An object after the C library on the link line: its qsort stays
    // undefined although the C library has one.
    {"link_order", newlibFixture({"late_caller.c", "syscalls.c"}, State::Thumb, {"late_helper.c"}),
     {"--strict-imports", "--c-library", kLibc, "--c-library", kLibm}, 1,
     {"qsort is in the C library (libc.a)", "needed by helper_median (late_helper.c)",
      "after the C library on the link line"},
     {"runtime export", "system call"}},
    {"link_order_unknown_libraries", newlibFixture({"late_caller.c", "syscalls.c"}, State::Arm, {"late_helper.c"}),
     {"--strict-imports"}, 1, {"import qsort is not a runtime export", "needed by helper_median (late_helper.c)"},
     {"C library"}},
    {"cxx_name", fixture({"cxx_name.c"}, State::Thumb), {"--strict-imports", "--c-library", kLibc}, 1,
     {"import _Z5scalei is not a runtime export", "needed by app_entry (cxx_name.c)",
      "the C++ function scale(int)", "extern \"C\""},
     {"vexDebugGetInt"}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, UndefinedName, ::testing::ValuesIn(kUndefined),
                         [](const auto &info) { return std::string(info.param.name); });

// --c-library takes a static library with a symbol index; anything else is
// refused before the ELF is looked at.
TEST(CLibraryOption, RefusesAFileWithoutASymbolIndex)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "app", fixture({"app.c"}, State::Arm));
    ASSERT_FALSE(elf.empty());
    // An ar member header is 60 bytes of space-padded text: the name at 0, the decimal size at 48
    // and the two-byte terminator at 58. With size 4 and the data "abcd" the first case is a
    // well-formed archive whose first member is an ordinary one instead of an index.
    std::string member(60, ' ');
    member.replace(0, 6, "app.o/");
    member.replace(48, 1, "4");
    member.replace(58, 2, "`\n");
    const std::pair<std::string, std::string> cases[] = {
        {"!<arch>\n" + member + "abcd", "no symbol index"},
        {"INPUT(libc.a)\n", "not a static library"},
        {"!<arch>\n/", "truncated archive"},
    };
    // The ELF is a good one in every round, so exit status 1 can only come from the library
    // argument.
    for (const auto &[bytes, text] : cases) {
        fs::path lib = dir.path / "lib.a";
        writeText(lib, bytes);
        fs::path out = dir.path / "out.vex";
        RunResult r = vexlink(dir.path, {"--c-library", lib.string(), elf.string(), "-o", out.string()});
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_TRUE(contains(r.err, text)) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    RunResult missing = vexlink(dir.path, {"--c-library", (dir.path / "none.a").string(), elf.string(), "-o",
                                           (dir.path / "out.vex").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "cannot read")) << missing.err;
}

// ---------------------------------------------------------------- newlib

// One newlib application per state, built once for each suite that uses them.
struct NewlibBuild {
    // A pointer because ScratchDir creates its directory on construction and cannot be copied. The
    // directory then exists only between buildNewlibApps and dropNewlibApps.
    std::unique_ptr<ScratchDir> dir;
    fs::path elf[2]; // Arm, Thumb
};

NewlibBuild g_newlib;

void buildNewlibApps()
{
    g_newlib.dir = std::make_unique<ScratchDir>();
    for (State s : {State::Arm, State::Thumb}) {
        Build b = fixture({"newlib_app.c", "syscalls.c"}, s);
        b.newlib = true;
        // The comparison yields 0 for Arm and 1 for Thumb, matching the order of the array.
        // buildElf returns an empty path on failure, so tests must check newlibApp's result before
        // using it.
        g_newlib.elf[s == State::Thumb] = buildElf(g_newlib.dir->path, s == State::Thumb ? "nl_thumb" : "nl_arm", b);
    }
}

// Assigning an empty build destroys the old ScratchDir and with it the directory holding both
// ELFs.
void dropNewlibApps() { g_newlib = NewlibBuild{}; }

fs::path newlibApp(State s) { return g_newlib.elf[s == State::Thumb]; }

class Newlib : public ::testing::TestWithParam<State> {
protected:
    static void SetUpTestSuite() { buildNewlibApps(); }
    static void TearDownTestSuite() { dropNewlibApps(); }
};

TEST_P(Newlib, PrintfMallocAndFloatFormattingConvertWithoutComplaint)
{
    fs::path elf = newlibApp(GetParam());
    ASSERT_FALSE(elf.empty()) << "is newlib built in " << VEXLINK_NEWLIB << "? (scripts/build-newlib)";
    ScratchDir dir;
    fs::path out = dir.path / "nl.vex";
    RunResult r = vexlink(dir.path, {elf.string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard error must be empty: an application that supplies its own system calls should get
    // no warnings, even though it links a large part of newlib.
    EXPECT_EQ(r.err, "") << "no warnings";
    Image img;
    ASSERT_EQ(readImage(readBytes(out), img), "");
    ElfFacts f = readElfFacts(dir.path, elf);
    ASSERT_TRUE(f.symbols.count("_svfprintf_r") || f.symbols.count("_vfprintf_r")) << "printf is linked in";
    ASSERT_TRUE(f.symbols.count("_dtoa_r")) << "float formatting is linked in";
    expectRelocationsMatch(img, expectedFrom(f, f.symbols.at("__image_start")));
    std::vector<std::string> names = img.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"vexDebugOutputString", "vexDeviceExit"}));
}

INSTANTIATE_TEST_SUITE_P(States, Newlib, ::testing::Values(State::Arm, State::Thumb),
                         [](const auto &info) { return info.param == State::Arm ? "Arm" : "Thumb"; });

// ---------------------------------------------------------------- compression

enum class Detected { None, Zlib, Gzip, Lzma };

// The loader's recognition of compressed data, from the first bytes.
Detected detect(const Bytes &b)
{
    if (b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return Detected::Gzip;
    // The two bytes of a zlib header: method 8 in the low nibble, a window code of at most 7, no
    // preset dictionary, and the pair divisible by 31 as a big-endian number. 78 9C, for instance,
    // is 30876 = 31 * 996.
    if (b.size() >= 2 && (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && (b[0] * 256 + b[1]) % 31 == 0 && !(b[1] & 0x20))
        return Detected::Zlib;
    // An LZMA header is 13 bytes: one of properties, four of dictionary size, eight of unpacked
    // size. A plain image passes the first two tests, since 'R' is 82 and bytes 1 to 4 read
    // 0x00315856. It fails on the third, where bytes 9 to 12 hold part of the architecture and FPU
    // word and read 0x00010C00.
    if (b.size() >= 13 && b[0] <= 225 && le32(b, 1) <= 0x900000 && le32(b, 9) == 0)
        return Detected::Lzma;
    return Detected::None;
}

// Inflates a complete stream, or returns empty when it is damaged, cut short or followed by other
// bytes. windowBits picks the wrapper as zlib defines it: 15 takes a zlib header, and 47, which is
// 15 + 32, detects zlib or gzip.
Bytes inflateAll(const Bytes &in, int windowBits)
{
    z_stream zs{};
    Bytes out;
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return out;
    zs.next_in = const_cast<Bytef *>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    uint8_t chunk[16384];
    int rc = Z_OK;
    // Each round offers a fresh chunk and keeps what was filled. The loop cannot spin on truncated
    // input: when inflate can make no progress it returns Z_BUF_ERROR, which ends it.
    while (rc == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    }
    // Unread input after the end of the stream counts as a failure, so the caller's comparison
    // also proves that the output file has nothing appended.
    bool ended = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return ended ? out : Bytes{};
}

void *lzmaAlloc(void *, size_t size) { return std::malloc(size); }
void lzmaFree(void *, void *p) { std::free(p); }

class Compression : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() { buildNewlibApps(); }
    static void TearDownTestSuite() { dropNewlibApps(); }
};

TEST_P(Compression, OutputDecompressesToThePlainImage)
{
    const std::string kind = GetParam();
    fs::path elf = newlibApp(State::Thumb);
    ASSERT_FALSE(elf.empty());
    ScratchDir dir;
    Bytes plain = convert(dir.path, elf, "plain");
    Bytes packed = convert(dir.path, elf, kind, {"--compress", kind});
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(detect(plain), Detected::None) << "a plain image must not look compressed";
    EXPECT_LT(packed.size(), plain.size());

    if (kind == "zlib") {
        EXPECT_EQ(detect(packed), Detected::Zlib);
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_TRUE(inflateAll(packed, 15) == plain);
    } else if (kind == "gzip") {
        EXPECT_EQ(detect(packed), Detected::Gzip);
        EXPECT_TRUE(inflateAll(packed, 47) == plain);
        // A second opinion from the gzip program, which checks the trailer as well. The input file
        // is the one convert wrote under the name "gzip".
        RunResult r = run({VEXLINK_GZIP, "-dc", (dir.path / "gzip.vex").string()}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == plain) << "gzip -dc gives the plain image";
    } else {
        EXPECT_EQ(detect(packed), Detected::Lzma);
        ASSERT_GT(packed.size(), 13u);
        uint32_t dictionary = le32(packed, 1);
        EXPECT_LE(packed[0], 225);
        EXPECT_LE(dictionary, 0x900000u);
        EXPECT_GE(dictionary, plain.size()) << "the whole image fits the window";
        EXPECT_EQ(le32(packed, 5), plain.size()) << "the real size, low half";
        EXPECT_EQ(le32(packed, 9), 0u) << "upper half of the size";
        // The 16 spare bytes let a stream that unpacks to more than the plain image show itself:
        // outLen would then exceed the expected size and the comparison below would fail.
        Bytes out(plain.size() + 16);
        SizeT outLen = out.size();
        SizeT inLen = packed.size() - 13;
        ELzmaStatus status;
        ISzAlloc alloc = {lzmaAlloc, lzmaFree};
        // The compressed data starts after the 13-byte header, while the decoder's properties are
        // its first 5 bytes. The call replaces outLen and inLen with the amounts produced and
        // consumed, which is why both are examined afterwards.
        SRes rc = LzmaDecode(out.data(), &outLen, packed.data() + 13, &inLen, packed.data(), LZMA_PROPS_SIZE,
                             LZMA_FINISH_END, &status, &alloc);
        EXPECT_EQ(rc, SZ_OK);
        // The stream must carry an end marker although the header already gives the real size. A
        // stream that merely stopped at the right length would report a different status.
        EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
        EXPECT_EQ(inLen, packed.size() - 13) << "the data ends with the stream";
        out.resize(outLen);
        EXPECT_TRUE(out == plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Compression, ::testing::Values("zlib", "gzip", "lzma"),
                         [](const auto &info) { return std::string(info.param); });

// ---------------------------------------------------------------- split and configuration

struct SplitCase {
    const char *name;
    const char *source;
    bool codeEndUnaligned; // the fixture exercises the rounding
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CodePartEndsAtTheLastCodeSectionAndEveryWordPointsIntoItsOwnPart)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "app", fixture({GetParam().source}, State::Thumb));
    ASSERT_FALSE(elf.empty());
    Bytes plain = convert(dir.path, elf, "plain");
    Bytes split = convert(dir.path, elf, "split", {"--split"});
    Image img;
    ASSERT_EQ(readImage(split, img), "");
    ASSERT_TRUE(sitesInFileData(img));
    ElfFacts f = readElfFacts(dir.path, elf);
    uint32_t base = f.symbols.at("__image_start");

    // From the base to the end of the last code section, rounded up to a word.
    uint32_t codeEnd = 0;
    for (const ElfSectionFacts &s : f.sections)
        if (s.alloc && s.exec)
            codeEnd = std::max(codeEnd, s.addr + s.size);
    // Confirms that the fixture does what its table entry says; without an unaligned code end the
    // rounding in the next check would go untested.
    EXPECT_EQ((codeEnd - base) % 4 != 0, GetParam().codeEndUnaligned);
    // Adding 3 before the integer division rounds up: a code end at 10 gives 13 / 4 * 4 = 12, and
    // one at 8 stays 8.
    EXPECT_EQ(img.codePart, (codeEnd - base + 3) / 4 * 4);
    EXPECT_LT(img.codePart, img.h[6]) << "the fixture has data after its code";

    // Only the code-part size differs from the image that is not split.
    ASSERT_EQ(split.size(), plain.size());
    Bytes withoutSplit = split;
    // Bytes 68 to 71 are the second word of the extended header, which holds the code-part size.
    // Zeroing them must give back the plain image exactly.
    std::fill(withoutSplit.begin() + 68, withoutSplit.begin() + 72, 0);
    EXPECT_TRUE(withoutSplit == plain);

    // The loader relocates a word against the code block when its value lies
    // below base + code-part size: that must be where its target is.
    for (uint32_t offset : img.absWords) {
        uint32_t value = le32(img.fileData, offset);
        // An address of a Thumb function has bit 0 set. Clearing it gives the address of the code,
        // so that the section lookup works on the real location.
        const ElfSectionFacts *target = sectionHolding(f, value & ~1u);
        ASSERT_NE(target, nullptr) << "word at " << offset;
        // Both sides are booleans, so this demands the two directions at once: a word into code
        // lies below the boundary, and a word into data lies at or above it.
        EXPECT_EQ(target->exec, value < base + img.codePart) << target->name << " word at " << offset;
    }
}

const SplitCase kSplits[] = {
    {"app", "app.c", false},
    {"short_code", "short_code.S", true},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, Split, ::testing::ValuesIn(kSplits),
                         [](const auto &info) { return std::string(info.param.name); });

// With data placed first, no single boundary can have all code below it and all data above it. The
// same ELF converts without --split, which shows that the refusal comes from the option and not
// from the layout as such.
TEST(SplitLayout, IsRefusedWhenDataLiesBeforeTheCode)
{
    ScratchDir dir;
    Build b = fixture({"app.c"}, State::Thumb);
    b.script = "data_first.ld";
    fs::path elf = buildElf(dir.path, "data_first", b);
    ASSERT_FALSE(elf.empty());
    EXPECT_FALSE(convert(dir.path, elf, "whole").empty()) << "the layout is fine for an image that is not split";
    fs::path out = dir.path / "split.vex";
    RunResult r = vexlink(dir.path, {"--split", elf.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--split") && contains(r.err, ".data")) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// A PC-relative distance is fixed at link time and holds only while both ends move together.
// Without --split the image moves as one block and there is nothing to report; with it, the parts
// can be placed apart, so the same reference earns a warning but no refusal.
TEST(SplitLayout, WarnsAboutPcRelativeReferencesBetweenTheParts)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "xref", fixture({"xref.S"}, State::Arm));
    ASSERT_FALSE(elf.empty());
    fs::path out = dir.path / "out.vex";
    RunResult whole = vexlink(dir.path, {elf.string(), "-o", out.string()});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
    RunResult split = vexlink(dir.path, {"--split", elf.string(), "-o", out.string()});
    EXPECT_EQ(split.status, 0);
    EXPECT_TRUE(contains(split.err, "warning: ") && contains(split.err, "R_ARM_REL32")) << split.err;
}

TEST(Config, TextSitsAtItsOffsetAndTheRelocationsFollowIt)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "app", fixture({"app.c"}, State::Thumb));
    ASSERT_FALSE(elf.empty());
    const std::string text = "[app]\nname = Config test\nodd = 1\n"; // not a multiple of 4
    fs::path kvf = dir.path / "app.kvf";
    writeText(kvf, text);
    Image split, configured, old;
    ASSERT_EQ(readImage(convert(dir.path, elf, "split", {"--split"}), split), "");
    Bytes bytes = convert(dir.path, elf, "config", {"--split", "--config", kvf.string()});
    ASSERT_EQ(readImage(bytes, configured), "");
    ASSERT_GE(bytes.size(), 72 + text.size());

    EXPECT_EQ(configured.h[11], 72u) << "right after the extended header";
    EXPECT_EQ(configured.h[12], text.size());
    EXPECT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 72 + static_cast<long>(text.size())), text);
    // The text is 33 bytes, so the relocations begin at 105. This shows that vexlink inserts no
    // padding and that the reader has to accept an unaligned start.
    EXPECT_EQ(configured.relocStart, 72 + text.size());
    EXPECT_EQ(configured.codePart, split.codePart);
    EXPECT_EQ(configured.h[4], split.h[4]);
    EXPECT_EQ(configured.absWords, split.absWords);
    EXPECT_EQ(configured.names, split.names);
    EXPECT_TRUE(configured.fileData == split.fileData);

    // Without the extended header (an old-form version) the text moves up.
    Bytes oldBytes = convert(dir.path, elf, "old", {"--config", kvf.string(), "--break", "old-version=1.5"});
    ASSERT_EQ(readImage(oldBytes, old), "");
    ASSERT_GE(oldBytes.size(), 64 + text.size());
    // An old-form version has no extended header, so the text follows the 64-byte header directly.
    EXPECT_EQ(old.h[11], 64u);
    EXPECT_EQ(std::string(oldBytes.begin() + 64, oldBytes.begin() + 64 + static_cast<long>(text.size())), text);
}

TEST(Options, NoFpuClearsOnlyTheFloatingPointByte)
{
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "app", fixture({"app.c"}, State::Arm));
    ASSERT_FALSE(elf.empty());
    Bytes fpu = convert(dir.path, elf, "fpu");
    Bytes noFpu = convert(dir.path, elf, "nofpu", {"--no-fpu"});
    ASSERT_FALSE(fpu.empty());
    ASSERT_EQ(fpu.size(), noFpu.size());
    // Byte 11 is the top byte of header word 2. Setting it back to 1 below and comparing whole
    // files proves that --no-fpu touched nothing else.
    EXPECT_EQ(fpu[11], 1);
    EXPECT_EQ(noFpu[11], 0);
    noFpu[11] = 1;
    EXPECT_TRUE(fpu == noFpu);
}

// ---------------------------------------------------------------- malformed images

struct BreakCase {
    const char *name;
    std::vector<std::string> args;
    // Receives the unbroken bytes, their parsed form and the broken bytes. An ASSERT inside a
    // check returns from that lambda only, which is enough because the check is the last step of
    // the test.
    std::function<void(const Bytes &plain, const Image &good, const Bytes &broken)> check;
};

void PrintTo(const BreakCase &c, std::ostream *os) { *os << c.name; }

class Break : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Break, WritesTheFaultAndOnlyThatFault)
{
    const BreakCase &c = GetParam();
    ScratchDir dir;
    fs::path elf = buildElf(dir.path, "app", fixture({"app.c"}, State::Thumb));
    ASSERT_FALSE(elf.empty());
    Bytes plain = convert(dir.path, elf, "plain");
    Image good;
    ASSERT_EQ(readImage(plain, good), "");
    std::vector<std::string> args;
    // Each kind gets a --break of its own, so a case may list several faults to be combined.
    for (const std::string &a : c.args)
        args.insert(args.end(), {"--break", a});
    Bytes broken = convert(dir.path, elf, "broken", args);
    ASSERT_FALSE(broken.empty());
    c.check(plain, good, broken);
}

// One entry per kind of fault. Each check shows that the fault is present and, where the rest can
// be compared, that the remainder matches the good image; otherwise a loader test could fail for a
// reason other than the one intended.
const BreakCase kBreaks[] = {
    {"magic", {"magic"},
     [](const Bytes &plain, const Image &, const Bytes &broken) {
         EXPECT_NE(le32(broken, 0), 0x31585652u);
         Bytes fixed = broken;
         std::copy(plain.begin(), plain.begin() + 4, fixed.begin());
         EXPECT_TRUE(fixed == plain);
     }},
    {"old_version", {"old-version=1.3"},
     [](const Bytes &plain, const Image &good, const Bytes &broken) {
         Image img;
         ASSERT_EQ(readImage(broken, img), "");
         // The old form packs the major number from bit 12 up, so 1.3 is 0x1003. Bits 16 to 23 are
         // then zero, which is why readImage looks for no extended header and the file is 8 bytes
         // shorter.
         EXPECT_EQ(img.h[1], (1u << 12) | 3u);
         EXPECT_FALSE(img.extended);
         ASSERT_EQ(broken.size(), plain.size() - 8);
         EXPECT_TRUE(std::equal(broken.begin() + 64, broken.end(), plain.begin() + 72));
         EXPECT_EQ(img.absWords, good.absWords);
     }},
    {"section_type", {"section-type=7"},
     [](const Bytes &, const Image &good, const Bytes &broken) {
         Image img;
         ASSERT_EQ(readImage(broken, img), "");
         ASSERT_EQ(img.sections.size(), good.sections.size() + 1);
         // The extra section comes last and readImage steps over it by its size, so the file data
         // behind it must still be found unchanged.
         EXPECT_EQ(img.sections.back().type, 7u);
         EXPECT_TRUE(img.fileData == good.fileData);
     }},
    {"section_size", {"section-size"},
     [](const Bytes &, const Image &, const Bytes &broken) {
         Image img;
         EXPECT_TRUE(contains(readImage(broken, img), "runs past the relocation area"));
     }},
    {"truncate", {"truncate=100"},
     [](const Bytes &plain, const Image &, const Bytes &broken) {
         ASSERT_EQ(broken.size(), 100u);
         EXPECT_TRUE(std::equal(broken.begin(), broken.end(), plain.begin()));
     }},
    {"entry", {"entry"},
     [](const Bytes &, const Image &good, const Bytes &broken) {
         Image img;
         ASSERT_EQ(readImage(broken, img), "");
         // Word 7 is the size in memory, bss included, so an entry offset at or above it lies
         // outside the image altogether.
         EXPECT_GE(img.h[10], img.h[7]);
         EXPECT_EQ(img.h[7], good.h[7]);
     }},
    {"reloc_offset", {"reloc-offset"},
     [](const Bytes &, const Image &good, const Bytes &broken) {
         Image img;
         ASSERT_EQ(readImage(broken, img), "");
         ASSERT_EQ(img.absWords.size(), good.absWords.size() + 1);
         // The added offset lies beyond the image's memory. readImage does not check offsets
         // against the image size, so it is returned as the last type-1 entry.
         EXPECT_GE(img.absWords.back(), img.h[7]);
         EXPECT_TRUE(std::equal(good.absWords.begin(), good.absWords.end(), img.absWords.begin()));
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Break, ::testing::ValuesIn(kBreaks),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- command line

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitsTwoWithoutWriting)
{
    ScratchDir dir;
    std::vector<std::string> args = GetParam().args;
    // The scratch path is not known when the table is built, so the word OUT stands in for it and
    // is replaced here.
    for (std::string &a : args)
        if (a == "OUT")
            a = (dir.path / "out.vex").string();
    RunResult r = vexlink(dir.path, args);
    // Status 2 is for a wrong command line, distinct from the 1 given when an input is refused.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "usage: vexlink")) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "out.vex"));
}

// The input names refer to files the test does not create, so status 2 also shows that the
// arguments are judged before any input is opened. Version 16.0 is rejected because 16 shifted up
// by 12 reaches bit 16, where a reader would take it for the new form; 15 is the largest major
// number that fits.
const UsageCase kUsages[] = {
    {"nothing", {}},
    {"no_output", {"in.elf"}},
    {"two_inputs", {"a.elf", "b.elf", "-o", "OUT"}},
    {"unknown_option", {"--frobnicate", "in.elf", "-o", "OUT"}},
    {"unknown_compression", {"--compress", "bzip2", "in.elf", "-o", "OUT"}},
    {"unknown_break", {"--break", "everything", "in.elf", "-o", "OUT"}},
    {"old_version_not_old", {"--break", "old-version=16.0", "in.elf", "-o", "OUT"}},
    {"missing_value", {"in.elf", "-o"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Usage, ::testing::ValuesIn(kUsages),
                         [](const auto &info) { return std::string(info.param.name); });

// Help that was asked for goes to standard output with status 0, unlike the usage text after a
// mistake, which goes to standard error with status 2. The list names the same kinds that kBreaks
// exercises, so a new kind belongs in both.
TEST(Help, ListsTheBreakKinds)
{
    ScratchDir dir;
    RunResult r = vexlink(dir.path, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *kind : {"magic", "old-version=", "section-type=", "section-size", "truncate=", "entry",
                             "reloc-offset"})
        EXPECT_TRUE(contains(r.out, kind)) << kind;
}

} // namespace
