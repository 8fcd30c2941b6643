// The rules by which the program's free holds a watched driver's small
// blocks, without GL: the watched code is a few functions of this test in a
// section of their own, whose bounds the linker names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d8/driver_frees.h"
#include "tests/support/ChildRun.h"

extern "C" char __start_qrz_watched_code[], __stop_qrz_watched_code[];

namespace {

using d3d8impl::DriverFreeStats;
using d3d8impl::DriverFrees_Holds;
using d3d8impl::DriverFrees_Mark;
using d3d8impl::DriverFrees_Release;
using d3d8impl::DriverFrees_Stats;
using d3d8impl::DriverFrees_Supported;
using d3d8impl::DriverFrees_Unwatch;
using d3d8impl::DriverFrees_WatchCode;

// Frees as the driver's code would. The call is not the last thing the
// function does, so its return address stays inside the watched code.
__attribute__((section("qrz_watched_code"), noinline)) void FreeFromWatchedCode(void* block) {
    std::free(block);
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void FreeFromOtherCode(void* block) {
    std::free(block);
    __asm__ volatile("" ::: "memory");
}

bool WatchTheTestCode() { return DriverFrees_WatchCode(__start_qrz_watched_code, __stop_qrz_watched_code); }

class DriverFrees : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DriverFrees_Supported()) GTEST_SKIP() << "the driver's frees cannot be held here (another allocator or a sanitizer)";
        ASSERT_EQ(DriverFrees_Stats().watchers, 0) << "a device still watches the driver";
        // What devices of earlier tests left held goes back first (their
        // contexts are gone), so that what is held is this test's alone.
        ASSERT_TRUE(WatchTheTestCode());
        DriverFrees_Release(DriverFrees_Mark());
        DriverFrees_Unwatch();
        ASSERT_EQ(DriverFrees_Stats().holding, 0u);
    }
};

struct HoldCase {
    const char* what;
    int watchers;
    size_t size;
    bool fromWatchedCode;
    bool freedBeforeMark;
    bool heldBeforeRelease, heldAfterRelease;
};

const HoldCase kHoldCases[] = {
    {"a small block the driver frees before the mark", 1, 64, true, true, true, false},
    {"a small block the driver frees after the mark", 1, 64, true, false, true, true},
    {"a block over the size limit", 1, 4096, true, true, false, false},
    {"a small block freed with nothing watching", 0, 64, true, true, false, false},
    {"a small block freed while two devices watch", 2, 64, true, true, true, true},
    {"a small block other code frees", 1, 64, false, true, false, false},
};

TEST_F(DriverFrees, AWatchedDriversSmallBlockIsHeldUntilItsMarkIsReleased) {
    for (const HoldCase& c : kHoldCases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.watchers; ++i) ASSERT_TRUE(WatchTheTestCode());
        const DriverFreeStats before = DriverFrees_Stats();
        void* block = std::malloc(c.size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, c.size);
        uint32_t mark = 0;
        if (!c.freedBeforeMark) mark = DriverFrees_Mark();
        if (c.fromWatchedCode)
            FreeFromWatchedCode(block);
        else
            FreeFromOtherCode(block);
        if (c.freedBeforeMark) mark = DriverFrees_Mark();

        EXPECT_EQ(DriverFrees_Holds(block), c.heldBeforeRelease);
        EXPECT_EQ(DriverFrees_Stats().held - before.held, c.heldBeforeRelease ? 1u : 0u);
        if (c.heldBeforeRelease) {
            DriverFrees_Release(mark - 1);
            EXPECT_TRUE(DriverFrees_Holds(block)) << "went back at a mark set before it was freed";
        }
        DriverFrees_Release(mark);
        EXPECT_EQ(DriverFrees_Holds(block), c.heldAfterRelease);
        if (c.heldBeforeRelease && !c.heldAfterRelease) {
            // Handed on to the C library, which gives it out again first.
            void* again = std::malloc(c.size);
            EXPECT_EQ(again, block) << "the released block did not reach the allocator";
            std::free(again);
        }
        const DriverFreeStats after = DriverFrees_Stats();
        EXPECT_EQ(after.early, before.early);
        EXPECT_EQ(after.lateWrites, before.lateWrites) << "the block's bytes changed while it was held";

        // One watcher left lets every held block go.
        for (int i = 1; i < c.watchers; ++i) DriverFrees_Unwatch();
        if (c.watchers > 0) {
            DriverFrees_Release(DriverFrees_Mark());
            EXPECT_FALSE(DriverFrees_Holds(block));
            DriverFrees_Unwatch();
        }
        EXPECT_EQ(DriverFrees_Stats().watchers, 0);
    }
}

constexpr char kChild[] = "QRZ_DRIVER_FREES_CHILD";
constexpr char kChildSetting[] = "QRZ_DRIVER_FREES_CHILD=1";

// A block written after the driver freed it (a rasterizer thread letting go
// of a fence late) is counted when it goes back, and so is each block a full
// store hands back before its frame is known done; a process in which either
// happened says so at its exit, with the counts. In a process of its own, so
// that the trouble made here is the only trouble there.
TEST_F(DriverFrees, TroubleIsCountedAndReportedAtExit) {
    constexpr int kBlocks = 70000;  // more than the store holds
    if (std::getenv(kChild)) {
        ASSERT_TRUE(WatchTheTestCode());
        auto* block = static_cast<unsigned char*>(std::malloc(96));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0, 96);
        FreeFromWatchedCode(block);
        ASSERT_TRUE(DriverFrees_Holds(block));
        block[40] ^= 1;  // what a late unlock does to the lock's word
        DriverFrees_Release(DriverFrees_Mark());
        EXPECT_EQ(DriverFrees_Stats().lateWrites, 1u);
        EXPECT_EQ(DriverFrees_Stats().early, 0u);

        for (int i = 0; i < kBlocks; ++i) FreeFromWatchedCode(std::malloc(32));
        EXPECT_GT(DriverFrees_Stats().early, 0u);
        DriverFrees_Release(DriverFrees_Mark());
        DriverFrees_Unwatch();
        EXPECT_EQ(DriverFrees_Stats().holding, 0u);
        return;
    }
    const testsupport::ChildRun run = testsupport::RunThisTestAlone({kChildSetting});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::string all = std::to_string(kBlocks + 1);
    const std::regex line("OpenGL device: the software rasterizer's held frees: " + all + " held, " + all +
                          " handed back, [1-9][0-9]* of them before their frame was known done, 1 written after "
                          "the driver freed them\n");
    EXPECT_TRUE(std::regex_search(run.errors, line)) << run.errors;
}

}  // namespace
