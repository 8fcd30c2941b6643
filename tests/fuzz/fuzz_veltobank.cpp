// Arbitrary bytes as an interactive-music bank: registration must refuse
// what it cannot hold, and walking the graph, posting every column and
// jumping to every node must stay inside the data and never hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Audio/SoundEngine.h"
#include "Source/Audio/Velto/Velto.h"
#include "Source/Audio/Velto/VeltoTestSeam.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"

namespace {

// Test time in milliseconds. It moves only in Ticks, so a given input runs the same way each time.
int32_t gNow = 0;
int32_t Clock() { return gNow; }

// Voices last 300 ms; streams report nothing queued.
class QuietEngine : public SoundEngine {
public:
    int32_t Lock() override { return 0; }
    int32_t Unlock() override { return 0; }
    // The comma expressions here and below fill the output first and then return their last
    // operand, 0.
    int32_t InitParams(SNDPARAMS* p) override { return *p = SNDPARAMS{}, p->volume = 127, p->pitchscale = 4096, 0; }
    int32_t AddBank(int32_t* slot, void*, uint32_t) override { return *slot = 1, 0; }
    int32_t UnloadBank(int32_t) override { return 0; }
    // A negative sample is refused with -8. Only the latest start time is kept, so TimeLeft
    // answers for the newest voice whichever handle it is given.
    int32_t Play(int32_t, int32_t sample, const SNDPARAMS*) override {
        if (sample < 0) return -8;
        started = gNow;
        return ++voice;
    }
    int32_t Stop(int32_t) override { return 0; }
    int32_t SetVolume(int32_t, int32_t) override { return 0; }
    int32_t GetVolume(int32_t) override { return 100; }
    int32_t Fade(int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetRateScale(int32_t, int32_t) override { return 0; }
    // The rest of the 300 ms in steps of 10 ms: 70 ms after the start it is 23, and from 291 ms on
    // it is 0.
    int32_t TimeLeft(int32_t) override { return gNow - started < 300 ? (300 - (gNow - started)) / 10 : 0; }
    int32_t DecodeSample(int32_t, int32_t, SNDFORMAT* f, SNDHEADER*, SNDLAYOUT* l) override {
        // 300 samples at a rate of 1000 last 300 ms, the same length that TimeLeft counts down.
        f->rate = 1000;
        l->samplecount = 300;
        return 0;
    }
    int32_t AddTickHook(void (*)()) override { return 0; }
    int32_t RemoveTickHook(void (*)()) override { return 0; }
    int32_t StreamMemSize(int32_t items, int32_t blocks) override { return items * 16 + blocks; }
    int32_t StreamOpen(const SNDPARAMS*, int32_t, int32_t, void*, int32_t) override { return 0x40; }
    int32_t StreamClose(int32_t) override { return 0; }
    // Shares its counter with Play, so a queued file and a voice never get the same number.
    int32_t StreamQueueFile(int32_t, int32_t, const char*, int32_t) override { return ++voice; }
    int32_t StreamStop(int32_t) override { return 0; }
    int32_t StreamVolume(int32_t, int32_t) override { return 0; }
    int32_t StreamFade(int32_t, int32_t, int32_t) override { return 0; }
    int32_t StreamStatus(int32_t) override { return 100; }
    int32_t StreamRateScale(int32_t, int32_t) override { return 0; }
    int32_t StreamPosition(int32_t, SNDSTREAMPOS* p) override { return *p = SNDSTREAMPOS{0, -1, 0}, 0; }
    int32_t StreamItemInfo(int32_t, SNDITEMINFO* i) override { return *i = SNDITEMINFO{3, 0, 0, 0}, 0; }
    int32_t SetItemLoops(int32_t, int32_t) override { return 0; }
    int32_t voice = 0, started = 0;
};

void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
        // Each round is 7 ms, so 40 rounds pass 280 ms; the task tick runs before the sound tick.
        gNow += 7;
        VELTOTEST_tasktick();
        VELTOTEST_soundtick();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietEngine engine;
    static const bool ready = [] {
        EnsureGameHeap();
        SetSoundEngine(&engine);
        VELTOTEST_setclock(Clock);
        return true;
    }();
    (void)ready;
    // A refused bank returns early below without a reset, so every input starts with one.
    VELTOTEST_reset();
    gNow = 1000;
    // An exact-size copy, so a read past the bank is caught.
    std::vector<uint8_t> bank(data, data + size);
    const int32_t number = VELTO_addbank(bank.data(), int32_t(size));
    if (number < 0) return 0;
    // The bank number picks one bit above the low 24: bank 0 gives 0x11000000 and bank 2 gives
    // 0x14000000. The low bits stay clear for the calls that add 1 or 0xF.
    const int32_t key = int32_t(0x10000000u | (0x1000000u << number));
    std::vector<std::vector<uint8_t>> memory;
    for (int32_t t = 0; t < 4; ++t) {
        const int32_t stream = t == 3 ? 1024 : 0;
        const int32_t bytes = VELTO_tracksize(4, stream);
        // When the outer vector grows, the inner ones are moved with their storage, so the
        // addresses given to the engine stay valid.
        memory.emplace_back(size_t(bytes));
        // Track 3 streams and gets no bank memory. A block is freed here only if adding its track
        // fails; otherwise the engine keeps it.
        void* bankMemory = stream ? nullptr : MEM_alloc("fuzz bank", 32, 0);
        if (VELTO_addtrackmem(key, t, "music", t & 1 ? 100 : 20, nullptr, 4, stream, memory.back().data(), bytes,
                              bankMemory) < 0 &&
            bankMemory)
            MEM_free(bankMemory);
    }
    // The node count is read from bytes 18 and 19, low byte first, so shorter banks count as
    // having none.
    const int32_t nodes = size >= 20 ? (bank[18] | bank[19] << 8) : 0;
    for (int32_t n = 0; n < nodes && n < 24; ++n) {
        VELTO_jump(key | 0xF, n, n & 1);
        Ticks(3);
    }
    for (int32_t c = 0; c < 8; ++c) {
        VELTO_setcontrol(key, c * 17);
        // The event word has the column in its low byte and the bank number above it: column 3 of
        // bank 2 is 0x203.
        VELTO_post(key | 0xF, c | number << 8, c * 9 + 1);
        Ticks(40);
        VELTOPOSITION pos;
        VELTO_getposition(key | 1, &pos);
    }
    VELTO_post(key | 0xF, number << 8, -1);
    VELTO_fade(key | 0xF, 0, 100);
    Ticks(20);
    // Transitions and beats are asked for only while a bank is selected, and selecting 0 ends
    // that.
    if (VELTO_selectbank(key)) {
        VELTOTRANSITION e;
        for (int32_t c = 0; c < 8; ++c)
            for (int32_t t = 0; t < 4; ++t) VELTO_gettransition(c, t, &e);
        int32_t beat = 0;
        for (int32_t t = 0; t < 4; ++t) VELTO_beatposition(t, &beat);
        VELTO_selectbank(0);
    }
    // The engine must let go of the bank and the track memory before the vectors that hold them
    // are destroyed on return.
    VELTOTEST_reset();
    return 0;
}
