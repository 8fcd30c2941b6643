// Disk cache: settings, copies written from a buffer and copied from the
// source folder, the lookup at open (and flag 0x40 that skips it), the copy
// after FILE_load, the limits, the database and what makes it invalid,
// interrupted copies, the queue and its thread, and the hooks' life cycle.
#include "nixa/fcache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nixa/cpu.h"
#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

// ------------------------------------------------------------------ gated back end

struct FcacheGate {
    // Guards both fields below. The condition variable is signalled when either of them changes,
    // so waiters have to test their own condition again.
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    // Reads that have entered gatedRead and not yet passed the gate. With the gate closed, a value
    // above zero means that a thread is held there.
    int blocked = 0;
};
FcacheGate gFcacheGate;

void setFcacheGate(bool closed) {
    std::lock_guard<std::mutex> lk(gFcacheGate.m);
    gFcacheGate.closed = closed;
    gFcacheGate.cv.notify_all();
}

int32_t gatedRead(FILEHANDLE f, void* buffer, int32_t count) {
    {
        // The lock covers only the wait and the count. It is released before the real read, so a
        // slow read cannot keep another thread from opening the gate.
        std::unique_lock<std::mutex> lk(gFcacheGate.m);
        gFcacheGate.blocked++;
        gFcacheGate.cv.notify_all();
        gFcacheGate.cv.wait(lk, [] { return !gFcacheGate.closed; });
        gFcacheGate.blocked--;
    }
    return FILEW32_read(f, buffer, count);
}

const FILEBACKEND kFcacheGated = [] {
    // The regular back end with one entry replaced; the other operations behave as usual.
    FILEBACKEND b = FILEW32_backend;
    b.read = gatedRead;
    return b;
}();

// Has the signature of a sync task, so it can run on a thread that is itself busy waiting in a
// shutdown.
uint32_t openGateTask(int32_t, int32_t) {
    setFcacheGate(false);
    return 0;
}

// ------------------------------------------------------------------ files

std::string fcachePattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    // The i >> 9 term keeps the data from simply repeating every 256 bytes, so a block copied to
    // the wrong place can be noticed. With seed 1, byte 0 is 101, byte 1 is 130 and byte 512 is
    // 102.
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 29 + seed * 101 + (i >> 9)) & 0xFF);
    return s;
}

using testsupport::FileExists;
using testsupport::WriteFile;

std::string contents(const std::string& path) {
    // A missing file yields a marker rather than an empty string, so a comparison can tell it from
    // a file that exists but is empty.
    return FileExists(path) ? testsupport::ReadFile(path) : std::string("<missing>");
}

uint32_t get32(const std::string& s, size_t at) {
    // Each byte goes through uint8_t first; where char is signed, a byte of 0x80 or more would
    // otherwise spread its sign bit over the upper bytes.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// A database as the cache writes it.
std::string makeDatabase(const std::vector<std::pair<std::string, uint8_t>>& entries, uint64_t total = 0,
                         uint32_t copied = 0, const std::string& copyName = "", uint16_t copyCrc = 0) {
    // The zero fill matters: it terminates the names, pads their 260-byte fields and leaves the
    // remaining bytes at the value the comparisons expect. Header fields are little-endian: size
    // at 0, version at 4, entry checksum at 8, count at 12, total size at 16, then the state of an
    // interrupted copy from 24 on.
    std::string db(FCACHE_HEADERSIZE + entries.size() * FCACHE_ENTRYSIZE, '\0');
    put32(db, 0, FCACHE_HEADERSIZE);
    put32(db, 4, FCACHE_VERSION);
    put32(db, 12, uint32_t(entries.size()));
    put32(db, 16, uint32_t(total));
    put32(db, 20, uint32_t(total >> 32));
    put32(db, 24, copied);
    memcpy(&db[28], copyName.data(), copyName.size());
    db[288] = char(copyCrc);
    db[289] = char(copyCrc >> 8);
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t at = FCACHE_HEADERSIZE + i * FCACHE_ENTRYSIZE;
        memcpy(&db[at], entries[i].first.data(), entries[i].first.size());
        // The flag follows the 260-byte name: 1 for a cached file, 0 for one that is only listed.
        db[at + 260] = char(entries[i].second);
    }
    // Computed last because it covers the finished entries. The header is outside the checksum, so
    // a test can alter a header field without having to recompute it.
    put32(db, 8, CRC_crc32(db.data() + FCACHE_HEADERSIZE, int32_t(entries.size() * FCACHE_ENTRYSIZE)));
    return db;
}

// Polls up to 5000 times with a short sleep between, then tests once more, so a condition met
// during the last sleep still counts. A thread that never delivers fails the test instead of
// hanging it.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        THREAD_sleep(2);
    }
    return done();
}

class FCache : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
    // What the cache says on the file channel.
    testsupport::DeviceCapture printed{0, PRINTCH_FILE};
    testsupport::TempDir scratch{"qrz_fcache"};
    std::string dir, cache, source;

    void SetUp() override {
        THREAD_init();
        setFcacheGate(false);
        FILESYS_setbackend(nullptr);
        scratch.enter();
        dir = scratch.path();
        // The folder is created as "Cache" while the settings below say "cache", so each test also
        // depends on the existing spelling being found and reused.
        ASSERT_EQ(mkdir("Cache", 0755), 0);
        ASSERT_EQ(mkdir("src", 0755), 0);
        ASSERT_EQ(mkdir("data", 0755), 0);
        cache = dir + "/Cache/";
        source = dir + "/src/";
        FILESYS_init(0, 0, 0);
        // A limit of 2 to the 40th bytes and no required free space keep the limits out of the way
        // of tests that are not about them.
        configure(dir + "/cache", source, 1ull << 40, 0);
    }
    void TearDown() override {
        // The gate opens first: a caching thread held in gatedRead could not finish, and the
        // shutdown waits for it. The cache then goes down before the file system it uses.
        setFcacheGate(false);
        FCACHE_shutdown();
        FILESYS_shutdown();
        FILESYS_setbackend(nullptr);
        // The settings outlive a shutdown, so a zeroed block is stored to keep this test's folders
        // from reaching the next one.
        FCACHESETTINGS none{};
        none.size = int32_t(sizeof none);
        FCACHE_setsettings(&none);
        ASSERT_TRUE(scratch.remove());
    }

    void configure(const std::string& cacheFolder, const std::string& sourceFolder, uint64_t maxSize,
                   uint64_t minFree) {
        FCACHESETTINGS s{};
        // The size tells the cache how much of the block is valid; fields beyond it are ignored.
        s.size = int32_t(sizeof s);
        snprintf(s.cachefolder, sizeof s.cachefolder, "%s", cacheFolder.c_str());
        snprintf(s.sourcefolder, sizeof s.sourcefolder, "%s", sourceFolder.c_str());
        s.maxcachesize = maxSize;
        s.minfreespace = minFree;
        FCACHE_setsettings(&s);
    }

    std::string database() { return contents(cache + "cache.dat"); }
};

// ------------------------------------------------------------------ settings, life cycle

TEST_F(FCache, SettingsAreNormalisedWhenSet) {
    struct Case {
        const char* cacheIn;
        const char* sourceIn;
        bool full;
        const char* cacheOut;
        const char* sourceOut;
    };
    // A drive letter becomes upper case, as does the first letter of the source folder. The cache
    // folder gains a backslash unless it already ends in either kind of slash, and an empty one
    // stays empty, so it still reads as not set.
    const Case cases[] = {
        {"c:\\games\\cache", "d:\\data", true, "C:\\games\\cache\\", "D:\\data"},
        {"/var/cache/qrz/", "cd/data", true, "/var/cache/qrz/", "Cd/data"},
        {"cache\\", "cd", false, "cache\\", "Src"},   // a short block leaves the source as it was
        {"", "x", true, "", "X"},
    };
    for (const Case& c : cases) {
        // Known values go in before each case, so a field that the case does not reach can be
        // recognised: the source reads "Src" and the free space 6.
        configure("start", "src", 5, 6);
        FCACHESETTINGS s{};
        // The short size ends where the source folder begins. The cache folder and the maximum
        // size lie before that point and are taken over, which is why 77 is expected in both kinds
        // of case.
        s.size = c.full ? int32_t(sizeof s) : int32_t(offsetof(FCACHESETTINGS, sourcefolder));
        snprintf(s.cachefolder, sizeof s.cachefolder, "%s", c.cacheIn);
        snprintf(s.sourcefolder, sizeof s.sourcefolder, "%s", c.sourceIn);
        s.maxcachesize = 77;
        FCACHE_setsettings(&s);
        FCACHESETTINGS out{};
        out.size = int32_t(sizeof out);
        FCACHE_getsettings(&out);
        EXPECT_STREQ(out.cachefolder, c.cacheOut) << c.cacheIn;
        EXPECT_STREQ(out.sourcefolder, c.sourceOut) << c.cacheIn;
        EXPECT_EQ(out.maxcachesize, 77u);
        EXPECT_EQ(out.minfreespace, c.full ? 0u : 6u);
        EXPECT_EQ(out.size, int32_t(sizeof out));
    }
    // A short block is filled only as far as it goes.
    FCACHESETTINGS part{};
    // The pattern shows which bytes were written. The size stops just before maxcachesize, so the
    // folder is filled in while that field keeps its 0x55 bytes.
    memset(&part, 0x55, sizeof part);
    part.size = int32_t(offsetof(FCACHESETTINGS, maxcachesize));
    FCACHE_getsettings(&part);
    EXPECT_STREQ(part.cachefolder, "");
    EXPECT_EQ(part.maxcachesize, 0x5555555555555555ull);
}

TEST_F(FCache, NothingIsCachedBeforeInitOrWithoutACacheFolder) {
    WriteFile("data/a.txt", "original");
    EXPECT_EQ(FCACHE_lookup("data\\a.txt"), 0);
    EXPECT_EQ(CacheDataFile("data\\a.txt", "x", 1, 200), 0);
    EXPECT_EQ(FILEW32_cachelookuphook.load(), nullptr);
    EXPECT_EQ(FILE_cachedatafilehook.load(), nullptr);
    // The second way to have no cache: init runs, but with an empty folder it must warn and leave
    // the hooks unset, so later calls still return 0.
    configure("", source, 1000, 0);
    FCACHE_init();
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"FCACHE_init - no cache folder set\n"});
    EXPECT_EQ(FILEW32_cachelookuphook.load(), nullptr);
    EXPECT_EQ(CacheDataFile("data\\a.txt", "x", 1, 200), 0);
    EXPECT_FALSE(FileExists(cache + "data"));
}

TEST_F(FCache, InitInstallsTheHooksAndShutdownOrExitTakesThemOut) {
    FCACHE_init();
    EXPECT_NE(FILEW32_cachelookuphook.load(), nullptr);
    EXPECT_NE(FILE_cachedatafilehook.load(), nullptr);
    FCACHE_shutdown();
    EXPECT_EQ(FILEW32_cachelookuphook.load(), nullptr);
    EXPECT_EQ(FILE_cachedatafilehook.load(), nullptr);
    FCACHE_init();
    EXPECT_EQ(CacheDataFile("data\\a.txt", "abc", 3, 200), 1);
    // The callbacks also take down threads and files, so both are initialised again below before
    // the cache can start a second time.
    SYS_runexitcallbacks();   // the file system goes down too
    EXPECT_EQ(FILEW32_cachelookuphook.load(), nullptr);
    EXPECT_EQ(FCACHE_lookup("data\\a.txt"), 0);
    THREAD_init();
    FILESYS_init(0, 0, 0);
    // The exit saved what changed.
    FCACHE_init();
    EXPECT_EQ(FCACHE_lookup("data\\a.txt"), 1);
}

// ------------------------------------------------------------------ copies from buffers and the lookup at open

TEST_F(FCache, ACopyIsServedAtOpenUnlessTheOpenSkipsTheCache) {
    WriteFile("data/a.txt", "original");
    FCACHE_init();
    // Discards what init printed, so the comparison below sees the text of the copy alone.
    printed.takeText();
    EXPECT_EQ(CacheDataFile("data\\A.TXT", "from the cache", 14, 200), 1);
    // The first open fails because the cache has no "data" folder yet; the copy is then written
    // all the same, so the folder has to be created in between.
    EXPECT_EQ(printed.takeText(), "Caching file data\\A.TXT... CacheDataFile - first open attempt failed on file " + dir +
                                 "/cache\\data\\A.TXT.\nCacheDataFile - Writing file data\\A.TXT to disk cache.\n");
    EXPECT_EQ(contents(cache + "data/A.TXT"), "from the cache");
    // Case, the kind of slash and a leading ".\" or "./" make no difference to a lookup. A leading
    // slash or a drive letter does, since the name then no longer means the same relative path.
    const struct {
        const char* name;
        int flag;
    } lookups[] = {
        {"data\\a.txt", 1}, {"DATA/A.txt", 1}, {".\\data\\a.txt", 1}, {"./data/a.txt", 1},
        {"data\\b.txt", 0}, {"\\data\\a.txt", 0}, {"/data/a.txt", 0}, {"c:data\\a.txt", 0},
    };
    for (auto& l : lookups) EXPECT_EQ(FCACHE_lookup(l.name), l.flag) << l.name;

    char buf[32] = {};
    FILEHANDLE f = 0;
    ASSERT_TRUE(FILE_open("data\\a.txt", FILEOPEN_READONLY, 100, &f));
    // At most 31 of the 32 zeroed bytes are filled, so the text stays terminated. The length alone
    // already tells the sources apart: 14 bytes from the cache, 8 from the original.
    EXPECT_EQ(FILE_read(f, 0, buf, 31, 100), 14);
    EXPECT_STREQ(buf, "from the cache");
    FILE_close(f, 100);
    memset(buf, 0, sizeof buf);
    ASSERT_TRUE(FILE_open("data\\a.txt", FILEOPEN_READONLY | FILEOPEN_NOCACHE, 100, &f));
    EXPECT_EQ(FILE_read(f, 0, buf, 31, 100), 8);
    EXPECT_STREQ(buf, "original");
    FILE_close(f, 100);

    // A file that is already cached counts as success, but the new bytes are not written: the
    // first copy stays.
    EXPECT_EQ(CacheDataFile("data\\a.txt", "again", 5, 200), 1);
    EXPECT_EQ(printed.takeText(), "Caching file data\\a.txt... Already cached.\n");
    EXPECT_EQ(contents(cache + "data/A.TXT"), "from the cache");
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(FCache, LoadingWithTheCopyFlagCachesTheFile) {
    const std::string bytes = fcachePattern(20000, 1);
    WriteFile("data/b.bin", bytes);
    WriteFile("data/c.bin", "plain");
    FCACHE_init();
    int32_t size = 0;
    // Loading without the flag comes first, to show that a load by itself puts nothing in the
    // cache.
    void* plain = FILE_loadsize("data\\c.bin", &size, 0);
    ASSERT_NE(plain, nullptr);
    FILESYS_free(plain);
    EXPECT_EQ(FCACHE_lookup("data\\c.bin"), 0);
    // The copy is written from inside the load's atomic section.
    void* loaded = FILE_loadsize("data\\b.bin", &size, FILEMEM_CACHECOPY);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(size, 20000);
    FILESYS_free(loaded);
    EXPECT_EQ(FCACHE_lookup("data\\b.bin"), 1);
    EXPECT_EQ(contents(cache + "data/b.bin"), bytes);
}

TEST_F(FCache, NamesThatWouldLeaveTheCacheFolderAreRefused) {
    FCACHE_init();
    // The names climb out with "..", start at a root, name a drive or are empty. The second goes
    // down one folder and up two, so it ends outside although it begins inside.
    const char* names[] = {"..\\outside.txt", "data\\..\\..\\outside.txt", "/tmp/abs.txt", "\\abs.txt", "c:\\x.txt", ""};
    for (const char* n : names) EXPECT_EQ(CacheDataFile(n, "x", 1, 200), 0) << n;
    EXPECT_FALSE(FileExists(dir + "/outside.txt"));
    EXPECT_FALSE(FileExists("outside.txt"));
    // Copies from the source folder must apply the same rule as copies from a buffer.
    EXPECT_EQ(FCACHE_cachefilestream("..\\src\\x", 200), 0);
}

TEST_F(FCache, TheLimitsKeepTheCacheSmall) {
    struct Case {
        uint64_t maxSize, minFree;
        std::vector<int32_t> sizes;
        std::vector<int> cached;
    };
    // The new total must stay strictly below the maximum. In the second case 50 fits, 60 would
    // make 110 and is refused, and 49 makes 99, which shows that a refused file adds nothing to
    // the total.
    const Case cases[] = {
        {100, 0, {200}, {0}},
        {100, 0, {50, 60, 49}, {1, 0, 1}},   // 50 + 49 stays below 100
        {100, 0, {100}, {0}},                // not even equal
        {1ull << 40, ~0ull - 1, {10}, {0}},  // the disk must keep its free space
    };
    for (const Case& c : cases) {
        configure(dir + "/cache", source, c.maxSize, c.minFree);
        FCACHE_init();
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // The maximum size is part of the name, so the first and second cases, which share a
            // maximum, rely on the folder being emptied between them.
            std::string name = "data\\f" + std::to_string(i) + "_" + std::to_string(c.maxSize) + ".bin";
            std::string bytes = fcachePattern(size_t(c.sizes[i]), unsigned(i));
            EXPECT_EQ(CacheDataFile(name.c_str(), bytes.data(), c.sizes[i], 200), c.cached[i]) << name;
            EXPECT_EQ(FCACHE_lookup(name.c_str()), c.cached[i]) << name;
            EXPECT_EQ(FileExists(cache + "data/f" + std::to_string(i) + "_" + std::to_string(c.maxSize) + ".bin"),
                      c.cached[i] == 1)
                << name;
        }
        // The shutdown comes before the emptying because it may write the database; a file left
        // behind would carry its total into the next case.
        FCACHE_shutdown();
        ASSERT_TRUE(testsupport::EmptyFolder(cache));
    }
}

// ------------------------------------------------------------------ the database

TEST_F(FCache, TheDatabaseIsSavedSortedAndReloaded) {
    FCACHE_init();
    EXPECT_EQ(CacheDataFile("zeta.bin", "zz", 2, 200), 1);
    EXPECT_EQ(CacheDataFile("Alpha\\one.bin", "aaaa", 4, 200), 1);
    EXPECT_EQ(CacheDataFile("beta.bin", "bbb", 3, 200), 1);
    FCACHE_shutdown();
    const std::string db = database();
    ASSERT_EQ(db.size(), size_t(FCACHE_HEADERSIZE + 3 * FCACHE_ENTRYSIZE));
    // The whole file is compared byte for byte. The entries were added as zeta, Alpha, beta and
    // must come out sorted, with a total of 2 + 4 + 3 = 9 bytes.
    EXPECT_EQ(db, makeDatabase({{"Alpha\\one.bin", 1}, {"beta.bin", 1}, {"zeta.bin", 1}}, 9));
    FCACHE_init();
    EXPECT_EQ(FCACHE_lookup("ALPHA/ONE.BIN"), 1);
    EXPECT_EQ(FCACHE_lookup("zeta.bin"), 1);
    EXPECT_EQ(FCACHE_lookup("gamma.bin"), 0);
    // Unchanged: not written again.
    ASSERT_EQ(unlink((cache + "cache.dat").c_str()), 0);
    FCACHE_shutdown();
    EXPECT_FALSE(FileExists(cache + "cache.dat"));
}

TEST_F(FCache, ADamagedDatabaseIsDiscarded) {
    const std::string good = makeDatabase({{"a.bin", 1}, {"b.bin", 1}}, 10);
    struct Case {
        const char* what;
        std::function<std::string()> make;
        int found;
    };
    // The first row proves that the base file loads, so a miss in another row comes from its
    // damage. The last two rows are built with a correct checksum, so it cannot be what rejects
    // them; in the last, 260 characters fill the name field and leave no room for a terminator.
    const Case cases[] = {
        {"valid", [&] { return good; }, 1},
        {"header size", [&] { std::string d = good; put32(d, 0, 295); return d; }, 0},
        {"version", [&] { std::string d = good; put32(d, 4, 2); return d; }, 0},
        {"entry crc", [&] { std::string d = good; d[FCACHE_HEADERSIZE + 1] ^= 1; return d; }, 0},
        {"count past the end", [&] { std::string d = good; put32(d, 12, 3); return d; }, 0},
        {"cut short", [&] { return good.substr(0, good.size() - 1); }, 0},
        {"header only", [&] { return good.substr(0, 100); }, 0},
        {"unsorted", [&] { return makeDatabase({{"b.bin", 1}, {"a.bin", 1}}); }, 0},
        {"unterminated name", [&] { return makeDatabase({{std::string(260, 'n'), 1}, {"a.bin", 1}}); }, 0},
    };
    for (const Case& c : cases) {
        WriteFile(cache + "cache.dat", c.make());
        FCACHE_init();
        EXPECT_EQ(FCACHE_lookup("a.bin"), c.found) << c.what;
        FCACHE_shutdown();
    }
    // A damaged database is an expected condition and is dropped without a warning.
    EXPECT_TRUE(warnings.take().empty());
}

// ------------------------------------------------------------------ copies from the source folder

TEST_F(FCache, StreamCopiesComeFromTheSourceFolder) {
    ASSERT_EQ(mkdir("src/Tracks", 0755), 0);
    const std::string bytes = fcachePattern(30000, 2);
    WriteFile("src/Tracks/T1.dat", bytes);
    FCACHE_init();
    // The source file is found although its spelling differs, and the copy takes the spelling of
    // the request.
    EXPECT_EQ(FCACHE_cachefilestream("tracks\\t1.dat", 200), 1);
    EXPECT_EQ(contents(cache + "tracks/t1.dat"), bytes);
    // The data is collected in this temporary file, which must be gone once the copy has its final
    // name.
    EXPECT_FALSE(FileExists(cache + "C_TMP00_.DAT"));
    EXPECT_EQ(FCACHE_lookup("TRACKS\\T1.DAT"), 1);
    EXPECT_EQ(FCACHE_cachefilestream("tracks\\none.dat", 200), 0);
    EXPECT_EQ(FCACHE_lookup("tracks\\none.dat"), 0);
    // Without a buffer CacheDataFile copies from the source too.
    WriteFile("src/small.txt", "small");
    EXPECT_EQ(CacheDataFile("small.txt", nullptr, 0, 200), 1);
    EXPECT_EQ(contents(cache + "small.txt"), "small");
}

TEST_F(FCache, AnInterruptedCopyResumesWhenItsBytesCheckOut) {
    const std::string now = fcachePattern(30000, 3);
    const std::string before = fcachePattern(30000, 4);   // what the source held when the copy stopped
    WriteFile("src/song.str", now);
    const uint32_t copied = 16384;
    // The temporary file holds the old contents while the source holds new ones, so the result
    // shows where the copy started: old bytes at the front mean that it resumed.
    const std::string kept = before.substr(0, copied);
    // Uses the same seed as the cache, or the recorded checksum would not match and no case could
    // resume.
    const uint16_t crc = CRC_crc16(kept.data(), int32_t(kept.size()), uint16_t(FCACHE_CRCSEED));
    struct Case {
        const char* what;
        std::string record;
        std::string temp;
        uint16_t crc;
        bool resumed;
    };
    // A resume needs the recorded name, ignoring case, the exact length of the temporary file and
    // its checksum. Each of the last three rows breaks one of these, and the copy must then start
    // again from the first byte.
    const Case cases[] = {
        {"checks out", "song.str", kept, crc, true},
        {"name in another case", "SONG.STR", kept, crc, true},
        {"bad crc", "song.str", kept, uint16_t(crc ^ 1), false},
        {"temp file length", "song.str", kept + "x", crc, false},
        {"another file", "other.str", kept, crc, false},
    };
    for (const Case& c : cases) {
        WriteFile(cache + "cache.dat", makeDatabase({}, 0, copied, c.record, c.crc));
        WriteFile(cache + "C_TMP00_.DAT", c.temp);
        FCACHE_init();
        EXPECT_EQ(CacheDataFile("song.str", nullptr, 0, 200), 1) << c.what;
        // When resumed, the first 16384 bytes are the old ones and the rest comes from the source;
        // otherwise the whole file is the source's.
        EXPECT_EQ(contents(cache + "song.str"), c.resumed ? kept + now.substr(copied) : now) << c.what;
        FCACHE_shutdown();
        // Finished: nothing is left to resume.
        EXPECT_EQ(database().substr(24, 8), std::string(8, '\0')) << c.what;
        ASSERT_TRUE(testsupport::EmptyFolder(cache));
    }
}

TEST_F(FCache, ShutdownStopsACopyInProgressAndItResumesLater) {
    WriteFile("src/big.bin", fcachePattern(50000, 5));
    FILESYS_setbackend(&kFcacheGated);
    FCACHE_init();
    // Closed only after init, so that reads made during the start are not held on this thread.
    setFcacheGate(true);
    FCACHENAME name{};
    snprintf(name.name, sizeof name.name, "big.bin");
    name.priority = 5;
    name.fileoppriority = 200;
    FCACHE_queuefiles(&name, 1);
    // The caching thread must be inside a read before the shutdown begins; otherwise it might stop
    // before it has copied anything.
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> lk(gFcacheGate.m);
        return gFcacheGate.blocked > 0;
    }));
    // The gate opens only once shutdown waits (and polls) on this thread.
    ASSERT_EQ(SYNCTASK_add(openGateTask, 1, 0), 0);
    FCACHE_shutdown();
    SYNCTASK_remove(openGateTask);
    const std::string db = database();
    ASSERT_GE(db.size(), size_t(FCACHE_HEADERSIZE));
    const uint32_t copied = get32(db, 24);
    // The held read completes and its 8192 bytes are kept, then the copy notices the shutdown and
    // stops before the next block.
    EXPECT_EQ(copied, 8192u);
    EXPECT_STREQ(db.c_str() + 28, "big.bin");
    EXPECT_FALSE(FileExists(cache + "big.bin"));
    // The source changes meanwhile: the resumed copy keeps the bytes it had.
    const std::string changed = fcachePattern(50000, 6);
    WriteFile("src/big.bin", changed);
    FILESYS_setbackend(nullptr);
    FCACHE_init();
    EXPECT_EQ(CacheDataFile("big.bin", nullptr, 0, 200), 1);
    // The first 8192 bytes come from the old source and the rest from the changed one, so the
    // second run continued the copy instead of starting over.
    EXPECT_EQ(contents(cache + "big.bin"), fcachePattern(50000, 5).substr(0, copied) + changed.substr(copied));
}

// ------------------------------------------------------------------ the queue and the caching thread

TEST_F(FCache, QueuedFilesAreCopiedByTheCachingThread) {
    WriteFile("src/one.bin", fcachePattern(9000, 7));
    WriteFile("src/two.bin", fcachePattern(100, 8));
    WriteFile(cache + "present.bin", "already here");
    FCACHE_init();
    printed.takeText();
    FCACHENAME names[4] = {};
    const char* list[] = {"one.bin", "two.bin", "present.bin", "missing.bin"};
    for (int i = 0; i < 4; ++i) {
        snprintf(names[i].name, sizeof names[i].name, "%s", list[i]);
        // Falling priorities from 10 to 7 follow the order of the list.
        names[i].priority = 10 - i;
        names[i].fileoppriority = 200;
    }
    FCACHE_queuefiles(names, 4);
    // Already in the folder: only the database catches up, at once.
    EXPECT_EQ(FCACHE_lookup("present.bin"), 1);
    EXPECT_NE(printed.takeText().find("Already in cache, updating database.\n"), std::string::npos);
    ASSERT_TRUE(waitFor([] { return FCACHE_lookup("one.bin") && FCACHE_lookup("two.bin"); }));
    EXPECT_EQ(contents(cache + "one.bin"), fcachePattern(9000, 7));
    EXPECT_EQ(contents(cache + "two.bin"), fcachePattern(100, 8));
    EXPECT_EQ(contents(cache + "present.bin"), "already here");
    FCACHE_shutdown();
    EXPECT_EQ(FCACHE_lookup("missing.bin"), 0);
    // The thread saved its work: sizes included.
    EXPECT_EQ(get32(database(), 16), 9000u + 100u + 12u);
}

TEST_F(FCache, AListFileQueuesTheNamesWorthCaching) {
    WriteFile("src/x.bin", fcachePattern(3000, 9));
    WriteFile("src/y.bin", "y");
    WriteFile(cache + "present.bin", "p");
    // The lines mix both kinds of line end and include a blank line, one that does not parse and
    // one with an empty name; these are skipped without ending the list.
    WriteFile("cache.lst", "3,0,x.bin\r\n1,0,y.bin\r\ngarbage line\r\n5,2,present.bin\n\n7,1,\n4,4,x.bin\n");
    FCACHE_init();
    // x.bin is queued twice (the thread copies it once); y.bin's priority is too low.
    EXPECT_EQ(FCACHE_queuelist("cache.lst"), 2);
    EXPECT_EQ(FCACHE_lookup("present.bin"), 1);
    ASSERT_TRUE(waitFor([] { return FCACHE_lookup("x.bin") == 1; }));
    EXPECT_EQ(contents(cache + "x.bin"), fcachePattern(3000, 9));
    EXPECT_EQ(FCACHE_lookup("y.bin"), 0);
    EXPECT_EQ(FCACHE_queuelist("no such list"), 0);
}

// ------------------------------------------------------------------ helpers

TEST_F(FCache, MakepathCreatesFoldersReusingExistingSpellings) {
    ASSERT_EQ(mkdir("Level", 0755), 0);
    // Both kinds of slash separate folders. The last part has no slash after it, so it is taken as
    // a file name and not created.
    FCACHE_makepath("level\\Sub\\deeper/file.txt");
    EXPECT_TRUE(FileExists("Level/Sub/deeper"));
    EXPECT_FALSE(FileExists("Level/Sub/deeper/file.txt"));
    // Tells a reused folder from a second one only where the file system distinguishes case.
    EXPECT_FALSE(FileExists("level"));
    // The trailing slash makes "SUB" a folder too; it must be matched to the existing "Sub" rather
    // than created beside it.
    FCACHE_makepath("LEVEL\\SUB\\");   // all there already
    EXPECT_FALSE(FileExists("Level/SUB"));
}

TEST_F(FCache, NotefileEntersFilesFoundInTheCacheFolder) {
    WriteFile(cache + "found.bin", "12345");
    FCACHE_init();
    EXPECT_TRUE(FCACHE_notefile("found.bin"));
    EXPECT_FALSE(FCACHE_notefile("absent.bin"));
    EXPECT_EQ(FCACHE_lookup("found.bin"), 1);
    EXPECT_EQ(FCACHE_lookup("absent.bin"), 0);
    FCACHEENTRY* e = FCACHE_addentry("pending.bin");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flag, 0);
    EXPECT_EQ(FCACHE_lookup("pending.bin"), 0);   // listed, not cached
    // Adding a name that is already listed, in whatever case, returns the existing entry, so there
    // is no duplicate.
    EXPECT_EQ(FCACHE_addentry("PENDING.BIN"), e);
    FCACHE_savedatabase();
    // A listed entry that is not cached is saved as well, with flag 0, and adds nothing to the
    // total of 5.
    EXPECT_EQ(database(), makeDatabase({{"found.bin", 1}, {"pending.bin", 0}}, 5));
}

// ------------------------------------------------------------------ the cache beside other threads

// Opens run the lookup hook on the device thread while the cache comes and
// goes: the hook and the database lock stay safe to use throughout.
TEST_F(FCache, OpensRaceStartAndShutdownSafely) {
    WriteFile("data/a.txt", "on disk");
    FCACHE_init();
    // This copy goes into the saved database, so each later start serves the file again and the
    // opener can meet both contents.
    ASSERT_EQ(CacheDataFile("data\\a.txt", "cached", 6, 200), 1);
    FCACHE_shutdown();
    std::atomic<bool> stop{false};
    // The opener thread only counts; the results are checked on the main thread after the join.
    std::atomic<int> opens{0}, bad{0};
    std::thread opener([&] {
        while (!stop.load()) {
            FILEHANDLE f = 0;
            if (!FILE_open("data\\a.txt", FILEOPEN_READONLY, 100, &f)) {
                bad++;
                continue;
            }
            char buf[8] = {};
            const int32_t n = FILE_read(f, 0, buf, 7, 100);
            const std::string got(buf, size_t(n > 0 ? n : 0));
            // Either text is correct, depending on when the open fell; anything else means a
            // failed or mixed read.
            if (got != "on disk" && got != "cached") bad++;
            FILE_close(f, 100);
            opens++;
        }
    });
    for (int i = 0; i < 30; ++i) {
        FCACHE_init();
        // Two more opens are awaited because the first to be counted may have begun before the
        // start. The second begins after it, so each round has an open while the cache is up.
        const int before = opens.load();
        while (opens.load() < before + 2) THREAD_sleep(0);
        FCACHE_shutdown();
        EXPECT_EQ(FCACHE_lookup("data\\a.txt"), 0) << "after shutdown";
    }
    stop = true;
    opener.join();
    EXPECT_GT(opens.load(), 30);
    EXPECT_EQ(bad.load(), 0);
}

// The death test matches what the child process writes to stderr, so printed messages have to be
// sent there.
void toStderr(int, const char* text) { fputs(text, stderr); }
// Leaves proof in the output that the exit callbacks ran to this point and did not hang.
void sayExitCallbacksRan() { fputs("exit callbacks ran\n", stderr); }

// Refuses the caching thread's copy buffers with a warning.
void* warnOnCopyBuffers(const char* tag, int32_t size, uint32_t) {
    if (strcmp(tag, "FCACHE copy") == 0) PRINT_warning("test allocator - no %s\n", tag);
    // If the warning returns, the allocation still goes ahead. A request of zero asks for one
    // byte, since malloc(0) may return null, which would look like a failed allocation.
    return malloc(size_t(size > 0 ? size : 1));
}

using FCacheDeathTest = FCache;

// A warning on the caching thread reaches the default fatal hook there: the
// cache's shutdown, run by the exit callbacks on that very thread, must not
// wait for it. The process ends with the fatal code.
TEST_F(FCacheDeathTest, AFatalErrorOnTheCachingThreadEndsTheProcess) {
    // In this style the child runs the test program afresh instead of continuing from a fork,
    // which would be unreliable with other threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile("src/one.bin", fcachePattern(100, 1));
    // The child's main thread only sleeps in an endless loop, so the process can end solely
    // through the caching thread. That thread asks for its copy buffer, the allocator warns, and
    // the message hook turns the warning into a fatal error with exit code 1. A shutdown that
    // waited for its own thread would hang here.
    EXPECT_EXIT(
        {
            PRINT_messagehook = PRINT_fatal;
            PRINT_setdevice(PRINTDEV_CONSOLE, "console", toStderr);
            PRINT_enabledevice(PRINTDEV_CONSOLE, true);
            SYS_atexit(sayExitCallbacksRan);
            FILESYS_setallocator(warnOnCopyBuffers, nullptr);
            FCACHE_init();
            FCACHENAME name = {};
            snprintf(name.name, sizeof name.name, "one.bin");
            name.priority = 5;
            name.fileoppriority = 200;
            FCACHE_queuefiles(&name, 1);
            for (;;) THREAD_sleep(100);
        },
        ::testing::ExitedWithCode(1), "ERROR: test allocator - no FCACHE copy.*exit callbacks ran");
}

}  // namespace
