// Arbitrary bytes as an engine table (coast, load and RPM): whatever the
// checks accept must mix over every RPM index without reading outside the
// bytes given. The sound engine runs on the null output with the mixer
// driven here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/Game_Objects/car/EngineSound.h"
#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tools/formats/enginesound.h"

namespace {

void quiet(const char*, ...) {}

int32_t openOnce() {
    static int32_t bank = -1;
    static bool done = false;
    if (done) return bank;
    done = true;
    dsound::UseNull();
    SNDTEST_manualmixer(1);
    static std::vector<uint8_t> workspace(2 << 20);
    SNDCONFIG c;
    SND_getconfig(&c);
    c.softvoices = 40;
    SND_setconfig(&c);
    SND_open(workspace.data(), int32_t(workspace.size()));
    static Bytes data = BuildEngineBank(EngineTone(200, 4, 3, 0.1));
    SND_addbank(&bank, data.data(), uint32_t(data.size()));
    return bank;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace EngineAudio;
    PRINT_messagehook = quiet;
    const int32_t bank = openOnce();
    if (size > (1u << 20)) return 0;
    // Each table in a block of exactly its size, so any overrun shows.
    std::vector<uint8_t> coast(data, data + size), load(data, data + size);
    char why[160];
    CheckRpmTable(coast.data(), int32_t(coast.size()), why, sizeof why);
    PlayerEngine e;
    if (!PrepareEngineTable(coast.data(), int32_t(coast.size()), &e.coast, why, sizeof why)) return 0;
    if (!PrepareEngineTable(load.data(), int32_t(load.size()), &e.load, why, sizeof why)) return 0;
    e.hasCoast = e.hasLoad = true;
    for (int s = 0; s < kPatchSlots; ++s) e.slots[s] = PatchSlot{bank, s & 1, nullptr, 0};
    EngineVoice record;
    memset(&record, 0, sizeof record);
    record.pitchRange = size > 0 ? int32_t(data[0]) * 40 : 0;
    record.pitchOffset = size > 1 ? int32_t(int8_t(data[1])) * 50 : 0;
    record.insideMix = record.outsideMix = kDefaultMix;
    e.voice = &record;
    SetMixSettings(size > 2 && (data[2] & 1) ? 2 : 1, size > 2 && (data[2] & 2) ? 2 : 0);
    if (!InstallPlayer(0, e)) return 0;
    for (int32_t index : {-40000, -1, 0, 32, 200, 437, 439, 440, 1000, 40000}) {
        VoiceInput in;
        in.volume = 127;
        in.rpmIndex = index;
        in.blend = index & 127;
        in.pitchScale = 65536 + index;
        in.extra = index * 64;
        in.flag = index & 1;
        in.replayPlayback = (index & 2) != 0;
        ApplyVoiceInput(0, in);
        for (int n = 0; n < 3; ++n) UpdatePlayer(0);
    }
    std::vector<int16_t> out(2 * 256);
    SNDTEST_render(out.data(), 256);
    PlayerEngine gone;
    RemovePlayer(0, &gone);
    SetMixSettings(1, 0);
    return 0;
}
