// A sound engine that keeps time by the test's clock: sample voices last
// their sample's length, stream items are queued and played one after
// another, fades arrive when the test says. Also a fixture that resets the
// engine and builds banks and tracks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Source/Audio/SoundEngine.h"
#include "Source/Audio/Velto/Velto.h"
#include "Source/Audio/Velto/VeltoState.h"
#include "Source/Audio/Velto/VeltoTestSeam.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"
#include "tools/formats/veltobank.h"

// Two tracks. Track 0: marker 0 -> node 1 (four beats of 2 s, looping);
// column 1 moves it to node 2 at volume 100; column 2 has no transition.
// Track 1: marker 3 (on the next beat) -> node 4 (four beats of 2 s).
// Eight columns.
inline VeltoBankDesc VeltoTwoTrackBank(uint8_t number = 0) {
    VeltoBankDesc d;
    d.bankNumber = number;
    d.rows = 2;
    d.columns = 8;
    d.nodes.resize(5);
    // The last list of a node holds its branches, and the third number of a branch is the next
    // node: 0 leads to 1, 1 to itself, 2 to itself, 3 to 4 and 4 to itself. The second field of
    // the node is its track.
    d.nodes[0] = VeltoNodeDesc{0, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {{0, 127, 1}}};
    d.nodes[1] = VeltoNodeDesc{1, 0, 0, false, 1, 4, 0, 0, 0, 0, 0, {{0, 127, 1}}};
    d.nodes[2] = VeltoNodeDesc{2, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {{0, 127, 2}}};
    d.nodes[3] = VeltoNodeDesc{0, 1, 0, false, 1, 0, 255, 0, 0, 0, 0, {{0, 127, 4}}};
    d.nodes[4] = VeltoNodeDesc{3, 1, 0, false, 1, 4, 0, 0, 0, 0, 0, {{0, 127, 4}}};
    d.transitions = {{100, 1, 2}, {-1, 0, -1}};
    // The last argument is an index into transitions: column 1 uses entry 0, which leads to node
    // 2, and column 2 uses entry 1, whose target of -1 means none.
    d.Set(0, 1, 0, 0);
    d.Set(0, 2, 0, 1);
    // A node's first field counts these from one, and 0 is a marker without sound. Node 1 starts
    // sample 10, node 2 sample 20 and node 4 sample 30.
    d.sounds = {{10, 2000}, {20, 2000}, {30, 2000}};
    return d;
}

// Nothing here moves by itself: a voice remembers when it started and how long it lasts, and its
// remaining time is worked out from sNow when asked. Voices and queued items are kept after they
// end, so the sizes of both containers count everything started so far.
class VeltoSoundEngine : public SoundEngine {
public:
    struct Voice {
        int32_t sample, volume, start, length, rate;
        bool stopped = false;
        int32_t fadeTo = -1;
    };
    struct Queued {
        int32_t request, hold, start;
        std::string file;
    };

    // Static because the music engine takes its clock as a plain function pointer, which carries
    // no object. The constructor sets it back to 1000, so no test sees the time of the one before.
    static inline int32_t sNow = 0;
    static int32_t Clock() { return sNow; }

    VeltoSoundEngine() {
        sNow = 1000;
        SetSoundEngine(this);
        VELTOTEST_setclock(Clock);
    }
    ~VeltoSoundEngine() override {
        // Comes first so that whatever the music engine calls while it resets still finds this
        // sound engine and its clock in place.
        VELTOTEST_reset();
        VELTOTEST_setclock(nullptr);
        SetSoundEngine(nullptr);
    }

    // Copied into each voice by Play, so a change affects later voices only.
    int32_t sampleLength = 500;  // ms of every sample
    std::map<int32_t, Voice> voices;
    std::vector<Queued> queued;
    int32_t nextHandle = 1;
    int32_t streamVolume = 127;
    int32_t streamStops = 0;
    int32_t locks = 0;
    void (*hook)() = nullptr;
    std::map<int32_t, int32_t> loops;  // request -> last loop word set

    const Voice* Last() const { return voices.empty() ? nullptr : &voices.rbegin()->second; }
    int32_t Played() const { return int32_t(voices.size() + queued.size()); }
    // Every fade under way arrives.
    void ArriveFades() {
        // Takes the target as the volume, then sets -1 again, the mark for no fade under way.
        // Streams need no such step, as StreamFade sets their volume at once.
        for (auto& v : voices)
            if (v.second.fadeTo >= 0) v.second.volume = v.second.fadeTo, v.second.fadeTo = -1;
    }

    int32_t Lock() override { return ++locks; }
    int32_t Unlock() override { return --locks; }
    int32_t InitParams(SNDPARAMS* p) override {
        *p = SNDPARAMS{};
        p->volume = 127;
        p->pitchscale = 4096;
        p->speed = 4096;
        return 0;
    }
    int32_t AddBank(int32_t* slot, void*, uint32_t) override { return *slot = 3, 0; }
    int32_t UnloadBank(int32_t) override { return 0; }
    int32_t Play(int32_t, int32_t sample, const SNDPARAMS* p) override {
        // A negative sample uses up no handle and leaves no voice, so Played does not count it.
        if (sample < 0) return SNDERR_BADHANDLE;
        const int32_t h = nextHandle++;
        voices[h] = Voice{sample, p->volume, sNow, sampleLength, p->pitchscale};
        return h;
    }
    int32_t Stop(int32_t h) override { return voices.count(h) ? (voices[h].stopped = true, 0) : SNDERR_BADHANDLE; }
    int32_t SetVolume(int32_t h, int32_t v) override { return voices.count(h) ? (voices[h].volume = v, 0) : -8; }
    int32_t GetVolume(int32_t h) override { return voices.count(h) ? voices[h].volume : SNDERR_BADHANDLE; }
    int32_t Fade(int32_t h, int32_t, int32_t v) override { return voices.count(h) ? (voices[h].fadeTo = v, 0) : -8; }
    int32_t SetRateScale(int32_t h, int32_t s) override { return voices.count(h) ? (voices[h].rate = s, 0) : -8; }
    int32_t TimeLeft(int32_t h) override {
        if (!voices.count(h)) return SNDERR_BADHANDLE;
        const Voice& v = voices[h];
        // Milliseconds become hundredths of a second, rounded down: started at 1000 with length
        // 500, a voice has (1500 - 1200) / 10 = 30 left at 1200. The 64-bit sum cannot overflow,
        // and a voice past its end gives 0 instead of a negative time.
        return v.stopped ? 0 : int32_t(std::max<int64_t>(0, int64_t(v.start) + v.length - sNow) / 10);
    }
    int32_t DecodeSample(int32_t, int32_t, SNDFORMAT* f, SNDHEADER*, SNDLAYOUT* l) override {
        // At 1000 samples a second the sample count equals the length in milliseconds, so this
        // agrees with the length Play gives a voice.
        f->rate = 1000;
        l->samplecount = sampleLength;
        return 0;
    }
    // Holds a single hook, and a second call replaces the first. RemoveTickHook clears it only
    // when given the same function, so a null hook means the engine has let go of it.
    int32_t AddTickHook(void (*h)()) override { return hook = h, 0; }
    int32_t RemoveTickHook(void (*h)()) override { return hook == h ? (hook = nullptr, 0) : -8; }
    int32_t StreamMemSize(int32_t items, int32_t blocks) override { return items * 64 + blocks; }
    int32_t StreamOpen(const SNDPARAMS*, int32_t, int32_t, void*, int32_t) override { return 0x40; }
    int32_t StreamClose(int32_t) override { return 0; }
    int32_t StreamQueueFile(int32_t, int32_t hold, const char* name, int32_t start) override {
        // Taken before the push, so the first item is 0x100 and the next 0x101.
        const int32_t r = 0x100 + int32_t(queued.size());
        queued.push_back(Queued{r, hold, start, name});
        return r;
    }
    int32_t StreamStop(int32_t) override { return ++streamStops, 0; }
    int32_t StreamVolume(int32_t, int32_t v) override { return streamVolume = v, 0; }
    int32_t StreamFade(int32_t, int32_t, int32_t v) override { return streamVolume = v, 0; }
    int32_t StreamStatus(int32_t) override { return streamVolume; }
    int32_t StreamRateScale(int32_t, int32_t) override { return 0; }
    int32_t StreamPosition(int32_t, SNDSTREAMPOS* p) override {
        *p = SNDSTREAMPOS{0, -1, 0};
        return 0;
    }
    int32_t StreamItemInfo(int32_t, SNDITEMINFO* i) override {
        *i = SNDITEMINFO{3, 0, 0, 0};
        return 0;
    }
    int32_t SetItemLoops(int32_t item, int32_t n) override { return loops[item] = n, 0; }
};

class VeltoTest : public ::testing::Test {
protected:
    using Track = velto::Track;
    // The heap has to exist before AddSampleTrack calls MEM_alloc.
    void SetUp() override { EnsureGameHeap(); }

    // Keeps the bank bytes alive for the engine.
    int32_t AddBank(const VeltoBankDesc& d) {
        banks.push_back(WriteVeltoBank(d));
        return VELTO_addbank(banks.back().data(), int32_t(banks.back().size()));
    }
    // A sample track on the bank with `key` (the bank memory is the engine's).
    int32_t AddSampleTrack(int32_t key, int32_t index, int32_t length, const char* file = "music.bnk") {
        const int32_t size = VELTO_tracksize(4, 0);
        // Each track gets a block of its own. When memory grows, the inner vectors are moved but
        // their buffers stay where they are, so addresses given to earlier tracks still hold.
        memory.emplace_back(size_t(size) + 16);
        void* bank = MEM_alloc("test bank", 64, 0);
        const int32_t r = VELTO_addtrackmem(key, index, file, length, nullptr, 4, 0, memory.back().data(), size, bank);
        if (r < 0) MEM_free(bank);  // the engine owns it only once the track is made
        return r;
    }
    // A stream track (the item queues the file's stretches).
    int32_t AddStreamTrack(int32_t key, int32_t index, int32_t length) {
        const int32_t size = VELTO_tracksize(4, 4096);
        memory.emplace_back(size_t(size) + 16);
        return VELTO_addtrack(key, index, "music.str", length, nullptr, 4, 4096, memory.back().data(), size);
    }
    // Moves the clock alone; the music engine acts on the new time when a test calls
    // VELTOTEST_tasktick.
    void AdvanceTime(int32_t ms) { VeltoSoundEngine::sNow += ms; }
    static Track* TrackOf(int32_t key) { return static_cast<Track*>(VELTO_gettrack(key)); }

    VeltoSoundEngine snd;
    std::vector<Bytes> banks;
    std::vector<std::vector<uint8_t>> memory;
};
