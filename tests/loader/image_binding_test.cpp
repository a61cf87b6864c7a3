// Binding imports: veneer layouts word for word, and every kind of site
// patched to reach its export directly or through its veneer, on each class
// of device, with thunks on and off, at near and far distances, against
// words worked out by hand.
#include <gtest/gtest.h>

#include "exec/global_lock.h"
#include "loader/image_fixture.h"

using namespace imagetest;

namespace {

constexpr uint32_t kSite = 0x40;  // offset of the patched site in the image

int32_t exportIndex(const char *name) {
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        if (std::strcmp(g_SymbolNames[i], name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t g_Index;   // the export a test binds to
uint32_t g_Target;  // and the address of its function
uint32_t targetOf(uint32_t x) { return x == g_Index ? g_Target : 0x01000000u + x * 0x100u; }

// The low half of the runtime's own function pointers: enough to tell which
// function an export was given.
uint32_t ownLow(uint32_t x) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ExportInfo.functions[x])); }

class ImageBindingTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        std::copy(std::begin(g_ThunkRoutines), std::end(g_ThunkRoutines), savedThunks_);
    }
    void device(int32_t arch, bool thunks) {
        vexDeviceGlobals.archOverride = arch;
        vexFibreGlobals.thunksDisabled = thunks ? 0 : 1;
        vexFibreGlobals.stackSwitchEnabled = 1;
        for (uint32_t k = 0; k < VEX_THUNK_KINDS; ++k) g_ThunkRoutines[k] = 0x70000000u + 4 * k;
    }
    void TearDown() override {
        std::copy(std::begin(savedThunks_), std::end(savedThunks_), g_ThunkRoutines);
        vexFibreGlobals = {};
        ImageTest::TearDown();
    }
    // An image of 128 bytes (memory: memSize) whose one import is name,
    // used by one site of the given type at offset site holding the word.
    QyVEX *bindOne(const char *name, uint32_t type, uint32_t word, uint32_t memSize = 0, uint32_t site = kSite) {
        ImageSpec s = spec(128);
        s.memSize = memSize;
        set32(s.data, site, word);
        s.names({name});
        s.sites(type, {{site, 0}});
        return load(s.bytes());
    }
    // An image built for the oldest class of device runs on every device here.
    static ImageSpec spec(size_t bytes = 64) {
        ImageSpec s;
        s.arch = 1;
        s.needsFpu = 0;
        s.data.assign(bytes, 0);
        return s;
    }
    static uint32_t veneer(const QyVEX *image, uint32_t x) {
        return vexImageAddressOf(image, image->veneerArea) + x * image->veneerSize;
    }
    uint32_t savedThunks_[VEX_THUNK_KINDS] = {};
};

TEST_F(ImageBindingTest, VeneerLayoutsWordForWord) {
    const int32_t exitX = exportIndex("vexDeviceExit");          // nothing back, locks
    const int32_t msX = exportIndex("vexTimerGetMs");            // 64-bit, four arguments, no lock
    const int32_t printX = exportIndex("vexDebugOutputString");  // nothing back, four arguments, locks
    const int32_t clearX = exportIndex("glClear");               // GL: the substitute serves it
    ASSERT_GE(exitX, 0);
    ASSERT_GE(msX, 0);
    ASSERT_GE(printX, 0);
    ASSERT_GE(clearX, 0);
    auto thunk = [](vexThunkKind k) { return 0x70000000u + 4 * k; };
    struct Row {
        int32_t x;
        vexThunkKind kind;
    };
    const Row rows[] = {{exitX, VEX_THUNK_VOID_LOCK},
                        {msX, VEX_THUNK_FAST_INT64},
                        {printX, VEX_THUNK_FAST_VOID_LOCK},
                        {clearX, VEX_THUNK_VOID}};  // the substitute never takes a fast thunk
    for (int32_t arch : {0, 1, 12}) {
        for (bool thunks : {false, true}) {
            SCOPED_TRACE(testing::Message() << "arch " << arch << " thunks " << thunks);
            device(arch, thunks);
            ImageSpec s = spec();
            QyVEX *image = load(s.bytes());
            ASSERT_NE(image, nullptr);
            bool arm4 = arch != 12;
            EXPECT_EQ(image->veneerSize, arm4 ? (thunks ? 20u : 16u) : (thunks ? 16u : 8u));
            for (const Row &r : rows) {
                const uint8_t *v = image->veneerArea + r.x * image->veneerSize;
                uint32_t f = fakeFunction(static_cast<uint32_t>(r.x));
                std::vector<uint32_t> want;
                if (arm4 && thunks) want = {0x46C04778u, 0xE59FC000u, 0xE59FF000u, f, thunk(r.kind)};
                if (arm4 && !thunks) want = {0x46C04778u, 0xE59FC000u, 0xE12FFF1Cu, f};
                if (!arm4 && thunks) want = {0xE59FC000u, 0xE59FF000u, f, thunk(r.kind)};
                if (!arm4 && !thunks) want = {0xE51FF004u, f};
                std::vector<uint32_t> got;
                for (size_t i = 0; i < want.size(); ++i) got.push_back(get32(v + 4 * i));
                EXPECT_EQ(got, want) << g_SymbolNames[r.x];
            }
            if (thunks) {
                // The dynamic callback space follows the last veneer, all free.
                const uint8_t *d = image->veneerArea + g_ExportInfo.count * image->veneerSize;
                EXPECT_EQ(vexFibreGlobals.dynamicSpace, d);
                for (uint32_t e : {0u, 511u}) {
                    const uint8_t *entry = d + 16 * e;
                    EXPECT_EQ(get32(entry), 0xE59FC000u);
                    EXPECT_EQ(get32(entry + 4), 0xE59FF000u);
                    EXPECT_EQ(get32(entry + 8), 0u);
                    EXPECT_EQ(get32(entry + 12), 0u);
                }
            }
            QyVEXDelete(image);
        }
    }
}

TEST_F(ImageBindingTest, FastGlobalLockChoosesTheFastLockThunks) {
    device(12, true);
    g_GlobalLockState.fast = 1;
    EXPECT_EQ(vexStackSwitchGetThunkKind(true, 0, false, false), VEX_THUNK_VOID_FASTLOCK);
    EXPECT_EQ(vexStackSwitchGetThunkKind(true, 4, true, false), VEX_THUNK_FAST_INT32_FASTLOCK);
    EXPECT_EQ(vexStackSwitchGetThunkKind(false, 8, true, false), VEX_THUNK_FAST_INT64_NOSS_FASTLOCK);
    vexFibreGlobals.fastThunksDisabled = 1;
    EXPECT_EQ(vexStackSwitchGetThunkKind(true, 4, true, true), VEX_THUNK_INT32);
}

// Every kind of site on every class of device, with thunks off and on: the
// word each is patched to, worked out by hand from the instruction
// encodings and written down here as constants. The image is 128 bytes at
// 0x40000000, so the veneers start at 0x40000080; the import is
// vexDeviceExit, export 326, and its veneer lies at 0x40000080 + 326 x S
// (S = 16 or 20 on architectures 0 and 1, 8 or 16 on 12). For example:
//  - bl 1 MB ahead to ARM code, direct: (0x100000 - 8) / 4 = 0x3FFFE, so
//    0xEB03FFFE; the same to Thumb code becomes blx 0xFA03FFFE.
//  - bl through the ARM entry 0x400014E4 (architecture 0, S = 16):
//    (0x400014E4 - 0x40000048) / 4 = 0x527, so 0xEB000527.
//  - Thumb bl at 0x40000040 to the veneer at 0x40000AB0 (architecture 12,
//    thunks off, the target out of a direct call's reach): blx with
//    d = 0x40000AB0 - 0x40000044 = 0xA6C, k = 0x536: halfwords 0xF000 and
//    0xE800 | 0x536 = 0xED36, read as the word 0xED36F000.
//  - Thumb bl at 0x40000042 to ARM code at 0x40010040: d = 0xFFFA, k = 0x7FFD
//    is odd and becomes 0x7FFE, so 0xF00F and 0xEFFE.
constexpr uint32_t kRefused = 0;  // the image is refused: Thumb code on an architecture-1 device
struct PatchRow {
    int32_t arch;
    bool thunks;
    const char *what;
    uint32_t type;    // 2 ARM branch, 3 Thumb branch, 4 data word
    uint32_t offset;  // of the site in the image
    uint32_t word;    // as linked
    uint32_t target;  // the export's function address (bit 0: Thumb)
    uint32_t want;    // the site's word after binding
};
const PatchRow kPatchRows[] = {
        // Architecture 0, thunks off: veneer(326) at 0x400014E0.
        {0, false, "bl, ARM 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100040u, 0xEB03FFFEu},
        {0, false, "bl, Thumb 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100041u, 0xEB000527u},
        {0, false, "bl, Thumb at 2 mod 4", 2, 0x40, 0xEBFFFFFEu, 0x40100043u, 0xEB000527u},
        {0, false, "b, Thumb 1 MB ahead", 2, 0x40, 0xEAFFFFFEu, 0x40100041u, 0xEA000527u},
        {0, false, "blne, ARM 1 MB ahead", 2, 0x40, 0x1BFFFFFEu, 0x40100040u, 0x1B03FFFEu},
        {0, false, "bl, ARM 40 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x42840040u, 0xEB000527u},
        {0, false, "bl, ARM behind", 2, 0x40, 0xEBFFFFFEu, 0x3FF00000u, 0xEB000527u},
        {0, false, "thumb bl, Thumb 64 KB ahead", 3, 0x40, 0xF800F000u, 0x40010041u, 0xFFFEF00Fu},
        {0, false, "thumb bl at 2 mod 4, ARM 64 KB ahead", 3, 0x42, 0xF800F000u, 0x40010040u, 0xFA4DF001u},
        {0, false, "thumb bl, Thumb 5 MB ahead", 3, 0x40, 0xF800F000u, 0x40500041u, 0xFA4EF001u},
        {0, false, "data word, Thumb function", 4, 0x40, 0x00000000u, 0x00123457u, 0x400014E4u},
        // Architecture 0, thunks on: veneer(326) at 0x400019F8.
        {0, true, "bl, ARM 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100040u, 0xEB00066Du},
        {0, true, "bl, Thumb 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100041u, 0xEB00066Du},
        {0, true, "bl, Thumb at 2 mod 4", 2, 0x40, 0xEBFFFFFEu, 0x40100043u, 0xEB00066Du},
        {0, true, "b, Thumb 1 MB ahead", 2, 0x40, 0xEAFFFFFEu, 0x40100041u, 0xEA00066Du},
        {0, true, "blne, ARM 1 MB ahead", 2, 0x40, 0x1BFFFFFEu, 0x40100040u, 0x1B00066Du},
        {0, true, "bl, ARM 40 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x42840040u, 0xEB00066Du},
        {0, true, "bl, ARM behind", 2, 0x40, 0xEBFFFFFEu, 0x3FF00000u, 0xEB00066Du},
        {0, true, "thumb bl, Thumb 64 KB ahead", 3, 0x40, 0xF800F000u, 0x40010041u, 0xFCDAF001u},
        {0, true, "thumb bl at 2 mod 4, ARM 64 KB ahead", 3, 0x42, 0xF800F000u, 0x40010040u, 0xFCD9F001u},
        {0, true, "thumb bl, Thumb 5 MB ahead", 3, 0x40, 0xF800F000u, 0x40500041u, 0xFCDAF001u},
        {0, true, "data word, Thumb function", 4, 0x40, 0x00000000u, 0x00123457u, 0x400019FCu},
        // Architecture 1, thunks off: veneer(326) at 0x400014E0.
        {1, false, "bl, ARM 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100040u, 0xEB03FFFEu},
        {1, false, "bl, Thumb 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100041u, 0xEB000527u},
        {1, false, "bl, Thumb at 2 mod 4", 2, 0x40, 0xEBFFFFFEu, 0x40100043u, 0xEB000527u},
        {1, false, "b, Thumb 1 MB ahead", 2, 0x40, 0xEAFFFFFEu, 0x40100041u, 0xEA000527u},
        {1, false, "blne, ARM 1 MB ahead", 2, 0x40, 0x1BFFFFFEu, 0x40100040u, 0x1B03FFFEu},
        {1, false, "bl, ARM 40 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x42840040u, 0xEB000527u},
        {1, false, "bl, ARM behind", 2, 0x40, 0xEBFFFFFEu, 0x3FF00000u, 0xEB000527u},
        {1, false, "thumb bl, Thumb 64 KB ahead", 3, 0x40, 0xF800F000u, 0x40010041u, kRefused},
        {1, false, "thumb bl at 2 mod 4, ARM 64 KB ahead", 3, 0x42, 0xF800F000u, 0x40010040u, kRefused},
        {1, false, "thumb bl, Thumb 5 MB ahead", 3, 0x40, 0xF800F000u, 0x40500041u, kRefused},
        {1, false, "data word, Thumb function", 4, 0x40, 0x00000000u, 0x00123457u, 0x400014E4u},
        // Architecture 1, thunks on: veneer(326) at 0x400019F8.
        {1, true, "bl, ARM 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100040u, 0xEB00066Du},
        {1, true, "bl, Thumb 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100041u, 0xEB00066Du},
        {1, true, "bl, Thumb at 2 mod 4", 2, 0x40, 0xEBFFFFFEu, 0x40100043u, 0xEB00066Du},
        {1, true, "b, Thumb 1 MB ahead", 2, 0x40, 0xEAFFFFFEu, 0x40100041u, 0xEA00066Du},
        {1, true, "blne, ARM 1 MB ahead", 2, 0x40, 0x1BFFFFFEu, 0x40100040u, 0x1B00066Du},
        {1, true, "bl, ARM 40 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x42840040u, 0xEB00066Du},
        {1, true, "bl, ARM behind", 2, 0x40, 0xEBFFFFFEu, 0x3FF00000u, 0xEB00066Du},
        {1, true, "thumb bl, Thumb 64 KB ahead", 3, 0x40, 0xF800F000u, 0x40010041u, kRefused},
        {1, true, "thumb bl at 2 mod 4, ARM 64 KB ahead", 3, 0x42, 0xF800F000u, 0x40010040u, kRefused},
        {1, true, "thumb bl, Thumb 5 MB ahead", 3, 0x40, 0xF800F000u, 0x40500041u, kRefused},
        {1, true, "data word, Thumb function", 4, 0x40, 0x00000000u, 0x00123457u, 0x400019FCu},
        // Architecture 12, thunks off: veneer(326) at 0x40000AB0.
        {12, false, "bl, ARM 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100040u, 0xEB03FFFEu},
        {12, false, "bl, Thumb 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100041u, 0xFA03FFFEu},
        {12, false, "bl, Thumb at 2 mod 4", 2, 0x40, 0xEBFFFFFEu, 0x40100043u, 0xEB00029Au},
        {12, false, "b, Thumb 1 MB ahead", 2, 0x40, 0xEAFFFFFEu, 0x40100041u, 0xEA00029Au},
        {12, false, "blne, ARM 1 MB ahead", 2, 0x40, 0x1BFFFFFEu, 0x40100040u, 0x1B03FFFEu},
        {12, false, "bl, ARM 40 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x42840040u, 0xEB00029Au},
        {12, false, "bl, ARM behind", 2, 0x40, 0xEBFFFFFEu, 0x3FF00000u, 0xEB00029Au},
        {12, false, "thumb bl, Thumb 64 KB ahead", 3, 0x40, 0xF800F000u, 0x40010041u, 0xFFFEF00Fu},
        {12, false, "thumb bl at 2 mod 4, ARM 64 KB ahead", 3, 0x42, 0xF800F000u, 0x40010040u, 0xEFFEF00Fu},
        {12, false, "thumb bl, Thumb 5 MB ahead", 3, 0x40, 0xF800F000u, 0x40500041u, 0xED36F000u},
        {12, false, "data word, Thumb function", 4, 0x40, 0x00000000u, 0x00123457u, 0x00123457u},
        // Architecture 12, thunks on: veneer(326) at 0x400014E0.
        {12, true, "bl, ARM 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100040u, 0xEB000526u},
        {12, true, "bl, Thumb 1 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x40100041u, 0xEB000526u},
        {12, true, "bl, Thumb at 2 mod 4", 2, 0x40, 0xEBFFFFFEu, 0x40100043u, 0xEB000526u},
        {12, true, "b, Thumb 1 MB ahead", 2, 0x40, 0xEAFFFFFEu, 0x40100041u, 0xEA000526u},
        {12, true, "blne, ARM 1 MB ahead", 2, 0x40, 0x1BFFFFFEu, 0x40100040u, 0x1B000526u},
        {12, true, "bl, ARM 40 MB ahead", 2, 0x40, 0xEBFFFFFEu, 0x42840040u, 0xEB000526u},
        {12, true, "bl, ARM behind", 2, 0x40, 0xEBFFFFFEu, 0x3FF00000u, 0xEB000526u},
        {12, true, "thumb bl, Thumb 64 KB ahead", 3, 0x40, 0xF800F000u, 0x40010041u, 0xEA4EF001u},
        {12, true, "thumb bl at 2 mod 4, ARM 64 KB ahead", 3, 0x42, 0xF800F000u, 0x40010040u, 0xEA4EF001u},
        {12, true, "thumb bl, Thumb 5 MB ahead", 3, 0x40, 0xF800F000u, 0x40500041u, 0xEA4EF001u},
        {12, true, "data word, Thumb function", 4, 0x40, 0x00000000u, 0x00123457u, 0x400014E0u},
};

TEST_F(ImageBindingTest, PatchedWordsOnEveryDevice) {
    ASSERT_EQ(exportIndex("vexDeviceExit"), 326);
    g_Index = 326;
    g_FakeFunction = targetOf;
    for (const PatchRow &r : kPatchRows) {
        SCOPED_TRACE(testing::Message() << "architecture " << r.arch << ", thunks " << r.thunks << ": " << r.what);
        device(r.arch, r.thunks);
        g_Target = r.target;
        QyVEX *image = bindOne("vexDeviceExit", r.type, r.word, 0, r.offset);
        if (r.want == kRefused) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(shown(),
                      std::vector<std::string>{"This vex image contains thumb code, it cannot run on a ARM4 processor"});
            continue;
        }
        ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
        ASSERT_EQ(image->veneerArea, image->codeBlock + 128);
        EXPECT_EQ(get32(image->codeBlock + r.offset), r.want) << std::hex << get32(image->codeBlock + r.offset);
        QyVEXDelete(image);
    }
}

TEST_F(ImageBindingTest, BranchesTheirVeneerCannotReachFail) {
    device(12, true);
    // The veneers follow the image's memory: 5 MB is beyond a Thumb BL.
    QyVEX *image = bindOne("vexDeviceExit", 3, 0xF800F000u, 5u << 20);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].rfind("Thumb relocation out of range! ", 0), 0u) << shown()[0];
    // and 40 MB beyond an ARM branch.
    image = bindOne("vexDeviceExit", 2, 0xEBFFFFFEu, 40u << 20);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].rfind("ARM relocation out of range! ", 0), 0u) << shown()[0];
    EXPECT_FALSE(codeBlocksLeft());
}

TEST_F(ImageBindingTest, MissingImportsAreListedOnceEach) {
    device(12, false);
    ImageSpec s = spec();
    // The last name has the hash of "vexDeviceExit" but is not that name.
    s.names({"vexNoSuchThing", "vexEglSwapBuffers", "vexNoSuchThing", "vexDeviceExjS", "eglSwapBuffers"});
    ASSERT_EQ(vexImageHash("vexDeviceExjS"), vexImageHash("vexDeviceExit"));
    s.sites(4, {{0, 0}, {4, 1}, {8, 2}, {12, 0}, {16, 3}, {20, 4}});
    EXPECT_EQ(load(s.bytes()), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"Error loading vex!\n Functions required by game but not defined in "
                                                "loader:\nvexNoSuchThing\nvexEglSwapBuffers\nvexDeviceExjS\n"});
}

// The list of missing names, seen before the dialog's own buffer cuts the
// message: where it stops, and that it never writes past its 1024 bytes.
TEST(MissingImportList, StopsAtItsBoundAndNeverPastItsBuffer) {
    struct Case {
        const char *what;
        std::vector<std::string> names;
        size_t wantNames;  // the first this many are listed
        uint32_t wantLength;
    };
    auto run = [](size_t n, size_t length, char first) {
        std::vector<std::string> v;
        for (size_t i = 0; i < n; ++i) v.push_back(std::string(length, static_cast<char>(first + i % 20)));
        return v;
    };
    // 32 lines of 28 bytes fill 896: one more still goes in, then no more.
    std::vector<std::string> atBound = run(40, 27, 'a');
    // 32 lines of 28 bytes, then a name whose NUL would land on byte 1024
    // (left out), then one that ends the list on byte 1023 exactly.
    std::vector<std::string> lastByte = run(32, 27, 'a');
    lastByte.push_back(std::string(127, 'X'));
    lastByte.push_back(std::string(126, 'Y'));
    lastByte.push_back("z");
    // A name too long for the whole list is left out; shorter ones after it
    // are still listed.
    std::vector<std::string> tooLong = {"first", std::string(1100, 'L'), "second"};
    const Case cases[] = {
        {"33 of 40 names of 27 characters", atBound, 33, 33 * 28},
        {"the last byte is the NUL", lastByte, 32, 32 * 28 + 127},  // X left out, Y in, z not
        {"a name longer than the list", tooLong, 0, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char *> names;
        for (const std::string &n : c.names) names.push_back(n.c_str());
        // The list's bytes, then a run that must stay untouched.
        std::vector<char> buffer(kVexMissingListSize + 64, '\x7E');
        uint32_t used = vexImageListMissing(names.data(), static_cast<uint32_t>(names.size()), buffer.data());
        EXPECT_EQ(used, c.wantLength);
        EXPECT_EQ(std::strlen(buffer.data()), used);
        EXPECT_TRUE(std::all_of(buffer.begin() + kVexMissingListSize, buffer.end(), [](char b) { return b == '\x7E'; }));
        std::string want;
        for (size_t i = 0; i < c.wantNames; ++i) want += c.names[i] + "\n";
        if (c.names == lastByte) want += std::string(126, 'Y') + "\n";
        if (c.names == tooLong) want = "first\nsecond\n";
        EXPECT_EQ(std::string(buffer.data()), want);
    }
}

TEST_F(ImageBindingTest, LongMissingListIsShownFromItsFirstName) {
    device(12, false);
    ImageSpec s = spec();
    std::vector<std::string> names;
    std::vector<std::pair<uint32_t, uint16_t>> sites;
    for (uint16_t i = 0; i < 40; ++i) {
        names.push_back("vexMissingFunctionNumber" + std::to_string(100 + i));
        sites.emplace_back(0, i);
    }
    s.names(names);
    s.sites(4, sites);
    EXPECT_EQ(load(s.bytes()), nullptr);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].rfind("Error loading vex!\n Functions required by game but not defined in loader:\n"
                               "vexMissingFunctionNumber100\nvexMissingFunctionNumber101\n",
                               0),
              0u);
}

TEST_F(ImageBindingTest, EglAndGlNamesBindToWhatServesThem) {
    device(12, false);
    g_ImageAddressing.functionAddress = ownLow;
    const int32_t swapX = exportIndex("eglSwapBuffers");
    ASSERT_GE(swapX, 0);
    ImageSpec s = spec();
    s.names({"eglSwapBuffers", "glClear"});
    s.sites(4, {{0, 0}, {4, 1}});
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
    uint32_t unavailable = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vexGLUnavailable));
    // GL is not available: both go to the substitute.
    EXPECT_EQ(get32(image->codeBlock), ownLow(static_cast<uint32_t>(swapX)));
    EXPECT_EQ(get32(image->codeBlock), unavailable);
    EXPECT_EQ(get32(image->codeBlock + 4), unavailable);
    QyVEXDelete(image);
}

}  // namespace
