// Builds image files byte by byte, so tests can make any image, well formed
// or not, without the SDK.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// Least significant byte first: 0x042300 is stored as 00 23 04 00.
inline void put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put16(Bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites in place and does not grow the vector, so at + 4 must not exceed its size.
inline void set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// memcpy allows an unaligned address. The bytes are taken in host order, which matches put32 on a
// little-endian machine.
inline uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t get16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Set the fields and append relocation sections, then call bytes() for the finished file. Fields
// are not checked against each other, so entry or codePart may point outside the data.
struct ImageSpec {
    uint32_t version = 0x042300;  // 4.35.0, new form
    uint8_t arch = 12;
    uint8_t needsFpu = 1;
    uint32_t linkBase = 0x8000;
    Bytes data;                   // code part, then data part
    uint32_t codePart = 0;        // 0: not split
    uint32_t memSize = 0;         // 0: the data's size
    uint32_t entry = 0;
    bool extHeader = true;        // new-form images of 4.10 and later have one
    uint32_t extLength = 8;
    std::string config;
    uint32_t trailer1 = 0;
    uint32_t trailer2Flag = 0, trailer2 = 0;
    Bytes relocs;

    // Relocation sections, appended in call order. Sizes are whole words.
    void names(const std::vector<std::string> &list) {
        // The size word is written as 0 and filled in by finish(), which needs this start. One
        // name "ab" takes 8 + 2 + 3 = 13 bytes, padded to a size of 16.
        size_t start = relocs.size();
        put32(relocs, 0);
        put32(relocs, 0);
        put16(relocs, static_cast<uint16_t>(list.size()));
        for (const std::string &n : list) {
            relocs.insert(relocs.end(), n.begin(), n.end());
            relocs.push_back(0);
        }
        finish(start);
    }
    void absolute(const std::vector<uint32_t> &offsets) {
        size_t start = relocs.size();
        put32(relocs, 1);
        put32(relocs, 0);
        put32(relocs, static_cast<uint32_t>(offsets.size()));
        for (uint32_t o : offsets) put32(relocs, o);
        finish(start);
    }
    // type 2 ARM branches, 3 Thumb branches, 4 data words: (offset, import).
    void sites(uint32_t type, const std::vector<std::pair<uint32_t, uint16_t>> &list) {
        size_t start = relocs.size();
        put32(relocs, type);
        put32(relocs, 0);
        put32(relocs, static_cast<uint32_t>(list.size()));
        for (auto [offset, import] : list) {
            // The high half of the offset goes first, each half little-endian: 0x00012345 becomes
            // 01 00 45 23. An entry is 6 bytes, so an odd number of them needs padding.
            put16(relocs, static_cast<uint16_t>(offset >> 16));
            put16(relocs, static_cast<uint16_t>(offset));
            put16(relocs, import);
        }
        finish(start);
    }
    // The size is written as given, neither computed from the body nor padded, so a section can
    // lie about its length.
    void rawSection(uint32_t type, uint32_t size, const Bytes &body = {}) {
        put32(relocs, type);
        put32(relocs, size);
        relocs.insert(relocs.end(), body.begin(), body.end());
    }

    // Offsets within the file where each part starts.
    size_t headerEnd() const { return 64 + (hasExtHeader() ? extBytes() : 0); }
    // These offsets follow the current contents; ask for them after the config and the sections
    // are complete. Nothing is aligned: a 5-byte config with the default header puts the
    // relocations at 77.
    size_t configStart() const { return headerEnd(); }
    size_t relocStart() const { return configStart() + config.size(); }
    size_t dataStart() const { return relocStart() + relocs.size(); }

    Bytes bytes() const {
        Bytes out;
        put32(out, 0x31585652u);
        put32(out, version);
        put32(out, (uint32_t{arch} << 16) | (uint32_t{needsFpu} << 24));
        put32(out, 0);
        put32(out, static_cast<uint32_t>(relocs.size()));
        put32(out, 0);
        put32(out, static_cast<uint32_t>(data.size()));
        put32(out, memSize ? memSize : static_cast<uint32_t>(data.size()));
        put32(out, 0);
        put32(out, trailer1);
        put32(out, entry);
        put32(out, static_cast<uint32_t>(configStart()));
        put32(out, static_cast<uint32_t>(config.size()));
        put32(out, linkBase);
        put32(out, trailer2Flag);
        put32(out, trailer2);
        if (hasExtHeader()) {
            put32(out, extLength);
            Bytes rest;
            put32(rest, codePart);
            // The length word counts itself. At 8 the code part fits exactly, at 12 four zero
            // bytes follow it, and at 4 or less it is dropped.
            rest.resize(extBytes() > 4 ? extBytes() - 4 : 0, 0);
            out.insert(out.end(), rest.begin(), rest.end());
        }
        out.insert(out.end(), config.begin(), config.end());
        out.insert(out.end(), relocs.begin(), relocs.end());
        out.insert(out.end(), data.begin(), data.end());
        // 0xFFFFFFFF goes into the header but adds no bytes. The two trailers use different fill
        // bytes, so they can be told apart.
        if (trailer1 != 0 && trailer1 != 0xFFFFFFFFu) out.resize(out.size() + trailer1, 0x5A);
        if (trailer2Flag) out.resize(out.size() + trailer2, 0x5B);
        return out;
    }

private:
    // A version whose bits 16 to 23 are zero gets no extended header, even with extHeader set.
    bool hasExtHeader() const { return extHeader && ((version >> 16) & 0xFF) != 0; }
    size_t extBytes() const { return extLength < 4 ? 4 : extLength; }
    void finish(size_t start) {
        while ((relocs.size() - start) % 4) relocs.push_back(0);
        // The size includes the section's own type and size words as well as the padding.
        set32(relocs, start + 4, static_cast<uint32_t>(relocs.size() - start));
    }
};

// A byte source over a whole file, for the reader's callback.
struct MemorySource {
    Bytes bytes;
    size_t pos = 0;
    int32_t reads = 0;
    int32_t quitAtRead = -1;  // a quit request arrives with this read
};

}  // namespace imagetest
