// Synchronous file API: transfers in pieces, whole-file loads and saves with
// their quiet and plain forms, archive directories, the disk-cache hook and
// game paths in any case.
#include "nixa/file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nixa/filesys.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "tests/nixa/TestBackends.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace testbackends;

// Checks the synchronous file calls against real files in a scratch folder, looking at what the
// caller gets back as well as how the work was carried out. The fixture puts a size-tracking
// allocator under the file system, starts it for each test and, after shutdown, expects all blocks
// to be given back. Tests that look at the traffic underneath install this recording back end and
// read gRec, which keeps transfers, opens, closes and events. It has to be installed in the test
// body, because SetUp resets the back end to null.
const FILEBACKEND kRecording = RecordingBackend();

// ------------------------------------------------------------------ allocator with sizes

std::mutex gAllocMutex;
// Blocks handed out and not yet freed, with the size that was asked for. It is touched under
// gAllocMutex, and TearDown expects it empty, so a leak in a call under test shows as a leftover
// entry.
std::map<void*, int32_t> gLive;
// Allocations with this tag and memory flags fail (the name copies of file
// operations carry the name as tag too, but flags 0x100).
const char* gFailTag = nullptr;
// Compared while gFailTag is set. SetUp resets the tag alone, so a value left here by an earlier
// test has no effect.
uint32_t gFailFlags = 0;

// Like a pool allocator, it has no empty blocks to give.
void* sizedAlloc(const char* tag, int32_t size, uint32_t flags) {
    // The injected failure needs both tag text and flags to match: with "big.bin" and 5 set, the
    // data block fails while the name copy "big.bin" with 0x100 goes through.
    if (size <= 0 || (gFailTag && tag && !strcmp(tag, gFailTag) && flags == gFailFlags)) return nullptr;
    void* p = malloc(size_t(size));
    std::lock_guard<std::mutex> lk(gAllocMutex);
    gLive[p] = size;
    return p;
}

int sizedFree(void* p) {
    {
        std::lock_guard<std::mutex> lk(gAllocMutex);
        // The entry has to go before the block does: once free() has run, malloc may give the same
        // address to another thread, and a late erase would remove that thread's new entry.
        gLive.erase(p);
    }
    free(p);
    return 1;
}

// Gives the size asked of sizedAlloc, not the room malloc really reserved, so that tests can
// compare it exactly. A block that is not held gives -1.
int32_t allocatedSize(void* p) {
    std::lock_guard<std::mutex> lk(gAllocMutex);
    auto it = gLive.find(p);
    return it == gLive.end() ? -1 : it->second;
}

// ------------------------------------------------------------------ helpers

std::string filePattern(size_t n, int seed = 1) {
    // Bytes depend on position and seed alone, so a test can rebuild the expected content instead
    // of keeping it. With seed 1 the first ones are 3, 19 and 34, from (0 + 7) >> 1, (31 + 7) >> 1
    // and (62 + 7) >> 1.
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + size_t(seed) * 7) >> 1);
    return s;
}

// A "BIGF" archive whose directory (header included) is exactly dirSize
// bytes, made of one-byte members; the last name is stretched to fit.
std::string archiveWithDirectory(uint32_t dirSize) {
    std::vector<std::string> names;
    // The header takes 16 bytes: the four letters and three 4-byte numbers.
    uint32_t used = 16;
    // An ordinary entry takes 49 bytes: two 4-byte numbers, a 40-character name and its
    // terminator. Stopping at 98 or fewer leaves more than 49 bytes, enough for a last entry. For
    // dirSize 300 the rest goes 284, 235, 186, 137, 88, which makes four ordinary members.
    while (dirSize - used > 2 * (8 + 40 + 1)) {
        names.push_back("member" + std::string(34, char('a' + names.size() % 26)));
        used += 8 + 40 + 1;
    }
    // The 9 is the last entry's two numbers and terminator; with 88 bytes left the name gets 79
    // characters. Callers must ask for at least 25 bytes, or the unsigned subtraction wraps.
    names.push_back(std::string(dirSize - used - 9, 'z'));
    std::string dir;
    uint32_t offset = dirSize;
    for (auto& n : names) {
        // Members hold one byte each, so their offsets go up by one, starting right behind the
        // directory.
        dir += be32(offset++) + be32(1) + n + '\0';
    }
    std::string data(names.size(), 'D');
    // After the letters come the size of the whole archive, the member count and the directory
    // size.
    return "BIGF" + be32(dirSize + uint32_t(data.size())) + be32(uint32_t(names.size())) + be32(dirSize) + dir + data;
}

// Gives each test a scratch folder as current directory and a newly started file system. Tests
// read warnings with take(), which also empties the capture for the next check.
class File : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
    testsupport::TempDir scratch{"qrz_file"};

    void SetUp() override {
        gRec.clear();
        gFailTag = nullptr;
        // Installed before FILESYS_init and removed after FILESYS_shutdown, so that blocks are
        // freed by the partner of the function that made them.
        FILESYS_setallocator(sizedAlloc, sizedFree);
        FILESYS_setbackend(nullptr);
        scratch.enter();
        FILESYS_init(0, 0, 0);
    }
    void TearDown() override {
        // Shutdown comes before the leak check, because blocks the file system itself still holds
        // are given back there.
        FILESYS_shutdown();
        FILESYS_setbackend(nullptr);
        {
            std::lock_guard<std::mutex> lk(gAllocMutex);
            EXPECT_TRUE(gLive.empty()) << gLive.size() << " blocks still held";
            // Plain free() and not FILESYS_free: that would lead to sizedFree, which locks
            // gAllocMutex, and this scope already holds it.
            for (auto& kv : gLive) free(kv.first);
            gLive.clear();
        }
        FILESYS_setallocator(nullptr, nullptr);
        ASSERT_TRUE(scratch.remove());
    }
};

// ------------------------------------------------------------------ blocking operations

TEST_F(File, OpenReadWriteClose) {
    FILEHANDLE f = 0;
    ASSERT_TRUE(FILE_open("a.bin", FILEOPEN_CREATE | FILEOPEN_TRUNCATE, 100, &f));
    // Handles of open files are negative; 0 means no file.
    EXPECT_LT(f, 0);
    EXPECT_EQ(FILE_write(f, 0, "hello world", 11, 100), 11);
    EXPECT_EQ(FILE_write(f, 6, "WORLD", 5, 100), 5);
    EXPECT_EQ(FILE_getsize(f, 100), 11);
    char buf[16] = {};
    // Asks for 16 bytes where 11 exist. The short read leaves the rest of buf zero, which ends the
    // string compared next.
    EXPECT_EQ(FILE_read(f, 0, buf, 16, 100), 11);
    EXPECT_STREQ(buf, "hello WORLD");
    EXPECT_TRUE(FILE_setsize(f, 5, 100));
    EXPECT_EQ(FILE_getsize(f, 100), 5);
    EXPECT_TRUE(FILE_close(f, 100));
    EXPECT_FALSE(FILE_close(f, 100));  // already closed
    EXPECT_EQ(ReadFile("a.bin"), "hello");

    // A value other than 0 makes it visible that the failed open writes 0.
    f = 99;
    EXPECT_FALSE(FILE_open("missing.bin", FILEOPEN_READONLY, 100, &f));
    EXPECT_EQ(f, 0);
    EXPECT_TRUE(FILE_exists("a.bin"));
    EXPECT_TRUE(FILE_existsat("A.BIN", 5));
    EXPECT_FALSE(FILE_exists("missing.bin"));
    EXPECT_TRUE(FILE_delete("a.bin", 100));
    EXPECT_FALSE(FILE_delete("a.bin", 100));
    EXPECT_FALSE(FILE_exists("a.bin"));
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(File, TransfersMoveInPiecesOfAtMost8192Bytes) {
    WriteFile("ten.bin", filePattern(10000));
    FILESYS_setbackend(&kRecording);
    struct Case {
        int32_t offset;
        int32_t size;
        int32_t moved;
        // What the back end saw, one pair for each piece: bytes asked for, bytes moved.
        std::vector<std::pair<int32_t, int32_t>> pieces;
    };
    // For 20000 bytes of a 10000-byte file the second piece still asks for 8192, gets 1808, and
    // the short count ends the transfer. When exactly 10000 are wanted it asks for 1808 and no
    // further piece looks for the end. Size 0 does not reach the back end at all, while a read
    // starting at the end of the file does and moves nothing.
    const Case cases[] = {
        {0, 20000, 10000, {{8192, 8192}, {8192, 1808}}},
        {0, 10000, 10000, {{8192, 8192}, {1808, 1808}}},
        {5000, 20000, 5000, {{8192, 5000}}},
        {0, 8192, 8192, {{8192, 8192}}},
        {0, 0, 0, {}},
        {10000, 100, 0, {{100, 0}}},
    };
    FILEHANDLE f = 0;
    ASSERT_TRUE(FILE_open("ten.bin", FILEOPEN_READONLY, 100, &f));
    std::string expect = filePattern(10000);
    for (const Case& c : cases) {
        gRec.clear();
        // One byte more than asked, so that the buffer is not empty in the case with size 0.
        std::vector<char> buf(size_t(c.size) + 1, 0);
        EXPECT_EQ(FILE_read(f, c.offset, buf.data(), c.size, 100), c.moved) << c.offset << "+" << c.size;
        EXPECT_EQ(gRec.reads, c.pieces) << c.offset << "+" << c.size;
        EXPECT_EQ(std::string(buf.data(), size_t(c.moved)), expect.substr(size_t(c.offset), size_t(c.moved)));
    }
    FILE_close(f, 100);

    gRec.clear();
    ASSERT_TRUE(FILE_open("out.bin", FILEOPEN_CREATE | FILEOPEN_TRUNCATE, 100, &f));
    std::string data = filePattern(20000, 3);
    EXPECT_EQ(FILE_write(f, 0, data.data(), 20000, 100), 20000);
    // 20000 bytes split into 8192 + 8192 + 3616.
    EXPECT_EQ(gRec.writes, (std::vector<std::pair<int32_t, int32_t>>{{8192, 8192}, {8192, 8192}, {3616, 3616}}));
    FILE_close(f, 100);
    EXPECT_EQ(ReadFile("out.bin"), data);
}

TEST_F(File, AFailedPieceEndsTheTransfer) {
    char buf[100];
    // A bad handle gives 0 moved bytes, the same as a read at the end of a file, so the count
    // alone does not tell the two apart.
    EXPECT_EQ(FILE_read(0, 0, buf, 100, 100), 0);
    EXPECT_EQ(FILE_read(-3, 0, buf, 100, 100), 0);
    EXPECT_EQ(FILE_write(-3, 0, buf, 100, 100), 0);
    FILEHANDLE f = 0;
    WriteFile("ro.bin", "abc");
    ASSERT_TRUE(FILE_open("ro.bin", FILEOPEN_READONLY, 100, &f));
    // The handle is read-only, so the first piece fails and the file on disk keeps its bytes.
    EXPECT_EQ(FILE_write(f, 0, buf, 100, 100), 0);
    FILE_close(f, 100);
    EXPECT_EQ(ReadFile("ro.bin"), "abc");
}

// ------------------------------------------------------------------ whole files

TEST_F(File, SavedFilesLoadBackWhole) {
    // The sizes sit around the edge of an 8192-byte piece: none, one below, exact, one above, and
    // several pieces. 100000 is twelve full pieces and 1696 bytes.
    const int32_t sizes[] = {0, 1, 8191, 8192, 8193, 20000, 100000};
    for (int32_t size : sizes) {
        std::string name = "whole" + std::to_string(size) + ".bin";
        std::string data = filePattern(size_t(size), size);
        ASSERT_TRUE(FILE_save(name.c_str(), data.data(), size)) << size;
        EXPECT_EQ(ReadFile(name), data) << size;
        EXPECT_EQ(FILE_size(name.c_str()), size);
        // Starts at -1 so that size 0 has to be written, too.
        int32_t got = -1;
        void* buf = FILE_loadsize(name.c_str(), &got, 0);
        ASSERT_NE(buf, nullptr) << size;
        EXPECT_EQ(got, size);
        EXPECT_EQ(std::string(static_cast<char*>(buf), size_t(got)), data);
        // A loaded buffer belongs to the caller and goes back through FILESYS_free; otherwise
        // TearDown counts it as held.
        FILESYS_free(buf);
        buf = FILE_load(name.c_str(), 0);
        EXPECT_NE(buf, nullptr);
        FILESYS_free(buf);
    }
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(File, SavingNothingLeavesAnEmptyFile) {
    WriteFile("old.bin", "previous contents");
    // A save replaces the old contents, so saving nothing empties an existing file. Null data is
    // accepted as long as the size is 0.
    EXPECT_TRUE(FILE_save("old.bin", nullptr, 0));
    EXPECT_TRUE(FILE_savequiet("new.bin", "", 0));
    struct stat st;
    ASSERT_EQ(stat("old.bin", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(stat("new.bin", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_FALSE(FILE_save("neg.bin", "x", -1));
    EXPECT_FALSE(FILE_save("null.bin", nullptr, 4));
    EXPECT_FALSE(FILE_save("nofolder\\x.bin", "x", 1));
    // neg.bin and null.bin are not in the list: bad arguments are refused without leaving an empty
    // file behind.
    EXPECT_EQ(testsupport::ListFolder("."), (std::set<std::string>{"old.bin", "new.bin"}));
}

TEST_F(File, MissingFilesAreReportedOnlyByThePlainForms) {
    char buf[16];
    const char* array[] = {"missing.bin"};
    void* out[1];
    struct Case {
        const char* what;
        std::function<bool()> call;  // true when the result says "nothing"
        // Null when the call has to stay silent.
        const char* warning;
    };
    // FILE_loadmany is the odd one out: it has a quiet twin, but is silent about a missing file
    // itself and tells it through its result and the null entry.
    const Case cases[] = {
        {"size", [] { return FILE_size("missing.bin") == 0; }, "FILE_size - unable to open file missing.bin\n"},
        {"sizequiet", [] { return FILE_sizequiet("missing.bin") == 0; }, nullptr},
        {"load", [] { return FILE_load("missing.bin", 0) == nullptr; }, "FILE_load - unable to open file missing.bin\n"},
        {"loadquiet", [] { return FILE_loadquiet("missing.bin", 0) == nullptr; }, nullptr},
        {"loadsize",
         [] {
             // Starts at 5 to show that a failed load sets the size to 0. The warning of this form
             // carries the name FILE_load.
             int32_t s = 5;
             return FILE_loadsize("missing.bin", &s, 0) == nullptr && s == 0;
         },
         "FILE_load - unable to open file missing.bin\n"},
        {"loadsizequiet",
         [] {
             int32_t s = 5;
             return FILE_loadsizequiet("missing.bin", &s, 0) == nullptr && s == 0;
         },
         nullptr},
        {"loadinto", [&] { return FILE_loadinto("missing.bin", buf, 0) == 0; },
         "FILE_loadinto - unable to open file missing.bin\n"},
        {"loadintoquiet", [&] { return FILE_loadintoquiet("missing.bin", buf, 0) == 0; }, nullptr},
        {"loadbigdir", [] { return FILE_loadbigdir("missing.bin", 0) == nullptr; },
         "FILE_loadbigdir - unable to open file missing.bin\n"},
        {"loadbigdirquiet", [] { return FILE_loadbigdirquiet("missing.bin", 0) == nullptr; }, nullptr},
        {"loadmany", [&] { return !FILE_loadmany(1, array, out, 0) && out[0] == nullptr; }, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.call()) << c.what;
        // Taken once for each case, so that a warning cannot count for the next one.
        auto w = warnings.take();
        if (c.warning) {
            EXPECT_EQ(w, std::vector<std::string>{c.warning}) << c.what;
        } else {
            EXPECT_TRUE(w.empty()) << c.what;
        }
    }
}

TEST_F(File, ALoadWithoutMemoryClosesTheFile) {
    WriteFile("big.bin", filePattern(5000));
    FILESYS_setbackend(&kRecording);
    // The open must still succeed, so the failure is aimed at the data block alone, which is asked
    // for with the flags given to FILE_load.
    gFailTag = "big.bin";
    gFailFlags = 5;
    EXPECT_EQ(FILE_load("big.bin", 5), nullptr);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"FILE_load - unable to reserve memory for file big.bin\n"});
    EXPECT_EQ(gRec.opens, 1);
    EXPECT_EQ(gRec.closes, 1);
    // Memory is reserved before the first read, so nothing was transferred when the load gave up.
    EXPECT_TRUE(gRec.reads.empty());
    EXPECT_EQ(FILE_loadquiet("big.bin", 5), nullptr);
    EXPECT_TRUE(warnings.take().empty());
    EXPECT_EQ(gRec.closes, 2);
}

TEST_F(File, AnEmptyFileLoadsAsAnEmptyBuffer) {
    WriteFile("empty.bin", "");
    int32_t size = -1;
    void* buf = FILE_loadsize("empty.bin", &size, 0);
    // A non-null buffer tells an empty file from a failed load. sizedAlloc gives nothing for 0
    // bytes, so the load has to ask for more than the file's size.
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, 0);
    FILESYS_free(buf);
}

TEST_F(File, LoadIntoStopsAtTheMaximum) {
    WriteFile("data.bin", filePattern(30000));
    // Pairs of maximum and expected count. A maximum of 0 or -1 sets no limit; otherwise the
    // smaller of maximum and file size counts, so 50000 gives 30000. With 8193 the limit falls one
    // byte into the second piece.
    const std::pair<int32_t, int32_t> cases[] = {{0, 30000}, {-1, 30000}, {100, 100}, {8193, 8193}, {50000, 30000}};
    for (auto [maximum, expected] : cases) {
        std::vector<char> buf(30001, 0);
        EXPECT_EQ(FILE_loadinto("DATA.BIN", buf.data(), maximum), expected) << maximum;
        EXPECT_EQ(std::string(buf.data(), size_t(expected)), filePattern(30000).substr(0, size_t(expected)));
        // The first byte behind the expected data is still zero, so nothing was written past the
        // limit.
        EXPECT_EQ(buf[size_t(expected)], 0) << maximum;
    }
}

TEST_F(File, LoadManyLoadsEveryFileItCan) {
    WriteFile("one.bin", "1");
    WriteFile("two.bin", "22");
    const char* all[] = {"one.bin", "two.bin"};
    void* out[2] = {};
    EXPECT_TRUE(FILE_loadmany(2, all, out, 0));
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(out[1]), 2), "22");
    FILESYS_free(out[0]);
    FILESYS_free(out[1]);

    // A missing file in the middle does not stop the later ones. The result is false, yet the
    // buffers that did load are the caller's to free.
    const char* some[] = {"one.bin", "none.bin", "two.bin"};
    void* out3[3] = {};
    EXPECT_FALSE(FILE_loadmanyquiet(3, some, out3, 0));
    EXPECT_NE(out3[0], nullptr);
    EXPECT_EQ(out3[1], nullptr);
    EXPECT_NE(out3[2], nullptr);
    FILESYS_free(out3[0]);
    FILESYS_free(out3[2]);
    // A count of 0 is a failure, not an empty success.
    EXPECT_FALSE(FILE_loadmany(0, all, out, 0));
    EXPECT_TRUE(warnings.take().empty());
}

// ------------------------------------------------------------------ archive directories

TEST_F(File, LoadBigDirReturnsTheHeaderAndTheWholeDirectory) {
    struct Case {
        uint32_t dirSize;
        int32_t allocated;
    };
    // A directory of 300 bytes still comes in a block of 2704, while one of 5000 gets a block of
    // exactly its size.
    const Case cases[] = {{5000, 5000}, {2704, 2704}, {300, 2704}};
    for (const Case& c : cases) {
        std::string archive = archiveWithDirectory(c.dirSize);
        WriteFile("Pack.viv", archive);
        void* buf = FILE_loadbigdir("pack.VIV", 0);
        ASSERT_NE(buf, nullptr) << c.dirSize;
        EXPECT_EQ(allocatedSize(buf), c.allocated) << c.dirSize;
        // What follows the directory in a larger block is not compared.
        EXPECT_EQ(std::string(static_cast<char*>(buf), c.dirSize), archive.substr(0, c.dirSize));
        FILESYS_free(buf);
    }
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(File, LoadBigDirRefusesWhatIsNoArchiveOrIsCutShort) {
    WriteFile("text.viv", "just some text, no archive at all");
    // Even the plain form is silent about a file that is no archive.
    EXPECT_EQ(FILE_loadbigdir("text.viv", 0), nullptr);
    EXPECT_TRUE(warnings.take().empty());

    std::string archive = archiveWithDirectory(5000);
    // Both cuts end inside the 5000-byte directory, one above and one below the 2704-byte block
    // seen in the test above.
    const std::pair<const char*, size_t> cut[] = {{"cut3000.viv", 3000}, {"cut2000.viv", 2000}};
    for (auto [name, keep] : cut) {
        WriteFile(name, archive.substr(0, keep));
        EXPECT_EQ(FILE_loadbigdirquiet(name, 0), nullptr) << name;
        EXPECT_TRUE(warnings.take().empty());
        EXPECT_EQ(FILE_loadbigdir(name, 0), nullptr) << name;
        EXPECT_EQ(warnings.take(), std::vector<std::string>{std::string("FILE_loadbigdir - archive directory of ") +
                                                           name + " is cut short\n"});
    }
}

// ------------------------------------------------------------------ game paths

TEST_F(File, GamePathsInAnyCaseReachTheSameFile) {
    ASSERT_EQ(mkdir("Mixed", 0755), 0);
    WriteFile("Mixed/Existing.TXT", "here");
    EXPECT_EQ(FILE_size("mixed\\existing.txt"), 4);
    // Asked before the file exists: a miss that was remembered would show after the save.
    EXPECT_FALSE(FILE_exists("mixed\\newfile.dat"));

    // The folder is matched in any case, but the new file keeps the spelling it was saved with.
    ASSERT_TRUE(FILE_save("MIXED\\NewFile.Dat", "fresh", 5));
    EXPECT_EQ(testsupport::ListFolder("Mixed"), (std::set<std::string>{"Existing.TXT", "NewFile.Dat"}));
    EXPECT_TRUE(FILE_exists("mixed\\newfile.DAT"));
    EXPECT_EQ(FILE_size("mixed/NEWFILE.dat"), 5);
    char buf[8] = {};
    EXPECT_EQ(FILE_loadinto(".\\Mixed\\NEWFILE.DAT", buf, 0), 5);
    EXPECT_STREQ(buf, "fresh");

    EXPECT_TRUE(FILE_delete("MIXED\\NEWFILE.DAT", 100));
    EXPECT_EQ(testsupport::ListFolder("Mixed"), (std::set<std::string>{"Existing.TXT"}));
    // Saved again at once in another spelling: the old one must not come back.
    ASSERT_TRUE(FILE_save("mixed\\NEWFILE.DAT", "again", 5));
    EXPECT_EQ(testsupport::ListFolder("Mixed"), (std::set<std::string>{"Existing.TXT", "NEWFILE.DAT"}));
    EXPECT_TRUE(FILE_delete("Mixed\\NewFile.Dat", 100));
    EXPECT_FALSE(FILE_exists("mixed\\newfile.dat"));
    EXPECT_EQ(FILE_sizequiet("Mixed\\NewFile.Dat"), 0);
    EXPECT_TRUE(warnings.take().empty());
}

// ------------------------------------------------------------------ disk-cache hook

struct CacheCall {
    // Copied as a string, because the hook is given just a pointer.
    std::string name;
    // Kept to compare the address; the bytes are not read through it.
    const void* buffer;
    int32_t size;
    int32_t priority;
};
std::vector<CacheCall> gCacheCalls;

int recordCache(const char* name, const void* buffer, int32_t size, int32_t priority) {
    gCacheCalls.push_back({name, buffer, size, priority});
    return 1;
}

TEST_F(File, ACacheCopyIsAskedForOnlyWhenWantedAndUseful) {
    WriteFile("disk.bin", "on disk");
    std::string member = "in archive";
    // The directory ends at 32: 16 for the header, 8 for the entry's two numbers and 8 for
    // "mem.bin" with its terminator. The member's data starts there. The archive size is left 0,
    // and the archive opens all the same.
    std::string dirPart = "BIGF" + be32(0) + be32(1) + be32(16 + 8 + 8);
    std::string archive = dirPart + be32(32) + be32(uint32_t(member.size())) + "mem.bin" + '\0' + member;
    WriteFile("pack.viv", archive);
    int32_t id = 0;
    ASSERT_TRUE(FILE_openbigfile("pack.viv", 0, 100, &id));

    FILE_cachedatafilehook = recordCache;
    struct Case {
        const char* name;
        uint32_t flags;
        bool cached;
    };
    // Without FILEMEM_CACHECOPY the hook stays unused. The extra bit 1 keeps archive members out
    // but lets a file on disk through.
    const Case cases[] = {
        {"disk.bin", 0, false},
        {"disk.bin", FILEMEM_CACHECOPY, true},
        {"disk.bin", FILEMEM_CACHECOPY | 1, true},
        {"mem.bin", FILEMEM_CACHECOPY, true},
        {"mem.bin", FILEMEM_CACHECOPY | 1, false},  // a member has no disk file of its own
    };
    for (const Case& c : cases) {
        gCacheCalls.clear();
        int32_t size = 0;
        void* buf = FILE_loadsize(c.name, &size, c.flags);
        ASSERT_NE(buf, nullptr) << c.name;
        ASSERT_EQ(gCacheCalls.size(), c.cached ? 1u : 0u) << c.name << " " << c.flags;
        if (c.cached) {
            EXPECT_EQ(gCacheCalls[0].name, c.name);
            // The hook gets the very buffer the caller receives and later frees, so a hook that
            // wants to keep the bytes has to copy them.
            EXPECT_EQ(gCacheCalls[0].buffer, buf);
            EXPECT_EQ(gCacheCalls[0].size, size);
            EXPECT_EQ(gCacheCalls[0].priority, 200);
        }
        FILESYS_free(buf);
    }
    // The hook is global and would otherwise be called by the loads of later tests.
    FILE_cachedatafilehook = nullptr;
    EXPECT_TRUE(FILE_closebigfile(id, 100));
}

// ------------------------------------------------------------------ atomic sections

intptr_t loadInside(int32_t, void* arg) { return reinterpret_cast<intptr_t>(FILE_load(static_cast<const char*>(arg), 0)); }

TEST_F(File, AWholeFileLoadInsideAMoreUrgentSectionIsRefused) {
    WriteFile("x.bin", "x");
    // A whole-file load runs its own section at priority 100. Lower numbers are more urgent, so
    // within a section at 50 it is refused, and the null buffer comes back as 0.
    EXPECT_EQ(FILESYS_atomic(loadInside, 0, 50, const_cast<char*>("x.bin")), 0);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{
                                  "FILESYS_atomic - CALLED AT PRIORITY (100) LOWER THAN CURRENT DEVICE PRIORITY (50).\n"});
    // An equal priority is allowed, so the same load works in a section at 100.
    void* buf = reinterpret_cast<void*>(FILESYS_atomic(loadInside, 0, 100, const_cast<char*>("x.bin")));
    EXPECT_NE(buf, nullptr);
    FILESYS_free(buf);
}

std::atomic<uint32_t> gBackground{0};
void backgroundDone(uint32_t handle, int32_t, void*) {
    // Completing from the callback gives the operation back without anybody waiting for its
    // handle.
    FILESYS_completeop(handle);
    gRec.event("background");
}
void queueBackground() {
    // Streaming work arriving while the load runs.
    gBackground = FILE_syncasync(0, 150, nullptr);
    FILESYS_callbackop(gBackground, backgroundDone);
}
bool backgroundSeen(void*) {
    // The callback may add its event on another thread while this condition is polled.
    std::lock_guard<std::mutex> lk(gRec.m);
    for (const std::string& e : gRec.events)
        if (e == "background") return true;
    return false;
}

TEST_F(File, BackgroundWorkWaitsForAWholeFileLoad) {
    WriteFile("level.dat", filePattern(40000));
    FILESYS_setbackend(&kRecording);
    // Queued during the first of several reads, so a load that gave way between pieces would show
    // "background" among them.
    gRec.onFirstRead = queueBackground;
    void* buf = FILE_load("level.dat", 0);
    ASSERT_NE(buf, nullptr);
    FILESYS_free(buf);
    // FILE_load can return before the background callback has run.
    FILESYS_waituntil(0, backgroundSeen, nullptr);
    // 40000 bytes take five reads: four of 8192 and one of 7232.
    std::vector<std::string> expected(5, "read");
    expected.push_back("close");
    expected.push_back("background");
    EXPECT_EQ(gRec.events, expected);
}

std::atomic<int> gTaskRuns{0};
uint32_t countTask(int32_t, int32_t) {
    gTaskRuns++;
    return 0;
}

TEST_F(File, LoadsOnTheMainThreadKeepPeriodicTasksRunning) {
    // 65536 bytes make eight pieces, and the delay set below holds up each read, so the load lasts
    // long enough for the task to run.
    WriteFile("slow.bin", filePattern(65536));
    FILESYS_setbackend(&kRecording);
    gRec.readDelayMs = 3;
    gTaskRuns = 0;
    SYNCTASK_add(countTask, -1, 0);
    void* buf = FILE_load("slow.bin", 0);
    // Removed before the assertion, so that a failed load does not leave the task registered.
    SYNCTASK_remove(countTask);
    ASSERT_NE(buf, nullptr);
    FILESYS_free(buf);
    // How often the task runs depends on timing; it matters that it ran at all.
    EXPECT_GT(gTaskRuns.load(), 0);
}

}  // namespace
