// The input script's reader: words split at blanks, one quoted string at most,
// every number checked against its range before anything runs.
#include "platform/services/input_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Turns the text of an input script into a list of timed entries, or into one error with its line.
// vexInputScriptRead loads the file and hands it to vexInputScriptParse, which cuts it into lines;
// splitLine makes words of each and parseLine fills one entry, using a small ParseState to carry
// the clock and mouse button from line to line. The first bad line empties the result, so a script
// is taken whole or not at all. gScript holds a finished script between vexInputScriptSet and
// vexInputScriptTake.
const int32_t kMaxCoordinate = 16383;       // the largest display side less one
// The function reading() writes this range into its message as text; change both together.
const double kMaxTilt = 200.0;              // m/s^2, some 20 g
const size_t kMaxFileBytes = 16u << 20;

// Names of keys, resolved where the keyboard's table lives.
int32_t (*g_SymbolForName)(const char *name) = nullptr;

struct Word {
    std::string text;  // a quoted word: its content, escapes still in it
    // A quoted word is refused as a time, keyword, number or key name; only the text event takes
    // one.
    bool quoted;
};

// A word of the file as it can go into a one-line message.
std::string shown(const std::string &word) {
    std::string out = "\"";
    size_t n = 0;
    for (unsigned char c : word) {
        // Counts bytes of the word, not of the output: 32 go through, and a longer word ends in
        // three dots. One escaped byte becomes four characters.
        if (++n > 32) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out + "\"";
}

// Splits a line into words; a "#" outside a string ends it. False when a
// string is left open (*what says so).
bool splitLine(const std::string &line, std::vector<Word> *words, std::string *what) {
    size_t i = 0;
    const size_t n = line.size();
    // A carriage return counts as blank, so files with CRLF line ends read the same.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < n) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        Word w{std::string(), false};
        if (line[i] == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                // An escape is kept as its two characters and skipped as a pair, so that an
                // escaped quote does not close the string and an escaped backslash before a quote
                // does not hide it; decodeText resolves them later.
                if (line[i] == '\\' && i + 1 < n) {
                    w.text += line[i];
                    w.text += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    w.text += line[i++];
                }
            }
            if (!closed) {
                *what = "the string is not closed";
                return false;
            }
            if (i < n && !blank(line[i]) && line[i] != '#') {
                *what = "a blank must follow the closing quote";
                return false;
            }
        } else {
            while (i < n && !blank(line[i]) && line[i] != '#') w.text += line[i++];
        }
        words->push_back(std::move(w));
    }
    return true;
}

// A whole number from lo to hi: an optional "-", then decimal digits.
bool wholeNumber(const Word &w, int64_t lo, int64_t hi, const char *name, int32_t *out, std::string *what) {
    const std::string &t = w.text;
    size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
    bool digits = !w.quoted && i < t.size();
    int64_t v = 0;
    // v stops growing once it is past hi + 1, so a long run of digits cannot overflow and still
    // ends out of range. With hi 16383, 999999 goes 9, 99, 999, 9999, 99999 and stays there.
    for (size_t k = i; digits && k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') digits = false;
        else if (v <= hi + 1) v = v * 10 + (t[k] - '0');
    }
    if (!digits) {
        *what = std::string(name) + " " + shown(t) + " is not a whole number";
        return false;
    }
    if (i == 1) v = -v;
    if (v < lo || v > hi) {
        *what = std::string(name) + " " + t + " is out of range (" + std::to_string(lo) + " to " +
                std::to_string(hi) + ")";
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// A reading: an optional sign, digits, and a fraction after "." if any.
bool reading(const Word &w, const char *name, float *out, std::string *what) {
    const std::string &t = w.text;
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    size_t digits = 0, dots = 0;
    bool ok = !w.quoted;
    // Checks the spelling before strtod sees it, since strtod would also take exponents, hex, inf
    // and nan. 5. and .5 pass; a lone dot does not, having no digit.
    for (size_t k = i; ok && k < t.size(); ++k) {
        if (t[k] >= '0' && t[k] <= '9') ++digits;
        else if (t[k] == '.' && ++dots == 1) {
        } else ok = false;
    }
    if (!ok || digits == 0) {
        *what = std::string(name) + " " + shown(t) + " is not a number";
        return false;
    }
    const double v = std::strtod(t.c_str(), nullptr);
    if (v < -kMaxTilt || v > kMaxTilt) {
        *what = std::string(name) + " " + t + " is out of range (-200 to 200 m/s^2)";
        return false;
    }
    *out = static_cast<float>(v);
    return true;
}

// Symbols are the desktop's key symbols; a letter key's is its small
// letter's code (a capital's symbol names no key), a digit key's its digit.
bool keySymbol(const std::string &t, int32_t *out, std::string *what) {
    // With a table set, single letters and digits go to it alone; without one, the branches below
    // give the character's own code, K and k both 107. The hex form is tried after either.
    if (g_SymbolForName) {
        // A name with a NUL in it is none the table knows.
        if (const int32_t symbol = t.find('\0') == std::string::npos ? g_SymbolForName(t.c_str()) : 0) {
            *out = symbol;
            return true;
        }
    } else if (t.size() == 1 && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= '0' && t[0] <= '9'))) {
        *out = t[0];
        return true;
    } else if (t.size() == 1 && t[0] >= 'A' && t[0] <= 'Z') {
        *out = t[0] - 'A' + 'a';
        return true;
    }
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        int64_t v = 0;
        bool hex = true;
        // As in wholeNumber, v stops growing once past the limit but the remaining characters are
        // still checked, so a bad digit makes the word an unknown key rather than a range error.
        for (size_t k = 2; hex && k < t.size(); ++k) {
            const char c = t[k];
            const int d = (c >= '0' && c <= '9') ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0) hex = false;
            else if (v <= 0xFFFF) v = v * 16 + d;
        }
        if (hex) {
            if (v < 1 || v > 0xFFFF) {
                *what = "key symbol " + t + " is out of range (0x1 to 0xFFFF)";
                return false;
            }
            *out = static_cast<int32_t>(v);
            return true;
        }
    }
    *what = "unknown key " + shown(t);
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string's content, escapes resolved and UTF-8 decoded, as UTF-16.
bool decodeText(const std::string &s, std::u16string *out, std::string *what) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        uint32_t c = p[i];
        if (c == '\\') {
            // NUL stands for a backslash at the very end and matches none of the escapes.
            const char e = i + 1 < n ? static_cast<char>(p[i + 1]) : '\0';
            if (e == '"' || e == '\\') {
                c = static_cast<uint32_t>(e);
                i += 2;
            } else if (e == 'n') {
                c = '\n';
                i += 2;
            } else if (e == 'u') {
                c = 0;
                for (size_t k = 0; k < 4; ++k) {
                    const int d = i + 2 + k < n ? hexDigit(static_cast<char>(p[i + 2 + k])) : -1;
                    if (d < 0) {
                        *what = "\\u needs four hex digits";
                        return false;
                    }
                    c = c * 16 + static_cast<uint32_t>(d);
                }
                i += 6;
                // Each unit must be a character by itself, so a pair written as two escapes is
                // refused as well. i is already past the escape; i - 4 is its first digit.
                if (c >= 0xD800 && c <= 0xDFFF) {
                    *what = "\\u" + s.substr(i - 4, 4) + " is half of a surrogate pair";
                    return false;
                }
            } else {
                const std::string quoted = shown(std::string(1, e));
                *what = "unknown escape \\" + quoted.substr(1, quoted.size() - 2) + " (\\\" \\\\ \\n \\uXXXX)";
                return false;
            }
        } else if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) {
                *what = "a control character in the string (\\n writes a line feed)";
                return false;
            }
            ++i;
        } else {
            // UTF-8: two or three bytes reach the whole BMP; four go beyond it.
            size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            // len is 0 for a stray continuation byte and for 0xF8 and up; the second test keeps
            // the loop below inside the string.
            if (len == 0 || i + len > n) {
                *what = "the string is not valid UTF-8";
                return false;
            }
            // Strips the length bits from the lead byte. For C3 A9, 0xC3 & 0x1F is 3, then 3 << 6
            // | 0x29 is 0xE9.
            uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            for (size_t k = 1; k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) {
                    *what = "the string is not valid UTF-8";
                    return false;
                }
                v = (v << 6) | (p[i + k] & 0x3F);
            }
            // The smallest value that needs this many bytes; below it the encoding is overlong, as
            // C0 80 would be for 0.
            const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            if (v < least || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
                *what = "the string is not valid UTF-8";
                return false;
            }
            if (v > 0xFFFF) {
                *what = "the string holds a character beyond U+FFFF";
                return false;
            }
            c = v;
            i += len;
        }
        out->push_back(static_cast<char16_t>(c));
    }
    return true;
}

// Which of the choices word is, or -1.
int choice(const Word &w, std::initializer_list<const char *> choices) {
    // The index is the result, so the order of the list carries meaning: parseLine stores some of
    // these indexes straight into the event.
    int k = 0;
    for (const char *c : choices) {
        if (!w.quoted && w.text == c) return k;
        ++k;
    }
    return -1;
}

struct ParseState {
    int64_t earliest = 0;  // the least time in ms the line before can run at
    int32_t buttons = 0;   // mouse buttons held after the line before
};

// Fills *e from one line's words; w must not be empty, which vexInputScriptParse sees to by
// skipping blank lines. Counts of words are tested before an index is used. state moves on with
// each line, so lines must come in file order.
bool parseLine(const std::vector<Word> &w, ParseState *state, vexInputEntry *e, std::string *what) {
    // When.
    const Word &when = w[0];
    const std::string &t = when.text;
    const int32_t maxWhen = INT32_MAX;
    if (!when.quoted && !t.empty() && (t[0] == '+' || t[0] == 'f')) {
        const Word number{t.substr(1), false};
        // The minus check is needed because wholeNumber would take -0 as 0.
        if (number.text.empty() || number.text[0] == '-') {
            *what = "unknown time " + shown(t) + " (N, +N or fN)";
            return false;
        }
        e->whenKind = t[0] == '+' ? VEX_INPUT_AFTER_MS : VEX_INPUT_AT_FRAME;
        if (!wholeNumber(number, 0, maxWhen, t[0] == '+' ? "time" : "frame", &e->when, what)) return false;
    } else if (!when.quoted && !t.empty() && t[0] >= '0' && t[0] <= '9') {
        e->whenKind = VEX_INPUT_AT_MS;
        if (!wholeNumber(when, 0, maxWhen, "time", &e->when, what)) return false;
    } else {
        *what = "unknown time " + shown(t) + " (N, +N or fN)";
        return false;
    }
    // Equal times are allowed. After 100 and +50 earliest is 150, so 120 is refused and 150 is
    // not. A frame entry leaves earliest alone, since its time in ms is not known here.
    if (e->whenKind == VEX_INPUT_AT_MS) {
        if (e->when < state->earliest) {
            *what = "time " + std::to_string(e->when) + " goes back before " + std::to_string(state->earliest);
            return false;
        }
        state->earliest = e->when;
    } else if (e->whenKind == VEX_INPUT_AFTER_MS) {
        state->earliest += e->when;
    }
    if (w.size() < 2) {
        *what = "an event must follow the time";
        return false;
    }

    // The event.
    vexEvent &ev = e->event;
    const size_t args = w.size() - 2;
    switch (choice(w[1], {"key", "text", "mouse", "touch", "tilt", "focus", "quit"})) {
        case 0: {  // key
            // up is 0 and down is 1, the value flags gets.
            const int dir = args == 2 ? choice(w[2], {"up", "down"}) : -1;
            if (dir < 0 || w[3].quoted) {
                *what = "key takes down or up, then a key";
                return false;
            }
            ev.kind = VEX_EVENT_KEY;
            ev.flags = dir;
            return keySymbol(w[3].text, &ev.id, what);
        }
        case 1:  // text
            if (args != 1 || !w[2].quoted) {
                *what = "text takes one quoted string";
                return false;
            }
            e->action = VEX_INPUT_TEXT;
            return decodeText(w[2].text, &e->text, what);
        case 2: {  // mouse
            // down 0, move 1, up 2, here and for touch; code gets the index.
            const int act = args == 3 ? choice(w[2], {"down", "move", "up"}) : -1;
            if (act < 0) {
                *what = "mouse takes down, up or move, then X Y";
                return false;
            }
            ev.kind = VEX_EVENT_POINTER;
            ev.code = act;
            if (!wholeNumber(w[3], 0, kMaxCoordinate, "X", &ev.x, what)) return false;
            if (!wholeNumber(w[4], 0, kMaxCoordinate, "Y", &ev.y, what)) return false;
            // Carries over to later lines: down, move, up give flags 1, 1, 0, and a move before a
            // down gives 0.
            if (act == 0) state->buttons = 1;
            if (act == 2) state->buttons = 0;
            ev.flags = state->buttons;
            return true;
        }
        case 3: {  // touch
            const int act = args == 4 ? choice(w[2], {"down", "move", "up"}) : -1;
            if (act < 0) {
                *what = "touch takes down, move or up, then ID X Y";
                return false;
            }
            ev.kind = VEX_EVENT_TOUCH;
            ev.code = act;
            return wholeNumber(w[3], 0, INT32_MAX, "touch ID", &ev.id, what) &&
                   wholeNumber(w[4], 0, kMaxCoordinate, "X", &ev.x, what) &&
                   wholeNumber(w[5], 0, kMaxCoordinate, "Y", &ev.y, what);
        }
        case 4:  // tilt
            if (args != 3) {
                *what = "tilt takes AX AY AZ in m/s^2";
                return false;
            }
            ev.kind = VEX_EVENT_ACCELEROMETER;
            return reading(w[2], "AX", &ev.ax, what) && reading(w[3], "AY", &ev.ay, what) &&
                   reading(w[4], "AZ", &ev.az, what);
        case 5: {  // focus
            const int got = args == 1 ? choice(w[2], {"lost", "gained"}) : -1;
            if (got < 0) {
                *what = "focus takes lost or gained";
                return false;
            }
            ev.kind = VEX_EVENT_FOCUS;
            ev.code = got;
            return true;
        }
        case 6:  // quit
            if (args != 0) {
                *what = "quit takes nothing after it";
                return false;
            }
            ev.kind = VEX_EVENT_EXIT_REQUEST;
            return true;
        default:
            *what = "unknown event " + shown(w[1].text) +
                    " (key, text, mouse, touch, tilt, focus or quit)";
            return false;
    }
}

// Holds one script at a time, with no lock: set and take must not overlap.
std::vector<vexInputEntry> gScript;

}  // namespace

// Call before parsing: keySymbol looks the names up while it reads, and a null function brings
// back its own letters and digits.
void vexInputScriptSetKeyNames(int32_t (*symbolForName)(const char *name)) { g_SymbolForName = symbolForName; }

int32_t vexInputScriptParse(const std::string &text, std::vector<vexInputEntry> *out, vexInputScriptError *error) {
    out->clear();
    ParseState state;
    size_t start = 0;
    int32_t line = 0;
    // start ends one past the text when the last line has no line feed, so the test is < and such
    // a line is still read.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Blank and comment lines count too, so error->line matches an editor.
        ++line;
        std::vector<Word> words;
        std::string what;
        bool ok = splitLine(text.substr(start, end - start), &words, &what);
        start = end + 1;
        // ok matters here: a line can fail with no words, as an unclosed string at its start does,
        // and must not be skipped as blank.
        if (ok && words.empty()) continue;
        vexInputEntry e{};
        e.line = line;
        e.action = VEX_INPUT_EVENT;
        ok = ok && parseLine(words, &state, &e, &what);
        if (!ok) {
            out->clear();
            error->line = line;
            error->what = what;
            return 1;
        }
        out->push_back(std::move(e));
    }
    return 0;
}

int32_t vexInputScriptRead(const char *path, std::vector<vexInputEntry> *out, vexInputScriptError *error) {
    out->clear();
    error->line = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error->what = std::strerror(errno);
        return 1;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        // A signal cut the read short before any byte came; try again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error->what = std::strerror(errno);
            close(fd);
            return 1;
        }
        if (got == 0) break;
        text.append(buf, static_cast<size_t>(got));
        // Tested after each piece, so text exceeds the limit by at most one buffer before the read
        // is given up; exactly 16 MiB passes.
        if (text.size() > kMaxFileBytes) {
            error->what = "larger than 16 MiB";
            close(fd);
            return 1;
        }
    }
    close(fd);
    return vexInputScriptParse(text, out, error);
}

void vexInputScriptSet(std::vector<vexInputEntry> script) { gScript = std::move(script); }

std::vector<vexInputEntry> vexInputScriptTake(void) {
    // The script leaves with the first caller; a second take gets an empty list.
    std::vector<vexInputEntry> taken = std::move(gScript);
    gScript.clear();
    return taken;
}
