// Hardware voices: sounds that play through DirectSound 3D buffers of their
// own, either a static buffer decoded when the bank was registered or a ring
// the engine feeds from its decoding chain after every mixing pass; and the
// card's EAX reverb as the hardware effect unit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"
#include "platform/dsound/dsound.h"

namespace snd {

namespace {

// A full table makes hwPreload fail with SNDERR_NOFREE; the lookups are plain scans over this many
// slots.
constexpr int kPreloadSlots = 256;
// Has to stay a multiple of 16: write positions are kept on 16-sample steps and wrap at this
// length. At 22050 Hz the ring lasts about 743 ms.
constexpr uint32_t kRingSamples = 16384;  // 32 KB of 16-bit mono
constexpr uint32_t kRingRate = 22050;

// Attenuation in hundredths of a decibel, the unit SetVolume takes, indexed by a volume of 0 to
// 127. Index 64 gives -601, about -6 dB or half amplitude; index 0 is DirectSound's minimum.
const int16_t kHwVolume[128] = {
    -10000, -4200, -3700, -3300, -3000, -2800, -2615, -2458, -2353, -2260, -2175, -2098, -2027, -1962, -1901, -1843,
    -1790,  -1739, -1691, -1646, -1602, -1561, -1522, -1484, -1448, -1413, -1380, -1347, -1316, -1286, -1257, -1229,
    -1202,  -1175, -1150, -1125, -1100, -1077, -1054, -1031, -1009, -988,  -967,  -947,  -927,  -907,  -888,  -870,
    -851,   -834,  -816,  -799,  -782,  -765,  -749,  -733,  -717,  -702,  -687,  -672,  -657,  -643,  -629,  -615,
    -601,   -588,  -574,  -561,  -548,  -535,  -523,  -510,  -498,  -486,  -474,  -462,  -451,  -439,  -428,  -417,
    -406,   -395,  -384,  -374,  -363,  -353,  -343,  -333,  -323,  -313,  -303,  -293,  -284,  -274,  -265,  -255,
    -246,   -237,  -228,  -219,  -210,  -202,  -193,  -185,  -176,  -168,  -159,  -151,  -143,  -135,  -127,  -119,
    -111,   -103,  -95,   -88,   -80,   -73,   -65,   -58,   -50,   -43,   -36,   -29,   -22,   -14,   -7,    0};

// One decoded region. The slot owns its buffer; voices play duplicates of it, so several can sound
// the same region at once. The key is compared as an address to find the slot again.
struct Preloaded {
    const uint8_t* key;  // the owning region; null when free
    IDirectSoundBuffer* buffer;
    int32_t samples, loopstart, loopend;
    uint16_t rate;
    uint8_t codec;
};

// State of one hardware voice. It is cleared with memset, so it must stay plain data. A null
// buffer means the slot is idle, and fed tells a ring from a static buffer.
struct HwVoice {
    IDirectSoundBuffer* buffer;
    IDirectSound3DBuffer* b3d;
    IKsPropertySet* props;
    uint32_t freqFactor;  // rate / 4096
    bool fed, loop;
    // The lead to keep ahead of the card, in milliseconds as requested and in samples at the
    // current playback frequency. A change of frequency has to recompute the second from the
    // first.
    int32_t bufferMs, bufferSamples;
    // Next ring position to fill, counted in samples, not bytes.
    uint32_t write;
    int32_t tail;  // samples left to play after the data ended; -1 while data comes
    // Zero until hwRate has run; hwBuffering then falls back on the voice's own rate.
    uint32_t frequency;
    // The fed ring's chain.
    SNDNODE* head;
    // Shortcuts to nodes linked into the chain, kept so a single node can be replaced or adjusted.
    // They must be cleared whenever the chain is freed.
    SNDNODE *decoder, *stretch, *lowpass, *highpass;
};

struct Hardware {
    Preloaded* preloaded = nullptr;
    HwVoice* voices = nullptr;
    // Hardware voices have the engine indices first to first + count - 1; the voices array itself
    // is indexed from 0.
    int first = 0, count = 0;
    // The EAX probe objects and the listener values outlive the output.
    IDirectSoundBuffer* probeBuffer = nullptr;
    // Also the marker that a probe has succeeded, and the object through which the listener's
    // reverb properties are set.
    IKsPropertySet* probeSet = nullptr;
    bool eaxInUse = false;
    // The last requested reverb, kept so that hwApplyListener can send it again. A decay or
    // damping of -1 leaves the preset's own value.
    int32_t environment = 0, decay = -1, damping = -1;
    bool rangeRead = false;
    // Used for clamping until the card reports a range of its own.
    uint32_t minRate = 100, maxRate = 200000;
};
Hardware gHw;

// Clearing the pointer makes a second release harmless, which the error paths and repeated
// shutdowns rely on.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

WAVEFORMATEX mono16(uint32_t rate) {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = rate * 2;
    return f;
}

// Rounds first, then clamps, then narrows. 40000.0 becomes 32767; narrowing without the clamp
// would wrap it to a negative sample and be heard as a click.
int16_t saturate(float v) { return int16_t(std::clamp(std::lrint(v), -32768L, 32767L)); }

// Maps an engine voice index to its hardware slot. Null covers software voices and the time before
// hwInit, so callers test the result instead of the range.
HwVoice* hwOf(int voice) {
    if (!gHw.voices || voice < gHw.first || voice >= gHw.first + gHw.count) return nullptr;
    return &gHw.voices[voice - gHw.first];
}

// Translates the engine's environment numbers to EAX presets. Numbers without a case of their own
// fall to the default: 110 gives the hangar, 45 the arena.
int eaxEnvironment(int32_t e) {
    switch (e) {
    case 0: case 1: case 2: return EAX_ENVIRONMENT_PADDEDCELL;
    case 3: return EAX_ENVIRONMENT_CARPETEDHALLWAY;
    case 5: return EAX_ENVIRONMENT_LIVINGROOM;
    case 10: return EAX_ENVIRONMENT_ROOM;
    case 13: return EAX_ENVIRONMENT_PLAIN;
    case 15: return EAX_ENVIRONMENT_FOREST;
    case 17: return EAX_ENVIRONMENT_MOUNTAINS;
    case 20: return EAX_ENVIRONMENT_CITY;
    case 23: return EAX_ENVIRONMENT_PARKINGLOT;
    case 25: return EAX_ENVIRONMENT_HALLWAY;
    case 27: return EAX_ENVIRONMENT_ALLEY;
    case 30: return EAX_ENVIRONMENT_GENERIC;
    case 32: return EAX_ENVIRONMENT_STONEROOM;
    case 33: return EAX_ENVIRONMENT_BATHROOM;
    case 34: return EAX_ENVIRONMENT_QUARRY;
    case 35: return EAX_ENVIRONMENT_SEWERPIPE;
    case 36: return EAX_ENVIRONMENT_CAVE;
    case 37: return EAX_ENVIRONMENT_STONECORRIDOR;
    case 38: return EAX_ENVIRONMENT_AUDITORIUM;
    case 40: return EAX_ENVIRONMENT_CONCERTHALL;
    case 50: return EAX_ENVIRONMENT_ARENA;
    case 55: return EAX_ENVIRONMENT_HANGAR;
    case 60: return EAX_ENVIRONMENT_UNDERWATER;
    case 70: return EAX_ENVIRONMENT_DIZZY;
    case 73: return EAX_ENVIRONMENT_DRUGGED;
    case 76: return EAX_ENVIRONMENT_PSYCHOTIC;
    default: return e >= 100 && e <= 120 ? EAX_ENVIRONMENT_HANGAR : EAX_ENVIRONMENT_ARENA;
    }
}

// Drops the buffer, its interfaces and the chain. It copes with a half-built voice, so hwBuild
// uses it on failure. The other fields keep their old values until hwBuild clears them; the null
// buffer is what makes hwFeed and hwPollFinished pass over the slot.
void releaseVoiceObjects(HwVoice& h) {
    if (h.buffer) h.buffer->Stop();
    release(h.props);
    release(h.b3d);
    release(h.buffer);
    chainFree(&h.head);
    h.decoder = h.stretch = h.lowpass = h.highpass = nullptr;
}

// Each successful QueryInterface adds a reference that has to be released separately. On false the
// voice may hold some interfaces already, and the caller must clean up. The property set is
// fetched just when EAX is in use, so props may be null.
bool attachInterfaces(HwVoice& h) {
    void* p = nullptr;
    if (FAILED(h.buffer->QueryInterface(IID_IDirectSound3DBuffer, &p))) return false;
    h.b3d = static_cast<IDirectSound3DBuffer*>(p);
    if (gHw.eaxInUse) {
        p = nullptr;
        if (FAILED(h.buffer->QueryInterface(IID_IKsPropertySet, &p))) return false;
        h.props = static_cast<IKsPropertySet*>(p);
    }
    return true;
}

// Asks the card once per hwInit. Without a device it returns before setting the flag, so a later
// call can still ask; if the query fails, the current limits stay.
void readRange() {
    if (gHw.rangeRead || !gOut.ds) return;
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (SUCCEEDED(gOut.ds->GetCaps(&caps)) && caps.dwMaxSecondarySampleRate > 0) {
        gHw.minRate = caps.dwMinSecondarySampleRate;
        gHw.maxRate = caps.dwMaxSecondarySampleRate;
    }
    gHw.rangeRead = true;
}

// ---- Operations ------------------------------------------------------------------------

int32_t hwBuild(int first, const Region* r) {
    // Prepares the voice without starting it; hwPlay does that. Failures after a buffer exists go
    // through releaseVoiceObjects, and the voice's hw pointer is set as the last step, once
    // everything is in place.
    HwVoice* h = hwOf(first);
    const Voice& v = gSnd.voices[first];
    if (!h || !gOut.ds) return SNDERR_NOFREE;
    if (v.channels != 1) return SNDERR_NOTAPPLICABLE;
    readRange();
    // This overwrites the pointers without releasing them, so the slot's former objects must
    // already be gone.
    memset(h, 0, sizeof *h);
    // The cleared value 0 would tell hwFeed that the data has already ended.
    h->tail = -1;
    h->freqFactor = uint32_t(v.rate) / 4096u;
    if (v.classflags & SNDCLASS_PRELOADED) {
        if (v.stream >= 0) return SNDERR_UNSUPPORTED;
        Preloaded* p = nullptr;
        for (int i = 0; gHw.preloaded && i < kPreloadSlots; ++i)
            if (gHw.preloaded[i].key && gHw.preloaded[i].key == r->key) p = &gHw.preloaded[i];
        if (!p) return SNDERR_NOFREE;
        // A duplicate shares the original's sample memory but has its own position, volume and
        // frequency, so no decoding is needed here.
        if (FAILED(gOut.ds->DuplicateSoundBuffer(p->buffer, &h->buffer))) {
            h->buffer = nullptr;
            return SNDERR_NOFREE;
        }
        // The whole buffer can be looped, since hwPreload stored nothing but the loop span for
        // such a region.
        h->loop = p->loopend > 0;
    } else {
        // A nominal rate for creating the ring; hwRate sets the frequency at which it really
        // plays.
        WAVEFORMATEX f = mono16(kRingRate);
        DSBUFFERDESC d = {sizeof(DSBUFFERDESC),
                          DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D |
                              DSBCAPS_LOCHARDWARE,
                          kRingSamples * 2, 0, &f};
        // The buffer is demanded in hardware, so this fails when the card has no room for another
        // one.
        if (FAILED(gOut.ds->CreateSoundBuffer(&d, &h->buffer, nullptr))) {
            h->buffer = nullptr;
            return SNDERR_NOFREE;
        }
        h->fed = true;
        const int variant = v.stream >= 0 ? 2 : (v.loopstart > 0 ? 1 : 0);
        h->decoder = newDecoder(*r, 0, variant, first, v.stream, 240, nullptr);
        if (!h->decoder) {
            releaseVoiceObjects(*h);
            return SNDERR_NOFREE;
        }
        chainInsert(&h->head, h->decoder);
        // Time stretching is optional: if the node can't be made, the voice plays without it and
        // hwSpeed has no effect.
        if (r->stretch[0] && r->stretchlength[0] >= 6) {
            h->stretch = newTimeStretch(200, r->stretch[0], r->stretchlength[0], v.stream);
            if (h->stretch) chainInsert(&h->head, h->stretch);
        }
    }
    if (!attachInterfaces(*h)) {
        releaseVoiceObjects(*h);
        return SNDERR_NOFREE;
    }
    gSnd.voices[first].hw = h;
    return 0;
}

// Starts the buffer made by hwBuild. A ring loops without end, and hwFeed decides when it stops; a
// static buffer ends by itself unless it holds a loop.
int32_t hwPlay(int first) {
    HwVoice* h = hwOf(first);
    if (!h || !h->buffer) return SNDERR_DEVICE;
    HRESULT hr;
    if (h->fed) {
        // Writing begins one lead into the ring, so hwBuffering has to come before this call. The
        // position is rounded down to 16 samples: 2205 becomes 2192.
        h->write = uint32_t(std::max(h->bufferSamples, 0)) & ~15u;
        hr = h->buffer->Play(0, 0, DSBPLAY_LOOPING);
    } else {
        // Preloaded buffers are created with their location deferred, so hardware has to be asked
        // for at play time. With no hardware voice free, Play fails.
        hr = h->buffer->Play(0, 0, DSBPLAY_LOCHARDWARE | (h->loop ? DSBPLAY_LOOPING : 0));
    }
    if (FAILED(hr)) {
        releaseVoiceObjects(*h);
        return SNDERR_DEVICE;
    }
    return 0;
}

// The objects are released and the link cleared before voiceFinished is told, so it sees a voice
// without hardware.
void hwStop(int first) {
    HwVoice* h = hwOf(first);
    if (h) releaseVoiceObjects(*h);
    gSnd.voices[first].hw = nullptr;
    voiceFinished(first);
}

// A ratefactor of 4096 plays at the voice's own rate: 6144 on a 22050 Hz voice gives 33075 Hz. The
// product is formed in 64 bits so that it can't overflow. The lead is then recomputed to last as
// long as before: 100 ms becomes 3307 samples.
void hwRate(int first, uint32_t ratefactor) {
    HwVoice* h = hwOf(first);
    if (!h || !h->buffer) return;
    uint64_t f = uint64_t(ratefactor) * gSnd.voices[first].rate / 4096;
    // SetFrequency rejects values outside the supported range, so extreme pitches are held at the
    // limit.
    f = std::clamp<uint64_t>(f, gHw.minRate, gHw.maxRate);
    h->frequency = uint32_t(f);
    h->buffer->SetFrequency(DWORD(f));
    h->bufferSamples = int32_t(int64_t(h->bufferMs) * int64_t(f) / 1000);
}

void hwVolume(int first) {
    HwVoice* h = hwOf(first);
    if (h && h->buffer) h->buffer->SetVolume(kHwVolume[gSnd.voices[first].outvolume & 127]);
}

// Turns the two angles into a position about one unit from the listener. Distance plays no part
// here.
void hwDirection(int first) {
    HwVoice* h = hwOf(first);
    if (!h || !h->b3d) return;
    const Voice& v = gSnd.voices[first];
    float x, y, z;
    directionVector(v.azimuth, v.elevation, &x, &y, &z);
    h->b3d->SetPosition(x / 65536.0f, y / 65536.0f, z / 65536.0f, DS3D_IMMEDIATE);
}

// The card has a single reverb, so the effect index is ignored and send 0 is used. 32767 becomes a
// mix of 1.0, 16384 about 0.5.
void hwEffectSend(int first, int) {
    HwVoice* h = hwOf(first);
    if (!h || !h->props || !gHw.eaxInUse) return;
    float mix = float(gSnd.voices[first].computedsend[0]) / 32767.0f;
    h->props->Set(DSPROPSETID_EAXBUFFER_ReverbProperties, DSPROPERTY_EAXBUFFER_REVERBMIX, nullptr, 0, &mix,
                  sizeof mix);
}

// Static voices have no chain to filter, so they are left alone. The filter is built for the
// voice's own rate, not its playback frequency, since it works on samples before the ring is
// pitched.
void hwLowpass(int first, uint32_t hz) {
    HwVoice* h = hwOf(first);
    if (!h || !h->fed) return;
    const uint32_t rate = gSnd.voices[first].rate;
    // A cutoff at or above half the rate, 11025 Hz for a 22050 Hz voice, has nothing to remove, so
    // the node is taken out altogether.
    if (hz >= rate / 2) {
        if (h->lowpass) {
            chainRemove(&h->head, h->lowpass);
            h->lowpass->release(h->lowpass);
            h->lowpass = nullptr;
        }
        return;
    }
    // A new cutoff means a new node. The old one must be unlinked before its release, or the chain
    // would still point at it.
    if (h->lowpass) {
        chainRemove(&h->head, h->lowpass);
        h->lowpass->release(h->lowpass);
    }
    h->lowpass = newLowpass(40, float(hz), float(rate));
    if (h->lowpass) chainInsert(&h->head, h->lowpass);
}

// Works like hwLowpass, except that a cutoff of 0 switches the filter off.
void hwHighpass(int first, uint32_t hz) {
    HwVoice* h = hwOf(first);
    if (!h || !h->fed) return;
    if (h->highpass) {
        chainRemove(&h->head, h->highpass);
        h->highpass->release(h->highpass);
        h->highpass = nullptr;
    }
    if (hz == 0) return;
    h->highpass = newHighpass(80, float(hz), float(gSnd.voices[first].rate));
    if (h->highpass) chainInsert(&h->head, h->highpass);
}

void hwSpeed(int first, uint32_t speed) {
    HwVoice* h = hwOf(first);
    if (h && h->stretch) setTimeStretchSpeed(h->stretch, speed);
}

// Sets the lead hwFeed keeps. 100 ms at 22050 Hz is 2205 samples.
void hwBuffering(int first, int32_t ms) {
    HwVoice* h = hwOf(first);
    if (!h) return;
    h->bufferMs = ms;
    const uint32_t f = h->frequency ? h->frequency : gSnd.voices[first].rate;
    h->bufferSamples = int32_t(int64_t(ms) * f / 1000);
}

// Position in samples from the start of the static buffer, which for a looping region is its loop
// start. DirectSound counts bytes, hence the halving. -1 means that no position is available, as
// for a ring.
int32_t hwPosition(int voice) {
    HwVoice* h = hwOf(voice);
    if (!h || !h->buffer || h->fed) return -1;
    DWORD play = 0, write = 0;
    if (FAILED(h->buffer->GetCurrentPosition(&play, &write))) return -1;
    return int32_t(play / 2);
}

// A ring reports 0 because its end is found by hwFeed. A static buffer that was built but not yet
// started counts as finished, so hwPlay must follow hwBuild before hwPollFinished next runs.
int32_t hwFinished(int voice) {
    HwVoice* h = hwOf(voice);
    if (!h || !h->buffer || h->fed) return 0;
    DWORD status = 0;
    h->buffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) ? 0 : 1;
}

int32_t hwAddEffect(int, const SNDEFFECT*) { return SNDERR_UNSUPPORTED; }
void hwRemoveEffect(int, int32_t) {}

// Writes `count` samples at the ring's write position.
bool writeRing(HwVoice& h, const float* src, uint32_t count) {
    // A lock that crosses the ring's end comes back as two spans. Writing 256 samples at 16256
    // gives 128 in the first and 128 at the ring's start in the second. A null source writes
    // silence. If the lock fails, the write position doesn't move.
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(h.buffer->Lock(h.write * 2, count * 2, &p1, &n1, &p2, &n2, 0))) return false;
    int16_t* a = static_cast<int16_t*>(p1);
    int16_t* b = static_cast<int16_t*>(p2);
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t s = src ? saturate(src[i]) : 0;
        if (i < n1 / 2)
            a[i] = s;
        else if (b && i - n1 / 2 < n2 / 2)
            b[i - n1 / 2] = s;
    }
    h.buffer->Unlock(p1, n1, p2, n2);
    h.write = (h.write + count) % kRingSamples;
    return true;
}

}  // namespace

const OutputOps gHardwareOps = {hwBuild,      hwPlay,     hwStop,     hwRate,    hwVolume,
                                hwDirection,  hwEffectSend, hwLowpass, hwHighpass, hwSpeed,
                                hwBuffering,  hwPosition, hwFinished, hwAddEffect, hwRemoveEffect};

// Shuts down first, so it can be called again after a configuration change. Voices from softvoices
// upward become hardware voices. If the second allocation fails, the first table stays until the
// next hwShutdown.
int32_t hwInit() {
    hwShutdown();
    const int soft = gSnd.config.softvoices;
    const int count = gSnd.voiceCount - soft;
    if (count > 0) {
        gHw.voices = static_cast<HwVoice*>(wsAlloc(uint32_t(sizeof(HwVoice) * size_t(count))));
        if (!gHw.voices) return SNDERR_NOFREE;
        memset(gHw.voices, 0, sizeof(HwVoice) * size_t(count));
        gHw.first = soft;
        gHw.count = count;
    }
    // Without a preloaded class there is no table, and hwPreload then refuses its regions.
    if (gSnd.preloadedClass) {
        gHw.preloaded = static_cast<Preloaded*>(wsAlloc(sizeof(Preloaded) * kPreloadSlots));
        if (!gHw.preloaded) return SNDERR_NOFREE;
        memset(gHw.preloaded, 0, sizeof(Preloaded) * kPreloadSlots);
    }
    gHw.rangeRead = false;
    return 0;
}

// Voices go before the preloaded originals they were duplicated from, and the buffers before the
// tables that hold their pointers. The EAX probe objects and listener values are left in place.
void hwShutdown() {
    for (int i = 0; gHw.voices && i < gHw.count; ++i) releaseVoiceObjects(gHw.voices[i]);
    hwReleaseRegion(nullptr);
    wsFree(gHw.voices);
    wsFree(gHw.preloaded);
    gHw.voices = nullptr;
    gHw.preloaded = nullptr;
    gHw.count = 0;
}

// Decodes a mono region into a static buffer of its own. The slot is filled in at the very end, so
// a failure on the way leaves it free.
int32_t hwPreload(const Region& r) {
    if (!gHw.preloaded || !gOut.ds || r.channels != 1 || r.samplecount <= 0) return SNDERR_NOFREE;
    Preloaded* p = nullptr;
    for (int i = 0; i < kPreloadSlots; ++i)
        if (!gHw.preloaded[i].key) {
            p = &gHw.preloaded[i];
            break;
        }
    if (!p) return SNDERR_NOFREE;
    const bool loops = r.loopend > 0;
    // Both loop ends are inclusive sample indices and must lie inside the sample, because they
    // size the buffer and index the decoded data below.
    if (loops && (r.loopstart < 0 || r.loopend < r.loopstart || r.loopend >= r.samplecount)) return SNDERR_BADHANDLE;
    // The whole sample is decoded up front: its count must be one the data can hold.
    const int64_t held = samplesHeld(r.codec, r.datalimit - r.data[0]);
    if (held < int64_t(r.samplecount)) {
        PRINT_warning("sound: a preloaded sample of %d samples has %lld bytes of codec %d data, room for %lld\n",
                      int(r.samplecount), static_cast<long long>(r.datalimit - r.data[0]), int(r.codec),
                      static_cast<long long>(held));
        return SNDERR_BADHANDLE;
    }
    // DirectSound loops a buffer as a whole, so for a looping region just the loop is stored: 1000
    // to 4999 gives 4000 samples, and the part before the loop isn't played.
    const uint32_t length = uint32_t(loops ? r.loopend - r.loopstart + 1 : r.samplecount);
    WAVEFORMATEX f = mono16(r.rate);
    // The deferred location leaves the choice of hardware until hwPlay asks for it.
    DSBUFFERDESC d = {sizeof(DSBUFFERDESC),
                      DSBCAPS_LOCDEFER | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                          DSBCAPS_CTRL3D,
                      length * 2, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    if (FAILED(gOut.ds->CreateSoundBuffer(&d, &b, nullptr))) return SNDERR_NOFREE;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(b->Lock(0, length * 2, &p1, &n1, &p2, &n2, 0))) {
        b->Release();
        return SNDERR_NOFREE;
    }
    // Only as far as the buffer reaches.
    const int32_t needed = loops ? r.loopend + 1 : r.samplecount;
    // Decoding starts at sample 0 even for a loop. With a loop from 1000 to 4999, 5000 samples are
    // decoded and the last 4000 copied.
    std::vector<float> tmp(static_cast<size_t>(needed));
    bool ok;
    {
        // The engine lock is held for the decoding alone, not for the conversion that follows.
        LockGuard g;
        ok = decDecodeAll(r, tmp.data(), needed);
    }
    if (ok) {
        int16_t* out = static_cast<int16_t*>(p1);
        const uint32_t from = loops ? uint32_t(r.loopstart) : 0;
        for (uint32_t i = 0; i < length && i < n1 / 2; ++i) out[i] = saturate(tmp[from + i]);
    }
    // Must come before the Release on failure as well as before normal use.
    b->Unlock(p1, n1, p2, n2);
    if (!ok) {
        b->Release();
        return SNDERR_UNSUPPORTED;
    }
    p->key = r.key;
    p->buffer = b;
    p->samples = r.samplecount;
    p->loopstart = r.loopstart;
    p->loopend = r.loopend;
    p->rate = r.rate;
    p->codec = r.codec;
    return 0;
}

// Frees the slots of one region, or every slot when the key is null. Duplicates already held by
// voices are objects of their own and aren't touched.
void hwReleaseRegion(const uint8_t* key) {
    if (!gHw.preloaded) return;
    for (int i = 0; i < kPreloadSlots; ++i) {
        Preloaded& p = gHw.preloaded[i];
        if (!p.key || (key && p.key != key)) continue;
        release(p.buffer);
        // Resetting the slot clears its key, which marks it free for hwPreload.
        p = Preloaded();
    }
}

// Keeps each started ring filled to one lead ahead of the card's write cursor, in blocks of up to
// 256 samples. It also ends a ring voice once its data has played out.
void hwFeed() {
    for (int i = 0; gHw.voices && i < gHw.count; ++i) {
        HwVoice& h = gHw.voices[i];
        const int voice = gHw.first + i;
        if (!h.buffer || !h.fed || gSnd.voices[voice].state == 0) continue;
        // The cursor moves while the ring is being filled, so the number of passes is bounded.
        for (int guard = 0; guard < 256; ++guard) {
            DWORD play = 0, writeCursor = 0;
            if (FAILED(h.buffer->GetCurrentPosition(&play, &writeCursor))) break;
            // The cursor is in bytes, the lead in samples. A lead of 2205 and a cursor at byte
            // 1000 give 2705, rounded down to 2704; with the write position at 2192, 512 samples
            // are due, which takes two passes.
            const int32_t target = int32_t(((uint32_t(h.bufferSamples) + writeCursor / 2) & ~15u) % kRingSamples);
            // Adding the ring length first handles a target that has wrapped: target 96 and write
            // position 16368 leave 112 samples.
            int32_t free = (target - int32_t(h.write) + int32_t(kRingSamples)) % int32_t(kRingSamples);
            if (free < 0) free = 0;
            if (free == 0) break;
            const uint32_t n = uint32_t(std::min<int32_t>(free, 256));
            if (h.tail >= 0) {
                // The data has ended: play out what is buffered, then stop.
                writeRing(h, nullptr, n);
                // Silence is written no faster than the card consumes the ring, so counting it
                // down measures how much of the buffered sound has played.
                h.tail -= int32_t(n);
                if (h.tail <= 0) {
                    // This releases the buffer, so the loop must be left at once.
                    hwStop(voice);
                    break;
                }
            } else {
                float* buf = gOut.feedScratch[0];
                const int32_t got = h.head ? h.head->process(h.head, int32_t(n), buf, gOut.feedScratch[1], 0) : -1;
                if (got < 0) {
                    // At this moment about one lead of real sound is still unplayed, so that much
                    // silence has to pass before the voice may stop.
                    h.tail = h.bufferSamples;
                    writeRing(h, nullptr, n);
                } else if (!writeRing(h, got >= 2 ? buf : nullptr, n)) {
                    hwStop(voice);
                    break;
                }
            }
            streamDeliver();
            // This pass has closed the whole gap, so the cursor needn't be read again.
            if (free <= 256) break;
        }
    }
}

// Ends static voices whose buffer has stopped by itself. A looping buffer keeps playing, so it
// stays until something else stops it.
void hwPollFinished() {
    for (int i = 0; gHw.voices && i < gHw.count; ++i) {
        HwVoice& h = gHw.voices[i];
        if (!h.buffer || h.fed) continue;
        if (hwFinished(gHw.first + i)) hwStop(gHw.first + i);
    }
}

// Sends the remembered reverb again, for use once EAX has become available.
void hwApplyListener() {
    if (gHw.eaxInUse) SND_seteaxreverb(gHw.environment, gHw.decay, gHw.damping);
}

// EAX listener properties are reached through a buffer's property set, so a tiny 3D hardware
// buffer is made and kept for as long as EAX is used. After a success the answer is remembered and
// the arguments are ignored until eaxRelease.
int32_t eaxProbe(IDirectSound* ds, bool wanted) {
    if (gHw.probeSet) return gHw.eaxInUse ? 1 : 0;
    WAVEFORMATEX f = mono16(11025);
    DSBUFFERDESC d = {sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE | DSBCAPS_GLOBALFOCUS, 128, 0, &f};
    if (FAILED(ds->CreateSoundBuffer(&d, &gHw.probeBuffer, nullptr))) {
        gHw.probeBuffer = nullptr;
        return 0;
    }
    void* p = nullptr;
    if (FAILED(gHw.probeBuffer->QueryInterface(IID_IKsPropertySet, &p))) {
        release(gHw.probeBuffer);
        return 0;
    }
    gHw.probeSet = static_cast<IKsPropertySet*>(p);
    ULONG support = 0;
    // Both reading and setting must be supported; one of the two isn't enough.
    if (wanted && SUCCEEDED(gHw.probeSet->QuerySupport(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ALL,
                                                       &support)) &&
        (support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) ==
            (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) {
        gHw.eaxInUse = true;
        gOut.eaxInUse = true;
        return 1;
    }
    eaxRelease();
    return 0;
}

// Undoes eaxProbe and keeps the two flags in step. The listener values stay, so a later probe can
// be followed by hwApplyListener.
void eaxRelease() {
    release(gHw.probeSet);
    release(gHw.probeBuffer);
    gHw.eaxInUse = false;
    gOut.eaxInUse = false;
}

// Converts 16-bit angles, 65536 to the circle, to a vector scaled by about 65536. Azimuth 0 points
// along +z and 16384 along +x: with elevation 0 the latter gives x = 65534, y = 0, z = 0.
uint32_t directionVector(uint16_t azimuth, int16_t elevation, float* x, float* y, float* z) {
    // A quarter-wave table of 65535 sin(2 pi i / 1024).
    static int32_t quarter[257];
    static bool built = false;
    if (!built) {
        for (int i = 0; i <= 256; ++i) quarter[i] = int32_t(std::lrint(65535.0 * std::sin(6.283185307179586 * i / 1024)));
        built = true;
    }
    auto sine = [](uint32_t step) -> int32_t {
        step &= 1023;
        // The top two bits pick the quadrant, the low eight the place in it. Step 300 is quadrant
        // 1, place 44, and reads entry 212, its mirror image. Place 0 reads entry 256 there, which
        // is why the table has 257 entries.
        const uint32_t q = step >> 8, i = step & 255;
        switch (q) {
        case 0: return quarter[i];
        case 1: return quarter[256 - i];
        case 2: return -quarter[i];
        default: return -quarter[256 - i];
        }
    };
    // Going through uint16_t makes a negative elevation wrap around the circle: -16384 becomes
    // 49152, step 768, whose sine is -65535, straight down. Adding 256 steps to an angle turns
    // sine into cosine.
    const uint32_t a = uint32_t(azimuth) / 64, e = uint32_t(uint16_t(elevation)) / 64;
    // 64 bits are needed because the product of two table values can reach about 4.29 billion.
    const int64_t ce = sine(e + 256), se = sine(e);
    *x = float(ce * sine(a) / 65536);
    *y = float(se);
    *z = float(ce * sine(a + 256) / 65536);
    return 0;
}

}  // namespace snd

using namespace snd;

int32_t SND_seteaxreverb(int32_t environment, int32_t decay, int32_t damping) {
    LockGuard g;
    // Stored before the check, so a reverb requested while EAX is unavailable is still there for
    // hwApplyListener.
    gHw.environment = environment;
    gHw.decay = decay;
    gHw.damping = damping;
    if (!gHw.eaxInUse || !gHw.probeSet) return -1;
    uint32_t env = uint32_t(eaxEnvironment(environment));
    // Environments 0 and 1 mean no reverb: the volume goes to zero, and decay and damping are
    // skipped.
    float volume = (environment == 0 || environment == 1) ? 0.0f : 1.0f;
    IKsPropertySet* s = gHw.probeSet;
    // The environment has to be set first, because choosing a preset in EAX resets volume, decay
    // time and damping to that preset's values.
    if (FAILED(s->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ENVIRONMENT, nullptr, 0, &env, sizeof env)))
        return -1;
    if (FAILED(s->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_VOLUME, nullptr, 0, &volume, sizeof volume)))
        return -1;
    if (environment != 0 && environment != 1) {
        if (decay != -1) {
            // Decay is a fixed-point value in which 16777216 stands for 100 seconds; 167772 gives
            // about 1 second.
            float t = float(double(decay) * 100.0 / 16777216.0);
            if (FAILED(s->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_DECAYTIME, nullptr, 0, &t, sizeof t)))
                return -1;
        }
        if (damping != -1) {
            // Here 16777216 stands for 1.0, so 8388608 gives a damping of 0.5.
            float d = float(double(damping) / 16777216.0);
            if (FAILED(s->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_DAMPING, nullptr, 0, &d, sizeof d)))
                return -1;
        }
    }
    return 0;
}

int32_t SNDTEST_preloadedcount() {
    LockGuard g;
    int n = 0;
    for (int i = 0; gHw.preloaded && i < kPreloadSlots; ++i) n += gHw.preloaded[i].key != nullptr;
    return n;
}

// The pointer is lent without an added reference, so it is good just until the voice is stopped or
// rebuilt.
IDirectSoundBuffer* SNDTEST_hwbuffer(int32_t voice) {
    LockGuard g;
    HwVoice* h = hwOf(voice);
    return h ? h->buffer : nullptr;
}
