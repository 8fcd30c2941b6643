// The world's sounds in whole races on the demo data: the game's own sound
// engine on a null output, mixed by hand after every simulation tick, so what
// a player would hear is rendered in step with the race. The field's revs
// before the start, the mix at the green light, the road's rumble and reverb
// zones, the roadside fire, and the helicopter with its barrels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/SoundEngine.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/RoadDriver.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"

namespace {

// The real engine, with every voice started written down.
class PlayWatch : public SoundEngine {
public:
    int32_t Play(int32_t bank, int32_t patch, const SNDPARAMS* p) override {
        played.push_back({bank, patch});
        return SoundEngine::Play(bank, patch, p);
    }
    int Count(int32_t bank, int32_t patch) const {
        return int(std::count_if(played.begin(), played.end(),
                                 [&](const std::pair<int32_t, int32_t>& v) { return v.first == bank && v.second == patch; }));
    }
    std::vector<std::pair<int32_t, int32_t>> played;
};

float gTargetSpeed = 26.0f;  // about 58 mph: over the grooved run's 45
bool DrivePlayer(void*, int player, ControlInput* out) { return testsupport::DriveAlongRoad(player, out, gTargetSpeed); }

const AudioChannel& Channel(int channel) { return audio::gAudio.channels[0][channel]; }
bool Plays(int channel, int patch) { return Channel(channel).patch == patch && Channel(channel).handle > 0; }

class RaceSound : public testsupport::DemoTreeSuite {
protected:
    void SetUp() override {
        DemoTreeSuite::SetUp();
        if (HasFatalFailure()) return;
        dsound::UseNull();
        SNDTEST_forgetconfig();
        SNDTEST_manualmixer(1);
        SetSoundEngine(&watch);
        gTargetSpeed = 26.0f;
    }
    void TearDown() override {
        if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) ai->mScriptedControls = nullptr;
        game.Stop();
        SetSoundEngine(nullptr);
        SNDTEST_manualmixer(0);
        SNDTEST_forgetconfig();
        dsound::UseSDL();
    }
    bool Start(const testsupport::WholeGameRace::Chooser& choose, std::string* why) {
        testsupport::WholeGameRace::Setup setup;
        setup.sound = true;
        setup.choose = choose;
        if (!game.Start(DataPath(), setup, why)) return false;
        SNDCONFIG config{};
        SND_getconfig(&config);
        channels = std::max<int32_t>(1, config.outchannels);
        framesPerTick = std::max<uint32_t>(1, uint32_t(config.rate) / 60);
        return audio::gAudio.soundOpen;
    }
    // One simulation tick, then its sixtieth of a second mixed.
    void Tick() {
        game.Ticks(1);
        std::vector<int16_t> out(size_t(framesPerTick) * size_t(channels));
        SNDTEST_render(out.data(), framesPerTick);
        for (int16_t s : out) {
            const int a = std::abs(int(s));
            peak = std::max(peak, a);
            if (a >= 32767) ++fullScale;
            sumSquares += double(s) * double(s);
        }
        samples += out.size();
    }
    double Rms() const { return samples ? std::sqrt(sumSquares / double(samples)) : 0.0; }
    static void Alone(GameRules* rules) {
        rules->mCopsOn = 0;
        rules->mAIRacers = 0;
        rules->mTrafficLevel = 0;
        rules->mLaps = 3;
    }
    // The whole field, every volume of the options at its top.
    static void FullField(GameRules* rules) {
        rules->mCopsOn = 0;
        rules->mAIRacers = 7;
        rules->mTrafficLevel = 0;
        rules->mLaps = 3;
        for (int s : {kSettingMenuMusicVolume, kSettingRaceMusicVolume, kSettingEngineVolume, kSettingVoiceVolume,
                      kSettingEffectsVolume})
            rules->SetSetting(s, 127);
    }

    PlayWatch watch;
    testsupport::WholeGameRace game;
    int32_t channels = 2;
    uint32_t framesPerTick = 735;
    int peak = 0;
    long fullScale = 0;
    double sumSquares = 0;
    size_t samples = 0;
};

// Before the green light the opponents rev now and then: each rev is a
// one-shot on the car's first engine channel, heard to its end rather than
// faded out by the next sound update. From the green light the mix of the
// whole field stays below full scale.
TEST_F(RaceSound, TheFieldRevsBeforeTheStartAndTheGreenLightIsNotClipped) {
    std::string why;
    ASSERT_TRUE(Start(FullField, &why)) << why;
    int revs = 0, chopped = 0;
    int32_t handle[8];
    for (int k = 0; k < 8; ++k) handle[k] = Channel(22 + k).handle;
    int ticks = 0;
    for (; !RaceStarted && ticks < 1200; ++ticks) {
        Tick();
        for (int k = 0; k < 8; ++k) {
            const AudioChannel& c = Channel(22 + k);
            if (c.patch == 2 && c.handle > 0 && c.handle != handle[k]) ++revs;
            if (handle[k] > 0 && c.handle <= 0 && !RaceStarted) ++chopped;
            handle[k] = c.handle;
        }
    }
    ASSERT_TRUE(RaceStarted) << "no green light in " << ticks << " ticks";
    EXPECT_GT(revs, 0) << "nobody revved on the grid";
    EXPECT_EQ(0, chopped) << "revs stopped by the sound update before they ended (of " << revs << ")";

    // The field pulls away beside the player: three seconds after the light.
    peak = 0;
    fullScale = 0;
    sumSquares = 0;
    samples = 0;
    for (int i = 0; i < 180; ++i) Tick();
    EXPECT_GT(Rms(), 500.0) << "the start is heard";
    EXPECT_LT(peak, 32767) << fullScale << " samples at full scale";
}

// The player's car drives through the demo's road zones after the start: the
// rumble strips (zone 4) and the grooved run at speed (zone 6) rumble on the
// car's first channel, the stretch under cover (zone 2) brings its reverb in,
// and the roadside fire is heard on an emitter channel as the car passes.
TEST_F(RaceSound, TheRoadsZonesAndTheRoadsideFireAreHeardFromThePlayersCar) {
    std::string why;
    ASSERT_TRUE(Start(Alone, &why)) << why;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    ai->mScriptedControls = DrivePlayer;
    std::set<int> zones;
    bool rumble[8] = {}, reverb = false, fire = false;
    int lastZone = -1;
    for (int t = 0; t < 3600 && !(rumble[4] && rumble[6] && reverb && fire); ++t) {
        Tick();
        const NewtonBody* body = nullptr;
        testsupport::PlayerSpeed(0, &body);
        if (!body) continue;
        zones.insert(body->zone);
        // The sound follows the zone at its next update (every other tick).
        if (Plays(0, 0) && body->zone == lastZone) rumble[body->zone & 7] = true;
        lastZone = body->zone;
        if (audio::gAudio.reverb.zone == 2 && audio::gAudio.reverb.active[1] && audio::gAudio.reverb.level[1] > 0 &&
            SNDTEST_reverbkind() == 2)
            reverb = true;
        for (int c = 94; c <= 105; ++c) fire = fire || Plays(c, 0);
    }
    std::string seen;
    for (int z : zones) seen += std::to_string(z) + " ";
    EXPECT_TRUE(zones.count(4) && zones.count(2) && zones.count(6)) << "zones under the car: " << seen;
    EXPECT_TRUE(rumble[4]) << "no rumble on the strips";
    EXPECT_TRUE(rumble[6]) << "no rumble on the grooved run";
    EXPECT_FALSE(rumble[0]) << "rumble on the plain road";
    EXPECT_TRUE(reverb) << "the reverb of the covered stretch was not applied";
    EXPECT_TRUE(fire) << "the roadside fire was not heard";
}

// A helicopter flying near the player is heard through its rotor's loop;
// its barrel is heard when dropped and when it bursts, and the burst is seen.
TEST_F(RaceSound, TheHelicopterAndItsBarrelsAreHeard) {
    std::string why;
    ASSERT_TRUE(Start(Alone, &why)) << why;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    for (int t = 0; t < 1200 && !RaceStarted; ++t) Tick();
    AI::HelicopterPool& pool = AI::HelicopterPool::Get();
    AI::AIHelicopter* heli = pool.TakeFreeHelicopter();
    ASSERT_NE(nullptr, heli) << "the demo level has no helicopter";
    ASSERT_GT(pool.mProjectileCount, 0) << "the demo level has no barrels";
    const VECTOR3* at = ai->GetPlayerEntity(0)->GetPosition();
    const VECTOR3 above{at->x, at->y + 6.0f, at->z};
    heli->SetActive(true);
    heli->PlaceAt(&above);
    bool rotor = false;
    for (int t = 0; t < 10 && !rotor; ++t) {
        Tick();
        rotor = Plays(10, 5);
    }
    EXPECT_TRUE(rotor) << "the helicopter is not heard";

    const int32_t general = audio::gAudio.banks[kBankGeneral].engineBank;
    ASSERT_GE(general, 0);
    const VECTOR3 down{0.0f, -4.0f, 0.0f};
    AI::HeliProjectile* barrel = pool.mProjectiles[0];
    heli->PlaceAt(&above);
    barrel->Launch(heli, &down);
    EXPECT_EQ(1, watch.Count(general, 50)) << "the drop is not heard";
    int blasts = 0;
    for (int t = 0; t < 900 && watch.Count(general, 49) == 0; ++t) Tick();
    for (int t = 0; t < 3; ++t) {
        Tick();
        for (int i = 0; i < CarParticle::kPoolSize; ++i) {
            const CarParticle::CarParticleRecord& r = CarParticle::Pool()[i];
            if (r.life > 0 && r.emitter && r.emitter->id == CarParticle::kExplosion) ++blasts;
        }
    }
    EXPECT_EQ(1, watch.Count(general, 49)) << "the burst is not heard";
    EXPECT_GT(blasts, 0) << "the burst is not seen";
}

}  // namespace
