// Archive writer against the archive reader: what one writes the other reads,
// in every header kind; damaged archives are reported, and refused where
// reading them would leave the bytes held.
#include "tools/formats/viv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nixa/bigdir.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

// The capture starts afresh for each test, so a test can demand that the reader reported nothing.
class Viv : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
};

// Takes the characters alone, without a terminator, so member sizes equal the text lengths.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Mixed case, a path, a member too long for a one-byte size field, and an empty one. Later tests
// depend on the order: "CAR.INI" has to be first and "zz" last, with data of its own, so that
// cutting one byte off the archive damages only "zz".
std::vector<VivMember> sampleMembers() {
    return {{"CAR.INI", text("[car]\r\nmass=1200\r\n")},
            {"textures\\Road.fsh", Bytes(300, 0xA5)},
            {"empty", {}},
            {"zz", text("z")}};
}

// The cast matters because toupper is undefined for negative values, which a plain char can hold.
std::string upper(std::string s) {
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kind here is what the reader should report; it is stated separately from the options given
// to the writer.
struct Layout {
    const char* what;
    VivOptions options;
    int kind;
};

// The trailer values are what the round trip expects back. 0x01020304 has four different bytes, so
// a wrong byte order would show.
VivOptions kindOptions(int kind, int width = 4, bool trailer = false) {
    VivOptions o;
    o.kind = kind;
    o.fieldWidth = width;
    o.trailer = trailer;
    o.trailerLetter = 'r';
    o.trailerVersion = 205;
    o.trailerValue = 0x01020304;
    return o;
}

// Ten layouts without a trailer and the same ten with one: kind 1, kind 2, and kind 3 at eight
// field widths.
std::vector<Layout> allLayouts() {
    std::vector<Layout> v;
    for (bool t : {false, true}) {
        v.push_back({t ? "kind 1 + trailer" : "kind 1", kindOptions(1, 4, t), 1});
        v.push_back({t ? "kind 2 + trailer" : "kind 2", kindOptions(2, 4, t), 2});
        static const char* k3[] = {"", "BIG1", "BIG2", "BIG3", "BIG4", "BIG5", "BIG6", "BIG7", "BIG8", "BIG9"};
        static const char* k3t[] = {"", "BIG1+t", "BIG2+t", "BIG3+t", "BIG4+t", "BIG5+t", "BIG6+t", "BIG7+t", "BIG8+t", "BIG9+t"};
        // Starts at width 2 because the 300-byte sample member does not fit a one-byte field. The
        // labels are indexed by width.
        for (int w = 2; w <= 9; ++w) v.push_back({t ? k3t[w] : k3[w], kindOptions(3, w, t), 3});
    }
    return v;
}

// Builds the sample archive in each layout, then checks the header, the trailer, and each member
// by name and by index.
TEST_F(Viv, RoundTripInEveryKind) {
    const std::vector<VivMember> members = sampleMembers();
    for (const Layout& l : allLayouts()) {
        SCOPED_TRACE(l.what);
        Bytes b;
        std::string error;
        ASSERT_TRUE(BuildViv(members, l.options, &b, &error)) << error;
        const void* a = b.data();
        const size_t n = b.size();
        EXPECT_EQ(BIGFILE_type(a, n), l.kind);
        const uint32_t dir = BIGFILE_headersize(a, n);
        size_t dataBytes = 0;
        for (const VivMember& m : members) dataBytes += m.data.size();
        EXPECT_EQ(dir + dataBytes, n);  // the data follows the directory directly
        EXPECT_EQ(BIGFILE_count(a, n), members.size());
        if (l.kind != 1) {
            // The fourth signature byte is 'F' for kind 2 and the field width as a digit for kind
            // 3. Kind 1 is left out of this check and of the total size below it.
            EXPECT_EQ(b[3], l.kind == 2 ? 'F' : '0' + l.options.fieldWidth);
            EXPECT_EQ(uint32_t(b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7]), n);  // total size
        }
        // Starts at -1 to show that the reader sets the version to 0 itself when there is no
        // trailer. The return value is the trailer's length, 8 bytes or none.
        int version = -1;
        uint32_t value = 0;
        EXPECT_EQ(BIGFILE_trailer(a, n, &version, &value), l.options.trailer ? 8 : 0);
        EXPECT_EQ(version, l.options.trailer ? 205 : 0);
        EXPECT_EQ(value, l.options.trailer ? 0x01020304u : 0u);

        for (uint32_t i = 0; i < members.size(); ++i) {
            const VivMember& m = members[i];
            SCOPED_TRACE(m.name);
            uint32_t off = 0, size = 0;
            // Lookups ignore case both ways.
            for (const std::string& q : {m.name, upper(m.name), lower(m.name)}) {
                const char* got = BIGFILE_find(a, n, q.c_str(), 0, &off, &size);
                ASSERT_NE(got, nullptr) << q;
                // The reader returns the name as stored, whatever the case of the query.
                EXPECT_EQ(got, m.name);
                EXPECT_EQ(size, m.data.size());
                ASSERT_LE(off + size, n);
                EXPECT_TRUE(std::equal(m.data.begin(), m.data.end(), b.begin() + off));
                // Offsets count from the start of the archive. This also holds for the empty
                // member, which has a valid address and size 0 and is not treated as missing.
                EXPECT_EQ(BIGFILE_databyname(a, n, q.c_str()), b.data() + off);
            }
            EXPECT_EQ(BIGFILE_offsetbyname(a, n, m.name.c_str()), off);
            uint32_t ioff = 0, isize = 0;
            // A null name switches the lookup from names to the index argument, and both ways must
            // lead to the same entry.
            EXPECT_EQ(BIGFILE_find(a, n, nullptr, i, &ioff, &isize), m.name);
            EXPECT_EQ(ioff, off);
            EXPECT_EQ(isize, size);
            EXPECT_EQ(BIGFILE_databyindex(a, n, i), b.data() + off);
            char name[64];
            // On success the call returns the caller's own buffer, so this line compares addresses
            // and the next one the text.
            EXPECT_EQ(BIGFILE_namebyindex(a, n, i, name, sizeof name), name);
            EXPECT_EQ(name, m.name);
        }
        EXPECT_EQ(BIGFILE_find(a, n, nullptr, uint32_t(members.size()), nullptr, nullptr), nullptr);
        // A prefix of "CAR.INI" must not match; names are compared over their whole length.
        EXPECT_EQ(BIGFILE_find(a, n, "CAR.IN", 0, nullptr, nullptr), nullptr);

        const void* out[3] = {};
        // Fills one slot for each comma-separated name, in list order and ignoring case. The third
        // name is not in the archive, and the call is expected to return null.
        EXPECT_EQ(BIGFILE_datalist(a, n, "ZZ,car.ini,nothing", out, 3), nullptr);
        EXPECT_EQ(out[0], BIGFILE_databyname(a, n, "zz"));
        EXPECT_EQ(out[1], BIGFILE_databyname(a, n, "car.ini"));
        EXPECT_NE(out[0], nullptr);

        // A loader that reads only the directory can still search it.
        EXPECT_EQ(BIGFILE_count(a, dir), members.size());
        EXPECT_NE(BIGFILE_find(a, dir, "empty", 0, nullptr, nullptr), nullptr);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
}

// With no members the directory is the whole archive: its size equals the file size, the count is
// 0, and even index 0 finds nothing. The trailer's version can still be read.
TEST_F(Viv, EmptyArchiveInEveryKind) {
    for (const Layout& l : allLayouts()) {
        SCOPED_TRACE(l.what);
        Bytes b;
        ASSERT_TRUE(BuildViv({}, l.options, &b));
        EXPECT_EQ(BIGFILE_type(b.data(), b.size()), l.kind);
        EXPECT_EQ(BIGFILE_headersize(b.data(), b.size()), b.size());
        EXPECT_EQ(BIGFILE_count(b.data(), b.size()), 0u);
        EXPECT_EQ(BIGFILE_find(b.data(), b.size(), nullptr, 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(BIGFILE_version(b.data(), b.size()), l.options.trailer ? 205 : 0);
    }
    EXPECT_TRUE(warnings.empty());
}

// The file must match what BuildViv gives for the same members and options, byte for byte. A
// folder that does not exist must give a failure with a message.
TEST_F(Viv, FileHoldsTheBuiltBytes) {
    testsupport::TempDir scratch("qrz_viv");
    const std::string path = scratch / "sample.viv";
    Bytes built;
    ASSERT_TRUE(BuildViv(sampleMembers(), kindOptions(2), &built));
    ASSERT_TRUE(WriteVivFile(path, sampleMembers(), kindOptions(2)));
    EXPECT_EQ(testsupport::ReadBytes(path), built);
    std::string error;
    EXPECT_FALSE(WriteVivFile("/nonexistent-dir/x.viv", sampleMembers(), kindOptions(2), &error));
    EXPECT_FALSE(error.empty());
}

// Each row asks for something a field cannot store. The build must fail with a message and leave
// the output as it was.
TEST_F(Viv, WriterRefusesWhatTheFormatCannotHold) {
    struct Row {
        const char* what;
        std::vector<VivMember> members;
        VivOptions options;
    };
    // Both variants start from valid options and change a single trailer field, so the refusal can
    // only come from that field.
    VivOptions badLetter = kindOptions(2, 4, true);
    badLetter.trailerLetter = '7';
    VivOptions badVersion = kindOptions(2, 4, true);
    badVersion.trailerVersion = 1000;
    // The size limits follow from the field widths: 300 is above the 255 of one byte, and a
    // 70000-character name makes the kind 1 directory larger than 65535 bytes.
    const Row rows[] = {
        {"unknown kind", sampleMembers(), kindOptions(4)},
        {"width 0", sampleMembers(), kindOptions(3, 0)},
        {"width 10", sampleMembers(), kindOptions(3, 10)},
        {"1-byte fields, 300-byte member", sampleMembers(), kindOptions(3, 1)},
        {"kind 1 directory over 64 KiB", {{std::string(70000, 'n'), {}}}, kindOptions(1)},
        {"name with a zero byte", {{std::string("a\0b", 3), {}}}, kindOptions(2)},
        {"trailer letter not a letter", sampleMembers(), badLetter},
        {"trailer version over 999", sampleMembers(), badVersion},
        // The directory's last 8 bytes would be "V123abc\0": read as a trailer.
        {"last name looks like a trailer", {{"V123abc", {}}}, kindOptions(2)},
    };
    for (const Row& r : rows) {
        Bytes b = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(BuildViv(r.members, r.options, &b, &error)) << r.what;
        EXPECT_FALSE(error.empty()) << r.what;
        EXPECT_EQ(b, (Bytes{1, 2, 3})) << r.what;
    }
    // With a real trailer after it, that name is fine.
    Bytes b;
    // The trailer now takes the last 8 bytes of the directory, so the name can no longer be
    // mistaken for one.
    ASSERT_TRUE(BuildViv({{"V123abc", {}}}, kindOptions(2, 4, true), &b));
    EXPECT_STREQ(BIGFILE_find(b.data(), b.size(), "v123ABC", 0, nullptr, nullptr), "V123abc");
}

// Where a member's fields and name lie in a kind-2 archive of sampleMembers().
size_t entryAt(const std::vector<VivMember>& members, size_t index) {
    // A 16-byte header comes first, then for each entry 4 bytes of offset, 4 of size, the name and
    // its terminator. "CAR.INI" takes 8 + 7 + 1 = 16, so entry 1 starts at 32; entry 2 starts at
    // 58 and entry 3 at 72.
    size_t pos = 16;
    for (size_t i = 0; i < index; ++i) pos += 8 + members[i].name.size() + 1;
    return pos;
}

// Damages a sound kind 2 archive in one way per row, then checks that the lookups still give what
// can be read and that BIGFILE_check names the damage.
TEST_F(Viv, DamagedArchivesAreReported) {
    const std::vector<VivMember> members = sampleMembers();
    Bytes good;
    ASSERT_TRUE(BuildViv(members, kindOptions(2), &good));
    const size_t last = entryAt(members, members.size() - 1);
    // For the samples the last entry starts at 72, its name at 80 and its terminator is at 82,
    // which is also the last byte of the directory.
    const size_t lastEnd = last + 8 + members.back().name.size();  // its terminator

    // Sorts the rows by how much stays readable; this selects both the lookups to try and the
    // verdict expected from BIGFILE_check.
    enum Probe {
        kHeader,      // no usable header: no archive at all
        kDirectory,   // the directory is not all held: refused whole
        kNoEntries,   // a directory without room for entries
        kLastLost,    // the last entry is cut off; the ones before it are read
        kCount,       // the count promises more than there is; all four are read
        kMember,      // the directory is sound; one member's data is out of reach
    };
    // The damage function receives the bytes and the length told to the reader separately, so a
    // row can shorten the archive without touching its contents.
    struct Row {
        const char* what;
        std::function<void(Bytes&, size_t&)> damage;
        Probe probe;
    };
    // The fields written here are big-endian: the count at 8, the directory size at 12, and the
    // first entry's offset and size at 16 and 20. In the wrapping row 0xFFFFFFF0 + 0x20 comes to
    // 0x10 in 32 bits, so comparing that sum with the archive size would let it pass. A directory
    // size of last + 5 = 77 ends within the fields at 72 to 79.
    const Row rows[] = {
        {"header cut short", [](Bytes&, size_t& n) { n = 11; }, kHeader},
        {"header of 3 bytes", [](Bytes&, size_t& n) { n = 3; }, kHeader},
        {"kind byte below '0'", [](Bytes& b, size_t&) { b[3] = 0x01; }, kHeader},
        {"directory smaller than the header", [](Bytes& b, size_t&) { SetU32BE(b, 12, 15); }, kNoEntries},
        {"count one too many", [&](Bytes& b, size_t&) { SetU32BE(b, 8, uint32_t(members.size() + 1)); }, kCount},
        {"count far too large", [](Bytes& b, size_t&) { SetU32BE(b, 8, 0xFFFFFFFF); }, kCount},
        {"directory past the end", [](Bytes& b, size_t&) { SetU32BE(b, 12, uint32_t(b.size() + 1)); }, kDirectory},
        {"directory size near 4 GiB", [](Bytes& b, size_t&) { SetU32BE(b, 12, 0xFFFFFFF0); }, kDirectory},
        {"only part of the directory held", [&](Bytes&, size_t& n) { n = last + 4; }, kDirectory},
        {"last name without terminator", [&](Bytes& b, size_t&) { b[lastEnd] = 'x'; }, kLastLost},
        {"directory ends inside the last fields", [&](Bytes& b, size_t&) { SetU32BE(b, 12, uint32_t(last + 5)); }, kLastLost},
        {"member offset past the end", [&](Bytes& b, size_t&) { SetU32BE(b, 16, uint32_t(b.size())); }, kMember},
        {"member size past the end", [&](Bytes& b, size_t&) { SetU32BE(b, 20, uint32_t(b.size())); }, kMember},
        {"offset + size wraps 32 bits", [&](Bytes& b, size_t&) { SetU32BE(b, 16, 0xFFFFFFF0); SetU32BE(b, 20, 0x20); }, kMember},
        {"archive cut inside member data", [&](Bytes&, size_t& n) { n = good.size() - 1; }, kMember},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row works on a fresh copy, so damage does not add up from row to row.
        Bytes b = good;
        size_t n = b.size();
        r.damage(b, n);
        warnings.clear();
        switch (r.probe) {
        case kHeader:
            EXPECT_EQ(BIGFILE_type(b.data(), n), 0);
            EXPECT_EQ(BIGFILE_headersize(b.data(), n), 0u);
            EXPECT_EQ(BIGFILE_count(b.data(), n), 0u);
            break;
        case kDirectory:
        case kNoEntries:
            // The header itself is intact, so the kind is still recognised although no entry can
            // be used.
            EXPECT_EQ(BIGFILE_type(b.data(), n), 2);
            EXPECT_EQ(BIGFILE_count(b.data(), n), 0u);
            EXPECT_EQ(BIGFILE_find(b.data(), n, "car.ini", 0, nullptr, nullptr), nullptr);
            EXPECT_EQ(BIGFILE_find(b.data(), n, nullptr, 0, nullptr, nullptr), nullptr);
            break;
        case kLastLost:
        case kCount: {
            // Three entries remain when the last one is cut off. With an inflated count all four
            // are still there, and the reader counts what it finds, not what the header promises.
            const uint32_t present = uint32_t(members.size()) - (r.probe == kLastLost ? 1 : 0);
            EXPECT_EQ(BIGFILE_count(b.data(), n), present);
            for (uint32_t i = 0; i < members.size(); ++i) {
                const char* name = BIGFILE_find(b.data(), n, members[i].name.c_str(), 0, nullptr, nullptr);
                EXPECT_EQ(name != nullptr, i < present) << members[i].name;
                if (i < present) {
                    // Entries before the damage keep their index and their data, whether asked for
                    // by index or by name.
                    EXPECT_EQ(BIGFILE_databyindex(b.data(), n, i), b.data() + BIGFILE_offsetbyname(b.data(), n, name));
                }
            }
            EXPECT_EQ(BIGFILE_find(b.data(), n, nullptr, present, nullptr, nullptr), nullptr);
            break;
        }
        case kMember: {
            // "CAR.INI" is damaged in the rows that write its fields; the cut
            // archive loses the last member ("zz").
            const char* victim = n < good.size() ? "zz" : "car.ini";
            // The directory entry can still be found; only the request for its data is refused.
            // Callers who use the offset from a lookup directly do not get that refusal.
            EXPECT_NE(BIGFILE_find(b.data(), n, victim, 0, nullptr, nullptr), nullptr);
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(BIGFILE_databyname(b.data(), n, victim), nullptr);
            break;
        }
        }
        // The queries say nothing (they run at every look-up); the check says
        // what is wrong, once, for the archive's owner to report.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // A missing header or an incomplete directory refuses the whole archive, a directory
        // without room for entries counts as empty, and in the remaining cases the archive is
        // damaged but partly usable.
        const int expected = r.probe == kHeader || r.probe == kDirectory ? BIGFILE_REFUSED
                             : r.probe == kNoEntries                    ? BIGFILE_EMPTY
                                                                        : BIGFILE_DAMAGED;
        char why[160];
        EXPECT_EQ(BIGFILE_check(b.data(), n, n, why, sizeof why), expected) << why;
        // Each verdict in this table has to come with a reason in the caller's buffer.
        EXPECT_NE(why[0], 0);
    }
}

// Repeats the main kinds of damage for kind 1 and for kind 3 with field widths on either side of
// four bytes, where positions differ from kind 2.
TEST_F(Viv, OtherKindsReportDamageToo) {
    const std::vector<VivMember> members = sampleMembers();
    struct Row {
        const char* what;
        VivOptions options;
        // Position and length of the count field: two bytes at 4 in kind 1, four bytes at 8 in
        // kind 3.
        size_t countAt, countBytes;
    };
    const Row rows[] = {{"kind 1", kindOptions(1), 4, 2}, {"BIG3", kindOptions(3, 3), 8, 4}, {"BIG7", kindOptions(3, 7), 8, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes good;
        ASSERT_TRUE(BuildViv(members, r.options, &good));
        const size_t dir = BIGFILE_headersize(good.data(), good.size());
        // Count one too many: the entries that are there.
        Bytes b = good;
        // The count is big-endian, so its last byte is the lowest one and adding 1 turns 4 into 5.
        b[r.countAt + r.countBytes - 1]++;
        EXPECT_EQ(BIGFILE_count(b.data(), b.size()), members.size());
        EXPECT_EQ(BIGFILE_check(b.data(), b.size(), b.size(), nullptr, 0), BIGFILE_DAMAGED);
        // Last name's terminator overwritten: the last entry is cut off.
        b = good;
        // Without a trailer the directory ends with the last name's terminator. Overwriting it
        // loses "zz" but leaves the entries before it readable.
        b[dir - 1] = 'x';
        EXPECT_NE(BIGFILE_find(b.data(), b.size(), "car.ini", 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(BIGFILE_find(b.data(), b.size(), "zz", 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(BIGFILE_check(b.data(), b.size(), b.size(), nullptr, 0), BIGFILE_DAMAGED);
        // Directory not all held.
        EXPECT_EQ(BIGFILE_count(good.data(), dir - 1), 0u);
        // One missing byte is enough to refuse the directory whole, so the count above is 0 and
        // not 3.
        EXPECT_EQ(BIGFILE_check(good.data(), dir - 1, 0, nullptr, 0), BIGFILE_REFUSED);
        // Header cut short.
        const size_t cut = r.options.kind == 1 ? 5 : 15;
        // Five bytes cut the count field of kind 1 in half, and 15 are too few for a kind 3
        // header, so neither is recognised as an archive.
        EXPECT_EQ(BIGFILE_type(good.data(), cut), 0);
        EXPECT_EQ(BIGFILE_check(good.data(), cut, 0, nullptr, 0), BIGFILE_REFUSED);
        EXPECT_TRUE(warnings.empty()) << "the queries never report: " << warnings.front();
    }
}

// Changes only the first byte and leaves the rest valid, so the signature alone decides.
TEST_F(Viv, WrongSignatureIsNoArchive) {
    // Not an archive at all is an answer, not damage: no report, so loaders
    // can ask about any file.
    Bytes b;
    ASSERT_TRUE(BuildViv(sampleMembers(), kindOptions(2), &b));
    // The lower-case 'b' shows that the signature, unlike member names, is matched with case.
    for (uint8_t first : {uint8_t('b'), uint8_t('X'), uint8_t(0xC1)}) {
        Bytes w = b;
        w[0] = first;
        EXPECT_EQ(BIGFILE_type(w.data(), w.size()), 0);
        EXPECT_EQ(BIGFILE_headersize(w.data(), w.size()), 0u);
        EXPECT_EQ(BIGFILE_count(w.data(), w.size()), 0u);
        EXPECT_EQ(BIGFILE_find(w.data(), w.size(), "car.ini", 0, nullptr, nullptr), nullptr);
        // Lookups on a file that is no archive return null, so a caller does not have to ask for
        // the type first.
        EXPECT_EQ(BIGFILE_databyindex(w.data(), w.size(), 0), nullptr);
    }
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
