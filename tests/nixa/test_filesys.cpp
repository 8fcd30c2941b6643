// File-system devices and operations: priorities, atomic sections,
// cancelling, callbacks, the operation limit, archives as file systems and
// the worker's life cycle. A gated back end holds an operation "current" on
// the device thread for exactly as long as a test needs.
#include "nixa/filesys.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nixa/file.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "tests/nixa/TestBackends.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace testbackends;

// Cancelling a gated read also opens the gate.
const FILEBACKEND kFilesysGated = GatedBackend(GatedOps::CancelOpensGates);

// ------------------------------------------------------------------ helpers

uint32_t tid() { return uint32_t(gettid()); }

// A "BIGF" archive; a member's size can be overstated to make a bad one.
std::string makeArchive(const std::vector<std::pair<std::string, std::string>>& members, uint32_t extraSize = 0) {
    // The header takes 16 bytes and each entry two 4-byte numbers, the name and its terminator.
    // Two members named a.txt and b.txt give 16 + 2 * 14 = 44, which is also the offset of the
    // first member's data.
    uint32_t dirSize = 16;
    for (auto& m : members) dirSize += 8 + uint32_t(m.first.size()) + 1;
    std::string dir, data;
    uint32_t offset = dirSize;
    for (size_t i = 0; i < members.size(); ++i) {
        // Extra size goes to the last member's entry alone. With 4 real bytes and extraSize 1000
        // the directory claims 1004.
        uint32_t size = uint32_t(members[i].second.size()) + (i + 1 == members.size() ? extraSize : 0);
        dir += be32(offset) + be32(size) + members[i].first + '\0';
        // Moves by the real size, so overstating one does not shift the data.
        offset += uint32_t(members[i].second.size());
        data += members[i].second;
    }
    // The archive size in the header counts the bytes really there, so an overstated member runs
    // past it.
    return "BIGF" + be32(dirSize + uint32_t(data.size())) + be32(uint32_t(members.size())) + be32(dirSize) + dir + data;
}

// Gives each test a newly started file system in a folder of its own. Tests mostly open their
// files first and install the gated back end afterwards, because a shut gate would hold up the
// opens as well.
class FileSys : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
    testsupport::TempDir scratch{"qrz_filesys"};

    void SetUp() override {
        FILESYS_setbackend(nullptr);
        FILESYS_setallocator(nullptr, nullptr);
        // The gates are global and may still be shut from a test that stopped early.
        openGates();
        scratch.enter();
        FILESYS_init(0, 0, 0);
    }
    void TearDown() override {
        // Shutdown waits for the workers, and one standing at a shut gate would never end.
        openGates();
        FILESYS_shutdown();
        FILESYS_setbackend(nullptr);
        FILESYS_setallocator(nullptr, nullptr);
        ASSERT_TRUE(scratch.remove());
    }

    // A read that stays current on the device until openGates().
    uint32_t holdDevice(FILEHANDLE f, void* buffer, int32_t size = 4) {
        // Shut before the read is queued; otherwise the device could finish it first.
        setGate(true, true);
        uint32_t h = FILE_readasync(f, 0, buffer, size, 100, nullptr);
        EXPECT_NE(h, 0u);
        // Returns once the device thread stands at the gate, so the read is surely current and
        // whatever is queued next waits behind it. The gated back end has to be installed by then.
        waitBlocked();
        return h;
    }

    // With the default bytes, a 4-byte read gives "0123". A failed open is recorded as a test
    // failure and gives 0.
    FILEHANDLE openData(const char* name = "data.bin", const std::string& bytes = "0123456789") {
        WriteFile(name, bytes);
        FILEHANDLE f = 0;
        EXPECT_TRUE(FILE_open(name, FILEOPEN_READONLY, 100, &f));
        return f;
    }
};

// ------------------------------------------------------------------ devices, handles, status

// The worker's thread, which ran the operation, is gone after shutdown (the
// system may take a moment to drop an ended thread from its list).
bool threadGone(uint32_t id) {
    // Linux keeps an entry here for each living thread of the process, named by its id, so a
    // missing entry means that the thread has ended.
    const std::string path = "/proc/self/task/" + std::to_string(id);
    for (int i = 0; i < 2000; ++i) {
        if (access(path.c_str(), F_OK) != 0) return true;
        THREAD_sleep(2);
    }
    return false;
}

// Set by noteThread to the thread it ran on. It is 0 until then, so it also tells whether the
// callback has run.
std::atomic<uint32_t> gCallbackThread{0};
void noteThread(uint32_t, int32_t, void*) { gCallbackThread = tid(); }

TEST_F(FileSys, TheWorkerStartsOnFirstUseAndStopsAtShutdown) {
    // FILESYS_init starts no thread: the devices are there, but without a worker until their first
    // operation.
    for (int32_t d = 0; d < FILESYS_DEVICES; ++d) {
        ASSERT_NE(FILESYS_device(d), nullptr);
        EXPECT_EQ(FILESYS_device(d)->running.load(), 0) << d;
        EXPECT_EQ(FILESYS_device(d)->thread.handle, nullptr) << d;
    }
    gCallbackThread = 0;
    FILEOP* op = FILE_allocateop(FILEOP_SYNC, 100, nullptr, 0);
    ASSERT_NE(op, nullptr);
    // Queued together with its callback. Added later through FILESYS_callbackop, the callback
    // could meet a finished operation and run on this thread instead of the worker.
    uint32_t h = FILE_queuecallback(op, noteThread);
    ASSERT_NE(h, 0u);
    // The low five bits of a handle carry the device number, here 0, which is enough for devices 0
    // to 31.
    EXPECT_EQ(h & 31, 0u);
    EXPECT_EQ(FILESYS_device(0)->running.load(), 1);
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    // An operation can count as done before its callback has run, so the callback needs a wait of
    // its own.
    FILESYS_waituntil(0, [](void*) { return gCallbackThread != 0; }, nullptr);
    const uint32_t worker = FILESYS_device(0)->thread.id;
    ASSERT_NE(worker, 0u);
    EXPECT_EQ(gCallbackThread, worker) << "the device's own worker carried it out";
    EXPECT_NE(worker, tid());
    EXPECT_EQ(access(("/proc/self/task/" + std::to_string(worker)).c_str(), F_OK), 0);
    // Only the device used has a worker.
    for (int32_t d = 1; d < FILESYS_DEVICES; ++d) EXPECT_EQ(FILESYS_device(d)->thread.handle, nullptr) << d;
    EXPECT_EQ(FILESYS_completeop(h), 0);
    FILESYS_shutdown();
    EXPECT_FALSE(FILESYS_isinitialized());
    EXPECT_TRUE(threadGone(worker));
    // Used again, it starts itself afresh, with a new worker.
    h = FILE_syncasync(0, 100, nullptr);
    EXPECT_TRUE(FILESYS_isinitialized());
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    EXPECT_NE(FILESYS_device(0)->thread.id, 0u);
    FILESYS_completeop(h);
}

TEST_F(FileSys, StatusOfHandlesThatAreGoneOrNeverWere) {
    EXPECT_EQ(FILESYS_waitop(0), FILEOPST_NODEVICE);
    EXPECT_EQ(FILESYS_waitop((7u << 5) | 3u), FILEOPST_NODEVICE);  // device 3 never ran
    // Devices are numbered 0 to 31. Others give handle 0 without a warning, as the empty capture
    // below shows.
    EXPECT_EQ(FILE_syncasync(32, 100, nullptr), 0u);
    EXPECT_EQ(FILE_syncasync(-1, 100, nullptr), 0u);

    uint32_t h = FILE_syncasync(0, 100, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    // User data is handed back as it came; the made-up address is not followed here.
    EXPECT_EQ(FILESYS_opuserdata(h), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(FILESYS_opdevice(h), 0);
    FILESYS_completeop(h);
    // Completing releases the operation, so its handle is unknown from now on. Asking about it is
    // silent, while completing it a second time is reported.
    EXPECT_EQ(FILESYS_opstatus(h), FILEOPST_UNKNOWN);
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_UNKNOWN);
    EXPECT_EQ(FILESYS_opuserdata(h), nullptr);
    EXPECT_TRUE(warnings.take().empty());
    EXPECT_EQ(FILESYS_completeop(h), 0);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n"});
}

// A read that fails once its gate opens, so that it stays current meanwhile
// however late the test's thread runs.
int32_t gatedFailingRead(FILEHANDLE, void*, int32_t) {
    pass(&Gate::reads);
    FILEW32_setlasterror(EIO);
    return 0;
}

TEST_F(FileSys, AnErrorIsKnownOnceTheOperationIsOver) {
    FILEHANDLE f = openData();
    // A copy of the standard back end with its read replaced. Static storage keeps the table alive
    // through TearDown, where shutdown still runs with it installed.
    static FILEBACKEND failing = FILEW32_backend;
    failing.read = gatedFailingRead;
    FILESYS_setbackend(&failing);
    setGate(false, true);
    char buf[4];
    const uint32_t h = FILE_readasync(f, 0, buf, 4, 100, nullptr);
    waitBlocked();
    // Starts at 1 so that the answer has to be written; -1 marks the operation the device thread
    // is carrying out.
    int32_t where = 1;
    ASSERT_TRUE(FILESYS_findop(FILESYS_device(0), h, &where));
    ASSERT_EQ(where, -1);
    // The device thread is still carrying it out: nothing to tell yet.
    EXPECT_EQ(FILESYS_operror(h), 0u);
    openGates();
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_FAILED);
    EXPECT_EQ(FILESYS_operror(h), uint32_t(EIO));
    EXPECT_EQ(FILESYS_completeop(h), 0);
    FILE_close(f, 100);
}

TEST_F(FileSys, AFailedOperationKeepsItsError) {
    // The name is looked up when the device gets to it, so the call itself still gives a handle
    // and the failure comes with the operation.
    uint32_t h = FILE_openasync("no such file", FILEOPEN_READONLY, 100, nullptr);
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_FAILED);
    EXPECT_EQ(FILESYS_operror(h), uint32_t(ENOENT));
    EXPECT_EQ(FILESYS_completeop(h), 0);

    char buf[4];
    // A bad file handle is not refused at the call either: the read becomes an operation, which
    // then fails with EBADF.
    h = FILE_readasync(0, 0, buf, 4, 100, nullptr);
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_FAILED);
    EXPECT_EQ(FILESYS_operror(h), uint32_t(EBADF));
    EXPECT_EQ(FILESYS_completeop(h), 0);
}

TEST_F(FileSys, SixtyFourOperationsAtMost) {
    std::vector<uint32_t> held;
    // SetUp passed 0 for the block count, which selects the default.
    for (int i = 0; i < FILESYS_DEFAULTOPS; ++i) held.push_back(FILE_syncasync(0, 100, nullptr));
    for (uint32_t h : held) ASSERT_NE(h, 0u);
    EXPECT_TRUE(warnings.take().empty());
    // Every front end gives 0 once the blocks are used up, even when all of
    // them are finished but not yet completed.
    for (uint32_t h : held) EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    char buf[4];
    EXPECT_EQ(FILE_syncasync(0, 100, nullptr), 0u);
    EXPECT_EQ(FILE_openasync("x", FILEOPEN_READONLY, 100, nullptr), 0u);
    EXPECT_EQ(FILE_readasync(-1, 0, buf, 4, 100, nullptr), 0u);
    EXPECT_EQ(FILE_existsasync("x", 100, nullptr), 0u);
    auto w = warnings.take();
    // One warning for each of the four refused calls.
    ASSERT_EQ(w.size(), 4u);
    for (auto& s : w) EXPECT_EQ(s, "FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n");
    // Completing is what gives a block back, and a single one is enough for the next operation.
    FILESYS_completeop(held.back());
    held.pop_back();
    uint32_t again = FILE_syncasync(0, 100, nullptr);
    EXPECT_NE(again, 0u);
    held.push_back(again);
    FILESYS_waitop(again);
    for (uint32_t h : held) FILESYS_completeop(h);
}

TEST_F(FileSys, TheBlockCountCanBeChosen) {
    // Zeros stand for the defaults, here 64, 1000 and 64.
    EXPECT_EQ(FILESYS_statesize(0, 0, 0), FILESYS_statesize(64, 1000, 64));
    // The third number is the count of operation blocks, so one more block needs more room.
    EXPECT_GT(FILESYS_statesize(0, 0, 65), FILESYS_statesize(0, 0, 64));
    // SetUp has already started the file system with the default count, so it is stopped before a
    // new count is given.
    FILESYS_shutdown();
    FILESYS_init(0, 1000, 3);
    uint32_t h[3];
    for (auto& x : h) x = FILE_syncasync(0, 100, nullptr);
    EXPECT_EQ(FILE_syncasync(0, 100, nullptr), 0u);
    EXPECT_EQ(warnings.take().size(), 1u);
    for (auto x : h) {
        FILESYS_waitop(x);
        FILESYS_completeop(x);
    }
}

// ------------------------------------------------------------------ priorities

struct OrderLog {
    // Guards seen, which callbacks fill on the device thread while the test polls count().
    std::mutex m;
    std::vector<int> seen;
    size_t count() {
        std::lock_guard<std::mutex> lk(m);
        return seen.size();
    }
};
OrderLog gOrder;

void recordAndComplete(uint32_t handle, int32_t, void* user) {
    // Completes before it logs: once the last tag is in the list the test goes on, and by then the
    // operations have all been given back.
    FILESYS_completeop(handle);
    std::lock_guard<std::mutex> lk(gOrder.m);
    gOrder.seen.push_back(int(reinterpret_cast<intptr_t>(user)));
}

struct Queued {
    int32_t priority;
    // Travels as user data and comes out in gOrder.seen, where it shows the order of execution.
    int tag;
    int32_t newPriority;  // -1: left alone
};

// Runs inside an atomic section, so the whole list is queued and re-prioritised before any of it
// is carried out. The result is 1 if all of them were still pending at the end.
intptr_t queueAll(int32_t, void* arg) {
    auto* list = static_cast<std::vector<Queued>*>(arg);
    std::vector<uint32_t> handles;
    for (const Queued& q : *list) {
        uint32_t h = FILE_syncasync(0, q.priority, reinterpret_cast<void*>(intptr_t(q.tag)));
        // Attaching the callback after queueing is no race here, because the section keeps the
        // operation from finishing in between.
        FILESYS_callbackop(h, recordAndComplete);
        handles.push_back(h);
    }
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].newPriority >= 0) FILESYS_setoppriority(handles[i], (*list)[i].newPriority);
    // The section holds them all back.
    for (uint32_t h : handles)
        if (FILESYS_opstatus(h) != FILEOPST_PENDING) return 0;
    return 1;
}

bool orderComplete(void* n) { return gOrder.count() >= *static_cast<size_t*>(n); }

TEST_F(FileSys, PendingOperationsRunMostUrgentFirstThenInQueueingOrder) {
    gOrder.seen.clear();
    // With the new priorities, tag 7 has 1, tag 5 has 20 instead of 200, tags 2 and 4 have 50,
    // tags 1 and 3 have 100, and tag 6 has 150 instead of 20. Lower numbers run first, which gives
    // the order expected below.
    std::vector<Queued> queued = {
        {100, 1, -1}, {50, 2, -1}, {100, 3, -1}, {50, 4, -1}, {200, 5, 20}, {20, 6, 150}, {1, 7, -1},
    };
    // A section at 0 is more urgent than the most urgent entry, tag 7 with 1, so it holds back the
    // whole list.
    ASSERT_EQ(FILESYS_atomic(queueAll, 0, 0, &queued), 1);
    // Passed by address to orderComplete, so it has to live until the wait is over.
    size_t n = queued.size();
    FILESYS_waituntil(0, orderComplete, &n);
    // A re-prioritised operation keeps its place among equals by its serial.
    EXPECT_EQ(gOrder.seen, (std::vector<int>{7, 5, 2, 4, 1, 3, 6}));
}

// ------------------------------------------------------------------ atomic sections

struct FloorTest {
    uint32_t lessUrgent = 0, moreUrgent = 0;
    // The two -99 are placeholders that holdAt100 overwrites.
    int32_t moreUrgentStatus = -99;
    int32_t lessUrgentWhileHeld = -99;
};

intptr_t holdAt100(int32_t priority, void* arg) {
    FloorTest* t = static_cast<FloorTest*>(arg);
    // The section function is told the priority it runs at; any other value than 100 makes the
    // test fail through the result 0.
    if (priority != 100) return 0;
    // The operations come from another thread to show that the section holds back work whoever
    // queues it.
    std::thread other([t] {
        t->lessUrgent = FILE_syncasync(0, 150, nullptr);
        t->moreUrgent = FILE_syncasync(0, 99, nullptr);
    });
    other.join();
    // 99 is more urgent than the section's 100, so this wait can end inside the section. Waiting
    // here for the operation at 150 would hang, since it cannot run before the section returns.
    t->moreUrgentStatus = FILESYS_waitop(t->moreUrgent);
    // Read after the more urgent one is done, so the device had its chance to take this one, too.
    t->lessUrgentWhileHeld = FILESYS_opstatus(t->lessUrgent);
    return 42;
}

TEST_F(FileSys, AnAtomicSectionHoldsBackLessUrgentWork) {
    FloorTest t;
    // The section hands back the result of its function.
    EXPECT_EQ(FILESYS_atomic(holdAt100, 0, 100, &t), 42);
    EXPECT_EQ(t.moreUrgentStatus, FILEOPST_DONE);
    EXPECT_EQ(t.lessUrgentWhileHeld, FILEOPST_PENDING);
    // 255 is the floor while no section is running.
    EXPECT_EQ(FILESYS_device(0)->floor.load(), 255);
    // The end of the section lets it run.
    EXPECT_EQ(FILESYS_waitop(t.lessUrgent), FILEOPST_DONE);
    FILESYS_completeop(t.lessUrgent);
    FILESYS_completeop(t.moreUrgent);
}

// The added 1000 tells a function that ran from a refused section, which gives 0.
intptr_t returnPriority(int32_t priority, void*) { return priority + 1000; }

// Runs as the outer section and opens a second one on the same device from inside.
intptr_t nestAt(int32_t, void* arg) {
    int32_t inner = *static_cast<int32_t*>(arg);
    return FILESYS_atomic(returnPriority, 0, inner, nullptr);
}

TEST_F(FileSys, ANestedSectionMayNotBeLessUrgent) {
    struct Case {
        int32_t inner;
        intptr_t result;
        const char* warning;
    };
    // The outer section has 100, so the inner one may have 100 or less. 101 is refused and gives 0
    // instead of 1101; 100 runs and gives 1100.
    const Case cases[] = {
        {150, 0, "FILESYS_atomic - CALLED AT PRIORITY (150) LOWER THAN CURRENT DEVICE PRIORITY (100).\n"},
        {101, 0, "FILESYS_atomic - CALLED AT PRIORITY (101) LOWER THAN CURRENT DEVICE PRIORITY (100).\n"},
        {100, 1100, nullptr},
        {20, 1020, nullptr},
    };
    for (const Case& c : cases) {
        int32_t inner = c.inner;
        EXPECT_EQ(FILESYS_atomic(nestAt, 0, 100, &inner), c.result) << c.inner;
        auto w = warnings.take();
        if (c.warning) {
            EXPECT_EQ(w, std::vector<std::string>{c.warning});
        } else {
            EXPECT_TRUE(w.empty());
        }
        // The floor returns to 255 after a refused inner section as well as after one that ran.
        EXPECT_EQ(FILESYS_device(0)->floor.load(), 255);
    }
    // Device numbers outside 0 to 31 are refused with a warning and the result 0.
    EXPECT_EQ(FILESYS_atomic(returnPriority, 32, 100, nullptr), 0);
    EXPECT_EQ(FILESYS_atomic(returnPriority, -1, 100, nullptr), 0);
    EXPECT_EQ(warnings.take(), (std::vector<std::string>{"FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (32).\n",
                                                        "FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (-1).\n"}));
}

// Flags shared by the two sections. firstInside tells the test that the first one has the device,
// and secondSawFirstDone keeps what the second one found on entry.
struct Serial {
    std::atomic<bool> firstInside{false};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> secondSawFirstDone{false};
};

intptr_t secondSection(int32_t, void* arg) {
    Serial* s = static_cast<Serial*>(arg);
    // False here would mean that the second section started while the first was still asleep.
    s->secondSawFirstDone = s->firstDone.load();
    return 1;
}

intptr_t firstSection(int32_t, void* arg) {
    Serial* s = static_cast<Serial*>(arg);
    s->firstInside = true;
    // Give the other thread every chance to barge in.
    THREAD_sleep(30);
    s->firstDone = true;
    return 1;
}

TEST_F(FileSys, SectionsOfOneDeviceRunOneAtATime) {
    Serial s;
    std::thread first([&] { FILESYS_atomic(firstSection, 0, 100, &s); });
    while (!s.firstInside) THREAD_sleep(1);
    // Both sections have priority 100, so it is not urgency that makes this one wait.
    EXPECT_EQ(FILESYS_atomic(secondSection, 0, 100, &s), 1);
    first.join();
    EXPECT_TRUE(s.secondSawFirstDone);
}

// ------------------------------------------------------------------ callbacks

struct CallbackLog {
    // The three lists below grow together under this lock, so the same index in each belongs to
    // one call.
    std::mutex m;
    std::vector<int32_t> statuses;
    std::vector<uint32_t> threads;
    std::vector<void*> users;
};
CallbackLog gFilesysCalls;

// Leaves the operation uncompleted, so the test can still ask for its status and complete it
// itself.
void logCall(uint32_t, int32_t status, void* user) {
    std::lock_guard<std::mutex> lk(gFilesysCalls.m);
    gFilesysCalls.statuses.push_back(status);
    gFilesysCalls.threads.push_back(tid());
    gFilesysCalls.users.push_back(user);
}

// The log is shared by several tests, so each one empties it before it queues anything.
void resetCalls() {
    std::lock_guard<std::mutex> lk(gFilesysCalls.m);
    gFilesysCalls.statuses.clear();
    gFilesysCalls.threads.clear();
    gFilesysCalls.users.clear();
}

// Tests wait for this count before they index the lists without the lock, at a point where no
// further call is due.
size_t fsCallCount() {
    std::lock_guard<std::mutex> lk(gFilesysCalls.m);
    return gFilesysCalls.statuses.size();
}

TEST_F(FileSys, ACallbackOnAFinishedOperationRunsAtOnceOnTheCaller) {
    resetCalls();
    void* user = reinterpret_cast<void*>(0x77);
    uint32_t h = FILE_syncasync(0, 100, user);
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    // The operation is already done, so the call is made from within FILESYS_callbackop and is
    // counted when it returns.
    FILESYS_callbackop(h, logCall);
    ASSERT_EQ(fsCallCount(), 1u);
    EXPECT_EQ(gFilesysCalls.statuses[0], FILEOPST_DONE);
    EXPECT_EQ(gFilesysCalls.threads[0], tid());
    EXPECT_EQ(gFilesysCalls.users[0], user);
    FILESYS_completeop(h);
}

TEST_F(FileSys, ACallbackOnAQueuedOperationRunsOnceOnTheDeviceThread) {
    resetCalls();
    FILEHANDLE f = openData();
    FILESYS_setbackend(&kFilesysGated);
    char buf[4];
    // Keeps the device busy, so the next operation is surely still queued when its callback is
    // attached.
    uint32_t blocker = holdDevice(f, buf);
    uint32_t h = FILE_syncasync(0, 100, nullptr);
    FILESYS_callbackop(h, logCall);
    // Nothing has run yet: attaching to a pending operation just stores the callback.
    EXPECT_EQ(fsCallCount(), 0u);
    openGates();
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    size_t one = 1;
    // The wait for the operation can return before its callback has been made.
    FILESYS_waituntil(0, [](void* n) { return fsCallCount() >= *static_cast<size_t*>(n); }, &one);
    ASSERT_EQ(fsCallCount(), 1u);
    EXPECT_EQ(gFilesysCalls.statuses[0], FILEOPST_DONE);
    EXPECT_EQ(gFilesysCalls.threads[0], FILESYS_device(0)->thread.id);
    EXPECT_NE(gFilesysCalls.threads[0], tid());
    FILESYS_completeop(h);
    FILESYS_waitop(blocker);
    // Completing a read gives the number of bytes moved.
    EXPECT_EQ(FILESYS_completeop(blocker), 4);
    FILE_close(f, 100);
}

TEST_F(FileSys, BadCallbacksAreReported) {
    uint32_t h = FILE_syncasync(0, 100, nullptr);
    // A null callback is reported and otherwise ignored; the operation still finishes and is
    // completed below.
    FILESYS_callbackop(h, nullptr);
    FILESYS_waitop(h);
    FILESYS_completeop(h);
    // The handle was completed just before, so it is as unknown as handle 0 on the next line.
    FILESYS_callbackop(h, logCall);
    FILESYS_callbackop(0, logCall);
    EXPECT_EQ(warnings.take(), (std::vector<std::string>{"FILESYS_callbackop - can not specify a NULL callback.\n",
                                                        "FILESYS_callbackop - UNKNOWN FILEOP.\n",
                                                        "FILESYS_callbackop - UNKNOWN FILEOP.\n"}));
}

// ------------------------------------------------------------------ cancelling

TEST_F(FileSys, CancellingAQueuedOperationFinishesItAtOnce) {
    resetCalls();
    FILEHANDLE f = openData();
    FILESYS_setbackend(&kFilesysGated);
    char blockBuf[4], buf[10];
    // With the device held, the operations below stay queued, and the cancels meet them before
    // they have started.
    uint32_t blocker = holdDevice(f, blockBuf);

    uint32_t read = FILE_readasync(f, 0, buf, 10, 100, reinterpret_cast<void*>(5));
    FILESYS_callbackop(read, logCall);
    uint32_t open = FILE_openasync("data.bin", FILEOPEN_READONLY, 100, nullptr);
    FILESYS_cancelop(read);
    // The callback ran on this thread before the cancel returned.
    ASSERT_EQ(fsCallCount(), 1u);
    // The callback is made in the middle of the cancel and sees CANCELPENDING; the status turns to
    // CANCELLED by the time the cancel has returned.
    EXPECT_EQ(gFilesysCalls.statuses[0], FILEOPST_CANCELPENDING);
    EXPECT_EQ(gFilesysCalls.threads[0], tid());
    EXPECT_EQ(gFilesysCalls.users[0], reinterpret_cast<void*>(5));
    EXPECT_EQ(FILESYS_opstatus(read), FILEOPST_CANCELLED);
    EXPECT_EQ(FILESYS_waitop(read), FILEOPST_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(read), 0);  // no bytes were moved
    // Without a callback the open ends the same way, and completing it gives 0, so there is no
    // file to close.
    FILESYS_cancelop(open);
    EXPECT_EQ(FILESYS_waitop(open), FILEOPST_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(open), 0);

    openGates();
    // The read that was current all along is not touched by cancels of others.
    EXPECT_EQ(FILESYS_waitop(blocker), FILEOPST_DONE);
    EXPECT_EQ(FILESYS_completeop(blocker), 4);
    EXPECT_EQ(fsCallCount(), 1u);  // never called again
    FILE_close(f, 100);
}

TEST_F(FileSys, CancellingTheCurrentReadStopsItsTransfer) {
    resetCalls();
    FILEHANDLE f = openData();
    FILESYS_setbackend(&kFilesysGated);
    char buf[10];
    // Returns with the read already current, so the cancel below cannot simply take it out of the
    // queue.
    uint32_t read = holdDevice(f, buf, 10);
    FILESYS_callbackop(read, logCall);
    // For a current read the cancel goes on to the back end, which opens the gate. The device
    // thread then ends the operation and makes the callback, so the status seen there is CANCELLED
    // and not CANCELPENDING.
    FILESYS_cancelop(read);
    EXPECT_EQ(gGate.cancels, 1);
    EXPECT_EQ(FILESYS_waitop(read), FILEOPST_CANCELLED);
    size_t one = 1;
    // The callback comes from the device thread, so it may still be on its way when the wait above
    // returns.
    FILESYS_waituntil(0, [](void* n) { return fsCallCount() >= *static_cast<size_t*>(n); }, &one);
    ASSERT_EQ(fsCallCount(), 1u);
    EXPECT_EQ(gFilesysCalls.statuses[0], FILEOPST_CANCELLED);
    EXPECT_NE(gFilesysCalls.threads[0], tid());
    EXPECT_EQ(FILESYS_completeop(read), 0);
    FILE_close(f, 100);
}

TEST_F(FileSys, ACancelledOpenClosesWhatItOpened) {
    WriteFile("data.bin", "abc");
    FILESYS_setbackend(&kFilesysGated);
    // Holds the open itself at the gate, so that the cancel meets it half done.
    setGate(true, true);
    uint32_t open = FILE_openasync("data.bin", FILEOPEN_READONLY, 100, nullptr);
    waitBlocked();
    FILESYS_cancelop(open);
    // Lets the open go on to its end. It does open the file, but the caller gets 0 instead of a
    // handle, so the device has to close it again.
    openGates();
    EXPECT_EQ(FILESYS_waitop(open), FILEOPST_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(open), 0);
    // Its slot is free again: the next open gets the first handle.
    FILEHANDLE f = 0;
    EXPECT_TRUE(FILE_open("data.bin", FILEOPEN_READONLY, 100, &f));
    EXPECT_EQ(f, -1);
    FILE_close(f, 100);
}

TEST_F(FileSys, ClosesSizesAndDeletesCannotBeCancelled) {
    FILEHANDLE held = openData("held.bin");
    FILEHANDLE toClose = openData("close.bin");
    FILEHANDLE toSize = 0;
    WriteFile("size.bin", "12345678");
    // Flags 0 open the file for writing, which the later change of size needs.
    ASSERT_TRUE(FILE_open("size.bin", 0, 100, &toSize));
    WriteFile("gone.bin", "x");
    // Installed after the opens above, which should not meet a gate.
    FILESYS_setbackend(&kFilesysGated);
    char buf[4];
    uint32_t blocker = holdDevice(held, buf);
    uint32_t close = FILE_closeasync(toClose, 100, nullptr);
    uint32_t size = FILE_setsizeasync(toSize, 3, 100, nullptr);
    uint32_t del = FILE_deleteasync("GONE.BIN", 100, nullptr);
    for (uint32_t h : {close, size, del}) {
        FILESYS_cancelop(h);
        // The cancel has no effect on these three: they stay queued and later run to the end with
        // result 1.
        EXPECT_EQ(FILESYS_opstatus(h), FILEOPST_PENDING);
    }
    openGates();
    for (uint32_t h : {close, size, del}) {
        EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
        EXPECT_EQ(FILESYS_completeop(h), 1);
    }
    EXPECT_FALSE(FileExists("gone.bin"));
    FILESYS_waitop(blocker);
    FILESYS_completeop(blocker);
    FILE_close(toSize, 100);
    struct stat st;
    ASSERT_EQ(stat("size.bin", &st), 0);
    EXPECT_EQ(st.st_size, 3);
    FILE_close(held, 100);
}

// ------------------------------------------------------------------ waiting

std::atomic<int> gPolls{0};
// Opens the gate the device is waiting at, from inside a periodic task. The count proves that it
// ran.
uint32_t fsOpenGateTask(int32_t, int32_t) {
    gPolls++;
    openGates();
    return 0;
}

TEST_F(FileSys, WaitingOnTheMainThreadKeepsPeriodicTasksRunning) {
    FILEHANDLE f = openData();
    FILESYS_setbackend(&kFilesysGated);
    char buf[4];
    // The read cannot finish until somebody opens the gate, and this thread is about to wait for
    // it.
    uint32_t h = holdDevice(f, buf);
    gPolls = 0;
    ASSERT_EQ(SYNCTASK_add(fsOpenGateTask, 1, 0), 0);
    // Only the periodic task should open the gate; the watchdog keeps a
    // wait that never polls from hanging the test.
    std::atomic<bool> waited{false};
    std::thread watchdog([&] {
        // Ends early once the wait is over; otherwise it opens the gate after a limited number of
        // rounds.
        for (int i = 0; i < 5000 && !waited; ++i) THREAD_sleep(1);
        openGates();
    });
    EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
    waited = true;
    watchdog.join();
    SYNCTASK_remove(fsOpenGateTask);
    // Tells the two ways out apart: had the watchdog opened the gate, the count would still be 0.
    EXPECT_GE(gPolls.load(), 1);
    FILESYS_completeop(h);
    FILE_close(f, 100);
}

// ------------------------------------------------------------------ shutdown

TEST_F(FileSys, ShutdownGivesBackEverythingStillHeld) {
    // Stops the file system that SetUp started, so that no block from the other allocator is still
    // held when the counters start.
    FILESYS_shutdown();
    gAllocs = 0;
    gFrees = 0;
    FILESYS_setallocator(countingAlloc, countingFree);
    FILESYS_init(0, 0, 0);
    FILEHANDLE f = openData();
    WriteFile("pack.viv", makeArchive({{"a.txt", "a"}}));
    int32_t id = 0;
    ASSERT_TRUE(FILE_openbigfile("pack.viv", 0, 100, &id));
    FILESYS_setbackend(&kFilesysGated);
    char buf[4];
    // Holds the device, so the operations below are still queued with their names when shutdown is
    // near.
    holdDevice(f, buf);
    // Names and an archive record held by operations nobody completes.
    FILE_openasync("data.bin", FILEOPEN_READONLY, 100, nullptr);
    FILE_existsasync("data.bin", 100, nullptr);
    FILE_openbigfileasync("pack.viv", 0, 100, nullptr);
    FILE_closebigfileasync(id, 100, nullptr);
    // Shows that the counting allocator really was in use; otherwise the last check could compare
    // 0 with 0.
    EXPECT_GT(gAllocs.load(), 4);
    // Shutdown has to wait for the read that is current, and that read is standing at the gate.
    openGates();
    FILESYS_shutdown();
    // Equal counts mean that the blocks of operations never completed were given back as well.
    EXPECT_EQ(gAllocs.load(), gFrees.load());
}

// ------------------------------------------------------------------ archives as file systems

TEST_F(FileSys, MembersOfAnOpenedArchiveOpenByName) {
    WriteFile("Pack.viv", makeArchive({{"Car.INI", "car data"}, {"hud.txt", "hud!"}}));
    WriteFile("Other.viv", makeArchive({{"other.txt", "o"}}));
    int32_t id = 0, id2 = 0;
    ASSERT_TRUE(FILE_openbigfile("pack.viv", 0, 100, &id));
    // Archive ids count down from -1, as file handles do.
    EXPECT_EQ(id, -1);
    ASSERT_TRUE(FILE_openbigfile("other.viv", 0, 100, &id2));
    EXPECT_EQ(id2, -2);

    struct Case {
        const char* name;
        uint32_t flags;
        const char* content;  // null: does not open
    };
    // A plain name is looked up in the opened archives in any case. With "archive|member" the
    // search is limited to the archive named before the bar.
    const Case cases[] = {
        {"car.ini", FILEOPEN_READONLY, "car data"},
        {"CAR.INI", FILEOPEN_READONLY, "car data"},
        {"other.txt", FILEOPEN_READONLY, "o"},
        {"pack.viv|HUD.TXT", FILEOPEN_READONLY, "hud!"},
        {"PACK.VIV|hud.txt", FILEOPEN_READONLY, nullptr},  // archive names compare with case
        {"pack.viv|other.txt", FILEOPEN_READONLY, nullptr}, // a miss in the named archive ends it
        {"car.ini", 0, nullptr},                            // writable opens stay on disk
        {"missing.txt", FILEOPEN_READONLY, nullptr},
    };
    for (const Case& c : cases) {
        FILEHANDLE f = 0;
        bool ok = FILE_open(c.name, c.flags, 100, &f);
        EXPECT_EQ(ok, c.content != nullptr) << c.name;
        if (!ok) continue;
        // The member is served from memory and not from a file of its own.
        EXPECT_TRUE(FILEW32_ismemoryfile(f));
        char buf[32] = {};
        // Asks for one byte less than buf holds, which leaves the terminator for the string
        // comparison.
        EXPECT_EQ(FILE_read(f, 0, buf, 31, 100), int32_t(strlen(c.content))) << c.name;
        EXPECT_STREQ(buf, c.content);
        FILE_close(f, 100);
    }
    EXPECT_TRUE(FILE_exists("Hud.Txt"));
    int32_t size = 0;
    EXPECT_TRUE(FILESYS_probefile("car.ini", FILEOPEN_READONLY, &size));
    // "car data" is 8 bytes long, and the probe gives the member's size without opening it.
    EXPECT_EQ(size, 8);

    EXPECT_TRUE(FILE_closebigfile(id, 100));
    // There is no car.ini on disk, so the name is gone together with its archive.
    EXPECT_FALSE(FILE_exists("car.ini"));
    EXPECT_FALSE(FILE_closebigfile(id, 100));  // unknown now
    EXPECT_TRUE(FILE_closebigfile(id2, 100));
}

TEST_F(FileSys, ArchivesThatCannotServeMembersAreRefused) {
    WriteFile("empty.viv", "");
    // The extra 1000 goes to b.txt, whose entry claims 1004 bytes where 4 follow.
    WriteFile("bad.viv", makeArchive({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}}, 1000));
    // Starts at 123 so that the failed open has to write the 0.
    int32_t id = 123;
    EXPECT_FALSE(FILE_openbigfile("empty.viv", 0, 100, &id));  // nothing to map
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(FILE_openbigfile("missing.viv", 0, 100, &id));
    // One bad member does not spoil the archive: it opens, and a.txt can be used.
    ASSERT_TRUE(FILE_openbigfile("bad.viv", 0, 100, &id));
    EXPECT_TRUE(FILE_exists("a.txt"));
    EXPECT_FALSE(FILE_exists("b.txt"));  // its bytes run past the archive
    EXPECT_TRUE(FILE_closebigfile(id, 100));
    warnings.take();
}

// A damaged archive is said once, on the file channel, when it is opened
// (it is read up to what its directory really holds); looking members up
// says nothing, however often. A file that is no archive is refused.
TEST_F(FileSys, ArchiveDamageIsSaidOnceWhenTheArchiveIsOpened) {
    std::string viv = makeArchive({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    // The directory is 16 + 2 * 14 = 44 bytes long. Its second entry, number 1, starts at 16 + 14
    // = 30, the position named in the message below.
    const size_t dirSize = 16 + 2 * (8 + 6);
    // Makes sure that the byte replaced next is the terminator of the last name.
    ASSERT_EQ(viv[dirSize - 1], '\0');
    viv[dirSize - 1] = 'x';  // the last name runs into the directory's end
    WriteFile("damaged.viv", viv);
    WriteFile("plain.viv", "no archive at all");
    // These messages go to the file channel of the console device and do not show up among the
    // warnings, which stay empty.
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_FILE};
    int32_t id = 0;
    ASSERT_TRUE(FILE_openbigfile("damaged.viv", 0, 100, &id));
    // Repeated lookups would print again if the damage were reported there; the count of two
    // messages below rules that out.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(FILE_exists("a.txt"));
        EXPECT_FALSE(FILE_exists("b.txt"));
    }
    int32_t other = 5;
    EXPECT_FALSE(FILE_openbigfile("plain.viv", 0, 100, &other));
    // The refused open replaced the 5 with 0.
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(FILE_closebigfile(id, 100));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_TRUE(printed.contains({"damaged.viv", "archive entry 1 at byte 30 runs past the directory end"}))
        << printed[0];
    EXPECT_TRUE(printed.contains({"plain.viv refused", "no archive header"})) << printed[1];
}

// Writes through read-only views (an archive member, a file opened
// read-only and mapped) fail with the file system's error.
TEST_F(FileSys, WritesThroughReadOnlyViewsFail) {
    WriteFile("pack.viv", makeArchive({{"car.ini", "car data"}}));
    WriteFile("plain.bin", "plain bytes");
    int32_t id = 0;
    ASSERT_TRUE(FILE_openbigfile("pack.viv", 0, 100, &id));
    FILEHANDLE member = 0, view = 0;
    ASSERT_TRUE(FILE_open("car.ini", FILEOPEN_READONLY, 100, &member));
    ASSERT_TRUE(FILEW32_ismemoryfile(member));
    // A second kind of read-only view: FILEOPEN_MAP maps a file that lies on disk itself.
    ASSERT_TRUE(FILE_open("plain.bin", FILEOPEN_READONLY | FILEOPEN_MAP, 100, &view));
    for (FILEHANDLE f : {member, view}) {
        // The asynchronous form is used because the operation keeps its error; FILE_write below
        // gives just a count of 0.
        const uint32_t h = FILE_writeasync(f, 0, "XYZ", 3, 100, nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(FILESYS_waitop(h), FILEOPST_FAILED);
        EXPECT_EQ(FILESYS_operror(h), uint32_t(EBADF));
        EXPECT_EQ(FILESYS_completeop(h), 0);
        EXPECT_EQ(FILE_write(f, 2, "XYZ", 3, 100), 0);
        char back[3] = {};
        EXPECT_EQ(FILE_read(f, 0, back, 3, 100), 3);
        // Three bytes came back and they are not the ones written, so the view did not change in
        // memory either.
        EXPECT_NE(std::string(back, 3), "XYZ");
        EXPECT_TRUE(FILE_close(f, 100));
    }
    EXPECT_TRUE(FILE_closebigfile(id, 100));
    // The files on disk are compared as well, since a mapped view could have carried the change
    // there.
    EXPECT_EQ(ReadFile("plain.bin"), "plain bytes");
    EXPECT_EQ(ReadFile("pack.viv"), makeArchive({{"car.ini", "car data"}}));
    EXPECT_TRUE(warnings.take().empty());
}

// A member opened from an archive reads on after the archive is closed; the
// archive's view goes with the last of them.
TEST_F(FileSys, AMemberOutlivesItsClosedArchive) {
    WriteFile("pack.viv", makeArchive({{"car.ini", "car data"}, {"hud.txt", "hud!"}}));
    int32_t id = 0;
    ASSERT_TRUE(FILE_openbigfile("pack.viv", 0, 100, &id));
    FILEHANDLE car = 0, hud = 0;
    ASSERT_TRUE(FILE_open("car.ini", FILEOPEN_READONLY, 100, &car));
    ASSERT_TRUE(FILE_open("pack.viv|hud.txt", FILEOPEN_READONLY, 100, &hud));
    EXPECT_TRUE(FILE_closebigfile(id, 100));
    EXPECT_FALSE(FILE_exists("car.ini")) << "no new member opens";
    // Two members are still open, and each of them keeps the view of the archive.
    EXPECT_TRUE(IsMapped("pack.viv"));
    char buf[16] = {};
    EXPECT_EQ(FILE_read(car, 0, buf, 15, 100), 8);
    EXPECT_STREQ(buf, "car data");
    EXPECT_EQ(FILE_getsize(hud, 100), 4);
    EXPECT_TRUE(FILE_close(car, 100));
    // hud alone is enough to hold the view.
    EXPECT_TRUE(IsMapped("pack.viv"));
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(FILE_read(hud, 0, buf, 15, 100), 4);
    EXPECT_STREQ(buf, "hud!");
    EXPECT_TRUE(FILE_close(hud, 100));
    // The last member is closed and the archive was closed before, so nothing holds the view any
    // longer.
    EXPECT_FALSE(IsMapped("pack.viv"));

    // Still open at shutdown: both go.
    ASSERT_TRUE(FILE_openbigfile("pack.viv", 0, 100, &id));
    ASSERT_TRUE(FILE_open("car.ini", FILEOPEN_READONLY, 100, &car));
    EXPECT_TRUE(FILE_closebigfile(id, 100));
    // The member was not closed by anybody, so shutdown has to release it and the view with it.
    FILESYS_shutdown();
    EXPECT_FALSE(IsMapped("pack.viv"));
    EXPECT_TRUE(warnings.take().empty());
}

// ------------------------------------------------------------------ finding files, current folder

TEST_F(FileSys, FindWalksAFolderWithWildcards) {
    ASSERT_EQ(mkdir("Cfg", 0755), 0);
    WriteFile("Cfg/A.ini", "12345");
    WriteFile("Cfg/b.INI", "1");
    WriteFile("Cfg/c.txt", "1");
    // A folder whose name fits the pattern: the search reports folders, too, and marks them in the
    // attributes.
    ASSERT_EQ(mkdir("Cfg/Sub.ini", 0755), 0);
    FINDDATA fd;
    std::set<std::string> names;
    // Folder and pattern are both matched in any case, so *.INI finds A.ini as well as b.INI.
    ASSERT_TRUE(FILE_findfirst("cfg\\*.INI", &fd));
    EXPECT_NE(fd.handle, -1);
    // FILE_findfirst has already filled in the first match, so it is handled before FILE_findnext
    // is called.
    do {
        names.insert(fd.name);
        if (!strcmp(fd.name, "A.ini")) {
            EXPECT_EQ(fd.size, 5u);
            EXPECT_EQ(fd.attributes, uint32_t(FILEATTR_NORMAL));
        }
        if (!strcmp(fd.name, "Sub.ini")) {
            EXPECT_TRUE(fd.attributes & FILEATTR_DIRECTORY);
        }
    } while (FILE_findnext(&fd));
    FILE_findclose(&fd);
    EXPECT_EQ(fd.handle, -1);
    // Compared as a set, because a folder gives its entries in no fixed order.
    EXPECT_EQ(names, (std::set<std::string>{"A.ini", "b.INI", "Sub.ini"}));

    EXPECT_FALSE(FILE_findfirst("cfg\\*.wav", &fd));
    // A search without a match leaves no open handle behind, just like one in a missing folder.
    EXPECT_EQ(fd.handle, -1);
    EXPECT_FALSE(FILE_findfirst("nowhere\\*", &fd));
    EXPECT_EQ(fd.handle, -1);
    FILE_findclose(&fd);  // harmless after a failed search
}

TEST_F(FileSys, TheCurrentFolderFollowsGamePaths) {
    ASSERT_EQ(mkdir("MixedCase", 0755), 0);
    char before[512];
    ASSERT_TRUE(getdirectory(before));
    EXPECT_TRUE(setdirectory("MIXEDCASE"));
    char now[512];
    ASSERT_TRUE(getdirectory(now));
    // The path has the folder's real spelling and not the one that was asked for.
    EXPECT_EQ(std::string(now), std::string(before) + "/MixedCase");
    EXPECT_TRUE(setdirectory(".."));
    // The failed change is reported with the name as it was given.
    EXPECT_FALSE(setdirectory("nope"));
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"setdirectory - FAILED ON 'nope'\n"});
}

// ------------------------------------------------------------------ shutdown beside other threads

// Threads waiting for operations while the file system shuts down are woken
// and leave before anything they look at is freed.
TEST_F(FileSys, ShutdownWakesThreadsWaitingForOperations) {
    // Repeated because the outcome depends on how the threads happen to run.
    for (int round = 0; round < 20; ++round) {
        FILEHANDLE f = openData();
        FILESYS_setbackend(&kFilesysGated);
        char buf[4];
        const uint32_t held = holdDevice(f, buf);
        const uint32_t queued = FILE_syncasync(0, 100, nullptr);
        std::atomic<int> waiting{0};
        // Starts at -100, a value the check below does not accept, so a waiter that left no result
        // would be noticed.
        std::vector<int32_t> results(4, -100);
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&, i] {
                waiting++;
                // Odd waiters wait for the read at the gate and even ones for the operation queued
                // behind it. Each writes its own element, so the results need no lock.
                results[size_t(i)] = FILESYS_waitop(i % 2 ? held : queued);
            });
        while (waiting.load() < 4) THREAD_sleep(0);
        // waiting is raised just before the call. The pause in odd rounds gives the threads time
        // to be really inside the wait, while even rounds can catch them on their way in.
        if (round % 2) THREAD_sleep(1);
        openGates();
        FILESYS_shutdown();
        // Joined before the results are read and before the file system starts again.
        for (auto& w : waiters) w.join();
        // Done, or never carried out (still pending on a stopped device, or
        // gone with the file system).
        for (int32_t r : results)
            EXPECT_TRUE(r == FILEOPST_DONE || r == FILEOPST_PENDING || r == FILEOPST_NODEVICE || r == FILEOPST_UNKNOWN)
                << r;
        EXPECT_FALSE(FILESYS_isinitialized());
        // The next round opens its file with the standard back end before it installs the gated
        // one again.
        FILESYS_setbackend(nullptr);
        FILESYS_init(0, 0, 0);
    }
}

// Work queued for a device that has no worker yet, while the file system
// shuts down: no worker starts any more, and nothing hangs.
TEST_F(FileSys, NoWorkerStartsDuringShutdown) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> queued{0};
        std::thread user([&] {
            // Walks through devices 1 to 31 and then back to 1, since 31 % 31 + 1 is 1. Device 0
            // is left out, and the first round trip needs a new worker at each step.
            for (int32_t device = 1; !stop.load(); device = device % 31 + 1) {
                const uint32_t h = FILE_syncasync(device, 100, nullptr);
                // Calls can be refused while the shutdown is under way; the loop then tries the
                // next device.
                if (!h) continue;
                queued++;
                const int32_t status = FILESYS_waitop(h);
                EXPECT_TRUE(status == FILEOPST_DONE || status == FILEOPST_PENDING || status == FILEOPST_NODEVICE ||
                            status == FILEOPST_UNKNOWN)
                    << status;
                // An operation that was not done went with the shutdown, and completing its handle
                // would be reported as a warning.
                if (status == FILEOPST_DONE) FILESYS_completeop(h);
            }
        });
        while (queued.load() < 3) THREAD_sleep(0);
        // The user thread is still queueing at this point; stop is set afterwards, so the shutdown
        // meets running calls.
        FILESYS_shutdown();
        stop = true;
        user.join();
        // The user may have started the file system afresh after the shutdown.
        FILESYS_shutdown();
        EXPECT_FALSE(FILESYS_isinitialized());
        FILESYS_init(0, 0, 0);
    }
    EXPECT_TRUE(warnings.take().empty());
}

// Raised after FILESYS_shutdown has returned on the worker. If that call waited for its own
// thread, the count would stay 0.
std::atomic<int> gShutdownsFromWorker{0};
void shutDownHere(uint32_t, int32_t, void*) {
    FILESYS_shutdown();
    gShutdownsFromWorker++;
}

// A shutdown run on a worker stops the other workers but cannot wait for
// its own: a later shutdown from another thread finishes the job, and the
// file system starts afresh after it.
TEST_F(FileSys, AShutdownLeftByAWorkerIsFinishedByTheNext) {
    for (int round = 0; round < 3; ++round) {
        gShutdownsFromWorker = 0;
        // A second worker, which the shutdown running on device 0 has to stop.
        ASSERT_TRUE(FILE_startdevice(3));
        FILEOP* op = FILE_allocateop(FILEOP_SYNC, 100, nullptr, 0);
        ASSERT_NE(op, nullptr);
        ASSERT_NE(FILE_queuecallback(op, shutDownHere), 0u);
        while (gShutdownsFromWorker.load() == 0) THREAD_sleep(1);
        // Calls are refused from here on.
        EXPECT_EQ(FILE_syncasync(0, 100, nullptr), 0u);
        // The devices may or may not still be there after the worker's shutdown, so the id is read
        // only if device 0 is, and checked below only if there is one.
        const uint32_t worker = FILESYS_device(0) ? FILESYS_device(0)->thread.id : 0;
        // Runs on the test's thread, so it can wait for the worker that could not wait for itself.
        FILESYS_shutdown();
        EXPECT_FALSE(FILESYS_isinitialized()) << round;
        if (worker) EXPECT_TRUE(threadGone(worker));
        FILESYS_init(0, 0, 0);
        ASSERT_TRUE(FILESYS_isinitialized());
        const uint32_t h = FILE_syncasync(0, 100, nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(FILESYS_waitop(h), FILEOPST_DONE);
        FILESYS_completeop(h);
    }
}

// Sends printed text to stderr, where the death test looks for its pattern.
void fsToStderr(int, const char* text) { fputs(text, stderr); }
// Marks the end of the exit callbacks. If the shutdown before it hung, this line would not appear.
void fsSayExitCallbacksRan() { fputs("exit callbacks ran\n", stderr); }

using FileSysDeathTest = FileSys;

// A warning on a worker reaches the default fatal hook there: the exit
// callbacks shut the file system down from that very worker, which must not
// wait for itself. The process ends with the fatal code.
TEST_F(FileSysDeathTest, AFatalErrorOnAWorkerEndsTheProcess) {
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // which matters because the fixture's process may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Type 42 is unknown to the device thread, whose error goes through PRINT_fatal and ends the
    // process with code 1. The endless loop keeps the main thread from ending it first. The
    // pattern wants the error and then the exit line, so the callbacks must have got past the
    // shutdown.
    EXPECT_EXIT(
        {
            THREAD_init();
            PRINT_messagehook = PRINT_fatal;
            PRINT_setdevice(PRINTDEV_CONSOLE, "console", fsToStderr);
            PRINT_enabledevice(PRINTDEV_CONSOLE, true);
            PRINT_enablechannel(PRINTCH_ALERT, true);
            // The file system's own shutdown runs first, then this one.
            SYS_removeatexit(FILESYS_shutdown);
            SYS_atexit(fsSayExitCallbacksRan);
            SYS_atexit(FILESYS_shutdown);
            FILE_startdevice(3);   // a second worker, stopped from the first
            FILEOP* op = FILE_allocateop(42, 100, nullptr, 0);
            const uint32_t h = FILE_queueop(op);
            FILESYS_waitop(h);
            for (;;) THREAD_sleep(100);
        },
        ::testing::ExitedWithCode(1), "ERROR: FILE_devicethread - UNKNOWN TYPE OF OPERATION 42.*exit callbacks ran");
}

}  // namespace
