// Archives built in memory: the layout of each added file, data moved when
// the directory grows into it, agreement with the tools' archive writer and
// the archive reader, and refusals that leave the archive as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Memory.h"
#include "Source/World/Render/BigBuilder.h"
#include "nixa/bigdir.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/viv.h"

namespace {

struct Member {
    std::string name;
    std::string data;
};

// Holds one archive in the level heap and checks after each test that the heap has as much free
// memory as before, so a block that the builder replaces but does not free fails the test.
class BigBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        // The builder takes its blocks from this memory class. The global is set back to -1 in
        // TearDown so that the choice does not reach other tests.
        gBigMemoryClass = CLASS_LEVEL;
        before = MEM_totalfree(CLASS_LEVEL);
    }
    void TearDown() override {
        // The archive has to be freed before the totals are compared, or it would count as lost
        // memory itself.
        if (archive) MEM_free(archive);
        gBigMemoryClass = -1;
        EXPECT_EQ(MEM_totalfree(CLASS_LEVEL), before) << "archives given back";
    }

    // Adds one file and keeps the block that comes back. With no archive yet, the null passed in
    // makes the builder start a new one, so a test can begin with add and skip QXSBIG_create.
    void add(const Member& m, uint32_t alignment) {
        void* grown = QXSBIG_add(archive, m.name.c_str(), uint32_t(m.data.size()), m.data.data(), alignment);
        ASSERT_NE(grown, nullptr) << m.name;
        // The old pointer is dropped without a free because a successful add has taken that block
        // over. When the add fails, the assertion returns first and the old archive stays in place
        // for TearDown to free.
        archive = grown;
    }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(archive); }
    // Header words are four bytes, highest byte first: the total size is at 4, the file count at 8
    // and the end of the directory at 12. The first entry follows at 16 with its offset, then its
    // size at 20 and its name at 24.
    uint32_t field(uint32_t at) const { return ReadBigEndian(bytes() + at, 4); }
    size_t length() const { return QXSBIG_size(archive); }

    // Every member read back through the archive reader, by name and index.
    void expectReadable(const std::vector<Member>& members) const {
        ASSERT_EQ(BIGFILE_type(archive, length()), 2);
        ASSERT_EQ(BIGFILE_count(archive, length()), members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            SCOPED_TRACE(members[i].name);
            const char* data = static_cast<const char*>(BIGFILE_databyname(archive, length(), members[i].name.c_str()));
            ASSERT_NE(data, nullptr);
            uint32_t offset = 0, size = 0;
            const char* name = BIGFILE_find(archive, length(), nullptr, uint32_t(i), &offset, &size);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(name), members[i].name);
            // The data pointer comes from the lookup by name and the size from the lookup by
            // index, so both have to agree on the member. Building the string with an explicit
            // size also compares data that holds zero bytes.
            EXPECT_EQ(std::string(data, size), members[i].data);
        }
    }

    void* archive = nullptr;
    int32_t before = 0;
};

TEST(BigEndian, CountsOneToFour) {
    struct Case {
        int count;
        uint32_t value;
        std::vector<uint8_t> written;
        uint32_t readBack;
    } cases[] = {
        {1, 0x12345678u, {0x78}, 0x78},
        {2, 0x12345678u, {0x56, 0x78}, 0x5678},
        {3, 0x12345678u, {0x34, 0x56, 0x78}, 0x345678},
        {4, 0x12345678u, {0x12, 0x34, 0x56, 0x78}, 0x12345678u},
        {4, 0xFFFFFFFEu, {0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The filler shows a write past the count. Six bytes leave room to look at buffer[4] after
        // the longest write of four.
        uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        WriteBigEndian(buffer, c.value, c.count);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.count), c.written);
        EXPECT_EQ(buffer[c.count], 0xAA) << "nothing past the count";
        EXPECT_EQ(ReadBigEndian(buffer, c.count), c.readBack);
    }
    // Only counts from 1 to 4 are valid: any other count tried here reads as 0 and writes nothing.
    // The buffer below has five bytes, so even a writer that did obey a count of 5 would stay
    // inside it.
    const uint8_t some[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ReadBigEndian(some, 0), 0u);
    EXPECT_EQ(ReadBigEndian(some, 5), 0u);
    EXPECT_EQ(ReadBigEndian(some, -1), 0u);
    uint8_t untouched[5] = {9, 9, 9, 9, 9};
    WriteBigEndian(untouched, 0x01020304u, 5);
    WriteBigEndian(untouched, 0x01020304u, 0);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 5), std::vector<uint8_t>(5, 9));
}

TEST_F(BigBuilderTest, EmptyArchiveAndFirstFile) {
    archive = QXSBIG_create();
    ASSERT_NE(archive, nullptr);
    // An empty archive is the 16-byte header alone, so its total and its directory end are both
    // 16, and there is no last entry to point at.
    EXPECT_EQ(std::memcmp(bytes(), "BIGF", 4), 0);
    EXPECT_EQ(field(4), 16u);
    EXPECT_EQ(field(8), 0u);
    EXPECT_EQ(field(12), 16u);
    EXPECT_EQ(QXSBIG_lastentry(archive), nullptr);

    // 16 + 8 + 6 = 30, rounded up to 16.
    add({"a.fsh", "12345"}, 16);
    EXPECT_EQ(field(4), 37u) << "total: the file's offset plus its size";
    EXPECT_EQ(field(8), 1u);
    EXPECT_EQ(field(12), 30u) << "header size: where the directory ends";
    EXPECT_EQ(field(16), 32u) << "the first file starts at 32";
    EXPECT_EQ(field(20), 5u);
    // With one file the last entry is also the first, directly behind the header.
    EXPECT_EQ(QXSBIG_lastentry(archive), bytes() + 16);
    EXPECT_EQ(std::memcmp(bytes() + 32, "12345", 5), 0);
    // The directory ends at 30 and the data starts at 32. The two bytes between are zeroed, so no
    // old heap contents end up in the archive.
    for (int i = 30; i < 32; ++i) EXPECT_EQ(bytes()[i], 0) << "gap " << i;
    expectReadable({{"a.fsh", "12345"}});
}

TEST_F(BigBuilderTest, NullArchiveStartsANewOne) {
    archive = QXSBIG_add(nullptr, "x", 3, "abc", 4);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(field(8), 1u);
    EXPECT_EQ(field(16), 28u) << "16 + 8 + 2 = 26, rounded up to 4";
    expectReadable({{"x", "abc"}});
}

TEST_F(BigBuilderTest, LongNameMovesTheDataUpAndRewritesEveryOffset) {
    // Each of these entries takes 8 bytes and a two-byte name, so the directory ends at 16 + 3 *
    // 10 = 46. The long name needs 8 + 75 = 83 more and ends it at 129, which forces the data up
    // to at least 144, the next multiple of 16.
    const std::vector<Member> first = {{"a", std::string(40, 'A')}, {"b", std::string(17, 'B')}, {"c", "C"}};
    for (const Member& m : first) add(m, 16);
    const uint32_t oldStart = field(16);
    // The offsets are noted now because the next add replaces the block and rewrites them.
    std::vector<uint32_t> oldOffsets;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t offset = 0, size = 0;
        BIGFILE_find(archive, length(), nullptr, i, &offset, &size);
        oldOffsets.push_back(offset);
        EXPECT_EQ(offset % 16, 0u);
    }
    const Member longName{std::string(70, 'n') + ".fsh", "long"};
    add(longName, 16);
    const uint32_t newStart = field(16);
    EXPECT_GT(newStart, oldStart);
    EXPECT_EQ((newStart - oldStart) % 16, 0u) << "moved by a multiple of the alignment";
    EXPECT_GE(newStart, field(12)) << "the data starts after the directory";
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t offset = 0, size = 0;
        BIGFILE_find(archive, length(), nullptr, i, &offset, &size);
        // The data moves as one piece: each offset grows by the same amount, so the gaps between
        // the files and their alignment stay as they were.
        EXPECT_EQ(offset, oldOffsets[i] + (newStart - oldStart)) << i;
    }
    std::vector<Member> all = first;
    all.push_back(longName);
    expectReadable(all);
    // A short name fits the room left: nothing moves.
    add({"d", "dd"}, 16);
    EXPECT_EQ(field(16), newStart);
    all.push_back({"d", "dd"});
    expectReadable(all);
}

TEST_F(BigBuilderTest, UnalignedArchiveIsTheToolsWritersByteForByte) {
    const std::vector<Member> members = {
        {"persist.fsh", "shape bytes"}, {"comp00.o", std::string(300, '\x01')}, {"empty", ""}, {"drvpath.ini", "x=1"}};
    std::vector<VivMember> viv;
    for (const Member& m : members) {
        // With an alignment of 1 no padding goes in. The directory takes 16 + 20 + 17 + 14 + 20 =
        // 87 bytes, names with their closing zero included, and the empty member still gets its
        // entry.
        add(m, 1);
        viv.push_back({m.name, Bytes(m.data.begin(), m.data.end())});
    }
    Bytes written;
    std::string error;
    ASSERT_TRUE(BuildViv(viv, VivOptions{}, &written, &error)) << error;
    // Equal lengths are asserted first, as the byte comparison would otherwise run past the
    // shorter block.
    ASSERT_EQ(length(), written.size());
    EXPECT_EQ(std::memcmp(bytes(), written.data(), written.size()), 0);
}

TEST_F(BigBuilderTest, ExtendsAnArchiveTheToolsWrote) {
    const std::vector<Member> members = {{"one.fsh", "first"}, {"two.ini", std::string(33, 't')}};
    std::vector<VivMember> viv;
    for (const Member& m : members) viv.push_back({m.name, Bytes(m.data.begin(), m.data.end())});
    Bytes written;
    ASSERT_TRUE(BuildViv(viv, VivOptions{}, &written));
    // The copy has to be a block of the game heap, because the add takes it over and TearDown
    // frees whatever block is current. The vector's own memory could serve for neither.
    archive = MEM_alloc("BigFile", int32_t(written.size()), uint32_t(CLASS_LEVEL));
    ASSERT_NE(archive, nullptr);
    std::memcpy(archive, written.data(), written.size());
    add({"three.o", "third"}, 16);
    std::vector<Member> all = members;
    all.push_back({"three.o", "third"});
    expectReadable(all);
}

TEST_F(BigBuilderTest, NamesThatEndLikeATrailerKeepTheirEntry) {
    // The directory's last bytes would read "r0001.o": a letter and three digits.
    const std::vector<Member> members = {{"car0001.o", "car"}, {"ab", "x"}, {"tex9999.fsh", "tex"}, {"Z123abc", "z"}};
    std::vector<Member> added;
    for (const Member& m : members) {
        add(m, 16);
        added.push_back(m);
        // The check runs after each add because every new name is for a moment the last one in the
        // directory, where it could be taken for a trailer.
        SCOPED_TRACE(m.name);
        EXPECT_EQ(BIGFILE_version(archive, length()), 0) << "no trailer is seen";
        expectReadable(added);
    }
}

TEST_F(BigBuilderTest, RefusalsLeaveTheArchiveAsItWas) {
    add({"keep.fsh", "kept"}, 16);
    const std::vector<uint8_t> saved(bytes(), bytes() + length());
    {
        testsupport::WarningCapture warnings;
        const int32_t room = MEM_largestfree(CLASS_LEVEL);
        const char small[4] = {};
        // The size asked for is 64 bytes more than the largest free block, so the allocation
        // cannot succeed. The source has only four bytes, so the builder must give up before it
        // copies any data.
        EXPECT_EQ(QXSBIG_add(archive, "huge", uint32_t(room) + 64, small, 16), nullptr);
        EXPECT_TRUE(warnings.contains({"OUT OF MEMORY"}));
    }
    EXPECT_EQ(std::vector<uint8_t>(bytes(), bytes() + saved.size()), saved);
    EXPECT_EQ(QXSBIG_add(archive, nullptr, 0, nullptr, 16), nullptr) << "no name";
    EXPECT_EQ(QXSBIG_add(archive, "nodata", 4, nullptr, 16), nullptr) << "no data";
    expectReadable({{"keep.fsh", "kept"}});

    // A block whose directory does not hold together is no archive to extend.
    struct Bad {
        const char* why;
        uint32_t at, value;
    } bad[] = {{"count past the directory", 8, 9}, {"total past the block", 4, 1u << 20},
               {"directory past the total", 12, 4096}, {"file before the directory", 16, 4}};
    // The saved archive has one entry, a directory that ends at 16 + 8 + 9 = 33, its file at 48
    // and a total of 52. Each case overwrites one header word so that it contradicts the others,
    // such as a directory end of 4096 in an archive of 52 bytes.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.why);
        // A fresh copy for each case keeps it to a single wrong word.
        std::vector<uint8_t> broken = saved;
        WriteBigEndian(broken.data() + b.at, b.value, 4);
        void* block = MEM_alloc("BigFile", int32_t(broken.size()), uint32_t(CLASS_LEVEL));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, broken.data(), broken.size());
        testsupport::WarningCapture warnings;
        EXPECT_EQ(QXSBIG_add(block, "more", 1, "m", 16), nullptr);
        EXPECT_FALSE(warnings.empty());
        // A refused block is unchanged and still belongs to the caller, which is why the test
        // frees it here.
        EXPECT_EQ(std::memcmp(block, broken.data(), broken.size()), 0);
        MEM_free(block);
    }
}

}  // namespace
