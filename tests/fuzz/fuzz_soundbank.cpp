// Arbitrary bytes as a sound bank: whatever the engine registers must play,
// mix and decode without reading outside the bytes given. The engine runs
// on the null output with the mixer driven here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"

namespace {

void quiet(const char*, ...) {}

void openOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    dsound::UseNull();
    SNDTEST_manualmixer(1);
    static std::vector<uint8_t> workspace(2 << 20);
    SNDCONFIG c;
    SND_getconfig(&c);
    c.softvoices = 8;
    SND_setconfig(&c);
    SND_open(workspace.data(), int32_t(workspace.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    openOnce();
    // The bank in a block of exactly its size, so any overrun shows.
    std::vector<uint8_t> bank(data, data + size);
    int32_t slot = -1;
    if (SND_addbank(&slot, bank.data(), uint32_t(bank.size())) != 8) return 0;
    const uint16_t count = size >= 8 ? uint16_t(data[6] | data[7] << 8) : 0;
    SNDPARAMS p;
    SND_initparams(&p);
    std::vector<int16_t> out(2 * 512);
    for (int s = 0; s < count && s < 8; ++s) {
        SNDFORMAT f;
        SNDHEADER h;
        SNDLAYOUT l;
        SND_decodesample(slot, s, &f, &h, &l);
        for (int note : {0, 60, 127}) {
            p.note = uint8_t(note);
            const int32_t handle = SND_play(slot, s, &p);
            if (handle >= 0) SND_setratescale(handle, 3000 + 700 * s);
        }
        SNDTEST_render(out.data(), 512);
        for (int t = 0; t < 3; ++t) SNDTEST_tick();
        SNDTEST_render(out.data(), 300);
    }
    SND_stopall();
    SNDTEST_render(out.data(), 64);
    SND_unloadbank(slot);
    return 0;
}
