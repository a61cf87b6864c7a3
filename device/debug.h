// The debug module: the log, and the one funnel through which every message
// meant for a developer passes.
#pragma once

#include <atomic>
#include <cstdint>

enum : int16_t { VEX_ERRORS_SHOW = 0, VEX_ERRORS_IGNORE = 1, VEX_ERRORS_END_PROCESS = 2 };

struct vexDebugGlobalsRecord {
    std::atomic<bool> inErrorShow;
    int16_t errorMode;
    // A delay once configured, a deadline on the runtime's clock once armed;
    // 0 none. 64 bits: the longest delay added to the time of arming must
    // not wrap into the past.
    int64_t quitAfter;
    uint8_t quitArmed;
    int16_t textScale;
    int16_t charWidth;
    int16_t lineHeight;
    // How debug text is drawn (properties 0-2): its colour, 0 for none
    // (white), else 0xRRGGBB in the low 24 bits (0x1000000 alone: black);
    // set pixels XORed instead; the background bits.
    int32_t textColour;
    uint8_t textXor;
    uint8_t textBackground;
};
extern vexDebugGlobalsRecord vexDebugGlobals;

// Background bits of debug text: the cell's clear pixels drawn black (and an
// eighth, blank row), and every glyph drawn inverted.
enum : uint8_t { VEX_DEBUG_TEXT_OPAQUE = 1, VEX_DEBUG_TEXT_INVERSE = 2 };

// The debug text's font: glyph c's rows, top first, bit b column b.
extern const uint8_t vexDebugFont[128][7];

// Formats the message (at most 511 characters) and shows it; the button
// chosen, or 0.
int32_t QyDebugErrorShow(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vexDebugReadConfig();
// Turns a configured automatic-stop delay into a deadline from now.
void vexDebugArmAutoStop();
// The same from a given moment of the runtime's clock.
void vexDebugArmAutoStopAt(int64_t now);
void QyDebugClearConfigCache();

// Platform layer: the log is standard error.
void vexDebugOutputString_platform(const char *text, uint32_t length);
