// The WAV file sink (--audio-out): what the output plays, as a 16-bit PCM
// RIFF/WAVE file, at the pace of the clock. The two size fields of the header
// are brought up to date after every write, so the file is whole whenever
// the process ends: the loader exits without taking the output down.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "platform/services/pcm.h"
#include "platform/services/pcm_pace.h"

namespace {

constexpr int32_t kMaxRate = 384000;
constexpr off_t kHeaderBytes = 44;
constexpr off_t kRiffSizeAt = 4;
constexpr off_t kDataSizeAt = 40;
// The data chunk's size field is 32 bits, and the RIFF size counts 36 more.
constexpr uint64_t kMaxData = 0xFFFFFFFFu - 36u;

struct WavFile {
    std::mutex lock;
    int fd = -1;
    bool open = false;
    bool failed = false;     // a write to the file failed since it opened
    int32_t channels = 0;    // the header's format; 0 while the file has no header
    int32_t rate = 0;
    uint64_t dataBytes = 0;  // whole frames in the data chunk
    uint8_t partial[4] = {}; // the start of a frame the next write completes
    int32_t partialBytes = 0;
    vexPcmPace pace{};
};

WavFile &wav() {
    static WavFile w;
    return w;
}

void putLe16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t *p, uint32_t v) {
    putLe16(p, v & 0xFFFFu);
    putLe16(p + 2, v >> 16);
}

// All n bytes at offset, going on after short writes and interruptions.
bool writeAt(int fd, const uint8_t *p, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, offset);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        offset += w;
    }
    return true;
}

bool writeHeader(WavFile &w) {
    const uint32_t blockAlign = static_cast<uint32_t>(w.channels) * 2u;
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);  // the format chunk's size
    putLe16(h + 20, 1);   // integer PCM
    putLe16(h + 22, static_cast<uint32_t>(w.channels));
    putLe32(h + 24, static_cast<uint32_t>(w.rate));
    putLe32(h + 28, static_cast<uint32_t>(w.rate) * blockAlign);
    putLe16(h + 32, blockAlign);
    putLe16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, 0);
    return writeAt(w.fd, h, sizeof h, 0);
}

bool writeSizes(WavFile &w) {
    uint8_t v[4];
    putLe32(v, static_cast<uint32_t>(36 + w.dataBytes));
    if (!writeAt(w.fd, v, 4, kRiffSizeAt)) return false;
    putLe32(v, static_cast<uint32_t>(w.dataBytes));
    return writeAt(w.fd, v, 4, kDataSizeAt);
}

// Appends n bytes of whole frames, the samples little-endian in the file.
bool appendFrames(WavFile &w, const uint8_t *p, size_t n) {
    const size_t room = static_cast<size_t>(kMaxData - w.dataBytes);
    const size_t frame = static_cast<size_t>(w.channels) * 2u;
    if (n > room) n = room / frame * frame;  // a full file drops the rest
    const off_t at = kHeaderBytes + static_cast<off_t>(w.dataBytes);
    bool ok = true;
    if constexpr (std::endian::native == std::endian::little) {
        ok = writeAt(w.fd, p, n, at);
    } else {
        uint8_t swapped[4096];
        for (size_t done = 0; ok && done < n; done += sizeof swapped) {
            const size_t chunk = n - done < sizeof swapped ? n - done : sizeof swapped;
            for (size_t i = 0; i + 1 < chunk; i += 2) {
                swapped[i] = p[done + i + 1];
                swapped[i + 1] = p[done + i];
            }
            ok = writeAt(w.fd, swapped, chunk, at + static_cast<off_t>(done));
        }
    }
    if (ok) w.dataBytes += n;
    return ok;
}

int32_t wavOpen(const char *, int32_t channels, int32_t requestedRate, int32_t *rate) {
    WavFile &w = wav();
    std::lock_guard<std::mutex> g(w.lock);
    w.open = false;
    if (w.fd < 0) {
        errno = EBADF;
        return 1;
    }
    if ((channels != 1 && channels != 2) || requestedRate <= 0 || requestedRate > kMaxRate) {
        errno = EINVAL;
        return 1;
    }
    // The same format goes on after what the file holds; another one cannot
    // share the data chunk and starts the file again.
    if (channels != w.channels || requestedRate != w.rate) {
        w.channels = 0;
        w.dataBytes = 0;
        if (::ftruncate(w.fd, 0) != 0) return 1;
        w.channels = channels;
        w.rate = requestedRate;
        if (!writeHeader(w)) {
            w.channels = 0;
            return 1;
        }
    }
    w.partialBytes = 0;
    w.failed = false;
    vexPcmPaceReset(&w.pace, static_cast<int64_t>(requestedRate) * channels * 2);
    w.open = true;
    if (rate != nullptr) *rate = requestedRate;
    return 0;
}

void wavClose(void) {
    WavFile &w = wav();
    std::lock_guard<std::mutex> g(w.lock);
    // The file stays, whole: its sizes were written with the last samples.
    w.open = false;
    w.partialBytes = 0;
}

int32_t wavWrite(const void *data, int32_t bytes) {
    WavFile &w = wav();
    int64_t due = 0;
    bool ok = true;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (!w.open || bytes < 0 || (data == nullptr && bytes > 0)) return -1;
        const uint8_t *p = static_cast<const uint8_t *>(data);
        size_t left = static_cast<size_t>(bytes);
        const size_t frame = static_cast<size_t>(w.channels) * 2u;
        // A frame split over two writes goes into the file when it is whole.
        if (w.partialBytes > 0) {
            const size_t need = frame - static_cast<size_t>(w.partialBytes);
            const size_t n = left < need ? left : need;
            std::memcpy(w.partial + w.partialBytes, p, n);
            w.partialBytes += static_cast<int32_t>(n);
            p += n;
            left -= n;
            if (static_cast<size_t>(w.partialBytes) == frame) {
                ok = appendFrames(w, w.partial, frame);
                w.partialBytes = 0;
            }
        }
        const size_t whole = left / frame * frame;
        if (ok && whole > 0) ok = appendFrames(w, p, whole);
        if (ok && left > whole) {
            std::memcpy(w.partial, p + whole, left - whole);
            w.partialBytes = static_cast<int32_t>(left - whole);
        }
        if (ok) ok = writeSizes(w);
        if (!ok) w.failed = true;
        due = vexPcmPaceTake(&w.pace, bytes);
    }
    // A failing file still takes the time the samples would play, so that
    // the output does not spin on it.
    vexPcmSleepUntil(due);
    return ok ? bytes : -1;
}

int32_t wavStatus(void) {
    WavFile &w = wav();
    std::lock_guard<std::mutex> g(w.lock);
    if (!w.open) return -1;
    return w.failed ? VEX_PCM_STATE_OTHER : VEX_PCM_STATE_READY;
}

int32_t wavPrepare(void) {
    WavFile &w = wav();
    std::lock_guard<std::mutex> g(w.lock);
    return w.open && !w.failed ? 0 : -1;
}

const vexPcmBackend kWavFile = {"wav", wavOpen, wavClose, wavWrite, wavStatus, wavPrepare, nullptr};

}  // namespace

const vexPcmBackend *vexPcmFile(void) { return &kWavFile; }

int32_t vexPcmFileSetPath(const char *path) {
    WavFile &w = wav();
    std::lock_guard<std::mutex> g(w.lock);
    if (w.fd >= 0) ::close(w.fd);
    w.fd = -1;
    w.open = false;
    w.failed = false;
    w.channels = 0;
    w.rate = 0;
    w.dataBytes = 0;
    w.partialBytes = 0;
    if (path == nullptr) {
        errno = EINVAL;
        return 1;
    }
    // Made at once, so that a path that cannot be written is known before
    // anything runs; empty until the output opens.
    w.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return w.fd >= 0 ? 0 : 1;
}
