// GFile over the platform file API, on a temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestHeap.h"

#include "gui/GFile.h"
#include "gui/GUIStr.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

const GUIHostCallbacks kGfileHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Gives each test a toolkit that is up and a scratch folder. GUI_Init and GUI_Shutdown must both
// return 0, and a GFile declared in a test body is destroyed before TearDown runs. mScratch is a
// member, so its folder exists before SetUp and outlives the shutdown.
class GFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT returns from SetUp, so GUI_Init is not called without a heap. After a fatal
        // failure here the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kGfileHost, 1 << 20, nullptr, GUI_VERSION), 0);
    }
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0); }
    std::string Path(const char* name) { return mScratch / name; }
    // Writes raw bytes beside the code under test.
    std::string MakeFile(const char* name, const void* data, size_t size) {
        // The size is passed explicitly, so the data may hold zero bytes and needs no terminator.
        const std::string p = Path(name);
        EXPECT_TRUE(testsupport::WriteFile(p, std::string_view(static_cast<const char*>(data), size)));
        return p;
    }
    std::string ReadBack(const std::string& path) { return testsupport::ReadFile(path); }

    testsupport::TempDir mScratch{"qrz_gfile"};
};

TEST(GFileModes, ModeToOpenFlags) {
    struct Case {
        uint32_t mode, flags;
    } cases[] = {{0, 1}, {8, 1}, {1, 0}, {2, 2}, {4, 4}, {6, 6}, {7, 6}, {0x10, 1}, {0x13, 2}};
    for (const Case& c : cases) EXPECT_EQ(GFile::OpenFlags(c.mode), c.flags) << "mode " << c.mode;
}

TEST(GFileModes, FilePriority) {
    EXPECT_EQ(GUI_GetFilePriority(), 100);
    GUI_SetFilePriority(42);
    EXPECT_EQ(GUI_GetFilePriority(), 42);
    // Puts back the value the first check expects, because the setting outlasts this test.
    GUI_SetFilePriority(100);
}

TEST_F(GFileTest, WriteThenReadTypedValuesLittleEndian) {
    const std::string p = Path("values.bin");
    {
        // The inner scope destroys f before the bytes are read back by path.
        GFile f(p.c_str(), GFile::MODE_WRITE, 100);
        ASSERT_TRUE(f.IsOpen());
        f.WriteInt(-2).WriteUInt(0x11223344u).WriteFloat(1.5f).WriteInt16(0xA1B2).WriteInt64(0x0102030405060708ull);
        // 4 + 4 + 4 + 2 + 8 bytes, with no padding or type tags between the values.
        EXPECT_EQ(f.GetPosition(), 22u);
    }
    const std::string bytes = ReadBack(p);
    ASSERT_EQ(bytes.size(), 22u);
    // Low byte first: -2 is FE FF FF FF, 1.5f (0x3FC00000) is 00 00 C0 3F, and 0xA1B2 is B2 A1.
    const unsigned char expected[22] = {0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0xC0,
                                        0x3F, 0xB2, 0xA1, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(bytes.data(), expected, 22), 0);

    GFile f;
    ASSERT_TRUE(f.Open(p.c_str(), GFile::MODE_READ));
    EXPECT_EQ(f.GetSize(), 22u);
    int32_t i = 0;
    uint32_t u = 0;
    float fl = 0;
    uint16_t s = 0;
    uint64_t q = 0;
    // The file does not record types, so the reads must repeat the order of the writes.
    f.ReadInt(i).ReadUInt(u).ReadFloat(fl).ReadInt16(s).ReadInt64(q);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x11223344u);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(s, 0xA1B2);
    EXPECT_EQ(q, 0x0102030405060708ull);
    EXPECT_EQ(f.GetPosition(), 22u);
    // Past the end: nothing read, position unchanged, missing bytes 0.
    uint32_t past = 0xFFFFFFFFu;
    f.ReadUInt(past);
    EXPECT_EQ(past, 0u);
    EXPECT_EQ(f.GetPosition(), 22u);
}

TEST_F(GFileTest, SeekOrigins) {
    char hundred[100];
    memset(hundred, 'x', sizeof hundred);
    const std::string p = MakeFile("hundred.bin", hundred, sizeof hundred);
    GFile f(p.c_str(), GFile::MODE_READ, 100);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 100u);
    // Origin 1 counts from the end (100 - 4 = 96), 0 from the start, and 2 from the current
    // position (10 + 5 = 15). Any failed seek, such as origin 3 below, must leave the position
    // alone.
    EXPECT_TRUE(f.Seek(-4, 1));
    EXPECT_EQ(f.GetPosition(), 96u);
    EXPECT_TRUE(f.Seek(10, 0));
    EXPECT_EQ(f.GetPosition(), 10u);
    EXPECT_TRUE(f.Seek(5, 2));
    EXPECT_EQ(f.GetPosition(), 15u);
    EXPECT_FALSE(f.Seek(0, 3));
    EXPECT_EQ(f.GetPosition(), 15u);
    char four[4];
    EXPECT_TRUE(f.Seek(-4, 1));
    // Only 4 bytes remain after 96, so asking for 10 returns 4 and stops at 100.
    EXPECT_EQ(f.Read(four, 10), 4u) << "a short read moves by what was read";
    EXPECT_EQ(f.GetPosition(), 100u);
    f.Close();
    EXPECT_FALSE(f.Seek(0, 0));
    EXPECT_EQ(f.GetSize(), 0u);
}

TEST_F(GFileTest, SizesFoundExactly) {
    // The sizes include both sides of 256, one byte past 4096, and a value too large for 16 bits.
    for (size_t size : {size_t(1), size_t(2), size_t(3), size_t(255), size_t(256), size_t(4097), size_t(70000)}) {
        std::string data(size, 'a');
        const std::string p = MakeFile(("size" + std::to_string(size)).c_str(), data.data(), size);
        GFile f(p.c_str(), 0, 100);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetSize(), size);
    }
}

TEST_F(GFileTest, LoadReadsTheWholeFile) {
    const char text[] = "[Section]\r\nKey=Value\r\n";
    const std::string p = MakeFile("load.ini", text, sizeof text - 1);
    GFile f(p.c_str(), 0, 100);
    // Starting at 3 shows that Load goes back to byte 0 by itself; afterwards the position is at
    // the end, 22.
    ASSERT_TRUE(f.Seek(3, 0));
    void* block = f.Load(0);
    ASSERT_NE(block, nullptr);
    // The block is exactly as long as the file, so there is no room for a terminator and it must
    // not be used as a C string.
    EXPECT_EQ(MEM_size(block), int32_t(sizeof text - 1));
    EXPECT_EQ(memcmp(block, text, sizeof text - 1), 0);
    EXPECT_EQ(f.GetPosition(), sizeof text - 1);
    // The caller's flags, not the toolkit heap's.
    EXPECT_EQ(MEM_flags(block) & MEMF_POOLMASK, 0u);
    // The block belongs to the caller and is freed apart from the GFile.
    MEM_free(block);
}

TEST_F(GFileTest, LoadOfEmptyOrClosedFileGivesNull) {
    const std::string p = MakeFile("empty.bin", "", 0);
    GFile f(p.c_str(), 0, 100);
    ASSERT_TRUE(f.IsOpen());
    // Seeking past the end succeeds, and 7 can't be confused with a position reset to 0.
    ASSERT_TRUE(f.Seek(7, 0));
    EXPECT_EQ(f.Load(0), nullptr);
    EXPECT_EQ(f.GetPosition(), 7u) << "position unchanged";
    GFile closed;
    EXPECT_EQ(closed.Load(0), nullptr);
}

TEST_F(GFileTest, WriteTextNarrowOnly) {
    const std::string p = Path("text.txt");
    GFile f;
    ASSERT_TRUE(f.Open(p.c_str(), GFile::MODE_WRITE));
    GUIStr narrow("abc");
    GUIStr wide(u"wide");
    f.WriteText(narrow);
    EXPECT_EQ(f.GetPosition(), 3u);
    f.WriteText(wide);
    EXPECT_EQ(f.GetPosition(), 3u) << "wide text writes nothing";
    // An empty GUIStr, a null pointer and "" all add nothing, so the last text takes the position
    // from 3 to 7. Its \r\n is stored as two bytes, unchanged.
    f.WriteText(GUIStr());
    f.WriteText(static_cast<const char*>(nullptr));
    f.WriteText("");
    f.WriteText("\r\nde");
    EXPECT_EQ(f.GetPosition(), 7u);
    f.Close();
    EXPECT_EQ(ReadBack(p), "abc\r\nde");
}

TEST_F(GFileTest, PositionedWritesAndReopen) {
    const std::string p = Path("pos.bin");
    GFile f(p.c_str(), GFile::MODE_WRITE, 100);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
    ASSERT_TRUE(f.Seek(2, 0));
    // Overwrites bytes 2 and 3 in place without cutting off the rest, which gives 01ab456789
    // below.
    EXPECT_EQ(f.Write("ab", 2), 2u);
    EXPECT_EQ(f.GetPosition(), 4u);
    // Reopening closes the first file and starts at 0.
    ASSERT_TRUE(f.Open(p.c_str(), GFile::MODE_READ));
    EXPECT_EQ(f.GetPosition(), 0u);
    char buf[10];
    EXPECT_EQ(f.Read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), "01ab456789");
    EXPECT_EQ(f.Write("zz", 2), 0u) << "read-only";
}

TEST_F(GFileTest, MissingFileStaysClosed) {
    const std::string p = Path("absent.bin");
    GFile f(p.c_str(), GFile::MODE_READ, 100);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Open(p.c_str(), GFile::MODE_READ));
    EXPECT_FALSE(f.Open(nullptr, GFile::MODE_READ));
    int32_t v = 7;
    // Without an open file the variable keeps its 7, unlike a read past the end of an open file,
    // which sets it to 0.
    f.ReadInt(v);
    EXPECT_EQ(v, 7) << "nothing happens without a file";
    f.WriteInt(1);
    EXPECT_EQ(f.GetPosition(), 0u);
    char b;
    EXPECT_EQ(f.Read(&b, 1), 0u);
    EXPECT_EQ(f.Write(&b, 1), 0u);
}

}  // namespace
