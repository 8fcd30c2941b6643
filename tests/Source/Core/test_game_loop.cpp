/*
 * Drives the simulation by setting its global clock, calling RunSimulationTicks and comparing
 * SimTick with the calls a counting race received. The clock, tick counters and pause flag are
 * globals that outlive a test, so the fixture installs its subsystems and then resets the level
 * before each one. The remaining tests need no fixture: they check that the game's random numbers
 * repeat from a seed, follow carries through the generator's six words, and check the order and
 * references of the tick listener list.
 */
#include <gtest/gtest.h>

#include "Source/Core/EventManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "nixa/memory.h"
#include "tests/Source/Core/TestHeap.h"
#include "nixa/random.h"

namespace {
// Ignores events; the listener list tests need only its address and reference count.
class NullListener : public EventListener {
public:
    void OnEvent(GameEvent*) override {}
};

// A race that counts its ticks and can pause the simulation from inside one.
class CountingRace : public Race {
public:
    // Counts calls, not finished ticks, so a tick that is run again counts twice. The pause
    // request is cleared as it fires, or the repeated tick would pause again and never get past.
    void Tick() override {
        ++ticks;
        lastSimTick = SimTick;
        if (pauseAt >= 0 && SimTick == pauseAt) {
            SimulationPaused = true;
            pauseAt = -1;
        }
    }
    int ticks = 0;
    int lastSimTick = -1;
    // The SimTick at which to pause, or -1 for no pause.
    int pauseAt = -1;
};

// The race is a member of the fixture and is only lent to the race manager, which lives on the
// game heap.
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
        // Comes after the slots are filled, because the reset consults the game rules for the
        // replay seed.
        GameLevelReset();
    }
    void TearDown() override {
        // Takes the borrowed race back before the manager is destroyed.
        races->mRace = nullptr;
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    // The extra millisecond keeps rounding from landing just below a tick boundary. It is far less
    // than one tick of about 16.7 ms, so it never adds one.
    void setClockTicks(int ticks) { GameClockSeconds = float(ticks) / 60.0f + 0.001f; }
    CountingRace race;
    RaceManager* races = nullptr;
};
}  // namespace

TEST_F(SimulationTest, CatchUpRunsAtMostFifteenTicksPerFrame) {
    setClockTicks(40);
    // The backlog is spread over frames, not dropped: 15 + 15 + 10 = 40, and then nothing is due.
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
    // Ticks 0 to 4 finish and the sixth call, made at SimTick 5, pauses without advancing it.
    EXPECT_EQ(SimTick, 5);
    EXPECT_EQ(race.ticks, 6);
    EXPECT_TRUE(SimulationPaused);
    RunSimulationTicks();  // paused: nothing runs
    EXPECT_EQ(race.ticks, 6);
    ResumeSimulation(true);
    RunSimulationTicks();
    EXPECT_EQ(SimTick, 10);
    // Tick 5 runs again, followed by 6 to 9: five more calls on top of six.
    EXPECT_EQ(race.ticks, 11);
}

TEST_F(SimulationTest, TheRaceStartsInTick301AndRaceTicksCountFromThere) {
    setClockTicks(1);
    RunSimulationTicks();
    EXPECT_EQ(RaceStartTick, 300);
    EXPECT_FALSE(RaceStarted);
    setClockTicks(301);
    while (SimTick < 301) RunSimulationTicks();
    // SimTick 301 means ticks 0 to 300 are done. The race starts inside the next one, which is why
    // the clock moves to 302.
    EXPECT_FALSE(RaceStarted);
    setClockTicks(302);
    RunSimulationTicks();
    EXPECT_TRUE(RaceStarted);
    EXPECT_EQ(RaceTicks, 1);
    setClockTicks(320);
    while (SimTick < 320) RunSimulationTicks();
    // Ticks 301 to 319 count, which makes 19.
    EXPECT_EQ(RaceTicks, 320 - 301);
}

TEST_F(SimulationTest, GameClockAdvancesOnEveryOtherCallUnlessPaused) {
    GameClockSeconds = 0.0f;
    // Every other call adds a sixtieth of a second, so 120 calls make one second, or half a second
    // at half scale.
    for (int i = 0; i < 120; ++i) AdvanceGameClock();
    EXPECT_NEAR(GameClockSeconds.load(), 1.0f, 1e-4f);
    TimeScale = 0.5f;
    for (int i = 0; i < 120; ++i) AdvanceGameClock();
    EXPECT_NEAR(GameClockSeconds.load(), 1.5f, 1e-4f);
    SimulationPaused = true;
    for (int i = 0; i < 120; ++i) AdvanceGameClock();
    EXPECT_NEAR(GameClockSeconds.load(), 1.5f, 1e-4f);
    // Both are globals, put back so that later tests run unpaused at normal speed.
    SimulationPaused = false;
    TimeScale = 1.0f;
}

TEST_F(SimulationTest, LevelResetReseedsFromTheRaceSeedDuringAReplay) {
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    rules->mReplayPlayback = true;
    rules->mRaceSeed = 1234;
    GameLevelReset();
    uint32_t a = GameRandom();
    GameLevelReset();
    // Equal first numbers after two resets show that playback reseeds from the stored seed, which
    // the reset must leave as it is.
    EXPECT_EQ(GameRandom(), a);
    EXPECT_EQ(rules->mRaceSeed, 1234u);
}

TEST(GameRandomTest, SequencesFromTheirSeeds) {
    SeedGameRandom(0);
    EXPECT_EQ(GameRandom(), 0x559A51EDu);  // worked by hand from the seed offsets
    SeedGameRandom(77);
    uint32_t first[4] = {GameRandom(), GameRandom(), GameRandom(), GameRandom()};
    float f = GameRandomFloat();
    // Integer and float draws are counted separately.
    EXPECT_EQ(GetGameRandomCount(), 4u);
    EXPECT_EQ(GetGameRandomFloatCount(), 1u);
    SeedGameRandom(77);
    for (uint32_t v : first) EXPECT_EQ(GameRandom(), v);
    EXPECT_EQ(GameRandomFloat(), f);
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
    // The float is the low 16 bits of the last draw over 65536, so it tops out at 65535/65536 and
    // stays below 1. Scaling by a power of two is exact, so plain equality holds.
    EXPECT_EQ(f * 65536.0f, float(GetGameRandomLast() & 0xFFFF));
}

TEST(GameRandomTest, AdditionCarryAndCounterWrap) {
    // s4 + s5 wraps (carry into s3); the counter s5 wraps and bumps s4.
    RAND6 r{{0, 0, 0, 0, 1, 0xFFFFFFFFu}};
    // 1 + 0xFFFFFFFF leaves 0 in s4 and carries 1 into s3, and that 1 passes up through s2 and s1
    // to s0, the result. Then s5 wraps to 0 and lifts s4 from 0 to 1.
    EXPECT_EQ(RAND6_next(&r), 1u);
    const uint32_t after[6] = {1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.s[i], after[i]) << i;
    // A carry that ripples through every word ends in s0.
    RAND6 all{{0, 0, 0, 0, 0, 0xFFFFFFFFu}};
    EXPECT_EQ(RAND6_next(&all), 0u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(all.s[i], 0u) << i;
}

TEST(TickListenersTest, RemoveMovesTheLastIntoTheGap) {
    NullListener a, b, c;
    // The list is global, so it is emptied of anything left from before.
    ClearTickListeners();
    AddTickListener(&a);
    AddTickListener(&b);
    AddTickListener(&c);
    EXPECT_EQ(a.mRefs, 1);
    // The last listener moves into the gap, so {a, b, c} becomes {c, b} and the vacated third
    // entry is nulled.
    RemoveTickListener(&a);
    EXPECT_EQ(TickListenerCount, 2);
    EXPECT_EQ(TickListeners[0], &c);
    EXPECT_EQ(TickListeners[1], &b);
    EXPECT_EQ(TickListeners[2], nullptr);
    EXPECT_EQ(a.mRefs, 0);
    ClearTickListeners();
    EXPECT_EQ(TickListenerCount, 0);
    EXPECT_EQ(b.mRefs, 1);  // clearing drops no references
}
