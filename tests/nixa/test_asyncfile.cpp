// Background whole-file loads: whole files and caller buffers with a
// maximum, the completion callbacks, the request limit, release, cancelling
// at every step, and shutdown with loads in flight. A gated back end holds
// an open or a read on the device thread for as long as a test needs; a
// recording one notes the size of every read.
#include "nixa/asyncfile.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/filesys_testseam.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "tests/nixa/TestBackends.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace testbackends;

// A cancel lets the held read go; the gates stay as they are.
const FILEBACKEND kGated = GatedBackend(GatedOps::CancelKeepsGates);

// ------------------------------------------------------------------ helpers

std::string pattern(size_t size, unsigned seed = 1) {
    // Because 131 is odd, the 256 bytes of each block all differ, and the i >> 8 term moves every
    // following block up by one: with seed 1 byte 0 is 7, byte 1 is 138 and byte 256 is 8. Data
    // put at a wrong offset, such as a piece 8192 bytes off, therefore fails the comparison. The
    // pattern repeats after 65536 bytes, more than the files here hold.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// True for 1 (finished) and also for -1 (unknown handle), so a wait ends as well when a cancelled
// request has vanished together with its handle.
bool finished(void* arg) { return ASYNCFILE_isdone(*static_cast<uint32_t*>(arg)) != 0; }

// The parameter is a copy on this stack frame, so its address stays good for the whole wait.
void waitFinished(uint32_t handle) { FILESYS_waituntil(0, finished, &handle); }

// The first slot of the open-file table is free again: nothing was left open.
bool noFileLeftOpen() {
    // The first slot's handle is -1. If a request had left its file in that slot, the probe would
    // get another number. Call this with the gates open and after closing any file the test opened
    // itself.
    FILEHANDLE f = 0;
    WriteFile("probe.bin", "p");
    if (!FILE_open("probe.bin", FILEOPEN_READONLY, 100, &f)) return false;
    FILE_close(f, 100);
    return f == -1;
}

// Gives each test a fresh temporary directory, sixteen request blocks on the default back end, and
// an allocator whose calls are counted. Tests that want the gates install kGated themselves.
// Warnings are collected until take() is called, so a test that provokes one takes it before it
// checks for silence.
class AsyncFile : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
    testsupport::TempDir scratch{"qrz_asyncfile"};

    // The gate, the read log and the counters are globals that outlive a test, so they are reset
    // here. The counting allocator goes in before FILESYS_init, so that what the set-up allocates
    // is counted as well as what the shutdown frees.
    void SetUp() override {
        THREAD_init();
        setGate(false, false);
        takeReadSizes();
        gAllocs = 0;
        gFrees = 0;
        FILESYS_setbackend(nullptr);
        FILESYS_setallocator(countingAlloc, countingFree);
        scratch.enter();
        FILESYS_init(0, 0, 0);
        ASYNCFILE_init(16, 0);
    }
    // The gates open first: a test that left early through an ASSERT may still have the device
    // thread held, and the shutdown has to get past it. Loads are shut down before the file system
    // that carries them out.
    void TearDown() override {
        setGate(false, false);
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
        FILESYS_setbackend(nullptr);
        // Every block, buffer and name went back.
        EXPECT_EQ(gAllocs.load(), gFrees.load());
        // The counting allocator stays in until both shutdowns are over and the counts are
        // compared, since blocks are still given back during them.
        FILESYS_setallocator(nullptr, nullptr);
        ASSERT_TRUE(scratch.remove());
    }
};

// ------------------------------------------------------------------ whole files

TEST_F(AsyncFile, LoadsWholeFilesOfEverySize) {
    // The loads read in pieces of 8192 bytes, so the sizes lie at zero, just below, on and just
    // above one piece, on two whole pieces, and at 50000, which is six pieces and a rest of 848.
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 50000};
    for (size_t size : sizes) {
        const std::string bytes = pattern(size, unsigned(size));
        WriteFile("Data.Bin", bytes);
        // The case differs from the name written above, so the load succeeds only if the lookup
        // ignores case.
        uint32_t h = ASYNCFILE_load("DATA.BIN", 0);
        ASSERT_NE(h, 0u) << size;
        // The low byte of a handle picks the request block and a serial sits above it. Serials
        // that start from one keep every handle at 256 or more, which leaves 0 free to mean a
        // refusal.
        EXPECT_GE(h, 256u);
        waitFinished(h);
        EXPECT_EQ(ASYNCFILE_isdone(h), 1);
        void* buffer = nullptr;
        int32_t got = -1;
        ASSERT_EQ(ASYNCFILE_release(h, &buffer, &got), 1) << size;
        ASSERT_NE(buffer, nullptr) << size;   // an empty file still has its buffer
        EXPECT_EQ(got, int32_t(size));
        EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(got)), bytes) << size;
        FILESYS_free(buffer);
        // The handle is gone with its block.
        EXPECT_EQ(ASYNCFILE_isdone(h), -1);
        // A refused release must still overwrite both outputs, which hold the values of the
        // successful one until here.
        EXPECT_EQ(ASYNCFILE_release(h, &buffer, &got), -1);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(got, 0);
    }
    EXPECT_TRUE(noFileLeftOpen());
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(AsyncFile, AMissingFileFinishesWithNothing) {
    // A missing file is no refusal: the request is accepted, finishes and has to be released like
    // any other. The load then has no buffer to hand over, while the load into a caller buffer
    // still returns that buffer, with 0 bytes.
    uint32_t load = ASYNCFILE_load("nowhere.bin", 0);
    char buffer[16];
    uint32_t into = ASYNCFILE_loadat("nowhere.bin", buffer, 0);
    ASSERT_NE(load, 0u);
    ASSERT_NE(into, 0u);
    waitFinished(load);
    waitFinished(into);
    // Neither null nor a real buffer, so the check below shows that release really wrote the null.
    void* out = reinterpret_cast<void*>(1);
    int32_t bytes = -1;
    EXPECT_EQ(ASYNCFILE_release(load, &out, &bytes), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(ASYNCFILE_release(into, &out, &bytes), 1);
    EXPECT_EQ(out, buffer);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(AsyncFile, ReleaseWaitsForTheRequest) {
    WriteFile("big.bin", pattern(40000));
    FILESYS_setbackend(&kGated);
    setGate(false, true);
    uint32_t h = ASYNCFILE_load("big.bin", 0);
    waitBlocked();
    EXPECT_EQ(ASYNCFILE_isdone(h), 0);
    // The release below blocks this thread, so another one has to open the gate. The 20 ms give
    // the release time to start waiting first; were it late, the result would be the same but the
    // wait would go untested.
    std::thread opener([] {
        THREAD_sleep(20);
        setGate(false, false);
    });
    void* buffer = nullptr;
    int32_t bytes = 0;
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    opener.join();
    EXPECT_EQ(bytes, 40000);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), 40000), pattern(40000));
    FILESYS_free(buffer);
}

// Shared through globals because a synchronous task receives just two integers and no pointer of
// the test's.
uint32_t gSecondHandle = 0;
int32_t gSecondResult = 0;
void* gSecondBuffer = nullptr;

// Polled by the first release while it waits on the main thread.
uint32_t releaseAgainTask(int32_t, int32_t) {
    // The gate opens after the second release has returned. In the other order the first request
    // could finish before the second release was tried, and without opening it at all the first
    // release would never return.
    gSecondResult = ASYNCFILE_release(gSecondHandle, &gSecondBuffer, nullptr);
    setGate(false, false);
    return 0;
}

TEST_F(AsyncFile, ASecondReleaseWhileTheFirstWaitsIsRefused) {
    WriteFile("a.bin", pattern(100));
    FILESYS_setbackend(&kGated);
    setGate(false, true);
    gSecondHandle = ASYNCFILE_load("a.bin", 0);
    waitBlocked();
    // Neither 1 nor -1, so a task that was never polled shows up as a failure.
    gSecondResult = 0;
    gSecondBuffer = reinterpret_cast<void*>(1);
    ASSERT_EQ(SYNCTASK_add(releaseAgainTask, 1, 0), 0);
    void* buffer = nullptr;
    int32_t bytes = 0;
    EXPECT_EQ(ASYNCFILE_release(gSecondHandle, &buffer, &bytes), 1);
    // Left installed, the task would run again in later waits and try to release a handle that is
    // gone.
    SYNCTASK_remove(releaseAgainTask);
    EXPECT_EQ(gSecondResult, -1);
    EXPECT_EQ(gSecondBuffer, nullptr);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_release - release called more than once for this request\n"});
    EXPECT_EQ(bytes, 100);
    FILESYS_free(buffer);
}

// ------------------------------------------------------------------ caller buffers and the maximum

TEST_F(AsyncFile, LoadIntoACallerBufferStopsAtTheMaximum) {
    const std::string bytes = pattern(50000, 3);
    WriteFile("track.dat", bytes);
    FILESYS_setbackend(&kGated);   // gates stay open: it only records the reads
    // With a maximum, each read asks for the smaller of 8192 and what is still missing: 10000
    // gives 8192 and then 1808. A maximum of zero or less means no limit.
    struct Case {
        int32_t maximum;
        int32_t delivered;
        std::vector<int32_t> reads;
    };
    // At 8192 the limit is met by one full read and no second one is made to look for the end. At
    // 60000 there are 10848 bytes still allowed after six pieces, so the seventh read asks for
    // 8192 as well and gets the last 848.
    const Case cases[] = {
        {10000, 10000, {8192, 1808}},
        {8192, 8192, {8192}},
        // Without a limit every read asks a whole piece; the short one ends it.
        {0, 50000, {8192, 8192, 8192, 8192, 8192, 8192, 8192}},
        {-5, 50000, {8192, 8192, 8192, 8192, 8192, 8192, 8192}},
        {60000, 50000, {8192, 8192, 8192, 8192, 8192, 8192, 8192}},
        {1, 1, {1}},
    };
    for (const Case& c : cases) {
        // Holds the largest maximum plus 64 bytes, all filled with a marker, so that a write past
        // the delivered bytes is seen in every case.
        std::vector<uint8_t> buffer(60000 + 64, 0xEE);
        // Empties the log, so that the comparison below sees the reads of this case alone.
        takeReadSizes();
        uint32_t h = ASYNCFILE_loadat("TRACK.DAT", buffer.data(), c.maximum);
        ASSERT_NE(h, 0u);
        waitFinished(h);
        void* start = nullptr;
        int32_t got = 0;
        ASSERT_EQ(ASYNCFILE_release(h, &start, &got), 1);
        EXPECT_EQ(start, buffer.data());
        EXPECT_EQ(got, c.delivered) << c.maximum;
        EXPECT_EQ(takeReadSizes(), c.reads) << c.maximum;
        EXPECT_EQ(memcmp(buffer.data(), bytes.data(), size_t(c.delivered)), 0) << c.maximum;
        // Not a byte past what was delivered.
        for (size_t i = size_t(c.delivered); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << c.maximum;
    }
    EXPECT_TRUE(noFileLeftOpen());
}

TEST_F(AsyncFile, ReadsFromAFileTheCallerKeepsOpen) {
    const std::string bytes = pattern(30000, 5);
    WriteFile("stream.bin", bytes);
    FILEHANDLE f = 0;
    ASSERT_TRUE(FILE_open("stream.bin", FILEOPEN_READONLY, 100, &f));
    std::vector<uint8_t> buffer(20000);
    // Starts at offset 100 and ends at 20100, inside the file, so the count is set by the request
    // and not by the end of the file.
    uint32_t h = ASYNCFILE_read(f, 100, buffer.data(), 20000);
    ASSERT_NE(h, 0u);
    waitFinished(h);
    void* start = nullptr;
    int32_t got = 0;
    ASSERT_EQ(ASYNCFILE_release(h, &start, &got), 1);
    EXPECT_EQ(got, 20000);
    EXPECT_EQ(memcmp(buffer.data(), bytes.data() + 100, 20000), 0);
    // Still open: a synchronous read goes on from it.
    char tail[10];
    EXPECT_EQ(FILE_read(f, 29990, tail, 10, 100), 10);
    EXPECT_EQ(std::string(tail, 10), bytes.substr(29990));
    EXPECT_TRUE(FILE_close(f, 100));

    // Unlike a missing file, which gives a request that finishes empty, a read that cannot be
    // started gives handle 0 and nothing to release.
    EXPECT_EQ(ASYNCFILE_read(f, 0, nullptr, 10), 0u);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_read - unable to initiate file read\n"});
}

// ------------------------------------------------------------------ callbacks

std::mutex gCallMutex;
// Guarded by gCallMutex, since the entries come from the device thread as well as from the test's
// own.
std::vector<std::pair<uint32_t, pid_t>> gCalls;

// Notes the calling thread next to the handle, so the test can tell on which side the request
// completed.
void recordCall(uint32_t handle) {
    std::lock_guard<std::mutex> lk(gCallMutex);
    gCalls.push_back({handle, gettid()});
}

size_t callCount() {
    std::lock_guard<std::mutex> lk(gCallMutex);
    return gCalls.size();
}

// The first request is held in its read while the callback is installed, so the device thread has
// to make the call; the second has already finished, so installing the callback makes it.
TEST_F(AsyncFile, CompletionCallbacksRunOnceWhereverTheRequestFinishes) {
    gCalls.clear();
    WriteFile("a.bin", pattern(20000));
    FILESYS_setbackend(&kGated);
    setGate(false, true);
    uint32_t busy = ASYNCFILE_load("a.bin", 0);
    waitBlocked();
    ASYNCFILE_setcallback(busy, recordCall);
    EXPECT_EQ(callCount(), 0u);
    // The refused second installation must not add a second call: the count below is still exactly
    // one.
    ASYNCFILE_setcallback(busy, recordCall);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_setcallback - callback already installed\n"});
    setGate(false, false);
    waitFinished(busy);
    size_t one = 1;
    // A request can count as done before its callback has been through the mutex, so the test
    // waits for the count itself instead of relying on waitFinished.
    FILESYS_waituntil(0, [](void* n) { return callCount() >= *static_cast<size_t*>(n); }, &one);
    ASSERT_EQ(callCount(), 1u);
    EXPECT_EQ(gCalls[0].first, busy);
    EXPECT_EQ(uint32_t(gCalls[0].second), FILESYS_device(0)->thread.id);

    // Already finished: at once, on this thread.
    uint32_t done = ASYNCFILE_load("a.bin", 0);
    waitFinished(done);
    // The call is made before ASYNCFILE_setcallback returns, so the count can be checked without a
    // wait.
    ASYNCFILE_setcallback(done, recordCall);
    ASSERT_EQ(callCount(), 2u);
    EXPECT_EQ(gCalls[1].first, done);
    EXPECT_EQ(gCalls[1].second, gettid());

    void* buffer = nullptr;
    for (uint32_t h : {busy, done}) {
        ASSERT_EQ(ASYNCFILE_release(h, &buffer, nullptr), 1);
        FILESYS_free(buffer);
    }
    // A released handle and 0 are both unknown; neither may lead to a call, so the count stays at
    // two.
    ASYNCFILE_setcallback(busy, recordCall);
    ASYNCFILE_setcallback(0, recordCall);
    EXPECT_EQ(warnings.take(), (std::vector<std::string>{"ASYNCFILE_setcallback - unknown request handle\n",
                                                        "ASYNCFILE_setcallback - unknown request handle\n"}));
    EXPECT_EQ(callCount(), 2u);
}

// ------------------------------------------------------------------ limits and set-up

TEST_F(AsyncFile, SixteenRequestsAtOnceAtMost) {
    WriteFile("a.bin", pattern(10));
    FILESYS_setbackend(&kGated);
    // With opens held, the first request stands in its open and the other fifteen queue behind it.
    setGate(true, false);
    std::vector<uint32_t> held;
    for (int i = 0; i < 16; ++i) held.push_back(ASYNCFILE_load("a.bin", 0));
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_NE(held[i], 0u);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(held[i], held[j]);
    }
    waitBlocked();
    char buffer[16];
    EXPECT_EQ(ASYNCFILE_load("a.bin", 0), 0u);
    EXPECT_EQ(ASYNCFILE_loadat("a.bin", buffer, 0), 0u);
    EXPECT_EQ(ASYNCFILE_read(-1, 0, buffer, 16), 0u);
    EXPECT_EQ(warnings.take(), (std::vector<std::string>{"ASYNCFILE_load - out of async request blocks\n",
                                                        "ASYNCFILE_loadat - out of async request blocks\n",
                                                        "ASYNCFILE_read - out of async request blocks\n"}));
    setGate(false, false);
    void* out = nullptr;
    ASSERT_EQ(ASYNCFILE_release(held[0], &out, nullptr), 1);
    FILESYS_free(out);
    // A block came back, and it goes to the end of the free list.
    uint32_t again = ASYNCFILE_load("a.bin", 0);
    ASSERT_NE(again, 0u);
    // Just one block was free, so it must be the same one and the low byte agrees. The serial
    // differs, which keeps the old handle from reaching the new request.
    EXPECT_EQ(again & 0xFF, held[0] & 0xFF);
    EXPECT_NE(again, held[0]);
    held[0] = again;
    for (uint32_t h : held) {
        ASSERT_EQ(ASYNCFILE_release(h, &out, nullptr), 1);
        FILESYS_free(out);
    }
}

TEST_F(AsyncFile, InitIsRefusedTwiceAndAboveTheLimit) {
    ASYNCFILE_init(4, 0);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_init - already initialized\n"});
    ASYNCFILE_shutdown();
    // The block number has to fit the low byte of the handle, hence at most 256. A refused init
    // leaves no blocks at all, so the load after it runs out at once.
    ASYNCFILE_init(257, 0);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_init - too many async requests specified (max 256)\n"});
    EXPECT_EQ(ASYNCFILE_load("a.bin", 0), 0u);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_load - out of async request blocks\n"});
    // The freed blocks come back with the next init, the serials go on.
    ASYNCFILE_init(256, 0);
    EXPECT_TRUE(warnings.take().empty());
    // Finished requests hold no file operation, only their block.
    std::vector<uint32_t> hs;
    for (int i = 0; i < 256; ++i) {
        hs.push_back(ASYNCFILE_load("none", 0));
        ASSERT_NE(hs.back(), 0u);
        // Waiting for each load before the next keeps the file operations from piling up, so the
        // request blocks are what runs out.
        waitFinished(hs.back());
    }
    EXPECT_EQ(ASYNCFILE_load("none", 0), 0u);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"ASYNCFILE_load - out of async request blocks\n"});
    // Both outputs may be null. Nothing is lost by that here, as a missing file leaves no buffer
    // to free.
    for (uint32_t h : hs) EXPECT_EQ(ASYNCFILE_release(h, nullptr, nullptr), 1);
}

// ------------------------------------------------------------------ steps that cannot be queued

// Refuses the operation blocks of one type once `gAllowed` of them went through.
std::atomic<int> gRefusedType{-1};
// Counts down only for the refused type, because the test for the type comes first. With 1
// allowed, the first block passes on the old value 1, the next finds 0 and is refused, and so are
// the later ones. A refused type of -1 matches no uint8_t, so everything passes.
std::atomic<int> gAllowed{0};
bool refuseBlocks(uint8_t type) { return type != gRefusedType.load() || gAllowed.fetch_sub(1) > 0; }

// Refuses blocks for the length of a scope. The two values are set before the hook goes in, and
// the hook comes out before they are reset. The scope has to last until the request has finished,
// or a later step would get its block after all.
struct RefuseBlocks {
    RefuseBlocks(uint8_t type, int allowed) {
        gAllowed = allowed;
        gRefusedType = type;
        FILESYS_allocatetesthook = refuseBlocks;
    }
    ~RefuseBlocks() {
        FILESYS_allocatetesthook = nullptr;
        gRefusedType = -1;
    }
};

const char* const kNoFreeOps = "FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n";

TEST_F(AsyncFile, AnOpenThatCannotBeQueuedRefusesTheRequest) {
    WriteFile("a.bin", pattern(100));
    char buffer[100];
    {
        RefuseBlocks refuse(FILEOP_OPEN, 0);
        // The open is queued inside the call, so its failure is returned directly as handle 0, not
        // by way of a finished request.
        EXPECT_EQ(ASYNCFILE_load("a.bin", 0), 0u);
        EXPECT_EQ(ASYNCFILE_loadat("a.bin", buffer, 0), 0u);
    }
    EXPECT_EQ(warnings.take(), (std::vector<std::string>{kNoFreeOps, "ASYNCFILE_load - unable to initiate file open\n",
                                                        kNoFreeOps, "ASYNCFILE_loadat - unable to initiate file open\n"}));
    // Both blocks came back: all sixteen can be had.
    std::vector<uint32_t> handles;
    for (int i = 0; i < 16; ++i) {
        handles.push_back(ASYNCFILE_loadat("a.bin", buffer, 0));
        ASSERT_NE(handles.back(), 0u);
    }
    for (uint32_t h : handles) EXPECT_EQ(ASYNCFILE_release(h, nullptr, nullptr), 1);
    EXPECT_TRUE(warnings.take().empty());
}

// A step after the first that cannot be queued: its own message, the request
// ends with what it has, and the file it opened is closed all the same.
TEST_F(AsyncFile, ALaterStepThatCannotBeQueuedEndsTheRequestWithItsMessage) {
    const std::string bytes = pattern(20000, 3);
    WriteFile("a.bin", bytes);
    WriteFile("small.bin", bytes.substr(0, 100));
    WriteFile("empty.bin", "");
    enum Kind { kLoad, kLoadAt, kRead };
    // The count of allowed blocks decides how far a request gets: two reads passed before the
    // refusal deliver 2 * 8192 = 16384 bytes. The message also depends on the step, as a first
    // read and a following one report under different names.
    const struct Case {
        Kind kind;
        const char* file;
        uint8_t refused;   // the type of operation refused
        int allowed;       // blocks of that type given before
        const char* message;
        int32_t bytes;     // delivered all the same
    } cases[] = {
        {kLoad, "a.bin", FILEOP_GETSIZE, 0, "ASYNCFILE_load - unable to initiate file size get\n", 0},
        {kLoad, "a.bin", FILEOP_READ, 0, "ASYNCFILE_load - unable to initiate file read\n", 0},
        {kLoadAt, "a.bin", FILEOP_READ, 0, "ASYNCFILE_loadat - unable to initiate file read\n", 0},
        {kLoad, "a.bin", FILEOP_READ, 1, "ASYNCFILE_load[at] - unable to initiate file read\n", 8192},
        {kLoadAt, "a.bin", FILEOP_READ, 2, "ASYNCFILE_load[at] - unable to initiate file read\n", 16384},
        {kLoad, "empty.bin", FILEOP_CLOSE, 0, "ASYNCFILE_load - unable to initiate file close\n", 0},
        {kLoadAt, "small.bin", FILEOP_CLOSE, 0, "ASYNCFILE_load[at] - unable to initiate file close\n", 100},
        {kRead, "a.bin", FILEOP_READ, 1, "ASYNCFILE_read - unable to initiate file read\n", 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The check of into[got] below needs a case to deliver fewer bytes than this buffer holds;
        // the largest here is 16384 of 20000.
        std::vector<uint8_t> into(20000, 0xEE);
        FILEHANDLE file = 0;
        if (c.kind == kRead) ASSERT_TRUE(FILE_open(c.file, FILEOPEN_READONLY, 100, &file));
        uint32_t h = 0;
        {
            RefuseBlocks refuse(c.refused, c.allowed);
            h = c.kind == kLoad     ? ASYNCFILE_load(c.file, 0)
                : c.kind == kLoadAt ? ASYNCFILE_loadat(c.file, into.data(), 0)
                                    : ASYNCFILE_read(file, 0, into.data(), 20000);
            ASSERT_NE(h, 0u);
            // Must stay inside the scope of the refusal, because the later steps are queued while
            // the request runs.
            waitFinished(h);
        }
        EXPECT_EQ(ASYNCFILE_isdone(h), 1);
        EXPECT_EQ(warnings.take(), (std::vector<std::string>{kNoFreeOps, c.message}));
        void* out = nullptr;
        int32_t got = -1;
        ASSERT_EQ(ASYNCFILE_release(h, &out, &got), 1);
        EXPECT_EQ(got, c.bytes);
        if (c.refused == FILEOP_GETSIZE) {
            EXPECT_EQ(out, nullptr) << "no size, no buffer";
        } else {
            ASSERT_NE(out, nullptr);
        }
        if (got > 0) EXPECT_EQ(memcmp(out, bytes.data(), size_t(got)), 0);
        // A load hands its buffer to the caller even when it ended early, so it is freed here. The
        // other two kinds return the caller's own memory.
        if (c.kind == kLoad) {
            FILESYS_free(out);
        } else {
            EXPECT_EQ(out, into.data());
            EXPECT_EQ(into[size_t(got)], 0xEE) << "nothing past what was read";
        }
        // A request made with ASYNCFILE_read leaves the file open even when it fails, so the test
        // closes it before probing the first slot.
        if (c.kind == kRead) EXPECT_TRUE(FILE_close(file, 100));
        EXPECT_TRUE(noFileLeftOpen());
    }
}

// ------------------------------------------------------------------ cancelling

TEST_F(AsyncFile, CancellingAtEveryStepFreesEverything) {
    WriteFile("a.bin", pattern(40000));
    WriteFile("blocker.bin", pattern(10));
    FILESYS_setbackend(&kGated);

    // A queued open: finished and freed before the call returns.
    setGate(true, false);
    // Keeps the device thread busy in its open, so that the next load stays in the queue and can
    // be cancelled there.
    uint32_t blocker = ASYNCFILE_load("blocker.bin", 0);
    waitBlocked();
    uint32_t queued = ASYNCFILE_load("a.bin", 0);
    EXPECT_EQ(ASYNCFILE_cancel(queued), 1);
    EXPECT_EQ(ASYNCFILE_isdone(queued), -1);
    EXPECT_EQ(ASYNCFILE_cancel(queued), -1);
    setGate(false, false);
    void* out = nullptr;
    ASSERT_EQ(ASYNCFILE_release(blocker, &out, nullptr), 1);
    FILESYS_free(out);

    // The open being carried out: the file it opens is closed again.
    setGate(true, false);
    uint32_t opening = ASYNCFILE_load("a.bin", 0);
    waitBlocked();
    EXPECT_EQ(ASYNCFILE_cancel(opening), 1);
    // The request still exists until its open returns, but once cancelled it can no longer be
    // released.
    EXPECT_EQ(ASYNCFILE_release(opening, &out, nullptr), -1);
    setGate(false, false);
    waitFinished(opening);
    EXPECT_EQ(ASYNCFILE_isdone(opening), -1);

    // A read being carried out stops, the buffer goes back, the file closes.
    setGate(false, true);
    uint32_t reading = ASYNCFILE_load("a.bin", 0);
    waitBlocked();
    EXPECT_EQ(ASYNCFILE_cancel(reading), 1);
    // The read gate is still closed here, so it is the cancel alone that lets the read go and the
    // request end.
    waitFinished(reading);
    EXPECT_EQ(ASYNCFILE_isdone(reading), -1);
    setGate(false, false);

    // Finished but not taken: freed at once with its buffer.
    uint32_t idle = ASYNCFILE_load("a.bin", 0);
    waitFinished(idle);
    const int freesBefore = gFrees.load();
    EXPECT_EQ(ASYNCFILE_cancel(idle), 1);
    // Exactly one block goes back, the finished load's buffer, which nobody else would free.
    EXPECT_EQ(gFrees.load(), freesBefore + 1);
    EXPECT_EQ(ASYNCFILE_isdone(idle), -1);
    EXPECT_EQ(ASYNCFILE_release(idle, &out, nullptr), -1);

    // Released: nothing to cancel.
    uint32_t taken = ASYNCFILE_load("a.bin", 0);
    waitFinished(taken);
    ASSERT_EQ(ASYNCFILE_release(taken, &out, nullptr), 1);
    FILESYS_free(out);
    EXPECT_EQ(ASYNCFILE_cancel(taken), -1);
    EXPECT_EQ(ASYNCFILE_cancel(0), -1);

    EXPECT_TRUE(noFileLeftOpen());
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(AsyncFile, ACancelledCallerBufferIsNeverWrittenAgain) {
    WriteFile("a.bin", pattern(40000));
    FILESYS_setbackend(&kGated);
    std::vector<uint8_t> buffer(40000, 0xEE);
    setGate(false, true);
    uint32_t h = ASYNCFILE_loadat("a.bin", buffer.data(), 0);
    waitBlocked();
    EXPECT_EQ(ASYNCFILE_cancel(h), 1);
    waitFinished(h);
    setGate(false, false);
    // The cancelled read moved nothing and no further read was made.
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xEE);
    // A read is logged before it waits at the gate, so a second one would show here even if it had
    // been held and had moved nothing.
    EXPECT_EQ(takeReadSizes(), std::vector<int32_t>{8192});
}

// ------------------------------------------------------------------ shutdown

uint32_t openGatesTask(int32_t, int32_t) {
    setGate(false, false);
    return 0;
}

TEST_F(AsyncFile, ShutdownWithLoadsInFlightLeavesNothingBehind) {
    WriteFile("a.bin", pattern(40000));
    FILESYS_setbackend(&kGated);
    setGate(true, false);
    std::vector<uint32_t> handles;
    for (int i = 0; i < 6; ++i) handles.push_back(ASYNCFILE_load("a.bin", 0));
    // The file is far larger than this buffer and no maximum is given, so the request has to be
    // cancelled while it is still queued, before any read.
    char buffer[100];
    handles.push_back(ASYNCFILE_loadat("a.bin", buffer, 0));
    waitBlocked();
    // Only the main thread's wait opens the gate: the open being carried out
    // is not one a cancel can stop.
    ASSERT_EQ(SYNCTASK_add(openGatesTask, 1, 0), 0);
    ASYNCFILE_shutdown();
    SYNCTASK_remove(openGatesTask);
    // All seven handles are unknown after the shutdown: the one whose open was under way as well
    // as the six that were still queued.
    for (uint32_t h : handles) EXPECT_EQ(ASYNCFILE_isdone(h), -1);
    EXPECT_TRUE(noFileLeftOpen());
    ASYNCFILE_shutdown();   // harmless again
    EXPECT_TRUE(warnings.take().empty());
}

// Nothing opens the read gate here, so the shutdown run by the exit callbacks must cancel the held
// read to come to an end.
TEST_F(AsyncFile, TheExitCallbacksShutItDown) {
    WriteFile("a.bin", pattern(40000));
    FILESYS_setbackend(&kGated);
    setGate(false, true);
    uint32_t h = ASYNCFILE_load("a.bin", 0);
    waitBlocked();
    // The device thread is still held in the read, so this request waits in the queue when the
    // exit callbacks run, and its handle must go too.
    uint32_t finishedOne = ASYNCFILE_load("missing.bin", 0);
    SYS_runexitcallbacks();
    EXPECT_EQ(ASYNCFILE_isdone(h), -1);
    EXPECT_EQ(ASYNCFILE_isdone(finishedOne), -1);
    // It is down: a new init is accepted without complaint.
    THREAD_init();
    // An init while the module is up would warn that it is already initialized, so the silence
    // below shows that it was down.
    ASYNCFILE_init(2, 0);
    EXPECT_TRUE(warnings.take().empty());
}

}  // namespace
