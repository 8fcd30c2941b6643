// Threads, locks, events, exit callbacks and locked lists.
#pragma once
#include <cstdint>

struct THREAD {
    void* handle;   // internal thread record; null when none
    uint32_t id;
};
// Auto-reset event, created non-signalled.
struct EVENT {
    void* handle;
};
// Recursive lock.
struct MUTEX {
    void* impl;
};

// Priorities on the library's scale -3..3 (hints on this platform).
bool THREAD_init();
bool THREAD_create(THREAD* t, void (*routine)(), void* ignored, uint32_t stackSize, int priority);
bool THREAD_createarg(THREAD* t, void (*routine)(void*), void* arg, void* ignored, uint32_t stackSize, int priority);
void THREAD_terminate(THREAD* t);  // (THREAD*)-1: the calling thread
void THREAD_close(THREAD* t);
[[noreturn]] void THREAD_exit();
void THREAD_sleep(uint32_t ms);
bool THREAD_iscurrent(const THREAD* t);    // null: the main thread; (THREAD*)-1: always true
int THREAD_getpriority(const THREAD* t);   // null: main; -1: calling thread
bool THREAD_setpriority(THREAD* t, int priority);
bool THREAD_isfinished(const THREAD* t);
// Joins a finished thread with no limit (used by shutdown paths).
bool THREAD_join(THREAD* t);
#define THREAD_SELF (reinterpret_cast<THREAD*>(-1))

bool EVENT_create(EVENT* e);
void EVENT_set(EVENT* e);
bool EVENT_test(EVENT* e);                 // consumes the signal
bool EVENT_testthread(const THREAD* t);    // the same test on a thread: true once it has ended
void EVENT_wait(EVENT* e);
bool EVENT_waitms(EVENT* e, uint32_t ms);  // true when signalled within ms
void EVENT_close(EVENT* e);

void MUTEX_init(MUTEX* m);
void MUTEX_delete(MUTEX* m);
void MUTEX_lock(MUTEX* m);
void MUTEX_unlock(MUTEX* m);

void SYS_atexit(void (*fn)());
void SYS_removeatexit(void (*fn)());
void SYS_runexitcallbacks();
[[noreturn]] void SYS_exit();
// Ends the process with a given code after the exit callbacks.
[[noreturn]] void SYS_exitcode(int code);
using BlockingHook = void (*)(int);
BlockingHook SYS_setblockinghook(BlockingHook hook);
// Calls the installed blocking hook, if any.
void SYS_callblockinghook(int on);

// Locked singly linked list. Nodes are caller records whose first word is the
// link to the next node; the list never allocates.
struct LISTNODE {
    LISTNODE* next;
};
using ListKeyFn = uint32_t (*)(LISTNODE* node, void* user);
struct LOCKEDLIST {
    int32_t count;
    uint32_t flags;   // bit 0 changed, bit 1 owns its lock
    LISTNODE* head;
    LISTNODE* tail;
    ListKeyFn key;
    void* user;
    MUTEX lock;
};
using ListPredicate = int (*)(LISTNODE* node, void* arg);
using ListCompare = int (*)(LISTNODE* a, LISTNODE* b);

void LIST_init(LOCKEDLIST* l, ListKeyFn key, void* user);
void LIST_initshared(LOCKEDLIST* l, ListKeyFn key, void* user, LOCKEDLIST* other);
void LIST_destroy(LOCKEDLIST* l);
void LIST_push(LOCKEDLIST* l, LISTNODE* n);
void LIST_append(LOCKEDLIST* l, LISTNODE* n);
LISTNODE* LIST_pop(LOCKEDLIST* l);
LISTNODE* LIST_poptail(LOCKEDLIST* l);
void LIST_insertsorted(LOCKEDLIST* l, LISTNODE* n);
int LIST_remove(LOCKEDLIST* l, LISTNODE* n);
int32_t LIST_count(const LOCKEDLIST* l);
int32_t LIST_indexof(LOCKEDLIST* l, LISTNODE* n);
int64_t LIST_headkey(LOCKEDLIST* l);   // -1 when empty
LISTNODE* LIST_find(LOCKEDLIST* l, ListPredicate pred, void* arg);
LISTNODE* LIST_getat(LOCKEDLIST* l, int32_t n);
LISTNODE* LIST_findkey(LOCKEDLIST* l, uint32_t key);
LISTNODE* LIST_removeif(LOCKEDLIST* l, ListPredicate pred, void* arg);
LISTNODE* LIST_removeat(LOCKEDLIST* l, int32_t n);
LISTNODE* LIST_removeafter(LOCKEDLIST* l, LISTNODE* node, int32_t n);
LISTNODE* LIST_removekey(LOCKEDLIST* l, uint32_t key);
int32_t LIST_foreach(LOCKEDLIST* l, ListPredicate visitor, void* arg);
int32_t LIST_foreachunlocked(LOCKEDLIST* l, ListPredicate visitor, void* arg);
int LIST_lock(LOCKEDLIST* l);
int LIST_unlock(LOCKEDLIST* l);
void LIST_sort(LOCKEDLIST* l, ListCompare compare);
