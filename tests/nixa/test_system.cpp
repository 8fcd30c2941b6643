// Threads, events, locks, exit callbacks and locked lists.
#include "nixa/system.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Polls cond for up to twenty seconds (it comes in a moment; a loaded
// machine may be slow to run the other thread).
template <class F>
bool eventually(F cond) {
    // The deadline is measured on a steady clock, so a change of the system time cannot shorten or
    // stretch the wait.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (cond()) return true;
        THREAD_sleep(1);
    }
    // One last look after the deadline: a condition that came true during the final sleep, or on a
    // machine that stalled past the deadline, still counts.
    return cond();
}

// ------------------------------------------------------------------ threads

std::vector<int> g_hookCalls;
void recordHook(int on) { g_hookCalls.push_back(on); }

THREAD g_thread;
std::atomic<bool> g_sawOwnRecord{false};
// The starting value lies outside the -3 to 3 range the priority tests read back, so a routine
// that did not run cannot pass for one that saw a valid priority.
std::atomic<int> g_priorityInside{-99};
std::atomic<uint32_t> g_tidInside{0};
EVENT g_go;

// Runs on the new thread and only stores what it saw in atomics; the test compares the values on
// the main thread after the join.
void inspectSelf() {
    // Runs straight after the start: the record must already be filled.
    g_sawOwnRecord = THREAD_iscurrent(&g_thread) && !THREAD_iscurrent(nullptr);
    g_priorityInside = THREAD_getpriority(THREAD_SELF);
    g_tidInside = static_cast<uint32_t>(gettid());
}

TEST(Thread, CreateFillsTheRecordBeforeTheRoutineRunsAndCallsTheBlockingHook) {
    THREAD_init();
    BlockingHook old = SYS_setblockinghook(recordHook);
    g_hookCalls.clear();
    g_sawOwnRecord = false;
    ASSERT_TRUE(THREAD_create(&g_thread, inspectSelf, nullptr, 0, 2));
    EXPECT_EQ(SYS_setblockinghook(old), recordHook);
    // The old hook is already back in place by now, so both calls came from inside THREAD_create:
    // first 1, then 0.
    EXPECT_EQ(g_hookCalls, (std::vector<int>{1, 0}));
    EXPECT_NE(g_thread.handle, nullptr);
    EXPECT_NE(g_thread.id, 0u);
    // The same question asked from the creating thread: the new record is not the caller's, null
    // stands for the main thread, and THREAD_SELF matches whichever thread asks.
    EXPECT_FALSE(THREAD_iscurrent(&g_thread));
    EXPECT_TRUE(THREAD_iscurrent(nullptr));
    EXPECT_TRUE(THREAD_iscurrent(THREAD_SELF));
    ASSERT_TRUE(THREAD_join(&g_thread));
    EXPECT_TRUE(g_sawOwnRecord);
    EXPECT_EQ(g_priorityInside, 2);
    // The id in the record is the kernel's thread id, the one gettid returned inside the routine.
    // It has to be compared before THREAD_close, which clears the record's handle.
    EXPECT_EQ(g_tidInside, g_thread.id);
    THREAD_close(&g_thread);
    EXPECT_EQ(g_thread.handle, nullptr);
}

struct ArgBlock {
    int in;
    int out;
};

void doubleIt(void* p) {
    auto* b = static_cast<ArgBlock*>(p);
    b->out = b->in * 2;
}

TEST(Thread, CreateArgPassesTheArgument) {
    ArgBlock block{21, 0};
    THREAD t{};
    // The block lives in this frame and is passed by address, so the join must come before the
    // frame ends and before out is read: 21 goes in, 42 comes back.
    ASSERT_TRUE(THREAD_createarg(&t, doubleIt, &block, nullptr, 64 * 1024, 0));
    ASSERT_TRUE(THREAD_join(&t));
    EXPECT_EQ(block.out, 42);
    THREAD_close(&t);
}

// Quit signals are the main thread's to take: a worker that took one could
// run its handler after the main thread had already drawn more frames.
void noteQuitMask(void* p) {
    sigset_t mask;
    // With a null new set, pthread_sigmask changes nothing and only copies out the calling
    // thread's current mask; the SIG_BLOCK argument then has no effect.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    auto* seen = static_cast<int*>(p);
    seen[0] = sigismember(&mask, SIGINT);
    seen[1] = sigismember(&mask, SIGTERM);
}

TEST(Thread, WorkersLeaveQuitSignalsToTheMainThread) {
    sigset_t before, after;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    // Starts at -1, which is neither of sigismember's answers (1 for blocked, 0 for not blocked),
    // so a routine that left no result fails the checks.
    int seen[2] = {-1, -1};
    THREAD t{};
    ASSERT_TRUE(THREAD_createarg(&t, noteQuitMask, seen, nullptr, 0, 0));
    ASSERT_TRUE(THREAD_join(&t));
    THREAD_close(&t);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 1);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    // A new thread inherits its creator's signal mask. Blocking signals around the creation is
    // therefore one way to get a worker with them blocked, but the creator must end with the mask
    // it started with, or the main thread would stop taking quit signals.
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}

// The start block lives on the creator's stack: many quick creations from a
// frame that is reused each time must all see their own argument.
TEST(Thread, EachThreadGetsItsOwnStartBlock) {
    constexpr int kThreads = 16;
    ArgBlock blocks[kThreads];
    THREAD threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        // out starts at -1 because thread 0 computes 0 * 2 = 0; starting from 0 would hide that it
        // never ran. A thread that picked up another thread's argument would leave its own block
        // at -1.
        blocks[i] = {i, -1};
        ASSERT_TRUE(THREAD_createarg(&threads[i], doubleIt, &blocks[i], nullptr, 0, 0));
    }
    // Joins begin only after all sixteen creations, so a later creation may overlap threads that
    // are still starting.
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(THREAD_join(&threads[i]));
        EXPECT_EQ(blocks[i].out, 2 * i);
        THREAD_close(&threads[i]);
    }
}

void waitForGo() { EVENT_wait(&g_go); }

TEST(Thread, IsFinishedOnceTheRoutineReturns) {
    ASSERT_TRUE(EVENT_create(&g_go));
    THREAD t{};
    ASSERT_TRUE(THREAD_create(&t, waitForGo, nullptr, 0, 0));
    // Gives the routine time to reach its wait. The checks below do not depend on this: until g_go
    // is set the thread cannot finish, whether or not it has got that far.
    THREAD_sleep(20);
    EXPECT_FALSE(THREAD_isfinished(&t));
    EXPECT_FALSE(EVENT_testthread(&t));
    EVENT_set(&g_go);
    // Polled instead of joined, because a join would itself wait for the end and would not show
    // that THREAD_isfinished turns true on its own.
    EXPECT_TRUE(eventually([&] { return THREAD_isfinished(&t); }));
    EXPECT_TRUE(EVENT_testthread(&t));
    EXPECT_TRUE(EVENT_testthread(&t));  // a finished thread stays signalled
    EXPECT_TRUE(THREAD_join(&t));
    THREAD_close(&t);
    EXPECT_FALSE(THREAD_isfinished(&t));  // no handle any more
    EXPECT_FALSE(THREAD_isfinished(nullptr));
    EVENT_close(&g_go);
}

// Tells how far a routine got: 0 before it started, 1 just before the call that ends the thread, 2
// if that call came back.
std::atomic<int> g_stage{0};

void exitHalfway() {
    g_stage = 1;
    THREAD_exit();
    g_stage = 2;  // never reached
}

void terminateSelfHalfway() {
    g_stage = 1;
    THREAD_terminate(THREAD_SELF);
    g_stage = 2;  // never reached
}

TEST(Thread, ExitAndSelfTerminateEndTheCallingThread) {
    // Both ways of ending a thread from inside go through the same checks. The stage must be
    // exactly 1: 0 would mean the routine did not run, 2 that it ran on past the call.
    for (void (*routine)() : {exitHalfway, terminateSelfHalfway}) {
        g_stage = 0;
        THREAD t{};
        ASSERT_TRUE(THREAD_create(&t, routine, nullptr, 0, 0));
        ASSERT_TRUE(THREAD_join(&t));
        EXPECT_TRUE(THREAD_isfinished(&t));
        EXPECT_EQ(g_stage, 1);
        THREAD_close(&t);
    }
}

std::atomic<bool> g_ranToEnd{false};
void waitThenMark() {
    EVENT_wait(&g_go);
    g_ranToEnd = true;
}

TEST(Thread, TerminatingAnotherThreadClosesItsHandleAndLeavesItToFinish) {
    ASSERT_TRUE(EVENT_create(&g_go));
    g_ranToEnd = false;
    THREAD t{};
    ASSERT_TRUE(THREAD_create(&t, waitThenMark, nullptr, 0, 0));
    THREAD_terminate(&t);
    EXPECT_EQ(t.handle, nullptr);
    // Without a handle the join fails at once. Had it waited for the thread, the test would hang
    // here, since g_go is set only further down.
    EXPECT_FALSE(THREAD_join(&t));
    THREAD_terminate(&t);  // no handle: nothing to do
    // Until this set the worker cannot get past its wait, so the mark that follows shows that it
    // outlived the THREAD_terminate call.
    EVENT_set(&g_go);
    EXPECT_TRUE(eventually([] { return g_ranToEnd.load(); }));
    THREAD_sleep(50);  // let it drop its record before the event goes
    EVENT_close(&g_go);
}

TEST(Thread, PrioritiesMapOntoTheLibraryScale) {
    THREAD_init();
    ASSERT_TRUE(EVENT_create(&g_go));
    THREAD t{};
    ASSERT_TRUE(THREAD_create(&t, waitForGo, nullptr, 0, -1));
    EXPECT_EQ(THREAD_getpriority(&t), -1);
    // Pairs of the value set and the value read back: -3 to 3 come back unchanged, and values
    // outside that range, such as 7 or -4, come back as 0.
    const std::pair<int, int> cases[] = {{-3, -3}, {-2, -2}, {-1, -1}, {0, 0}, {1, 1},
                                         {2, 2},   {3, 3},   {7, 0},   {-4, 0}, {100, 0}};
    for (auto [set, expect] : cases) {
        // Moves the priority to 2 before each case. Setting 7 must then read back as 0; if the
        // call were merely ignored, the leftover 2 would show.
        EXPECT_TRUE(THREAD_setpriority(&t, 2));
        EXPECT_TRUE(THREAD_setpriority(&t, set));
        EXPECT_EQ(THREAD_getpriority(&t), expect) << set;
    }
    // The main thread through null and through the calling-thread selector.
    EXPECT_TRUE(THREAD_setpriority(nullptr, 3));
    EXPECT_EQ(THREAD_getpriority(nullptr), 3);
    EXPECT_EQ(THREAD_getpriority(THREAD_SELF), 3);
    // Out of range again, so the main thread goes from 3 to 0, and both null and THREAD_SELF are
    // shown to reach the same thread.
    EXPECT_TRUE(THREAD_setpriority(THREAD_SELF, 7));
    EXPECT_EQ(THREAD_getpriority(nullptr), 0);

    EVENT_set(&g_go);
    THREAD_join(&t);
    THREAD_close(&t);
    THREAD none{};
    // A record without a handle: setting reports failure, while reading gives 0, the same number a
    // thread at priority 0 gives. Only the setter tells the two apart.
    EXPECT_FALSE(THREAD_setpriority(&none, 1));
    EXPECT_EQ(THREAD_getpriority(&none), 0);
    EVENT_close(&g_go);
}

// ------------------------------------------------------------------ events

TEST(Event, AutoResetAndTestConsumesTheSignal) {
    EVENT e{};
    ASSERT_TRUE(EVENT_create(&e));
    EXPECT_FALSE(EVENT_test(&e));  // created non-signalled
    EVENT_set(&e);
    EVENT_set(&e);  // signals do not add up
    EXPECT_TRUE(EVENT_test(&e));
    EXPECT_FALSE(EVENT_test(&e));
    EVENT_set(&e);
    EVENT_wait(&e);  // returns at once and consumes
    EXPECT_FALSE(EVENT_test(&e));
    EVENT_set(&e);
    // A time-out of zero makes the wait a poll: it takes the signal if one is there, and the
    // second call finds none left.
    EXPECT_TRUE(EVENT_waitms(&e, 0));
    EXPECT_FALSE(EVENT_waitms(&e, 0));
    EVENT_close(&e);
    EXPECT_EQ(e.handle, nullptr);
    EXPECT_FALSE(EVENT_test(&e));
    EVENT_set(&e);  // harmless on a closed event
}

EVENT g_later;
void setLater() {
    THREAD_sleep(20);
    EVENT_set(&g_later);
}

TEST(Event, WaitsWithTimeOuts) {
    ASSERT_TRUE(EVENT_create(&g_later));
    auto start = Clock::now();
    EXPECT_FALSE(EVENT_waitms(&g_later, 30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));  // it did wait

    THREAD t{};
    ASSERT_TRUE(THREAD_create(&t, setLater, nullptr, 0, 0));
    // The twenty seconds are only an upper limit. setLater signals after about 20 ms, and the wait
    // returns then with true, having consumed the signal, as the next check shows.
    EXPECT_TRUE(EVENT_waitms(&g_later, 20000));
    EXPECT_FALSE(EVENT_test(&g_later));
    THREAD_join(&t);
    THREAD_close(&t);
    EVENT_close(&g_later);
}

std::atomic<int> g_woken{0};
void waitAndCount() {
    EVENT_wait(&g_go);
    g_woken++;
}

TEST(Event, OneSetReleasesOneWaiter) {
    ASSERT_TRUE(EVENT_create(&g_go));
    g_woken = 0;
    THREAD a{}, b{};
    ASSERT_TRUE(THREAD_create(&a, waitAndCount, nullptr, 0, 0));
    ASSERT_TRUE(THREAD_create(&b, waitAndCount, nullptr, 0, 0));
    THREAD_sleep(20);
    EVENT_set(&g_go);
    EXPECT_TRUE(eventually([] { return g_woken == 1; }));
    // One waiter is through by now. The pause gives the other time to come out as well, in which
    // case the count below would be 2.
    THREAD_sleep(50);
    EXPECT_EQ(g_woken, 1);
    // The remaining waiter needs a signal of its own; without this second set the joins below
    // would not return.
    EVENT_set(&g_go);
    EXPECT_TRUE(eventually([] { return g_woken == 2; }));
    THREAD_join(&a);
    THREAD_join(&b);
    THREAD_close(&a);
    THREAD_close(&b);
    EVENT_close(&g_go);
}

// ----------------------------------------------------------------- mutexes

MUTEX g_mutex;
std::atomic<bool> g_gotLock{false};
void takeLock() {
    MUTEX_lock(&g_mutex);
    g_gotLock = true;
    MUTEX_unlock(&g_mutex);
}

TEST(Mutex, RecursiveOnOneThreadExclusiveAcrossThreads) {
    MUTEX_init(&g_mutex);
    g_gotLock = false;
    MUTEX_lock(&g_mutex);
    MUTEX_lock(&g_mutex);
    THREAD t{};
    ASSERT_TRUE(THREAD_create(&t, takeLock, nullptr, 0, 0));
    // Two locks and one unlock leave this thread holding the mutex once. The worker was created
    // while it was held, so it cannot have slipped in earlier.
    MUTEX_unlock(&g_mutex);
    THREAD_sleep(30);
    EXPECT_FALSE(g_gotLock);  // still held once
    MUTEX_unlock(&g_mutex);
    EXPECT_TRUE(eventually([] { return g_gotLock.load(); }));
    THREAD_join(&t);
    THREAD_close(&t);
    MUTEX_delete(&g_mutex);
    EXPECT_EQ(g_mutex.impl, nullptr);
}

// A plain int, so only the mutex keeps the increments whole. Two threads adding 20000 each must
// reach 40000; an update lost between reading and writing would leave it lower.
int g_plainCounter = 0;
void countUnderLock() {
    for (int i = 0; i < 20000; ++i) {
        MUTEX_lock(&g_mutex);
        g_plainCounter++;
        MUTEX_unlock(&g_mutex);
    }
}

TEST(Mutex, GuardsAPlainCounter) {
    MUTEX_init(&g_mutex);
    g_plainCounter = 0;
    THREAD a{}, b{};
    ASSERT_TRUE(THREAD_create(&a, countUnderLock, nullptr, 0, 0));
    ASSERT_TRUE(THREAD_create(&b, countUnderLock, nullptr, 0, 0));
    THREAD_join(&a);
    THREAD_join(&b);
    THREAD_close(&a);
    THREAD_close(&b);
    EXPECT_EQ(g_plainCounter, 40000);
    MUTEX_delete(&g_mutex);
}

// ---------------------------------------------------------- exit callbacks

std::vector<int> g_calls;
// Each N makes a separate function with its own address, so a test can register many distinct
// callbacks and read from g_calls which ones ran and in what order.
template <int N>
void callback() {
    g_calls.push_back(N);
}

template <int... N>
std::vector<void (*)()> callbacks(std::integer_sequence<int, N...>) {
    return {callback<N>...};
}

class ExitCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        SYS_runexitcallbacks();  // start from an empty table
        // Must follow the run above: callbacks left over from an earlier test are really called
        // there and may add their numbers to g_calls.
        g_calls.clear();
    }
};

TEST_F(ExitCallbacks, RegisteredOnceAndRunLastFirst) {
    SYS_atexit(callback<1>);
    SYS_atexit(callback<2>);
    SYS_atexit(callback<1>);
    SYS_atexit(callback<3>);
    SYS_atexit(nullptr);
    SYS_runexitcallbacks();
    // The second registration of callback 1 changes nothing, so the table holds 1, 2, 3 and is run
    // from the end. Had 1 moved to its later place, the order would be 3, 1, 2.
    EXPECT_EQ(g_calls, (std::vector<int>{3, 2, 1}));
    g_calls.clear();
    SYS_runexitcallbacks();  // the slots were cleared
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ExitCallbacks, RemovedSlotIsReusedFirst) {
    SYS_atexit(callback<1>);
    SYS_atexit(callback<2>);
    SYS_removeatexit(callback<1>);
    SYS_removeatexit(callback<9>);  // not registered: nothing happens
    SYS_atexit(callback<3>);        // takes the first slot, so it runs last
    SYS_runexitcallbacks();
    // Removing 1 frees the first slot and 3 fills it, so the table reads 3, 2 and runs backwards
    // as 2, 3.
    EXPECT_EQ(g_calls, (std::vector<int>{2, 3}));
}

TEST_F(ExitCallbacks, SixtyFourSlotsAndTheRestDropped) {
    // Two more functions than there are slots: 0 to 63 fit, while 64 and 65 are dropped. Running
    // last first, the calls begin with 63 and end with 0.
    auto fns = callbacks(std::make_integer_sequence<int, 66>{});
    for (auto fn : fns) SYS_atexit(fn);
    SYS_runexitcallbacks();
    ASSERT_EQ(g_calls.size(), 64u);
    EXPECT_EQ(g_calls.front(), 63);
    EXPECT_EQ(g_calls.back(), 0);
}

TEST_F(ExitCallbacks, ThreadInitRegistersTheForgettingOfTheMainThread) {
    THREAD_init();
    EXPECT_TRUE(THREAD_iscurrent(nullptr));
    THREAD_init();  // a second call changes nothing
    SYS_runexitcallbacks();
    EXPECT_FALSE(THREAD_iscurrent(nullptr));
    EXPECT_FALSE(THREAD_setpriority(nullptr, 1));
    // Running the callbacks made the library forget the main thread. Initialising again brings it
    // back, so that null works as a selector once more, also for later tests.
    THREAD_init();
    EXPECT_TRUE(THREAD_iscurrent(nullptr));
}

// Writes to stderr because EXPECT_EXIT matches its pattern against what the child process printed
// there.
void sayGoodbye() { fputs("goodbye from the callback\n", stderr); }

TEST(ExitCallbacksDeathTest, ExitRunsTheCallbacksThenEndsWithTheCode) {
    // In this style the child starts the test program afresh and runs only this test up to the
    // death statement, which avoids carrying on from a fork of a process that may have had several
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SYS_atexit(sayGoodbye);
            SYS_exit();
        },
        ::testing::ExitedWithCode(0), "goodbye from the callback");
    EXPECT_EXIT(
        {
            SYS_atexit(sayGoodbye);
            SYS_exitcode(3);
        },
        ::testing::ExitedWithCode(3), "goodbye from the callback");
}

// ------------------------------------------------------------ locked lists

struct Node {
    // Must stay the first member: nodeKey, idOf and byKey cast a LISTNODE pointer straight to
    // Node, which is right only while the link sits at offset zero.
    LISTNODE link;
    uint32_t key;
    int id;
};

uint32_t nodeKey(LISTNODE* n, void*) { return reinterpret_cast<Node*>(n)->key; }

LISTNODE* L(Node& n) { return &n.link; }
// Gives -1 for null, so a missing node shows up as a failed comparison instead of a crash.
int idOf(LISTNODE* n) { return n ? reinterpret_cast<Node*>(n)->id : -1; }

// Walks the links without taking the lock, so call it only while no other thread is changing the
// list.
std::vector<int> ids(LOCKEDLIST* l) {
    std::vector<int> out;
    for (LISTNODE* n = l->head; n; n = n->next) out.push_back(idOf(n));
    return out;
}

class LockedList : public ::testing::Test {
protected:
    LOCKEDLIST list{};
    Node n[8];
    void SetUp() override {
        LIST_init(&list, nodeKey, nullptr);
        // Node i gets id i and key 10 * i, so node 3 has key 30. Tests name nodes by index and can
        // work out the key from it.
        for (int i = 0; i < 8; ++i) n[i] = {{nullptr}, static_cast<uint32_t>(i * 10), i};
    }
    void TearDown() override { LIST_destroy(&list); }
    void appendAll(std::initializer_list<int> which) {
        for (int i : which) LIST_append(&list, L(n[i]));
    }
    // Bit 0 of flags marks a changed list. Bit 1 says that the list owns its lock, so clearChanged
    // must leave it alone.
    bool changed() const { return list.flags & 1; }
    void clearChanged() { list.flags &= ~1u; }
    // The tail must be the last node, found by walking.
    void expectConsistent() {
        // Stays null when the list is empty, so an empty list is also required to have a null
        // tail.
        LISTNODE* last = nullptr;
        int count = 0;
        for (LISTNODE* p = list.head; p; p = p->next) {
            last = p;
            count++;
        }
        EXPECT_EQ(list.tail, last);
        EXPECT_EQ(list.count, count);
    }
};

TEST_F(LockedList, InitOwnsItsLockAndSharedDoesNot) {
    EXPECT_EQ(list.flags, 2u);
    EXPECT_EQ(LIST_count(&list), 0);
    EXPECT_EQ(LIST_headkey(&list), -1);
    LOCKEDLIST shared{};
    LIST_initshared(&shared, nodeKey, nullptr, &list);
    EXPECT_EQ(shared.flags, 0u);
    // The same impl pointer means that both lists take one and the same lock.
    EXPECT_EQ(shared.lock.impl, list.lock.impl);
    LIST_append(&shared, L(n[1]));
    EXPECT_EQ(LIST_headkey(&shared), 10);
    LIST_destroy(&shared);  // must leave the other list's lock alone
    LIST_append(&list, L(n[2]));
    EXPECT_EQ(LIST_count(&list), 1);
}

TEST_F(LockedList, PushAppendPopKeepHeadAndTail) {
    LIST_push(&list, L(n[1]));  // push onto an empty list sets the tail
    LIST_append(&list, L(n[2]));
    LIST_push(&list, L(n[0]));
    EXPECT_EQ(ids(&list), (std::vector<int>{0, 1, 2}));
    expectConsistent();
    EXPECT_EQ(idOf(LIST_poptail(&list)), 2);
    expectConsistent();
    LISTNODE* head = LIST_pop(&list);
    EXPECT_EQ(idOf(head), 0);
    EXPECT_EQ(head->next, nullptr);
    // Takes the only node left, so head and tail must both become null; a tail still pointing at
    // the removed node would spoil the append further down.
    EXPECT_EQ(idOf(LIST_poptail(&list)), 1);
    expectConsistent();
    EXPECT_EQ(list.head, nullptr);
    clearChanged();
    EXPECT_EQ(LIST_pop(&list), nullptr);
    EXPECT_TRUE(changed());  // even when empty
    EXPECT_EQ(LIST_poptail(&list), nullptr);
    LIST_append(&list, L(n[3]));
    EXPECT_EQ(ids(&list), (std::vector<int>{3}));
    expectConsistent();
}

TEST_F(LockedList, InsertSortedPutsANodeAheadOfEqualKeys) {
    Node a{{nullptr}, 5, 100}, b{{nullptr}, 3, 101}, c{{nullptr}, 5, 102};
    LIST_insertsorted(&list, L(a));
    LIST_insertsorted(&list, L(b));
    LIST_insertsorted(&list, L(c));
    // Keys 5, 3, 5 go in as ids 100, 101, 102. The 3 goes to the front, and the second 5 is placed
    // ahead of the first, giving 101, 102, 100.
    EXPECT_EQ(ids(&list), (std::vector<int>{101, 102, 100}));
    Node d{{nullptr}, 9, 103};
    LIST_insertsorted(&list, L(d));  // at the end: becomes the tail
    expectConsistent();
    EXPECT_EQ(idOf(list.tail), 103);
}

TEST_F(LockedList, DefaultKeyIsTheNodeAddress) {
    LOCKEDLIST byAddress{};
    LIST_init(&byAddress, nullptr, nullptr);
    for (int i = 7; i >= 0; --i) LIST_insertsorted(&byAddress, L(n[i]));
    EXPECT_EQ(ids(&byAddress), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Keys are 32 bits wide, so the expected value is the address cut down to its low 32 bits.
    EXPECT_EQ(LIST_headkey(&byAddress), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&n[0])));
    LIST_destroy(&byAddress);
}

TEST_F(LockedList, RemoveAndPositions) {
    appendAll({0, 1, 2, 3});
    EXPECT_EQ(LIST_indexof(&list, L(n[2])), 2);
    EXPECT_EQ(LIST_indexof(&list, L(n[7])), -1);
    EXPECT_EQ(idOf(LIST_getat(&list, 3)), 3);
    EXPECT_EQ(LIST_getat(&list, 4), nullptr);
    EXPECT_EQ(LIST_getat(&list, -1), nullptr);
    clearChanged();
    EXPECT_EQ(LIST_remove(&list, L(n[7])), 0);
    EXPECT_FALSE(changed());
    EXPECT_EQ(LIST_remove(&list, L(n[3])), 1);  // the tail
    EXPECT_TRUE(changed());
    EXPECT_EQ(n[3].link.next, nullptr);
    expectConsistent();
    EXPECT_EQ(idOf(LIST_removeat(&list, 1)), 1);
    EXPECT_EQ(LIST_removeat(&list, 5), nullptr);
    EXPECT_EQ(ids(&list), (std::vector<int>{0, 2}));
    expectConsistent();
}

TEST_F(LockedList, RemoveAfterCountsFromTheNodeAfter) {
    appendAll({0, 1, 2, 3});
    EXPECT_EQ(idOf(LIST_removeafter(&list, L(n[0]), 0)), 1);
    EXPECT_EQ(idOf(LIST_removeafter(&list, L(n[0]), 1)), 3);  // now 0 2 3: the tail
    expectConsistent();
    EXPECT_EQ(LIST_removeafter(&list, L(n[2]), 0), nullptr);  // nothing after the tail
    EXPECT_EQ(LIST_removeafter(&list, L(n[5]), 0), nullptr);  // not in the list
    EXPECT_EQ(LIST_removeafter(&list, L(n[0]), 3), nullptr);
    // Node 3 was the tail when it was taken out. If the tail had not moved back to node 2, this
    // append would hang node 4 on the removed node and the walk below would miss it.
    LIST_append(&list, L(n[4]));
    EXPECT_EQ(ids(&list), (std::vector<int>{0, 2, 4}));
    expectConsistent();
}

int isId(LISTNODE* node, void* arg) { return idOf(node) == *static_cast<int*>(arg); }

TEST_F(LockedList, FindAndRemoveIf) {
    appendAll({0, 1, 2});
    int want = 1;
    EXPECT_EQ(idOf(LIST_find(&list, isId, &want)), 1);
    want = 6;
    EXPECT_EQ(LIST_find(&list, isId, &want), nullptr);
    EXPECT_EQ(LIST_removeif(&list, isId, &want), nullptr);
    want = 2;
    EXPECT_EQ(idOf(LIST_removeif(&list, isId, &want)), 2);
    expectConsistent();
    EXPECT_EQ(idOf(LIST_removeif(&list, nullptr, nullptr)), 0);  // null predicate: the head
    EXPECT_EQ(ids(&list), (std::vector<int>{1}));
}

TEST_F(LockedList, FindKeyStopsAtTheFirstKeyNotSmaller) {
    // Deliberately out of order: 10, 50, 30.
    appendAll({1, 5, 3});
    EXPECT_EQ(idOf(LIST_findkey(&list, 10)), 1);
    EXPECT_EQ(idOf(LIST_findkey(&list, 50)), 5);
    EXPECT_EQ(LIST_findkey(&list, 30), nullptr);  // the walk stopped at 50
    // The first key, 10, is already not smaller than 5, so the walk ends there, and as it is not
    // equal the result is null.
    EXPECT_EQ(LIST_findkey(&list, 5), nullptr);
    EXPECT_EQ(LIST_removekey(&list, 30), nullptr);
    EXPECT_EQ(idOf(LIST_removekey(&list, 50)), 5);
    EXPECT_EQ(idOf(LIST_removekey(&list, 30)), 3);  // reachable now
    expectConsistent();
    EXPECT_EQ(LIST_headkey(&list), 10);
}

int stopAtThird(LISTNODE*, void* arg) { return ++*static_cast<int*>(arg) == 3 ? 0 : 1; }
int neverStop(LISTNODE*, void* arg) {
    ++*static_cast<int*>(arg);
    return 1;
}

TEST_F(LockedList, ForeachReturnsWhereItStoppedAndRestoresTheChangedBit) {
    appendAll({0, 1, 2, 3, 4});
    using Walk = int32_t (*)(LOCKEDLIST*, ListPredicate, void*);
    for (Walk walk : {LIST_foreach, LIST_foreachunlocked}) {
        int visits = 0;
        clearChanged();
        // The result is the number of the visit that stopped the walk, counted from one; -1 means
        // that the walk reached the end.
        EXPECT_EQ(walk(&list, stopAtThird, &visits), 3);
        EXPECT_EQ(visits, 3);
        EXPECT_TRUE(changed());  // a stopping visitor marks the list

        visits = 0;
        clearChanged();
        EXPECT_EQ(walk(&list, neverStop, &visits), -1);
        EXPECT_EQ(visits, 5);
        EXPECT_FALSE(changed());

        visits = 0;
        // A change made during a walk ends it, so a bit that was set beforehand must not be
        // mistaken for one, and must still be there when the walk is over.
        list.flags |= 1;  // set before the walk: kept afterwards
        EXPECT_EQ(walk(&list, neverStop, &visits), -1);
        EXPECT_EQ(visits, 5);  // the old bit does not stop the walk
        EXPECT_TRUE(changed());
        EXPECT_TRUE(list.flags & 2);
    }
    LOCKEDLIST empty{};
    LIST_init(&empty, nodeKey, nullptr);
    int visits = 0;
    EXPECT_EQ(LIST_foreach(&empty, neverStop, &visits), -1);
    EXPECT_EQ(visits, 0);
    LIST_destroy(&empty);
}

struct Mutating {
    LOCKEDLIST* list;
    Node* extra;
    int visits;
};
// Returns 1 even on the visit that appends, so when the walk ends it is because the list changed
// and not because the visitor asked for it.
int appendOnSecond(LISTNODE*, void* arg) {
    auto* m = static_cast<Mutating*>(arg);
    if (++m->visits == 2) LIST_append(m->list, L(*m->extra));  // same lock, same thread
    return 1;
}

TEST_F(LockedList, ChangingTheListDuringTheWalkEndsIt) {
    appendAll({0, 1, 2, 3});
    Mutating m{&list, &n[7], 0};
    // 2 is the visit that made the change. The appended node stays in the list, which grows from
    // four nodes to five.
    EXPECT_EQ(LIST_foreach(&list, appendOnSecond, &m), 2);
    EXPECT_EQ(LIST_count(&list), 5);
    EXPECT_TRUE(changed());
}

int byKey(LISTNODE* a, LISTNODE* b) {
    // Compares instead of subtracting: the keys are unsigned, and the difference of two keys far
    // apart would take the wrong sign as an int.
    uint32_t ka = reinterpret_cast<Node*>(a)->key, kb = reinterpret_cast<Node*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST_F(LockedList, SortIsAscendingAndStable) {
    const uint32_t keys[8] = {4, 1, 4, 0, 1, 9, 4, 0};
    for (int i = 0; i < 8; ++i) {
        n[i].key = keys[i];
        LIST_append(&list, L(n[i]));
    }
    clearChanged();
    LIST_sort(&list, byKey);
    // Ids 3 and 7 have key 0, ids 1 and 4 key 1, ids 0, 2 and 6 key 4, and id 5 key 9. Within each
    // group the ids keep the order in which they were appended.
    EXPECT_EQ(ids(&list), (std::vector<int>{3, 7, 1, 4, 0, 2, 6, 5}));
    EXPECT_TRUE(changed());
    expectConsistent();
    LOCKEDLIST empty{};
    LIST_init(&empty, nodeKey, nullptr);
    LIST_sort(&empty, byKey);
    EXPECT_EQ(empty.head, nullptr);
    LIST_destroy(&empty);
}

// Appends a node and takes it out again, over and over.
Node g_churn[2];
std::atomic<int> g_churns{0};
std::atomic<bool> g_stopChurning{false};
void churnUntilStopped(void* list) {
    auto* l = static_cast<LOCKEDLIST*>(list);
    // The stop flag is looked at only between rounds, after the remove, so the thread ends with
    // neither of its nodes in the list. The XOR switches between the two nodes.
    for (int i = 0; !g_stopChurning.load(); i ^= 1) {
        LIST_append(l, &g_churn[i].link);
        LIST_remove(l, &g_churn[i].link);
        g_churns++;
    }
}

// While one thread holds the list's lock, another thread's changes wait:
// a run of this thread's own operations sees no change it did not make.
TEST_F(LockedList, LockIsHeldAcrossOperations) {
    appendAll({0});
    g_churns = 0;
    g_stopChurning = false;
    THREAD other{};
    ASSERT_TRUE(THREAD_createarg(&other, churnUntilStopped, &list, nullptr, 0, 0));
    while (g_churns.load() < 100) THREAD_sleep(0);  // changing the list all the while
    EXPECT_EQ(LIST_lock(&list), 0);
    // Read under the lock instead of assumed: the other thread may have been caught between its
    // append and its remove, so the count is 1 or 2.
    const int32_t count = LIST_count(&list);
    LISTNODE* const head = list.head;
    LISTNODE* const tail = list.tail;
    const int churnsBefore = g_churns.load();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(LIST_count(&list), count);
        ASSERT_EQ(list.tail, tail);
        THREAD_sleep(0);
    }
    EXPECT_EQ(list.head, head);
    appendAll({1, 2});  // the lock is recursive
    EXPECT_EQ(LIST_count(&list), count + 2) << "only this thread's two appends";
    EXPECT_EQ(list.tail, L(n[2]));
    // The other thread may have finished a remove just before the lock was taken and still have to
    // count it. After that one increment it blocks on its next append.
    EXPECT_LE(g_churns.load(), churnsBefore + 1) << "at most one change was waiting for the lock";
    EXPECT_EQ(LIST_unlock(&list), 0);
    // Let go, the other thread goes on.
    while (g_churns.load() < churnsBefore + 100) THREAD_sleep(0);
    g_stopChurning = true;
    THREAD_join(&other);
    THREAD_close(&other);
    // Nodes 0, 1 and 2 remain. After the join no other thread touches the list, so it can be read
    // and walked without the lock.
    EXPECT_EQ(LIST_count(&list), 3);
    EXPECT_EQ(list.head, L(n[0]));
    expectConsistent();
}

LOCKEDLIST* g_sharedList;
Node g_many[2][1000];
void appendMany(void* which) {
    // The argument is the row number itself, 0 or 1, carried in the pointer and not pointed to.
    // Each thread appends its own row, so no node is linked twice.
    Node* nodes = g_many[reinterpret_cast<uintptr_t>(which)];
    for (int i = 0; i < 1000; ++i) LIST_append(g_sharedList, &nodes[i].link);
}

TEST_F(LockedList, ConcurrentAppendsAllLand) {
    g_sharedList = &list;
    THREAD a{}, b{};
    ASSERT_TRUE(THREAD_createarg(&a, appendMany, reinterpret_cast<void*>(0), nullptr, 0, 0));
    ASSERT_TRUE(THREAD_createarg(&b, appendMany, reinterpret_cast<void*>(1), nullptr, 0, 0));
    THREAD_join(&a);
    THREAD_join(&b);
    THREAD_close(&a);
    THREAD_close(&b);
    // Two rows of 1000 nodes. Appends that overwrote each other's link would leave fewer nodes to
    // walk than were counted, which the consistency check would show.
    EXPECT_EQ(LIST_count(&list), 2000);
    expectConsistent();
}

}  // namespace
