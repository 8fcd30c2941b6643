// The engine sound's mixer: table checks, the per-tick input and the layer
// voices. Stands only on the sound engine, so the thread checks can build it
// alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/EngineSoundTestSeam.h"
#include "nixa/sound.h"
#include "platform/littleendian.h"

namespace EngineAudio {

// Cross-fades read it twice, at k for the rising side and at 127 - k for the falling side, so an
// index must stay within 0..127; ApplyVoiceInput clamps blend and mix to that range.
const uint8_t kFadeTable[128] = {
    0,   3,   7,   10,  13,  16,  19,  22,  24,  27,  29,  31,  33,  35,  37,  39,  41,  43,  45,  46,  48,  50,
    51,  53,  54,  55,  57,  58,  60,  61,  62,  63,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  79,  80,  81,  82,  83,  84,  84,  85,  86,  87,  88,  88,  89,  90,  91,  91,  92,  93,  94,  94,
    95,  96,  96,  97,  98,  98,  99,  100, 100, 101, 101, 102, 103, 103, 104, 104, 105, 106, 106, 107, 107, 108,
    108, 109, 109, 110, 110, 111, 111, 112, 112, 113, 113, 114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119,
    119, 119, 120, 120, 121, 121, 122, 122, 122, 123, 123, 124, 124, 125, 125, 125, 126, 127};

namespace {

// Read and changed under SoundLock, because the tick hook and the game thread both reach it. A
// player exists exactly while its voice pointer is not null.
struct State {
    PlayerEngine players[kPlayers];
    int32_t localPlayers = 1;
    int32_t audioMode = 0;
};
State gState;

// RAII for the sound engine's lock (recursive: the tick hook runs inside it).
struct SoundLock {
    SoundLock() { SND_lock(); }
    ~SoundLock() { SND_unlock(); }
    // A copy would release the lock a second time when destroyed.
    SoundLock(const SoundLock&) = delete;
    SoundLock& operator=(const SoundLock&) = delete;
};


// T[i] = 256 (2^(i/256) - 1), rounded up: the fraction of an octave in 256ths.
struct OctaveTable {
    uint8_t t[256];
    OctaveTable() {
        // The largest entry, at i = 255, is 255, so each value fits its byte.
        for (int i = 0; i < 256; ++i) t[i] = uint8_t(std::ceil(256.0 * (std::exp2(i / 256.0) - 1.0)));
    }
};
// Built once at startup and constant afterwards, so CentsToRatio needs no lock.
const OctaveTable kOctave;

// The handle is reset so that a second call does nothing and a later update can start the voice
// anew.
void stopVoice(LayerVoice& v) {
    if (v.handle >= 0) SND_stop(v.handle);
    v.handle = -1;
}

// Starts the voice silent; a later updateVoice brings it to its level. The fields record what was
// sent, because updateVoice compares against them. If the sound engine gives no handle, the voice
// stays at -1 and a later tick tries again.
void startVoice(LayerVoice& v, int32_t bank, uint16_t azimuth, uint16_t rate) {
    SNDPARAMS p;
    SND_initparams(&p);
    p.volume = 0;
    p.azimuth = azimuth;
    p.elevation = 0;
    p.pitchscale = rate;
    const int32_t handle = SND_play(bank, 0, &p);
    v.volume = 0;
    v.pan = 64;
    v.azimuth = azimuth;
    v.rate = rate;
    v.handle = handle >= 0 ? handle : -1;
    if (v.handle >= 0) SND_seteffectlevel(v.handle, 0, 127);
}

// Sends only what changed since the last update.
void updateVoice(LayerVoice& v, int32_t volume, uint16_t azimuth, uint16_t rate) {
    // Passes over a voice that is not playing, such as the second one of a layer in mono.
    if (v.handle < 0) return;
    const uint8_t vol = uint8_t(std::clamp(volume, 0, 127));
    if (vol != v.volume) {
        SND_setvolume(v.handle, vol);
        v.volume = vol;
    }
    if (azimuth != v.azimuth) {
        SND_setdirection(v.handle, azimuth, 0);
        v.azimuth = azimuth;
    }
    if (rate != v.rate) {
        SND_setratescale(v.handle, rate);
        v.rate = rate;
    }
}

void stopAllVoices(EngineVoice& r) {
    for (int c = 0; c < kLayers; ++c) {
        stopVoice(r.voiceA[c]);
        stopVoice(r.voiceB[c]);
    }
}

// Forgets the handles without stopping anything, so it is only fit for a record whose voices have
// never been started.
void clearVoices(EngineVoice& r) {
    for (int c = 0; c < kLayers; ++c) {
        r.voiceA[c] = LayerVoice{0, 0, 0, 0, -1};
        r.voiceB[c] = LayerVoice{0, 0, 0, 0, -1};
        r.startDelay[c] = 0;
    }
}

bool goodPlayer(int player) { return player >= 0 && player < kPlayers; }

}  // namespace

PlayerEngine::PlayerEngine() {
    // Empty is -1 because the code treats 0 as a valid bank handle.
    for (PatchSlot& s : slots) s = PatchSlot{-1, kEngineSet, nullptr, 0};
}

// Works on a local table and copies it out only after each layer has passed, so a refused file
// leaves *out empty. The result points into data, which must outlive it. The offsets in the file
// are not rewritten, so checking the same bytes twice gives the same result.
bool PrepareEngineTable(uint8_t* data, int32_t size, EngineTable* out, char* why, size_t whyLength) {
    *out = EngineTable{};
    // The slot bytes (32..39) and the curve offsets (296..327) lie inside this size, so the loop
    // can read them without further checks.
    if (!data || size < kTableHeaderSize) {
        snprintf(why, whyLength, "%d bytes cannot hold the %d-byte table header", size, kTableHeaderSize);
        return false;
    }
    EngineTable t;
    t.data = data;
    t.size = size;
    for (int i = 0; i < kTableLayers; ++i) {
        // Read as signed, so a byte of 0xFF becomes -1 and the layer is left without a patch.
        const int8_t slot = int8_t(data[kTableSlotsAt + i]);
        if (slot < 0) continue;
        if (slot >= kPatchSlots) {
            snprintf(why, whyLength, "layer %d names patch slot %d of %d", i, slot, kPatchSlots);
            return false;
        }
        // Each offset counts from its own position.
        const int32_t at = kTableCurvesAt + 4 * i;
        // For layer 2 the offset is read at 304, and a stored 100 leads to byte 404. The 64-bit
        // sum keeps a huge offset from wrapping into the valid range.
        const int64_t target = int64_t(at) + le::I32(data + at);
        if (target < 0 || target >= size) {
            snprintf(why, whyLength, "layer %d's level curve at %lld lies outside the table's %d bytes", i,
                     static_cast<long long>(target), size);
            return false;
        }
        t.slot[i] = slot;
        t.curveAt[i] = int32_t(target);
        // Runs to the end of the file, not to the end of the curve. It is at least 1, which
        // UpdatePlayer relies on when it clamps its index to length - 1.
        t.curveLength[i] = int32_t(size - target);
    }
    // The offsets are kept beside the file; the flag records the file as done.
    data[kTableRelocatedFlagAt] = 1;
    *out = t;
    return true;
}

bool CheckRpmTable(const uint8_t* data, int32_t size, char* why, size_t whyLength) {
    if (data && size >= kTableHeaderSize) return true;
    snprintf(why, whyLength, "%d bytes cannot hold the %d-byte table header", size, kTableHeaderSize);
    return false;
}

// Splits the pitch into whole octaves, done as shifts of 4096, and a remainder looked up in
// kOctave. For 1500 cents, one octave makes m 8192, the remaining 300 give i = 63 with table value
// 48, and 8192 * 304 >> 8 = 9728, about 2.375 times unity.
int32_t CentsToRatio(int32_t cents) {
    int64_t m = 4096;
    if (cents >= 1200) {
        // Far beyond any rate the voices take: stop doubling there.
        const int32_t octaves = std::min(cents / 1200, 24);
        cents %= 1200;
        m <<= octaves;
    } else if (cents <= -1200) {
        // Brings the remainder into -1199..0: -1300 gives k = 1, a remainder of -100 and m = 2048.
        // From k = 13 on, the shift would leave nothing of 4096, and a very large k would not be a
        // valid shift count.
        const int32_t k = (-1200 - cents) / 1200 + 1;
        cents += 1200 * k;
        m = k >= 13 ? 0 : m >> k;
    }
    // The factor is 256/1200 in 16.16 fixed point and turns cents into table steps. The shift
    // rounds down, so a negative remainder gives -256..-1.
    const int32_t i = (cents * 13981) >> 16;
    int64_t ratio;
    // A negative step is looked up one octave higher, at 256 + i, and the extra bit in the second
    // shift takes that octave off again. Both forms keep the index within 0..255.
    if (i >= 0) ratio = (m * (kOctave.t[i] + 256)) >> 8;
    else ratio = (m * (kOctave.t[256 + i] + 256)) >> 9;
    return int32_t(std::min<int64_t>(ratio, INT32_MAX));
}

void SetMixSettings(int32_t players, int32_t audioMode) {
    SoundLock lock;
    gState.localPlayers = players;
    gState.audioMode = audioMode;
}

void ApplyVoiceInput(int player, const VoiceInput& in) {
    if (!goodPlayer(player)) return;
    SoundLock lock;
    EngineVoice* r = gState.players[player].voice;
    if (!r) return;
    r->rpmIndexInput = int16_t(std::clamp(in.rpmIndex, int32_t(INT16_MIN), int32_t(INT16_MAX)));
    // Converts from 65536 = 1.0 to 4096 = 1.0, capped just below 16 times.
    r->pitchScale = uint16_t(std::clamp(in.pitchScale / 16, 0, 0xFFFF));
    int32_t blend = std::clamp(in.blend, 0, 127);
    // Stretches the top so that full load is reached from 124 on (124 + 3 = 127); the next line
    // drops values below 4 to 0, which silences the load layers completely.
    blend = std::min(blend + blend / 32, 127);
    r->blend = blend < 4 ? 0 : blend;
    int32_t mix;
    if (in.replayPlayback && in.flag) {
        // Negative values move the mix half as far as positive ones: 20480 gives 44 + 20 = 64, and
        // -20480 gives 44 - 10 = 34.
        mix = (in.extra < 0 ? in.extra >> 11 : in.extra >> 10) + kDefaultMix;
        r->azimuth = uint16_t(in.azimuth);
    } else if (in.replayPlayback) {
        mix = kDefaultMix;
        r->azimuth = 0;
    } else {
        mix = in.cameraType == kBumperCamera ? r->insideMix : r->outsideMix;
        r->azimuth = uint16_t(in.azimuth);
    }
    r->spread = 0x3FFF;
    // A far negative extra or a negative mix from the car table would wrap the byte.
    r->mix = uint8_t(std::clamp(mix, 0, 127));
    r->volume = std::clamp(in.volume, 0, 127);
}

// On true the mixer owns the blocks and banks that the engine points to, and the caller must not
// free them. On false they remain the caller's.
bool InstallPlayer(int player, const PlayerEngine& engine) {
    if (!goodPlayer(player) || !engine.voice) return false;
    SoundLock lock;
    PlayerEngine& p = gState.players[player];
    if (p.voice) return false;
    p = engine;
    EngineVoice& r = *p.voice;
    int count = 0;
    if (p.hasCoast && p.hasLoad)
        for (int c = 0; c < kLayers; ++c) {
            const EngineTable& t = c < kTableLayers ? p.coast : p.load;
            // Ends as the highest used layer plus one, so unused layers may lie below it and
            // UpdatePlayer skips them. Without both tables it stays 0 and no layer plays.
            if (t.slot[c % kTableLayers] >= 0) count = c + 1;
        }
    r.layerCount = uint8_t(count);
    // Needed even for a zeroed record, because a handle of 0 would pass for a playing voice.
    clearVoices(r);
    return true;
}

bool RemovePlayer(int player, PlayerEngine* out) {
    if (!goodPlayer(player)) return false;
    SoundLock lock;
    PlayerEngine& p = gState.players[player];
    if (!p.voice) return false;
    p.voice->volume = 0;
    // The voices must stop before the caller gets the engine, since it unloads the banks they play
    // from.
    stopAllVoices(*p.voice);
    *out = p;
    p = PlayerEngine();
    return true;
}

bool HasPlayer(int player) {
    if (!goodPlayer(player)) return false;
    SoundLock lock;
    return gState.players[player].voice != nullptr;
}

// Only sets the level; the next UpdatePlayer stops the voices, and the next ApplyVoiceInput sets a
// volume again.
void SilencePlayer(int player) {
    if (!goodPlayer(player)) return;
    SoundLock lock;
    if (EngineVoice* r = gState.players[player].voice) r->volume = 0;
}

// For each layer works out a rate from the RPM index and a level from the curve and the fades,
// then starts, updates or stops its voices. The lock is held throughout, so input and removal
// cannot change the record midway.
void UpdatePlayer(int player) {
    if (!goodPlayer(player)) return;
    SoundLock lock;
    PlayerEngine& p = gState.players[player];
    EngineVoice* rp = p.voice;
    if (!rp) return;
    EngineVoice& r = *rp;
    r.rpmIndexPitch = r.rpmIndexCurve = r.rpmIndexInput;
    const int layers = std::min<int>(r.layerCount, kLayers);
    for (int c = 0; c < layers; ++c) {
        const EngineTable& t = c < kTableLayers ? p.coast : p.load;
        const int e = c % kTableLayers;
        const int8_t s = t.slot[e];
        if (s < 0 || s >= kPatchSlots) continue;
        const PatchSlot& slot = p.slots[s];
        if (slot.bank < 0) continue;

        // The curve's index is held to the bytes the table has.
        const int32_t index = std::clamp<int32_t>(r.rpmIndexCurve, 0, t.curveLength[e] - 1);
        const int32_t level = int8_t(t.data[t.curveAt[e] + index]);

        // The index scaled from 0..440 to 0..127.
        const uint8_t k = uint8_t(int32_t(double(r.rpmIndexPitch) * 0.0022727272 * 127.0));
        // Wide: the car table's range and offset are read from a file.
        const int64_t wide = ((int64_t(k) - 64) * r.pitchRange >> 6) + slot.reserved + r.pitchOffset;
        // k = 64 is the neutral point: with a pitchRange of 1200, k = 96 gives 32 * 1200 >> 6 =
        // 600 cents before the offsets are added.
        const int32_t cents = int32_t(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
        const int64_t ratio = CentsToRatio(cents);
        // Both factors have 4096 as unity, so the shift by 12 restores that scale; the product can
        // exceed 32 bits.
        const uint16_t rate = uint16_t(std::clamp<int64_t>((ratio * r.pitchScale) >> 12, 0, 0xFFFF));

        const int32_t blendFade = c < kTableLayers ? kFadeTable[127 - r.blend] : kFadeTable[r.blend];
        // With volume 100, level 127 and a full fade this gives 99, then 98. The later 5/4 gain
        // makes it 122, and a full mix fade leaves 121.
        const int32_t v = ((r.volume * level >> 7) * blendFade) >> 7;
        LayerVoice& a = r.voiceA[c];
        LayerVoice& b = r.voiceB[c];
        // Tested before the mix fade, so a layer silenced only by the camera mix keeps its voices
        // running at volume 0 and need not restart when the view changes.
        if (v == 0) {
            stopVoice(a);
            stopVoice(b);
            continue;
        }
        const int32_t mixFade = slot.kind == kExhaustSet ? kFadeTable[r.mix] : kFadeTable[127 - r.mix];
        const int32_t volume = std::min(v * 5 / 4, 127) * mixFade >> 7;

        // A single local player gets two voices per layer, one on each side of the azimuth;
        // otherwise a layer has one voice at the azimuth itself.
        if (gState.localPlayers == 1) {
            const bool mono = gState.audioMode == 2;
            // The casts wrap around the 16-bit range: an azimuth of 0 puts this voice at 0xC001
            // and the other at 0x3FFF.
            const uint16_t azA = uint16_t(r.azimuth - r.spread);
            const uint16_t azB = uint16_t(r.azimuth + r.spread);
            // Outside mono the second voice starts two ticks after the first: the first tick sets
            // the delay to 2, the second lowers it to 1, and the third reaches 0 and starts it.
            // Volumes are not sent until both play, so the pair rises from silence together.
            if ((b.handle < 0 && !mono) || (a.handle < 0 && mono)) {
                if (a.handle < 0) {
                    startVoice(a, slot.bank, azA, rate);
                    r.startDelay[c] = 2;
                } else if (r.startDelay[c] > 0) {
                    --r.startDelay[c];
                }
                if (b.handle < 0 && r.startDelay[c] == 0 && !mono) startVoice(b, slot.bank, azB, rate);
            } else {
                updateVoice(a, volume, azA, rate);
                updateVoice(b, volume, azB, rate);
            }
        } else if (a.handle < 0) {
            startVoice(a, slot.bank, r.azimuth, rate);
        } else {
            updateVoice(a, volume, r.azimuth, rate);
        }
    }
}

// Runs as the sound engine's tick hook; players without an engine are passed over inside
// UpdatePlayer.
void UpdateAll() {
    for (int p = 0; p < kPlayers; ++p) UpdatePlayer(p);
}

}  // namespace EngineAudio

// Takes no lock, and the pointer is good only until the player's engine is released.
const EngineAudio::EngineVoice* EngineAudioTest_Voice(int player) {
    if (player < 0 || player >= EngineAudio::kPlayers) return nullptr;
    return EngineAudio::gState.players[player].voice;
}
