// One sound update of a busy race: the own car, 23 AI cars near the
// listener (racers, traffic, police with sirens) and 32 looping world
// emitters, against a sound engine that does nothing. Aim: under 50 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Source/AI/Entity.h"
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/TestHeap.h"

namespace {

// Hands out voices and forgets them.
class SilentEngine : public SoundEngine {
public:
    int32_t Lock() override { return 1; }
    int32_t Unlock() override { return 0; }
    int32_t GetConfig(SNDCONFIG* c) override {
        *c = SNDCONFIG{};
        return 0;
    }
    int32_t SetConfig(const SNDCONFIG*) override { return 0; }
    int32_t Open(void*, int32_t) override { return 0; }
    int32_t Close() override { return 0; }
    int32_t IsOpen() override { return 1; }
    int32_t StartService() override { return 0; }
    int32_t SetMasterVolume(int32_t) override { return 0; }
    int32_t SetEffect(int32_t, int32_t, int32_t, intptr_t, int32_t) override { return 0; }
    int32_t SetEffectEnable(int32_t, int32_t) override { return 0; }
    int32_t InitParams(SNDPARAMS* p) override {
        *p = SNDPARAMS{};
        return 0;
    }
    // A new positive handle for each call, from 1 up, so no two voices share one.
    int32_t Play(int32_t, int32_t, const SNDPARAMS*) override { return ++mNext; }
    int32_t Stop(int32_t) override { return 0; }
    int32_t SetVolume(int32_t, int32_t) override { return 0; }
    int32_t Fade(int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetPitchControl(int32_t, int32_t) override { return 0; }
    int32_t SetDirection(int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetEffectLevel(int32_t, int32_t, int32_t) override { return 0; }
    // No voice reports its end, so started sounds keep counting as playing from one update to the
    // next.
    int32_t IsFinished(int32_t) override { return 0; }

private:
    int32_t mNext = 0;
};

// Builds just the subsystems the sound update needs, by hand, and takes them down again at the
// end. The benchmark library may call this function several times with growing iteration counts,
// so each call has to leave the globals ready for the next.
void BM_AudioUpdate(benchmark::State& state) {
    EnsureGameHeap();
    SilentEngine engine;
    // Set before Audio::Init, so that sound starts up on the silent engine.
    SetSoundEngine(&engine);
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    PathSystem* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    CarManager* cars = new ("CarManager", CLASS_CARS) CarManager();
    Audio* audio = new ("Audio", CLASS_AUDIO) Audio();
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    gSystemManager->SetSlot(SLOT_PATH, paths);
    gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
    gSystemManager->SetSlot(SLOT_AUDIO, audio);
    for (int s = kSettingMenuMusicVolume; s <= kSettingEffectsVolume; ++s) rules->SetSetting(s, 127);
    rules->SetSetting(kSettingHumanPlayers, 1);
    rules->mPlayerCarSlot[0] = 0;
    // -1 leaves the second player without a car; the first one has slot 0.
    rules->mPlayerCarSlot[1] = -1;
    // Sound must be enabled for the measurement; the saved option is put back at the end.
    const int32_t savedNoSound = gOptions.flags[OPT_nosnd];
    gOptions.flags[OPT_nosnd] = 0;
    audio->Init();
    for (int b = 0; b < kAudioBanks; ++b) audio::gAudio.banks[b].engineBank = b;
    RaceStarted = true;

    constexpr int kCars = 24;
    std::vector<std::unique_ptr<NewtonBody>> bodies;
    for (int i = 0; i < kCars; ++i) {
        QVVehicle* car = new QVVehicle();
        car->mSlot = i;
        car->mParams.redLine = 6000;
        // From 1000 rpm for car 0 to 5600 for car 23, below the red line of 6000, stored in
        // radians per second.
        car->mEngineSpeed = float(1000 + 200 * i) * QVVehicle::kRpmToRadPerSec;
        // The same i % 5 test picks the cops in the timed loop, so cars 5, 10, 15 and 20 are cops
        // with their sirens on. Horns sound on cars 3, 10 and 17.
        car->mSiren = (i % 5 == 0) ? 1 : 0;
        car->mControls.horn = (i % 7 == 3) ? 1 : 0;
        bodies.push_back(std::make_unique<NewtonBody>());
        NewtonBody* b = bodies.back().get();
        b->Reset();
        b->active = 1;
        const float angle = float(i) * 0.7f;
        // The cars lie on a spiral, 3 units from the origin for car 0 and 49 for car 23. Each
        // velocity is at right angles to the car's offset from the origin, with a speed of 20.
        b->position = {std::cos(angle) * float(3 + 2 * i), 0, std::sin(angle) * float(3 + 2 * i)};
        b->velocity = {std::sin(angle) * 20.0f, 0, -std::cos(angle) * 20.0f};
        b->orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        // The car only borrows the body; the bodies vector owns it.
        car->mBody = b;
        cars->mCars[i] = car;
    }
    cars->mCarCount = kCars;

    for (auto _ : state) {
        // Car 0 is the own car and isn't submitted. The other 23 are handed over before each
        // update, as 4 cops, 6 traffic cars and 13 racers.
        for (int i = 1; i < kCars; ++i)
            audio->AddNearbyCar(cars->mCars[i], i % 5 == 0 ? AI::kEntityCop : i % 3 == 0 ? AI::kEntityTraffic
                                                                                         : AI::kEntityRacer);
        // The emitters form a grid of 8 by 4, with x from -25 to 24 and z from -15 to 12. Emitter
        // e passes the same number, 1000 + e, in every iteration.
        for (int e = 0; e < 32; ++e) {
            const VECTOR3 at{float(e % 8) * 7.0f - 25.0f, 1.0f, float(e / 8) * 9.0f - 15.0f};
            audio->StartSound(e % 4 == 0 ? 0x111 : 0x101, 1000 + e, 4, 60, &at, nullptr, 110, 0);
        }
        audio->Update();
        // Moves the game clock on, so each update runs on a new tick.
        ++SimTick;
    }

    // Sound stops first, while the cars, their bodies and the engine still exist.
    audio->DeInit();
    for (QVVehicle*& car : cars->mCars) {
        // Cleared before the delete because the bodies vector frees the body. The slot is then
        // nulled too, so the car manager, destroyed later, holds no pointer to a deleted car.
        if (car) car->mBody = nullptr;
        delete car;
        car = nullptr;
    }
    RaceStarted = false;
    SimTick = 0;
    gOptions.flags[OPT_nosnd] = savedNoSound;
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    // The engine is a local variable, so the global pointer to it must be dropped before the
    // function returns, and after the subsystems are gone.
    SetSoundEngine(nullptr);
}
BENCHMARK(BM_AudioUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
