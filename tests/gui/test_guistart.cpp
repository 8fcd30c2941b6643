// Toolkit start and shutdown: result codes, the heap (own pool or the
// host's), undoing a failed start, and the host locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "TestHeap.h"

#include "gui/GScriptTestSeam.h"
#include "gui/GStrProvider.h"
#include "gui/GUIStr.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

// Host locks that record how deeply each is held, to prove that enter and
// leave pair up and that nesting works.
struct TestLock {
    // Recursive because HostLocksNest takes one lock twice on the same thread; with a plain
    // std::mutex the second lock() would be undefined behaviour, typically a hang.
    std::recursive_mutex mutex;
    std::atomic<int> depth{0};
    std::atomic<int> maxDepth{0};
};
// Locks made minus locks deleted. A refused creation does not count, so TearDown can demand
// exactly 0.
std::atomic<int> gLive{0};
// How many of the next lock creations are to fail. Each refusal uses one up, so setting it to 1
// spoils a single GUI_Init and leaves the following one unaffected.
std::atomic<int> gCreateFails{0};

void* StartHostMakeLock() {
    if (gCreateFails > 0) {
        --gCreateFails;
        return nullptr;
    }
    ++gLive;
    return new TestLock;
}
void StartHostEnterLock(void* p) {
    auto* lock = static_cast<TestLock*>(p);
    lock->mutex.lock();
    // Counted with the mutex already held, so the test of maxDepth and its update cannot
    // interleave with another thread's.
    const int d = ++lock->depth;
    if (d > lock->maxDepth) lock->maxDepth = d;
}
void StartHostLeaveLock(void* p) {
    auto* lock = static_cast<TestLock*>(p);
    // Lowered before the unlock; the other way round, a thread entering in between would count a
    // holder that has already left.
    --lock->depth;
    lock->mutex.unlock();
}
void StartHostDeleteLock(void* p) {
    --gLive;
    delete static_cast<TestLock*>(p);
}
// The functions stand in the order create, enter, leave, delete. The table is handed over by
// address, so it has static lifetime and outlasts every start in these tests.
const GUIHostCallbacks kGuistartHost = {nullptr, StartHostMakeLock, StartHostEnterLock, StartHostLeaveLock, StartHostDeleteLock};

class GuiStart : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because the tests call the MEM_ functions
    // directly, some of them before any GUI_Init.
    static void SetUpTestSuite() { ASSERT_TRUE(testheap::Ensure()); }
    void TearDown() override {
        // Leave the toolkit stopped for the next test whatever happened here.
        if (GUI_IsInitialised()) GUI_Shutdown();
        EXPECT_FALSE(GUI_IsInitialised());
        // Checked after the shutdown, because the toolkit holds a lock of its own while it runs
        // and the count cannot be 0 before then.
        EXPECT_EQ(gLive, 0) << "host locks leaked";
        // A planned failure that no start used up must not spill into the next test.
        gCreateFails = 0;
    }
};

TEST_F(GuiStart, StartsAndStops) {
    // The version is spelled out here, while later tests pass GUI_VERSION, so this test also pins
    // the text that is accepted.
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, "1.32.20-R"), GUI_OK);
    EXPECT_TRUE(GUI_IsInitialised());
    const int32_t pool = GUI_GetHeapPool();
    EXPECT_GE(pool, 2);
    EXPECT_NE(MEM_getpool(pool), nullptr);
    // gGUIHeap mirrors the pool number while the toolkit runs and goes back to 0 on shutdown, so 0
    // stands for "no heap".
    EXPECT_EQ(gGUIHeap, uint32_t(pool));
    // The pool may spend a little of the requested 1048576 bytes on itself: the usable size must
    // be above 1044480 and no larger than the request.
    EXPECT_GT(GUI_GetHeapSize(), (1u << 20) - 4096);
    EXPECT_LE(GUI_GetHeapSize(), 1u << 20);
    EXPECT_NE(GUI_GetTextBuffer(), nullptr);
    EXPECT_NE(GUI_GetHostLock(), nullptr);
    // The text buffer is taken from the heap, so the ratio is below 1.
    EXPECT_GT(GUI_GetFreeMemoryRatio(), 0.9f);
    EXPECT_LT(GUI_GetFreeMemoryRatio(), 1.0f);

    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_FALSE(GUI_IsInitialised());
    EXPECT_EQ(MEM_getpool(pool), nullptr) << "the toolkit pool is given up";
    EXPECT_EQ(gGUIHeap, 0u);
    EXPECT_EQ(GUI_GetHeapPool(), 0);
    // With no heap left the ratio has to read as a plain 0.
    EXPECT_EQ(GUI_GetFreeMemoryRatio(), 0.0f);
    EXPECT_EQ(GUI_Shutdown(), GUI_ERR_NOTINIT);
}

// The version cases include a prefix of the accepted text and the accepted text with one more
// character, so only a comparison of the whole string passes both. The oversized heap, 0x7FFFFFF0,
// is 2147483632 bytes, 16 short of 2^31, so it still fits a signed 32-bit size and has to be
// refused for lack of memory.
TEST_F(GuiStart, RefusesBadArguments) {
    struct Case {
        const char* name;
        const GUIHostCallbacks* host;
        uint32_t heapSize;
        const char* version;
        int expected;
    } cases[] = {
        {"no host table", nullptr, 1 << 20, "1.32.20-R", GUI_ERR_NULLARG},
        {"no version", &kGuistartHost, 1 << 20, nullptr, GUI_ERR_VERSION},
        {"short version", &kGuistartHost, 1 << 20, "1.32.20", GUI_ERR_VERSION},
        {"longer version", &kGuistartHost, 1 << 20, "1.32.20-R2", GUI_ERR_VERSION},
        {"other version", &kGuistartHost, 1 << 20, "1.32.21-R", GUI_ERR_VERSION},
        {"no heap at all", &kGuistartHost, 0, "1.32.20-R", GUI_ERR_NULLARG},
        {"heap larger than the platform has", &kGuistartHost, 0x7FFFFFF0u, "1.32.20-R", GUI_ERR_NOMEMORY},
    };
    for (const Case& c : cases) {
        // The cases run back to back without a shutdown, so each refusal must leave the toolkit
        // stopped and gGUIHeap at 0 or the next case starts from a false state.
        EXPECT_EQ(GUI_Init(c.host, c.heapSize, nullptr, c.version), c.expected) << c.name;
        EXPECT_FALSE(GUI_IsInitialised()) << c.name;
        EXPECT_EQ(gGUIHeap, 0u) << c.name;
    }
}

TEST_F(GuiStart, SecondStartLeavesTheRunningToolkitAlone) {
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    const int32_t pool = GUI_GetHeapPool();
    const uint32_t size = GUI_GetHeapSize();
    void* lock = GUI_GetHostLock();
    // Asks for twice the heap, so a second start that went through by mistake would show in
    // GUI_GetHeapSize below.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 2 << 20, nullptr, GUI_VERSION), GUI_ERR_INVALID);
    EXPECT_TRUE(GUI_IsInitialised());
    EXPECT_EQ(GUI_GetHeapPool(), pool);
    EXPECT_EQ(GUI_GetHeapSize(), size);
    EXPECT_EQ(GUI_GetHostLock(), lock);
    // The version is checked before the running state.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, "bad"), GUI_ERR_VERSION);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
}

TEST_F(GuiStart, ShutdownRefusedWhileBlocksRemain) {
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    const int32_t pool = GUI_GetHeapPool();
    // One live block is enough to keep the heap from being given up.
    void* leftover = GUI_New(64);
    ASSERT_NE(leftover, nullptr);
    EXPECT_EQ(GUI_Shutdown(), GUI_ERR_HEAPINUSE);
    // The parts are stopped, the heap and the running mark stay.
    EXPECT_TRUE(GUI_IsInitialised());
    EXPECT_NE(MEM_getpool(pool), nullptr);
    EXPECT_EQ(GUI_GetTextBuffer(), nullptr);
    EXPECT_EQ(GUI_GetHostLock(), nullptr);
    EXPECT_EQ(gLive, 0);
    // Deleting still works after the refused shutdown because the pool was kept. The second
    // GUI_Shutdown then finds the heap empty and finishes the stop.
    GUI_Delete(leftover);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_EQ(MEM_getpool(pool), nullptr);
}

TEST_F(GuiStart, HostPool) {
    // A pool of the host's own, lent to the toolkit.
    const int index = MEM_findfreepool();
    // MEM_findfreepool reports 64 when no slot is free; valid indices are below that.
    ASSERT_LT(index, 64);
    void* memory = MEM_alloc("host", 1 << 20, MEMF_LARGEALIGN);
    ASSERT_NE(memory, nullptr);
    // The result is the number of usable bytes, less than or equal to the block given, and
    // positive on success. It is later passed on as the heap size, since the pool cannot offer
    // more than this.
    const int32_t freeBytes = MEM_addpool(index, "HOST", memory, 1 << 20, 4, 32, 0, false, false, true);
    ASSERT_GT(freeBytes, 0);

    // The heap size in the parameters is still 0. For a lent pool the size must come from here, so
    // the start is refused with a code of its own.
    GUIHeapParameters params{GUIHEAP_HOSTPOOL, index, 0, 0, 0};
    EXPECT_EQ(GUI_Init(&kGuistartHost, 0, &params, GUI_VERSION), GUI_ERR_NOHEAPSIZE);
    EXPECT_FALSE(GUI_IsInitialised());

    params.poolIndex = 64;  // would spill into the allocation flags
    // The size is made valid in the same step, so the index is the one thing left to refuse.
    params.heapSize = 1 << 20;
    EXPECT_EQ(GUI_Init(&kGuistartHost, 0, &params, GUI_VERSION), GUI_ERR_INVALID);
    EXPECT_FALSE(GUI_IsInitialised());

    params.poolIndex = index;
    params.heapSize = uint32_t(freeBytes);
    ASSERT_EQ(GUI_Init(&kGuistartHost, 0, &params, GUI_VERSION), GUI_OK);
    EXPECT_EQ(GUI_GetHeapPool(), index);
    EXPECT_EQ(GUI_GetHeapSize(), uint32_t(freeBytes));
    void* block = GUI_New(16);
    // A block's flags carry the number of the pool it came from, which shows that GUI_New really
    // draws on the lent pool.
    EXPECT_EQ(MEM_flags(block) & MEMF_POOLMASK, uint32_t(index));
    GUI_Delete(block);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_NE(MEM_getpool(index), nullptr) << "the host's pool stays the host's";

    // The pool goes first and its memory second: the pool was built over this block and must not
    // outlive it.
    MEM_removepool(index);
    MEM_free(memory);
}

TEST_F(GuiStart, ParametersWithoutHostPoolNeedAHeapSize) {
    // Without GUIHEAP_HOSTPOOL the size inside the parameters does not count: the first call
    // passes 0 as its heap size and fails although the struct says 1 << 20. The two alignments are
    // taken from the struct, as the pool's fields show after the second call.
    GUIHeapParameters params{GUIHEAP_ALIGN | GUIHEAP_LARGEALIGN, 0, 1 << 20, 16, 64};
    EXPECT_EQ(GUI_Init(&kGuistartHost, 0, &params, GUI_VERSION), GUI_ERR_NOMEMORY);
    EXPECT_FALSE(GUI_IsInitialised());
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, &params, GUI_VERSION), GUI_OK);
    const MEMPOOL* pool = MEM_getpool(GUI_GetHeapPool());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->align, 16u);
    EXPECT_EQ(pool->largealign, 64u);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
}

TEST_F(GuiStart, NoFreePool) {
    // Occupy every free pool slot with a small pool.
    int taken[64];
    int count = 0;
    void* memory[64];
    // MEM_findfreepool gives the same index again until that slot is filled, so the loop advances
    // only because MEM_addpool succeeds; the asserts end the test otherwise. The count goes up
    // after the body, so memory[count] and taken[count] describe the same pool.
    for (int index; (index = MEM_findfreepool()) < 64; ++count) {
        memory[count] = MEM_alloc("filler", 4096, 0);
        ASSERT_NE(memory[count], nullptr);
        ASSERT_GT(MEM_addpool(index, "FILL", memory[count], 4096, 4, 32, 0, false, false, false), 0);
        taken[count] = index;
    }
    EXPECT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_ERR_INVALID);
    EXPECT_FALSE(GUI_IsInitialised());
    for (int i = 0; i < count; ++i) {
        MEM_removepool(taken[i]);
        MEM_free(memory[i]);
    }
    // With the slots free again the same call succeeds, so the refusal left nothing behind that
    // blocks a later start.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
}

TEST_F(GuiStart, FailedStartUndoesEverything) {
    // The text buffer does not fit: 4, and the pool made for it is given up.
    const int freePool = MEM_findfreepool();
    // 16 << 10 is 16384 bytes. The slot noted above must read as empty again afterwards.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 16 << 10, nullptr, GUI_VERSION), GUI_ERR_INVALID);
    EXPECT_FALSE(GUI_IsInitialised());
    EXPECT_EQ(MEM_getpool(freePool), nullptr);

    // The host cannot make the toolkit's lock: 1.
    gCreateFails = 1;
    // The heap is large enough this time, so GUI_ERR_NOMEMORY comes from the refused lock, and the
    // pool made earlier in the start has to be taken back.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_ERR_NOMEMORY);
    EXPECT_FALSE(GUI_IsInitialised());
    EXPECT_EQ(MEM_getpool(freePool), nullptr);

    // And a clean start works afterwards.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
}

// The script engine runs from its place in the start
// to its place in the stop, and its registry is emptied last.
TEST_F(GuiStart, ScriptEngineRunsWhileTheToolkitDoes) {
    EXPECT_EQ(GUI_IsScriptRunning(), 0);
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    EXPECT_EQ(GUI_IsScriptRunning(), 1);
    // The cleared mark is 0 during a run and 1 after the stop, so a restart must reset it.
    EXPECT_EQ(GUI_IsScriptRegistryCleared(), 0);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_EQ(GUI_IsScriptRunning(), 0);
    EXPECT_EQ(GUI_IsScriptRegistryCleared(), 1);

    // A refused shutdown has stopped the parts, the engine with them.
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    void* leftover = GUI_New(16);
    EXPECT_EQ(GUI_Shutdown(), GUI_ERR_HEAPINUSE);
    EXPECT_EQ(GUI_IsScriptRunning(), 0);
    GUI_Delete(leftover);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);

    // A start that fails part-way, after the engine started (no host lock)
    // or before (the text buffer does not fit), leaves it stopped.
    gCreateFails = 1;
    EXPECT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_ERR_NOMEMORY);
    EXPECT_EQ(GUI_IsScriptRunning(), 0);
    EXPECT_EQ(GUI_IsScriptRegistryCleared(), 1);
    // The planned lock failure was used up by the start before, so this one fails through its
    // small heap alone.
    EXPECT_EQ(GUI_Init(&kGuistartHost, 16 << 10, nullptr, GUI_VERSION), GUI_ERR_INVALID);
    EXPECT_EQ(GUI_IsScriptRunning(), 0);
}

// Knows one text, id 7, and answers null or 0 for everything else.
class NamedTexts : public GStringProvider {
public:
    const void* GetText(uint32_t id) override { return id == 7 ? "seven" : nullptr; }
    int IsWide(uint32_t) override { return 0; }
    uint32_t FindId(const char*) override { return 0; }
    int GetLength(uint32_t id) override { return id == 7 ? 5 : 0; }
    const char* GetKeyName(uint32_t) override { return nullptr; }
    void ForEach(void*, void*) override {}
};

TEST_F(GuiStart, StartAndStopForgetTheStringProvider) {
    NamedTexts texts;
    GUI_SetStringProvider(&texts);
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    // A provider set before the start is dropped by it, so a host has to set its provider after
    // GUI_Init. Shutdown drops it too, which matters here because texts is a local that dies with
    // the test.
    EXPECT_EQ(GUI_GetStringProvider(), nullptr);
    GUI_SetStringProvider(&texts);
    EXPECT_STREQ(static_cast<const char*>(GUI_GetText(7)), "seven");
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_EQ(GUI_GetStringProvider(), nullptr);
    EXPECT_EQ(GUI_GetText(7), nullptr);
}

TEST_F(GuiStart, HostLocksNest) {
    ASSERT_EQ(GUI_Init(&kGuistartHost, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    GLockHandle handle = GUI_CreateHostLock();
    ASSERT_NE(handle, nullptr);
    // The handle is the very pointer StartHostMakeLock returned, so the counters can be read
    // through it.
    auto* lock = static_cast<TestLock*>(handle);
    std::atomic<bool> otherGotIn{false};
    // Declared outside the block so that it can be joined after both guards are gone; joining
    // while the lock is held would wait forever.
    std::thread other;
    {
        GAutoLock outer(handle);
        {
            GAutoLock inner(handle);  // the same thread takes it again
            EXPECT_EQ(lock->depth, 2);
            other = std::thread([&] {
                GAutoLock theirs(handle);
                otherGotIn = true;
            });
            // While this thread holds it, the other cannot get in.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The pause gives the other thread time to reach the lock. Had the lock let it
            // through, the flag would most likely be set by now.
            EXPECT_FALSE(otherGotIn);
        }
        EXPECT_EQ(lock->depth, 1);
        EXPECT_FALSE(otherGotIn) << "still held once";
    }
    other.join();
    EXPECT_TRUE(otherGotIn);
    EXPECT_EQ(lock->depth, 0);
    // The other thread entered after this one had left completely, so it reached depth 1 and the
    // maximum stays at the 2 of the nested guards.
    EXPECT_EQ(lock->maxDepth, 2);
    { GAutoLock none(nullptr); }  // a null handle locks nothing
    // The test made this lock and must delete it itself, or gLive would not be 0 in TearDown.
    GUI_DeleteHostLock(handle);
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
}

TEST_F(GuiStart, HostWithoutLockFunctionsLocksNothing) {
    // With no functions in the table the start still succeeds, lock handles are null, and
    // GAutoLock on such a handle does nothing.
    const GUIHostCallbacks none = {nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(GUI_Init(&none, 1 << 20, nullptr, GUI_VERSION), GUI_OK);
    EXPECT_EQ(GUI_GetHostLock(), nullptr);
    EXPECT_EQ(GUI_CreateHostLock(), nullptr);
    { GAutoLock lock(GUI_GetHostLock()); }
    EXPECT_EQ(GUI_Shutdown(), GUI_OK);
}

TEST_F(GuiStart, AllocationOutsideTheRunGoesToTheDefaultPool) {
    void* block = GUI_New(32);
    ASSERT_NE(block, nullptr);
    // Both sides are masked, so bits outside the pool number cannot affect the comparison.
    EXPECT_EQ(MEM_flags(block) & MEMF_POOLMASK, MEM_defaultpool & MEMF_POOLMASK);
    GUI_Delete(block);
}

}  // namespace
