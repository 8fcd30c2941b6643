// Disk back end: open-file slots, memory files, pieces and cancelling, and
// game paths (backslashes, any letter case) against a real folder.
#include "nixa/disk.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/nixa/TestBackends.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using testbackends::IsMapped;
using testsupport::AgeFile;
using testsupport::FileExists;
using testsupport::FileSizeLimit;
using testsupport::FileStamp;
using testsupport::ListFolder;
using testsupport::ReadFile;
using testsupport::StampOf;
using testsupport::WriteFile;

// Fixture that gives every test its own slot table and its own temporary working folder. Relative
// names therefore mean the same file to the FILEW32 calls and to the plain system calls the tests
// use to prepare and check results.
class Disk : public ::testing::Test {
protected:
    // Eight slots are few enough for a test to fill the table. Handles run from -1 to -8, so
    // -(kSlots + 1) is the first value past the end.
    static constexpr int32_t kSlots = 8;
    // The test owns the memory that holds the slots. As a fixture member it outlives TearDown, so
    // it is still there when FILEW32_shutdown runs.
    std::vector<uint8_t> table;
    testsupport::TempDir scratch{"qrz_disk"};

    void SetUp() override {
        // The table starts out filled with a nonzero byte, so FILEW32_init has to set up every
        // slot itself and cannot lean on zeroed memory.
        table.assign(size_t(FILEW32_tablesize(kSlots)), 0xCD);
        FILEW32_init(kSlots, table.data());
        scratch.enter();
        // Cached folder listings could otherwise carry over from the previous test, where the same
        // relative names stood for another folder. This comes after the new folder has been
        // entered.
        FILEW32_forgetlistings();
    }
    void TearDown() override {
        // Several tests end with handles still open, so the back end is shut down before the
        // folder under those files is removed.
        FILEW32_shutdown();
        ASSERT_TRUE(scratch.remove());
    }
    // Uses EXPECT, so a failed open is recorded and the test goes on with whatever handle the call
    // left. That is usually 0, which later calls refuse with EBADF.
    FILEHANDLE openOrFail(const char* name, uint32_t flags) {
        FILEHANDLE h = 0;
        EXPECT_EQ(FILEW32_open(name, flags, &h), 1) << name;
        return h;
    }
};

// ------------------------------------------------------------------ handles

TEST_F(Disk, HandlesAreComplementedSlotNumbersAndBadHandlesAreRefused) {
    WriteFile("a.bin", "abc");
    FILEHANDLE first = openOrFail("a.bin", FILEOPEN_READONLY);
    FILEHANDLE second = openOrFail("a.bin", FILEOPEN_READONLY);
    // A handle is ~slot: slot 0 gives -1 and slot 1 gives -2. Zero can therefore stand for "no
    // handle".
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -2);
    EXPECT_EQ(FILEW32_close(first), 1);
    // The freed slot is the first one again.
    EXPECT_EQ(openOrFail("a.bin", FILEOPEN_READONLY), -1);

    char buf[4];
    // 0, 1 and 5 are not negative, -9 is ~8 and so one past the last slot, and -5 is ~4, a slot in
    // range with nothing open in it.
    const FILEHANDLE bad[] = {0, 1, 5, -(kSlots + 1), -5 /* free slot */};
    for (FILEHANDLE h : bad) {
        // Cleared on each turn, so the EBADF below must come from this read and not from the
        // handle tried before.
        FILEW32_setlasterror(0);
        EXPECT_EQ(FILEW32_read(h, buf, 1), 0) << h;
        EXPECT_EQ(FILEW32_getlasterror(), uint32_t(EBADF)) << h;
        EXPECT_EQ(FILEW32_seek(h, 0), 0) << h;
        EXPECT_EQ(FILEW32_close(h), 0) << h;
    }
    // A good call clears the error left by a bad one.
    EXPECT_EQ(FILEW32_seek(first, 0), 1);
    // The variable first was closed above, but its value -1 was handed out again by the reopening,
    // so the seek reached an open file.
    EXPECT_EQ(FILEW32_getlasterror(), 0u);
}

TEST_F(Disk, AFullTableRefusesTheNextOpen) {
    WriteFile("a.bin", "abc");
    std::vector<FILEHANDLE> open;
    // Opening one file repeatedly takes a new slot each time; handles to the same file are not
    // shared.
    for (int i = 0; i < kSlots; ++i) open.push_back(openOrFail("a.bin", FILEOPEN_READONLY));
    // Starts at a value that is no handle, to show that a refused open writes 0 over it.
    FILEHANDLE h = 123;
    EXPECT_EQ(FILEW32_open("a.bin", FILEOPEN_READONLY, &h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(EMFILE));
    for (FILEHANDLE f : open) EXPECT_EQ(FILEW32_close(f), 1);
}

TEST_F(Disk, AMissingFileLeavesItsErrorAndFreesTheSlot) {
    FILEHANDLE h = 7;
    EXPECT_EQ(FILEW32_open("nothing.here", FILEOPEN_READONLY, &h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(ENOENT));
    WriteFile("a.bin", "x");
    // Getting -1 proves that the failed open did not keep slot 0.
    EXPECT_EQ(openOrFail("a.bin", FILEOPEN_READONLY), -1);
}

TEST_F(Disk, AFolderIsNotAFile) {
    ASSERT_EQ(mkdir("Sub", 0755), 0);
    FILEHANDLE h = 0;
    // The lower-case name still finds "Sub", which is why the error is EISDIR and not ENOENT.
    EXPECT_EQ(FILEW32_open("sub", FILEOPEN_READONLY, &h), 0);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(EISDIR));
    EXPECT_EQ(openOrFail("a.bin", FILEOPEN_CREATE), -1);  // the slot was given back
}

// ------------------------------------------------------------------ open flags

TEST_F(Disk, CreationFlagsFollowTheirTable) {
    // One row of the flag table: the flags, whether the file exists beforehand, whether the open
    // succeeds, and what the file holds afterwards.
    struct Case {
        uint32_t flags;
        bool existing;
        bool opens;
        const char* contentAfter;  // null: no file afterwards
    };
    const Case cases[] = {
        {FILEOPEN_CREATE | FILEOPEN_TRUNCATE, true, true, ""},   // replace
        {FILEOPEN_CREATE | FILEOPEN_TRUNCATE, false, true, ""},  // create
        {FILEOPEN_CREATE, true, false, "old"},                   // new only
        {FILEOPEN_CREATE, false, true, ""},
        {FILEOPEN_TRUNCATE, true, true, ""},                     // existing only, emptied
        {FILEOPEN_TRUNCATE, false, false, nullptr},
        {0, true, true, "old"},                                  // existing, untouched
        {0, false, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row gets a file name of its own, so what one case leaves on disk cannot decide the
        // next.
        std::string name = "case" + std::to_string(n++) + ".bin";
        if (c.existing) WriteFile(name, "old");
        FILEHANDLE h = 0;
        int r = FILEW32_open(name.c_str(), c.flags, &h);
        EXPECT_EQ(r == 1, c.opens) << name;
        // The handle must agree with the result: nonzero after a successful open, zero after a
        // refused one.
        EXPECT_EQ(h != 0, c.opens) << name;
        if (h) {
            EXPECT_EQ(FILEW32_close(h), 1);
        }
        if (c.contentAfter) {
            EXPECT_EQ(ReadFile(name), c.contentAfter) << name;
        } else {
            EXPECT_FALSE(FileExists(name)) << name;
        }
    }
}

// A write through a read-only view would fault in the copy: every read-only
// handle refuses it with the file system's error instead.
TEST_F(Disk, ReadOnlyHandlesAndViewsCannotWrite) {
    WriteFile("a.bin", "abcdefgh");
    FILEHANDLE view = openOrFail("a.bin", FILEOPEN_READONLY | FILEOPEN_MAP);
    ASSERT_NE(FILEW32_mappedaddress(view), nullptr);
    uint8_t memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    FILEHANDLE inView = 0, inMemory = 0;
    // Covers four bytes from offset 2 of the view, "cdef". It is a memory file whose bytes lie in
    // a read-only mapping, so it must refuse writes as the mapping does.
    ASSERT_EQ(FILEW32_openmemory(static_cast<uint8_t*>(FILEW32_mappedaddress(view)) + 2, 4, 0, &inView), 1);
    ASSERT_EQ(FILEW32_openmemory(memory, 8, 0, &inMemory), 1);
    const struct {
        const char* what;
        FILEHANDLE h;
    } cases[] = {
        {"read-only file", openOrFail("a.bin", FILEOPEN_READONLY)},
        {"read-only mapped file", view},
        {"memory file in a read-only view", inView},
        {"memory file", inMemory},
    };
    for (const auto& c : cases) {
        // Moving off the start first makes a wrongly advanced position visible: after the refused
        // write, tell must still say 1.
        EXPECT_EQ(FILEW32_seek(c.h, 1), 1) << c.what;
        EXPECT_EQ(FILEW32_write(c.h, "zz", 2), 0) << c.what;
        EXPECT_EQ(FILEW32_getlasterror(), uint32_t(EBADF)) << c.what;
        EXPECT_EQ(FILEW32_tell(c.h), 1) << c.what;
        char back[2] = {};
        EXPECT_EQ(FILEW32_read(c.h, back, 2), 2) << c.what;
        // From position 1 the files give "bc", the part of the view gives "de" and the plain
        // memory gives the bytes 2 and 3. A "zz" would mean the refused write got through.
        EXPECT_NE(std::string(back, 2), "zz") << c.what;
    }
    // The view's own handle is closed before the memory file inside it, which is allowed because
    // the view stays until its last user closes.
    for (const auto& c : cases) EXPECT_EQ(FILEW32_close(c.h), 1) << c.what;
    EXPECT_EQ(ReadFile("a.bin"), "abcdefgh");
    EXPECT_EQ(memory[1], 2);
}

// ------------------------------------------------------------------ positions, reads and writes

TEST_F(Disk, SeekIsClampedToTheFile) {
    WriteFile("a.bin", std::string(100, 'x'));
    FILEHANDLE h = openOrFail("a.bin", FILEOPEN_READONLY);
    // Pairs of asked and resulting position in a file of 100 bytes: -5 becomes 0, while 101 and 1
    // << 30 both become 100. The seek itself reports success in each case.
    const std::pair<int32_t, int32_t> cases[] = {{-5, 0}, {0, 0}, {40, 40}, {100, 100}, {101, 100}, {1 << 30, 100}};
    for (auto [asked, got] : cases) {
        EXPECT_EQ(FILEW32_seek(h, asked), 1);
        EXPECT_EQ(FILEW32_tell(h), got) << asked;
        char buf[4];
        // Up to position 96 four whole bytes remain. At 100 the expected count is 100 - 100 = 0,
        // and reading there is not an error.
        EXPECT_EQ(FILEW32_read(h, buf, 4), got <= 96 ? 4 : 100 - got) << asked;
        EXPECT_EQ(FILEW32_getlasterror(), 0u) << asked;
    }
    FILEW32_close(h);
}

TEST_F(Disk, ReadsStopAtTheEnd) {
    WriteFile("a.bin", "0123456789");
    FILEHANDLE h = openOrFail("a.bin", FILEOPEN_READONLY);
    char buf[32] = {};
    EXPECT_EQ(FILEW32_seek(h, 6), 1);
    // Ten bytes are asked for at position 6 of 10, so only 4 are moved. A short count is the sign
    // of the end, with no error set.
    EXPECT_EQ(FILEW32_read(h, buf, 10), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(FILEW32_read(h, buf, 10), 0);  // at the end
    EXPECT_EQ(FILEW32_getlasterror(), 0u);
    EXPECT_EQ(FILEW32_tell(h), 10);
    FILEW32_close(h);
}

TEST_F(Disk, ADiskFileGrowsWhenWrittenPastItsEnd) {
    FILEHANDLE h = openOrFail("w.bin", FILEOPEN_CREATE | FILEOPEN_TRUNCATE);
    std::string data(70000, 0);
    // Multiplying by 7 runs through all 256 byte values before repeating, so bytes that are lost
    // or shifted by a little show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    EXPECT_EQ(FILEW32_write(h, data.data(), int32_t(data.size())), int32_t(data.size()));
    // The write starts two bytes before the end: "AB" replaces the last two bytes and "CD" extends
    // the file, giving 69998 + 4 = 70002.
    EXPECT_EQ(FILEW32_seek(h, 69998), 1);
    EXPECT_EQ(FILEW32_write(h, "ABCD", 4), 4);
    int32_t size = 0;
    uint32_t flags = 0;
    EXPECT_EQ(FILEW32_getinfo(h, &flags, &size), 1);
    EXPECT_EQ(size, 70002);
    EXPECT_EQ(FILEW32_close(h), 1);
    std::string back = ReadFile("w.bin");
    EXPECT_EQ(back.substr(0, 69998), data.substr(0, 69998));
    EXPECT_EQ(back.substr(69998), "ABCD");
}

TEST_F(Disk, SetSizeGivesTheFileExactlyThatSize) {
    WriteFile("a.bin", std::string(50, 'q'));
    // Flags of 0 open an existing file for writing and keep its content.
    FILEHANDLE h = openOrFail("a.bin", 0);
    EXPECT_EQ(FILEW32_setsize(h, 20), 1);
    // Nothing has moved the handle since it was opened, so a position of 20 shows that setsize
    // leaves it at the new end.
    EXPECT_EQ(FILEW32_tell(h), 20);
    EXPECT_EQ(FILEW32_setsize(h, 80), 1);
    FILEW32_close(h);
    std::string back = ReadFile("a.bin");
    EXPECT_EQ(back.size(), 80u);
    EXPECT_EQ(back.substr(0, 20), std::string(20, 'q'));
    // Growing from 20 to 80 adds 60 zero bytes. The 'q' bytes cut off by the first call must not
    // come back.
    EXPECT_EQ(back.substr(20), std::string(60, '\0'));
}

TEST_F(Disk, SizesMadeThroughAnotherHandleAreSeen) {
    WriteFile("a.bin", "abc");
    FILEHANDLE reader = openOrFail("a.bin", FILEOPEN_READONLY);
    FILEHANDLE writer = openOrFail("a.bin", 0);
    // The writer moves to the end of the three bytes first, so its four bytes are added after
    // "abc" and the file becomes 7 long.
    FILEW32_seek(writer, 3);
    EXPECT_EQ(FILEW32_write(writer, "defg", 4), 4);
    int32_t size = 0;
    // The reader was opened when the file held 3 bytes. A size remembered from the opening would
    // still say 3, so it has to be taken afresh. Either output pointer may be null when that value
    // is not wanted.
    EXPECT_EQ(FILEW32_getinfo(reader, nullptr, &size), 1);
    EXPECT_EQ(size, 7);
    FILEW32_close(reader);
    FILEW32_close(writer);
}

// ------------------------------------------------------------------ mapping and memory files

TEST_F(Disk, AMappedFileReadsFromItsViewAndCannotGrow) {
    WriteFile("m.bin", "mapped bytes");
    // Without FILEOPEN_READONLY the view can be written as well as read.
    FILEHANDLE h = openOrFail("m.bin", FILEOPEN_MAP);
    const char* view = static_cast<const char*>(FILEW32_mappedaddress(h));
    ASSERT_NE(view, nullptr);
    // The length is given because the view holds just the file's 12 bytes, with no terminator
    // after them.
    EXPECT_EQ(std::string(view, 12), "mapped bytes");
    uint32_t flags = 0;
    EXPECT_EQ(FILEW32_getinfo(h, &flags, nullptr), 1);
    EXPECT_TRUE(flags & FILEOPEN_MAP);
    // A mapped disk file has an address like a memory file, but does not count as one.
    EXPECT_FALSE(FILEW32_ismemoryfile(h));
    FILEW32_seek(h, 7);
    // At position 7 of 12 only 5 bytes fit, so "BYTES" is written and "+MORE" is dropped. The
    // return value is the only sign of the cut.
    EXPECT_EQ(FILEW32_write(h, "BYTES+MORE", 10), 5);  // cut at the size
    int32_t size = 0;
    FILEW32_getinfo(h, nullptr, &size);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(FILEW32_close(h), 1);
    // What was written through the mapped handle has reached the file on disk.
    EXPECT_EQ(ReadFile("m.bin"), "mapped BYTES");
}

TEST_F(Disk, AnEmptyFileCannotBeMappedButStaysOpen) {
    WriteFile("e.bin", "");
    FILEHANDLE h = 0;
    // The one case here where the call returns 0 and still gives a handle: the open worked and the
    // mapping did not. A caller must look at the handle as well as the result, and still has to
    // close it.
    EXPECT_EQ(FILEW32_open("e.bin", FILEOPEN_READONLY | FILEOPEN_MAP, &h), 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(FILEW32_mappedaddress(h), nullptr);
    // Starts with all low bits set, so the FILEOPEN_MAP test passes only if getinfo really writes
    // the flags.
    uint32_t flags = 0xFF;
    EXPECT_EQ(FILEW32_getinfo(h, &flags, nullptr), 1);
    EXPECT_FALSE(flags & FILEOPEN_MAP);
    EXPECT_EQ(FILEW32_close(h), 1);
}

TEST_F(Disk, AMemoryFileReadsLikeADiskFile) {
    WriteFile("a.bin", "x");
    // Takes slot 0, so the memory file below gets -2. This shows that disk and memory files draw
    // their slots from one table.
    FILEHANDLE first = openOrFail("a.bin", FILEOPEN_READONLY);
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(i);
    FILEHANDLE h = 0;
    // The third argument is the drive number that FILEW32_handledrive gives back for this handle.
    EXPECT_EQ(FILEW32_openmemory(data, 100, 3, &h), 1);
    EXPECT_EQ(h, -2);
    EXPECT_TRUE(FILEW32_ismemoryfile(h));
    EXPECT_EQ(FILEW32_handledrive(h), 3);
    // The address is the caller's own array, not a copy, so the array has to stay alive until the
    // handle is closed.
    EXPECT_EQ(FILEW32_mappedaddress(h), data);
    uint8_t out[200] = {};
    EXPECT_EQ(FILEW32_seek(h, 90), 1);
    // From position 90 only 10 of the 50 bytes asked for are left, with values 90 to 99.
    EXPECT_EQ(FILEW32_read(h, out, 50), 10);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(out[9], 99);
    EXPECT_EQ(FILEW32_read(h, out, 10), 0);
    int32_t size = 0;
    FILEW32_getinfo(h, nullptr, &size);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(FILEW32_close(h), 1);
    EXPECT_EQ(FILEW32_close(first), 1);
}

// A member of a mapped archive reads from the archive's view: the view stays
// until both are closed, whichever goes first.
TEST_F(Disk, AMemoryFileInAViewKeepsTheViewUntilItCloses) {
    WriteFile("arch.bin", "HEADmember-bytes");
    const std::string path = scratch / "arch.bin";
    // Runs the same steps for both closing orders. The first pass must free everything, or the
    // fixed handle numbers in the second would not match.
    for (bool archiveFirst : {true, false}) {
        FILEHANDLE archive = openOrFail("arch.bin", FILEOPEN_READONLY | FILEOPEN_MAP);
        auto* view = static_cast<uint8_t*>(FILEW32_mappedaddress(archive));
        ASSERT_NE(view, nullptr);
        FILEHANDLE member = 0;
        // The member starts after the 4 bytes of "HEAD" and is 12 long. It is tied to the archive
        // only by its address lying inside the archive's view.
        ASSERT_EQ(FILEW32_openmemory(view + 4, 12, 0, &member), 1);
        EXPECT_EQ(member, -2);
        EXPECT_TRUE(IsMapped(path));
        if (archiveFirst) {
            EXPECT_EQ(FILEW32_close(archive), 1);
            // The archive's handle is gone, its view is not.
            EXPECT_EQ(FILEW32_getinfo(archive, nullptr, nullptr), 0);
            EXPECT_EQ(FILEW32_getlasterror(), uint32_t(EBADF));
            EXPECT_EQ(FILEW32_close(archive), 0);
            EXPECT_TRUE(IsMapped(path));
            char bytes[16] = {};
            // The read asks for 16 bytes and stops at the member's own 12.
            EXPECT_EQ(FILEW32_read(member, bytes, 16), 12);
            EXPECT_EQ(std::string(bytes, 12), "member-bytes");
            // Its slot is not handed out while the view is kept.
            FILEHANDLE other = openOrFail("arch.bin", FILEOPEN_READONLY);
            // Slot 0 is still held for the view and slot 1 belongs to the member, so the next open
            // gets slot 2, which is -3.
            EXPECT_EQ(other, -3);
            EXPECT_EQ(FILEW32_close(other), 1);
            EXPECT_EQ(FILEW32_close(member), 1);
        } else {
            EXPECT_EQ(FILEW32_close(member), 1);
            EXPECT_TRUE(IsMapped(path));
            EXPECT_EQ(FILEW32_close(archive), 1);
        }
        // Whichever handle closes last removes the view.
        EXPECT_FALSE(IsMapped(path)) << archiveFirst;
        // Both slots are free again.
        FILEHANDLE first = openOrFail("arch.bin", FILEOPEN_READONLY);
        FILEHANDLE second = openOrFail("arch.bin", FILEOPEN_READONLY);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(second, -2);
        FILEW32_close(first);
        FILEW32_close(second);
    }
}

TEST_F(Disk, ShutdownReleasesAViewKeptForAMember) {
    WriteFile("arch.bin", "HEADmember");
    const std::string path = scratch / "arch.bin";
    FILEHANDLE archive = openOrFail("arch.bin", FILEOPEN_READONLY | FILEOPEN_MAP);
    FILEHANDLE member = 0;
    ASSERT_EQ(FILEW32_openmemory(static_cast<uint8_t*>(FILEW32_mappedaddress(archive)) + 4, 6, 0, &member), 1);
    EXPECT_EQ(FILEW32_close(archive), 1);
    EXPECT_TRUE(IsMapped(path));
    // At this point the archive is closed and the member is still open, so the view exists only
    // for the member's sake.
    FILEW32_shutdown();
    EXPECT_FALSE(IsMapped(path));
    // TearDown shuts the back end down once more, so the table is set up again for it.
    FILEW32_init(kSlots, table.data());
}

// The reader stops inside its first piece until the test has cancelled.
std::mutex gStepMutex;
// Serves both directions: the reader announces gInPiece and the test announces gCancelled. Each
// side waits with a check of its own flag, so a wake-up meant for the other does no harm.
std::condition_variable gStepCv;
bool gInPiece = false;
bool gCancelled = false;
// The count passed to the hook at each piece. It is the running total of the current read, not the
// size of that piece.
std::vector<int32_t> gPieces;

// Runs inside FILEW32_read on the reader's thread. The first call records its count, reports that
// the read is under way and blocks; later calls only record.
void holdFirstPiece(FILEHANDLE, int32_t moved) {
    std::unique_lock<std::mutex> lk(gStepMutex);
    gPieces.push_back(moved);
    if (gPieces.size() != 1) return;
    gInPiece = true;
    gStepCv.notify_all();
    // Waiting releases gStepMutex, which the test thread needs in order to see gInPiece and to set
    // gCancelled.
    gStepCv.wait(lk, [] { return gCancelled; });
}

TEST_F(Disk, CancellingStopsAReadBetweenPieces) {
    // A memory file moves in 16 KiB pieces.
    const int32_t size = 1 << 20;
    // One MiB makes 64 pieces of 16 KiB, so a read that ignored the cancel would move far more
    // than the one piece expected.
    std::vector<uint8_t> data(size_t(size), 0x5A);
    std::vector<uint8_t> out(size_t(size), 0);
    FILEHANDLE h = 0;
    ASSERT_EQ(FILEW32_openmemory(data.data(), size, 0, &h), 1);
    EXPECT_EQ(FILEW32_cancel(h), 0);  // nothing in progress
    gPieces.clear();
    // Reset before the hook is set and the thread starts. A leftover gCancelled would let the
    // reader run on without waiting.
    gInPiece = gCancelled = false;
    FILEW32_piecehook = holdFirstPiece;
    int32_t got = -1;
    std::thread reader([&] { got = FILEW32_read(h, out.data(), size); });
    {
        std::unique_lock<std::mutex> lk(gStepMutex);
        // Makes sure the read has begun. A cancel sent earlier would find nothing in progress and
        // return 0, as it did above.
        gStepCv.wait(lk, [] { return gInPiece; });
    }
    // The reader is blocked in the hook until gCancelled is set further down, so cancel must only
    // leave its request and return. If it waited for the read to end, both threads would hang.
    EXPECT_EQ(FILEW32_cancel(h), 1);
    {
        std::lock_guard<std::mutex> lk(gStepMutex);
        // Set only after the cancel has been made, so the reader cannot start its second piece
        // before the request is there.
        gCancelled = true;
        gStepCv.notify_all();
    }
    // After the join, got and gPieces can be read without the mutex.
    reader.join();
    FILEW32_piecehook = nullptr;
    // A cancelled read returns what it has moved so far, here one piece, and the position matches.
    // The next read goes on from there and gets the other 1032192 bytes.
    EXPECT_EQ(got, 16384);
    EXPECT_EQ(gPieces, std::vector<int32_t>{16384});
    EXPECT_EQ(FILEW32_tell(h), 16384);
    // The next read runs to the end again.
    EXPECT_EQ(FILEW32_read(h, out.data(), size), size - 16384);
    FILEW32_close(h);
}

TEST_F(Disk, DiskReadsMoveInPiecesOfTheTransferSize) {
    WriteFile("p.bin", std::string(100000, 'p'));
    FILEHANDLE h = openOrFail("p.bin", FILEOPEN_READONLY);
    struct stat st;
    ASSERT_EQ(stat("p.bin", &st), 0);
    // The expected piece is the file system's preferred block size, limited to 16 KiB.
    const int32_t piece = int32_t(st.st_blksize < 16384 ? st.st_blksize : 16384);
    std::vector<char> out(100000);
    gPieces.clear();
    FILEW32_piecehook = [](FILEHANDLE, int32_t moved) { gPieces.push_back(moved); };
    EXPECT_EQ(FILEW32_read(h, out.data(), 100000), 100000);
    FILEW32_piecehook = nullptr;
    // Rounds up to count a short last piece. With 4096-byte pieces, (100000 + 4095) / 4096 = 25:
    // 24 full ones and one of 1696 bytes.
    ASSERT_EQ(gPieces.size(), size_t((100000 + piece - 1) / piece));
    EXPECT_EQ(gPieces[0], piece);
    EXPECT_EQ(gPieces.back(), 100000);
    FILEW32_close(h);
}

// ------------------------------------------------------------------ game paths

TEST_F(Disk, GamePathsFindTheRealSpelling) {
    ASSERT_EQ(mkdir("Data", 0755), 0);
    ASSERT_EQ(mkdir("Data/Cars", 0755), 0);
    WriteFile("Data/Cars/Fast.VIV", "fast");
    // The same file spelt exactly, in lower case, in upper case with forward slashes, and with "."
    // parts and a doubled separator, which are skipped.
    const char* names[] = {"Data\\Cars\\Fast.VIV", "data\\cars\\fast.viv", "DATA/CARS/FAST.VIV", ".\\data\\\\Cars\\.\\fAsT.vIv"};
    for (const char* name : names) {
        FILEHANDLE h = 0;
        ASSERT_EQ(FILEW32_open(name, FILEOPEN_READONLY, &h), 1) << name;
        char buf[8] = {};
        EXPECT_EQ(FILEW32_read(h, buf, 8), 4);
        EXPECT_STREQ(buf, "fast");
        FILEW32_close(h);
    }
    char full[260];
    EXPECT_EQ(FILE_fullpath("DATA\\cars\\FAST.viv", full), 1);
    // The result is absolute, starts at the working folder and carries the spelling found on disk,
    // not the one asked for.
    EXPECT_EQ(std::string(full), scratch.path() + "/Data/Cars/Fast.VIV");
    char posix[260];
    // The folders take their real spelling, while the missing last part keeps the one given. That
    // lets a new file be created in the right folder under the name its caller chose.
    EXPECT_TRUE(FILEW32_posixpath("data\\CARS\\missing.txt", posix, sizeof posix));
    EXPECT_STREQ(posix, "Data/Cars/missing.txt");
    // An absolute path is resolved too.
    std::string upper = scratch.path() + "/DATA/cars/fast.viv";
    EXPECT_TRUE(FILEW32_posixpath(upper.c_str(), posix, sizeof posix));
    EXPECT_EQ(std::string(posix), scratch.path() + "/Data/Cars/Fast.VIV");
}

// Paths in messages read as this system writes them: the save folder's
// ".\" and the game's backslashes are not shown to the player, and a file
// that is there is named as it is spelt on disk.
TEST_F(Disk, PathsAreShownAsThisSystemWritesThem) {
    ASSERT_EQ(mkdir("Data", 0755), 0);
    ASSERT_EQ(mkdir("Data/Cars", 0755), 0);
    WriteFile("Data/Cars/Fast.VIV", "fast");
    // Pairs of a name and its shown form. A path that is not on disk is only tidied: separators
    // become single slashes and "." parts go. "./" keeps a "." so that it does not end up empty,
    // and null gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/nobody here/Documents\\QX Games\\Tarvex Brakhan 2 (DEMO)\\.\\TexConv.ini",
         "/home/nobody here/Documents/QX Games/Tarvex Brakhan 2 (DEMO)/TexConv.ini"},
        {".\\DATA\\cars\\.\\fast.viv", "Data/Cars/Fast.VIV"},
        {".\\AI\\AIChaseDefs.ini", "AI/AIChaseDefs.ini"},
        {"AUDIO\\\\SFX//Gen.bnk", "AUDIO/SFX/Gen.bnk"},
        {"./", "."},
        {"/", "/"},
        {"lastprof.ini", "lastprof.ini"},
        {"", ""},
        {nullptr, ""},
    };
    for (auto [name, shown] : cases) {
        // Starts as "x", so for an empty or null name the call has to write the empty string
        // itself.
        char buffer[128] = "x";
        EXPECT_STREQ(FILEW32_shownpath(name, buffer, sizeof buffer), shown) << (name ? name : "null");
    }
    char small[8];
    // Eight bytes hold seven characters and the terminator, so "abc/defghij" is cut after
    // "abc/def".
    EXPECT_STREQ(FILEW32_shownpath("abc\\defghij", small, sizeof small), "abc/def") << "cut to fit";
}

TEST_F(Disk, AnExactSpellingWinsOverAnotherCase) {
    // The two names are separate files only where the file system tells letter case apart;
    // elsewhere the second write would replace the first.
    WriteFile("Twin.txt", "upper");
    WriteFile("twin.txt", "lower");
    const std::pair<const char*, const char*> cases[] = {{"Twin.txt", "upper"}, {"twin.txt", "lower"}};
    for (auto [name, content] : cases) {
        FILEHANDLE h = openOrFail(name, FILEOPEN_READONLY);
        char buf[8] = {};
        // Reads at most 7 bytes into 8 zeroed ones, which leaves a terminator for the string
        // comparison.
        FILEW32_read(h, buf, 7);
        EXPECT_STREQ(buf, content) << name;
        FILEW32_close(h);
    }
}

TEST_F(Disk, CreatedFilesKeepTheirSpellingAndDeletedOnesAreForgotten) {
    ASSERT_EQ(mkdir("Mixed", 0755), 0);
    WriteFile("Mixed/Other.bin", "o");
    // Fill the listing cache before the file exists.
    FILEHANDLE h = 0;
    EXPECT_EQ(FILEW32_open("mixed\\newfile.dat", FILEOPEN_READONLY, &h), 0);

    h = openOrFail("MIXED\\NewFile.Dat", FILEOPEN_CREATE | FILEOPEN_TRUNCATE);
    EXPECT_EQ(FILEW32_write(h, "new", 3), 3);
    FILEW32_close(h);
    // "MIXED" was resolved to the existing folder, and the new file has the spelling it was
    // created with.
    EXPECT_EQ(ListFolder("Mixed"), (std::set<std::string>{"NewFile.Dat", "Other.bin"}));

    // Another case finds it; replacing it keeps the one file.
    h = openOrFail("mixed/NEWFILE.DAT", FILEOPEN_CREATE | FILEOPEN_TRUNCATE);
    FILEW32_close(h);
    EXPECT_EQ(ListFolder("Mixed"), (std::set<std::string>{"NewFile.Dat", "Other.bin"}));

    // Deleting must also drop the name from the cached listing, or the creation below would pick
    // up the old spelling "NewFile.Dat".
    EXPECT_EQ(FILEW32_delete("MIXED\\newFILE.dat"), 1);
    EXPECT_EQ(ListFolder("Mixed"), (std::set<std::string>{"Other.bin"}));
    // Made again at once in another spelling: the old one must not come back.
    h = openOrFail("mixed\\NEWFILE.dat", FILEOPEN_CREATE);
    FILEW32_close(h);
    EXPECT_EQ(ListFolder("Mixed"), (std::set<std::string>{"NEWFILE.dat", "Other.bin"}));

    EXPECT_EQ(FILEW32_delete("Mixed\\newfile.DAT"), 1);
    EXPECT_EQ(FILEW32_open("mixed\\newfile.dat", FILEOPEN_READONLY, &h), 0);
    // Once the file is gone, opening and deleting fail in the same way, with ENOENT.
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(ENOENT));
    EXPECT_EQ(FILEW32_delete("mixed\\newfile.dat"), 0);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(ENOENT));
}

TEST_F(Disk, ChangesMadeBehindTheCacheAreFound) {
    ASSERT_EQ(mkdir("Dir", 0755), 0);
    WriteFile("Dir/First.txt", "1");
    // Puts the listing of "Dir" in the cache while it holds only First.txt.
    FILEHANDLE h = openOrFail("dir\\first.txt", FILEOPEN_READONLY);
    FILEW32_close(h);

    // Created by someone else: a miss re-reads the folder.
    WriteFile("Dir/Second.TXT", "2");
    h = openOrFail("dir\\second.txt", FILEOPEN_READONLY);
    FILEW32_close(h);

    // Deleted and made again in another case by someone else.
    ASSERT_EQ(unlink("Dir/First.txt"), 0);
    // The cached listing still offers "First.txt", a name that no longer exists. The open below
    // must notice this and read the folder again to find "FIRST.TXT".
    WriteFile("Dir/FIRST.TXT", "again");
    h = openOrFail("dir\\first.txt", FILEOPEN_READONLY);
    char buf[8] = {};
    FILEW32_read(h, buf, 7);
    EXPECT_STREQ(buf, "again");
    FILEW32_close(h);
}

TEST_F(Disk, RenameMovesAFileAndTheCacheFollows) {
    WriteFile("Temp.DAT", "copy");
    // Brings "Temp.DAT" into the cached listing, so the rename has an entry to replace.
    FILEHANDLE h = openOrFail("temp.dat", FILEOPEN_READONLY);
    FILEW32_close(h);
    EXPECT_EQ(FILEW32_rename("TEMP.dat", "Final.Dat"), 1);
    // The source is found in any case, and the target takes exactly the spelling given.
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Final.Dat"}));
    // The old name must miss now, even though it was cached before the rename.
    EXPECT_EQ(FILEW32_open("temp.dat", FILEOPEN_READONLY, &h), 0);
    h = openOrFail("final.dat", FILEOPEN_READONLY);
    FILEW32_close(h);
}

TEST_F(Disk, CreatedFoldersAreFoundInAnyCase) {
    ASSERT_EQ(mkdir("Saves", 0755), 0);
    // Fill the listing cache of both folders before anything is made.
    FILEHANDLE h = 0;
    EXPECT_EQ(FILEW32_open("saves\\profiles\\x.sav", FILEOPEN_READONLY, &h), 0);
    EXPECT_EQ(FILEW32_open("profiles", FILEOPEN_READONLY, &h), 0);

    // Existing folders keep their spelling; the new ones take the one given.
    EXPECT_EQ(FILEW32_createfolder("SAVES\\Profiles\\Deep\\"), 1);
    // "SAVES" went into the existing folder and did not make a second one beside it. The missing
    // levels were made in one call, and the trailing backslash added no further level.
    EXPECT_EQ(ListFolder("Saves"), (std::set<std::string>{"Profiles"}));
    EXPECT_EQ(ListFolder("Saves/Profiles"), (std::set<std::string>{"Deep"}));
    EXPECT_EQ(FILEW32_createfolder("saves/profiles/deep"), 1);   // already there
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Saves"}));

    // A file made in it by another letter case lands in the one folder.
    h = openOrFail("saves\\PROFILES\\deep\\Bob.sav", FILEOPEN_CREATE | FILEOPEN_TRUNCATE);
    FILEW32_close(h);
    EXPECT_EQ(ListFolder("Saves/Profiles/Deep"), (std::set<std::string>{"Bob.sav"}));

    // An absolute path, and a file in the way.
    const std::string absolute = scratch.path() + "/Top/Sub";
    EXPECT_EQ(FILEW32_createfolder(absolute.c_str()), 1);
    EXPECT_TRUE(FileExists("Top/Sub"));
    WriteFile("plain.txt", "x");
    // The name matches the file plain.txt, which cannot hold a folder, hence ENOTDIR.
    EXPECT_EQ(FILEW32_createfolder("PLAIN.TXT\\sub"), 0);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(ENOTDIR));
    EXPECT_EQ(FILEW32_createfolder(""), 0);
}

// Put in place of the rename step through FILEW32_replacerenamehook; returning 0 reports failure.
// It sets no error of its own, yet a nonzero last error is expected afterwards.
int failRename(const char*, const char*) { return 0; }

// A file that already holds the bytes is left alone (same file, same time);
// bytes that differ, even at the same length, replace it. A write that the
// file-size limit stops (as a full disk would) leaves the old file whole.
TEST_F(Disk, ReplaceLeavesAFileThatHoldsTheBytesAndSurvivesAFullDisk) {
    ASSERT_EQ(FILEW32_replace("Same.ini", "[A]\r\nx=1\r\n", 10), 1);
    // Aging the file first lets a rewrite that follows at once show up as a changed stamp.
    ASSERT_TRUE(AgeFile("Same.ini"));
    const FileStamp before = StampOf("Same.ini");
    // The other spelling must lead to the same file, so the stamp stays as it was and no second
    // file appears.
    EXPECT_EQ(FILEW32_replace("same.INI", "[A]\r\nx=1\r\n", 10), 1);
    EXPECT_EQ(StampOf("Same.ini"), before);
    EXPECT_EQ(FILEW32_replace("Same.ini", "[A]\r\nx=2\r\n", 10), 1);
    EXPECT_NE(StampOf("Same.ini"), before);
    EXPECT_EQ(ReadFile("Same.ini"), "[A]\r\nx=2\r\n");

    const std::string longer(4096, 'L');
    {
        // 4096 bytes cannot fit under a limit of 64, so the new content fails while it is being
        // written, before the old file is touched.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(FILEW32_replace("Same.ini", longer.data(), int32_t(longer.size())), 0);
        EXPECT_NE(FILEW32_getlasterror(), 0u);
    }
    EXPECT_EQ(ReadFile("Same.ini"), "[A]\r\nx=2\r\n");
    // The partly written temporary file has to be gone as well.
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Same.ini"}));
}

TEST_F(Disk, ReplaceWritesAWholeFileOrLeavesTheOldOne) {
    // Fill the listing cache before the file exists.
    FILEHANDLE h = 0;
    EXPECT_EQ(FILEW32_open("bob.sav", FILEOPEN_READONLY, &h), 0);
    // With no old file to replace, the call simply creates one, and the open that follows must
    // find it despite the listing cached before.
    EXPECT_EQ(FILEW32_replace("Bob.sav", "first", 5), 1);
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Bob.sav"}));
    h = openOrFail("BOB.SAV", FILEOPEN_READONLY);
    char buf[16] = {};
    EXPECT_EQ(FILEW32_read(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    FILEW32_close(h);

    // Another case replaces the same file and keeps its spelling.
    EXPECT_EQ(FILEW32_replace("bob.SAV", "second!", 7), 1);
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Bob.sav"}));
    EXPECT_EQ(ReadFile("Bob.sav"), "second!");

    // A rename that fails leaves the old file and no temporary one.
    FILEW32_replacerenamehook = failRename;
    EXPECT_EQ(FILEW32_replace("BOB.sav", "third", 5), 0);
    // The hook is global, so it is taken out at once; otherwise the later replacements would fail
    // for the wrong reason.
    FILEW32_replacerenamehook = nullptr;
    EXPECT_NE(FILEW32_getlasterror(), 0u);
    EXPECT_EQ(ReadFile("Bob.sav"), "second!");
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Bob.sav"}));
    // So does a temporary name that cannot be written.
    ASSERT_EQ(mkdir("Bob.sav.tmp", 0755), 0);
    // The new content is first written to the file's name with ".tmp" added. A folder of that name
    // stops this step, before the old file is touched.
    EXPECT_EQ(FILEW32_replace("Bob.sav", "third", 5), 0);
    EXPECT_EQ(ReadFile("Bob.sav"), "second!");
    ASSERT_EQ(rmdir("Bob.sav.tmp"), 0);

    // Empty files, missing folders and bad arguments.
    EXPECT_EQ(FILEW32_replace("Empty.sav", nullptr, 0), 1);
    EXPECT_EQ(ReadFile("Empty.sav"), "");
    EXPECT_EQ(FILEW32_replace("no\\folder\\x.sav", "x", 1), 0);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(ENOENT));
    EXPECT_EQ(FILEW32_replace("x.sav", nullptr, 3), 0);
    EXPECT_EQ(FILEW32_replace("", "x", 1), 0);
    EXPECT_EQ(ListFolder("."), (std::set<std::string>{"Bob.sav", "Empty.sav"}));
    // Every slot came back.
    for (int32_t i = 0; i < kSlots; ++i) EXPECT_EQ(openOrFail("bob.sav", FILEOPEN_READONLY), ~i);
}

TEST_F(Disk, AttributesTellFilesFoldersAndWriteProtection) {
    ASSERT_EQ(mkdir("Folder", 0755), 0);
    WriteFile("Open.txt", "o");
    WriteFile("Locked.txt", "l");
    ASSERT_EQ(chmod("Locked.txt", 0444), 0);
    const std::pair<const char*, uint32_t> cases[] = {
        {"open.TXT", FILEATTR_NORMAL}, {"LOCKED.txt", FILEATTR_READONLY}, {"folder", FILEATTR_DIRECTORY}};
    for (auto [name, expected] : cases) {
        uint32_t a = 0;
        EXPECT_TRUE(FILEW32_getattributes(name, &a)) << name;
        // The value is compared whole, not bit by bit: a folder reports only FILEATTR_DIRECTORY
        // and a file without write permission only FILEATTR_READONLY.
        EXPECT_EQ(a, expected) << name;
    }
    // Starts nonzero to show that a failed call sets the attributes to 0.
    uint32_t a = 77;
    EXPECT_FALSE(FILEW32_getattributes("missing.txt", &a));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(FILEW32_getlasterror(), uint32_t(ENOENT));
}

TEST_F(Disk, TheExecutablePathNamesThisProgram) {
    char path[4096];
    ASSERT_TRUE(FILEW32_executablepath(path, sizeof path));
    EXPECT_EQ(path[0], '/');
    struct stat mine, self;
    ASSERT_EQ(stat(path, &mine), 0);
    ASSERT_EQ(stat("/proc/self/exe", &self), 0);
    // Comparing inodes instead of text lets the path be spelt in any way that leads to the running
    // program.
    EXPECT_EQ(mine.st_ino, self.st_ino);
    char small[4] = "xyz";
    EXPECT_FALSE(FILEW32_executablepath(small, sizeof small));
    // A path that does not fit gives an empty string, not a cut one that might name some other
    // file.
    EXPECT_STREQ(small, "");
}

TEST_F(Disk, NamesWithoutDriveLettersAreOnDeviceZero) {
    const char* names[] = {"a.txt", "C:\\a.txt", "arch.viv|member", "/tmp/x", ""};
    // Every name gives device 0, even one that begins with "C:", one inside an archive, and an
    // empty one.
    for (const char* n : names) EXPECT_EQ(FILEW32_drivedevice(n), 0) << n;
    char root[260];
    FILEW32_root("data\\x", root);
    // The root is "/" even for a relative name, and it can be handed straight to
    // FILEW32_freespace.
    EXPECT_STREQ(root, "/");
    EXPECT_GT(FILEW32_freespace(root), 0u);
    // A folder that does not exist counts as having no free space.
    EXPECT_EQ(FILEW32_freespace("/no/such/folder/at/all"), 0u);
}

TEST_F(Disk, FullPathThatDoesNotFitGivesTheNameBack) {
    std::string longName(300, 'n');
    char full[260];
    EXPECT_EQ(FILE_fullpath(longName.c_str(), full), 0);
    // The result 0 tells the caller that this is not a full path. The buffer still gets the name
    // as given, cut to 259 characters plus the terminator.
    EXPECT_EQ(std::string(full), longName.substr(0, 259));
}

// Needs no fixture, since matching works on the two strings alone and touches neither slots nor
// folders.
TEST(DiskWildcards, MatchLikeWindows) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Letter case is ignored. "*.*" and "data.*" also match names without a dot, "?" needs exactly
    // one character, so "car.viv" fails, and brackets stand for themselves. "a*b*c" fails on
    // "aXXbYY" because nothing is left to match the final "c".
    const Case cases[] = {
        {"*", "anything.txt", true},   {"*.*", "README", true},      {"*.ini", "Game.INI", true},
        {"*.ini", "game.ini.bak", false}, {"car?.viv", "CAR1.viv", true}, {"car?.viv", "car.viv", false},
        {"a*b*c", "aXXbYYc", true},    {"a*b*c", "aXXbYY", false},   {"data.*", "data", true},
        {"[a].txt", "[A].TXT", true},  {"[a].txt", "a.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FILEW32_wildmatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
