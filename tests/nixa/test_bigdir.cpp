// Archive directories read from hand-laid bytes: each fixture spells out the
// header, fields and names exactly as they lie in a file. The queries never
// report (they run at every look-up); BIGFILE_check describes the damage.
#include "nixa/bigdir.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

using Buf = std::vector<uint8_t>;

// Bytes and texts laid one after the other; texts are copied without their
// terminator, which the fixtures write out as an explicit 0.
struct Piece {
    Piece(std::initializer_list<int> b) { for (int v : b) bytes.push_back(uint8_t(v)); }
    Piece(const char* s) : bytes(s, s + strlen(s)) {}
    Buf bytes;
};
Buf lay(std::initializer_list<Piece> pieces) {
    Buf b;
    for (const Piece& p : pieces) b.insert(b.end(), p.bytes.begin(), p.bytes.end());
    return b;
}

class Bigdir : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;

    void TearDown() override {
        EXPECT_TRUE(warnings.empty()) << "a query reported: " << warnings.front();
    }

    // BIGFILE_check's answer, and that its reason holds the words.
    static void expectCheck(const Buf& b, size_t length, size_t archiveBytes, int status, const char* words) {
        char why[160] = "junk";
        EXPECT_EQ(BIGFILE_check(b.data(), length, archiveBytes, why, sizeof why), status) << why;
        if (status == BIGFILE_SOUND) {
            EXPECT_STREQ(why, "");
        } else {
            EXPECT_NE(std::string(why).find(words), std::string::npos) << why;
        }
    }

    // Every query answers "nothing here".
    void expectNothing(const Buf& b) {
        uint32_t off = 77, size = 77;
        EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 0u);
        EXPECT_EQ(BIGFILE_find(b.data(), b.size(), "a", 0, &off, &size), nullptr);
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(size, 0u);
        off = size = 77;
        EXPECT_EQ(BIGFILE_find(b.data(), b.size(), nullptr, 0, &off, &size), nullptr);
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(BIGFILE_offsetbyname(b.data(), b.size(), "a"), 0u);
        EXPECT_EQ(BIGFILE_databyname(b.data(), b.size(), "a"), nullptr);
        EXPECT_EQ(BIGFILE_databyindex(b.data(), b.size(), 0), nullptr);
        char name[16] = "junk";
        EXPECT_EQ(BIGFILE_namebyindex(b.data(), b.size(), 0, name, sizeof name), nullptr);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(BIGFILE_version(b.data(), b.size()), 0);
    }
};

// "BIGF", total 0x2A, count 2, directory 0x2A; "CAR.INI" 5 bytes at 0x2A,
// "b" 3 bytes at 0x2F; then the data.
Buf twoMembers() {
    return lay({"BIGF", {0, 0, 0, 0x32}, {0, 0, 0, 2}, {0, 0, 0, 0x2A},
                {0, 0, 0, 0x2A}, {0, 0, 0, 5}, "CAR.INI", {0},
                {0, 0, 0, 0x2F}, {0, 0, 0, 3}, "b", {0},
                "hello", "xyz"});
}

TEST_F(Bigdir, EmptyBigfHasNoEntries) {
    Buf b = lay({"BIGF", {0, 0, 0, 16}, {0, 0, 0, 0}, {0, 0, 0, 16}});
    EXPECT_EQ(BIGFILE_type(b.data(), b.size()), 2);
    EXPECT_EQ(BIGFILE_headersize(b.data(), b.size()), 16u);
    expectNothing(b);
    expectCheck(b, b.size(), b.size(), BIGFILE_EMPTY, "holds no members");
}

TEST_F(Bigdir, ASoundArchiveChecksWithoutAWord) {
    const Buf b = twoMembers();
    expectCheck(b, b.size(), b.size(), BIGFILE_SOUND, "");
    expectCheck(b, 0x2A, 0, BIGFILE_SOUND, "");  // the directory alone
    EXPECT_EQ(BIGFILE_check(b.data(), b.size(), b.size(), nullptr, 0), BIGFILE_SOUND);
}

TEST_F(Bigdir, BigfFindsByNameWithoutCaseAndByIndex) {
    Buf b = twoMembers();
    ASSERT_EQ(BIGFILE_type(b.data(), b.size()), 2);
    EXPECT_EQ(BIGFILE_headersize(b.data(), b.size()), 0x2Au);
    EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 2u);

    uint32_t off = 0, size = 0;
    const char* n = BIGFILE_find(b.data(), b.size(), "Car.ini", 0, &off, &size);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "CAR.INI");
    EXPECT_EQ(n, reinterpret_cast<const char*>(b.data()) + 24);  // points into the directory
    EXPECT_EQ(off, 0x2Au);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(BIGFILE_find(b.data(), b.size(), "CAR.IN", 0, &off, &size), nullptr);
    EXPECT_EQ(BIGFILE_find(b.data(), b.size(), "CAR.INI2", 0, &off, &size), nullptr);

    struct { uint32_t index; const char* name; uint32_t off, size; } rows[] = {
        {0, "CAR.INI", 0x2A, 5}, {1, "b", 0x2F, 3}, {2, nullptr, 0, 0}, {0xFFFFFFFF, nullptr, 0, 0}};
    for (const auto& r : rows) {
        off = size = 99;
        const char* got = BIGFILE_find(b.data(), b.size(), nullptr, r.index, &off, &size);
        EXPECT_STREQ(got ? got : "(null)", r.name ? r.name : "(null)") << r.index;
        EXPECT_EQ(off, r.off) << r.index;
        EXPECT_EQ(size, r.size) << r.index;
    }
    EXPECT_EQ(BIGFILE_offsetbyname(b.data(), b.size(), "B"), 0x2Fu);
    EXPECT_EQ(BIGFILE_offsetbyname(b.data(), b.size(), nullptr), 0u);
    EXPECT_EQ(BIGFILE_offsetbyname(b.data(), b.size(), "nope"), 0u);
    // The total size at bytes 4-7 is not used: a wrong one changes nothing.
    b[4] = 0xFF;
    EXPECT_EQ(BIGFILE_offsetbyname(b.data(), b.size(), "b"), 0x2Fu);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Bigdir, FirstOfTwoEqualNamesWins) {
    Buf b = lay({"BIGF", {0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 38},
                 {0, 0, 0, 1}, {0, 0, 0, 2}, "ab", {0},
                 {0, 0, 0, 3}, {0, 0, 0, 4}, "AB", {0}});
    ASSERT_EQ(b.size(), 38u);
    EXPECT_EQ(BIGFILE_offsetbyname(b.data(), b.size(), "Ab"), 1u);
    EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), nullptr, 1, nullptr, nullptr), "AB");
}

TEST_F(Bigdir, KindOneHasThreeByteFields) {
    // 0xC0 0xFB, directory size - 4 = 0x16 (26 bytes), count 2, from byte 6.
    Buf b = lay({{0xC0, 0xFB, 0x00, 0x16, 0x00, 0x02},
                 {0x01, 0x02, 0x03}, {0x00, 0x00, 0x07}, "x.fsh", {0},
                 {0x00, 0x00, 0x16}, {0x0A, 0x0B, 0x0C}, "y", {0}});
    ASSERT_EQ(b.size(), 26u);
    EXPECT_EQ(BIGFILE_type(b.data(), b.size()), 1);
    EXPECT_EQ(BIGFILE_headersize(b.data(), b.size()), 26u);
    EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 2u);
    uint32_t off, size;
    EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), "X.FSH", 0, &off, &size), "x.fsh");
    EXPECT_EQ(off, 0x010203u);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), nullptr, 1, &off, &size), "y");
    EXPECT_EQ(off, 0x16u);
    EXPECT_EQ(size, 0x0A0B0Cu);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Bigdir, KindThreeWidthComesFromTheFourthByte) {
    // "BIG3": 3-byte offset and size.
    Buf b3 = lay({"BIG3", {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 26},
                  {0x12, 0x34, 0x56}, {0x00, 0x00, 0x09}, "abc", {0}});
    ASSERT_EQ(b3.size(), 26u);
    EXPECT_EQ(BIGFILE_type(b3.data(), b3.size()), 3);
    uint32_t off, size;
    EXPECT_STREQ(BIGFILE_find(b3.data(), b3.size(), "ABC", 0, &off, &size), "abc");
    EXPECT_EQ(off, 0x123456u);
    EXPECT_EQ(size, 9u);

    // "BIG6": a 6-byte offset read through its last 4 bytes, a 4-byte size.
    Buf b6 = lay({"BIG6", {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 28},
                  {0xEE, 0xFF, 0x00, 0x00, 0x01, 0x00}, {0x00, 0x00, 0x00, 0x05}, "q", {0}});
    ASSERT_EQ(b6.size(), 28u);
    EXPECT_EQ(BIGFILE_type(b6.data(), b6.size()), 3);
    EXPECT_STREQ(BIGFILE_find(b6.data(), b6.size(), nullptr, 0, &off, &size), "q");
    EXPECT_EQ(off, 0x100u);
    EXPECT_EQ(size, 5u);

    // "BIG1": one byte each.
    Buf b1 = lay({"BIG1", {0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 24},
                  {0x18}, {0x02}, "m", {0}, {0x1A}, {0x01}, "n", {0}});
    ASSERT_EQ(b1.size(), 24u);
    EXPECT_STREQ(BIGFILE_find(b1.data(), b1.size(), nullptr, 1, &off, &size), "n");
    EXPECT_EQ(off, 0x1Au);
    EXPECT_EQ(size, 1u);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Bigdir, TrailerGivesVersionAndIsNotAnEntry) {
    Buf b = lay({"BIGF", {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 34},
                 {0, 0, 0, 34}, {0, 0, 0, 0}, "a", {0},
                 "V123", {0xDE, 0xAD, 0xBE, 0xEF}});
    ASSERT_EQ(b.size(), 34u);
    int version = -1;
    uint32_t value = 0;
    EXPECT_EQ(BIGFILE_trailer(b.data(), b.size(), &version, &value), 8);
    EXPECT_EQ(version, 123);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(BIGFILE_version(b.data(), b.size()), 123);
    EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 1u);
    EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), nullptr, 0, nullptr, nullptr), "a");
    EXPECT_EQ(BIGFILE_find(b.data(), b.size(), nullptr, 1, nullptr, nullptr), nullptr);

    // A lower-case letter counts; a digit in place of the letter or a letter
    // among the digits does not.
    struct { const char* tag; int version; } rows[] = {{"z007", 7}, {"1123", 0}, {"V12x", 0}, {"@123", 0}};
    for (const auto& r : rows) {
        Buf t = b;
        memcpy(&t[26], r.tag, 4);
        version = -1;
        value = 1;
        int got = BIGFILE_trailer(t.data(), t.size(), &version, &value);
        EXPECT_EQ(got, r.version ? 8 : 0) << r.tag;
        EXPECT_EQ(version, r.version) << r.tag;
        if (!r.version) {
            EXPECT_EQ(value, 0u) << r.tag;
        }
    }
    // Without a trailer those 8 bytes are read as entries: "1123\xDE\xAD\xBE\xEF"
    // has no terminator: that entry is cut off by the directory end.
    Buf t = b;
    memcpy(&t[26], "1123", 4);
    expectCheck(t, t.size(), 0, BIGFILE_DAMAGED, "runs past the directory end");
    expectCheck(b, b.size(), 0, BIGFILE_SOUND, "");
}

TEST_F(Bigdir, BufferWithoutSignatureIsNoArchiveAndSilent) {
    for (const Buf& b : {lay({"RIFF", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 16}}),
                         lay({"BIF"}), lay({{0xC0}}), lay({{0xFB, 0xC0, 0, 0, 0, 0}}), Buf{}}) {
        EXPECT_EQ(BIGFILE_type(b.data(), b.size()), 0);
        EXPECT_EQ(BIGFILE_headersize(b.data(), b.size()), 0u);
        expectNothing(b);
        expectCheck(b, b.size(), 0, BIGFILE_REFUSED, "no archive header");
    }
    EXPECT_EQ(BIGFILE_type(nullptr, 100), 0);
    EXPECT_EQ(BIGFILE_check(nullptr, 100, 0, nullptr, 0), BIGFILE_REFUSED);
}

TEST_F(Bigdir, HeaderQueriesNeedOnlyTheHeader) {
    // A loader reads the first bytes, asks for the directory size and reads
    // the rest: the header alone must answer.
    Buf b = twoMembers();
    EXPECT_EQ(BIGFILE_type(b.data(), 16), 2);
    EXPECT_EQ(BIGFILE_headersize(b.data(), 16), 0x2Au);
    // The entries need the whole directory.
    EXPECT_EQ(BIGFILE_count(b.data(), 0x29), 0u);
    expectCheck(b, 0x29, 0, BIGFILE_REFUSED, "archive directory of 42 bytes runs past the 41 bytes held");
    EXPECT_EQ(BIGFILE_count(b.data(), 0x2A), 2u);
}

TEST_F(Bigdir, DamagedHeadersAreReported) {
    struct { const char* what; Buf b; const char* words; } rows[] = {
        {"kind 2 cut short", lay({"BIGF", {0, 0, 0, 0}, {0, 0}}), "archive header cut short (10 of 16 bytes)"},
        {"kind 3 cut short", lay({"BIG"}), "archive header cut short (3 of 16 bytes)"},
        {"kind 1 cut short", lay({{0xC0, 0xFB, 0, 2, 0}}), "archive header cut short (5 of 6 bytes)"},
        {"kind byte below '0'", lay({"BIG", {0x01}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 16}}),
         "archive kind byte 0x01 gives no field width"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(BIGFILE_type(r.b.data(), r.b.size()), 0);
        EXPECT_EQ(BIGFILE_headersize(r.b.data(), r.b.size()), 0u);
        expectNothing(r.b);
        expectCheck(r.b, r.b.size(), 0, BIGFILE_REFUSED, r.words);
    }
}

TEST_F(Bigdir, ADirectorySmallerThanItsHeaderHasNoEntries) {
    // Nothing of it lies outside the bytes held: an archive without entries.
    Buf b = lay({"BIGF", {0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 15}, {0}});
    EXPECT_EQ(BIGFILE_type(b.data(), b.size()), 2);
    EXPECT_EQ(BIGFILE_headersize(b.data(), b.size()), 15u);
    expectNothing(b);
    expectCheck(b, b.size(), 0, BIGFILE_EMPTY, "leaves no room for entries");
}

TEST_F(Bigdir, ZeroPaddingEndsTheListOtherLeftoversAreDamage) {
    // Five zero bytes after the last entry cannot hold an entry: padding.
    Buf b = lay({"BIGF", {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 31},
                 {0, 0, 0, 31}, {0, 0, 0, 1}, "a", {0}, {0, 0, 0, 0, 0}, "z"});
    EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 1u);
    EXPECT_EQ(BIGFILE_find(b.data(), b.size(), nullptr, 1, nullptr, nullptr), nullptr);
    EXPECT_NE(BIGFILE_databyname(b.data(), b.size(), "A"), nullptr);
    expectCheck(b, b.size(), 0, BIGFILE_SOUND, "");
    // The same bytes with one not zero are an entry cut off by the end of the
    // directory: it is not read, the entry before it still is.
    b[28] = 1;
    EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 1u);
    EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), "a", 0, nullptr, nullptr), "a");
    EXPECT_EQ(BIGFILE_find(b.data(), b.size(), nullptr, 1, nullptr, nullptr), nullptr);
    expectCheck(b, b.size(), 0, BIGFILE_DAMAGED,
                "archive entry 1 at byte 26 runs past the directory end (31); the 1 entries before it are read");

    // Padding long enough to hold entries is read as entries with empty
    // names, as the format reads it; the count stays the header's.
    Buf p = lay({"BIGF", {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 38},
                 {0, 0, 0, 38}, {0, 0, 0, 1}, "a", {0},
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "z"});
    EXPECT_EQ(BIGFILE_count(p.data(), p.size()), 1u);
    uint32_t off = 7, size = 7;
    EXPECT_STREQ(BIGFILE_find(p.data(), p.size(), nullptr, 1, &off, &size), "");
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(BIGFILE_find(p.data(), p.size(), nullptr, 2, nullptr, nullptr), nullptr);
    expectCheck(p, p.size(), 0, BIGFILE_SOUND, "");
}

TEST_F(Bigdir, DamageInsideTheDirectoryKeepsTheEntriesBeforeIt) {
    Buf good = twoMembers();
    struct {
        const char* what;
        size_t at;
        uint8_t v;
        uint32_t count;       // what BIGFILE_count answers
        const char* words;    // what the check says of it
        bool second;          // "b" found
    } rows[] = {
        {"count above the entries", 11, 3, 2, "archive count 3 is more than the 2 entries in its directory; 2 are read",
         true},
        {"count far too large", 8, 0xFF, 2, "archive count 4278190082 is more than the 2 entries", true},
        // The cut entry (and the count that promises it).
        {"last name loses its terminator", 0x29, 'c', 1, "archive entry 1 at byte 32 runs past the directory end",
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Buf b = good;
        b[r.at] = r.v;
        // However often it is asked, never a word: the check says it once.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(BIGFILE_count(b.data(), b.size()), r.count);
        expectCheck(b, b.size(), b.size(), BIGFILE_DAMAGED, r.words);
        EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), "car.ini", 0, nullptr, nullptr), "CAR.INI");
        EXPECT_EQ(BIGFILE_databyname(b.data(), b.size(), "b") != nullptr, r.second);
        EXPECT_EQ(BIGFILE_databyindex(b.data(), b.size(), 0), b.data() + 0x2A);
        EXPECT_EQ(BIGFILE_find(b.data(), b.size(), nullptr, 2, nullptr, nullptr), nullptr);
    }
}

TEST_F(Bigdir, ADirectoryNotAllHeldIsRefusedWhole) {
    // Its trailer and entries could only be read past the bytes given.
    Buf good = twoMembers();
    struct { const char* what; size_t at; uint8_t v; size_t length; } rows[] = {
        {"directory past the bytes held", 15, 0x40, 0},
        {"directory size near 4 GiB", 12, 0xFF, 0},
        {"directory cut by the length", 0, 'B', 0x27},
    };
    for (const auto& r : rows) {
        Buf b = good;
        b[r.at] = r.v;
        size_t length = r.length ? r.length : b.size();
        EXPECT_EQ(BIGFILE_type(b.data(), length), 2) << r.what;  // the header itself is fine
        EXPECT_EQ(BIGFILE_count(b.data(), length), 0u) << r.what;
        // Even the entry that precedes the damage is not given out.
        EXPECT_EQ(BIGFILE_find(b.data(), length, "car.ini", 0, nullptr, nullptr), nullptr) << r.what;
        EXPECT_EQ(BIGFILE_databyindex(b.data(), length, 0), nullptr) << r.what;
        expectCheck(b, length, 0, BIGFILE_REFUSED, "runs past the");
    }
}

TEST_F(Bigdir, DataPointersStayWithinTheArchive) {
    Buf b = twoMembers();
    const void* a = b.data();
    EXPECT_EQ(BIGFILE_databyname(a, b.size(), "car.INI"), b.data() + 0x2A);
    EXPECT_EQ(BIGFILE_databyindex(a, b.size(), 1), b.data() + 0x2F);
    EXPECT_EQ(BIGFILE_databyindex(a, b.size(), 2), nullptr);
    EXPECT_EQ(BIGFILE_databyname(a, b.size(), nullptr), nullptr);
    void* m = b.data();
    EXPECT_EQ(BIGFILE_databyname(m, b.size(), "B"), b.data() + 0x2F);

    // "b" ends exactly at the end; one byte less and its data runs past.
    EXPECT_EQ(BIGFILE_databyname(a, b.size() - 1, "b"), nullptr);
    expectCheck(b, b.size() - 1, b.size() - 1, BIGFILE_DAMAGED,
                "archive member b (3 bytes at 47) lies past the archive's 49 bytes; it is left out");
    EXPECT_EQ(BIGFILE_databyname(a, b.size() - 1, "car.ini"), b.data() + 0x2A);
    // An offset near 4 GiB must not wrap around to an address in range.
    Buf w = b;
    w[0x20] = 0xFF; w[0x21] = 0xFF; w[0x22] = 0xFF; w[0x23] = 0xFF;  // offset of "b"
    EXPECT_EQ(BIGFILE_databyindex(w.data(), w.size(), 1), nullptr);
    expectCheck(w, w.size(), w.size(), BIGFILE_DAMAGED, "archive member b (3 bytes at 4294967295) lies past");
}

TEST_F(Bigdir, DataListFillsSlotsInOrder) {
    Buf b = twoMembers();
    const void* out[4] = {};
    const char* names = "b,missing,CAR.ini";  // a literal: the list must not be written
    EXPECT_EQ(BIGFILE_datalist(b.data(), b.size(), names, out, 4), b.data() + 0x2A);
    EXPECT_EQ(out[0], b.data() + 0x2F);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(out[2], b.data() + 0x2A);
    EXPECT_EQ(out[3], nullptr);
    EXPECT_STREQ(names, "b,missing,CAR.ini");

    // Only as many names as slots are looked up.
    const void* two[2] = {};
    EXPECT_EQ(BIGFILE_datalist(b.data(), b.size(), "car.ini,b,car.ini", two, 2), b.data() + 0x2F);
    EXPECT_EQ(two[0], b.data() + 0x2A);
    // A missing last name gives null as the result.
    EXPECT_EQ(BIGFILE_datalist(b.data(), b.size(), "b,x", out, 4), nullptr);
    EXPECT_EQ(out[0], b.data() + 0x2F);
    EXPECT_EQ(BIGFILE_datalist(b.data(), b.size(), nullptr, out, 4), nullptr);
}

TEST_F(Bigdir, NameByIndexCopiesWhatFits) {
    Buf b = twoMembers();
    char buf[8] = "junk";
    EXPECT_EQ(BIGFILE_namebyindex(b.data(), b.size(), 0, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "CAR.INI");
    EXPECT_EQ(BIGFILE_namebyindex(b.data(), b.size(), 1, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "b");
    EXPECT_EQ(BIGFILE_namebyindex(b.data(), b.size(), 2, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    // "CAR.INI" needs 8 bytes with its terminator.
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(BIGFILE_namebyindex(b.data(), b.size(), 0, small, 7), nullptr);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[7], 'x');
}

}  // namespace
