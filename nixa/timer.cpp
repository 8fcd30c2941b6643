/*
 * Turns the monotonic clock into a steady tick counted by a dedicated timer thread, and builds
 * alarms, waits, periodic tasks and a second callback thread on that count. On each tick the
 * thread plans its next deadline, advances two counters, runs the registered callbacks, wakes
 * waiters and signals the second thread. SYNCTASK functions run on whichever thread polls or
 * waits, not on the timer thread. The frequency doubles as the run flag: zero tells the timer
 * thread to end, so it must be set before that thread starts and cleared before it is joined.
 */
#include "nixa/timer.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "nixa/print.h"

namespace {

constexpr int kCallbacks = 8;
constexpr int kTasks = 16;
constexpr int kWinCallbacks = 8;

// Written by the timer thread, read anywhere.
std::atomic<uint32_t> gTick{0};
// Advances with gTick, but TIMER_init and TIMER_reset leave it alone, so the due times of waiting
// tasks stay valid across both.
std::atomic<uint32_t> gSyncTick{0};
std::atomic<uint32_t> gFrequency{0};
std::atomic<uint32_t> gAlarm{0};
std::atomic<uint32_t> gElapsedMark{0};
// Nesting count. While it is above zero, ticks and callbacks are dropped but the schedule keeps
// running, so releasing it brings no burst of missed ticks.
std::atomic<int32_t> gHold{0};
std::atomic<void (*)()> gCallbacks[kCallbacks];
bool gFirstInit = true;

// The schedule: set before the thread starts, then touched only by it.
uint32_t gPeriod = 0;
uint32_t gFraction = 0;
int64_t gDue = 0;

THREAD gThread{};
bool gThreadStarted = false;

// Lets waiters sleep until the next tick instead of spinning. Never destroyed:
// the timer thread may still tick while the process exits.
std::mutex& tickLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::condition_variable& tickSignal() {
    static std::condition_variable* c = new std::condition_variable;
    return *c;
}
std::mutex& callbackLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Sleeps until a tick or a millisecond passes, whichever comes first.
void waitForTick() {
    std::unique_lock<std::mutex> lock(tickLock());
    // There is no predicate, so callers must recheck their own condition in a loop. The timeout
    // also covers a tick that arrives between that check and this wait, since the notifier does
    // not take the lock.
    tickSignal().wait_for(lock, std::chrono::milliseconds(1));
}

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
int64_t nowMs() { return nowNs() / 1000000; }

// Sleeps to an absolute deadline in slices, so a shutdown is seen quickly
// even at low frequencies.
void sleepUntilMs(int64_t deadlineMs) {
    const int64_t deadline = deadlineMs * 1000000;
    const int64_t slice = 50 * 1000000;
    while (gFrequency.load()) {
        int64_t now = nowNs();
        if (now >= deadline) return;
        int64_t until = std::min(deadline, now + slice);
        timespec ts{time_t(until / 1000000000), long(until % 1000000000)};
        // The deadline is absolute, so a sleep cut short by a signal (EINTR) simply goes round
        // again without lengthening the wait.
        int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (rc != 0 && rc != EINTR) return;
    }
}

// Runs the schedule one step from now; returns the absolute time of the next event.
int64_t scheduleNext() {
    int64_t now = nowMs();
    TimerStep s = TIMER_step(now, gDue, gFraction, gPeriod);
    gDue = s.due;
    gFraction = s.fraction;
    return now + s.delay;
}

void signalSecondary();

void timerThread(void*) {
    int64_t next = scheduleNext();   // the first event is armed without a tick
    while (gFrequency.load()) {
        sleepUntilMs(next);
        if (!gFrequency.load()) break;
        // Planned before the callbacks run, so the time they take comes out of the next wait
        // instead of delaying the schedule.
        next = scheduleNext();
        if (gHold.load() == 0) {
            gTick.fetch_add(1);
            gSyncTick.fetch_add(1);
            for (auto& slot : gCallbacks)
                if (void (*fn)() = slot.load()) fn();
            tickSignal().notify_all();
        }
        // Outside the hold check: the secondary callbacks keep running while the tick is held.
        signalSecondary();
    }
    gFrequency.store(0);
}

// SYNCTASK table.
struct SyncTask {
    std::atomic<SyncTaskFn> fn{nullptr};
    std::atomic<int32_t> period{0};
    std::atomic<uint32_t> due{0};
    std::atomic<bool> running{false};
};
SyncTask gTasks[kTasks];
std::atomic<int> gAddNesting{0};

// Secondary timer.
void (*gWinCallbacks[kWinCallbacks])() = {};
// Held while the secondary callbacks run. It is recursive, so a callback can add or remove entries
// from its own thread.
MUTEX gWinLock{};
EVENT gWinEvent{};
THREAD gWinThread{};
std::atomic<bool> gWinStop{false};
bool gWinInit = false;
bool gWinEventExists = false;
// Guards the event's lifetime against the timer thread signalling it.
std::mutex& winEventLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void signalSecondary() {
    std::lock_guard<std::mutex> lock(winEventLock());
    if (gWinEventExists) EVENT_set(&gWinEvent);
}

void winThread(void*) {
    for (;;) {
        EVENT_wait(&gWinEvent);
        if (gWinStop.load()) break;
        MUTEX_lock(&gWinLock);
        // Stops at the first empty slot, so the table must stay packed from the front.
        for (int i = 0; i < kWinCallbacks && gWinCallbacks[i]; ++i) gWinCallbacks[i]();
        MUTEX_unlock(&gWinLock);
    }
}

uint32_t ticksToMs(int32_t n) {
    if (n <= 0) return 0;
    uint32_t f = gFrequency.load();
    if (!f) f = 100;
    return uint32_t(int64_t(n) * 1000 / f);
}

}  // namespace

// At 60 Hz the period is 1092266. From due 1000 and fraction 0, the first step adds 16 ms and
// carries 43690; the second adds 17 ms and carries 21844, giving 1016 and then 1033.
TimerStep TIMER_step(int64_t now, int64_t due, uint32_t fraction, uint32_t period) {
    fraction += period;
    due += fraction >> 16;
    fraction &= 0xFFFF;
    int64_t delay = due - now - 1;
    if (delay < 1) {
        // When less than a second late, due is kept and the backlog is worked off with 1 ms waits.
        // From 1000 ms behind, the schedule restarts at now + 1.
        if (delay < -1000) due = now + 1;
        delay = 1;
    }
    return TimerStep{due, fraction, int32_t(std::min<int64_t>(delay, INT32_MAX))};
}

uint32_t TIMER_init(int32_t frequency) {
    if (gFirstInit) {
        for (auto& slot : gCallbacks) slot.store(nullptr);
        gFirstInit = false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        TIMER_shutdown();
        if (frequency == 0) frequency = 100;
        if (frequency < 1 || frequency > 10000) {
            PRINT_warning("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", frequency);
            frequency = 100;
        }
        gFraction = 0;
        gTick.store(0);
        // 65536000 is 1000 ms in 16.16, so 100 Hz gives 655360, exactly 10 ms.
        gPeriod = 65536000u / uint32_t(frequency);
        // A period under 1 ms is refused: 1000 Hz gives exactly 0x10000 and passes, while 1001 Hz
        // gives 65470 and fails.
        if (gPeriod < 0x10000) {
            PRINT_warning("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");
            return 0;
        }
        gDue = nowMs();
        gFrequency.store(uint32_t(frequency));
        if (!THREAD_createarg(&gThread, timerThread, nullptr, nullptr, 0, 2)) {
            gFrequency.store(0);
            PRINT_warning("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
            return 0;
        }
        gThreadStarted = true;
        SYS_atexit(TIMER_shutdown);
        // Give the first tick time to come: at low rates one period is longer
        // than 5 x frequency milliseconds, so wait at least five periods.
        const int64_t limit = std::max<int64_t>(5 * int64_t(frequency), 5000 / frequency + 1);
        // The limit is 500 ms at 100 Hz and 5001 ms at 1 Hz. If no tick has come by then, the
        // thread is shut down and the next attempt starts over.
        const int64_t start = nowMs();
        while (gTick.load() == 0 && nowMs() - start < limit) THREAD_sleep(1);
        if (gTick.load() == 0) TIMER_shutdown();
        if (gFrequency.load()) return uint32_t(frequency);
    }
    PRINT_warning("TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
    return 0;
}

void TIMER_shutdown() {
    gFrequency.store(0);
    if (gThreadStarted) {
        // From a callback on the timer thread itself it ends on its own once
        // the callback returns; the next shutdown elsewhere collects it.
        if (THREAD_iscurrent(&gThread)) return;
        THREAD_join(&gThread);
        THREAD_close(&gThread);
        gThread = THREAD{};
        gThreadStarted = false;
    }
    gFraction = 0;
    // A hold left over from before would keep gTick at 0, and the next TIMER_init would take the
    // timer for dead.
    gHold.store(0);
}

uint32_t TIMER_gettick() { return gTick.load(); }
uint32_t TIMER_getfrequency() { return gFrequency.load(); }

uint32_t TIMER_elapsed() {
    uint32_t now = gTick.load();
    // Reads and moves the mark in one step, so each tick is reported to one caller only. Unsigned
    // subtraction stays right when the counter wraps.
    return now - gElapsedMark.exchange(now);
}

void TIMER_reset() {
    gTick.store(0);
    gAlarm.store(0);
    gElapsedMark.store(0);
}

uint32_t TIMER_setalarm(int32_t n) {
    uint32_t alarm = gTick.load() + uint32_t(n);
    gAlarm.store(alarm);
    return alarm;
}

// The signed difference survives wraparound: at tick 0xFFFFFFFE an alarm set for 5 gives -7, not
// yet due. This holds for alarms less than 2^31 ticks away.
int TIMER_alarmdue() { return int32_t(gTick.load() - gAlarm.load()) >= 0 ? 1 : 0; }

void TIMER_waitalarm() {
    for (;;) {
        SYNCTASK_poll(0);
        if (TIMER_alarmdue()) return;
        waitForTick();
    }
}

// Runs due tasks while waiting and returns the overshoot: a wait of 3 from tick 100 that a slow
// task stretches to tick 105 returns 2.
int32_t TIMER_wait(int32_t n) {
    const uint32_t target = gTick.load() + uint32_t(n);
    for (;;) {
        SYNCTASK_poll(0);
        int32_t over = int32_t(gTick.load() - target);
        if (over >= 0) return over;
        waitForTick();
    }
}

void TIMER_hold() { gHold.fetch_add(1); }

void TIMER_release() {
    int32_t h = gHold.load();
    // A failed exchange reloads h, so racing releases each take one off and the count never drops
    // below zero.
    while (h > 0 && !gHold.compare_exchange_weak(h, h - 1)) {
    }
}

// Returns the slot index, the existing one if fn is already registered, or kCallbacks when fn is
// null or the table is full. The lock only serialises changes; the timer thread reads the slots
// without it.
int TIMER_addcallback(void (*fn)()) {
    if (!fn) return kCallbacks;
    std::lock_guard<std::mutex> lock(callbackLock());
    for (int i = 0; i < kCallbacks; ++i)
        if (gCallbacks[i].load() == fn) return i;
    for (int i = 0; i < kCallbacks; ++i) {
        if (!gCallbacks[i].load()) {
            gCallbacks[i].store(fn);
            return i;
        }
    }
    return kCallbacks;
}

int TIMER_removecallback(void (*fn)()) {
    std::lock_guard<std::mutex> lock(callbackLock());
    for (int i = 0; i < kCallbacks; ++i) {
        if (fn && gCallbacks[i].load() == fn) {
            gCallbacks[i].store(nullptr);
            return i;
        }
    }
    return kCallbacks;
}

void THREAD_sleepticks(int32_t n) { THREAD_sleep(ticksToMs(n)); }

bool THREAD_waitticks(THREAD* t, int32_t n) {
    if (!t || !t->handle) return false;
    // Measured on the clock, not on gTick, so the limit still runs out while ticks are held.
    const int64_t end = nowMs() + ticksToMs(n);
    for (;;) {
        if (THREAD_isfinished(t)) return true;
        if (nowMs() >= end) return false;
        THREAD_sleep(1);
    }
}

bool THREAD_waitfinish(THREAD* t, int32_t n) {
    const uint32_t end = gTick.load() + uint32_t(n);
    for (;;) {
        if (THREAD_isfinished(t)) return true;
        // Zero means no limit. The limit counts gTick, so it stands still during a hold.
        if (n != 0 && int32_t(gTick.load() - end) > 0) return false;
        waitForTick();
    }
}

void SYNCTASK_clear() {
    for (SyncTask& t : gTasks) t.fn.store(nullptr);
}

int SYNCTASK_add(SyncTaskFn fn, int32_t period, int32_t delay) {
    // A period of -1 becomes 0, which makes the task due on every poll; 0 becomes 1, at most once
    // per tick.
    if (period == -1) period = 0;
    else if (period == 0) period = 1;
    // A call made while another is still choosing takes a different free slot.
    int skip = gAddNesting.fetch_add(1);
    int slot = -1;
    // Adding a function that is already listed reuses its slot, which just gives it a new period
    // and due time.
    for (int i = 0; i < kTasks && slot < 0; ++i)
        if (gTasks[i].fn.load() == fn) slot = i;
    for (int i = 0; i < kTasks && slot < 0; ++i)
        if (!gTasks[i].fn.load() && skip-- == 0) slot = i;
    if (slot < 0) {
        PRINT_warning("SYNCTASK_add - LIST FULL\n");
    } else {
        SyncTask& t = gTasks[slot];
        t.period.store(period);
        t.due.store(gSyncTick.load() + uint32_t(delay));
        t.running.store(false);
        // Stored last, because a non-null fn is what makes a free slot visible to SYNCTASK_poll;
        // its period and due time must already be in place.
        t.fn.store(fn);
    }
    gAddNesting.fetch_sub(1);
    return 0;
}

void SYNCTASK_remove(SyncTaskFn fn) {
    if (!fn) return;
    for (SyncTask& t : gTasks) {
        SyncTaskFn expected = fn;
        t.fn.compare_exchange_strong(expected, nullptr);
    }
}

uint32_t SYNCTASK_poll(int32_t arg) {
    uint32_t result = 0;
    for (SyncTask& t : gTasks) {
        SyncTaskFn fn = t.fn.load();
        if (!fn) continue;
        const uint32_t now = gSyncTick.load();
        const int32_t late = int32_t(now - t.due.load());
        if (late < 0) continue;
        bool idle = false;
        // Claims the task, so one that itself waits or polls is not entered again, and two polling
        // threads cannot run it at once.
        if (!t.running.compare_exchange_strong(idle, true)) continue;
        result |= fn(arg, late);
        // Counted from the end of the run, so late tasks do not bunch up: with period 10, a task
        // due at 50 that finishes at 53 is next due at 63.
        t.due.store(gSyncTick.load() + uint32_t(t.period.load()));
        t.running.store(false);
    }
    return result;
}

uint32_t SYNCTASK_wait(int32_t n) {
    const uint32_t end = gSyncTick.load() + uint32_t(n);
    for (;;) {
        // Ends early with the first non-zero task result; 0 means that n ticks passed without one.
        if (uint32_t r = SYNCTASK_poll(0)) return r;
        if (int32_t(gSyncTick.load() - end) >= 0) return 0;
        waitForTick();
    }
}

uint32_t SYNCTASK_gettick() { return gSyncTick.load(); }

void SYNCTASK_advancetick(uint32_t n) {
    gSyncTick.fetch_add(n);
    tickSignal().notify_all();
}

void wininittimer() {
    if (gWinInit) return;
    SYS_atexit(winshutdowntimer);
    MUTEX_init(&gWinLock);
    {
        std::lock_guard<std::mutex> lock(winEventLock());
        // Must come before the thread starts, which waits on the event at once.
        gWinEventExists = EVENT_create(&gWinEvent);
    }
    gWinStop.store(false);
    if (!gWinEventExists || !THREAD_createarg(&gWinThread, winThread, nullptr, nullptr, 0, 1)) {
        {
            std::lock_guard<std::mutex> lock(winEventLock());
            if (gWinEventExists) EVENT_close(&gWinEvent);
            gWinEventExists = false;
        }
        MUTEX_delete(&gWinLock);
        PRINT_warning("wininittimer - FAILED TO CREATE SECONDARY TIMER`S THREAD.\n");
        return;
    }
    gWinInit = true;
}

void winshutdowntimer() {
    if (!gWinInit) return;
    gWinStop.store(true);
    EVENT_set(&gWinEvent);
    // Asked from one of its own callbacks: the thread stops after it; a later
    // call from another thread collects it.
    if (THREAD_iscurrent(&gWinThread)) return;
    // The thread uses both the event and the lock, so it must have ended before either is
    // destroyed.
    THREAD_join(&gWinThread);
    THREAD_close(&gWinThread);
    gWinThread = THREAD{};
    {
        std::lock_guard<std::mutex> lock(winEventLock());
        EVENT_close(&gWinEvent);
        gWinEventExists = false;
    }
    MUTEX_delete(&gWinLock);
    gWinInit = false;
}

void winaddtimer(void (*fn)()) {
    if (!fn) return;
    // A stop requested from a secondary callback leaves the old thread uncollected; it is cleaned
    // up here before a new one is started.
    if (gWinInit && gWinStop.load()) winshutdowntimer();
    if (!gWinInit) wininittimer();
    if (!gWinInit) return;
    MUTEX_lock(&gWinLock);
    for (auto& slot : gWinCallbacks) {
        if (!slot) {
            slot = fn;
            break;
        }
    }
    MUTEX_unlock(&gWinLock);
}

void winremovetimer(void (*fn)()) {
    if (!gWinInit || !fn) return;
    MUTEX_lock(&gWinLock);
    for (int i = 0; i < kWinCallbacks; ++i) {
        if (gWinCallbacks[i] == fn) {
            // Closes the gap, since winThread stops at the first empty slot.
            for (int j = i; j + 1 < kWinCallbacks; ++j) gWinCallbacks[j] = gWinCallbacks[j + 1];
            gWinCallbacks[kWinCallbacks - 1] = nullptr;
            break;
        }
    }
    bool empty = !gWinCallbacks[0];
    MUTEX_unlock(&gWinLock);
    // Called after unlocking, because the join would otherwise wait for a thread that may itself
    // be waiting for gWinLock.
    if (empty) winshutdowntimer();
}
