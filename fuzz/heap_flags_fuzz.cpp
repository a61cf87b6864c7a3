// "MemFlags%d" values are outside input. The reader must stay inside its
// buffers whatever the text, and give what a plain reading of its rules
// gives: after blanks, a word of up to 127 characters other than "," and
// "|"; blanks; one to seven separators; blanks; again, until a word is
// missing or has no separator after it. Words compare with the flag names
// with A-Z folded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memory/memory.h"

namespace {

bool blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool separator(unsigned char c) { return c == ',' || c == '|'; }

std::string folded(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct Reading {
    uint32_t flags = 0;
    std::vector<std::string> unknown;
};

Reading model(const char *p) {
    static const char *const kNames[] = {"no_msg_on_fail", "use_stack_allocator", "inactive", "os_direct"};
    Reading r;
    for (;;) {
        while (blank(static_cast<unsigned char>(*p))) ++p;
        size_t n = 0;
        while (n < 127 && p[n] && !separator(static_cast<unsigned char>(p[n]))) ++n;
        if (n == 0) break;
        std::string word(p, n);
        p += n;
        bool known = false;
        for (uint32_t i = 0; i < 4; ++i) {
            if (folded(word) == kNames[i]) {
                r.flags |= 1u << i;
                known = true;
            }
        }
        if (!known) r.unknown.push_back(word);
        while (blank(static_cast<unsigned char>(*p))) ++p;
        size_t k = 0;
        while (k < 7 && separator(static_cast<unsigned char>(p[k]))) ++k;
        if (k == 0) break;
        p += k;
    }
    return r;
}

void collect(const char *word, void *context) {
    if (std::strlen(word) > 127) __builtin_trap();
    static_cast<std::vector<std::string> *>(context)->push_back(word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The configuration hands over at most 255 characters.
    size_t n = 0;
    while (n < size && n < 255 && data[n] != 0) ++n;
    std::string text(reinterpret_cast<const char *>(data), n);

    Reading got;
    got.flags = vexMemoryParseHeapFlags(text.c_str(), collect, &got.unknown);
    Reading want = model(text.c_str());
    if (got.flags != want.flags || got.unknown != want.unknown) __builtin_trap();
    return 0;
}
