// The dynamic loader over objects from the object writer and from a standard
// toolchain: typed names, imports, relocation types, object construction and
// destruction, lookups, and the refusal of damaged images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/printfcheck.h"
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/SymbolPool.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/elfobject.h"
#include "tests/support/ZoltHeap.h"

namespace {

using elfobj::ObjectWriter;
using ZOLT::DynamicLoader;
using ZOLT::DynamicSymbol;

// Both logs are plain globals because the library calls the hooks below as bare functions with no
// test object to write to. SetUp empties them; a test that loops over cases must also clear them
// between rounds, or a report from one case would satisfy the check of the next.
std::vector<std::string> gReports;
std::vector<std::string> gEvents;

// Stands in for the library's printing. Text beyond 2047 characters is cut by vsnprintf, which
// still ends it with a zero, so the tests search reports for short pieces and do not compare whole
// messages.
QRZ_PRINTF(1, 0) int CaptureReport(const char* format, va_list args) {
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    gReports.emplace_back(text);
    return 0;
}


// Copies the bytes because offsets into a file image need not be aligned for a 32-bit load.
uint32_t ReadU32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
// Gives an address the way a linked image stores it, in 32 bits. The cast drops the upper half, so
// the result can be compared with image words only for blocks that lie below 4 GiB, as those from
// LowAlloc and LowCopy do.
uint32_t LowDynamicloader(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Objects of the test types start with a 32-bit id; constructors and
// destructors log it.
void ThingConstructor(void* object, DynamicLoader*) { gEvents.push_back("make " + std::to_string(ReadU32(object))); }
// Reads the id out of the image while the loader is being destroyed, so the image memory must
// outlive its loader. The tests ensure this by declaring each Image before the DynamicLoader that
// uses it.
void ThingDestructor(void* object) { gEvents.push_back("end " + std::to_string(ReadU32(object))); }

// Runtime objects: a low block holding the property text; "fail" in the text
// makes nothing.
void* RuntimeConstructor(const char* text, DynamicLoader*, uint32_t* extra, int32_t* success) {
    // The failing path logs nothing and leaves the extra value alone, so a refused object shows up
    // in the tests as an unresolved name and not as an event.
    if (strstr(text, "fail")) {
        *success = 0;
        return nullptr;
    }
    // The block has to be low because its address ends up in a 32-bit word of the image. Its label
    // starts with "runtime", which TearDown counts to find objects that were never freed.
    char* block = static_cast<char*>(testsupport::LowAlloc(strlen(text) + 1, "runtime thing"));
    strcpy(block, text);
    *extra = static_cast<uint32_t>(strlen(text));
    *success = 1;
    gEvents.push_back(std::string("alloc ") + text);
    return block;
}
// The extra value is the text length that the constructor stored, handed back at release. For
// "B=2" the event reads "free B=2 3", which proves that each object gets its own value back. The
// text must be logged before the block is freed.
void RuntimeDestructor(void* object, uint32_t extra) {
    gEvents.push_back(std::string("free ") + static_cast<char*>(object) + " " + std::to_string(extra));
    testsupport::LowFree(object);
}

std::vector<std::string> gCallbackNames;
uint32_t* gCallbackValue = nullptr;
// Logs every name it is asked for, including those it declines, so that tests can check which
// lookups reach the callback and in what order. Any name starting with "host_" resolves to the
// same word, gCallbackValue.
void* Callback(const char* name, int32_t* found) {
    gCallbackNames.emplace_back(name);
    if (strncmp(name, "host_", 5) == 0) {
        *found = 1;
        return gCallbackValue;
    }
    *found = 0;
    return nullptr;
}

// A file image below 4 GiB, freed with the test.
class Image {
public:
    // Works on a copy because the loader patches words and splits names in place. The caller's
    // bytes stay as built and can serve as the reference for a later comparison or as the source
    // of a second image.
    explicit Image(const Bytes& bytes) : mSize(bytes.size()), mpData(testsupport::LowCopy(bytes.data(), bytes.size())) {}
    ~Image() { testsupport::LowFree(mpData); }
    // A copied Image would hold the same pointer, and both destructors would free it.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(mpData); }
    uint32_t size() const { return static_cast<uint32_t>(mSize); }
    // The offset counts bytes from the start of the file, so a word of a section is read at the
    // section's file offset plus its offset within the section. Nothing checks the range.
    uint32_t Word(uint32_t offset) const { return ReadU32(data() + offset); }

private:
    size_t mSize;
    void* mpData;
};

class LoaderTest : public ::testing::Test {
protected:
    // The heap functions go in before anything is registered and come out last in TearDown, so
    // that what the library takes during a test is given back through the same pair and can be
    // counted.
    void SetUp() override {
        gReports.clear();
        gEvents.clear();
        gCallbackNames.clear();
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ZOLT::SetPrintHook(&CaptureReport);
        ZOLT::TypeConstructorPool().Add("Thing", ThingConstructor, ThingDestructor);
        // Uses the same logging pair as "Thing", so that the two types differ in nothing but the
        // order in which the loader constructs them.
        ZOLT::TypeConstructorPool().Add("RenderMethod", ThingConstructor, ThingDestructor);
        ZOLT::RuntimeAllocPool().Add("RuntimeThing", RuntimeConstructor, RuntimeDestructor);
        // This type uses the library's own constructor pair, so its objects never appear in
        // gEvents. Tests follow them through the count of live blocks instead.
        ZOLT::RuntimeAllocPool().Add("ZOLT::GeoPrimState", ZOLT::Constructors::RuntimeAllocGeoPrimStateConstructor,
                                     ZOLT::Constructors::RuntimeAllocGeoPrimStateDestructor);
        gCallbackValue = static_cast<uint32_t*>(testsupport::LowAlloc(4, "host value"));
        *gCallbackValue = 0x1234;
    }

    // Runs after the test body's local loaders and images are destroyed. The pools are released
    // before the live blocks are counted, since memory they still held would be counted as a leak.
    void TearDown() override {
        ZOLT::TypeConstructorPool().Remove("Thing");
        ZOLT::TypeConstructorPool().Remove("RenderMethod");
        ZOLT::RuntimeAllocPool().Remove("RuntimeThing");
        ZOLT::RuntimeAllocPool().Remove("ZOLT::GeoPrimState");
        ZOLT::TypeConstructorPool().Release();
        ZOLT::RuntimeAllocPool().Release();
        ZOLT::GlobalSymbolPool().Release();
        testsupport::LowFree(gCallbackValue);
        gCallbackValue = nullptr;
        // Every loader of the test is gone: nothing of the library's is left.
        EXPECT_EQ(testsupport::LowLiveBlocks("ZOLT"), 0u);
        EXPECT_EQ(testsupport::LowLiveBlocks("runtime"), 0u);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        // Comes after the releases and the counts above, because both depend on the low heap still
        // being in place.
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // True if any report so far contains the text, wherever it stands in the message and whichever
    // loader of the test caused it.
    static bool Reported(const std::string& text) {
        for (const std::string& r : gReports)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
};

// One object with a few ids in ".data".
struct Things {
    ObjectWriter w;
    uint32_t data;
    std::vector<uint32_t> offsets;
    explicit Things(const std::vector<std::pair<std::string, uint32_t>>& typedIds) {
        data = w.Data();
        for (const auto& [type, id] : typedIds) {
            const uint32_t at = w.AppendU32(data, id);
            offsets.push_back(at);
            w.AddTypedSymbol(type, "thing" + std::to_string(id), data, at, 4);
        }
    }
};

// ---- Names and lookups ---------------------------------------------------------------------

TEST_F(LoaderTest, TypedNamesAreSplitIntoNameAndType) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t car = w.AppendU32(data, 1);
    const uint32_t tar = w.AppendU32(data, 2);
    const uint32_t plain = w.AppendU32(data, 3);
    w.AddTypedSymbol("Model", "car", data, car, 4);
    // The type has a double colon of its own, so the split has to fall on the triple colon that
    // ends the type and not on the first colons met.
    w.AddTypedSymbol("ZOLT::TAR", "wheel", data, tar, 4);
    w.AddSymbol("plain", data, plain, 4);
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    DynamicLoader loader(image.data(), image.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    const uint8_t* section = image.data() + layout.sectionOffsets[data];

    void* address = nullptr;
    // A lookup must match both name and type: "wheel" exists but is not a Model. The joined form
    // "__Model:::car" stops being a name once the loader has split it.
    EXPECT_TRUE(loader.GetAddr("Model", "car", &address));
    EXPECT_EQ(address, section + car);
    EXPECT_TRUE(loader.GetAddr("ZOLT::TAR", "wheel", &address));
    EXPECT_EQ(address, section + tar);
    EXPECT_FALSE(loader.GetAddr("Model", "wheel", &address));
    EXPECT_FALSE(loader.GetAddr("Model", "__Model:::car", &address));
    EXPECT_TRUE(loader.GetAddr("", "plain", &address));
    EXPECT_EQ(address, section + plain);

    // The string is rewritten in place: name, zero, 0x7F, type, zero.
    const char* strings = reinterpret_cast<const char*>(image.data() + layout.sectionOffsets[layout.stringTableIndex]);
    // The length is given because the text contains zeros, at the first of which a plain
    // conversion would stop. It adds up as 3 for "car", a zero, the 0x7F byte, 5 for "Model" and a
    // last zero: 11 bytes, which fit in the 14 that "__Model:::car" and its zero took up. The
    // comparison starts at offset 1 because an ELF string table begins with a zero byte.
    const std::string rewritten("car\0\x7FModel\0", 11);
    EXPECT_EQ(std::string(strings + 1, 11), rewritten);

    const int32_t index = loader.FindSymbolIndex("wheel");
    ASSERT_GE(index, 0);
    DynamicSymbol symbol;
    loader.GetSymbol(index, &symbol);
    EXPECT_STREQ(symbol.mpName, "wheel");
    EXPECT_STREQ(symbol.mpType, "ZOLT::TAR");
    EXPECT_EQ(symbol.mpAddress, section + tar);
    EXPECT_EQ(symbol.mDefined, 1);
    // The count is one past the last valid index. The symbol still holds the values for "wheel"
    // from the call before, so the null checks show that a bad index clears the pointers and does
    // not just leave the result alone.
    loader.GetSymbol(loader.GetNumSymbols(), &symbol);
    EXPECT_EQ(symbol.mpName, nullptr);
    EXPECT_EQ(symbol.mpType, nullptr);
    EXPECT_EQ(symbol.mpAddress, nullptr);
    EXPECT_EQ(loader.FindSymbolIndex("nothing"), -1);
    EXPECT_TRUE(gReports.empty());
}

TEST_F(LoaderTest, ElfHashTakesBytesAsSigned) {
    EXPECT_EQ(ZOLT::ElfHash(""), 0u);
    EXPECT_EQ(ZOLT::ElfHash("printf"), 0xA6u);  // the standard hash 0x077905A6
    // The expected values equal the low byte of the standard ELF hash. For "car" the steps are
    // 0x63, then 0x630 + 0x61 = 0x691, then 0x6910 + 0x72 = 0x6982, which leaves 0x82.
    EXPECT_EQ(ZOLT::ElfHash("car"), 0x82u);
    EXPECT_EQ(ZOLT::ElfHash("a_rather_long_symbol_name"), 0x65u);
    // As a signed byte 0xE9 is -23, or 0xFFFFFFE9 in 32 bits. The top four bits are folded back in
    // as 0xF0, which turns the low byte into 0x19.
    EXPECT_EQ(ZOLT::ElfHash("\xE9"), 0x19u);  // 0xE9 unsigned would give 0xE9
}

TEST_F(LoaderTest, FindNextWalksTheSymbolsOfOneType) {
    // "Model" has no constructor registered here, yet its symbols are found: the walk goes by the
    // type name and does not depend on whether an object was constructed.
    Things t({{"Model", 1}, {"Thing", 2}, {"Model", 3}});
    Image image(t.w.Build());
    DynamicLoader loader(image.data(), image.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    std::vector<uint32_t> ids;
    // The index is a cursor owned by the caller. It starts at 0, is left one past each match so
    // that the next call goes on from there, and ends at the symbol count when nothing more
    // matches. A further call from that position fails again and does not wrap round.
    int32_t index = 0;
    void* object = nullptr;
    while (loader.FindNextObjectOfType("Model", &index, &object)) ids.push_back(ReadU32(object));
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(index, loader.GetNumSymbols());
    EXPECT_FALSE(loader.FindNextObjectOfType("Model", &index, &object));

    index = 0;
    DynamicSymbol symbol;
    ASSERT_TRUE(loader.FindNextSymbolOfType("Thing", &index, &symbol));
    EXPECT_STREQ(symbol.mpName, "thing2");
    EXPECT_EQ(index, loader.FindSymbolIndex("thing2") + 1);
    EXPECT_FALSE(loader.FindNextSymbolOfType("Skeleton", &index, &symbol));
    EXPECT_EQ(index, loader.GetNumSymbols());
}

// ---- Relocations -----------------------------------------------------------------------------

TEST_F(LoaderTest, EachRelocationTypePatchesItsPlace) {
    // The expected value is a function because S, the address of the target, is known only after
    // the image has been placed in memory.
    struct Case {
        uint32_t type;
        uint32_t word;
        std::function<uint32_t(uint32_t S, uint32_t word)> expected;
    };
    // The word already in place is the addend. In the 26-bit case 0x0C000004 has the field 4,
    // which stands for 16 bytes, so the new field is (S + 16) >> 2 and the top six bits stay. The
    // two 16-bit cases work on their halves separately with no carry between them: for S =
    // 0x12348000 the addend 3 gives 0x1237 in the high case and 0x8003 in the low one. Types 1 and
    // 3 are accepted and leave the word as it was.
    const Case cases[] = {
        {elfobj::kRelNone, 0xAABBCCDD, [](uint32_t, uint32_t w) { return w; }},
        {1, 0xAABBCCDD, [](uint32_t, uint32_t w) { return w; }},
        {3, 0xAABBCCDD, [](uint32_t, uint32_t w) { return w; }},
        {elfobj::kRel32, 0x10, [](uint32_t S, uint32_t w) { return S + w; }},
        {elfobj::kRel26, 0x0C000004,
         [](uint32_t S, uint32_t w) { return (w & 0xFC000000u) | (((S + 16) >> 2) & 0x3FFFFFF); }},
        {elfobj::kRelHi16, 0xAAAA0003,
         [](uint32_t S, uint32_t w) { return (w & 0xFFFF0000u) | ((3 + (S >> 16)) & 0xFFFF); }},
        {elfobj::kRelLo16, 0xAAAA0003,
         [](uint32_t S, uint32_t w) { return (w & 0xFFFF0000u) | ((3 + (S & 0xFFFF)) & 0xFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ObjectWriter w;
        const uint32_t data = w.Data();
        const uint32_t target = w.AppendU32(data, 0);
        const uint32_t place = w.AppendU32(data, c.word);
        const uint32_t symbol = w.AddSymbol("target", data, target, 4);
        w.AddRelocation(data, place, symbol, c.type);
        elfobj::Layout layout;
        Image image(w.Build(&layout));
        DynamicLoader loader(image.data(), image.size(), nullptr);
        ASSERT_TRUE(loader.IsGood());
        // S is worked out from the layout and not asked of the loader, so the check does not
        // depend on the lookups being right.
        const uint32_t S = LowDynamicloader(image.data() + layout.sectionOffsets[data] + target);
        EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), c.expected(S, c.word));
        // Linking is done once.
        EXPECT_TRUE(loader.Resolve());
        // The addend is overwritten by the first link, so a second pass would add S again: the
        // 32-bit case would hold 0x10 + 2S instead of 0x10 + S.
        EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), c.expected(S, c.word));
    }
    EXPECT_TRUE(gReports.empty());
}

TEST_F(LoaderTest, RelocationsAgainstSymbolZeroAddNothing) {
    Things defining({{"Thing", 1}});
    defining.w.AddSymbol("", defining.data, 0, 4);  // a name-less symbol elsewhere must not be taken
    Image definingImage(defining.w.Build());
    DynamicLoader definingLoader(definingImage.data(), definingImage.size(), nullptr);
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t place = w.AppendU32(data, 0x1234);
    // Symbol 0 is the reserved empty entry of an ELF symbol table. A relocation against it has no
    // name to look up, so the word keeps its addend 0x1234, and the callback passed below must not
    // be called.
    w.AddRelocation(data, place, 0, elfobj::kRel32);
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    DynamicLoader loader(image.data(), image.size(), Callback);
    ASSERT_TRUE(loader.IsGood());
    EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), 0x1234u);
    EXPECT_TRUE(gCallbackNames.empty());
}

TEST_F(LoaderTest, AnImageAbove4GiBIsRefused) {
    Things t({{"Thing", 1}});
    // Uses the vector's own memory on purpose, not an Image, since an Image would be copied below
    // 4 GiB. Where the ordinary heap is itself low there is nothing to test, hence the skip.
    Bytes high = t.w.Build();
    if (reinterpret_cast<uintptr_t>(high.data()) >> 32 == 0) GTEST_SKIP() << "the heap lies below 4 GiB here";
    DynamicLoader loader(high.data(), uint32_t(high.size()), nullptr);
    EXPECT_FALSE(loader.IsGood());
    EXPECT_TRUE(Reported("above 4 GiB"));
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(LoaderTest, AJumpOutOfItsRegionIsReportedAndStillPatched) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t target = w.AppendU32(data, 0);
    // All 26 bits of the field are set, which stands for 0x03FFFFFF * 4 = 0x0FFFFFFC bytes beyond
    // the target.
    const uint32_t place = w.AppendU32(data, 0x03FFFFFF);  // 256 MiB on: another 64 MiB region
    w.AddRelocation(data, place, w.AddSymbol("target", data, target, 4), elfobj::kRel26);
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    DynamicLoader loader(image.data(), image.size(), nullptr);
    // The report is a warning here: the image stays good and the field receives the low 26 bits of
    // the shifted address. The top six bits of the word were zero, so the expected value needs no
    // opcode part.
    EXPECT_TRUE(loader.IsGood());
    EXPECT_TRUE(Reported("outside of range of possible jump"));
    const uint32_t S = LowDynamicloader(image.data() + layout.sectionOffsets[data] + target);
    EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), ((S + 0x0FFFFFFC) >> 2) & 0x3FFFFFF);
}

TEST_F(LoaderTest, SkippingResolveLeavesTheImageUnlinkedUntilAsked) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t id = w.AppendU32(data, 5);
    w.AddTypedSymbol("Thing", "five", data, id, 4);
    // A pointer to a section symbol carries the offset within the section as its addend. Before
    // linking the word therefore reads as id, and afterwards as the full address.
    const uint32_t place = w.AppendPointer(data, w.SectionSymbol(data), id);
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    {
        // The null pointer and zero say that there is no second block, and the true argument puts
        // off linking. Resolve() then does both remaining steps, patching and construction, while
        // destruction still belongs to the loader's destructor.
        DynamicLoader loader(image.data(), image.size(), nullptr, 0, true, nullptr);
        EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), id);
        EXPECT_TRUE(gEvents.empty());
        EXPECT_TRUE(loader.Resolve());
        EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), LowDynamicloader(image.data() + layout.sectionOffsets[data] + id));
        EXPECT_EQ(gEvents, (std::vector<std::string>{"make 5"}));
    }
    EXPECT_EQ(gEvents, (std::vector<std::string>{"make 5", "end 5"}));
}

TEST_F(LoaderTest, AFileInTwoBlocksLinksLikeOneBlock) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t id = w.AppendU32(data, 9);
    w.AddTypedSymbol("Thing", "nine", data, id, 4);
    const uint32_t place = w.AppendPointer(data, w.SectionSymbol(data), id);
    elfobj::Layout layout;
    const Bytes bytes = w.Build(&layout);
    // Cut right after the data section.
    const uint32_t cut = layout.sectionOffsets[data] + w.SectionSize(data);
    Image first(Bytes(bytes.begin(), bytes.begin() + cut));
    Image second(Bytes(bytes.begin() + cut, bytes.end()));
    DynamicLoader loader(first.data(), first.size(), second.data(), second.size(), false, nullptr);
    ASSERT_TRUE(loader.IsGood());
    void* address = nullptr;
    ASSERT_TRUE(loader.GetAddr("Thing", "nine", &address));
    EXPECT_EQ(address, first.data() + layout.sectionOffsets[data] + id);
    EXPECT_EQ(first.Word(layout.sectionOffsets[data] + place), LowDynamicloader(address));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"make 9"}));
}

// ---- Imports ---------------------------------------------------------------------------------

struct Importer {
    ObjectWriter w;
    uint32_t data;
    std::vector<uint32_t> places;
    explicit Importer(const std::vector<std::string>& names) {
        data = w.Data();
        for (const std::string& name : names) places.push_back(w.AppendPointer(data, w.AddImport(name), 0));
    }
};

TEST_F(LoaderTest, ImportsComeFromTheNewestImageThatDefinesThem) {
    Things olderThings({{"Thing", 1}});
    // A second, untyped symbol over the same word gives both images the same name to offer. The
    // typed names differ and could not show which image wins.
    olderThings.w.AddSymbol("shared", olderThings.data, olderThings.offsets[0], 4);
    Things newerThings({{"Thing", 2}});
    newerThings.w.AddSymbol("shared", newerThings.data, newerThings.offsets[0], 4);
    elfobj::Layout olderLayout, newerLayout;
    Image older(olderThings.w.Build(&olderLayout));
    Image newer(newerThings.w.Build(&newerLayout));
    DynamicLoader olderLoader(older.data(), older.size(), nullptr);
    // Made with new so that this loader can be destroyed in the middle of the test while the older
    // one stays loaded.
    auto* newerLoader = new DynamicLoader(newer.data(), newer.size(), nullptr);

    Importer importer({"shared"});
    elfobj::Layout layout;
    Image first(importer.w.Build(&layout));
    {
        DynamicLoader loader(first.data(), first.size(), nullptr);
        ASSERT_TRUE(loader.IsGood());
        EXPECT_EQ(first.Word(layout.sectionOffsets[importer.data]),
                  LowDynamicloader(newer.data() + newerLayout.sectionOffsets[newerThings.data]));
        // The import reads as not defined here and is never constructed.
        DynamicSymbol symbol;
        // Index 0 is the empty entry, so the importer's one symbol is at 1. A lookup by name
        // passes over it because it is not defined here, but reading it by index still gives the
        // address it was linked to.
        loader.GetSymbol(1, &symbol);
        EXPECT_STREQ(symbol.mpName, "shared");
        EXPECT_EQ(symbol.mDefined, 0);
        EXPECT_EQ(loader.FindSymbolIndex("shared"), -1);
        EXPECT_EQ(symbol.mpAddress, newer.data() + newerLayout.sectionOffsets[newerThings.data]);
        EXPECT_EQ(loader.GetConstructedCount(), 0);
    }
    // Once the newer image is gone, the older one answers.
    delete newerLoader;
    // A fresh image is needed because the first one has been patched already. It comes from the
    // same writer, so the layout of the first build still fits.
    Image second(importer.w.Build());
    DynamicLoader loader(second.data(), second.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    EXPECT_EQ(second.Word(layout.sectionOffsets[importer.data]),
              LowDynamicloader(older.data() + olderLayout.sectionOffsets[olderThings.data]));
    EXPECT_TRUE(gCallbackNames.empty());
}

TEST_F(LoaderTest, TypedImportsOfAnotherImageAreNotConstructedAgain) {
    Things defining({{"Thing", 4}});
    Image definingImage(defining.w.Build());
    DynamicLoader definingLoader(definingImage.data(), definingImage.size(), nullptr);
    ObjectWriter w;
    const uint32_t data = w.Data();
    w.AppendPointer(data, w.AddTypedImport("Thing", "thing4"));
    Image image(w.Build());
    DynamicLoader loader(image.data(), image.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    void* address = nullptr;
    // Neither lookup nor construction treats the import as this image's object. Constructing it
    // here would run the constructor a second time on an object that the defining loader already
    // made and will destroy.
    EXPECT_FALSE(loader.GetAddr("Thing", "thing4", &address));
    EXPECT_EQ(loader.GetConstructedCount(), 0);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"make 4"}));
}

TEST_F(LoaderTest, TheCallbackComesBeforeTheGlobalPool) {
    // Two words, so that the pool's two names have different addresses. "host_both" is known to
    // the callback as well as to the pool, and the address found in the image shows which was
    // asked first.
    auto* pooled = static_cast<uint32_t*>(testsupport::LowAlloc(8, "pooled"));
    ZOLT::AddGlobalSymbol("pool_value", pooled);
    ZOLT::AddGlobalSymbol("host_both", pooled + 1);
    Importer importer({"host_value", "pool_value", "host_both"});
    elfobj::Layout layout;
    Image image(importer.w.Build(&layout));
    {
        DynamicLoader loader(image.data(), image.size(), Callback);
        ASSERT_TRUE(loader.IsGood());
        const uint32_t base = layout.sectionOffsets[importer.data];
        EXPECT_EQ(image.Word(base + importer.places[0]), LowDynamicloader(gCallbackValue));
        EXPECT_EQ(image.Word(base + importer.places[1]), LowDynamicloader(pooled));
        EXPECT_EQ(image.Word(base + importer.places[2]), LowDynamicloader(gCallbackValue));
        // The callback is asked once for each import, even for "pool_value", which it declines and
        // the pool then supplies.
        EXPECT_EQ(gCallbackNames, (std::vector<std::string>{"host_value", "pool_value", "host_both"}));
    }
    // The pool must forget the names before their memory is freed, or it would be left with
    // addresses into a dead block.
    ZOLT::RemoveGlobalSymbol("pool_value");
    ZOLT::RemoveGlobalSymbol("host_both");
    testsupport::LowFree(pooled);
}

TEST_F(LoaderTest, AnUnresolvedNameRefusesTheImageBeforeAnythingChanges) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t id = w.AppendU32(data, 6);
    w.AddTypedSymbol("Thing", "six", data, id, 4);
    // This pointer could be linked without trouble. It stands before the missing one to show that
    // the names are resolved before any word is patched: the data section must still equal the
    // bytes as built.
    w.AppendPointer(data, w.SectionSymbol(data), id);
    w.AppendPointer(data, w.AddImport("missing"), 0);
    elfobj::Layout layout;
    const Bytes bytes = w.Build(&layout);
    Image image(bytes);
    DynamicLoader loader(image.data(), image.size(), Callback);
    EXPECT_FALSE(loader.IsGood());
    EXPECT_TRUE(Reported("Failed to resolve undefined relocation symbol missing."));
    // A refused image shows no symbols at all, so callers cannot reach its contents through the
    // loader.
    EXPECT_EQ(loader.GetNumSymbols(), 0);
    EXPECT_TRUE(gEvents.empty());
    const uint32_t base = layout.sectionOffsets[data];
    EXPECT_EQ(memcmp(image.data() + base, bytes.data() + base, w.SectionSize(data)), 0);
    // Nothing can import from it either.
    Importer importer({"six"});
    Image other(importer.w.Build());
    DynamicLoader otherLoader(other.data(), other.size(), nullptr);
    EXPECT_FALSE(otherLoader.IsGood());
}

TEST_F(LoaderTest, AnUnloadedImageKeepsItsObjectsButNoLongerLinks) {
    Things t({{"Thing", 8}});
    t.w.AddSymbol("eight", t.data, t.offsets[0], 4);
    elfobj::Layout layout;
    Image image(t.w.Build(&layout));
    {
        DynamicLoader loader(image.data(), image.size(), nullptr);
        // Three symbols: the empty entry at index 0, the typed "thing8" and the untyped "eight"
        // over the same word.
        ASSERT_EQ(loader.GetNumSymbols(), 3);
        // Unloading takes away the symbols but not the objects. The destructor of "Thing" runs
        // only when the loader itself is destroyed, so the image memory has to stay until then.
        loader.Unload();
        EXPECT_EQ(loader.GetNumSymbols(), 0);
        void* address = nullptr;
        EXPECT_FALSE(loader.GetAddr("Thing", "thing8", &address));
        EXPECT_EQ(gEvents, (std::vector<std::string>{"make 8"}));
        EXPECT_EQ(image.Word(layout.sectionOffsets[t.data]), 8u);

        Importer importer({"eight"});
        Image other(importer.w.Build());
        DynamicLoader otherLoader(other.data(), other.size(), nullptr);
        EXPECT_FALSE(otherLoader.IsGood());
    }
    EXPECT_EQ(gEvents, (std::vector<std::string>{"make 8", "end 8"}));
}

TEST_F(LoaderTest, TheOldLookupWarnsAndSearchesEveryImage) {
    Things t({{"Thing", 3}});
    t.w.AddSymbol("three", t.data, t.offsets[0], 4);
    elfobj::Layout layout;
    Image image(t.w.Build(&layout));
    DynamicLoader loader(image.data(), image.size(), nullptr);
    Things empty({});
    Image emptyImage(empty.w.Build());
    DynamicLoader emptyLoader(emptyImage.data(), emptyImage.size(), nullptr);
    // The question goes to a loader that defines nothing, so the answer can only come from the
    // search through the other loaded image. A name found nowhere gives null.
    EXPECT_EQ(emptyLoader.GetAddr("three"), image.data() + layout.sectionOffsets[t.data]);
    EXPECT_TRUE(Reported("Avoid using this definition of GetAddr()"));
    EXPECT_EQ(emptyLoader.GetAddr("four"), nullptr);
}

// ---- Objects ---------------------------------------------------------------------------------

TEST_F(LoaderTest, RenderMethodsAreMadeFirstAndEverythingEndsInReverse) {
    // The symbols alternate between types so that plain symbol order would give another result.
    // The two render methods come first in their own order, then the things. The type without a
    // constructor is passed over with no effect on the image, which makes the count 4 out of 5.
    Things t({{"Thing", 1}, {"RenderMethod", 2}, {"Unregistered", 9}, {"Thing", 3}, {"RenderMethod", 4}});
    Image image(t.w.Build());
    {
        DynamicLoader loader(image.data(), image.size(), nullptr);
        EXPECT_EQ(loader.GetConstructedCount(), 4);
        EXPECT_EQ(gEvents, (std::vector<std::string>{"make 2", "make 4", "make 1", "make 3"}));
        gEvents.clear();
    }
    EXPECT_EQ(gEvents, (std::vector<std::string>{"end 3", "end 1", "end 4", "end 2"}));
}

TEST_F(LoaderTest, RuntimeObjectsAreMadeOnceAndFreedNewestFirstAfterTheTypedOnes) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t id = w.AppendU32(data, 1);
    w.AddTypedSymbol("Thing", "one", data, id, 4);
    const uint32_t first = w.AddRuntimeAlloc("RuntimeThing", "A=1;UID=a");
    const uint32_t second = w.AddRuntimeAlloc("RuntimeThing", "B=2");
    const uint32_t failing = w.AddRuntimeAlloc("RuntimeThing", "fail");
    const uint32_t state = w.AddRuntimeAlloc("ZOLT::GeoPrimState", "SetShading=ZOLT::S_FLAT;UID=s");
    const uint32_t p1 = w.AppendPointer(data, first);
    const uint32_t p2 = w.AppendPointer(data, second);
    // The same runtime symbol with addend 2: the word points two bytes into the object made for
    // p1. The event list shows a single "alloc" for that text, so a second reference makes no
    // second object.
    const uint32_t p1again = w.AppendPointer(data, first, 2);
    const uint32_t p3 = w.AppendPointer(data, state);
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    const uint32_t base = layout.sectionOffsets[data];
    {
        DynamicLoader loader(image.data(), image.size(), nullptr);
        ASSERT_TRUE(loader.IsGood());
        EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(image.Word(base + p1))), "A=1;UID=a");
        EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(image.Word(base + p2))), "B=2");
        EXPECT_EQ(image.Word(base + p1again), image.Word(base + p1) + 2);
        const auto* made = reinterpret_cast<const ZOLT::GeoPrimState*>(uintptr_t(image.Word(base + p3)));
        EXPECT_EQ(made->mShading, ZOLT::S_FLAT);
        EXPECT_EQ(testsupport::LowLiveBlocks("ZOLT::GeoPrimState"), 1u);
        // Runtime objects are made while the names are being resolved, which is before the typed
        // constructors run. A constructor can therefore already follow pointers to them.
        EXPECT_EQ(gEvents, (std::vector<std::string>{"alloc A=1;UID=a", "alloc B=2", "make 1"}));
        gEvents.clear();
        (void)failing;  // never relocated against: never asked for
    }
    // Teardown is the mirror image: the typed object ends first, while the runtime objects it may
    // point to still exist, and these then go newest first. The numbers are the text lengths, 3
    // for "B=2" and 9 for "A=1;UID=a".
    EXPECT_EQ(gEvents, (std::vector<std::string>{"end 1", "free B=2 3", "free A=1;UID=a 9"}));
    EXPECT_EQ(testsupport::LowLiveBlocks("ZOLT::GeoPrimState"), 0u);
}

TEST_F(LoaderTest, EachImageMakesItsOwnRuntimeObjects) {
    // Returns the file together with the offset of its data section, whose two words at base and
    // base + 4 point to the two runtime objects. Both images are copies of the same bytes, so
    // differing addresses must come from separate allocations.
    auto build = [] {
        ObjectWriter w;
        const uint32_t data = w.Data();
        w.AppendPointer(data, w.AddRuntimeAlloc("RuntimeThing", "same"));
        w.AppendPointer(data, w.AddRuntimeAlloc("ZOLT::GeoPrimState", "SetShading=ZOLT::S_FLAT"));
        elfobj::Layout layout;
        Bytes bytes = w.Build(&layout);
        return std::make_pair(bytes, layout.sectionOffsets[data]);
    };
    const auto [bytes, base] = build();
    Image first(bytes), second(bytes);
    auto* firstLoader = new DynamicLoader(first.data(), first.size(), nullptr);
    DynamicLoader secondLoader(second.data(), second.size(), nullptr);
    ASSERT_TRUE(firstLoader->IsGood() && secondLoader.IsGood());
    EXPECT_NE(first.Word(base), second.Word(base));
    EXPECT_NE(first.Word(base + 4), second.Word(base + 4));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"alloc same", "alloc same"}));
    // Destroying the first loader must release its own objects and leave those of the second,
    // although type and text are the same.
    delete firstLoader;
    // The second image's objects outlive the first loader.
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(second.Word(base))), "same");
    EXPECT_EQ(reinterpret_cast<const ZOLT::GeoPrimState*>(uintptr_t(second.Word(base + 4)))->mShading, ZOLT::S_FLAT);
}

TEST_F(LoaderTest, ARuntimeConstructorThatMakesNothingLeavesTheNameUnresolved) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    w.AppendPointer(data, w.AddRuntimeAlloc("RuntimeThing", "fail"));
    // Here no constructor is registered for the type, while above one exists but reports failure.
    // Both end as unresolved names, and since both are reported, the loader does not stop at the
    // first one.
    w.AppendPointer(data, w.AddRuntimeAlloc("NoSuchType", "x=1"));
    Image image(w.Build());
    DynamicLoader loader(image.data(), image.size(), nullptr);
    EXPECT_FALSE(loader.IsGood());
    EXPECT_TRUE(Reported("symbol RUNTIME_ALLOC::fail."));
    EXPECT_TRUE(Reported("symbol RUNTIME_ALLOC::x=1."));
}

TEST_F(LoaderTest, ShapeSymbolsAreFoundByNameAndType) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t at = w.AppendU32(data, 0);
    // The symbol is looked up with "SHAPE" as its type, but the name keeps its "shape_" prefix.
    // The pool entry below needs that same prefix to satisfy the import.
    w.AddShapeSymbol("abcd", data, at, 4);
    auto* pooled = static_cast<uint32_t*>(testsupport::LowAlloc(4, "pooled"));
    ZOLT::AddGlobalSymbol("shape_wxyz", pooled);
    const uint32_t place = w.AppendPointer(data, w.AddShapeImport("wxyz"));
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    {
        DynamicLoader loader(image.data(), image.size(), nullptr);
        void* address = nullptr;
        EXPECT_TRUE(loader.GetAddr("SHAPE", "shape_abcd", &address));
        EXPECT_EQ(address, image.data() + layout.sectionOffsets[data] + at);
        EXPECT_EQ(image.Word(layout.sectionOffsets[data] + place), LowDynamicloader(pooled));
    }
    ZOLT::RemoveGlobalSymbol("shape_wxyz");
    testsupport::LowFree(pooled);
}

// ---- Objects of a standard toolchain -----------------------------------------------------------

TEST_F(LoaderTest, AnObjectFromAStandardToolchainLinks) {
#ifndef QRZ_TOOLCHAIN_OBJECT
    GTEST_SKIP() << "made only in clang builds";
#else
    std::ifstream in(QRZ_TOOLCHAIN_OBJECT, std::ios::binary);
    ASSERT_TRUE(in.good());
    // The extra parentheses around the first argument keep the line from being read as a function
    // declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Registered for this test alone, and so removed at its end, since TearDown does not know of
    // it. Removal has to wait until the inner block has destroyed the loader, which still needs
    // the destructor.
    ZOLT::TypeConstructorPool().Add("Model", ThingConstructor, ThingDestructor);
    {
        Image image(bytes);
        *gCallbackValue = 99;
        // The lambda captures nothing, so it can be passed as a plain function pointer. It reaches
        // gCallbackValue because that is a global.
        DynamicLoader loader(image.data(), image.size(), [](const char* name, int32_t* found) -> void* {
            *found = strcmp(name, "host_value") == 0;
            return *found ? gCallbackValue : nullptr;
        });
        ASSERT_TRUE(loader.IsGood());
        void* address = nullptr;
        ASSERT_TRUE(loader.GetAddr("Model", "car", &address));
        // The object is read as 32-bit words, because its pointers have that size in the file
        // whatever the size of a pointer on the host. Word 0 is the id, 1 a string, 2 a pointer to
        // an integer, 3 the scratch array, 4 the runtime state and 5 the host's value.
        const auto* car = static_cast<const uint32_t*>(address);
        EXPECT_EQ(car[0], 7u);
        EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(car[1])), "toolchain car");
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(uintptr_t(car[2])), 42);
        // The uninitialised array lives in zeroed room of the loader's.
        const auto* scratch = reinterpret_cast<const int32_t*>(uintptr_t(car[3]));
        EXPECT_EQ(scratch[0], 0);
        EXPECT_EQ(scratch[5], 0);
        void* end = nullptr;
        ASSERT_TRUE(loader.GetAddr("", "scratch_end", &end));
        // The word holds the address just behind the array of six integers, 24 bytes after its
        // start. It checks that an addend is applied to zeroed memory of the loader's in the same
        // way as to sections from the file.
        EXPECT_EQ(*static_cast<const uint32_t*>(end), car[3] + 6 * 4);
        const auto* state = reinterpret_cast<const ZOLT::GeoPrimState*>(uintptr_t(car[4]));
        EXPECT_EQ(state->mPrimitiveType, ZOLT::PT_LINELIST);
        EXPECT_EQ(state->mCullEnable, 1);
        EXPECT_EQ(car[5], LowDynamicloader(gCallbackValue));
        EXPECT_EQ(gEvents, (std::vector<std::string>{"make 7"}));
        EXPECT_TRUE(gReports.empty()) << gReports.front();
    }
    ZOLT::TypeConstructorPool().Remove("Model");
    EXPECT_EQ(gEvents, (std::vector<std::string>{"make 7", "end 7"}));
#endif
}

// ---- Damaged images ----------------------------------------------------------------------------

// The section-name table's index in the ELF header.
uint32_t NamesIndex(const Bytes& b) { return uint32_t(b[50] | (b[51] << 8)); }

// A good object and where its parts are, to damage one at a time.
struct Sample {
    ObjectWriter w;
    uint32_t data, rodata, place, constant;
    elfobj::Layout layout;
    Bytes bytes;
    Sample() {
        data = w.Data();
        rodata = w.ReadOnlyData();
        const uint32_t id = w.AppendU32(data, 11);
        w.AddTypedSymbol("Thing", "eleven", data, id, 4);
        constant = w.AppendU32(rodata, 0x55);
        place = w.AppendPointer(data, w.AddSymbol("constant", rodata, constant, 4));
        bytes = w.Build(&layout);
    }
    // A 32-bit ELF section header takes 40 bytes. The cases write to its fields at +0 (name), +4
    // (type), +16 (file offset), +20 (size), +24 (linked section) and +28 (for relocations, the
    // section they patch).
    uint32_t SectionHeader(uint32_t index) const { return layout.sectionHeaders + 40 * index; }
    // The first relocation entry: a 32-bit place, then a word with the type in its low byte and
    // the symbol index above it. Writing the byte at +4 thus changes the type alone, and (500 <<
    // 8) | 2 names symbol 500 with type 2.
    uint32_t Rel() const { return layout.sectionOffsets[layout.relocationSectionOf[data]]; }
    // A symbol takes 16 bytes: name at +0, value at +4, size at +8 and the binding and type in the
    // byte at +12. Index 0 is the empty entry, 1 is "eleven" and 2 is "constant".
    uint32_t Symbol(uint32_t index) const { return layout.sectionOffsets[layout.symbolTableIndex] + 16 * index; }
};

TEST_F(LoaderTest, DamagedImagesAreRefusedWithAReport) {
    // Each case makes one change to a fresh sample and names a piece of the report it must cause.
    // The changes to the file header use fixed ELF offsets: 4 and 5 for class and byte order, 18
    // for the machine, 32 for the place of the section headers, 46 for the size of one, 48 for
    // their number and 50 for the name table's index.
    struct Case {
        const char* what;
        std::function<void(Bytes&, const Sample&)> damage;
        const char* report;
    };
    // Some values are picked to catch sums that wrap in 32 bits. A relocation place of 0xFFFFFFFE
    // plus the 4 bytes it patches comes to 2, which would look like a valid end. The count of
    // 0x7FFF sections stands for 1,310,680 bytes of headers, far more than the file has. The case
    // without sections writes 32 bits at 48 and so clears the name table's index as well.
    const Case cases[] = {
        {"short file", [](Bytes& b, const Sample&) { b.resize(40); }, "too short"},
        {"not ELF", [](Bytes& b, const Sample&) { b[1] = 'X'; }, "Not a little-endian 32-bit MIPS"},
        {"64-bit", [](Bytes& b, const Sample&) { b[4] = 2; }, "Not a little-endian 32-bit MIPS"},
        {"big-endian", [](Bytes& b, const Sample&) { b[5] = 2; }, "Not a little-endian 32-bit MIPS"},
        {"other machine", [](Bytes& b, const Sample&) { b[18] = 3; }, "Not a little-endian 32-bit MIPS"},
        {"no sections", [](Bytes& b, const Sample&) { SetU32LE(b, 48, 0); }, "Failed to find a symbol table"},
        {"header size", [](Bytes& b, const Sample&) { b[46] = 44; }, "Section headers of 44 bytes"},
        {"headers past the end", [](Bytes& b, const Sample&) { SetU32LE(b, 32, uint32_t(b.size()) - 20); },
         "section headers lie outside"},
        {"too many sections", [](Bytes& b, const Sample&) { b[48] = 0xFF; b[49] = 0x7F; },
         "section headers lie outside"},
        {"name table index", [](Bytes& b, const Sample&) { b[50] = 0x40; }, "Bad section-name table index"},
        {"section names without bytes",
         [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(NamesIndex(b)) + 4, 8); },
         "Bad section-name table index"},
        {"unterminated section names",
         [](Bytes& b, const Sample& s) {
             const uint32_t h = s.SectionHeader(NamesIndex(b));
             // File offset plus size less one is the table's last byte, which must be zero so that
             // any name read from within the table ends inside it.
             b[ReadU32(&b[h + 16]) + ReadU32(&b[h + 20]) - 1] = 'x';
         },
         "section-name table lies outside the file or is not terminated"},
        {"section name", [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.data), 0x10000); },
         "name outside the name table"},
        {"section past the end", [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.data) + 16, 0xFFFFFFF0u); },
         "lies outside the file"},
        {"section too long", [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.data) + 20, 0x7FFFFFFF); },
         "lies outside the file"},
        {"no symbol table",
         [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.layout.symbolTableIndex) + 4, 1); },
         "Failed to find a symbol table"},
        {"unterminated strings",
         [](Bytes& b, const Sample& s) {
             const uint32_t h = s.SectionHeader(s.layout.stringTableIndex);
             const uint32_t end = s.layout.sectionOffsets[s.layout.stringTableIndex] + ReadU32(&b[h + 20]) - 1;
             b[end] = 'x';
         },
         "string table is not terminated"},
        {"symbols without strings",
         [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.layout.stringTableIndex) + 4, 1); },
         "Symbols without a string table"},
        {"symbol name", [](Bytes& b, const Sample& s) { SetU32LE(b, s.Symbol(1), 0x100000); },
         "name outside the string table"},
        {"symbol past its section", [](Bytes& b, const Sample& s) { SetU32LE(b, s.Symbol(1) + 4, 0x1000); },
         "lies outside its section"},
        {"symbol size past its section", [](Bytes& b, const Sample& s) { SetU32LE(b, s.Symbol(1) + 8, 0xFFFFFFFFu); },
         "lies outside its section"},
        {"relocation place", [](Bytes& b, const Sample& s) { SetU32LE(b, s.Rel(), 0x1000); },
         "outside its section or symbol table"},
        {"relocation place at the end", [](Bytes& b, const Sample& s) { SetU32LE(b, s.Rel(), 0xFFFFFFFEu); },
         "outside its section or symbol table"},
        {"relocation symbol", [](Bytes& b, const Sample& s) { SetU32LE(b, s.Rel() + 4, (500u << 8) | 2); },
         "outside its section or symbol table"},
        {"relocation target",
         [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.layout.relocationSectionOf[s.data]) + 28, 99); },
         "patches a section without bytes"},
        {"relocation table",
         [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.layout.relocationSectionOf[s.data]) + 24, 0); },
         "does not use the symbol table"},
        {"gp relative", [](Bytes& b, const Sample& s) { b[s.Rel() + 4] = 7; }, "Cannot deal with GP relative"},
        {"gp relative 32", [](Bytes& b, const Sample& s) { b[s.Rel() + 4] = 12; }, "Cannot deal with GP relative"},
        {"literal", [](Bytes& b, const Sample& s) { b[s.Rel() + 4] = 8; }, "MIPS_LITERAL"},
        {"got", [](Bytes& b, const Sample& s) { b[s.Rel() + 4] = 9; }, "MIPS_GOT16"},
        {"other type", [](Bytes& b, const Sample& s) { b[s.Rel() + 4] = 200; }, "relocation type 200 yet"},
        {"file symbol", [](Bytes& b, const Sample& s) { b[s.Symbol(2) + 12] = 0x14; },
         "symbol type I don't understand"},
        {"data over the symbol table",
         [](Bytes& b, const Sample& s) {
             // Takes over offset and size, so the data section covers the symbol table exactly.
             // Such overlaps have to be refused because linking writes into sections while it
             // still reads these tables.
             const uint32_t symtab = s.SectionHeader(s.layout.symbolTableIndex);
             SetU32LE(b, s.SectionHeader(s.data) + 16, ReadU32(&b[symtab + 16]));
             SetU32LE(b, s.SectionHeader(s.data) + 20, ReadU32(&b[symtab + 20]));
         },
         "Section 1 overlaps the symbol or string table"},
        {"read-only data over the strings",
         [](Bytes& b, const Sample& s) {
             // Only the offset moves. The section keeps its own size of 4 bytes, so a partial
             // overlap is enough for refusal.
             const uint32_t strtab = s.SectionHeader(s.layout.stringTableIndex);
             SetU32LE(b, s.SectionHeader(s.rodata) + 16, ReadU32(&b[strtab + 16]));
         },
         "Section 2 overlaps the symbol or string table"},
        {"data over the relocations",
         [](Bytes& b, const Sample& s) {
             const uint32_t rel = s.SectionHeader(s.layout.relocationSectionOf[s.data]);
             SetU32LE(b, s.SectionHeader(s.data) + 16, ReadU32(&b[rel + 16]));
         },
         "overlaps a relocation table"},
        {"relocations with addends",
         [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.layout.relocationSectionOf[s.data]) + 4, 4); },
         "non empty SHT_RELA"},
        {"unknown section type", [](Bytes& b, const Sample& s) { SetU32LE(b, s.SectionHeader(s.rodata) + 4, 0x12345); },
         "Unknown section type 74565"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gReports.clear();
        gEvents.clear();
        Sample sample;
        // The damaged copy is kept apart from the image, so that the final comparison can tell
        // whether the loader wrote anything before it refused.
        Bytes damaged = sample.bytes;
        c.damage(damaged, sample);
        Image image(damaged);
        {
            DynamicLoader loader(image.data(), image.size(), nullptr);
            EXPECT_FALSE(loader.IsGood());
            EXPECT_TRUE(Reported(c.report)) << (gReports.empty() ? std::string("no report") : gReports.front());
            // Refused once, by the last report: nothing is checked after the first fault.
            ASSERT_FALSE(gReports.empty());
            EXPECT_NE(gReports.back().find("Image refused"), std::string::npos) << gReports.back();
            EXPECT_EQ(std::count_if(gReports.begin(), gReports.end(),
                                    [](const std::string& r) { return r.find("Image refused") != std::string::npos; }),
                      1);
            EXPECT_EQ(loader.GetNumSymbols(), 0);
            void* address = nullptr;
            EXPECT_FALSE(loader.GetAddr("Thing", "eleven", &address));
            // Asking again for linking must not bring a refused image to life.
            EXPECT_FALSE(loader.Resolve());
        }
        // Checked after the loader is gone, so it covers destruction as well: what was never
        // constructed must not be destroyed either.
        EXPECT_TRUE(gEvents.empty());
        // Nothing of the image changed.
        EXPECT_EQ(memcmp(image.data(), damaged.data(), damaged.size()), 0);
    }
}

TEST_F(LoaderTest, SectionsAToolchainAddsAreAcceptedAndIgnored) {
    // The sample has already been built once. Its writer takes further sections and is built again
    // below, so the new layout has to be used in place of the one stored in the sample.
    Sample plain;
    ObjectWriter& w = plain.w;
    const uint32_t note = w.AddSection(".note.vendor", elfobj::kNote, 0);
    w.AppendU32(note, 0);
    w.AddSection(".comment", elfobj::kProgBits, 0);
    // Each type gets a section of its own, with a name made unique by the number and one word of
    // contents. None may cause a refusal or even a report.
    for (uint32_t type : {0x6FFFFFF5u, 0x6FFF4C03u, 0x70000005u, 0x70000006u, 0x7000000Du, 0x7000001Eu, 0x7000002Au,
                          0x7FFFF420u, 0x7FFFF421u})
        w.AppendU32(w.AddSection(".extra" + std::to_string(type), type, 0), type);
    w.AddSection(".text", elfobj::kProgBits, 6);
    const uint32_t bss = w.Bss();
    const uint32_t room = w.Reserve(bss, 64);
    // Points 8 bytes into the reserved 64, which leaves the 56 bytes that the loop at the end
    // checks for zero.
    const uint32_t place = w.AppendPointer(plain.data, w.SectionSymbol(bss), room + 8);
    elfobj::Layout layout;
    Image image(w.Build(&layout));
    DynamicLoader loader(image.data(), image.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    EXPECT_TRUE(gReports.empty()) << gReports.front();
    const auto* zeros = reinterpret_cast<const uint8_t*>(uintptr_t(image.Word(layout.sectionOffsets[plain.data] + place)));
    // Room of its own: not the file's bytes at the section's offset.
    EXPECT_TRUE(zeros < image.data() || zeros >= image.data() + image.size());
    for (int i = 0; i < 56; ++i) EXPECT_EQ(zeros[i], 0);
}

TEST_F(LoaderTest, UninitialisedDataBeyondAnyObjectsNeedIsRefused) {
    // The first size is exactly the limit of 16 MiB and must be accepted. The second is four bytes
    // more and must be refused.
    for (const uint32_t size : {uint32_t(16) << 20, (uint32_t(16) << 20) + 4}) {
        SCOPED_TRACE(size);
        gReports.clear();
        Sample sample;
        // The total is split over two sections, each of about 8 MiB and far below the limit by
        // itself. The refusal therefore shows that the sizes are added up over the whole image.
        sample.w.Reserve(sample.w.Bss(), size / 2);
        sample.w.Reserve(sample.w.AddSection(".sbss", elfobj::kNoBits), size - size / 2);
        Image image(sample.w.Build());
        DynamicLoader loader(image.data(), image.size(), nullptr);
        EXPECT_EQ(loader.IsGood(), size <= (uint32_t(16) << 20));
        EXPECT_EQ(Reported("bytes of uninitialised data"), !loader.IsGood());
    }
}

TEST_F(LoaderTest, SectionsOfSharedObjectsAreReportedAndIgnored) {
    // In ELF these are the hash table, dynamic, shared library and dynamic symbol sections. In
    // contrast to the damaged images, the report does not mean refusal: the loader passes over the
    // section and the image stays good.
    for (uint32_t type : {5u, 6u, 10u, 11u}) {
        SCOPED_TRACE(type);
        gReports.clear();
        Sample sample;
        const uint32_t extra = sample.w.AddSection(".dyn", type, 0);
        sample.w.AppendU32(extra, 0);
        Image image(sample.w.Build());
        DynamicLoader loader(image.data(), image.size(), nullptr);
        EXPECT_TRUE(loader.IsGood());
        EXPECT_TRUE(Reported("section seen. Not supported."));
    }
}

}  // namespace
