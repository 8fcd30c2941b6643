// The Path System's quiet whole-file load: a file's bytes in a new block of
// the memory class asked for, its length when asked, and null without a word
// for a file that is not there.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

// The memory flags of every block the file system took, by tag (a file's
// block is tagged with its name, as is the file system's copy of the name).
struct FileBlock {
    std::string tag;
    uint32_t flags;
};
std::vector<FileBlock> gFileBlocks;
void* recordingFileAlloc(const char* tag, int32_t size, uint32_t flags) {
    gFileBlocks.push_back({tag ? tag : "", flags});
    return MEM_alloc(tag, size, flags);
}

}  // namespace

TEST(FileLoad, WholeFilesInTheClassAskedForAndNothingSaidOfMissingOnes) {
    EnsureGameHeap();
    testsupport::TempDir dir("fileload");
    const std::string whole("\x01\x02\0\x03rest", 8);
    ASSERT_TRUE(dir.write("Data/Whole.bin", whole));
    ASSERT_TRUE(dir.write("Data/empty.bin", ""));
    dir.enter();
    FILESYS_setallocator(recordingFileAlloc, MEM_free);
    testsupport::WarningCapture warnings;
    struct Case {
        const char* name;
        int32_t memoryClass;
        bool loads;
        int32_t size;
    };
    const Case cases[] = {
        {"DATA\\whole.BIN", CLASS_LEVEL, true, 8},  // names in any letter case
        {"data\\Whole.bin", CLASS_UI | int32_t(MEMF_LARGEALIGN), true, 8},
        {"data\\empty.bin", CLASS_LEVEL, true, 0},  // loaded, with length 0
        {"data\\missing.bin", CLASS_LEVEL, false, 0},
        {"nowhere\\whole.bin", CLASS_LEVEL, false, 0},
    };
    for (const Case& c : cases) {
        for (bool askSize : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (askSize ? " with its size" : " alone"));
            gFileBlocks.clear();
            int32_t size = -1;
            void* data = FileLoad(c.name, c.memoryClass, askSize ? &size : nullptr);
            EXPECT_EQ(data != nullptr, c.loads);
            if (askSize) EXPECT_EQ(size, c.size);
            if (!data) continue;
            int blocks = 0;
            for (const FileBlock& b : gFileBlocks)
                blocks += !strcasecmp(b.tag.c_str(), c.name) && b.flags == uint32_t(c.memoryClass);
            EXPECT_EQ(blocks, 1) << "one block of the class, named after the file";
            EXPECT_EQ(std::memcmp(data, whole.data(), size_t(c.size)), 0);
            MEM_free(data);
        }
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    FILESYS_setallocator(MEM_alloc, MEM_free);  // the game's, as the test heap gives it
    EXPECT_TRUE(MEM_checkall());
    EXPECT_TRUE(dir.remove());
}
