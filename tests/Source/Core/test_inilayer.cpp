// The INI layer: typed access by section and key, the cache of parsed files,
// numbered sections, the release points, oversized files and the argument
// file, over real files reached through the case-insensitive file layer.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "gui/PoolStr.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

// The toolkit is started with an empty set of host callbacks, so a test that needs the host to
// answer something must supply its own table.
const GUIHostCallbacks kHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Loads go to the game heap; the memory flags of each file load are kept by
// name (the file system takes other blocks through the same hook).
struct Load {
    std::string name;
    uint32_t flags;
};
// Shared by the tests in this program and emptied in SetUp, so the counts taken from it cover only
// the running test.
std::vector<Load> gLoads;
// Forwards to MEM_alloc unchanged, which is why SetUp can pair it with plain MEM_free. A null tag
// is stored as an empty name, because building a std::string from a null pointer is undefined.
void* recordingAlloc(const char* tag, int32_t size, uint32_t flags) {
    gLoads.push_back({tag ? tag : "", flags});
    return MEM_alloc(tag, size, flags);
}
// Counts the recorded loads whose tag equals the name without regard to case and whose pool bits,
// cut out with MEMF_POOLMASK, equal the class. A load of the right file into another class is
// therefore not counted, and a check for 1 covers both the class and a repeated load.
int loadsInto(const char* name, int32_t memoryClass) {
    int n = 0;
    for (const Load& l : gLoads)
        n += !strcasecmp(l.name.c_str(), name) && (l.flags & MEMF_POOLMASK) == uint32_t(memoryClass);
    return n;
}

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Gives a test a running heap and toolkit, a recording file allocator and an empty scratch
// directory, then checks on the way out that nothing was left behind. The handles are locals of
// the test bodies, so they have already ended, and saved their changes, when TearDown starts to
// count.
class IniLayer : public ::testing::Test {
protected:
    // The heap comes first because the toolkit and the file loads draw on it. If the ASSERT fails,
    // gtest skips the test body but still runs TearDown.
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_EQ(GUI_Init(&kHost, 4 << 20, nullptr, GUI_VERSION), 0);
        gLoads.clear();
        FILESYS_setallocator(recordingAlloc, MEM_free);
        // The baseline for the leak check in TearDown. It has to be taken before the test loads
        // its first file.
        iniClassFree_ = MEM_largestfree(CLASS_INIFILE);
        scratch_.enter();
    }
    void TearDown() override {
        // The argument file and the cache may still hold loaded text when a test ends, since
        // unreferenced files stay cached. Both are released before the checks below, or those
        // would report ordinary cached data as a leak.
        ArgsFileClose();
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(CachedIniFileCount(), 0);
        // Compares the largest free block, not a total, so a small block left in the middle of the
        // class shows up as well.
        EXPECT_EQ(MEM_largestfree(CLASS_INIFILE), iniClassFree_) << "loaded text left in the ini file class";
        EXPECT_EQ(GUI_GetPoolStringCount(), 0u) << "pooled names left behind";
        EXPECT_EQ(GUI_Shutdown(), 0) << "files left on the toolkit heap";
        // The hook is taken out last, so the releases above run with the same allocator pair that
        // was in place when the files were loaded.
        FILESYS_setallocator(nullptr, nullptr);
        EXPECT_TRUE(scratch_.remove());
    }

    // Most tests end by checking that this is empty: absent keys, missing files and odd text must
    // be handled without a warning.
    testsupport::WarningCapture warnings;
    testsupport::TempDir scratch_{"qrz_inilayer"};
    int32_t iniClassFree_ = 0;
};

// Every integer getter and the float getter on one key, each preset to 5:
// "found int uint short ushort char uchar float".
std::string probe(const IniHandle& ini, const char* section, const char* key) {
    // Each getter has its own variable, so a getter that fails to write cannot hide behind the
    // result of another. The preset 5 shows up in the text wherever a default was left alone.
    int32_t i = 5;
    uint32_t u = 5;
    int16_t s = 5;
    uint16_t us = 5;
    char c = 5;
    unsigned char uc = 5;
    float f = 5;
    // The elements of a braced list are evaluated from left to right and completely, so all seven
    // values are final before the text is built from them.
    const bool found[] = {ini.GetInt(section, key, &i),     ini.GetUInt(section, key, &u),
                          ini.GetShort(section, key, &s),   ini.GetUShort(section, key, &us),
                          ini.GetChar(section, key, &c),    ini.GetUChar(section, key, &uc),
                          ini.GetFloat(section, key, &f)};
    std::string all;
    for (bool b : found) all += b ? '1' : '0';
    char text[200];
    // The char types are printed as integers, otherwise they would appear as characters. %g keeps
    // six significant digits, which is why 99999999999 reads back as 1e+11.
    snprintf(text, sizeof text, "%s %d %u %d %u %d %u %g", all.c_str(), i, u, s, us, int(c), unsigned(uc), double(f));
    return text;
}

// The integer getters behave as if the text were read as a clamped 32-bit signed number and then
// cut to the out type. 70000 becomes 70000 - 65536 = 4464 in 16 bits and 112 in 8 bits.
// 99999999999 clamps to 2147483647, also for the unsigned getter, and its low 16 bits, all ones,
// give -1 as a short and 65535 as an unsigned short. Only the float getter sees the unclamped
// value and the fraction.
TEST_F(IniLayer, TypedGettersBySectionAndKey) {
    WriteFile("Tuning.INI",
              "[Car]\r\n"
              "Plain = 42\r\nNeg=-1\r\nWide=300\r\nHuge=70000\r\nClamp=99999999999\r\nFrac=1.75\r\n"
              "Word=abc\r\nEmpty=\r\nLead=  12xyz\r\n"
              "[car]\r\nShadowed=1\r\n"
              "[Other]\r\nPlain=7\r\n");
    IniHandle ini("tuning.ini", true);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Car", "Plain", "1111111 42 42 42 42 42 42 42"},
        {"CAR", "plain", "1111111 42 42 42 42 42 42 42"},  // names ignore case
        {"Other", "Plain", "1111111 7 7 7 7 7 7 7"},
        {"Car", "Neg", "1111111 -1 4294967295 -1 65535 -1 255 -1"},
        {"Car", "Wide", "1111111 300 300 300 300 44 44 300"},  // narrowed to the out type
        {"Car", "Huge", "1111111 70000 70000 4464 4464 112 112 70000"},
        {"Car", "Clamp", "1111111 2147483647 2147483647 -1 65535 -1 255 1e+11"},
        {"Car", "Frac", "1111111 1 1 1 1 1 1 1.75"},
        {"Car", "Lead", "1111111 12 12 12 12 12 12 12"},
        // No number: found, the default stays.
        {"Car", "Word", "1111111 5 5 5 5 5 5 5"},
        // Absent or empty: not found, the default stays.
        {"Car", "Empty", "0000000 5 5 5 5 5 5 5"},
        {"Car", "Missing", "0000000 5 5 5 5 5 5 5"},
        {"Nowhere", "Plain", "0000000 5 5 5 5 5 5 5"},
        // Only the first section of a name is searched.
        {"car", "Shadowed", "0000000 5 5 5 5 5 5 5"},
        {nullptr, "Plain", "0000000 5 5 5 5 5 5 5"},
        {"Car", nullptr, "0000000 5 5 5 5 5 5 5"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(probe(ini, k.section, k.key), k.expected) << (k.section ? k.section : "null") << "/"
                                                           << (k.key ? k.key : "null");
    EXPECT_NE(ini.FindSection("other"), nullptr);
    // The index is 2 because the second [car] section is kept as an entry of its own at index 1,
    // even though lookups by name stop at the first.
    EXPECT_EQ(ini.FindSection("other"), ini.GetFile()->GetSection(2));
    ASSERT_NE(ini.FindKey("CAR", "FRAC"), nullptr);
    // The stored value stays text; the getters convert it on demand, so 1.75 is still whole here
    // although the integer getters return 1.
    EXPECT_STREQ(ini.FindKey("CAR", "FRAC")->mValue.GetNarrow(), "1.75");
    EXPECT_EQ(ini.FindKey("Car", "Shadowed"), nullptr);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(IniLayer, GetStringCopiesAtMostLengthLessOne) {
    WriteFile("text.ini", "[S]\r\nName=hello world\r\nBlank=\r\n");
    IniHandle ini("TEXT.ini", false);
    char buffer[16];
    // The filler makes a write beyond the given length visible.
    memset(buffer, 'x', sizeof buffer);
    // A length of 6 leaves room for five characters and the terminator in buffer[5], so buffer[6]
    // must still hold the filler.
    EXPECT_TRUE(ini.GetString("s", "name", buffer, 6));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(buffer[6], 'x') << "nothing written past the length";
    EXPECT_TRUE(ini.GetString("S", "Name", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "hello world");

    // A known text in the buffer shows that a failed call leaves it untouched. An empty value, a
    // missing key and a length of 0 all count as failures.
    strcpy(buffer, "default");
    EXPECT_FALSE(ini.GetString("S", "Blank", buffer, sizeof buffer));
    EXPECT_FALSE(ini.GetString("S", "None", buffer, sizeof buffer));
    EXPECT_FALSE(ini.GetString("S", "Name", buffer, 0));
    EXPECT_STREQ(buffer, "default");
    EXPECT_FALSE(ini.GetString("S", "Name", nullptr, 10));
    // Length 1 is the smallest that succeeds: there is room for the terminator only, so the result
    // is true and the old text is replaced by an empty string.
    EXPECT_TRUE(ini.GetString("S", "Name", buffer, 1));
    EXPECT_STREQ(buffer, "");
}

// The first number goes to the highest byte, and parsing stops at the first thing that does not
// fit, leaving the lower bytes as they were. For "[9,x,3,4]" only the 9 is stored, giving
// 0x09BBCCDD; the 3 and 4 are never reached. Out of range numbers are masked: 256 gives 00, -1
// gives FF and 511 gives FF.
TEST_F(IniLayer, GetColorTakesBytesFromTheTopDown) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"[255,10,20,30]", 0xFF0A141Eu},
        {"[255, 10, 20, 30]", 0xFF0A141Eu},  // as the setter writes it
        {"[1,2]", 0x0102CCDDu},              // the rest keeps the current bytes
        {"[ 7 , 8]", 0x07BBCCDDu},           // a comma must follow the number at once
        {"[256,-1,0,511]", 0x00FF00FFu},     // each number keeps its low byte
        {"junk", 0xAABBCCDDu},
        {"x[1,2,3,4]", 0xAABBCCDDu},         // the bracket must come first
        {"[9,x,3,4]", 0x09BBCCDDu},
    };
    std::string text = "[Col]\r\n";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        text += "c" + std::to_string(i) + "=" + cases[i].text + "\r\n";
    WriteFile("colours.ini", text);
    IniHandle ini("Colours.ini", true);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Set again for each case, with four different bytes, so the result shows exactly which of
        // them were overwritten.
        uint32_t colour = 0xAABBCCDDu;
        // The result tells only that the key has a value. It is true even for "junk", where the
        // colour does not change, so a caller cannot use it to detect bad text.
        EXPECT_TRUE(ini.GetColor("col", ("c" + std::to_string(i)).c_str(), &colour)) << cases[i].text;
        EXPECT_EQ(colour, cases[i].expected) << cases[i].text;
    }
    uint32_t colour = 0x12345678u;
    EXPECT_FALSE(ini.GetColor("col", "absent", &colour));
    EXPECT_EQ(colour, 0x12345678u);
}

// Setters change the parsed copy and mark it modified; the file is written when the handle goes
// out of scope. The inner blocks end the handles at a chosen moment so that the file can be
// compared before and after.
TEST_F(IniLayer, SettersWriteTheFileBackOnce) {
    WriteFile("Setup.Ini", "[Main]\r\nSpeed=1\r\nKeep=yes\r\n");
    {
        IniHandle ini("SETUP.INI", true);
        EXPECT_FALSE(ini.IsModified());
        EXPECT_TRUE(ini.SetInt("main", "SPEED", -12));  // keeps the key's own spelling
        EXPECT_TRUE(ini.SetString("Main", "Name", "Viper GT"));
        // Written through the signed form, so 4294967295 appears in the file as U=-1. GetUInt
        // turns -1 back into 4294967295, as the getter test shows, so the value survives the round
        // trip.
        EXPECT_TRUE(ini.SetUInt("Main", "U", 4294967295u));
        EXPECT_TRUE(ini.SetShort("Main", "S", -2));
        EXPECT_TRUE(ini.SetUShort("Main", "US", 65535));
        EXPECT_TRUE(ini.SetChar("Main", "C", char(-5)));
        EXPECT_TRUE(ini.SetUChar("Main", "UC", 200));
        EXPECT_TRUE(ini.SetColor("Colours", "Sky", 0xFF0A141Eu));
        // The last argument is the number of decimals: 1.5 with 2 gives 1.50, and -2.25 with 0
        // gives -2, so the fraction is lost in the file.
        EXPECT_TRUE(ini.SetFloat("Colours", "F2", 1.5f, 2));
        EXPECT_TRUE(ini.SetFloat("colours", "F0", -2.25f, 0));
        EXPECT_TRUE(ini.IsModified());
        int32_t speed = 0;
        EXPECT_TRUE(ini.GetInt("MAIN", "speed", &speed));
        EXPECT_EQ(speed, -12);
        uint32_t colour = 0;
        EXPECT_TRUE(ini.GetColor("Colours", "Sky", &colour));
        EXPECT_EQ(colour, 0xFF0A141Eu);
        EXPECT_EQ(ReadFile("Setup.Ini"), "[Main]\r\nSpeed=1\r\nKeep=yes\r\n") << "written when the handle ends";
    }
    // New keys go to the end of their section in the order they were set, new sections to the end
    // of the file, and a saved section is followed by two empty lines.
    EXPECT_EQ(ReadFile("Setup.Ini"),
              "[Main]\r\nSpeed=-12\r\nKeep=yes\r\nName=Viper GT\r\nU=-1\r\nS=-2\r\nUS=65535\r\nC=-5\r\nUC=200\r\n"
              "\r\n\r\n"
              "[Colours]\r\nSky=[255, 10, 20, 30]\r\nF2=1.50\r\nF0=-2\r\n\r\n\r\n");
    // With the file gone, the next handle can get its values only from the cache, and a needless
    // write would show itself by creating the file again.
    ASSERT_EQ(unlink("Setup.Ini"), 0);
    {
        // Only read: nothing is written, so the file stays deleted.
        IniHandle ini("setup.ini", true);
        char name[32] = "";
        EXPECT_TRUE(ini.GetString("main", "name", name, sizeof name));
        EXPECT_STREQ(name, "Viper GT");
    }
    // Both spellings are checked, because a write could use either the name on disk or the one
    // given to the handle.
    EXPECT_FALSE(FileExists("Setup.Ini"));
    EXPECT_FALSE(FileExists("setup.ini"));
}

TEST_F(IniLayer, AMissingFileReadsNothingAndIsCreatedBySaving) {
    {
        IniHandle ini("Fresh.ini", false);
        // A missing file still gives a usable, empty file object, so callers can read defaults and
        // set values without testing for it first.
        ASSERT_NE(ini.GetFile(), nullptr);
        EXPECT_EQ(ini.GetFile()->GetSectionCount(), 0u);
        EXPECT_EQ(probe(ini, "A", "b"), "0000000 5 5 5 5 5 5 5");
        EXPECT_EQ(ini.CountNumberedSections("car%d", 10), 0);
        EXPECT_TRUE(ini.SetInt("A", "b", 3));
        EXPECT_EQ(CachedIniFileCount(), 0) << "not kept cached";
    }
    // The file appears under the name given to the handle, and only once the block above has
    // ended.
    EXPECT_EQ(ReadFile("Fresh.ini"), "[A]\r\nb=3\r\n\r\n\r\n");
    EXPECT_TRUE(warnings.empty()) << "a missing file is not worth a report";
}

// The refusal comes at the setter, not at the save. A caller learns at once that the value will
// not stick, and memory and disk cannot drift apart.
TEST_F(IniLayer, AReadOnlyFileRefusesSetters) {
    WriteFile("locked.ini", "[A]\r\nb=1\r\n");
    ASSERT_EQ(chmod("locked.ini", 0444), 0);
    {
        IniHandle ini("LOCKED.ini", true);
        EXPECT_FALSE(ini.SetInt("A", "b", 2));
        EXPECT_FALSE(ini.SetString("A", "c", "x"));
        EXPECT_FALSE(ini.SetFloat("A", "d", 1.0f, 1));
        EXPECT_FALSE(ini.IsModified());
        int32_t b = 0;
        EXPECT_TRUE(ini.GetInt("a", "B", &b));
        EXPECT_EQ(b, 1) << "the copy in memory is not changed either";
        EXPECT_EQ(ini.FindKey("A", "c"), nullptr);
    }
    // This would catch a rewrite with the same values too, since saving adds two empty lines after
    // the section.
    EXPECT_EQ(ReadFile("locked.ini"), "[A]\r\nb=1\r\n");
    // A handle on no path at all has nowhere to save to.
    IniHandle none(nullptr, false);
    EXPECT_FALSE(none.SetInt("A", "b", 1));
}

TEST_F(IniLayer, TheCacheFindsAFileByNameWithoutRegardToCase) {
    WriteFile("Cars.ini", "[Viper]\r\nspeed=300\r\n");
    // The flag asks for the file to be kept cached. Each acquire adds one reference and needs one
    // release; IniHandle does both by itself.
    CachedIniFile* a = AcquireCachedIniFile("Cars.ini", true);
    CachedIniFile* b = AcquireCachedIniFile("cars.INI", true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->mRefCount, 2);
    EXPECT_EQ(CachedIniFileCount(), 1);
    EXPECT_EQ(loadsInto("cars.ini", CLASS_INIFILE), 1) << "loaded into the ini file class and parsed once";

    // Even without keep cached, a cached file is shared.
    CachedIniFile* c = AcquireCachedIniFile("CARS.ini", false);
    EXPECT_EQ(c, a);
    EXPECT_EQ(a->mRefCount, 3);

    // A change on disk is not seen while the file stays cached.
    WriteFile("Cars.ini", "[Viper]\r\nspeed=1\r\n");
    {
        IniHandle ini("cars.ini", true);
        int32_t speed = 0;
        EXPECT_TRUE(ini.GetInt("viper", "speed", &speed));
        EXPECT_EQ(speed, 300);
        EXPECT_EQ(a->mRefCount, 4);
    }
    EXPECT_EQ(a->mRefCount, 3);
    // Gives back the references taken as a, b and c; the handle in the block above has already
    // returned its own.
    for (int i = 0; i < 3; ++i) ReleaseCachedIniFile(a);
    // Reading the count after the last release is valid only because the cache still owns the
    // file. For a file outside the cache the pointer would be dead by now.
    EXPECT_EQ(a->mRefCount, 0);
    EXPECT_EQ(CachedIniFileCount(), 1) << "a file stays cached without references";

    // Outside the cache: its own copy each time, freed on release.
    CachedIniFile* u1 = AcquireCachedIniFile("Other.ini", false);
    CachedIniFile* u2 = AcquireCachedIniFile("other.ini", false);
    ASSERT_NE(u1, nullptr);
    ASSERT_NE(u2, nullptr);
    EXPECT_NE(u1, u2);
    EXPECT_EQ(CachedIniFileCount(), 1);
    ReleaseCachedIniFile(u1);
    ReleaseCachedIniFile(u2);
    // Releasing null is allowed and does nothing.
    ReleaseCachedIniFile(nullptr);

    // After the cache is emptied the file is read again.
    ReleaseAllCachedIniFiles();
    EXPECT_EQ(CachedIniFileCount(), 0);
    IniHandle again("CARS.INI", true);
    int32_t speed = 0;
    EXPECT_TRUE(again.GetInt("Viper", "Speed", &speed));
    EXPECT_EQ(speed, 1);
}

// Files are told apart by a section the test adds to the parsed copy.
void mark(CachedIniFile* f) { ASSERT_NE(f->FindOrAddSection("mark", 0), nullptr); }
bool marked(const CachedIniFile* f) { return f->FindSection("mark") != nullptr; }

// Fills the cache with referenced files, frees two and watches which one makes room. The files do
// not exist on disk, so they are cached as empty, and the mark is the only thing that tells a
// surviving copy from a fresh one. The fixed indices need kIniCacheLimit to be above 20.
TEST_F(IniLayer, AFullCacheEvictsTheOldestUnreferencedFile) {
    std::vector<CachedIniFile*> files;
    for (int i = 0; i < kIniCacheLimit; ++i) {
        files.push_back(AcquireCachedIniFile(("f" + std::to_string(i) + ".ini").c_str(), true));
        ASSERT_NE(files.back(), nullptr);
    }
    EXPECT_EQ(CachedIniFileCount(), kIniCacheLimit);
    mark(files[10]);
    mark(files[20]);
    // The release order is the reverse of the caching order on purpose. If age were counted from
    // the last release, file 20 would be evicted instead of file 10.
    ReleaseCachedIniFile(files[20]);
    ReleaseCachedIniFile(files[10]);  // released last, but cached earlier: the oldest

    // The cache is full, so one unreferenced file must go and the count stays at the limit. From
    // here on files[10] points to freed memory and must not be used.
    CachedIniFile* extra = AcquireCachedIniFile("F1000.ini", true);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->mRefCount, 1);
    EXPECT_EQ(CachedIniFileCount(), kIniCacheLimit);

    // Taking file 20 again uses up the last unreferenced entry, which sets up the next step: a
    // full cache with nothing to evict.
    CachedIniFile* twenty = AcquireCachedIniFile("F20.INI", true);
    EXPECT_TRUE(marked(twenty)) << "the newer unreferenced file stays";
    EXPECT_EQ(twenty->mRefCount, 1);

    // Every cached file is in use now: the evicted one comes back outside.
    CachedIniFile* ten = AcquireCachedIniFile("f10.ini", true);
    ASSERT_NE(ten, nullptr);
    EXPECT_FALSE(marked(ten)) << "the oldest unreferenced file was evicted";
    EXPECT_EQ(CachedIniFileCount(), kIniCacheLimit);
    ReleaseCachedIniFile(ten);  // outside the cache: deleted

    // File 10 is left out because its old pointer is dead. File 20 was already released once and
    // now has the single reference held by twenty, which is returned below.
    for (int i = 0; i < kIniCacheLimit; ++i)
        if (i != 10 && i != 20) ReleaseCachedIniFile(files[i]);
    ReleaseCachedIniFile(twenty);
    ReleaseCachedIniFile(extra);
}

TEST_F(IniLayer, NumberedSectionsAreReadUntilTheFirstMissingOne) {
    WriteFile("AIRacers.ini",
              "[car0]\r\nname=a\r\n[Car1]\r\nname=b\r\n[CAR2]\r\nname=c\r\n[car4]\r\nname=e\r\n"
              "[entity 0]\r\nname=x\r\n");
    IniHandle ini("airacers.INI", true);
    std::vector<std::string> names;
    // Numbers start at 0 and the walk ends at the first gap, so [car4] is not reached because car3
    // is missing. The name passed to the callback is made from the format, not copied from the
    // file: [Car1] arrives as "car1".
    const int n = ini.ForEachNumberedSection("car%d", 48, [&](const char* section, int number) {
        char name[8] = "";
        EXPECT_TRUE(ini.GetString(section, "name", name, sizeof name));
        names.push_back(std::to_string(number) + ":" + section + ":" + name);
    });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(names, (std::vector<std::string>{"0:car0:a", "1:car1:b", "2:car2:c"}));
    EXPECT_EQ(ini.CountNumberedSections("car%d", 2), 2) << "the limit stops it too";
    // The blank is part of the format and has to match the section name "entity 0".
    EXPECT_EQ(ini.CountNumberedSections("entity %d", 48), 1);
    EXPECT_EQ(ini.CountNumberedSections("joystick %d", 48), 0);
}

// The handles end inside their own braces, so both files are cached but unreferenced when the life
// cycle method runs. One exists and the other does not; the cache must drop both kinds.
TEST_F(IniLayer, TheLifeCyclePointsEmptyTheCache) {
    WriteFile("a.ini", "[A]\r\nk=1\r\n");
    SystemManager mgr;
    struct Point {
        const char* name;
        void (SystemManager::*run)();
    };
    const Point points[] = {
        {"PostInitAll", &SystemManager::PostInitAll},
        {"FrontEndInitAll", &SystemManager::FrontEndInitAll},
        {"FrontEndDeInitAll", &SystemManager::FrontEndDeInitAll},
    };
    for (const Point& p : points) {
        { IniHandle ini("A.ini", true); }
        { IniHandle ini("B.ini", true); }
        ASSERT_EQ(CachedIniFileCount(), 2) << p.name;
        (mgr.*p.run)();
        EXPECT_EQ(CachedIniFileCount(), 0) << p.name;
    }
}

TEST_F(IniLayer, AHandleAliveAcrossTheReleaseKeepsItsFile) {
    WriteFile("live.ini", "[A]\r\nk=1\r\n");
    {
        IniHandle first("live.ini", true);
        IniHandle second("LIVE.ini", true);
        ASSERT_EQ(first.GetFile(), second.GetFile());
        // Takes the file out of the cache while two handles still refer to it. The object must
        // live until they are done, and they must go on sharing it, so the second handle sees what
        // the first one sets.
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(CachedIniFileCount(), 0);
        EXPECT_TRUE(first.SetInt("A", "k", 2));
        int32_t k = 0;
        EXPECT_TRUE(second.GetInt("A", "k", &k));
        EXPECT_EQ(k, 2);
    }
    // The change made after the release still reaches the disk when the handles end.
    EXPECT_EQ(ReadFile("live.ini"), "[A]\r\nk=2\r\n\r\n\r\n");
}

// Puts the one real setting first and fills up with comment lines, so a loader that merely cut off
// the text would still find k=7 and the test would notice.
std::string iniOfSize(size_t size) {
    std::string text = "[Big]\r\nk=7\r\n";
    while (text.size() < size) text += "; padding padding padding padding padding\r\n";
    // The loop overshoots by up to one line, and this trims to the exact size. The cut falls
    // inside a comment, so the text stays well formed.
    text.resize(size, ' ');
    return text;
}

// Damaged data: named once on the alert channel, never an assertion box.
TEST_F(IniLayer, AFileTooLargeForItsClassIsReported) {
    // 0x10000 + 100 is 65636 bytes, 100 more than the 65536 the report names as the limit. The
    // other file, with 32768 bytes, must load without a report.
    WriteFile("Huge.ini", iniOfSize(0x10000 + 100));
    WriteFile("fits.ini", iniOfSize(0x8000));
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    {
        IniHandle fits("FITS.ini", true);
        int32_t k = 0;
        EXPECT_TRUE(fits.GetInt("big", "k", &k));
        EXPECT_EQ(k, 7);
        EXPECT_TRUE(printed.empty());
    }
    {
        IniHandle huge("huge.INI", true);
        int32_t k = 0;
        EXPECT_FALSE(huge.GetInt("big", "k", &k)) << "read as empty";
        // An ASSERT, because the lines below index into the list.
        ASSERT_EQ(printed.size(), 1u);
        // The report uses the spelling on disk, not the "huge.INI" that was asked for, so the file
        // can be found from the message.
        EXPECT_NE(printed[0].find("Huge.ini"), std::string::npos) << printed[0];
        EXPECT_NE(printed[0].find("65636 bytes"), std::string::npos) << printed[0];
        EXPECT_NE(printed[0].find("65536"), std::string::npos) << printed[0];
        EXPECT_NE(printed[0].find("; its settings are not used"), std::string::npos) << printed[0];
    }
    // Cached as empty: reported once, not on every open.
    { IniHandle again("Huge.ini", true); }
    EXPECT_EQ(printed.size(), 1u);

    // The argument file has the same limit, tested here with a single byte too many. Unlike a
    // handle, which reads as empty, the open itself fails.
    WriteFile("ARGS.ini", iniOfSize(0x10000 + 1));
    EXPECT_FALSE(ArgsFileOpen("args.ini"));
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[1].find("ARGS.ini"), std::string::npos) << printed[1];
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    PRINT_forgetdatafaults();
}

// ---- the argument file

std::string readAllEntries(const std::string& text, size_t keySize = 64, size_t valueSize = 64) {
    // Writes the text, reads it back to the end and joins the entries with bars: a section as
    // [NAME], anything else as KEY=value. The file is opened under another spelling, so the search
    // without regard to case is exercised as well.
    WriteFile("entries.txt", text);
    // Differs from the empty string that an empty file gives, so a failed open cannot pass for a
    // file without entries.
    if (!ArgsFileOpen("Entries.TXT")) return "<missing>";
    std::string out;
    std::vector<char> key(keySize), value(valueSize);
    bool section = false;
    // Stops a reader that never reports the end after 99 entries, so the test fails instead of
    // hanging.
    int guard = 0;
    while (ArgsFileReadEntry(key.data(), keySize, value.data(), valueSize, &section) && ++guard < 100) {
        out += section ? "[" + std::string(key.data()) + "]" : std::string(key.data()) + "=" + value.data();
        out += "|";
    }
    // Once done it stays done.
    EXPECT_FALSE(ArgsFileReadEntry(key.data(), keySize, value.data(), valueSize, &section));
    ArgsFileClose();
    return out;
}

// Keys come back in upper case with their blanks removed, while section names keep their blanks
// and values keep both blanks and case. Only the first equals sign separates, a semicolon ends the
// entry, and text after a closing bracket is dropped. A line with neither key nor value gives no
// entry, but "=x" gives one with an empty key.
TEST_F(IniLayer, ArgumentFileEntries) {
    struct Case {
        const char* name;
        std::string text;
        std::string entries;
    };
    // In the last cases the literal is split after \xFF because a hex escape takes in all hex
    // digits that follow, and the c of the next word would be one of them.
    const Case cases[] = {
        {"empty", "", ""},
        {"key only", "nosnd\r\n", "NOSND=|"},
        {"key and value", "car=Viper GT\r\nmoney=500\n", "CAR=Viper GT|MONEY=500|"},
        {"blanks", " \tcar \t= Viper \r\n", "CAR= Viper |"},
        {"blanks inside a key", "no snd=1\r\n", "NOSND=1|"},
        {"later equals", "a=b=c\r\n", "A=b=c|"},
        {"comments", "; note\r\nnosnd ; why\r\ncar=a;b\r\n", "NOSND=|CAR=a|"},
        {"empty lines", "\r\n\r\n\n\rnosnd\r\n\r\n", "NOSND=|"},
        {"bare equals", "=\r\nnosnd\r\n", "NOSND=|"},
        {"value only", "=x\r\n", "=x|"},
        {"sections", "[Options]\r\nnosnd\r\n[ Net ] tail=1\r\n", "[OPTIONS]|NOSND=|[ NET ]|"},
        {"open section", "[abc\r\nx\r\n", "[ABC]|X=|"},
        {"bracket later", "a[b]=1\r\n", "A[B]=1|"},
        {"no final line end", "nosnd\r\ncar=x", "NOSND=|CAR=x|"},
        {"255 ends the file", "nosnd\r\n\xFF" "car=x\r\n", "NOSND=|"},
        {"255 mid entry", "car=ab\xFF" "cd\r\n", "CAR=ab|"},
    };
    for (const Case& k : cases) EXPECT_EQ(readAllEntries(k.text), k.entries) << k.name;
    // Long text is cut to the buffers.
    EXPECT_EQ(readAllEntries("abcdefgh=0123456789\r\nx=y\r\n", 4, 6), "ABC=01234|X=y|");
    // Section names go through the key buffer: size 4 holds three characters and the terminator,
    // so the name is cut to ABC.
    EXPECT_EQ(readAllEntries("[abcdefgh]\r\n", 4, 6), "[ABC]|");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(IniLayer, ArgumentFileOpenAndClose) {
    // Preset to values that a failed read has to clear: the key must become empty and the section
    // flag false.
    char key[8] = "x", value[8] = "y";
    bool section = true;
    EXPECT_FALSE(ArgsFileReadEntry(key, sizeof key, value, sizeof value, &section)) << "nothing open";
    EXPECT_STREQ(key, "");
    EXPECT_FALSE(section);
    EXPECT_FALSE(ArgsFileOpen("absent.ini"));
    EXPECT_FALSE(ArgsFileOpen(nullptr));
    WriteFile("one.ini", "a=1\r\n");
    WriteFile("two.ini", "b=2\r\n");
    ASSERT_TRUE(ArgsFileOpen("ONE.ini"));
    ASSERT_TRUE(ArgsFileOpen("TWO.ini")) << "a second open replaces the first";
    ASSERT_TRUE(ArgsFileReadEntry(key, sizeof key, value, sizeof value, &section));
    EXPECT_STREQ(key, "B");
    ArgsFileClose();
    // A second close without an open file is harmless, which TearDown relies on, as it closes
    // unconditionally.
    ArgsFileClose();
    EXPECT_FALSE(ArgsFileReadEntry(key, sizeof key, value, sizeof value, &section));
    EXPECT_TRUE(warnings.empty());
}

// Calls the reader three times on the same options: without a file, with known names and with an
// unknown one. The options are not cleared in between, so the last call shows what survives from
// the one before.
TEST_F(IniLayer, ReadArgsIniSetsOptionsAndTheirImplications) {
    CommandLineOptions options;
    memset(&options, 0, sizeof options);
    EXPECT_FALSE(ReadArgsIni(&options)) << "no file";
    for (int i = 0; i < OPT_COUNT; ++i) EXPECT_EQ(options.flags[i], 0);

    WriteFile("Args.INI",
              "[options]\r\n"
              "NoFrustration\r\n"
              "car=Viper\r\n"
              "DedSvrInstance=srv2\r\n"
              "money=123456789012345678901234567890\r\n");
    // An earlier value that the file must replace, since it gives a non-empty one.
    strcpy(options.values[OPT_car], "old");
    // The result is true although the file has an [options] line, so a section entry does not
    // count as an unknown name.
    EXPECT_TRUE(ReadArgsIni(&options));
    EXPECT_EQ(options.flags[OPT_nofrustration], 1);
    EXPECT_EQ(options.flags[OPT_nomovie], 1) << "implied by nofrustration";
    EXPECT_EQ(options.flags[OPT_car], 1);
    EXPECT_STREQ(options.values[OPT_car], "Viper");
    // One entry sets four flags: its own, dedicated, server and savedata. Its value is also passed
    // on as the savedata value.
    EXPECT_EQ(options.flags[OPT_dedsvrinstance], 1);
    EXPECT_EQ(options.flags[OPT_dedicated], 1);
    EXPECT_EQ(options.flags[OPT_server], 1);
    EXPECT_EQ(options.flags[OPT_savedata], 1);
    EXPECT_STREQ(options.values[OPT_savedata], "srv2");
    EXPECT_STREQ(options.values[OPT_money], "12345678901234567890123") << "cut to 23 characters";

    // An empty value keeps the previous one; an unknown name makes the result
    // false without stopping the others.
    WriteFile("Args.INI", "car\r\nwarp=9\r\nnosnd\r\n");
    EXPECT_FALSE(ReadArgsIni(&options));
    EXPECT_STREQ(options.values[OPT_car], "Viper");
    // nosnd comes after the unknown warp in the file, so its flag proves that reading went on.
    EXPECT_EQ(options.flags[OPT_nosnd], 1);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
