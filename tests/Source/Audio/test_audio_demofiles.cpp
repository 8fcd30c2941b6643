// The demo's world sound files as the game reads them.
#include <cmath>

#include "tests/Source/Audio/WorldSoundEnv.h"
#include "tools/demo/demotrack.h"
#include "tools/demo/gamesounds.h"
#include "tools/formats/meshsim.h"
#include "tools/demo/worldaudio.h"

namespace {

class DemoWorldAudio : public WorldSoundEnv {
protected:
    // The path slot and the writer must name the same track folder, since the loaders look there
    // for what the writer made. The .keep file creates the folder first.
    void SetUp() override {
        WorldSoundEnv::SetUp();
        snprintf(paths->mPaths[2], kPathLength, "%s/TRACKS/Demo/", dir.path().c_str());
        ASSERT_TRUE(dir.write("TRACKS/Demo/.keep", ""));
        ASSERT_TRUE(WriteDemoWorldAudio(dir / "TRACKS/Demo", dir / "AUDIO/SFX"));
    }
};

// A second set is written to a different folder and compared byte for byte, so neither the
// folder's name nor anything that changes between two calls may find its way into the files.
TEST_F(DemoWorldAudio, TheSameBytesEveryRun) {
    testsupport::TempDir other("qrz_worldaudio");
    ASSERT_TRUE(other.write("t/.keep", "") && other.write("s/.keep", ""));
    ASSERT_TRUE(WriteDemoWorldAudio(other / "t", other / "s"));
    EXPECT_EQ(dir.read("TRACKS/Demo/traudio.ini"), other.read("t/traudio.ini"));
    EXPECT_EQ(dir.read("TRACKS/Demo/audiopts.ini"), other.read("t/audiopts.ini"));
    EXPECT_EQ(dir.read("AUDIO/SFX/boomobj.ini"), other.read("s/boomobj.ini"));
}

TEST_F(DemoWorldAudio, TheGameReadsEveryTableAndEverySoundIsInItsBank) {
    audio->LoadTrackAudio();
    audio->LoadTrackAudioSettings();
    Audio_LoadBoomObjectSounds();
    const audio::World& w = audio::gWorld;
    EXPECT_EQ(110, w.trackVolume);
    EXPECT_EQ(0, Audio_FindAnimSound(kDemoAnimSoundKey));
    EXPECT_EQ(1, w.animEventCount);
    EXPECT_EQ(0, Audio::FindEmitter("Fire"));
    // Checked with an assertion because points[2] is read below.
    ASSERT_EQ(3, w.pointCount);
    const LoopRoad road = DemoLoopRoad();
    for (int i = 0; i < w.pointCount; ++i) {
        const audio::SoundPoint& p = w.points[i];
        // A point with a range can play any patch from sound to sound + range - 1, so the last one
        // must exist: sound 5 with range 3 reaches patch 7. The max keeps a range of 0 at the
        // sound itself instead of one below it.
        EXPECT_LT(p.sound + std::max(p.range - 1, 0), kDemoTrackPatches) << i;
        // The loop is centred on the origin, so the distance from there must match its radius to
        // within one road width.
        EXPECT_NEAR(road.radius, std::hypot(p.x, p.z), road.width) << "on the loop: " << i;
    }
    EXPECT_EQ(-4, w.points[2].playCode) << "a wind zone";
    for (int i = 0; i < w.animSoundCount; ++i) EXPECT_LT(w.animSounds[i].patch, kDemoTrackPatches);
    for (int i = 0; i < w.animEventCount; ++i) EXPECT_LT(w.animEvents[i].patch, kDemoTrackPatches);
    EXPECT_EQ(59, w.materials[1].trigger.patch) << "the sign";
    EXPECT_EQ(98, w.materials[2].trigger.patch) << "the steel drum";
    // Guards the read of materials[10], the last entry.
    ASSERT_EQ(11, w.materialCount);
    EXPECT_EQ(202, w.materials[10].code);
    for (int i = 0; i < w.materialCount; ++i)
        for (const audio::MaterialSound* s : {&w.materials[i].collision, &w.materials[i].trigger, &w.materials[i].effect})
            EXPECT_LT(s->patch + std::max(s->range - 1, 0), kDemoGeneralPatches) << i;
}

}  // namespace
