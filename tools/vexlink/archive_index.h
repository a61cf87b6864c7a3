// The names a static library defines, from its archive symbol index (the
// member "/" that ar and ranlib write): enough for vexlink to say that a name
// the image left undefined is one the library could have supplied.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vexlink {

// Adds the names to out. false with a message (without the "vexlink: error:"
// prefix) when the file cannot be read or has no symbol index.
bool readArchiveIndex(const std::string &path, std::set<std::string> &out, std::string &error);
bool parseArchiveIndex(const std::vector<uint8_t> &bytes, const std::string &path, std::set<std::string> &out,
                       std::string &error);

} // namespace vexlink
