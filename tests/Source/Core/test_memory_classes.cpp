#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Text.h"
#include "Source/Core/Memory.h"
#include "nixa/cpu_testseam.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/memory_testseam.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {
int32_t poolSpan(int32_t cls) {
    MEMPOOL* p = MEM_getpool(cls);
    return p ? int32_t(p->last - p->first) : 0;
}
}  // namespace

TEST(MemoryClasses, FreshClassMemoryReadsTheFillPattern) {
    EnsureGameHeap();
    // A class of its own: the game's classes may have served other tests.
    const int32_t heapFree = MEM_totalfree(0);
    int32_t probeClass = -1;
    MemCreateClass(64 << 10, "probe", &probeClass, false);
    ASSERT_GT(probeClass, 0);
    uint32_t* block = static_cast<uint32_t*>(MEM_alloc("probe", 256, uint32_t(probeClass)));
    ASSERT_NE(block, nullptr);
    // The first two words held the free-list links of the block it came from.
    for (int i = 2; i < 64; ++i) EXPECT_EQ(block[i], 0xBEEFBEEFu) << i;
    MEM_free(block);
    // The class's memory starts at its low sentinel; it goes back to the heap.
    void* memory = reinterpret_cast<void*>(uintptr_t(MEM_getpool(probeClass)->first));
    EXPECT_TRUE(MEM_removepool(probeClass));
    MEM_free(memory);
    EXPECT_EQ(MEM_totalfree(0), heapFree);
    EXPECT_TRUE(MEM_checkall());
}

TEST(MemoryClasses, ClassesWithoutSizeHaveNoPool) {
    EnsureGameHeap();
    EXPECT_EQ(CLASS_DEBUG, -1);
    EXPECT_EQ(CLASS_SCREENSHOT, -1);
    EXPECT_EQ(CLASS_SAVELOAD, -1);
    EXPECT_GE(CLASS_AUDIO, 2);
    EXPECT_EQ(GraphicsAllocClass, CLASS_RENDER);
}

TEST(MemoryClasses, KoreanHeapAndClassSizes) {
    EXPECT_EXIT(
        {
            SetLanguage(6);
            MemStartup();
            bool ok = poolSpan(CLASS_UI) > 0x9F0000 && poolSpan(CLASS_UI) <= 0xA00000 &&
                      poolSpan(CLASS_RENDER) > 0xCF0000 && poolSpan(CLASS_RENDER) <= 0xD00000 &&
                      poolSpan(CLASS_AUDIO) <= 0xA00000 && poolSpan(CLASS_AUDIO) > 0x9F0000 &&
                      MEM_getpool(0) && int32_t(MEM_getpool(0)->last - MEM_getpool(0)->first) > 0x6A00000;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            SetLanguage(0);
            MemStartup();
            bool ok = poolSpan(CLASS_UI) <= 0x400000 && poolSpan(CLASS_RENDER) <= 0x700000 &&
                      int32_t(MEM_getpool(0)->last - MEM_getpool(0)->first) < 0x5E87000;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemoryClasses, ScopeKeepsOneSavedClassNotAStack) {
    EnsureGameHeap();
    MEM_defaultpool = 0;
    MemPushScope("first", CLASS_AUDIO);
    EXPECT_STREQ(ScopeTag, "first");
    MemPushScope("second", CLASS_UI);
    EXPECT_EQ(MEM_defaultpool, uint32_t(CLASS_UI));
    MemPopScope();
    EXPECT_EQ(MEM_defaultpool, uint32_t(CLASS_AUDIO));
    EXPECT_STREQ(ScopeTag, "");
    MEM_defaultpool = 0;
}

namespace {
struct Big : MemObject {
    Big() { constructed = true; }
    char bytes[0x80000];
    static bool constructed;
};
bool Big::constructed = false;
}  // namespace

TEST(MemoryClasses, AFullClassGivesNullWithoutConstructing) {
    EnsureGameHeap();
    Big* b = new ("Big", CLASS_REPLAY) Big();  // larger than the replay class
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(Big::constructed);
    char* ok = new ("buffer", CLASS_REPLAY) char[1024];
    ASSERT_NE(ok, nullptr);
    operator delete[](ok, "buffer", CLASS_REPLAY);
}

TEST(MemoryClasses, PointerRecordHelpersClearAndFreeTheirRecords) {
    EnsureGameHeap();
    // A class of its own, so that its free space tells what is still held.
    int32_t recordClass = -1;
    MemCreateClass(64 << 10, "records", &recordClass, false);
    ASSERT_GT(recordClass, 0);
    const int32_t empty = MEM_totalfree(recordClass);
    struct Case {
        const char* name;
        int32_t sizes[3];  // 0: that pointer is null
    };
    const Case cases[] = {
        {"all three", {64, 4000, 16}},
        {"a null among them", {256, 0, 1024}},
        {"none", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* triple[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (!c.sizes[i]) continue;
            triple[i] = new ("triple", recordClass) char[size_t(c.sizes[i])];
            ASSERT_NE(triple[i], nullptr);
        }
        FreeBufferTriple(triple);
        EXPECT_EQ(MEM_totalfree(recordClass), empty) << "every block of the record is back";
        EXPECT_TRUE(MEM_checkpool(recordClass));
    }
    void* one[2] = {new ("one", recordClass) char[32], &recordClass};
    void* held = one[0];
    ClearPointerRecord(one);
    EXPECT_EQ(one[0], nullptr);
    EXPECT_EQ(one[1], &recordClass) << "a one-pointer record: nothing past it is touched";
    EXPECT_LT(MEM_totalfree(recordClass), empty) << "clearing frees nothing";
    operator delete[](held, "one", recordClass);
    void* memory = reinterpret_cast<void*>(uintptr_t(MEM_getpool(recordClass)->first));
    EXPECT_TRUE(MEM_removepool(recordClass));
    MEM_free(memory);
}

TEST(MemoryClasses, RenderTopAllocationsComeFromTheTop) {
    EnsureGameHeap();
    void* low = GraphicsAllocHook(64, "low");
    MemBeginRenderTopAllocations();
    void* high = GraphicsAllocHook(64, "high");
    MemEndRenderTopAllocations();
    EXPECT_EQ(GraphicsAllocClass, CLASS_RENDER);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_GT(reinterpret_cast<uintptr_t>(high), reinterpret_cast<uintptr_t>(low) + 0x600000);
    GraphicsFreeHook(low);
    GraphicsFreeHook(high);
}

TEST(MemoryReport, FileStartsWithMemcountAndEveryLineEndsInCrLf) {
    EnsureGameHeap();
    testsupport::TempDir scratch("qrz_memreport");
    scratch.enter();
    MemDumpCounts("memory");
    const std::string text = testsupport::ReadFile("memory.TXT");
    ASSERT_TRUE(scratch.remove());

    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("MEMCOUNT\r\n", 0), 0u);
    for (size_t i = 0; i < text.size(); ++i) {
        // The total's own format opens with a blank line.
        if (text[i] == '\n' && text.compare(i, 19, "\nTOTAL FREE MEMORY:") != 0) {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    size_t notInit = 0;
    for (size_t p = text.find("Not initialized\r\n"); p != std::string::npos; p = text.find("Not initialized\r\n", p + 1))
        ++notInit;
    EXPECT_EQ(notInit, 2u);  // CLASS_DEBUG and CLASS_SCREENSHOT
    EXPECT_NE(text.find("TOTAL FREE MEMORY: "), std::string::npos);
    // The report device is off again afterwards.
    EXPECT_FALSE(PRINT_isdeviceenabled(4));
}

// The report replaces the last one in one step: when it cannot be written
// (a full disk, here the file-size limit) the last report stays whole and
// the failure is said on the alert channel.
TEST(MemoryReport, AReportThatCannotBeWrittenLeavesTheLastOne) {
    EnsureGameHeap();
    testsupport::TempDir scratch("qrz_memreport");
    scratch.enter();
    ASSERT_TRUE(testsupport::WriteFile("memory.TXT", "the last report\r\n"));
    std::string text;
    std::set<std::string> names;
    {
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        {
            testsupport::FileSizeLimit limit(64);
            ASSERT_TRUE(limit.Active());
            MemDumpCounts("memory");
        }
        text = testsupport::ReadFile("memory.TXT");
        names = testsupport::ListVisible(".");
        EXPECT_TRUE(printed.contains({"memory.TXT", "not written"}));
        // The report's own lines go to its file only, not to the console's
        // standard error and log.
        EXPECT_EQ(printed.size(), 1u) << printed.front();
    }
    ASSERT_TRUE(scratch.remove());
    EXPECT_EQ(text, "the last report\r\n");
    EXPECT_EQ(names, std::set<std::string>{"memory.TXT"});
    EXPECT_FALSE(PRINT_isdeviceenabled(4));
}

// The checksums of long blocks are folded with carry-less multiplies where
// the processor has them and the heap's never-written pages reckoned as
// zeros: the report reads the same as summed one block at a time through the
// tables, on a heap whose blocks hold varied bytes at every length and offset.
TEST(MemoryReport, FoldedChecksumsWriteTheSameReportAsOneByOne) {
    EnsureGameHeap();
    // The file system keeps its tables (a closed file's size among them) in
    // the block it was started with: a block of the game heap when an earlier
    // test started it through the game's allocator. Each report written
    // between the dumps would then change that block; started again on its
    // own heap, the file system leaves the compared heap alone.
    FILESYS_shutdown();
    FILESYS_setallocator(nullptr, nullptr);
    std::vector<void*> blocks;
    uint32_t x = 0x2468ACE1u;
    for (int32_t cls : {CLASS_CARS, CLASS_UI, CLASS_TRACK})
        for (int32_t size = 1; size < 5000; size = size * 3 / 2 + 7) {
            uint8_t* b = static_cast<uint8_t*>(MEM_alloc("report", size, uint32_t(cls)));
            ASSERT_NE(b, nullptr);
            for (int32_t i = 0; i < size; ++i) b[i] = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
            blocks.push_back(b);
        }
    // Every other one freed, so the free blocks' leftovers are summed too.
    for (size_t i = 0; i < blocks.size(); i += 2) MEM_free(blocks[i]);
    testsupport::TempDir scratch("qrz_memreport");
    scratch.enter();
    // One block at a time through the tables, and as the game sums them.
    std::string reports[2];
    for (size_t w = 0; w < 2; ++w) {
        const bool fast = w == 1;
        CRC_setfoldingfortest(fast);
        MEM_setdumpzeropagesfortest(fast);
        MemDumpCounts("memory");
        reports[w] = testsupport::ReadFile("memory.TXT");
    }
    CRC_setfoldingfortest(true);
    MEM_setdumpzeropagesfortest(true);
    ASSERT_TRUE(scratch.remove());
    for (size_t i = 1; i < blocks.size(); i += 2) MEM_free(blocks[i]);
    ASSERT_GT(reports[0].size(), 1000u);
    EXPECT_EQ(reports[1], reports[0]);
}
