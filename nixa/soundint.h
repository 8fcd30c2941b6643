// The sound engine's modules share this: the engine record, voices, regions,
// output operations and the internal entry points between the modules.
// Everything here is guarded by the engine lock unless said otherwise.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "nixa/random.h"
#include "nixa/sound.h"
#include "nixa/strm.h"

class IDirectSound;
class IDirectSoundBuffer;
class IDirectSound3DBuffer;
class IKsPropertySet;

namespace snd {

constexpr int kMaxVoices = 256;
constexpr int kMaxStreams = 32;
constexpr int kMaxHooks = 6;
constexpr int kSlice = 256;          // frames per mixing slice
constexpr int kScratch = 2048;       // floats per scratch buffer
constexpr int32_t kHoldForever = 0x7FFFFFFF;

// The engine lock: recursive, and it knows its owner, so that a thread
// holding it can let go while it waits for the mixer thread to stop.
class EngineLock {
public:
    void lock();
    void unlock();
    bool heldByMe() const { return owner_.load() == std::this_thread::get_id(); }
    // Lets go of every level this thread holds; returns how many.
    int releaseAll();
    void retake(int depth);
    int depth() const { return heldByMe() ? depth_ : 0; }

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};
extern EngineLock gLock;

struct LockGuard {
    LockGuard() { gLock.lock(); }
    ~LockGuard() { gLock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// ---- Workspace -----------------------------------------------------------------
void* wsAlloc(uint32_t size);
void wsFree(void* p);
void wsInit(void* memory, uint32_t size);
int32_t wsPeakPercent();
bool wsOwns(const void* p);

// ---- Tags -------------------------------------------------------------------------
// Tags 0..37 and 128..167, stored by number.
constexpr int kTagSlots = 78;
inline int tagSlot(int tag) { return tag <= 37 ? tag : (tag >= 128 && tag <= 167 ? tag - 90 : -1); }
struct TagSet {
    int32_t value[kTagSlots];
    const uint8_t* address[kTagSlots];  // payload
    uint32_t length[kTagSlots];
    bool present[kTagSlots];
    const uint8_t* blocks[4];  // tag 20
    uint32_t blocklength[4];
    int blockcount;
    // A tag with no slot is never present (the optimiser also sees no index -1).
    bool has(int tag) const {
        const int s = tagSlot(tag);
        return s >= 0 && present[s];
    }
    int32_t get(int tag, int32_t fallback) const { return has(tag) ? value[tagSlot(tag)] : fallback; }
};
enum TagStop { TAGS_END = 0, TAGS_NEXTREGION = 1, TAGS_BAD = -1 };
// What was wrong with refused data, for the warning.
struct Why {
    char text[160] = "";
    void set(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
// Reads one list from p (bounded by end) into t, which is cleared first
// unless `accumulate`.
TagStop readTags(const uint8_t*& p, const uint8_t* end, TagSet& t, bool accumulate, Why& why);

// A region as the engine builds it from its tags (or a stream header).
struct Region {
    uint8_t vello, velhi, keylo, keyhi;
    uint8_t priority, rootkey, segcount, bendrange;
    uint8_t pan, panrange, volume, volrange;
    int32_t finepitch, pitchrange, detune;
    uint8_t effectsend, startlevel, vlfolen, plfolen;
    uint8_t vlforandom, plforandom;
    int16_t plfodepth;
    uint8_t channels, codec;
    uint16_t rate;
    int32_t samplecount, loopstart, loopend;
    uint16_t classflags;
    int32_t tag26;
    const uint8_t* data[4];
    const uint8_t* datalimit;       // the end of the bank or chunk
    const uint8_t* volcurve;        // 128 bytes
    const uint8_t* pitchcurve;      // 128 bytes
    const uint8_t* envelope;        // segcount {ticks, level} pairs, or null for the built-in
    const int8_t* vlfo;
    const int8_t* plfo;
    const uint8_t* stretch[4];
    uint32_t stretchlength[4];
    int16_t azimuth[4];
    const uint8_t* key;             // the region's first tag: the key of its preloaded buffer
};

// Builds a region record from tags, checking every table and data range
// against [base, limit). False (and *why) when the region cannot be played.
bool buildRegion(const TagSet& t, const uint8_t* base, const uint8_t* limit, Region& r, Why& why);
// A stream header (or a bank sample read as one): format, header record and
// the item's sample count. With `copy`, time-stretch payloads are copied into
// the workspace (freed with freeHeaderCopies). False (and why) when unusable.
bool parseHeader(const TagSet& t, SNDFORMAT* format, SNDHEADER* header, int32_t* samples, bool copy, Why& why);
void freeHeaderCopies(SNDHEADER* header);
// Bytes of coded audio for `samples` samples of one channel; -1 when unknown.
int64_t codedBytes(int codec, int64_t samples, bool streamed);
// The most samples `bytes` of one channel's coded audio can give; -1 when
// the codec has no decoder.
int64_t samplesHeld(int codec, int64_t bytes);

// ---- Voices --------------------------------------------------------------------------
struct Voice;
// The operations of a voice's output (software mix or hardware buffer).
// `first` is the first voice of a sound; the operation covers its channels.
struct OutputOps {
    int32_t (*build)(int first, const Region* region);
    int32_t (*play)(int first);
    void (*stop)(int first);
    void (*rate)(int first, uint32_t ratefactor);
    void (*volume)(int first);
    void (*direction)(int first);
    void (*effectsend)(int first, int unit);
    void (*lowpass)(int first, uint32_t hz);
    void (*highpass)(int first, uint32_t hz);
    void (*speed)(int first, uint32_t speed);
    void (*buffering)(int first, int32_t ms);
    int32_t (*position)(int voice);  // samples played, -1 unknown
    int32_t (*finished)(int voice);
    int32_t (*addeffect)(int first, const SNDEFFECT* effect);
    void (*removeeffect)(int first, int32_t key);
};
extern const OutputOps gSoftwareOps;
extern const OutputOps gHardwareOps;

struct Voice {
    int32_t handle;
    int16_t channel[4];
    int16_t sample, bank;
    int32_t samplecount, loopend, loopstart;
    uint16_t azimuth;
    int16_t elevation;
    uint16_t rate;
    uint8_t codec, channels;
    uint16_t classflags;
    uint8_t group, leader;
    int16_t first;
    uint8_t priority;
    uint32_t age;
    int32_t fadestep, fadetarget, volume;
    int32_t envstep, envlevel, envticks;
    uint8_t level, outvolume;
    int16_t panangle;
    int16_t chanazimuth[4];
    uint8_t segcount, segment, regionsend, drylevel;
    uint8_t effectsend[1];
    int16_t computedsend[1];
    uint8_t pitchcontrol, vlfolen, plfolen, vlfophase, plfophase;
    uint8_t state;  // 0 free, 1 playing, 2 finished leader of a playing group
    uint16_t speed;
    const uint8_t* envelope;
    const uint8_t* volcurve;
    const uint8_t* pitchcurve;
    const int8_t* vlfo;
    const int8_t* plfo;
    int16_t plfodepth, bendrange;
    int32_t basepitch;
    uint32_t pitchfactor;  // 0: recompute
    uint32_t pitchscale;
    uint32_t ratefactor;
    uint16_t lowpass, highpass;
    int8_t stream;          // the stream slot of a stream voice, else -1
    // The output.
    const OutputOps* ops;
    void* hw;               // hardware output record
};

struct Bank {
    uint8_t* base;
    uint32_t size;
    bool busy;
};

struct EffectUnit {
    uint16_t kind;
    uint8_t level;
    intptr_t parameter1;
    int32_t parameter2;
};

struct Engine {
    std::atomic<bool> open{false};
    SNDCONFIG config{};
    bool probed = false;
    int32_t probeResult = 0;
    int32_t probeHardware = 0;
    bool probeEax = false;
    int voiceCount = 0;
    bool hardwareClass = false, preloadedClass = false, fedClass = false;
    uint32_t cpuFlags = 1;  // 1 always, 2 SSE, 4 3DNow!
    bool sse = false;

    uint8_t master = 127;
    uint32_t tick = 0;
    void (*tickHooks[kMaxHooks])() = {};
    int tickHookCount = 0;
    void (*serviceHooks[kMaxHooks])() = {};
    int serviceHookCount = 0;

    Voice* voices = nullptr;
    Bank* banks = nullptr;
    int bankSlots = 0;
    int32_t serial = 0;
    int groupCounter = 0;
    RAND6 random{};
    uint8_t pan[256][4] = {};
    int16_t placement[5][4] = {};  // channel azimuths of n-channel samples
    EffectUnit units[2] = {};      // 0 software, 1 hardware
};
extern Engine gSnd;

int32_t randomOffset(int32_t range);
uint32_t centsToFactor(int32_t cents);
// Voice helpers (soundvoice.cpp).
bool validHandle(int32_t handle);
void computeVolume(Voice& v);
void computeRate(Voice& v);
void computeSend(Voice& v, int unit);
void applyVolume(int first);
void applySend(int first, int unit);
void voiceFinished(int voice);  // the output has stopped: free it
void stopSound(int first);      // through its output
int32_t allocateVoices(int start, int end, int count, int priority);
int32_t classMatch(uint16_t configured, uint16_t wanted, int channels);
// The engine tick, 100 per second of mixed output, run by the mixer: tick
// hooks, then each playing sound's LFOs, fade and envelope.
void SND_tick();
int32_t startRegionVoices(const Region& r, const SNDPARAMS& p, int32_t detune, int bank, int sample, int stream);
int16_t panToAngle(int pan);
int nextGroup();

// ---- Banks -------------------------------------------------------------------------------
void unloadAllBanks();

// ---- Output and mixer thread (soundout.cpp) ----------------------------------------------
struct OutputState {
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* ring[4] = {};  // mixed ring, or one per speaker
    IDirectSound3DBuffer* ring3d[4] = {};
    int ringCount = 0;
    bool speakerBuffers = false;
    uint32_t length = 0;  // ring frames
    uint32_t write = 0;
    uint32_t lastCursor = 0;
    uint32_t lead = 0, maxLead = 0;
    uint32_t writtenTotal = 0, cursorTotal = 0;
    uint32_t stillPasses = 0;
    bool emulated = false;
    uint32_t driftPasses = 0, smallestDrift = 0;
    uint32_t passes = 0;
    uint32_t ticksScheduled = 0, framesScheduled = 0, framesToTick = 0;
    bool eaxInUse = false;
    IDirectSoundBuffer* eaxProbeBuffer = nullptr;
    IKsPropertySet* eaxProbeSet = nullptr;
    int32_t eaxEnvironment = 0, eaxDecay = -1, eaxDamping = -1;
    uint32_t minRate = 100, maxRate = 200000;
    bool rateRangeRead = false;
    float* feedScratch[2] = {};
};
extern OutputState gOut;
int32_t SND_probeoutput(int32_t* hardwareBuffers, bool* eax);
int32_t SND_opendevice();
void SND_closedevice();
void mixPass();
// Mixes `frames` into the output pointers (ticks, mixer, notifications).
void mixInto(uint8_t* const* out, uint32_t frames, uint32_t frameStride);
uint32_t outputLatency();

// ---- Software mixer (soundmix.cpp) --------------------------------------------------------
int32_t SND_mixinit(uint32_t rate, int softVoices, int buses, bool interleaved);
void SND_mixshutdown();
void SND_mixrender(uint8_t* const* out, uint32_t frames);
void mixSetQuality(int quality);
int mixRate();
int mixBuses();
float* mixScratch(int n);
// Nodes shared with the hardware rings and the reverb.
SNDNODE* chainInsert(SNDNODE** head, SNDNODE* node);
void chainRemove(SNDNODE** head, SNDNODE* node);
SNDNODE* chainFind(SNDNODE* head, uint16_t key);
void chainFree(SNDNODE** head);
SNDNODE* newResampler(uint16_t key);
void setResamplerStep(SNDNODE* n, uint32_t step);
SNDNODE* newLowpass(uint16_t key, float cutoff, float rate);
SNDNODE* newHighpass(uint16_t key, float cutoff, float rate);
SNDNODE* newTimeStretch(uint16_t key, const uint8_t* data, uint32_t length, int stream);
void setTimeStretchSpeed(SNDNODE* n, uint32_t speed);
// The 9-tap designs: taps[0] the centre, taps[1..4] the pairs.
void designFir(int kind, float c1, float c2, float taps[5]);  // 0 low, 1 high, 2 band
float firProcess(const float taps[5], float history[8], float x);
float taylorSin(double x);
float taylorCos(double x);
// Builds a channel chain's decoder for a region (or stream voice); sets *position.
SNDNODE* newDecoder(const Region& r, int channel, int variant, int voice, int stream, uint16_t key,
                    int32_t (**position)(SNDNODE*));

// ---- Decoders (sounddec.cpp) --------------------------------------------------------------
void decInit();
bool decHas(int codec, int variant);
// Pulls whole one-shot audio of a channel into floats (preloading); false without a decoder.
bool decDecodeAll(const Region& r, float* out, int32_t samples);

// ---- Reverb (soundverb.cpp) ---------------------------------------------------------------
void reverbSetup(int kind, intptr_t description, int32_t size);
void reverbRemove();
void reverbProcess(float* const* buses, int busCount, float* send, int frames);
bool reverbActive();
int reverbKind();
void reverbSent();  // a voice added to the send bus

// ---- Streams (soundstream.cpp) -------------------------------------------------------------
struct BlockFetch {
    const uint8_t* data;
    const uint8_t* limit;
    int32_t count;
    bool continuation;
};
bool streamFetch(int stream, int channel, BlockFetch* out);
void streamConsumed(int stream, int channel, int32_t samples);
void streamDeliver();  // deferred notifications
void closeAllStreams();

// ---- Hardware voices (soundhw.cpp) -------------------------------------------------------------
int32_t hwInit();
void hwShutdown();
int32_t hwPreload(const Region& r);
void hwReleaseRegion(const uint8_t* key);  // null: every region
void hwFeed();
void hwPollFinished();
void hwApplyListener();
int32_t eaxProbe(IDirectSound* ds, bool wanted);
void eaxRelease();
uint32_t directionVector(uint16_t azimuth, int16_t elevation, float* x, float* y, float* z);

// ---- Capture (soundcap.cpp) ---------------------------------------------------------------------
void captureClose();

}  // namespace snd
