#include "nixa/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        SYNCTASK_clear();
    }
    void TearDown() override {
        TIMER_shutdown();
        SYNCTASK_clear();
    }
    testsupport::WarningCapture warnings;
};

// ---- The schedule's arithmetic ----

constexpr uint32_t kPeriod120 = 65536000u / 120;   // 546133: 8.333 ms in 16.16

TEST(TimerStep, FractionCarriesSoTheRateStaysExact) {
    ASSERT_EQ(kPeriod120, 546133u);
    int64_t due = 0;
    uint32_t fraction = 0;
    int eights = 0, nines = 0;
    for (int n = 1; n <= 120 * 60; ++n) {
        // Each event runs when it was due.
        TimerStep s = TIMER_step(due, due, fraction, kPeriod120);
        const int64_t advance = s.due - due;
        ASSERT_TRUE(advance == 8 || advance == 9) << "event " << n;
        (advance == 8 ? eights : nines)++;
        EXPECT_EQ(s.delay, advance - 1);
        // Whole milliseconds never drift from the exact 16.16 sum.
        ASSERT_EQ(s.due, int64_t(uint64_t(n) * kPeriod120 >> 16)) << "event " << n;
        ASSERT_EQ(s.fraction, uint32_t(uint64_t(n) * kPeriod120 & 0xFFFF));
        due = s.due;
        fraction = s.fraction;
        if (n == 120) {
            // One second of events: 999 whole ms plus a carry just short of the
            // thousandth (the period itself is rounded down).
            EXPECT_EQ(due, 999);
            EXPECT_EQ(fraction, 65496u);
        }
    }
    EXPECT_EQ(due, 59999);   // one minute at 120 Hz
    EXPECT_EQ(eights * 8 + nines * 9, 59999);
}

struct StepCase {
    const char* what;
    int64_t now, due;
    uint32_t fraction, period;
    int64_t expectDue;
    uint32_t expectFraction;
    int32_t expectDelay;
};

TEST(TimerStep, WaitsAndCatchUp) {
    const uint32_t ms10 = 10 << 16;
    const StepCase cases[] = {
        {"on time", 1000, 1000, 0, ms10, 1010, 0, 9},
        {"fraction carries into the next ms", 0, 0, 0xFFFF, 1, 1, 0, 1},
        {"fraction stays below one ms", 0, 0, 0x8000, 0x7000, 0, 0xF000, 1},
        {"a little late: shortest wait, due kept", 1015, 1000, 0, ms10, 1010, 0, 1},
        {"due now: shortest wait", 1010, 1000, 0, ms10, 1010, 0, 1},
        {"exactly one second behind: still catching up", 2009, 1000, 0, ms10, 1010, 0, 1},
        {"more than a second behind: lost ticks skipped", 2010, 1000, 0, ms10, 2011, 0, 1},
        {"far behind", 1000000, 1000, 0x1234, ms10, 1000001, 0x1234, 1},
        {"slow rate: one second ahead", 5000, 5000, 0, 1000u << 16, 6000, 0, 999},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        TimerStep s = TIMER_step(c.now, c.due, c.fraction, c.period);
        EXPECT_EQ(s.due, c.expectDue);
        EXPECT_EQ(s.fraction, c.expectFraction);
        EXPECT_EQ(s.delay, c.expectDelay);
    }
}

TEST(TimerStep, AShortStallIsMadeUpTickByTick) {
    // Events stop for 500 ms; afterwards each event waits the minimum until the
    // schedule has caught up, so no tick is lost.
    int64_t due = 0;
    uint32_t fraction = 0;
    int64_t now = 500;
    int shortWaits = 0;
    for (;;) {
        TimerStep s = TIMER_step(now, due, fraction, kPeriod120);
        due = s.due;
        fraction = s.fraction;
        if (s.delay > 1) break;
        ++shortWaits;
        now += 1;
    }
    // 568 ms passed by the time it caught up (500 stalled + 68 short waits):
    // 68 events of 8.33 ms, every one delivered, none skipped.
    EXPECT_EQ(shortWaits, 68);
    EXPECT_EQ(due, int64_t(69ull * kPeriod120 >> 16));
    EXPECT_GT(due, now);
}

// ---- Running the real timer ----

std::atomic<int> gTimerCalls{0};
std::atomic<bool> gConsecutive{true};
std::atomic<uint32_t> gLastTick{0};
std::thread::id gMainThread;
std::atomic<bool> gOnMainThread{false};
void tickCallback() {
    uint32_t t = TIMER_gettick();
    if (gTimerCalls.load() > 0 && t != gLastTick.load() + 1) gConsecutive = false;
    gLastTick = t;
    if (std::this_thread::get_id() == gMainThread) gOnMainThread = true;
    ++gTimerCalls;
}

TEST_F(Timer, RunsAndCallsCallbacksAfterEachTick) {
    gMainThread = std::this_thread::get_id();
    gTimerCalls = 0;
    gConsecutive = true;
    gOnMainThread = false;
    ASSERT_EQ(TIMER_init(120), 120u);
    EXPECT_EQ(TIMER_getfrequency(), 120u);
    ASSERT_EQ(TIMER_addcallback(tickCallback), 0);
    const uint32_t start = TIMER_gettick();
    EXPECT_GE(TIMER_wait(12), 0);
    EXPECT_GE(TIMER_gettick(), start + 12);
    EXPECT_GE(gTimerCalls.load(), 11);
    EXPECT_TRUE(gConsecutive.load());
    EXPECT_FALSE(gOnMainThread.load());
    EXPECT_TRUE(warnings.empty());

    EXPECT_EQ(TIMER_removecallback(tickCallback), 0);
    TIMER_shutdown();
    EXPECT_EQ(TIMER_getfrequency(), 0u);
    const uint32_t stopped = TIMER_gettick();
    THREAD_sleep(30);
    EXPECT_EQ(TIMER_gettick(), stopped);
}

struct InitCase {
    int32_t asked;
    uint32_t expect;
    std::vector<std::string> warnings;
};

TEST_F(Timer, InitChoosesAndRefusesFrequencies) {
    const std::string bad = "TIMER_init - BAD TIMER FREQUENCY SPECIFIED ";
    const InitCase cases[] = {
        {0, 100, {}},
        {-5, 100, {bad + "-5\n"}},
        {20000, 100, {bad + "20000\n"}},
        {1000, 1000, {}},
        {5000, 0, {"TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"}},
        // One period (100 ms) is longer than 5 x 10 ms: must still start.
        {10, 10, {}},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.asked);
        warnings.clear();
        EXPECT_EQ(TIMER_init(c.asked), c.expect);
        EXPECT_EQ(TIMER_getfrequency(), c.expect);
        EXPECT_EQ(warnings.lines(), c.warnings);
        if (c.expect) {
            EXPECT_GT(TIMER_gettick(), 0u);
        }
        TIMER_shutdown();
    }
}

// A hold asked from another thread can come while the timer thread is past
// its look at the hold count and about to count one more tick; taken in a
// callback on the timer thread, between two ticks, it holds from the next.
std::atomic<bool> gHoldAsked{false};
std::atomic<bool> gHeldThere{false};
void holdOnTheTimerThread() {
    if (gHoldAsked.exchange(false)) {
        TIMER_hold();
        gHeldThere = true;
    }
}
// Returns once the tick stands still.
void HoldBetweenTicks() {
    gHeldThere = false;
    ASSERT_LT(TIMER_addcallback(holdOnTheTimerThread), 8);
    gHoldAsked = true;
    for (int i = 0; i < 20000 && !gHeldThere; ++i) THREAD_sleep(1);
    TIMER_removecallback(holdOnTheTimerThread);
    ASSERT_TRUE(gHeldThere.load()) << "the timer thread never ticked";
}

TEST_F(Timer, HoldStopsTheTickWithoutStoppingTheTimer) {
    ASSERT_EQ(TIMER_init(200), 200u);
    TIMER_release();   // never below zero: one hold must still hold
    HoldBetweenTicks();
    const uint32_t held = TIMER_gettick();
    THREAD_sleep(50);
    EXPECT_EQ(TIMER_gettick(), held);
    EXPECT_EQ(TIMER_getfrequency(), 200u);
    TIMER_release();
    EXPECT_GE(TIMER_wait(2), 0);
    EXPECT_GT(TIMER_gettick(), held);
}

TEST_F(Timer, AlarmAndElapsed) {
    ASSERT_EQ(TIMER_init(200), 200u);
    // Held, the count stands still and can be checked exactly.
    HoldBetweenTicks();
    TIMER_reset();
    EXPECT_EQ(TIMER_gettick(), 0u);
    EXPECT_EQ(TIMER_elapsed(), 0u);
    EXPECT_EQ(TIMER_setalarm(3), 3u);
    EXPECT_EQ(TIMER_alarmdue(), 0);
    TIMER_release();
    TIMER_waitalarm();
    EXPECT_EQ(TIMER_alarmdue(), 1);
    HoldBetweenTicks();
    const uint32_t now = TIMER_gettick();
    EXPECT_GE(now, 3u);
    EXPECT_EQ(TIMER_elapsed(), now);
    EXPECT_EQ(TIMER_elapsed(), 0u);
    EXPECT_EQ(TIMER_setalarm(-1), now - 1);
    EXPECT_EQ(TIMER_alarmdue(), 1);
    TIMER_release();
}

TEST_F(Timer, WaitOfNothingReturnsAtOnce) {
    // The timer is stopped: a wait that needed a tick would never return.
    ASSERT_EQ(TIMER_getfrequency(), 0u);
    EXPECT_EQ(TIMER_wait(0), 0);
    EXPECT_EQ(TIMER_wait(-3), 3);
}

template <int N>
void slotFn() {}

TEST_F(Timer, EightCallbackSlots) {
    void (*fns[])() = {slotFn<0>, slotFn<1>, slotFn<2>, slotFn<3>, slotFn<4>, slotFn<5>, slotFn<6>, slotFn<7>};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(TIMER_addcallback(fns[i]), i);
    EXPECT_EQ(TIMER_addcallback(slotFn<5>), 5);   // already there
    EXPECT_EQ(TIMER_addcallback(slotFn<8>), 8);   // full
    EXPECT_EQ(TIMER_removecallback(slotFn<8>), 8);
    EXPECT_EQ(TIMER_removecallback(slotFn<3>), 3);
    EXPECT_EQ(TIMER_removecallback(slotFn<3>), 8);
    EXPECT_EQ(TIMER_addcallback(slotFn<8>), 3);
    for (auto fn : fns) TIMER_removecallback(fn);
    EXPECT_EQ(TIMER_removecallback(slotFn<8>), 3);
}

// ---- SYNCTASK, driven by hand ----

struct TaskLog {
    int runs = 0;
    std::vector<int32_t> late;
    std::vector<int32_t> args;
    uint32_t result = 0;
};
TaskLog gA, gB;
uint32_t taskA(int32_t arg, int32_t late) {
    ++gA.runs;
    gA.args.push_back(arg);
    gA.late.push_back(late);
    return gA.result;
}
uint32_t taskB(int32_t arg, int32_t late) {
    ++gB.runs;
    gB.args.push_back(arg);
    gB.late.push_back(late);
    return gB.result;
}

class SyncTask : public Timer {
protected:
    void SetUp() override {
        Timer::SetUp();
        gA = TaskLog{};
        gB = TaskLog{};
    }
};

TEST_F(SyncTask, PeriodMinusOneRunsAtEveryPoll) {
    SYNCTASK_add(taskA, -1, 0);
    for (int i = 0; i < 3; ++i) SYNCTASK_poll(7);
    EXPECT_EQ(gA.runs, 3);
    EXPECT_EQ(gA.args, (std::vector<int32_t>{7, 7, 7}));
}

TEST_F(SyncTask, PeriodZeroRunsAtMostOncePerTick) {
    SYNCTASK_add(taskA, 0, 0);
    SYNCTASK_poll(0);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.runs, 1);
    SYNCTASK_advancetick(1);
    SYNCTASK_poll(0);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.runs, 2);
}

TEST_F(SyncTask, FirstDelayPeriodAndLateness) {
    SYNCTASK_add(taskA, 10, 2);
    SYNCTASK_advancetick(1);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.runs, 0);
    SYNCTASK_advancetick(6);          // 5 ticks past its first due tick
    SYNCTASK_poll(0);
    SYNCTASK_advancetick(9);
    SYNCTASK_poll(0);                 // next run is 10 after the last, not before
    EXPECT_EQ(gA.runs, 1);
    SYNCTASK_advancetick(1);
    SYNCTASK_poll(0);
    SYNCTASK_advancetick(35);         // overran: runs once, told how late
    SYNCTASK_poll(0);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.late, (std::vector<int32_t>{5, 0, 25}));
}

TEST_F(SyncTask, PollOrsResultsAndWaitStopsOnOne) {
    gA.result = 1;
    gB.result = 4;
    SYNCTASK_add(taskA, -1, 0);
    SYNCTASK_add(taskB, -1, 0);
    EXPECT_EQ(SYNCTASK_poll(0), 5u);
    EXPECT_EQ(SYNCTASK_wait(1000), 5u);   // returns at the first non-zero poll
    SYNCTASK_remove(taskA);
    SYNCTASK_remove(taskB);
    EXPECT_EQ(SYNCTASK_poll(0), 0u);
    EXPECT_EQ(gA.runs, 2);
    EXPECT_EQ(SYNCTASK_wait(0), 0u);
}

TEST_F(SyncTask, AddingAgainUpdatesTheSameSlot) {
    SYNCTASK_add(taskA, -1, 0);
    SYNCTASK_add(taskA, 5, 3);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.runs, 0);
    SYNCTASK_advancetick(3);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.runs, 1);
}

template <int N>
uint32_t filler(int32_t, int32_t) {
    return 0;
}

TEST_F(SyncTask, SixteenSlots) {
    SyncTaskFn fns[] = {filler<0>, filler<1>, filler<2>, filler<3>, filler<4>, filler<5>, filler<6>, filler<7>,
                        filler<8>, filler<9>, filler<10>, filler<11>, filler<12>, filler<13>, filler<14>};
    for (auto fn : fns) EXPECT_EQ(SYNCTASK_add(fn, 1, 0), 0);
    SYNCTASK_add(taskA, -1, 0);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(SYNCTASK_add(taskB, -1, 0), 0);
    EXPECT_EQ(warnings.lines(), std::vector<std::string>{"SYNCTASK_add - LIST FULL\n"});
    SYNCTASK_add(taskA, -1, 0);   // an update needs no free slot
    EXPECT_EQ(warnings.size(), 1u);
    SYNCTASK_poll(0);
    EXPECT_EQ(gA.runs, 1);
    EXPECT_EQ(gB.runs, 0);
    SYNCTASK_remove(filler<4>);
    SYNCTASK_add(taskB, -1, 0);
    SYNCTASK_poll(0);
    EXPECT_EQ(gB.runs, 1);
}

int gReentered = 0;
uint32_t reentrant(int32_t, int32_t) {
    ++gReentered;
    SYNCTASK_poll(0);   // a wait loop inside a task must not enter it again
    return 0;
}

TEST_F(SyncTask, ARunningTaskIsNotEnteredAgain) {
    gReentered = 0;
    SYNCTASK_add(reentrant, -1, 0);
    SYNCTASK_add(taskA, -1, 0);
    SYNCTASK_poll(0);
    EXPECT_EQ(gReentered, 1);
    EXPECT_EQ(gA.runs, 2);   // the inner poll still runs the others
}

uint32_t secondRunEndsTheWait(int32_t, int32_t) { return ++gA.runs == 2 ? 1u : 0u; }

TEST_F(SyncTask, AdvancesWithTheTimer) {
    const uint32_t before = SYNCTASK_gettick();
    ASSERT_EQ(TIMER_init(200), 200u);
    TIMER_reset();   // the timer's own count restarts; the task count never does
    // Due once a tick: it runs again, and ends the wait, only once the timer
    // has moved the task count on while the wait kept polling. (Counting runs
    // in a wait of a few ticks would count how soon this thread got back.)
    SYNCTASK_add(secondRunEndsTheWait, 0, 0);
    EXPECT_EQ(SYNCTASK_wait(1000), 1u);
    EXPECT_EQ(gA.runs, 2);
    SYNCTASK_remove(secondRunEndsTheWait);
    EXPECT_EQ(SYNCTASK_wait(3), 0u);
    EXPECT_GE(SYNCTASK_gettick(), before + 3);
}

// ---- Waiting for threads ----

EVENT gTimerGate;
void waitForGate(void*) { EVENT_wait(&gTimerGate); }

TEST_F(Timer, WaitingForAThreadToFinish) {
    ASSERT_TRUE(EVENT_create(&gTimerGate));
    THREAD t{};
    ASSERT_TRUE(THREAD_createarg(&t, waitForGate, nullptr, nullptr, 0, 0));
    // Stopped timer: ticks count as hundredths of a second.
    EXPECT_FALSE(THREAD_waitticks(&t, 2));
    ASSERT_EQ(TIMER_init(200), 200u);
    EXPECT_FALSE(THREAD_waitfinish(&t, 2));
    EVENT_set(&gTimerGate);
    EXPECT_TRUE(THREAD_waitfinish(&t, 0));
    EXPECT_TRUE(THREAD_waitticks(&t, 1));
    THREAD_join(&t);
    THREAD_close(&t);
    EVENT_close(&gTimerGate);
}

// ---- Secondary timer ----

std::atomic<int> gSecondary{0};
void secondaryCallback() { ++gSecondary; }

TEST_F(Timer, SecondaryTimerFollowsTheTimerEvents) {
    ASSERT_EQ(TIMER_init(200), 200u);
    gSecondary = 0;
    winaddtimer(secondaryCallback);
    TIMER_hold();   // held ticks still drive the secondary timer
    for (int i = 0; i < 200 && gSecondary.load() < 3; ++i) THREAD_sleep(5);
    TIMER_release();
    EXPECT_GE(gSecondary.load(), 3);
    winremovetimer(secondaryCallback);   // the last one: the secondary timer stops
    const int calls = gSecondary.load();
    THREAD_sleep(30);
    EXPECT_EQ(gSecondary.load(), calls);
    winshutdowntimer();
}

}  // namespace
