// The image reader: header forms, placement of split and plain images,
// relocation of absolute words, and refusal of every malformed or truncated
// file without leaving anything behind. Addresses are fake 32-bit ones, so
// the same tests run in every build.
#include "loader/image_fixture.h"

using namespace imagetest;

namespace {

// Most tests start from plain(), which loads as it stands, and change one thing in it, so that a
// refusal can be put down to that change.
class ImageReaderTest : public ImageTest {
protected:
    // A small plain image: 64 bytes of code, words 0 and 1 absolute.
    static ImageSpec plain() {
        ImageSpec s;
        s.data.assign(64, 0);
        // Both words hold addresses as linked at 0x8000, so loading has to turn 0x8020 into
        // kCodeAddress + 0x20. The second one, 0x803C, points at offset 60, the last word of the
        // 64 bytes.
        set32(s.data, 0, 0x8000 + 0x20);
        set32(s.data, 4, 0x8000 + 0x3C);
        s.absolute({0, 4});
        return s;
    }
};

TEST_F(ImageReaderTest, PlainImageIsPlacedAndItsAbsoluteWordsMoveWithIt) {
    ImageSpec s = plain();
    s.entry = 0x11;  // Thumb code at 0x10
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
    EXPECT_EQ(get32(image->codeBlock), kCodeAddress + 0x20);
    EXPECT_EQ(get32(image->codeBlock + 4), kCodeAddress + 0x3C);
    // The Thumb bit stays in the entry point: 0x11 is the code at 0x10 with bit 0 set, and the
    // caller gets the odd address.
    EXPECT_EQ(QyVEXGetEntryPoint(image), image->codeBlock + 0x11);
    // 64 is already a multiple of 8, so no padding comes between the code and the veneers.
    EXPECT_EQ(image->veneerArea, image->codeBlock + 64);
    EXPECT_EQ(vexExecGlobals.imageSize, 64u);
    EXPECT_TRUE(shown().empty());
    QyVEXDelete(image);
    EXPECT_FALSE(codeBlocksLeft());
}

TEST_F(ImageReaderTest, SplitImageRelocatesIntoBothBlocks) {
    ImageSpec s;
    s.codePart = 4096;
    s.data.assign(4096 + 64, 0);
    // File offset 4100 is 4 bytes into the data part, and the address it holds, offset 4112, is 16
    // bytes into it. After loading, the word at dataBlock + 4 must therefore be kDataAddress + 16,
    // not an address counted on from the code block.
    set32(s.data, 4100, 0x8000 + 4112);  // a data address, in the data part
    set32(s.data, 8, 0x8000 + 16);       // a code address, in the code part
    s.absolute({4100, 8});
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->dataBlock, nullptr);
    EXPECT_EQ(get32(image->dataBlock + 4), kDataAddress + 16);
    EXPECT_EQ(get32(image->codeBlock + 8), kCodeAddress + 16);
    EXPECT_EQ(image->veneerArea, image->codeBlock + 4096);
    QyVEXDelete(image);
}

// Sizes that are not multiples of 8 (or not even of 4): the veneers still
// start on an 8-byte boundary after the code, so that a branch patched to a
// veneer lands on its first instruction and the words it loads are aligned.
TEST_F(ImageReaderTest, VeneersStartOnTheNextMultipleOfEightAfterTheCode) {
    // Veneers are laid out one per export in symbol order, so this index times the veneer size is
    // the offset of the export's veneer in the area. If the name is not found, -1 stops the test
    // before the index is used.
    const int32_t exitX = [] {
        for (uint32_t i = 0; i < g_NumSymbols; ++i)
            if (std::strcmp(g_SymbolNames[i], "vexDeviceExit") == 0) return static_cast<int32_t>(i);
        return -1;
    }();
    ASSERT_GE(exitX, 0);
    struct Case {
        const char *name;
        uint32_t codePart;  // 0: plain
        uint32_t fileSize;
        uint32_t memSize;
        uint32_t wantVeneers;  // offset of the veneer area in the code block
    };
    // A plain image rounds up its memory size, 67 to 72 and 61 to 64, and not its file size. A
    // split image rounds up its code part, 102, 100 and 97 all to 104, because its remaining
    // memory lies in the data block.
    const Case cases[] = {
        {"plain, memory of 67 bytes", 0, 64, 67, 72},
        {"plain, memory of 61 bytes", 0, 61, 61, 64},
        {"plain, memory of 68 bytes", 0, 64, 68, 72},
        {"plain, memory of 64 bytes", 0, 64, 64, 64},
        {"split, code part of 102 bytes", 102, 118, 130, 104},
        {"split, code part of 100 bytes", 100, 116, 116, 104},
        {"split, code part of 97 bytes", 97, 116, 116, 104},
    };
    // Each layout is loaded with both veneer forms, 8 bytes without thunks and 16 bytes with them.
    // The start of the area must not depend on the form.
    for (bool thunks : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (thunks ? ", thunks" : ""));
            vexDeviceGlobals.archOverride = 12;
            vexFibreGlobals.thunksDisabled = thunks ? 0 : 1;
            vexFibreGlobals.stackSwitchEnabled = 1;
            ImageSpec s;
            s.codePart = c.codePart;
            s.data.assign(c.fileSize, 0);
            s.memSize = c.memSize;
            set32(s.data, 0x20, 0xEBFFFFFEu);  // bl, bound through the veneer when thunks are on
            s.names({"vexDeviceExit"});
            // The BL at 0x20 and the data word at 0x24 import the same name, so with thunks on
            // both must lead to the same veneer.
            s.sites(2, {{0x20, 0}});
            s.sites(4, {{0x24, 0}});
            QyVEX *image = load(s.bytes());
            ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
            EXPECT_EQ(image->veneerArea, image->codeBlock + c.wantVeneers);
            uint32_t veneer = kCodeAddress + c.wantVeneers + static_cast<uint32_t>(exitX) * 16u;
            if (thunks) {
                ASSERT_EQ(image->veneerSize, 16u);
                // The dynamic space follows directly after one 16-byte veneer for each export.
                EXPECT_EQ(vexFibreGlobals.dynamicSpace, image->veneerArea + g_ExportInfo.count * 16u);
                // The data word holds the veneer; the BL reaches its first word.
                EXPECT_EQ(get32(image->codeBlock + 0x24), veneer);
                // An ARM branch counts in words from its own address plus 8, here 0x20 + 8 = 0x28.
                // With the veneers at 72 and export 0, the distance is 72 - 40 = 32 bytes, so the
                // field holds 8. The veneers lie after the branch, so the distance is positive and
                // needs no masking.
                EXPECT_EQ(get32(image->codeBlock + 0x20), 0xEB000000u | ((veneer - (kCodeAddress + 0x28)) / 4));
                EXPECT_EQ(get32(image->veneerArea + exitX * 16u), 0xE59FC000u);
            } else {
                ASSERT_EQ(image->veneerSize, 8u);
                // This instruction loads the program counter from the word right after it, which
                // is why a veneer without thunks takes just 8 bytes.
                EXPECT_EQ(get32(image->veneerArea + exitX * 8u), 0xE51FF004u);
            }
            EXPECT_EQ(vexImageAddressOf(image, image->veneerArea) % 8, 0u);
            QyVEXDelete(image);
            // The loads write to these globals too, dynamicSpace among them, so they are cleared
            // lest a value from one case satisfy the check in the next.
            vexFibreGlobals = {};
        }
    }
    vexDeviceGlobals.archOverride = -1;
}

// The data part of a split image is a guarded block of its own, so that an
// image writing past the memory its header claims faults on the guard page.
TEST_F(ImageReaderTest, SplitImageDataIsAGuardedBlock) {
    const uint32_t page = vexMemoryPageSize_platform();
    ImageSpec s;
    s.codePart = 4096;
    s.data.assign(4096 + 64, 0x33);
    // The file gives 64 data bytes and the header claims 5000, which takes two pages of 4096. With
    // larger pages the count differs, so the checks below work from the page size.
    s.memSize = 4096 + 5000;  // two data pages
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr);
    const vexGuardedBlock *data = guardedBlockNamed(kVexImageDataBlockName);
    ASSERT_NE(data, nullptr);
    // The block starts with a guard page, so the image's data begins one page in.
    EXPECT_EQ(data->start + page, image->dataBlock);
    // Two guard pages are added to the data size rounded up to whole pages: with pages of 4096, (2
    // + 9095 / 4096) * 4096 = 16384.
    EXPECT_EQ(data->size, (2 + (5000 + page - 1) / page) * page);
    // Byte 63 is the last one from the file and byte 4999 the last one claimed, which must read as
    // zero.
    EXPECT_EQ(image->dataBlock[63], 0x33);
    EXPECT_EQ(image->dataBlock[4999], 0);
    uint8_t *past = data->start + data->size - page;  // the trailing guard page
    // The write is volatile so that it is not optimised away. It runs in a child process, so the
    // fault ends the child while the image here can still be deleted and checked for leftovers.
    EXPECT_DEATH(*static_cast<volatile uint8_t *>(past) = 1, "");
    QyVEXDelete(image);
    EXPECT_EQ(guardedBlockNamed(kVexImageDataBlockName), nullptr);
    EXPECT_FALSE(codeBlocksLeft());
}

TEST_F(ImageReaderTest, ZeroInitialisedDataIsCleared) {
    for (uint32_t split : {0u, 4096u}) {
        // Leave dirty memory behind for the data block to be given.
        void *dirty = vexMallocOS(8192, 0);
        std::memset(dirty, 0xAA, 8192);
        vexFreeOS(dirty);
        ImageSpec s;
        // With a split of 0 the cleared bytes lie in the code block, and with 4096 in the data
        // block. Both have to be cleared from byte 16, where the file data ends, up to 4096.
        s.codePart = split;
        s.data.assign(split + 16, 0x11);
        s.memSize = split + 4096;
        QyVEX *image = load(s.bytes());
        ASSERT_NE(image, nullptr);
        const uint8_t *data = split ? image->dataBlock : image->codeBlock;
        EXPECT_EQ(data[15], 0x11);
        EXPECT_TRUE(std::all_of(data + 16, data + 4096, [](uint8_t b) { return b == 0; })) << split;
        QyVEXDelete(image);
    }
}

TEST_F(ImageReaderTest, HeaderForms) {
    struct Case {
        const char *name;
        uint32_t version;
        bool extHeader;
        uint32_t extLength;
        uint32_t linkBase;
        bool loads;
        uint32_t wantBase;       // relocation base in force
        uint32_t wantCodePart;
        const char *message;     // shown, or null
    };
    // The code part of 4096 is asked for in each case, but it counts only where an extended header
    // carries it, so the old forms and 4.9 load as plain images. A length of 4 leaves no room for
    // it. A length of 6 leaves two bytes, which are enough because 4096 is 0x1000.
    const Case cases[] = {
        {"old form 1.5 keeps its link base", 0x1005, false, 0, 0x9000, true, 0x9000, 0, nullptr},
        {"old form 1.3 is linked at 0x8000", 0x1003, false, 0, 0x9000, true, 0x8000, 0, nullptr},
        {"old form 2.1 is refused", 0x2001, false, 0, 0x8000, false, 0, 0,
         "Application built for VEX version 2.1, which is not compatible with current version 1.5"},
        {"old form 1.6 is refused", 0x1006, false, 0, 0x8000, false, 0, 0,
         "Application built for VEX version 1.6, which is not compatible with current version 1.5"},
        {"4.9 has no extended header", 0x040900, false, 0, 0x8000, true, 0x8000, 0, nullptr},
        {"extended header of 8", 0x042300, true, 8, 0x8000, true, 0x8000, 4096, nullptr},
        {"extended header of 12 reads 8", 0x042300, true, 12, 0x8000, true, 0x8000, 4096, nullptr},
        {"extended header of 4 has no code part", 0x042300, true, 4, 0x8000, true, 0x8000, 0, nullptr},
        {"extended header of 6 gives two bytes", 0x042300, true, 6, 0x8000, true, 0x8000, 4096, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec s;
        s.version = c.version;
        s.extHeader = c.extHeader;
        s.extLength = c.extLength;
        s.linkBase = c.linkBase;
        s.codePart = 4096;
        s.data.assign(8192, 0);
        // The word is written relative to the base the reader should use, so loading must always
        // give kCodeAddress + 0x100. With form 1.3 the header says 0x9000 but 0x8100 is stored,
        // and a reader that believed the header would miss by 0x1000. Offset 16 is in the code
        // block whether the image is split or plain.
        set32(s.data, 16, c.wantBase + 0x100);
        s.absolute({16});
        Bytes bytes = s.bytes();
        QyVEX *image = load(bytes);
        EXPECT_EQ(image != nullptr, c.loads);
        if (c.message) {
            EXPECT_EQ(shown(), std::vector<std::string>{c.message});
        }
        if (!image) continue;
        EXPECT_EQ(image->codePartSize, c.wantCodePart);
        EXPECT_EQ(get32(image->codeBlock + 16), kCodeAddress + 0x100);
        EXPECT_TRUE(shown().empty());
        QyVEXDelete(image);
    }
}

TEST_F(ImageReaderTest, NewFormVersionGoesIntoTheDeviceRecord) {
    ImageSpec s = plain();
    s.version = 0x041702;  // 4.23.2
    s.arch = 7;
    s.needsFpu = 1;
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr);
    // Major and minor are the upper two bytes of 0x041702: 0x04 gives 4 and 0x17 gives 23.
    EXPECT_EQ(vexDeviceGlobals.imageMajor, 4);
    EXPECT_EQ(vexDeviceGlobals.imageMinor, 23);
    EXPECT_EQ(vexDeviceGlobals.imageArch, 7);
    EXPECT_EQ(vexDeviceGlobals.imageNeedsFpu, 1);
    QyVEXDelete(image);
}

TEST_F(ImageReaderTest, WrongMagicIsRefusedBeforeAnythingIsAllocated) {
    Bytes bytes = plain().bytes();
    bytes[0] = 'X';
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"Invalid VEX file - incorrect data"});
    EXPECT_FALSE(codeBlocksLeft());
    // A size of 0 shows that the reader stopped before it recorded one; a plain image that loads
    // sets it to 64.
    EXPECT_EQ(vexExecGlobals.imageSize, 0u);
}

TEST_F(ImageReaderTest, UnknownSectionTypeIsNamed) {
    ImageSpec s = plain();
    // A section's length includes its 8-byte header, so this is a well-formed empty section and
    // only its type can be the reason for the refusal.
    s.rawSection(7, 8);
    EXPECT_EQ(load(s.bytes()), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"Unknown section type 7"});
    EXPECT_FALSE(codeBlocksLeft());
}

TEST_F(ImageReaderTest, TruncationAnywhereIsAReadFailure) {
    ImageSpec s = plain();
    // The image is given every optional part, configuration, names, import sites and both
    // trailers, so that the cuts below fall inside each of them.
    s.config = "[vex]\nx=1\n";
    s.names({"vexDeviceExit"});
    s.sites(4, {{8, 0}});
    s.trailer1 = 12;
    s.trailer2Flag = 1;
    s.trailer2 = 8;
    Bytes whole = s.bytes();
    // The cuts run from an empty file to one that lacks just its last byte. Even a cut in the
    // trailers must fail, although the image itself is complete by then.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(load(part), nullptr);
        EXPECT_EQ(shown(), std::vector<std::string>{"Invalid VEX file - read failed"});
        // An assertion rather than an expectation: a block left by one cut would make each later
        // cut fail as well.
        ASSERT_FALSE(codeBlocksLeft());
    }
    QyVEX *image = load(whole);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(source_.pos, whole.size());  // trailers read past
    QyVEXDelete(image);
}

TEST_F(ImageReaderTest, QuitRequestAbandonsTheLoadSilently) {
    ImageSpec s = plain();
    s.data.assign(3 * kVexImageChunk, 0);
    // Zeroing the data wiped out the two addresses that plain() stored, so their relocations have
    // to go too.
    s.relocs.clear();
    // The source is set up by hand because load() would replace it and lose quitAtRead. Three
    // chunks of data leave the reader more to read when the quit comes.
    source_ = MemorySource{s.bytes()};
    source_.quitAtRead = 2;
    vexDialogFakeReset();
    EXPECT_EQ(QyVEXRead("test.vex", readMemory, &source_, true), nullptr);
    EXPECT_TRUE(shown().empty());
    // A null image with no message could be mistaken for a failure that was not reported; this
    // flag marks it as abandoned.
    EXPECT_EQ(vexExecGlobals.loadAbandoned, 1);
    EXPECT_FALSE(codeBlocksLeft());
}

TEST_F(ImageReaderTest, ProgressRunsFromZeroToSeventy) {
    // The callback is a plain function pointer, so its lambda cannot capture and the list has to
    // be static. It is cleared because a static list survives a repeated run of the test.
    static std::vector<int32_t> seen;
    seen.clear();
    vexExecSetProgressCallback([](int32_t p) { seen.push_back(p); });
    ImageSpec s = plain();
    s.data.assign(5 * kVexImageChunk, 0);
    s.relocs.clear();
    QyVEX *image = load(s.bytes());
    // Taken out before the assertions, since one that fails returns at once and would leave the
    // callback installed for later tests.
    vexExecSetProgressCallback(nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(seen.empty());
    // Equal neighbours are allowed: progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 70);
    EXPECT_GE(seen.front(), 0);
    QyVEXDelete(image);
}

// Each of these is a file whose header or sections say something that cannot
// hold; each is refused with its message, and no code memory stays behind.
TEST_F(ImageReaderTest, MalformedImagesAreRefused) {
    const std::string incorrect = "Invalid VEX file - incorrect data";
    struct Case {
        const char *name;
        // An edit either patches words of the finished file, so that the header claims sizes no
        // bytes stand behind, or changes the spec and builds the file again. Rebuilding overwrites
        // bytes, so a patch made before it would be lost.
        void (*edit)(ImageSpec &s, Bytes &bytes);
        std::string message;
    };
    auto header = [](Bytes &b, int word, uint32_t v) { set32(b, static_cast<size_t>(word) * 4, v); };
    (void)header;
    // Patched offsets are 16 for the relocation size, 28 for memory, 36 for the first trailer, 48
    // for the configuration, and 56 and 60 for the second trailer's flag and size. Many values sit
    // just past a limit: a word at 62 would end at 66 in an image of 64 bytes, and a Thumb entry
    // of 65 means code at 64. The offset 0xFFFFFFFE is there because adding 4 to it in 32 bits
    // wraps round to 2.
    const Case cases[] = {
        {"code part beyond the file data", [](ImageSpec &s, Bytes &b) { s.codePart = 128; b = s.bytes(); }, incorrect},
        {"file data beyond memory", [](ImageSpec &, Bytes &b) { set32(b, 28, 32); }, incorrect},
        {"memory beyond 256 MiB", [](ImageSpec &, Bytes &b) { set32(b, 28, (256u << 20) + 1); }, incorrect},
        {"memory size near 4 GiB", [](ImageSpec &, Bytes &b) { set32(b, 28, 0xFFFFFFF0u); }, incorrect},
        {"first trailer beyond 256 MiB", [](ImageSpec &, Bytes &b) { set32(b, 36, (256u << 20) + 1); }, incorrect},
        {"second trailer beyond 256 MiB", [](ImageSpec &, Bytes &b) { set32(b, 56, 1); set32(b, 60, 0x80000000u); },
         incorrect},
        {"relocations beyond 256 MiB", [](ImageSpec &, Bytes &b) { set32(b, 16, 0x90000000u); }, incorrect},
        {"configuration beyond 256 MiB", [](ImageSpec &, Bytes &b) { set32(b, 48, 0xFFFFFFF0u); }, incorrect},
        {"entry outside the image", [](ImageSpec &s, Bytes &b) { s.entry = 64; b = s.bytes(); }, incorrect},
        {"entry in zero-initialised memory",
         [](ImageSpec &s, Bytes &b) { s.memSize = 128; s.entry = 80; b = s.bytes(); }, incorrect},
        {"Thumb entry just past the file data",
         [](ImageSpec &s, Bytes &b) { s.memSize = 128; s.entry = 65; b = s.bytes(); }, incorrect},
        {"split entry in the data part",
         [](ImageSpec &s, Bytes &b) { s.codePart = 32; s.entry = 40; b = s.bytes(); }, incorrect},
        {"split Thumb entry just past the code part",
         [](ImageSpec &s, Bytes &b) { s.codePart = 32; s.entry = 33; b = s.bytes(); }, incorrect},
        {"section shorter than its header", [](ImageSpec &s, Bytes &b) { s.rawSection(1, 4); b = s.bytes(); }, incorrect},
        {"section longer than what is left",
         [](ImageSpec &s, Bytes &b) { s.rawSection(1, 64, Bytes(4, 0)); b = s.bytes(); }, incorrect},
        {"relocation area ends inside a section header",
         [](ImageSpec &s, Bytes &b) { s.relocs.resize(s.relocs.size() + 4, 0); b = s.bytes(); }, incorrect},
        {"absolute count past the section",
         [](ImageSpec &s, Bytes &b) { s.relocs.clear(); s.rawSection(1, 16, {9, 0, 0, 0, 0, 0, 0, 0}); b = s.bytes(); },
         incorrect},
        {"absolute word outside the image", [](ImageSpec &s, Bytes &b) { s.absolute({62}); b = s.bytes(); }, incorrect},
        {"absolute word far outside", [](ImageSpec &s, Bytes &b) { s.absolute({0xFFFFFFFEu}); b = s.bytes(); }, incorrect},
        {"negative name count",
         [](ImageSpec &s, Bytes &b) { s.rawSection(0, 12, {0xFF, 0xFF, 0, 0}); b = s.bytes(); }, incorrect},
        {"name running past its section",
         [](ImageSpec &s, Bytes &b) { s.rawSection(0, 12, {1, 0, 'a', 'b'}); b = s.bytes(); }, "Symbol table error"},
        {"imports bound before any names", [](ImageSpec &s, Bytes &b) { s.sites(4, {{8, 0}}); b = s.bytes(); }, incorrect},
        {"import index past the names",
         [](ImageSpec &s, Bytes &b) { s.names({"vexDeviceExit"}); s.sites(4, {{8, 1}}); b = s.bytes(); }, incorrect},
        {"site count past the section",
         [](ImageSpec &s, Bytes &b) {
             // The names have to come first, or the section would be refused for binding before
             // any names, with the same message.
             s.names({"vexDeviceExit"});
             // Of the 20 bytes, 8 are the header and 4 the count, which leaves 8 bytes for the
             // five sites claimed.
             s.rawSection(4, 20, {5, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0});
             b = s.bytes();
         },
         incorrect},
        {"data word outside the image",
         [](ImageSpec &s, Bytes &b) { s.names({"vexDeviceExit"}); s.sites(4, {{61, 0}}); b = s.bytes(); }, incorrect},
        {"ARM branch not on a word",
         [](ImageSpec &s, Bytes &b) { s.names({"vexDeviceExit"}); s.sites(2, {{10, 0}}); b = s.bytes(); }, incorrect},
        {"Thumb branch on an odd byte",
         [](ImageSpec &s, Bytes &b) { s.names({"vexDeviceExit"}); s.sites(3, {{9, 0}}); b = s.bytes(); }, incorrect},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec s = plain();
        Bytes bytes = s.bytes();
        c.edit(s, bytes);
        EXPECT_EQ(load(bytes), nullptr);
        EXPECT_EQ(shown(), std::vector<std::string>{c.message});
        EXPECT_FALSE(codeBlocksLeft());
    }
}

TEST_F(ImageReaderTest, DataWordsMayBeUnalignedAndTrailerSizeMinusOneMeansNone) {
    ImageSpec s = plain();
    s.names({"vexDeviceExit"});
    // The word covers bytes 13 to 16. Data words may start on any byte, unlike ARM branches, which
    // need a multiple of 4, and Thumb branches, which need an even offset.
    s.sites(4, {{13, 0}});
    // Taken as a plain size this would be far beyond the 256 MiB limit, so -1 has to be recognised
    // before the limit is applied.
    s.trailer1 = 0xFFFFFFFFu;
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
    QyVEXDelete(image);
}

TEST_F(ImageReaderTest, EntryOnTheLastCodeByteLoads) {
    for (uint32_t split : {0u, 32u}) {
        SCOPED_TRACE(split);
        ImageSpec s = plain();
        s.codePart = split;
        s.memSize = 128;
        // The last halfword is at 30 or 62, and the Thumb bit makes that 31 or 63. The next Thumb
        // entries, 33 and 65, are among the malformed images. Memory goes on to 128, so the bound
        // has to come from the code bytes and not from the memory size.
        s.entry = split ? 31 : 63;  // Thumb code at the last halfword
        QyVEX *image = load(s.bytes());
        ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
        EXPECT_EQ(QyVEXGetEntryPoint(image), image->codeBlock + s.entry);
        QyVEXDelete(image);
    }
}

TEST_F(ImageReaderTest, WithoutRelocationNothingIsBound) {
    ImageSpec s = plain();
    QyVEX *image = load(s.bytes(), false);
    ASSERT_NE(image, nullptr);
    // The absolute word still holds its linked address, and the first veneer word is zero because
    // no veneers were written.
    EXPECT_EQ(get32(image->codeBlock), 0x8000u + 0x20);
    EXPECT_EQ(get32(image->veneerArea), 0u);
    QyVEXDelete(image);
}

TEST_F(ImageReaderTest, CodeAndVeneersAreFlushedFromTheInstructionCache) {
    vexFibreGlobals.thunksDisabled = 0;
    vexFibreGlobals.stackSwitchEnabled = 1;
    ImageSpec s = plain();
    QyVEX *image = load(s.bytes());
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(g_Flushed.empty());
    // The end of everything that may be run: the code, then one veneer per export, then the
    // dynamic space.
    uint8_t *dynamicEnd = image->veneerArea + g_ExportInfo.count * image->veneerSize + kVexDynamicSpaceSize;
    bool covered = false;
    for (auto [address, length] : g_Flushed) {
        auto *from = static_cast<uint8_t *>(address);
        // One single flush has to span the whole range; two that cover it only between them do not
        // count. Without a flush the processor could run stale instructions from its cache.
        covered = covered || (from <= image->codeBlock && from + length >= dynamicEnd);
    }
    EXPECT_TRUE(covered);
    QyVEXDelete(image);
}

}  // namespace
