// Address text and byte order: dotted IPv4 text both ways, an address as
// the text the application shows, and the network-order conversions.
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/error_slots.h"
#include "exports_decl.h"
#include "net/socket.h"

namespace {

void argumentError() { vexErrorSet_internal(VEX_MODULE_SOCKET, VEX_ERR_ARGUMENT, 1); }

uint32_t swap32(uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t swap16(uint16_t v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Four decimal parts of 0-255, nothing before, between or after but dots.
bool parseDotted(const char *text, uint32_t *hostOrder) {
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.') return false;
        if (*text < '0' || *text > '9') return false;
        uint32_t n = 0;
        int digits = 0;
        while (*text >= '0' && *text <= '9') {
            n = n * 10 + static_cast<uint32_t>(*text++ - '0');
            if (++digits > 3 || n > 255) return false;
        }
        value = value << 8 | n;
    }
    if (*text != '\0') return false;
    *hostOrder = value;
    return true;
}

}  // namespace

extern "C" {

uint32_t vexInetHtonl(uint32_t value) { return swap32(value); }
uint32_t vexInetNtohl(uint32_t value) { return swap32(value); }
uint16_t vexInetHtons(uint16_t value) { return swap16(value); }
uint16_t vexInetNtohs(uint16_t value) { return swap16(value); }

vexResult vexInetAton(uint32_t *ip, const char *text) {
    uint32_t v = 0;
    if (!ip || !text || !parseDotted(text, &v)) {
        argumentError();
        return 1;
    }
    *ip = swap32(v);
    return 0;
}

char *vexInetNtoa(uint32_t ip, char *buffer, int32_t length) {
    if (!buffer || length <= 0) {
        argumentError();
        return nullptr;
    }
    const uint32_t v = swap32(ip);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu,
                                v & 0xFFu);
    if (n < 0 || n > length - 1) return nullptr;
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return buffer;
}

const char *vexInetToString(vexInetAddress *address) {
    if (!address) {
        argumentError();
        return "";
    }
    char *out = address->string;
    const size_t room = sizeof address->string;
    if (!address->local) {
        char dotted[16];
        vexInetNtoa(address->ip, dotted, sizeof dotted);
        const uint16_t port = vexSocketHostOrderPorts() ? address->port : swap16(address->port);
        std::snprintf(out, room, "%s:%u", dotted, static_cast<unsigned>(port));
        return out;
    }
    // The path field need not hold a NUL: read no further than its end.
    const size_t len = strnlen(address->path, sizeof address->path);
    if (address->abstract) {
        const size_t shown = len < 6 ? len : 6;
        out[0] = '@';
        std::memcpy(out + 1, address->path, shown);
        out[1 + shown] = '\0';
        return out;
    }
    const size_t shown = len < room - 1 ? len : room - 1;
    std::memcpy(out, address->path, shown);
    out[shown] = '\0';
    return out;
}

}  // extern "C"
