// Checks what the sound image played, as a listener would hear it:
//   sound_check sine-input IN.wav          writes the image's sine as stored
//                                          (22050 Hz, mono) for sox to resample
//   sound_check wav OUT.wav SOX.wav        the pattern bit for bit after the
//                                          leading silence, then the sine at
//                                          1 kHz within 0.1 % and at sox's level
//                                          within 0.5 dB
//   sound_check raw OUT.raw CHANNELS       the pattern bit for bit in raw
//                                          16-bit samples (SDL's disk driver)
// Prints one line and exits 0, or says what is wrong and exits 1.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include "sound_data.h"
}

namespace {

// Filled by readWav from the format and data chunks, or by main itself for raw samples, which have
// no header. A channel count of 0 means that no format chunk has been read yet.
struct Sound {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<int16_t> left;  // the first channel of each frame
};

// A file that cannot be opened gives an empty vector, not an error. readWav then refuses it as
// shorter than 12 bytes.
std::vector<uint8_t> readFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The top byte is widened before the shift, since as a signed int a value of 128 or more shifted
// by 24 would run into the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Steps 2 * channels bytes per frame and drops an incomplete last frame: 10 bytes of stereo give 2
// frames, read at bytes 0 and 4. The channel count must not be 0, as it divides; both callers
// check that first.
void firstChannel(const uint8_t *p, size_t bytes, int32_t channels, Sound *out) {
    const size_t frames = bytes / (2u * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) out->left.push_back(static_cast<int16_t>(le16(p + 2 * channels * i)));
}

bool readWav(const char *path, Sound *out, std::string *why) {
    const std::vector<uint8_t> f = readFile(path);
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        *why = std::string(path) + " is no WAV file";
        return false;
    }
    // The RIFF size leaves out the 8 bytes of its own tag and size field.
    if (le32(f.data() + 4) != f.size() - 8) {
        *why = "the RIFF size " + std::to_string(le32(f.data() + 4)) + " is not the file's " +
               std::to_string(f.size() - 8);
        return false;
    }
    // Walks the chunks after the 12-byte RIFF header, as long as a whole 8-byte chunk header is
    // left. Unknown chunks are stepped over.
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t size = le32(f.data() + at + 4);
        const uint8_t *body = f.data() + at + 8;
        if (std::memcmp(f.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (le16(body) != 1 || le16(body + 14) != 16) {
                *why = "not 16-bit PCM";
                return false;
            }
            out->channels = le16(body + 2);
            out->rate = static_cast<int32_t>(le32(body + 4));
        } else if (std::memcmp(f.data() + at, "data", 4) == 0) {
            // Without a format chunk before it, the data cannot be split into frames.
            if (out->channels == 0) break;
            // The samples must be the last thing in the file, so a size field that was never
            // brought up to date, or a chunk after the data, fails here.
            if (at + 8 + size != f.size()) {
                *why = "the data size " + std::to_string(size) + " does not reach the file's end";
                return false;
            }
            firstChannel(body, size, out->channels, out);
            return true;
        }
        // Chunks are padded to an even length and the pad byte is not in the size: a chunk of size
        // 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    *why = "no format or data chunk";
    return false;
}

void writeWav(const char *path, const int16_t *v, int32_t count, int32_t rate) {
    std::vector<uint8_t> f;
    auto u32 = [&f](uint32_t x) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(x >> 8 * i)); };
    auto u16 = [&f](uint32_t x) { for (int i = 0; i < 2; ++i) f.push_back(static_cast<uint8_t>(x >> 8 * i)); };
    const uint32_t bytes = static_cast<uint32_t>(count) * 2;
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    // The header is 44 bytes, 8 of them outside the RIFF size. For 100 samples, bytes is 200, this
    // field 236 and the file 244 bytes long.
    u32(36 + bytes);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(1), u32(static_cast<uint32_t>(rate)), u32(static_cast<uint32_t>(rate) * 2), u16(2), u16(16);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    for (int32_t i = 0; i < count; ++i) u16(static_cast<uint16_t>(v[i]));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), f.size());
}

// The pattern right after the leading silence: the index after it, or -1.
long patternEnd(const std::vector<int16_t> &v, std::string *why) {
    // Silence is every leading zero, so the pattern has to begin with a value other than 0 to be
    // lined up. If all is silence, start equals the size and the length test below fails.
    size_t start = 0;
    while (start < v.size() && v[start] == 0) ++start;
    std::vector<int16_t> want(SOUND_PATTERN_COUNT);
    soundPattern(want.data(), SOUND_PATTERN_COUNT);
    if (v.size() - start < want.size()) {
        *why = "only " + std::to_string(v.size() - start) + " values after the silence";
        return -1;
    }
    for (size_t i = 0; i < want.size(); ++i) {
        if (v[start + i] != want[i]) {
            *why = "pattern value " + std::to_string(i) + " is " + std::to_string(v[start + i]) + ", not " +
                   std::to_string(want[i]);
            return -1;
        }
    }
    return static_cast<long>(start + want.size());
}

struct Tone {
    double hz;
    double rms;
};

// Frequency from the upward zero crossings (placed between samples) and
// level over the middle of the first sound found from index from.
bool measure(const std::vector<int16_t> &v, size_t from, int32_t rate, int32_t expectedCount, Tone *out,
             std::string *why) {
    while (from < v.size() && v[from] == 0) ++from;
    // Leaves out a tenth at each end, so that the edges of the sound affect neither level nor
    // frequency. With 48000 expected values, 4800 up to 43200 after the start are measured.
    const size_t first = from + expectedCount / 10, last = from + expectedCount * 9 / 10;
    // Also keeps v[i + 1] in the loop within the vector, as i + 1 reaches last.
    if (last >= v.size()) {
        *why = "the sine is cut short";
        return false;
    }
    double sum = 0, firstCross = -1, lastCross = -1;
    int crossings = 0;
    for (size_t i = first; i < last; ++i) {
        sum += static_cast<double>(v[i]) * v[i];
        // A sample of exactly 0 ends a crossing but cannot begin one, so -5, 0, 5 counts once. The
        // difference below is then always positive.
        if (v[i] < 0 && v[i + 1] >= 0) {
            // Straight line between the two samples: from -100 to 300 the crossing lies 100 / 400
            // = 0.25 after i.
            const double t = i + static_cast<double>(-v[i]) / (v[i + 1] - v[i]);
            if (firstCross < 0) firstCross = t;
            lastCross = t;
            ++crossings;
        }
    }
    if (crossings < 2) {
        *why = "no tone";
        return false;
    }
    // One period fewer than crossings: 11 crossings spread over 480 samples at 48000 Hz are 10 /
    // 480 * 48000 = 1000 Hz.
    out->hz = (crossings - 1) / (lastCross - firstCross) * rate;
    out->rms = std::sqrt(sum / static_cast<double>(last - first));
    return true;
}

int fail(const std::string &why) {
    std::printf("FAIL: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string why;
    if (argc == 3 && std::strcmp(argv[1], "sine-input") == 0) {
        std::vector<int16_t> sine(SOUND_SINE_COUNT);
        soundSine(sine.data(), SOUND_SINE_COUNT, SOUND_SINE_RATE, SOUND_SINE_HZ, SOUND_SINE_AMPLITUDE);
        writeWav(argv[2], sine.data(), SOUND_SINE_COUNT, SOUND_SINE_RATE);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "wav") == 0) {
        Sound ours, sox;
        if (!readWav(argv[2], &ours, &why)) return fail(why);
        if (!readWav(argv[3], &sox, &why)) return fail("sox: " + why);
        if (ours.rate != 48000) return fail("the file's rate is " + std::to_string(ours.rate));
        const long end = patternEnd(ours.left, &why);
        if (end < 0) return fail(why);
        // The sine's length in samples once it is played at the file's rate; multiplying first
        // keeps the fraction until the division. The same count is used for sox's file, which must
        // therefore have the same rate.
        const int32_t resampled = SOUND_SINE_COUNT * ours.rate / SOUND_SINE_RATE;
        Tone tone, reference;
        if (!measure(ours.left, static_cast<size_t>(end), ours.rate, resampled, &tone, &why)) return fail(why);
        if (!measure(sox.left, 0, sox.rate, resampled, &reference, &why)) return fail("sox: " + why);
        const double hz = static_cast<int32_t>(SOUND_SINE_HZ);
        const double off = std::fabs(tone.hz - hz) / hz;
        // Both levels are in sample units, so only their ratio counts; 0.5 dB is about 6 % in
        // amplitude.
        const double db = 20 * std::log10(tone.rms / reference.rms);
        if (off > 0.001) return fail("the sine plays at " + std::to_string(tone.hz) + " Hz");
        if (std::fabs(db) > 0.5) return fail("the sine's level is " + std::to_string(db) + " dB from sox's");
        std::printf("pattern bit for bit; sine at %.2f Hz, %.3f dB from sox's resampling\n", tone.hz, db);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "raw") == 0) {
        const std::vector<uint8_t> f = readFile(argv[2]);
        Sound ours;
        ours.channels = std::atoi(argv[3]);
        // Text that is no number becomes 0 in atoi and is refused here, before firstChannel
        // divides by it.
        if (ours.channels < 1 || ours.channels > 2) return fail("channels must be 1 or 2");
        firstChannel(f.data(), f.size(), ours.channels, &ours);
        if (patternEnd(ours.left, &why) < 0) return fail(why);
        std::printf("pattern bit for bit\n");
        return 0;
    }
    std::fprintf(stderr, "usage: sound_check sine-input IN.wav | wav OUT.wav SOX.wav | raw OUT.raw CHANNELS\n");
    // A wrong call exits with 2, apart from the 1 of a failed check.
    return 2;
}
