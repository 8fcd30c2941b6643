// The engine mixer on the sound engine's own thread (its tick hook) while the
// game thread feeds the per-tick input and runs the mixer itself, as the
// audio update does. Built into the thread-sanitizer run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Source/Game_Objects/car/EngineSound.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tools/demo/demoengine.h"
#include "tools/formats/enginesound.h"

namespace {

// Voices of the sound engine that are playing.
int ThreadPlayingVoices() {
    // The comparison yields 0 or 1, so the sum counts the voices whose state is exactly 1 and
    // passes over those in other states.
    int n = 0;
    for (int32_t v = 0; v < SNDTEST_voicecount(); ++v) n += SNDTEST_voicestate(v) == 1;
    return n;
}

// The counter is atomic because the mixer thread adds to it while the game thread polls it. The
// thread id below is plain, so it has to be written before the hook that reads it is installed.
std::atomic<int> gMixerTicks{0};
std::thread::id gGameThread;
void countTicks() {
    if (std::this_thread::get_id() != gGameThread) gMixerTicks.fetch_add(1);
}

TEST(EngineSoundThreads, GameThreadInputBesideTheMixerThread) {
    using namespace EngineAudio;
    dsound::UseSDL();
    SNDTEST_manualmixer(0);
    SNDTEST_forgetconfig();
    SNDCONFIG c;
    ASSERT_GE(SND_getconfig(&c), 0);
    c.softvoices = 48;
    ASSERT_EQ(0, SND_setconfig(&c));
    std::vector<uint8_t> workspace(4 << 20);
    ASSERT_EQ(0, SND_open(workspace.data(), int32_t(workspace.size())));
    ASSERT_EQ(1, SNDTEST_outputinfo().threadrunning);

    Bytes bank = BuildEngineBank(EngineTone(180, 20, 4, 0.1));
    int32_t slot = -1;
    ASSERT_EQ(8, SND_addbank(&slot, bank.data(), uint32_t(bank.size())));
    Bytes coast = DemoCoastTable(), load = DemoLoadTable();
    PlayerEngine e;
    char why[160];
    ASSERT_TRUE(PrepareEngineTable(coast.data(), int32_t(coast.size()), &e.coast, why, sizeof why)) << why;
    ASSERT_TRUE(PrepareEngineTable(load.data(), int32_t(load.size()), &e.load, why, sizeof why)) << why;
    e.hasCoast = e.hasLoad = true;
    // The sets alternate in threes: slots 0 to 2 use the engine set, 3 to 5 the exhaust set, and
    // slot 7 (7 % 6 = 1) the engine set again.
    for (int s = 0; s < kUsedPatchSlots; ++s)
        e.slots[s] = PatchSlot{slot, (s % 6) >= 3 ? kExhaustSet : kEngineSet, nullptr, 0};
    EngineVoice record;
    memset(&record, 0, sizeof record);
    record.pitchRange = 1800;
    record.insideMix = record.outsideMix = kDefaultMix;
    // The player refers to this local record by pointer, so the record has to outlive the player's
    // removal further down.
    e.voice = &record;
    SetMixSettings(1, 0);
    ASSERT_TRUE(InstallPlayer(0, e));

    gGameThread = std::this_thread::get_id();
    gMixerTicks = 0;
    ASSERT_EQ(0, SND_addtickhook(UpdateAll));
    ASSERT_EQ(0, SND_addtickhook(countTicks));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    int step = 0;
    // Runs for at least 400 ms and until ten ticks were counted off the game thread. The step
    // limit, about ten seconds of 2 ms sleeps, turns a mixer thread that never ticks into a failed
    // expectation instead of a hang.
    while (std::chrono::steady_clock::now() < until || gMixerTicks.load() < 10) {
        VoiceInput in;
        in.volume = 100;
        // Sweeps the index from 32 to 431 in steps of 7 and wraps: step 57 gives 431, step 58
        // gives 38.
        in.rpmIndex = 32 + (step * 7) % 400;
        in.blend = (step / 20) % 2 ? 127 : 0;
        in.pitchScale = 65536;
        in.azimuth = step * 300;
        in.cameraType = step % 50 == 0 ? kBumperCamera : 1;
        ApplyVoiceInput(0, in);
        UpdateAll();
        // Silencing every 30th step makes voices stop and start again while the other thread is in
        // the mixer.
        if (step % 30 == 0) SilencePlayer(0);
        ++step;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (step > 5000) break;
    }
    EXPECT_GE(gMixerTicks.load(), 10) << "the mixer thread ran the hooks";
    // The hooks come off before the player is removed and the engine closed, since UpdateAll works
    // on both.
    SND_removetickhook(countTicks);
    SND_removetickhook(UpdateAll);
    PlayerEngine gone;
    ASSERT_TRUE(RemovePlayer(0, &gone));
    EXPECT_EQ(0, ThreadPlayingVoices());
    SND_lock();
    SND_close();
    SND_unlock();
    SNDTEST_forgetconfig();
}

}  // namespace
