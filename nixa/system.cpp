// Threads, events, recursive locks, exit callbacks and locked lists over
// pthreads and the C++ standard library.
#include "nixa/system.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Thread and event handles share one header so that an event test on a
// thread record (whose handle sits in the same place) does the right thing.
enum : uint32_t { KIND_EVENT = 0x45564e54, KIND_THREAD = 0x54485244 };

struct SyncObject {
    uint32_t kind;
};

struct EventImpl : SyncObject {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
};

// Shared by the handle holder and the running thread; whichever lets go last
// frees it, so a closed or abandoned thread never touches freed memory.
struct ThreadRec : SyncObject {
    std::atomic<int> refs{2};
    pthread_t pt{};
    bool joinable = true;           // changed only through the handle
    std::atomic<int> priority{0};
    std::atomic<uint32_t> tid{0};
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> finished{false};
};

struct StartBlock {
    std::atomic<int> started;
    ThreadRec* rec;
    THREAD* record;  // the caller's record, filled before the routine runs
    void (*routine)();
    void (*routineArg)(void*);
    void* arg;
};

uint32_t currentTid() { return static_cast<uint32_t>(gettid()); }

void releaseRec(ThreadRec* rec) {
    if (rec->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rec;
}

SyncObject* syncOf(void* handle) { return static_cast<SyncObject*>(handle); }

ThreadRec* recOf(const THREAD* t) {
    if (!t || t == THREAD_SELF || !t->handle) return nullptr;
    SyncObject* s = syncOf(t->handle);
    return s->kind == KIND_THREAD ? static_cast<ThreadRec*>(s) : nullptr;
}

thread_local ThreadRec* t_self = nullptr;      // record of a thread we started
thread_local int t_foreignPriority = 0;        // any other thread's own hint

// The main-thread record.
// The main-thread record. Read on any thread (a worker asks whether it is
// the main one), and cleared by an exit callback that may run on any.
std::atomic<bool> g_mainInit{false};
std::atomic<uint32_t> g_mainId{0};
std::atomic<int> g_mainPriority{0};

// Set on one thread, called from others.
std::atomic<BlockingHook> g_blockingHook{nullptr};

void callBlockingHook(int on) {
    if (BlockingHook hook = g_blockingHook.load()) hook(on);
}

int mapPriority(int p) { return (p >= -3 && p <= 3) ? p : 0; }

// Marks the thread finished however its routine ends (return or THREAD_exit,
// which unwinds through here).
struct FinishGuard {
    ThreadRec* rec;
    ~FinishGuard() {
        {
            std::lock_guard<std::mutex> lk(rec->m);
            rec->finished.store(true, std::memory_order_release);
        }
        rec->cv.notify_all();
        t_self = nullptr;
        releaseRec(rec);
    }
};

void* threadEntry(void* p) {
    StartBlock* sb = static_cast<StartBlock*>(p);
    ThreadRec* rec = sb->rec;
    void (*routine)() = sb->routine;
    void (*routineArg)(void*) = sb->routineArg;
    void* arg = sb->arg;
    rec->tid.store(currentTid(), std::memory_order_relaxed);
    if (sb->record) {
        sb->record->handle = static_cast<SyncObject*>(rec);
        sb->record->id = rec->tid.load(std::memory_order_relaxed);
    }
    t_self = rec;
    // From here on the block (on the creator's stack) may be gone.
    sb->started.store(0, std::memory_order_release);
    FinishGuard guard{rec};
    if (routineArg)
        routineArg(arg);
    else
        routine();
    return nullptr;
}

bool startThread(THREAD* t, void (*routine)(), void (*routineArg)(void*), void* arg, uint32_t stackSize,
                 int priority) {
    callBlockingHook(1);
    ThreadRec* rec = new ThreadRec;
    rec->kind = KIND_THREAD;
    rec->priority.store(mapPriority(priority), std::memory_order_relaxed);

    StartBlock sb;
    sb.started.store(1, std::memory_order_relaxed);
    sb.rec = rec;
    sb.record = t;
    sb.routine = routine;
    sb.routineArg = routineArg;
    sb.arg = arg;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The size asked for is a minimum: the platform default is already larger
    // than what the game asks, and the sanitizers need the room.
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&attr, &defaultSize);
    if (stackSize > defaultSize) pthread_attr_setstacksize(&attr, stackSize);
    // A quit request (Ctrl+C, kill) goes to the main thread, which runs the
    // frames: taken by a worker, the handler could run a frame or two late.
    // The new thread inherits the mask; the creator's is put back.
    sigset_t quit, before;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, &before);
    int rc = pthread_create(&rec->pt, &attr, threadEntry, &sb);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete rec;
        if (t) {
            t->handle = nullptr;
            t->id = 0;
        }
        callBlockingHook(0);
        return false;
    }
    while (sb.started.load(std::memory_order_acquire) != 0) THREAD_sleep(1);
    if (!t) {
        // Nobody keeps the handle: let the thread clean up after itself.
        pthread_detach(rec->pt);
        releaseRec(rec);
    }
    callBlockingHook(0);
    return true;
}

void closeRec(ThreadRec* rec) {
    if (rec->joinable) {
        pthread_detach(rec->pt);
        rec->joinable = false;
    }
    releaseRec(rec);
}

bool waitFinished(ThreadRec* rec, const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock<std::mutex> lk(rec->m);
    auto done = [rec] { return rec->finished.load(std::memory_order_acquire); };
    if (!deadline) {
        rec->cv.wait(lk, done);
        return true;
    }
    return rec->cv.wait_until(lk, *deadline, done);
}

void forgetMainThread() {
    g_mainInit = false;
    g_mainId = 0;
    g_mainPriority = 0;
}

}  // namespace

// ---------------------------------------------------------------- threads

bool THREAD_init() {
    if (g_mainInit) return true;
    g_mainId = currentTid();
    g_mainPriority = 0;
    g_mainInit = true;
    SYS_atexit(forgetMainThread);
    return true;
}

bool THREAD_create(THREAD* t, void (*routine)(), void* /*ignored*/, uint32_t stackSize, int priority) {
    if (!routine) return false;
    return startThread(t, routine, nullptr, nullptr, stackSize, priority);
}

bool THREAD_createarg(THREAD* t, void (*routine)(void*), void* arg, void* /*ignored*/, uint32_t stackSize,
                      int priority) {
    if (!routine) return false;
    return startThread(t, nullptr, routine, arg, stackSize, priority);
}

// Another thread cannot be stopped safely here (cancelling it inside
// arbitrary code would leave locks held and memory half-written), so its
// handle is closed and the thread is left to finish its routine on its own.
// The calling thread ends at once.
void THREAD_terminate(THREAD* t) {
    if (t == THREAD_SELF) THREAD_exit();
    ThreadRec* rec = recOf(t);
    if (!rec) return;
    bool self = (rec == t_self);
    t->handle = nullptr;
    closeRec(rec);
    if (self) THREAD_exit();
}

void THREAD_close(THREAD* t) {
    ThreadRec* rec = recOf(t);
    if (!rec) return;
    t->handle = nullptr;
    closeRec(rec);
}

void THREAD_exit() {
    // Unwinds the thread's stack, so the finish guard of a thread we started
    // still marks it finished.
    pthread_exit(nullptr);
}

void THREAD_sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool THREAD_iscurrent(const THREAD* t) {
    if (t == THREAD_SELF) return true;
    uint32_t self = currentTid();
    if (!t) return g_mainInit && g_mainId == self;
    return t->id != 0 && t->id == self;
}

int THREAD_getpriority(const THREAD* t) {
    if (!t) return g_mainInit ? g_mainPriority.load() : 0;
    if (t == THREAD_SELF) {
        if (g_mainInit && g_mainId == currentTid()) return g_mainPriority.load();
        if (t_self) return t_self->priority.load(std::memory_order_relaxed);
        return t_foreignPriority;
    }
    ThreadRec* rec = recOf(t);
    return rec ? rec->priority.load(std::memory_order_relaxed) : 0;
}

// Priorities are only remembered: raising them needs privileges the game
// does not have, and nothing depends on them for correctness.
bool THREAD_setpriority(THREAD* t, int priority) {
    int p = mapPriority(priority);
    if (!t) {
        if (!g_mainInit) return false;
        g_mainPriority = p;
        return true;
    }
    if (t == THREAD_SELF) {
        if (g_mainInit && g_mainId == currentTid())
            g_mainPriority = p;
        else if (t_self)
            t_self->priority.store(p, std::memory_order_relaxed);
        else
            t_foreignPriority = p;
        return true;
    }
    ThreadRec* rec = recOf(t);
    if (!rec) return false;
    rec->priority.store(p, std::memory_order_relaxed);
    return true;
}

bool THREAD_isfinished(const THREAD* t) {
    ThreadRec* rec = recOf(t);
    return rec && rec->finished.load(std::memory_order_acquire);
}

bool THREAD_join(THREAD* t) {
    ThreadRec* rec = recOf(t);
    if (!rec || rec == t_self) return false;
    if (rec->joinable) {
        pthread_join(rec->pt, nullptr);
        rec->joinable = false;
        return true;
    }
    return waitFinished(rec, nullptr);
}

// ----------------------------------------------------------------- events

bool EVENT_create(EVENT* e) {
    EventImpl* ev = new EventImpl;
    ev->kind = KIND_EVENT;
    e->handle = static_cast<SyncObject*>(ev);
    return true;
}

void EVENT_set(EVENT* e) {
    if (!e || !e->handle) return;
    SyncObject* s = syncOf(e->handle);
    if (s->kind != KIND_EVENT) return;
    EventImpl* ev = static_cast<EventImpl*>(s);
    {
        std::lock_guard<std::mutex> lk(ev->m);
        ev->signalled = true;
    }
    ev->cv.notify_one();
}

namespace {

// Waits for the object; a null deadline waits for ever, an expired one only
// tests. An event's signal is consumed; a finished thread stays signalled.
bool waitObject(void* handle, const std::chrono::steady_clock::time_point* deadline) {
    if (!handle) return false;
    SyncObject* s = syncOf(handle);
    if (s->kind == KIND_THREAD) return waitFinished(static_cast<ThreadRec*>(s), deadline);
    if (s->kind != KIND_EVENT) return false;
    EventImpl* ev = static_cast<EventImpl*>(s);
    std::unique_lock<std::mutex> lk(ev->m);
    auto ready = [ev] { return ev->signalled; };
    if (!deadline)
        ev->cv.wait(lk, ready);
    else if (!ev->cv.wait_until(lk, *deadline, ready))
        return false;
    ev->signalled = false;
    return true;
}

}  // namespace

bool EVENT_test(EVENT* e) {
    if (!e) return false;
    auto now = std::chrono::steady_clock::now();
    return waitObject(e->handle, &now);
}

bool EVENT_testthread(const THREAD* t) { return THREAD_isfinished(t); }

void EVENT_wait(EVENT* e) {
    if (e) waitObject(e->handle, nullptr);
}

bool EVENT_waitms(EVENT* e, uint32_t ms) {
    if (!e) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return waitObject(e->handle, &deadline);
}

void EVENT_close(EVENT* e) {
    if (!e || !e->handle) return;
    SyncObject* s = syncOf(e->handle);
    e->handle = nullptr;
    if (s->kind == KIND_EVENT)
        delete static_cast<EventImpl*>(s);
    else if (s->kind == KIND_THREAD)
        closeRec(static_cast<ThreadRec*>(s));
}

// ---------------------------------------------------------------- mutexes

void MUTEX_init(MUTEX* m) { m->impl = new std::recursive_mutex; }

void MUTEX_delete(MUTEX* m) {
    delete static_cast<std::recursive_mutex*>(m->impl);
    m->impl = nullptr;
}

void MUTEX_lock(MUTEX* m) { static_cast<std::recursive_mutex*>(m->impl)->lock(); }

void MUTEX_unlock(MUTEX* m) { static_cast<std::recursive_mutex*>(m->impl)->unlock(); }

// --------------------------------------------------------- exit callbacks

namespace {
constexpr int EXIT_SLOTS = 64;
void (*g_exitSlots[EXIT_SLOTS])() = {};
}  // namespace

void SYS_atexit(void (*fn)()) {
    if (!fn) return;
    for (auto* slot : g_exitSlots)
        if (slot == fn) return;
    for (auto& slot : g_exitSlots) {
        if (!slot) {
            slot = fn;
            return;
        }
    }
}

void SYS_removeatexit(void (*fn)()) {
    if (!fn) return;
    for (auto& slot : g_exitSlots)
        if (slot == fn) slot = nullptr;
}

void SYS_runexitcallbacks() {
    for (int i = EXIT_SLOTS - 1; i >= 0; --i) {
        void (*fn)() = g_exitSlots[i];
        // Cleared first, so a callback that ends the process again does not
        // run twice.
        g_exitSlots[i] = nullptr;
        if (fn) fn();
    }
}

void SYS_exit() { SYS_exitcode(0); }

namespace {
std::atomic<uint32_t> g_exitingThread{0};
}

// One thread ends the program: another one that asks as well (a fatal error
// while the first runs the exit callbacks) waits for the end instead of
// running the callbacks a second time beside it. Ending from a thread other
// than the main one, the C streams are flushed and the process ends at once:
// the main thread is still running and must not see the program's static
// objects destroyed under it.
void SYS_exitcode(int code) {
    const uint32_t self = currentTid();
    uint32_t expected = 0;
    if (!g_exitingThread.compare_exchange_strong(expected, self) && expected != self) {
        for (;;) pause();
    }
    // Known before the callbacks, which forget the main thread.
    const bool otherThread = g_mainInit && g_mainId != self;
    SYS_runexitcallbacks();
    if (otherThread) {
        fflush(nullptr);
        _exit(code);
    }
    std::exit(code);
}

BlockingHook SYS_setblockinghook(BlockingHook hook) { return g_blockingHook.exchange(hook); }

void SYS_callblockinghook(int on) { callBlockingHook(on); }

// ----------------------------------------------------------- locked lists

namespace {

constexpr uint32_t LIST_CHANGED = 1;
constexpr uint32_t LIST_OWNSLOCK = 2;

struct ListLock {
    LOCKEDLIST* l;
    explicit ListLock(LOCKEDLIST* list) : l(list) { MUTEX_lock(&l->lock); }
    ~ListLock() { MUTEX_unlock(&l->lock); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

uint32_t keyOf(const LOCKEDLIST* l, LISTNODE* n) {
    if (l->key) return l->key(n, l->user);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n));
}

void markChanged(LOCKEDLIST* l) { l->flags |= LIST_CHANGED; }

void appendLocked(LOCKEDLIST* l, LISTNODE* n) {
    n->next = nullptr;
    if (l->tail)
        l->tail->next = n;
    else
        l->head = n;
    l->tail = n;
    l->count++;
    markChanged(l);
}

// Unlinks n, whose predecessor is prev (null at the head).
void unlinkLocked(LOCKEDLIST* l, LISTNODE* prev, LISTNODE* n) {
    if (prev)
        prev->next = n->next;
    else
        l->head = n->next;
    if (l->tail == n) l->tail = prev;
    n->next = nullptr;
    l->count--;
    markChanged(l);
}

// Removes the n-th node counted from start (start itself is 0).
LISTNODE* removeNthFrom(LOCKEDLIST* l, LISTNODE* prev, LISTNODE* start, int32_t n) {
    if (n < 0) return nullptr;
    LISTNODE* cur = start;
    while (cur && n > 0) {
        prev = cur;
        cur = cur->next;
        n--;
    }
    if (!cur) return nullptr;
    unlinkLocked(l, prev, cur);
    return cur;
}

// The sorted-key walk: stops at the first key that is not smaller.
LISTNODE* findKeyLocked(LOCKEDLIST* l, uint32_t key, LISTNODE** prevOut) {
    LISTNODE* prev = nullptr;
    for (LISTNODE* cur = l->head; cur; prev = cur, cur = cur->next) {
        uint32_t k = keyOf(l, cur);
        if (k >= key) {
            if (k != key) return nullptr;
            if (prevOut) *prevOut = prev;
            return cur;
        }
    }
    return nullptr;
}

int32_t foreachWalk(LOCKEDLIST* l, ListPredicate visitor, void* arg) {
    int32_t visited = 0;
    for (LISTNODE* cur = l->head; cur;) {
        visited++;
        if (visitor(cur, arg) == 0) l->flags |= LIST_CHANGED;
        if (l->flags & LIST_CHANGED) return visited;
        cur = cur->next;
    }
    return -1;
}

}  // namespace

void LIST_init(LOCKEDLIST* l, ListKeyFn key, void* user) {
    MUTEX_init(&l->lock);
    l->count = 0;
    l->flags = LIST_OWNSLOCK;
    l->head = nullptr;
    l->tail = nullptr;
    l->key = key;
    l->user = user;
}

void LIST_initshared(LOCKEDLIST* l, ListKeyFn key, void* user, LOCKEDLIST* other) {
    l->lock = other->lock;
    l->count = 0;
    l->flags = 0;
    l->head = nullptr;
    l->tail = nullptr;
    l->key = key;
    l->user = user;
}

void LIST_destroy(LOCKEDLIST* l) {
    if (l->flags & LIST_OWNSLOCK) {
        MUTEX_delete(&l->lock);
        l->flags &= ~LIST_OWNSLOCK;
    }
    l->lock.impl = nullptr;
}

void LIST_push(LOCKEDLIST* l, LISTNODE* n) {
    ListLock lk(l);
    n->next = l->head;
    l->head = n;
    if (!l->tail) l->tail = n;
    l->count++;
    markChanged(l);
}

void LIST_append(LOCKEDLIST* l, LISTNODE* n) {
    ListLock lk(l);
    appendLocked(l, n);
}

LISTNODE* LIST_pop(LOCKEDLIST* l) {
    ListLock lk(l);
    markChanged(l);
    LISTNODE* n = l->head;
    if (n) unlinkLocked(l, nullptr, n);
    return n;
}

LISTNODE* LIST_poptail(LOCKEDLIST* l) {
    ListLock lk(l);
    markChanged(l);
    LISTNODE* prev = nullptr;
    LISTNODE* cur = l->head;
    if (!cur) return nullptr;
    while (cur->next) {
        prev = cur;
        cur = cur->next;
    }
    unlinkLocked(l, prev, cur);
    return cur;
}

void LIST_insertsorted(LOCKEDLIST* l, LISTNODE* n) {
    ListLock lk(l);
    uint32_t key = keyOf(l, n);
    LISTNODE* prev = nullptr;
    LISTNODE* cur = l->head;
    while (cur && keyOf(l, cur) < key) {
        prev = cur;
        cur = cur->next;
    }
    n->next = cur;
    if (prev)
        prev->next = n;
    else
        l->head = n;
    if (!cur) l->tail = n;
    l->count++;
    markChanged(l);
}

int LIST_remove(LOCKEDLIST* l, LISTNODE* n) {
    ListLock lk(l);
    LISTNODE* prev = nullptr;
    for (LISTNODE* cur = l->head; cur; prev = cur, cur = cur->next) {
        if (cur == n) {
            unlinkLocked(l, prev, cur);
            return 1;
        }
    }
    return 0;
}

int32_t LIST_count(const LOCKEDLIST* l) { return l->count; }

int32_t LIST_indexof(LOCKEDLIST* l, LISTNODE* n) {
    ListLock lk(l);
    int32_t i = 0;
    for (LISTNODE* cur = l->head; cur; cur = cur->next, i++)
        if (cur == n) return i;
    return -1;
}

int64_t LIST_headkey(LOCKEDLIST* l) {
    ListLock lk(l);
    if (!l->head) return -1;
    return keyOf(l, l->head);
}

LISTNODE* LIST_find(LOCKEDLIST* l, ListPredicate pred, void* arg) {
    ListLock lk(l);
    for (LISTNODE* cur = l->head; cur; cur = cur->next)
        if (pred(cur, arg)) return cur;
    return nullptr;
}

LISTNODE* LIST_getat(LOCKEDLIST* l, int32_t n) {
    ListLock lk(l);
    if (n < 0) return nullptr;
    LISTNODE* cur = l->head;
    while (cur && n-- > 0) cur = cur->next;
    return cur;
}

LISTNODE* LIST_findkey(LOCKEDLIST* l, uint32_t key) {
    ListLock lk(l);
    return findKeyLocked(l, key, nullptr);
}

LISTNODE* LIST_removeif(LOCKEDLIST* l, ListPredicate pred, void* arg) {
    ListLock lk(l);
    LISTNODE* prev = nullptr;
    for (LISTNODE* cur = l->head; cur; prev = cur, cur = cur->next) {
        if (!pred || pred(cur, arg)) {
            unlinkLocked(l, prev, cur);
            return cur;
        }
    }
    return nullptr;
}

LISTNODE* LIST_removeat(LOCKEDLIST* l, int32_t n) {
    ListLock lk(l);
    return removeNthFrom(l, nullptr, l->head, n);
}

LISTNODE* LIST_removeafter(LOCKEDLIST* l, LISTNODE* node, int32_t n) {
    ListLock lk(l);
    if (!node || n < 0) return nullptr;
    for (LISTNODE* cur = l->head; cur; cur = cur->next)
        if (cur == node) return removeNthFrom(l, node, node->next, n);
    return nullptr;
}

LISTNODE* LIST_removekey(LOCKEDLIST* l, uint32_t key) {
    ListLock lk(l);
    LISTNODE* prev = nullptr;
    LISTNODE* n = findKeyLocked(l, key, &prev);
    if (n) unlinkLocked(l, prev, n);
    return n;
}

int32_t LIST_foreach(LOCKEDLIST* l, ListPredicate visitor, void* arg) {
    ListLock lk(l);
    uint32_t old = l->flags & LIST_CHANGED;
    l->flags &= ~LIST_CHANGED;
    int32_t r = foreachWalk(l, visitor, arg);
    l->flags |= old;
    return r;
}

int32_t LIST_foreachunlocked(LOCKEDLIST* l, ListPredicate visitor, void* arg) {
    uint32_t old;
    {
        ListLock lk(l);
        old = l->flags & LIST_CHANGED;
        l->flags &= ~LIST_CHANGED;
    }
    int32_t r = foreachWalk(l, visitor, arg);
    {
        ListLock lk(l);
        l->flags |= old;
    }
    return r;
}

int LIST_lock(LOCKEDLIST* l) {
    MUTEX_lock(&l->lock);
    return 0;
}

int LIST_unlock(LOCKEDLIST* l) {
    MUTEX_unlock(&l->lock);
    return 0;
}

void LIST_sort(LOCKEDLIST* l, ListCompare compare) {
    ListLock lk(l);
    for (int32_t n = l->count; n >= 1; --n) {
        LISTNODE* bestPrev = nullptr;
        LISTNODE* best = l->head;
        LISTNODE* prev = l->head;
        LISTNODE* cur = l->head->next;
        for (int32_t i = 1; i < n && cur; ++i, prev = cur, cur = cur->next) {
            if (compare(cur, best) < 0) {
                best = cur;
                bestPrev = prev;
            }
        }
        unlinkLocked(l, bestPrev, best);
        appendLocked(l, best);
    }
}
