// The game loop: the fixed-step simulation tick and its catch-up with the
// game clock, and the outer loop of front end and race passes, with the stub
// subsystems and fakes in the System Manager's slots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Main/GameLoop.h"
#include "Source/Core/Main/GameMain.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/TickTrace.h"
#include "Source/Core/Subsystem.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/View/Camera/CameraSystem.h"
#include "Source/World/Track/StartLine.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/random.h"
#include "nixa/timer.h"
#include "platform/window.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"

namespace {
class NullListener : public EventListener {
public:
    void OnEvent(GameEvent*) override {}
};

// A race that counts its ticks and can pause the simulation from inside one.
class CountingRace : public Race {
public:
    void Tick() override {
        // Counted before the pause is set, so the tick that pauses the simulation is included.
        ++ticks;
        lastSimTick = SimTick;
        if (pauseAt >= 0 && SimTick == pauseAt) {
            SimulationPaused = true;
            // The request is used up once. The paused tick runs again with the same number after
            // the resume, and would otherwise pause again without end.
            pauseAt = -1;
        }
    }
    int ticks = 0;
    int lastSimTick = -1;
    int pauseAt = -1;
};

// Runs the real tick code with little more than a race manager and the rules in place. The game
// clock, tick counter and pause flag are globals, so SetUp resets them through GameLevelReset once
// the slots are filled.
class SimulationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGameHeap();
    }
    void SetUp() override {
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        races = new ("RaceManager", CLASS_LEVEL) RaceManager();
        races->mRace = &race;
        gSystemManager->SetSlot(SLOT_RACEMANAGER, races);
        gSystemManager->SetSlot(SLOT_GAMERULES, new ("GameRules", CLASS_LEVEL) GameRules());
        GameLevelReset();
    }
    void TearDown() override {
        // The race is a member of the fixture, so the pointer is cleared before DestroyAll to keep
        // the manager's teardown away from an object it does not own.
        races->mRace = nullptr;
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    // The extra millisecond puts the clock just past the tick boundary, so float rounding cannot
    // lose a tick. For 40 ticks the clock reads about 0.6677 s, which is 40.06 ticks.
    void setClockTicks(int ticks) { GameClockSeconds = float(ticks) / 60.0f + 0.001f; }
    CountingRace race;
    RaceManager* races = nullptr;
};
}  // namespace

TEST_F(SimulationTest, CatchUpRunsAtMostFifteenTicksPerFrame) {
    setClockTicks(40);
    // The 40 ticks owed are worked off as 15 + 15 + 10, and a fourth call finds nothing left to
    // do.
    const int expected[] = {15, 15, 10, 0};
    for (int n : expected) {
        int before = race.ticks;
        RunSimulationTicks();
        EXPECT_EQ(race.ticks - before, n);
    }
    EXPECT_EQ(SimTick, 40);
}

TEST_F(SimulationTest, APauseSetDuringATickRunsThatTickAgain) {
    race.pauseAt = 5;
    setClockTicks(10);
    RunSimulationTicks();
    // Ticks 0 to 5 have run, which makes six calls, but the counter stays at 5 because the pause
    // came during that tick. After the resume ticks 5 to 9 run, five more calls, giving 11 in
    // total for 10 ticks of game time.
    EXPECT_EQ(SimTick, 5);
    EXPECT_EQ(race.ticks, 6);
    EXPECT_TRUE(SimulationPaused);
    RunSimulationTicks();  // paused: nothing runs
    EXPECT_EQ(race.ticks, 6);
    ResumeSimulation(true);
    RunSimulationTicks();
    EXPECT_EQ(SimTick, 10);
    EXPECT_EQ(race.ticks, 11);
}

TEST_F(SimulationTest, TheRaceStartsInTick301AndRaceTicksCountFromThere) {
    setClockTicks(1);
    RunSimulationTicks();
    EXPECT_EQ(RaceStartTick, 300);
    EXPECT_FALSE(RaceStarted);
    // The catch-up limit means one call cannot cover this distance, so the loop below repeats
    // until the counter reaches 301. By then ticks 0 to 300 have run and the race has still not
    // started.
    setClockTicks(301);
    while (SimTick < 301) RunSimulationTicks();
    EXPECT_FALSE(RaceStarted);
    // Lets exactly one more tick run, number 301, which starts the race and is itself the first
    // race tick.
    setClockTicks(302);
    RunSimulationTicks();
    EXPECT_TRUE(RaceStarted);
    EXPECT_EQ(RaceTicks, 1);
    setClockTicks(320);
    while (SimTick < 320) RunSimulationTicks();
    // Ticks 301 to 319 have run since the start, which makes 19.
    EXPECT_EQ(RaceTicks, 320 - 301);
}

TEST_F(SimulationTest, GameClockAdvancesOnEveryOtherCallUnlessPaused) {
    GameClockSeconds = 0.0f;
    // Of 120 calls half advance the clock, by a sixtieth of a second each, so the sum is one
    // second. The tolerance allows for rounding over 60 additions.
    for (int i = 0; i < 120; ++i) AdvanceGameClock();
    EXPECT_NEAR(GameClockSeconds.load(), 1.0f, 1e-4f);
    TimeScale = 0.5f;
    for (int i = 0; i < 120; ++i) AdvanceGameClock();
    // At half speed the same 120 calls add only 0.5 s, and in the paused stretch that follows they
    // add nothing.
    EXPECT_NEAR(GameClockSeconds.load(), 1.5f, 1e-4f);
    SimulationPaused = true;
    for (int i = 0; i < 120; ++i) AdvanceGameClock();
    EXPECT_NEAR(GameClockSeconds.load(), 1.5f, 1e-4f);
    // The pause flag and time scale are globals that outlive the fixture, so they are put back by
    // hand.
    SimulationPaused = false;
    TimeScale = 1.0f;
}

TEST_F(SimulationTest, LevelResetReseedsFromTheRaceSeedDuringAReplay) {
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    // In playback the reset must take the stored race seed instead of choosing a new one, or
    // random events would not match the recorded race. The first draw after each reset is
    // therefore the same, and the seed itself stays 1234.
    rules->mReplayPlayback = true;
    rules->mRaceSeed = 1234;
    GameLevelReset();
    uint32_t a = GameRandom();
    GameLevelReset();
    EXPECT_EQ(GameRandom(), a);
    EXPECT_EQ(rules->mRaceSeed, 1234u);
}

TEST(GameRandomTest, SequencesFromTheirSeeds) {
    SeedGameRandom(0);
    EXPECT_EQ(GameRandom(), 0x559A51EDu);  // worked by hand from the seed offsets
    SeedGameRandom(77);
    uint32_t first[4] = {GameRandom(), GameRandom(), GameRandom(), GameRandom()};
    float f = GameRandomFloat();
    // Integer and float draws are counted separately, and seeding clears the counts: the draw made
    // after the first seed is not included in the 4.
    EXPECT_EQ(GetGameRandomCount(), 4u);
    EXPECT_EQ(GetGameRandomFloatCount(), 1u);
    SeedGameRandom(77);
    for (uint32_t v : first) EXPECT_EQ(GameRandom(), v);
    // The float comes from the same sequence, so it repeats only when drawn after the same four
    // integers.
    EXPECT_EQ(GameRandomFloat(), f);
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
    // The float is the low 16 bits of the last draw divided by 65536, so its largest value is
    // 65535/65536 and it never reaches 1. Multiplying back is exact, since 16 bits fit a float's
    // mantissa.
    EXPECT_EQ(f * 65536.0f, float(GetGameRandomLast() & 0xFFFF));
}

TEST(GameRandomTest, AdditionCarryAndCounterWrap) {
    // s4 + s5 wraps (carry into s3); the counter s5 wraps and bumps s4.
    RAND6 r{{0, 0, 0, 0, 1, 0xFFFFFFFFu}};
    EXPECT_EQ(RAND6_next(&r), 1u);
    // 1 + 0xFFFFFFFF leaves 0 in s4 and carries 1 into s3. The counter then wraps to 0 and its
    // carry brings s4 to 1.
    const uint32_t after[6] = {1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.s[i], after[i]) << i;
    // A carry that ripples through every word ends in s0.
    RAND6 all{{0, 0, 0, 0, 0, 0xFFFFFFFFu}};
    EXPECT_EQ(RAND6_next(&all), 0u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(all.s[i], 0u) << i;
}

TEST(TickListenersTest, RemoveMovesTheLastIntoTheGap) {
    NullListener a, b, c;
    // The list is global, so entries from earlier tests are dropped before the positions are
    // checked.
    ClearTickListeners();
    AddTickListener(&a);
    AddTickListener(&b);
    AddTickListener(&c);
    EXPECT_EQ(a.mRefs, 1);
    RemoveTickListener(&a);
    EXPECT_EQ(TickListenerCount, 2);
    // Removal does not keep the order: the last listener takes slot 0, the one in slot 1 stays,
    // and the freed slot at the end becomes null.
    EXPECT_EQ(TickListeners[0], &c);
    EXPECT_EQ(TickListeners[1], &b);
    EXPECT_EQ(TickListeners[2], nullptr);
    // Adding takes one reference and removing gives it back, unlike ClearTickListeners below.
    EXPECT_EQ(a.mRefs, 0);
    ClearTickListeners();
    EXPECT_EQ(TickListenerCount, 0);
    EXPECT_EQ(b.mRefs, 1);  // clearing drops no references
}

// ---------------------------------------------------------------- the work of one tick

namespace {

// The journal shared by the stubs, the trace sink and both fixtures below. Steps stand in the
// order in which they ran, so tests can compare whole sequences.
std::vector<std::string> gSteps;
void noteStep(const char* step) { gSteps.push_back(step); }

// Writes to the journal itself, and only when an event is delivered. An empty queue therefore
// leaves no entry, which is why tick() queues an event first.
class StepListener : public EventListener {
public:
    void OnEvent(GameEvent*) override { gSteps.push_back("tick listener"); }
};

class StepDirector : public HandBuiltDirector {
public:
    StepDirector() : HandBuiltDirector(0, {}) {}
    void Update() override { gSteps.push_back("camera director"); }
};

class StepRace : public Race {
public:
    void Tick() override { gSteps.push_back("race"); }
};

// Every subsystem the tick reaches, stubs where they exist, in their slots;
// the stubs note their steps in the journal.
class TickWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gSystemManager->SetSlot(SLOT_TRACK, new ("Track", CLASS_TRACK) Track());
        gSystemManager->SetSlot(SLOT_STARTLINE, new ("StartLine", CLASS_LEVEL) StartLine());
        gSystemManager->SetSlot(SLOT_AI, new ("AI::System", CLASS_LEVEL) AI::System());
        gSystemManager->SetSlot(SLOT_CARMANAGER, new ("CarManager", CLASS_CARS) CarManager());
        gSystemManager->SetSlot(SLOT_AUDIO, new ("Audio", CLASS_AUDIO) Audio());
        gSystemManager->SetSlot(SLOT_PARTICLES, new ("ParticleSystem", CLASS_LEVEL) ParticleSystem());
        CameraSystem* cameras = new ("CameraSystem", CLASS_LEVEL) CameraSystem();
        // Set once the camera system exists. The array is global and the director belongs to the
        // fixture, so TearDown has to clear the entry again.
        gCameraDirectors[0] = &director;
        gSystemManager->SetSlot(SLOT_CAMERAS, cameras);
        races = new ("RaceManager", CLASS_LEVEL) RaceManager();
        races->mRace = &race;
        gSystemManager->SetSlot(SLOT_RACEMANAGER, races);
        GameLevelReset();
        ClearTickListeners();
        AddTickListener(&listener);
        // The journal is emptied and the sink installed last, so nothing from the set-up appears
        // among the steps of a tick.
        gSteps.clear();
        savedSink = TickTrace::SetSink(noteStep);
    }
    void TearDown() override {
        // The earlier sink goes back first, so the teardown's own trace notes do not reach the
        // journal.
        TickTrace::SetSink(savedSink);
        ClearTickListeners();
        // The queued event is a member of the fixture, so the queue must not go on holding it.
        listener.ClearQueue();
        races->mRace = nullptr;
        gSystemManager->DestroyAll();
        gCameraDirectors[0] = nullptr;
        delete gSystemManager;
        gSystemManager = nullptr;
        // Resets the global simulation state for later tests, this time with no System Manager
        // present.
        GameLevelReset();
        gSteps.clear();
    }
    // One tick with an event waiting at the tick listener.
    std::vector<std::string> tick(int n) {
        gSteps.clear();
        listener.Enqueue(&event);
        SimulationTick(n);
        return gSteps;
    }

    GameEvent event;
    StepListener listener;
    StepDirector director;
    StepRace race;
    GameRules* rules = nullptr;
    RaceManager* races = nullptr;
    TickTrace::Sink savedSink = nullptr;
};

}  // namespace

TEST_F(TickWorkTest, AnOddTickRunsEveryStepInOrder) {
    // Cars and bodies are prepared before COLLIDE_step, and the AI's post-physics update and
    // CarManager::TickAll follow it. Moving a step across that line would let it see positions
    // from the wrong side of the collision step.
    const std::vector<std::string> odd = {
        "tick listener",       "Track::Tick",          "StartLine::Tick",           "AI::System::Update",
        // The police first, then the traffic, inside the AI's update.
        "AI::PursuitDirector::Update", "AI::TrafficPool::Update",
        "COLLIDE_integratebodies", "CarManager::PreTick", "AI::UpdateScheduler::Tick", "COLLIDE_step",
        "AI::System::PostPhysicsUpdate", "CarManager::TickAll", "TickLevelObjects", "Audio::Update",
        "CarParticle::Tick",   "ParticleSystem::Tick", "camera director",           "race",
    };
    EXPECT_EQ(tick(1), odd);
}

TEST_F(TickWorkTest, AnEvenTickRunsOnlyTheSixtyHertzSteps) {
    const std::vector<std::string> even = {
        "tick listener", "Track::Tick", "COLLIDE_step", "AI::System::PostPhysicsUpdate", "ParticleSystem::Tick",
        "camera director", "race",
    };
    // Tick 0 counts as even, so the very first tick of a level does the shorter list.
    EXPECT_EQ(tick(0), even);
    EXPECT_EQ(tick(2), even);
}

TEST_F(TickWorkTest, ThirtyHertzWorkRunsOnEveryOtherTickOfACatchUp) {
    GameClockSeconds = 6.0f / 60.0f + 0.001f;
    gSteps.clear();
    RunSimulationTicks();
    EXPECT_EQ(SimTick, 6);
    auto count = [](const char* step) { return int(std::count(gSteps.begin(), gSteps.end(), step)); };
    // Ticks 0 to 5 have run. The 60 Hz steps appear six times, the 30 Hz ones three times, in
    // ticks 1, 3 and 5.
    EXPECT_EQ(count("race"), 6);
    EXPECT_EQ(count("COLLIDE_step"), 6);
    EXPECT_EQ(count("ParticleSystem::Tick"), 6);
    for (const char* thirty : {"StartLine::Tick", "AI::System::Update", "COLLIDE_integratebodies", "CarManager::PreTick",
                               "AI::UpdateScheduler::Tick", "CarManager::TickAll", "TickLevelObjects", "Audio::Update",
                               "CarParticle::Tick"})
        EXPECT_EQ(count(thirty), 3) << thirty;
}

TEST_F(TickWorkTest, ACatchUpRunsAtMostFifteenTicksAFrame) {
    GameClockSeconds = 100.0f / 60.0f + 0.001f;
    // With 100 ticks owed, each frame does the full 15 and the rest stays owed, so the counter
    // climbs 15, 30, 45.
    for (int expected : {15, 30, 45}) {
        RunSimulationTicks();
        EXPECT_EQ(SimTick, expected);
    }
}

TEST_F(TickWorkTest, AReplayTicksTheTrackCounted) {
    rules->mReplayPlayback = 1;
    const std::vector<std::string> steps = tick(0);
    // The counted tick replaces the plain one during playback: running both would move the track
    // on twice in one tick.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Track::TickCounted"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Track::Tick"), 0);
}

// ---------------------------------------------------------------- the outer loop

namespace {

// A subsystem that notes the life-cycle calls the game loop makes.
class LifeCycleRecorder : public EmptySubsystem {
public:
    void LevelInit() override { gSteps.push_back("level init"); }
    void LevelDeInit() override { gSteps.push_back("level deinit"); }
    void FrontEndInit() override { gSteps.push_back("front end init"); }
    void FrontEndDeInit() override { gSteps.push_back("front end deinit"); }
};

// The front end as the game loop sees it: notes each call and answers as a
// script says (the menus' result, how many races ask to be run again).
class ScriptedFrontEnd : public FrontEnd {
public:
    int ShowLoadScreen() override {
        TickTrace::Note("FrontEnd::ShowLoadScreen");
        // Does the part of the load screen the later steps depend on: subsystems are
        // post-initialised, and player 0 gets a fresh profile before the control map is built from
        // the controller files.
        if (gSystemManager) gSystemManager->PostInitAll();
        if (GameRules* rules = GetGameRules()) {
            rules->SetDriverProfile(0, PlayerProfile());
            BuildPlayerControlMap();
        }
        return kFlowAccept;
    }
    int ShowTitleScreen() override {
        TickTrace::Note("FrontEnd::ShowTitleScreen");
        return kFlowCancel;
    }
    int RunMenus(int) override {
        TickTrace::Note("FrontEnd::RunMenus");
        return menuState;
    }
    int ShowRaceLoadingScreen() override {
        TickTrace::Note("FrontEnd::ShowRaceLoadingScreen");
        return 0;
    }
    // Leaves no note, so the call is missing from the expected sequences even when the loop makes
    // it.
    int CloseLoadingScreen() override { return 0; }
    int RunRace() override {
        TickTrace::Note("FrontEnd::RunRace");
        // Each repeat asks for the same race again. Once they are used up raceEnd is returned,
        // which by default quits, so the loop under test comes to an end.
        if (raceRepeats > 0) {
            --raceRepeats;
            return kStateRestart;
        }
        return raceEnd;
    }
    int ShowFeatureList() override {
        TickTrace::Note("FrontEnd::ShowFeatureList");
        return kFlowAccept;
    }

    int menuState = kFlowNextScreen;  // the menus start a race
    int raceRepeats = 0;
    int raceEnd = kFlowQuit;
};

// Runs the real GameLoop against a scripted front end and a recorder of life-cycle calls, both in
// ordinary slots. The loop returns only when the script ends it, so a test sets its script and
// options first and reads the journal afterwards.
class OuterLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        // No 120 Hz timer: the loop's waits and the stub race then take no time.
        ASSERT_EQ(TIMER_getfrequency(), 0u) << "a test before left the timer running";
        static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
        ASSERT_EQ(GUI_Init(&host, 4 << 20, nullptr, GUI_VERSION), 0);  // the ini files
        dir = scratch.path();
        ASSERT_TRUE(scratch.makeDir("Controllers"));
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        PathSystem* paths = new ("Path System", CLASS_LEVEL) PathSystem();
        // Points the controller files at the temporary directory, so the bindings come from what a
        // test writes there and not from the machine.
        snprintf(paths->mPaths[Controllers::kControllersPath], kPathLength, "%s/Controllers/", dir.c_str());
        gSystemManager->SetSlot(SLOT_PATH, paths);
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, new ("TrackManager", CLASS_TRACK) TrackManager());
        races = new ("RaceManager", CLASS_LEVEL) RaceManager();
        gSystemManager->SetSlot(SLOT_RACEMANAGER, races);
        frontEnd = new ("FrontEnd", CLASS_UI) ScriptedFrontEnd();
        gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
        gSystemManager->SetSlot(SLOT_EMPTY21, new ("LifeCycle", CLASS_LEVEL) LifeCycleRecorder());
        // The options are global. They are cleared before and after each test, so a flag such as
        // OPT_nofrontend does not carry over.
        memset(&gOptions, 0, sizeof gOptions);
        gSteps.clear();
        savedSink = TickTrace::SetSink(noteStep);
    }
    void TearDown() override {
        TickTrace::SetSink(savedSink);
        FreeControllerLists();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        // Cached ini files are released before the GUI library they depend on is shut down.
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        memset(&gOptions, 0, sizeof gOptions);
        GameLevelReset();
        gSteps.clear();
    }
    int count(const char* step) const { return int(std::count(gSteps.begin(), gSteps.end(), step)); }

    testsupport::TempDir scratch{"qrz_game_loop"};
    std::string dir;
    GameRules* rules = nullptr;
    RaceManager* races = nullptr;
    ScriptedFrontEnd* frontEnd = nullptr;
    TickTrace::Sink savedSink = nullptr;
};

}  // namespace

TEST_F(OuterLoopTest, ARestartRunsTheSameRaceAgainWithoutTheMenus) {
    frontEnd->raceRepeats = 2;  // the race asks twice to be run again
    EXPECT_EQ(GameLoop(), 0);
    // One complete pass. The level is set up and taken down again for each repeat, so a restart
    // does not reuse the old level's state.
    const std::vector<std::string> pass = {"FrontEnd::ShowRaceLoadingScreen", "level init", "FrontEnd::RunRace",
                                           "level deinit"};
    std::vector<std::string> expected = {"PlayMovie", "front end init", "FrontEnd::ShowLoadScreen", "front end deinit",
                                         "front end init", "FrontEnd::ShowTitleScreen", "FrontEnd::RunMenus",
                                         "front end deinit"};
    // Two repeats after the first run give three passes, with no menu step between them.
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    expected.insert(expected.end(), {"front end init", "FrontEnd::ShowFeatureList", "front end deinit"});
    EXPECT_EQ(gSteps, expected);
    EXPECT_EQ(races->GetRace(), nullptr) << "each race is taken down with its level";
}

TEST_F(OuterLoopTest, WithoutTheFrontEndTheLoadingScreenLeadsStraightToARace) {
    gOptions.flags[OPT_nofrontend] = 1;
    EXPECT_EQ(GameLoop(), 0);
    EXPECT_EQ(count("FrontEnd::ShowTitleScreen"), 0);
    EXPECT_EQ(count("FrontEnd::RunMenus"), 0);
    EXPECT_EQ(count("FrontEnd::RunRace"), 1);
    // Compares the pairs rather than a fixed number: however often the front end is entered, it
    // must be left as often.
    EXPECT_EQ(count("front end init"), count("front end deinit")) << "the front end is left de-initialised";
}

TEST_F(OuterLoopTest, AFreshGameDrivesWithTheKeyboardMap) {
    // Written before GameLoop starts, because the load screen builds the control map from this
    // file.
    ASSERT_TRUE(scratch.write("Controllers/defaults.ini",
                              "[joystick 0]\nname = keyboard\nInputRight = key SC_RIGHT\nInputLeft = key SC_LEFT\n"
                              "InputGas = key SC_UP\n"));
    gOptions.flags[OPT_nofrontend] = 1;
    EXPECT_EQ(GameLoop(), 0);
    // InputGas lands in entry 2 of the player's bindings. The raw value is wrapped in a Binding to
    // read its kind and key.
    const Controllers::Binding gas(rules->GetDriverProfile(0)->mBindings[2]);
    EXPECT_EQ(gas.Kind(), Controllers::kBindKeys);
    EXPECT_EQ(gas.FirstKey(), 0xC8) << "the up arrow";
}

TEST_F(OuterLoopTest, TheStandInMenusStartOneRaceAndTheGameEndsWithIt) {
    EXPECT_EQ(GameLoop(), 0);
    EXPECT_EQ(count("FrontEnd::ShowTitleScreen"), 1);
    EXPECT_EQ(count("FrontEnd::RunMenus"), 1);
    EXPECT_EQ(count("FrontEnd::RunRace"), 1) << "the menus start the race";
    EXPECT_EQ(count("level init"), 1);
    EXPECT_EQ(count("level deinit"), 1);
    EXPECT_EQ(count("front end init"), count("front end deinit"));
}

TEST_F(OuterLoopTest, MenusThatQuitRunNoRace) {
    // The loop must take the quit straight from the menus, so neither a level nor a race is begun.
    frontEnd->menuState = kFlowQuit;
    EXPECT_EQ(GameLoop(), 0);
    EXPECT_EQ(count("FrontEnd::RunMenus"), 1);
    EXPECT_EQ(count("FrontEnd::RunRace"), 0);
    EXPECT_EQ(count("level init"), 0);
    EXPECT_EQ(count("front end init"), count("front end deinit"));
}

namespace {

// Asks for a car the build has no skeleton checksum for as the level starts.
class UnknownCarLoader : public EmptySubsystem {
public:
    void LevelInit() override {
        if (VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER)) {
            // Runs inside the level's initialisation, so the refusal arrives with the level half
            // set up, and the loop must still take it down before returning.
            CarResourceSet set;
            vehicles->mResources.AcquireCar(0, "mystery", &set);
        }
    }
};

}  // namespace

TEST_F(OuterLoopTest, ACarThatFailsItsSkeletonCheckIsNotRacedAndTheRunEndsInOrderWithAnError) {
    gOptions.flags[OPT_nofrontend] = 1;
    // The fixture has no vehicle manager of its own. Without one the loader's lookup gives null
    // and no car would be asked for.
    gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, new ("VehicleManager", CLASS_LEVEL) VehicleManager());
    // Borrows a slot this fixture leaves empty, since the life-cycle recorder occupies the other
    // one and has to keep noting.
    gSystemManager->SetSlot(SLOT_SKIDS, new ("UnknownCarLoader", CLASS_LEVEL) UnknownCarLoader());
    // The run ends with its own exit code instead of 0, so the caller can tell refused data from a
    // normal quit.
    EXPECT_EQ(GameLoop(), int(kExitDataRefused));
    EXPECT_EQ(count("FrontEnd::RunRace"), 0);
    EXPECT_EQ(count("level init"), 1);
    EXPECT_EQ(count("level deinit"), 1) << "the level is taken down as usual";
    EXPECT_EQ(count("front end init"), count("front end deinit"));
}
