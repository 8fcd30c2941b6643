// A small recorder over the capture device: a looping buffer of about 300 ms
// handed out in fixed blocks.
#include <cstring>
#include <mutex>

#include "nixa/sound.h"
#include "nixa/soundint.h"
#include "platform/dsound/dsound.h"

namespace snd {

namespace {

// block, ring and last are in frames; shifting left by shift turns frames into bytes. captured and
// handed only grow while the recorder is open, so their difference is what waits to be read.
struct Capture {
    IDirectSoundCapture* capture = nullptr;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    uint32_t block = 0, ring = 0;
    uint64_t captured = 0, handed = 0;
    uint32_t last = 0;
    uint32_t shift = 0;  // bytes per frame: 1 << shift
};
Capture gCap;
std::mutex gCapMutex;

void closeLocked() {
    if (gCap.buffer) {
        gCap.buffer->Stop();
        gCap.buffer->Release();
    }
    if (gCap.capture) gCap.capture->Release();
    // Resetting the record also zeroes the counters and lets the next open pass its busy test.
    gCap = Capture();
}

}  // namespace

void captureClose() {
    std::lock_guard<std::mutex> g(gCapMutex);
    closeLocked();
}

}  // namespace snd

using namespace snd;

int32_t SND_opencapture(int32_t blockFrames, int32_t bits, int32_t rate) {
    std::lock_guard<std::mutex> g(gCapMutex);
    if (gCap.capture) return SNDERR_BUSY;
    if (blockFrames <= 0 || rate <= 0 || (bits != 8 && bits != 16)) return -1;
    const uint32_t block = uint32_t(blockFrames);
    const uint32_t k = uint32_t(rate) * 300 / 1000 / block;
    gCap.block = block;
    // The ring is a whole number of blocks, at least three. At 22050 Hz with blocks of 512 frames,
    // 6615 / 512 gives k = 12, so the ring is 13 blocks or 6656 frames.
    gCap.ring = k < 2 ? block * 3 : block * (k + 1);
    gCap.shift = bits == 16 ? 1 : 0;
    if (FAILED(DirectSoundCaptureCreate(nullptr, &gCap.capture, nullptr))) {
        // Cleared first so that closeLocked does not release a pointer from a failed create.
        gCap.capture = nullptr;
        closeLocked();
        return -1;
    }
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = uint32_t(rate);
    f.wBitsPerSample = WORD(bits);
    f.nBlockAlign = WORD(bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    DSCBUFFERDESC d = {sizeof(DSCBUFFERDESC), 0, gCap.ring << gCap.shift, 0, &f};
    if (FAILED(gCap.capture->CreateCaptureBuffer(&d, &gCap.buffer, nullptr))) {
        gCap.buffer = nullptr;
        closeLocked();
        return -1;
    }
    if (FAILED(gCap.buffer->Start(DSCBSTART_LOOPING))) {
        closeLocked();
        return -1;
    }
    return 0;
}

int32_t SND_readcapture(void* destination) {
    std::lock_guard<std::mutex> g(gCapMutex);
    if (!gCap.buffer || !destination) return -1;
    DWORD capture = 0, read = 0;
    if (FAILED(gCap.buffer->GetCurrentPosition(&capture, &read))) return -1;
    const uint32_t now = (read >> gCap.shift) % gCap.ring;
    // Adding ring before the modulo handles a wrapped cursor: with ring 6656, last 6600 and now
    // 100, the advance is 156. A full lap looks like no movement, so reads must come less than one
    // ring apart.
    gCap.captured += (now + gCap.ring - gCap.last) % gCap.ring;
    gCap.last = now;
    // Too little data gives the same -1 as a failure, so callers polling for a block cannot tell
    // them apart.
    if (gCap.captured - gCap.handed < gCap.block) return -1;
    const uint32_t at = uint32_t(gCap.handed % gCap.ring);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    const DWORD bytes = gCap.block << gCap.shift;
    if (FAILED(gCap.buffer->Lock(at << gCap.shift, bytes, &p1, &n1, &p2, &n2, 0))) return -1;
    memcpy(destination, p1, n1);
    if (p2 && n2) memcpy(static_cast<uint8_t*>(destination) + n1, p2, n2);
    gCap.buffer->Unlock(p1, n1, p2, n2);
    // Advanced only after the copy, so a failed Lock leaves the same block for the next call.
    gCap.handed += gCap.block;
    return 0;
}

int32_t SND_closecapture() {
    captureClose();
    return 0;
}

int32_t SNDTEST_capturering() {
    std::lock_guard<std::mutex> g(gCapMutex);
    return int32_t(gCap.ring);
}
