// Binding imports: veneer layouts word for word, and every kind of site
// patched to reach its export directly or through its veneer, on each class
// of device, with thunks on and off, at near and far distances. Patched
// branches are decoded here and must land where the rules say.
#include <gtest/gtest.h>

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
    // used by one site of the given type holding the given word.
    QyVEX *bindOne(const char *name, uint32_t type, uint32_t word, uint32_t memSize = 0) {
        ImageSpec s = spec(128);
        s.memSize = memSize;
        set32(s.data, kSite, word);
        s.names({name});
        s.sites(type, {{kSite, 0}});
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
    vexFibreGlobals.fastGlobalLock = 1;
    EXPECT_EQ(vexStackSwitchGetThunkKind(true, 0, false, false), VEX_THUNK_VOID_FASTLOCK);
    EXPECT_EQ(vexStackSwitchGetThunkKind(true, 4, true, false), VEX_THUNK_FAST_INT32_FASTLOCK);
    EXPECT_EQ(vexStackSwitchGetThunkKind(false, 8, true, false), VEX_THUNK_FAST_INT64_NOSS_FASTLOCK);
    vexFibreGlobals.fastThunksDisabled = 1;
    EXPECT_EQ(vexStackSwitchGetThunkKind(true, 4, true, true), VEX_THUNK_INT32);
}

// Where a patched ARM branch goes, and whether it is a BLX.
struct ArmBranch {
    uint32_t target;
    bool blx;
    uint8_t top;
};
ArmBranch decodeArm(uint32_t ins, uint32_t location) {
    int32_t imm = static_cast<int32_t>(ins << 8) >> 8;
    return {location + 8 + static_cast<uint32_t>(imm) * 4, (ins >> 24) == 0xFA, static_cast<uint8_t>(ins >> 24)};
}

// Where a patched Thumb pair goes, and whether it is a BLX.
ArmBranch decodeThumb(uint16_t first, uint16_t second, uint32_t location) {
    int32_t k = static_cast<int32_t>(((uint32_t{first} & 0x7FF) << 11 | (second & 0x7FF)) << 10) >> 10;
    bool blx = (second & 0xF800) == 0xE800;
    uint32_t to = location + 4 + static_cast<uint32_t>(k) * 2;
    if (blx) to &= ~3u;
    return {to, blx, static_cast<uint8_t>(first >> 11)};
}

TEST_F(ImageBindingTest, EverySiteKindReachesItsExport) {
    const int32_t x = exportIndex("vexDeviceExit");
    ASSERT_GE(x, 0);
    g_Index = static_cast<uint32_t>(x);
    g_FakeFunction = targetOf;
    enum Site { ArmBL, ArmB, ArmBLNE, ThumbBL };
    const uint32_t location = kCodeAddress + kSite;
    int32_t checked = 0;
    for (int32_t arch : {0, 1, 12}) {
        for (bool thunks : {false, true}) {
            for (Site site : {ArmBL, ArmB, ArmBLNE, ThumbBL}) {
                for (bool thumbTarget : {false, true}) {
                    for (uint32_t distance : {0x10000u, 5u << 20, 40u << 20}) {
                        SCOPED_TRACE(testing::Message() << "arch " << arch << " thunks " << thunks << " site " << site
                                                        << " thumb target " << thumbTarget << " distance " << distance);
                        device(arch, thunks);
                        g_Target = (location + distance) | (thumbTarget ? 1 : 0);
                        const uint32_t words[] = {0xEBFFFFFEu, 0xEAFFFFFEu, 0x1BFFFFFEu, 0xF800F000u};
                        QyVEX *image = bindOne("vexDeviceExit", site == ThumbBL ? 3 : 2, words[site]);
                        bool arm4 = arch != 12;
                        if (site == ThumbBL && arch == 1) {
                            EXPECT_EQ(image, nullptr);
                            EXPECT_EQ(shown(), std::vector<std::string>{
                                                   "This vex image contains thumb code, it cannot run on a ARM4 processor"});
                            continue;
                        }
                        ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
                        uint32_t f = g_Target & ~1u;
                        uint32_t v = veneer(image, g_Index);
                        const uint8_t *at = image->codeBlock + kSite;
                        if (site == ThumbBL) {
                            bool direct = !thunks && distance - 4 < 0x400000u && !(arm4 && !thumbTarget);
                            ArmBranch b = decodeThumb(get16(at), get16(at + 2), location);
                            EXPECT_EQ(b.target, direct ? f : v);
                            EXPECT_EQ(b.blx, direct ? !thumbTarget : !arm4);
                            EXPECT_EQ(b.top, 0x1E);
                        } else {
                            bool directOk = !thunks && distance - 8 < 0x2000000u;
                            bool direct = directOk && (!thumbTarget || (!arm4 && site == ArmBL));
                            ArmBranch b = decodeArm(get32(at), location);
                            EXPECT_EQ(b.target, direct ? f : v + (arm4 ? 4 : 0));
                            EXPECT_EQ(b.blx, direct && thumbTarget);
                            if (!b.blx) {
                                EXPECT_EQ(b.top, words[site] >> 24);
                            }
                        }
                        ++checked;
                        QyVEXDelete(image);
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(ImageBindingTest, PatchedWordsExactly) {
    const int32_t x = exportIndex("vexDeviceExit");
    g_Index = static_cast<uint32_t>(x);
    g_FakeFunction = targetOf;
    const uint32_t location = kCodeAddress + kSite;
    device(12, false);
    // A BL 1 MB forward: offset (0x100000 - 8) / 4.
    g_Target = location + 0x100000;
    QyVEX *image = bindOne("vexDeviceExit", 2, 0xEBFFFFFEu);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(get32(image->codeBlock + kSite), 0xEB03FFFEu);
    QyVEXDelete(image);
    // The same to a Thumb function becomes a BLX.
    g_Target = (location + 0x100000) | 1;
    image = bindOne("vexDeviceExit", 2, 0xEBFFFFFEu);
    EXPECT_EQ(get32(image->codeBlock + kSite), 0xFA03FFFEu);
    QyVEXDelete(image);
    // A Thumb BL 64 KB forward: k = (0x10000 - 4) / 2 = 0x7FFE.
    g_Target = (location + 0x10000) | 1;
    image = bindOne("vexDeviceExit", 3, 0xF800F000u);
    EXPECT_EQ(get16(image->codeBlock + kSite), 0xF00F);
    EXPECT_EQ(get16(image->codeBlock + kSite + 2), 0xFFFE);
    QyVEX *keep = image;
    // To an ARM function it is a BLX, second half 0xE800-based.
    g_Target = location + 0x10002;
    image = bindOne("vexDeviceExit", 3, 0xF800F000u);
    EXPECT_EQ(get16(image->codeBlock + kSite), 0xF010);
    EXPECT_EQ(get16(image->codeBlock + kSite + 2), 0xE800);
    QyVEXDelete(image);
    QyVEXDelete(keep);
}

TEST_F(ImageBindingTest, DataWordsHoldTheFunctionOrItsVeneer) {
    const int32_t x = exportIndex("vexDeviceExit");
    g_Index = static_cast<uint32_t>(x);
    g_FakeFunction = targetOf;
    g_Target = 0x00123457;  // a Thumb function: the bit is kept
    for (int32_t arch : {0, 12}) {
        for (bool thunks : {false, true}) {
            device(arch, thunks);
            QyVEX *image = bindOne("vexDeviceExit", 4, 0);
            ASSERT_NE(image, nullptr);
            uint32_t want = thunks || arch == 0 ? veneer(image, g_Index) + (arch == 0 ? 4 : 0) : g_Target;
            EXPECT_EQ(get32(image->codeBlock + kSite), want) << arch << thunks;
            QyVEXDelete(image);
        }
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

TEST_F(ImageBindingTest, LongMissingListStopsBeforeItsBufferEnds) {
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
    const std::string text = shown()[0];
    EXPECT_NE(text.find("vexMissingFunctionNumber100\n"), std::string::npos);
    EXPECT_EQ(text.find("vexMissingFunctionNumber139"), std::string::npos);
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
