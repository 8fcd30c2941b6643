// The player's engine on the demo road: the audio's car banks load the car's
// engine set from the demo's engine sound and the sound update feeds it while scripted
// controls rev the car up through its gears and let it coast; the layers'
// pitch follows the revs, an up-shift drops the pitch and dips the volume,
// and the throttle blend follows the pedal.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Source/Core/BodyMath.h"
#include "tests/Source/CarsTestEnv.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/EngineSoundTestSeam.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tools/demo/democarini.h"
#include "tools/demo/demoengine.h"
#include "tools/formats/enginesound.h"

namespace {

bool FullThrottleThenCoast(void* context, int, ControlInput* out) {
    int* update = static_cast<int*>(context);
    ControlInput c;
    c.mSpare = 0;
    if (*update < 260) c.mThrottle = 255;
    ++*update;
    *out = c;
    return true;
}

class EngineDrive : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        events = new ("CEventManager", CLASS_LEVEL) CEventManager();
        gSystemManager->SetSlot(SLOT_EVENTMANAGER, events);
        events->AddListener(kCarControlChannel, &CarControlListener::Instance());
        StraightRoad road;
        road.rows = 120;
        Road(road);
        WriteCarsWithBodies();
        SetRows({{true, false, 0}});
        rules->mReplayPlayback = false;
        ASSERT_TRUE(dir.makeDir("AUDIO/SFX"));
        std::string error;
        ASSERT_TRUE(WriteDemoEngineSounds(dir.path(), DemoCarNames(), &error)) << error;
        snprintf(paths->mPaths[5], kPathLength, "%s/AUDIO/SFX/", dir.path().c_str());
        Audio_LoadCarTable();
        dsound::UseNull();
        SNDTEST_forgetconfig();
        SNDTEST_manualmixer(1);
        rules->SetSetting(kSettingEngineVolume, 127);
        audio->Init();
        ASSERT_TRUE(audio->IsSoundOpen());
    }
    void TearDown() override {
        audio->LevelDeInit();
        audio->DeInit();
        SNDTEST_manualmixer(0);
        SNDTEST_forgetconfig();
        dsound::UseSDL();
        CloseAllBigArchives();
        Audio_SetCarTable(nullptr, 0);
        ai->LevelDeInit();
        events->RemoveListenerFromAll(&CarControlListener::Instance());
        CarsEnv::TearDown();
    }
    void StartRace() {
        ai->LevelDeInit();
        manager->LevelDeInit();
        NEWTON_resetbodies();
        tick = 0;
        manager->PlaceGrid();
        manager->mStartPositions[0] = VECTOR3{5, 0, 6};
        driver = new ("AI::Entity", CLASS_LEVEL) AI::AIPlayer(nullptr);
        ASSERT_TRUE(driver);
        car = manager->LoadCar("ts50", 0, driver, 0, true, 0);
        ASSERT_TRUE(car && car->mBody);
        driver->SetActive(true);
        NewtonBody* b = car->mBody;
        b->orientation = MATRIX3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
        b->inverseOrientation = body::Transpose(b->orientation);
        b->active = 1;
        car->ClearDynamics();
        RaceStarted = true;
        RaceTicks = 1000;
        SimTick = 0;
        audio->LoadCarBanks();
    }

    CEventManager* events = nullptr;
    QVVehicle* car = nullptr;
    AI::AIPlayer* driver = nullptr;
};

TEST_F(EngineDrive, PitchFollowsTheRevsAndGearChangesDipTheEngine) {
    int update = 0;
    ai->mScriptedControls = FullThrottleThenCoast;
    ai->mScriptedContext = &update;
    StartRace();
    struct Sample {
        int gear, rpm, index, blend, volume, rate, wantIndex;
    };
    std::vector<Sample> trace;
    for (int i = 0; i < 400; ++i) {
        Tick([this] {
            ai->Update();
            driver->Drive(false);
        });
        Tick();
        SimTick += 2;
        audio->Update();
        const EngineAudio::EngineVoice* r = EngineAudioTest_Voice(0);
        ASSERT_NE(nullptr, r) << "the player's engine loads with the level's car banks";
        // Load layer 8 (the low engine set) is heard from idle up to the
        // middle of the range; its rate is the layers' pitch.
        int rate = 0;
        for (int c = 0; c < r->layerCount && !rate; ++c)
            if (r->voiceA[c].handle >= 0) rate = r->voiceA[c].rate;
        trace.push_back({car->mGear, car->GetEngineRPM(), r->rpmIndexInput, r->blend, r->volume, rate,
                         (DebugEngineRPM(car) * 408 >> 7) + 32});
        EXPECT_EQ(0, car->mEvents & 0x1000) << "the shift event is taken";
    }
    EXPECT_EQ(14, EngineAudioTest_Voice(0)->layerCount) << "six coast and six load layers";

    int shifts = 0, risingSteps = 0;
    for (size_t i = 1; i < trace.size(); ++i) {
        const Sample &a = trace[i - 1], &b = trace[i];
        // The RPM index is the revs over the car's range.
        EXPECT_EQ(b.wantIndex, b.index) << i;
        if (b.gear > a.gear && a.gear >= 2 && i + 2 < trace.size()) {
            ++shifts;
            EXPECT_LT(trace[i + 1].index, a.index) << "the revs fall after the shift at " << i;
            // The volume groups advance at the end of each sound update: the dip
            // the shift asks for is heard from the second update on.
            EXPECT_LT(std::min(trace[i + 1].volume, trace[i + 2].volume), a.volume)
                << "the engine dips after the shift at " << i;
            if (trace[i + 1].rate && a.rate) EXPECT_LT(trace[i + 1].rate, a.rate) << "at " << i;
        }
        if (b.gear == a.gear && b.index > a.index && a.rate && b.rate) {
            EXPECT_GE(b.rate, a.rate) << "the pitch follows the revs at " << i;
            ++risingSteps;
        }
    }
    EXPECT_GE(shifts, 2) << "full throttle went up through the gears";
    EXPECT_GT(risingSteps, 20);
    EXPECT_EQ(127, trace[200].blend) << "on the throttle: the load layers";
    EXPECT_EQ(0, trace.back().blend) << "coasting: the coast layers";
    // The car table's volume (through the engine slider), dipping to 40%
    // after each up-shift.
    int loudest = 0, quietest = 127;
    for (const Sample& t : trace) {
        loudest = std::max(loudest, t.volume);
        quietest = std::min(quietest, t.volume);
    }
    EXPECT_EQ(Audio::ScaleVolume(100, 1, 127), loudest);
    EXPECT_EQ(Audio::ScaleVolume(40, 1, 127), quietest);
    EXPECT_GT(trace[150].rpm, trace[0].rpm + 3000) << "the car revved up";
    int playing = 0;
    for (int32_t v = 0; v < SNDTEST_voicecount(); ++v) playing += SNDTEST_voicestate(v) == 1;
    EXPECT_GT(playing, 0);

    // At level end the engine goes.
    audio->LevelDeInit();
    EXPECT_EQ(nullptr, EngineAudioTest_Voice(0));
}

}  // namespace
