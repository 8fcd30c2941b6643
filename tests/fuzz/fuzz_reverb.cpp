// Arbitrary bytes as a software reverb description ("softvrb%d.fx"): whatever
// the engine installs must run on a sound sent to it without reading outside
// the bytes given. The engine runs on the null output with the mixer driven
// here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tools/formats/sound.h"

namespace {

void quiet(const char*, ...) {}

int32_t openOnce() {
    static int32_t slot = -1;
    static bool done = false;
    if (done) return slot;
    done = true;
    dsound::UseNull();
    SNDTEST_manualmixer(1);
    static std::vector<uint8_t> workspace(2 << 20);
    SNDCONFIG c;
    SND_getconfig(&c);
    c.softvoices = 4;
    SND_setconfig(&c);
    SND_open(workspace.data(), int32_t(workspace.size()));
    // A looping tone with the region's full effect send.
    std::vector<int16_t> tone(2000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 50) * 400 - 10000);
    SoundRegion r = SoundSimpleRegion(tone, SNDCODEC_PCM16, 22050, 1, 1999);
    r.tags.push_back(SoundNumber(19, 127));
    static const Bytes bank = BuildSoundBank({SoundSample{{r}}});
    SND_addbank(&slot, const_cast<uint8_t*>(bank.data()), uint32_t(bank.size()));
    return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    const int32_t slot = openOnce();
    // The description in a block of exactly its size, so any overrun shows.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) memcpy(block.get(), data, size);
    SND_seteffect(0x10, 127, 1, reinterpret_cast<intptr_t>(block.get()), int32_t(size));
    SNDPARAMS p;
    SND_initparams(&p);
    const int32_t handle = SND_play(slot, 0, &p);
    std::vector<int16_t> out(2 * 1024);
    for (int pass = 0; pass < 3; ++pass) SNDTEST_render(out.data(), 1024);
    if (handle >= 0) SND_stop(handle);
    SNDTEST_render(out.data(), 256);
    // Removed before its bytes go.
    SND_seteffect(0x10, 0, 0, -1, -1);
    return 0;
}
