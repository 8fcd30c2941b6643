/*
 * Takes the game from its intro movie through menus and races until a screen returns the quit
 * state. Timer callbacks move the game clock on, RunSimulationTicks turns the clock's seconds into
 * whole 60 Hz ticks, and SimulationTick calls the subsystems in a fixed order for each. Subsystems
 * are looked up by slot and skipped when absent, but the system manager must exist before GameLoop
 * is entered. Clock, pause flag and tick counters are shared state, which GameLevelReset puts back
 * to the start of a level.
 */
#include "Source/Core/GameLoop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/CoreServices.h"
#include "Source/Core/GameMain.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/World.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/file.h"
#include "nixa/math.h"
#include "nixa/random.h"
#include "nixa/timer.h"

std::atomic<float> GameClockSeconds{0.0f};
std::atomic<float> TimeScale{1.0f};
std::atomic<bool> SimulationPaused{false};
int SimTick = 0;
float SimulationTime = 0.0f;
int RaceStartDelay = 300;
int RaceStartTick = 0;
bool RaceStarted = false;
int RaceTicks = 0;
EventListener* TickListeners[kMaxTickListeners];
int TickListenerCount = 0;

namespace {
constexpr float kTickSeconds = 1.0f / 60.0f;
// Fifteen ticks are a quarter second of game time, the most one call of RunSimulationTicks catches
// up.
constexpr int kMaxCatchUp = 15;
std::atomic<uint32_t> gClockCalls{0};
RAND6 gRandom;
uint32_t gRandomCount = 0, gRandomFloatCount = 0, gRandomLast = 0;

template <typename T>
T* slot(int n) { return GetSubsystem<T>(n); }

void updateCameraDirectors() {
    if (CameraSystem* cams = slot<CameraSystem>(SLOT_CAMERAS))
        for (VQCameraDirector* d : cams->mDirectors)
            if (d) d->Update();
}

void emptyHook() {}
}  // namespace

// The call count also moves on during a pause, so calls 1, 3, 5 and so on stay the ones that
// count. At a time scale of 0.5 each of them adds 1/120 s, half a tick.
void AdvanceGameClock() {
    uint32_t calls = ++gClockCalls;
    if ((calls & 1) && !SimulationPaused.load(std::memory_order_relaxed))
        GameClockSeconds.store(GameClockSeconds.load(std::memory_order_relaxed) +
                                   TimeScale.load(std::memory_order_relaxed) * kTickSeconds,
                               std::memory_order_relaxed);
}
uint32_t GameClockCallCount() { return gClockCalls; }

void StartGameClock() { TIMER_addcallback(AdvanceGameClock); }
void StopGameClock() { TIMER_removecallback(AdvanceGameClock); }

uint32_t GameRandom() {
    ++gRandomCount;
    gRandomLast = RAND6_next(&gRandom);
    return gRandomLast;
}

// The low 16 bits over 65536 give a value in [0, 1): 0x8000 becomes 0.5 and 0xFFFF stays just
// below 1. Each call uses up one draw of the generator GameRandom shares, so adding or dropping a
// call shifts all later draws.
float GameRandomFloat() {
    ++gRandomFloatCount;
    gRandomLast = RAND6_next(&gRandom);
    return float(gRandomLast & 0xFFFF) / 65536.0f;
}

void SeedGameRandom(uint32_t seed) {
    RAND6_seed(&gRandom, seed);
    gRandomCount = gRandomFloatCount = 0;
}
uint32_t GetGameRandomLast() { return gRandomLast; }
uint32_t GetGameRandomCount() { return gRandomCount; }
uint32_t GetGameRandomFloatCount() { return gRandomFloatCount; }

void ClearTickListeners() {
    TickListenerCount = 0;
    memset(TickListeners, 0, sizeof TickListeners);
}

void AddTickListener(EventListener* listener) {
    if (TickListenerCount >= kMaxTickListeners) return;  // never overrun the table
    // The table holds a reference to each listener it takes; RemoveTickListener gives it back.
    TickListeners[TickListenerCount++] = listener;
    listener->AddRef();
}

void RemoveTickListener(EventListener* listener) {
    for (int i = 0; i < kMaxTickListeners; ++i) {
        if (TickListeners[i] != listener) continue;
        // The last entry fills the hole, so the used entries stay together but their order can
        // change: removing A from A, B, C leaves C, B.
        TickListeners[i] = TickListeners[TickListenerCount - 1];
        TickListeners[TickListenerCount - 1] = nullptr;
        --TickListenerCount;
        // Released last, when the table no longer points at the listener, because this may be its
        // final reference.
        listener->Release();
        return;
    }
}

void GameLevelReset() {
    StopAllRumble();
    // The subsystems reset first, while the clock and the tick counters still hold the old level's
    // values.
    if (gSystemManager) gSystemManager->LevelResetAll();
    GameClockSeconds = 0.0f;
    SimTick = 0;
    RaceTicks = 0;
    // Zero marks the start as not yet chosen; the next level's first tick then sets it.
    RaceStartTick = 0;
    SimulationPaused = false;
    RaceStarted = false;
    TimeScale = 1.0f;
}

void ClearRaceGlobals() {
    ClearTickListeners();
    COLLIDE_clearrace();
}

void SuspendSimulation() {
    StopAllRumble();
    SimulationPaused = true;
}

void ResumeSimulation(bool resumeSound) {
    if (Audio* audio = slot<Audio>(SLOT_AUDIO)) {
        // The flag is set before ResumeAll so that the call already finds the new state.
        audio->mPaused = !resumeSound;
        audio->ResumeAll();
    }
    SimulationPaused = false;
}

// Runs the ticks the clock is ahead by. With the clock at 1.0 s the target is 60; from SimTick 40
// this call runs ticks 40 to 54 and leaves 55 for the next call. The target is read again for each
// tick, so time that passes meanwhile counts too.
void RunSimulationTicks() {
    SYNCTASK_poll(0);
    // No tick runs during a pause, so the cameras get their update here instead of in
    // SimulationTick.
    if (SimulationPaused) updateCameraDirectors();
    for (int i = 0; i < kMaxCatchUp; ++i) {
        int target = int(GameClockSeconds.load() * 60.0f);
        if (SimTick >= target) break;
        PollInput();
        SimulationTime = float(SimTick) * kTickSeconds;
        // Tested after the input is polled, so a pause set there stops the tick before it begins.
        if (SimulationPaused) break;
        SimulationTick(SimTick);
        // A pause set during the tick runs the same tick again afterwards.
        if (!SimulationPaused) {
            ++SimTick;
            if (RaceStarted) ++RaceTicks;
        }
    }
}

void SimulationTick(int tick) {
    bool odd = (tick & 1) != 0;
    if (!RaceStarted) {
        // With the delay of 300, tick 0 sets the start to 300, the ticks up to 300 wait, and tick
        // 301 starts the race: five seconds of game time.
        if (RaceStartTick == 0) RaceStartTick = SimTick + RaceStartDelay;
        else if (SimTick > RaceStartTick) RaceStarted = true;
    }
    // The count is read on each pass, so a listener added during the dispatch is still called in
    // this tick.
    for (int i = 0; i < TickListenerCount; ++i)
        if (TickListeners[i]) TickListeners[i]->DispatchQueued();

    GameRules* rules = slot<GameRules>(SLOT_GAMERULES);
    if (Track* track = slot<Track>(SLOT_TRACK)) {
        if (rules && rules->mReplayPlayback) track->TickCounted(odd);
        else track->Tick(odd);
    }
    AI::System* ai = slot<AI::System>(SLOT_AI);
    CarManager* cars = slot<CarManager>(SLOT_CARMANAGER);
    // The AI, the body integration and the cars run on odd ticks, 30 times a second, while the
    // collision step below runs on both. The cars' PreTick must come before that step and their
    // TickAll after it.
    if (odd) {
        if (StartLine* line = slot<StartLine>(SLOT_STARTLINE)) line->Tick();
        if (ai) ai->Update();
        COLLIDE_integratebodies();
        if (cars) cars->PreTick();
        if (ai) ai->SchedulerTick();
    }
    COLLIDE_step(odd);
    if (ai) ai->PostPhysicsUpdate();
    if (odd) {
        if (cars) cars->TickAll();
        TickLevelObjects();
        Audio* audio = slot<Audio>(SLOT_AUDIO);
        if (audio && audio->IsRunning()) SYNCTASK_poll(0);
        if (audio) audio->Update();
        CarParticle::Tick();
    }
    if (ParticleSystem* particles = slot<ParticleSystem>(SLOT_PARTICLES)) particles->Tick(odd);
    // The cameras come after the physics and the cars, so they work from this tick's positions.
    updateCameraDirectors();
    if (RaceManager* races = slot<RaceManager>(SLOT_RACEMANAGER))
        if (races->mRace) races->mRace->Tick();
    SYNCTASK_poll(0);
}

int GameLoop() {
    FrontEnd* fe = slot<FrontEnd>(SLOT_FRONTEND);
    HideMouseCursor();
    char movie[260];
    BuildIntroMovieName(movie, true);
    PlayMovie(movie, 0, true);
    // Three and a half times the frequency. Multiplying before halving keeps the half that 7 / 2
    // would lose as an integer.
    TIMER_wait(int32_t(TIMER_getfrequency() * 7 / 2));

    int state = 0;
    if (fe) fe->mStartup = true;
    gSystemManager->FrontEndInitAll();
    if (fe) state = fe->ShowLoadScreen();
    gSystemManager->FrontEndDeInitAll();
    if (fe) fe->mStartup = false;
    // Tracks whether the front end is initialised, so that each init is matched by one de-init on
    // the ways through the loop.
    bool frontEndActive = false;
    MATH_seedrandom(ReadTimeStampLow());

    while (state != kStateQuit) {
        if (!frontEndActive) {
            gSystemManager->FrontEndInitAll();
            frontEndActive = true;
        }
        // Without the front end the state stays as it was and the loop goes straight on to a race.
        if (!OptionSet(OPT_nofrontend) && fe) {
            state = fe->ShowTitleScreen();
            ShowMouseCursor(true);
            state = fe->RunMenus(state);
            ShowMouseCursor(false);
        }
        if (frontEndActive) {
            gSystemManager->FrontEndDeInitAll();
            frontEndActive = false;
        }
        if (state == kStateQuit) break;
        bool switched = false;
        if (!RenderCapabilities::SameModeForRaceAndFrontEnd()) {
            ApplyDisplayMode(0);
            switched = true;
        }
        // A restart repeats the whole level set-up and teardown without going back through the
        // menus.
        do {
            emptyHook();
            MATH_seedrandom(ReadTimeStampLow());
            if (fe) {
                fe->mRacePass = 0;
                fe->ShowRaceLoadingScreen();
            }
            ClearRaceGlobals();
            TrackManager* tracks = slot<TrackManager>(SLOT_TRACKMANAGER);
            // Eight bytes take in the terminating zero, so just the exact name "Invalid" falls
            // back to track 0; "Invalid2" would not.
            if (tracks && memcmp(tracks->mSelectedName, "Invalid", 8) == 0) tracks->SelectTrack(0);
            RaceManager* races = slot<RaceManager>(SLOT_RACEMANAGER);
            // The race is created before the level loads and started after it; the teardown
            // mirrors this with EndRace before the level's de-init and AfterLevelDeInit behind it.
            if (races) races->CreateRace();
            gSystemManager->LevelInitAll();
            if (races) races->StartRace();
            if (fe) fe->CloseLoadingScreen();
            ReleaseAllCachedIniFiles();
            if (fe) fe->InRaceState = 0;
            // With no front end there is nothing to run the race, so the level is taken down again
            // and the loop ends.
            state = fe ? fe->RunRace() : kStateQuit;
            ReleaseAllCachedIniFiles();
            if (races) races->EndRace();
            gSystemManager->LevelDeInitAll();
            if (races) races->AfterLevelDeInit();
            CloseAllBigArchives();
            emptyHook();
        } while (state == kStateRestart);
        if (switched) ApplyDisplayMode(1);
        if (!frontEndActive) {
            gSystemManager->FrontEndInitAll();
            frontEndActive = true;
        }
        if (fe) fe->ShowFeatureList();
    }
    // The front end is de-initialised on every way out.
    if (frontEndActive) gSystemManager->FrontEndDeInitAll();
    return 0;
}

// Gives false for two ticks running in each cycle and true for the rest, with n shifting the
// phase. For divisor 8 the cycle is 32 / 8 = 4 tick pairs, so n = 1 gives false at SimTick 6 and
// 7, then 14 and 15. Divisors 17 to 32 give a cycle of one, which is false at each tick.
bool IsStaggeredTick(int n, int divisor) {
    if (divisor <= 0 || divisor > 32) return true;
    return (n + SimTick / 2) % (32 / divisor) != 0;
}

// With 0000 and 0001 taken the result is 0002. The name needs 19 bytes with its terminator; a
// smaller size cuts it short.
void FindFreeScreenshotName(char* name, int size) {
    snprintf(name, size_t(size), "testimage_0000.tga");
    for (int n = 1; FILE_exists(name) && n < 10000; ++n) snprintf(name, size_t(size), "testimage_%04d.tga", n);
}

void SaveScreenshotOnKey(RenderContext* context) {
    // P, by its scan code.
    if (!OptionSet(OPT_screenshots) || !GetKeyDown(25)) return;
    char name[64] = {0};
    FindFreeScreenshotName(name, sizeof name);
    RenderContext::SaveScreenShot(context, name, 0);
}

// Swaps bits 1-5 with bits 11-15 and leaves bit 0 and bits 6-10 alone: 0xF800 becomes 0x003E. A
// second run restores the pixels.
void SwapPixelFields5551(uint16_t* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        uint16_t v = pixels[i];
        uint16_t low = (v >> 1) & 0x1F, high = (v >> 11) & 0x1F;
        pixels[i] = uint16_t((v & ~((0x1F << 1) | (0x1F << 11))) | (low << 11) | (high << 1));
    }
}
