// The game clock against the timer thread that steps it, and the per-tick
// listener list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Source/Core/EventManager.h"
#include "Source/Core/GameClock.h"

namespace {

class QuietListener : public EventListener {
public:
    void OnEvent(GameEvent*) override {}
};

// Puts the clock, its scale and the pause back as a level reset leaves them.
class GameClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        GameClockSeconds = 0.0f;
        TimeScale = 1.0f;
        SimulationPaused = false;
    }
};

// Spins until `done` answers true; gives way only after a while, so that
// on a busy machine the other thread gets a core.
template <typename Done>
void spinUntil(Done done) {
    for (uint32_t n = 1; !done(); ++n)
        if ((n & 4095) == 0) std::this_thread::yield();
}

TEST_F(GameClockTest, AResetIsNeverLostToTheTimerThread) {
    // A thread steps the clock as the 120 Hz timer does, only without pause,
    // while this thread resets it as a level reset does. A reset stored
    // between a step's read and its write would be undone: the clock would
    // come back far ahead. After a reset the clock may only show the steps
    // the timer made since.
    constexpr float kFarAhead = 1.0e6f;
    TimeScale = 60.0f;  // one second of game time a step
    SimulationPaused = false;
    std::atomic<bool> stop{false};
    std::thread timer([&stop] {
        // Giving way now and then keeps a machine with one free core moving.
        for (uint32_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
            AdvanceGameClock();
            if ((n & 1023) == 0) std::this_thread::yield();
        }
    });

    int lost = 0;
    uint32_t jitter = 12345;
    for (int round = 0; round < 4000; ++round) {
        do {
            GameClockSeconds = kFarAhead;
        } while (GameClockSeconds.load() < kFarAhead);
        spinUntil([] { return GameClockSeconds.load() > kFarAhead; });  // stepping on from there
        // A short, varying wait so the reset falls anywhere in the timer's step.
        jitter = jitter * 1103515245u + 12345u;
        for (volatile uint32_t spin = (jitter >> 16) & 255; spin > 0; spin = spin - 1) {
        }
        const uint32_t before = GameClockCallCount();
        GameClockSeconds = 0.0f;
        SimulationPaused = true;
        // Any step the timer had begun is over once it has made two more calls.
        const uint32_t paused = GameClockCallCount();
        spinUntil([paused] { return GameClockCallCount() - paused >= 4; });
        const uint32_t calls = GameClockCallCount() - before;
        // Every second call steps: at most calls / 2 + 1 steps since the reset.
        const float stepsSince = float(calls / 2 + 1);
        if (GameClockSeconds.load() > stepsSince * 1.001f) ++lost;
        SimulationPaused = false;
    }
    stop = true;
    timer.join();
    EXPECT_EQ(lost, 0) << "resets undone by the timer thread";
}

TEST_F(GameClockTest, APausedClockStandsStill) {
    GameClockSeconds = 2.0f;
    SimulationPaused = true;
    for (int i = 0; i < 10; ++i) AdvanceGameClock();
    EXPECT_EQ(GameClockSeconds.load(), 2.0f);
}

TEST(TickListenersTest, RemovingNullOrAStrangerLeavesTheTableAlone) {
    QuietListener a, b, stranger;
    for (int listed : {0, 2, kMaxTickListeners}) {
        SCOPED_TRACE(listed);
        ClearTickListeners();
        std::vector<QuietListener> more(size_t(listed > 2 ? listed - 2 : 0));
        if (listed >= 2) {
            AddTickListener(&a);
            AddTickListener(&b);
        }
        for (QuietListener& l : more) AddTickListener(&l);
        ASSERT_EQ(TickListenerCount, listed);
        EventListener* before[kMaxTickListeners];
        for (int i = 0; i < kMaxTickListeners; ++i) before[i] = TickListeners[i];

        RemoveTickListener(nullptr);
        RemoveTickListener(&stranger);
        EXPECT_EQ(TickListenerCount, listed);
        for (int i = 0; i < kMaxTickListeners; ++i) EXPECT_EQ(TickListeners[i], before[i]) << i;
        EXPECT_EQ(stranger.mRefs, 0);
        ClearTickListeners();
        a.mRefs = b.mRefs = 0;
    }
}

}  // namespace

namespace {

// At any time scale that makes a whole number of timer calls per second of
// game time (the jump camera's slow motion among them), the simulation gets
// exactly 60 ticks per second of game time, however far the clock has run.
class GameClockScaleTest : public ::testing::Test {
protected:
    void TearDown() override {
        GameClockSeconds = 0.0f;
        TimeScale = 1.0f;
        SimulationPaused = false;
    }
};

TEST_F(GameClockScaleTest, EverySecondOfGameTimeHoldsSixtyTicksAtAnyScale) {
    const float scales[] = {1.0f, 0.5f, 0.25f, 0.125f, 0.75f, 0.6f, 0.3f, 2.0f};
    const float starts[] = {0.0f, 10.0f, 100.0f, 1000.0f};
    SimulationPaused = false;
    for (float scale : scales)
        for (float start : starts) {
            GameClockSeconds = start;  // as a reset or a test stores it
            TimeScale = scale;
            const int first = GameClockTicks();
            EXPECT_EQ(first, int(start * 60.0f));
            const int callsPerSecond = int(120.0f / scale + 0.5f);
            for (int second = 1; second <= 5; ++second) {
                for (int i = 0; i < callsPerSecond; ++i) AdvanceGameClock();
                EXPECT_EQ(GameClockTicks() - first, 60 * second) << "scale " << scale << " from " << start;
            }
            EXPECT_NEAR(GameClockSeconds.load(), start + 5.0f, 1e-3f) << "the seconds shown follow";
        }
}

TEST_F(GameClockScaleTest, AStoppedClockOrAStoreIsTakenUp) {
    GameClockSeconds = 2.0f;
    TimeScale = 0.0f;
    for (int i = 0; i < 10; ++i) AdvanceGameClock();
    EXPECT_EQ(GameClockTicks(), 120) << "a scale of 0 holds the clock";
    TimeScale = -1.0f;
    for (int i = 0; i < 10; ++i) AdvanceGameClock();
    EXPECT_EQ(GameClockTicks(), 120) << "and so does a negative one";
    TimeScale = 1.0f;
    GameClockSeconds = 0.5f;
    EXPECT_EQ(GameClockTicks(), 30);
    for (int i = 0; i < 20; ++i) AdvanceGameClock();
    EXPECT_EQ(GameClockTicks(), 40) << "counting on from the value stored";
}

}  // namespace
