// The fixed-step simulation: one 60 Hz tick over the subsystems, the catch-up
// with the game clock, and the level reset, pause and resume around it.
#include "Source/Core/Game/Simulation.h"

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/Sim/Physics/Collide.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Track/StartLine.h"
#include "Source/World/Level/LevelObjects.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/timer.h"

namespace {
// Advances the game in fixed steps of 1/60 second. RunSimulationTicks compares SimTick with the
// game clock and calls SimulationTick until they are level, the cap is reached or the game pauses.
// SimulationTick drives the subsystems in a fixed order, part of them on odd ticks only, which is
// 30 times a second. GameLevelReset rewinds the shared tick counters and flags together.
constexpr float kTickSeconds = 1.0f / 60.0f;
// 15 ticks are a quarter of a second. A longer backlog is not dropped: SimTick stays behind and
// later calls go on from there.
constexpr int kMaxCatchUp = 15;

template <typename T>
T* slot(int n) { return GetSubsystem<T>(n); }

void updateCameraDirectors() {
    for (VQCameraDirector* d : gCameraDirectors)
        if (d) d->Update();
}

// A paused race still moves its cameras, once per frame.
void UpdateCamerasWhilePaused() {
    // A running tick updates the cameras itself, so without this test they would move twice.
    if (SimulationPaused) updateCameraDirectors();
}

// The periodic tasks (while the audio runs), then the audio's own tick.
void PollTaskAndAudio() {
    Audio* audio = slot<Audio>(SLOT_AUDIO);
    if (audio && audio->IsRunning()) SYNCTASK_poll(0);
    if (audio) audio->Update();
}
}  // namespace

// The subsystems reset before the counters do, so their LevelReset still sees the old SimTick and
// clock.
void GameLevelReset() {
    StopAllRumble();
    if (gSystemManager) gSystemManager->LevelResetAll();
    NEWTON_resettickcount();
    GameClockSeconds = 0.0f;
    SimTick = 0;
    RaceTicks = 0;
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

// The pause flag is cleared even when there is no audio or the sound stays paused.
void ResumeSimulation(bool resumeSound) {
    if (Audio* audio = slot<Audio>(SLOT_AUDIO)) {
        audio->SetPaused(!resumeSound);
        audio->ResumeAll();
    }
    SimulationPaused = false;
}

void RunSimulationTicks() {
    SYNCTASK_poll(0);
    UpdateCamerasWhilePaused();
    for (int i = 0; i < kMaxCatchUp; ++i) {
        // Read again on each pass, so time spent inside the ticks counts too.
        int target = GameClockTicks();
        if (SimTick >= target) break;
        // Polled before the pause test, so input is still read while the game is paused.
        PollInput();
        SimulationTime = float(SimTick) * kTickSeconds;
        if (SimulationPaused) break;
        SimulationTick(SimTick);
        // A pause set during the tick runs the same tick again afterwards.
        if (!SimulationPaused) {
            ++SimTick;
            if (RaceStarted) ++RaceTicks;
        }
    }
}

// The argument only supplies the odd/even phase; the start of the race is timed by SimTick.
void SimulationTick(int tick) {
    bool odd = (tick & 1) != 0;
    if (!RaceStarted) {
        // Zero means not set yet. With a delay of 180 set in tick 0, the strict comparison starts
        // the race in tick 181.
        if (RaceStartTick == 0) RaceStartTick = SimTick + RaceStartDelay;
        else if (SimTick > RaceStartTick) RaceStarted = true;
    }
    // Queued events go out before any subsystem moves in this tick.
    for (int i = 0; i < TickListenerCount; ++i)
        if (TickListeners[i]) TickListeners[i]->DispatchQueued();

    GameRules* rules = slot<GameRules>(SLOT_GAMERULES);
    if (Track* track = slot<Track>(SLOT_TRACK)) {
        if (rules && rules->mReplayPlayback) track->TickCounted(odd);
        else track->Tick(odd);
    }
    AI::System* ai = slot<AI::System>(SLOT_AI);
    CarManager* cars = slot<CarManager>(SLOT_CARMANAGER);
    // The AI updates before the bodies are integrated and the cars' PreTick follows; all of it
    // precedes the collision step, which runs on every tick.
    if (odd) {
        if (StartLine* line = slot<StartLine>(SLOT_STARTLINE)) line->Tick();
        if (ai) ai->Update();
        COLLIDE_integratebodies();
        if (cars) cars->PreTick();
        if (ai) ai->GetScheduler()->Tick();
    }
    COLLIDE_step(odd);
    if (ai) ai->PostPhysicsUpdate();
    if (odd) {
        if (cars) cars->TickAll();
        TickLevelObjects();
        PollTaskAndAudio();
        CarParticle::Tick();
    }
    if (ParticleSystem* particles = slot<ParticleSystem>(SLOT_PARTICLES)) particles->Tick(odd);
    // Comes after the cars and particles, so the cameras follow this tick's state.
    updateCameraDirectors();
    if (RaceManager* races = slot<RaceManager>(SLOT_RACEMANAGER))
        if (races->mRace) races->mRace->Tick();
    SYNCTASK_poll(0);
}

void SaveScreenshotOnKey(RenderContext* context) {
    // P, by its scan code.
    if (!OptionSet(OPT_screenshots) || !GetKeyDown(25)) return;
    char name[64] = {0};
    FindFreeScreenshotName(name, sizeof name);
    RenderContext::SaveScreenShot(context, name, 0);
}

