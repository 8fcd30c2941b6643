// The crash guard: nesting, C++ exceptions, signals sent to the process, and
// the end after a crash report.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "platform/crash.h"

namespace {
uint32_t gSeenCode = 0;
int gSeenSignal = -1;
int gFilterCalls = 0;

int runHandler(CrashInfo* info) {
    gSeenCode = info->code;
    gSeenSignal = info->signal;
    ++gFilterCalls;
    return CRASH_EXECUTE_HANDLER;
}
int searchOn(CrashInfo* info) {
    gSeenCode = info->code;
    ++gFilterCalls;
    return CRASH_CONTINUE_SEARCH;
}

void reset() {
    gSeenCode = 0;
    gSeenSignal = -1;
    gFilterCalls = 0;
}

void writeNull(void*) {
    volatile int* p = reinterpret_cast<volatile int*>(uintptr_t(8));
    *p = 1;
}
void returnNormally(void* p) { *static_cast<int*>(p) = 1; }
void throwRuntimeError(void*) { throw std::runtime_error("teardown"); }

// An inner guard that catches a fault, then a fault for the outer one.
bool gInnerCaught = false;
void innerThenFault(void*) {
    gInnerCaught = !CRASH_guard(writeNull, nullptr, runHandler);
    raise(SIGFPE);
}

void testHandler(int) {}

// The action of a signal as a handler address.
void* actionOf(int sig) {
    struct sigaction sa{};
    sigaction(sig, nullptr, &sa);
    return (sa.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(sa.sa_sigaction)
                                      : reinterpret_cast<void*>(sa.sa_handler);
}

// Waits up to five seconds for a fault another thread sends here.
std::atomic<bool> gWaiting{false};
void waitForSentFault(void* p) {
    gWaiting = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) usleep(1000);
    *static_cast<int*>(p) = 1;
}
}  // namespace

TEST(CrashGuard, NestedGuardsEachTakeTheirOwnFaultAndRestoreWhatWasThere) {
    struct sigaction mine{}, before[2];
    mine.sa_handler = testHandler;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGSEGV, &mine, &before[0]);
    sigaction(SIGFPE, &mine, &before[1]);

    reset();
    gInnerCaught = false;
    EXPECT_FALSE(CRASH_guard(innerThenFault, nullptr, runHandler));
    EXPECT_TRUE(gInnerCaught);
    EXPECT_EQ(gFilterCalls, 2);
    EXPECT_EQ(gSeenSignal, SIGFPE);
    // The outer guard gives back the actions from before it, not its own.
    EXPECT_EQ(actionOf(SIGSEGV), reinterpret_cast<void*>(testHandler));
    EXPECT_EQ(actionOf(SIGFPE), reinterpret_cast<void*>(testHandler));

    sigaction(SIGSEGV, &before[0], nullptr);
    sigaction(SIGFPE, &before[1], nullptr);
}

TEST(CrashGuard, ABodyThatReturnsIsNotSeenByTheFilter) {
    reset();
    int done = 0;
    EXPECT_TRUE(CRASH_guard(returnNormally, &done, runHandler));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(gFilterCalls, 0);
}

TEST(CrashGuard, ACppExceptionGoesToTheFilterToo) {
    reset();
    EXPECT_FALSE(CRASH_guard(throwRuntimeError, nullptr, runHandler));
    EXPECT_EQ(gSeenCode, uint32_t(EXC_CPP_EXCEPTION));
    EXPECT_EQ(gSeenSignal, 0);

    // Continue search: the exception goes on to the callers.
    reset();
    EXPECT_THROW(CRASH_guard(throwRuntimeError, nullptr, searchOn), std::runtime_error);
    EXPECT_EQ(gFilterCalls, 1);
    // The guard is gone: the next one starts afresh.
    EXPECT_FALSE(CRASH_guard(writeNull, nullptr, runHandler));
    EXPECT_EQ(gSeenCode, uint32_t(EXC_ACCESS_VIOLATION));
}

TEST(CrashGuard, AFaultSentToAnotherThreadReachesTheGuardedOne) {
    reset();
    gWaiting = false;
    std::thread other([] {
        while (!gWaiting) usleep(1000);
        // Sent to this thread, which has no guard: as kill may deliver it.
        pthread_kill(pthread_self(), SIGSEGV);
    });
    int timedOut = 0;
    EXPECT_FALSE(CRASH_guard(waitForSentFault, &timedOut, runHandler));
    other.join();
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(gSeenCode, uint32_t(EXC_ACCESS_VIOLATION));
    EXPECT_EQ(gSeenSignal, SIGSEGV);
}

TEST(CrashGuard, AfterTheReportAFaultOrAHangEndsWithTheGivenCode) {
    EXPECT_EXIT(
        {
            CRASH_endonfault(2, 30);
            writeNull(nullptr);
        },
        testing::ExitedWithCode(2), "the teardown after the crash faulted");
    EXPECT_EXIT(
        {
            CRASH_endonfault(2, 1);
            for (;;) pause();
        },
        testing::ExitedWithCode(2), "did not end in time");
}

namespace {
// The filter of a run that ends on a crash: notes what it saw on stderr (the
// report the game gives) and runs the handler.
int reportAndHandle(CrashInfo* info) {
    char line[96];
    snprintf(line, sizeof line, "filter: code %08X signal %d rip %s\n", unsigned(info->code), info->signal,
             info->rip ? "set" : "none");
    CRASH_write(line);
    return CRASH_EXECUTE_HANDLER;
}

pthread_mutex_t gHeld = PTHREAD_MUTEX_INITIALIZER;
void faultHoldingALock(void*) {
    pthread_mutex_lock(&gHeld);
    writeNull(nullptr);
}

// Set once the guarded thread waits under its guard: the other thread
// faults only then, however late a busy machine runs the guarded one.
std::atomic<bool> gGuarded{false};
void waitForAnotherThread(void*) {
    gGuarded = true;
    for (;;) pause();
}
}  // namespace

// A run whose filter chose the handler ends with the crash's code whatever
// its teardown meets: a lock the crash left held, a request to quit, another
// fault; and a thread without a guard that faults (or aborts, as the C
// library does on a damaged heap) is reported by the guarded thread's filter
// with its own registers.
TEST(CrashEnding, TheRunEndsWithTheCrashCodeWhateverTheTeardownMeets) {
    EXPECT_EXIT(
        {
            CRASH_setending(2, 1);
            if (!CRASH_guard(faultHoldingALock, nullptr, reportAndHandle)) pthread_mutex_lock(&gHeld);
            _exit(0);
        },
        testing::ExitedWithCode(2), "filter: code C0000005 signal 11(.|\n)*did not end in time");
    EXPECT_EXIT(
        {
            CRASH_setending(2, 30);
            if (!CRASH_guard(writeNull, nullptr, reportAndHandle)) {
                raise(SIGTERM);
                for (;;) pause();
            }
            _exit(0);
        },
        testing::ExitedWithCode(2), "quit requested after the crash");
    EXPECT_EXIT(
        {
            CRASH_setending(2, 30);
            if (!CRASH_guard(writeNull, nullptr, reportAndHandle)) writeNull(nullptr);
            _exit(0);
        },
        testing::ExitedWithCode(2), "teardown after the crash faulted");
    // A step after the crash that waits on what the crashed call left held
    // (here a lock; in the game the display connection) is left behind: the
    // run goes on to its box and its end. Only one step waits at a time.
    EXPECT_EXIT(
        {
            CRASH_setending(2, 5);
            if (!CRASH_guard(faultHoldingALock, nullptr, reportAndHandle)) {
                CRASH_write(CRASH_bounded([] {}, 2000) ? "quick step returned\n" : "quick step lost\n");
                const bool inTime = CRASH_bounded([] { pthread_mutex_lock(&gHeld); }, 200);
                CRASH_write(inTime ? "held step returned\n" : "held step left waiting\n");
                CRASH_write(CRASH_bounded([] {}, 200) ? "next step ran\n" : "next step refused\n");
                _exit(2);
            }
            _exit(0);
        },
        testing::ExitedWithCode(2), "quick step returned\nheld step left waiting\nnext step refused");
    struct Other {
        const char* name;
        void (*fault)();
        const char* seen;
    } others[] = {
        {"fault", [] { writeNull(nullptr); }, "filter: code C0000005 signal 11 rip set"},
        {"abort", [] { abort(); }, "filter: code 40000015 signal 6 rip set"},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.name);
        EXPECT_EXIT(
            {
                CRASH_setending(2, 5);
                std::thread([f = o.fault] {
                    while (!gGuarded.load()) usleep(1000);
                    f();
                }).detach();
                // The handler's own teardown: the run ends with the code.
                if (!CRASH_guard(waitForAnotherThread, nullptr, reportAndHandle)) _exit(2);
                _exit(0);
            },
            testing::ExitedWithCode(2), o.seen);
    }
}
