// Where toolkit files come from (the GUI archive in memory, else the data
// folder), the shared cache of parsed files, whole text files, the data
// folder's bound and the string provider's C functions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestHeap.h"
#include "ToolkitFolderTest.h"

#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GStringCacheTestSeam.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

// A host without callbacks. Tests that shut the toolkit down themselves pass it to GUI_Init, so
// that the fixture finds a running toolkit again at the end.
const GUIHostCallbacks kStringcacheHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Appends v as four bytes, highest first, as the archive's number fields need: 30 becomes 00 00 00
// 1E.
void PutBE(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

// A "BIGF" archive image of the given members, in order.
std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    // The size of everything before the data: a 16-byte header, then per member two 4-byte
    // numbers, the name and its NUL. One member "a.gui" gives 16 + 8 + 5 + 1 = 30.
    uint32_t directory = 16;
    for (const auto& m : members) directory += 8 + uint32_t(m.first.size()) + 1;
    std::string data;
    std::string entries;
    // Member offsets count from the start of the image, so the first member's data begins where
    // the directory ends.
    uint32_t offset = directory;
    for (const auto& m : members) {
        PutBE(entries, offset);
        PutBE(entries, uint32_t(m.second.size()));
        entries += m.first;
        entries.push_back('\0');
        data += m.second;
        offset += uint32_t(m.second.size());
    }
    std::string image = "BIGF";
    PutBE(image, directory + uint32_t(data.size()));
    PutBE(image, uint32_t(members.size()));
    PutBE(image, directory);
    return image + entries + data;
}

class Cache : public ToolkitFolderTest {
protected:
    Cache() : ToolkitFolderTest("qrz_cache") {}
    // The value of key K of section s, as the cache parsed it.
    static std::string ValueOf(GINIDataCache* entry) {
        if (!entry) return "<no entry>";
        INISection* section = entry->FindSection("s");
        INIKey* key = section ? section->FindKey("K") : nullptr;
        return key ? Str(key->mValue) : "<no key>";
    }

    testsupport::WarningCapture warnings;
};

TEST_F(Cache, NamesDifferingOnlyInCaseShareOneCountedEntry) {
    WriteFile("GInterface.gui", "[s]\r\nK=disk\r\n");
    GINIDataCache* a = GINIDataCache::Acquire(GUIStr("GInterface.gui"));
    GINIDataCache* b = GINIDataCache::Acquire(GUIStr("GINTERFACE.GUI"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->mRefCount, 2);
    // The key is the same for any spelling of the case, which is what makes both Acquire calls
    // meet in one entry and lets Release use a third spelling.
    EXPECT_EQ(a->mKey, GINIDataCache::MakeKey(GUIStr("ginterface.GUI")));
    EXPECT_EQ(ValueOf(a), "disk");
    EXPECT_EQ(GUI_GetCacheCount(), 1u);
    GINIDataCache::Release(GUIStr("ginterface.gui"));
    EXPECT_EQ(a->mRefCount, 1);
    // The last reference goes here and the entry with it. The pointers a and b must not be read
    // from this point on.
    GINIDataCache::Release(GUIStr("GInterface.gui"));
    EXPECT_EQ(GUI_GetCacheCount(), 0u);
    EXPECT_EQ(GINIDataCache::Find(GUIStr("GInterface.gui")), nullptr);
}

// Release goes by name, so a wrong or empty name has to be ignored and must not take a reference
// from some other entry. Acquiring an empty name gives null and adds nothing to the cache.
TEST_F(Cache, ReleasingANameNeverAcquiredChangesNothing) {
    GINIDataCache* a = GINIDataCache::Acquire(GUIStr("one.gui"));
    ASSERT_NE(a, nullptr);
    GINIDataCache::Release(GUIStr("two.gui"));
    GINIDataCache::Release(GUIStr());
    EXPECT_EQ(a->mRefCount, 1);
    EXPECT_EQ(GUI_GetCacheCount(), 1u);
    EXPECT_EQ(GINIDataCache::Acquire(GUIStr()), nullptr);
    EXPECT_EQ(GINIDataCache::Acquire(GUIStr("")), nullptr);
    GINIDataCache::Release(GUIStr("one.gui"));
}

TEST_F(Cache, AFileFoundNowhereIsCachedEmpty) {
    GINIDataCache* a = GINIDataCache::Acquire(GUIStr("missing.gui"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetSectionCount(), 0u);
    // The failed search is remembered as an entry without sections, and a second Acquire counts on
    // it like on any other. Hence the two releases at the end.
    EXPECT_EQ(GINIDataCache::Acquire(GUIStr("MISSING.gui")), a);
    GUIStr text("unchanged");
    EXPECT_EQ(GUI_LoadTextFile(GUIStr("missing.gui"), text), 0);
    // A failed load leaves the caller's string as it was, so a default put there beforehand
    // survives.
    EXPECT_EQ(Str(text), "unchanged");
    EXPECT_TRUE(warnings.empty());
    GINIDataCache::Release(GUIStr("missing.gui"));
    GINIDataCache::Release(GUIStr("missing.gui"));
}

TEST_F(Cache, TheArchiveComesFirstUnlessItsEntryIsEmpty) {
    WriteFile("a.gui", "[s]\r\nK=disk a\r\n");
    WriteFile("b.gui", "[s]\r\nK=disk b\r\n");
    WriteFile("c.gui", "[s]\r\nK=disk c\r\n");
    const std::string archive = MakeArchive({
        {"A.GUI", "[s]\r\nK=archive a\r\n"},
        {"b.gui", ""},
        {"System\\Deep.gui", "[s]\r\nK=archive deep"},
    });
    GUI_SetArchive(archive.data(), archive.size());
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"a.gui", "archive a"},             // archive, found without regard to case
        {"b.gui", "disk b"},                // size 0 in the archive: from disk
        {"c.gui", "disk c"},                // not in the archive
        {"system\\deep.gui", "archive deep"},  // last line without a line end
    };
    for (const Case& c : cases) {
        GINIDataCache* entry = GINIDataCache::Acquire(GUIStr(c.name));
        EXPECT_EQ(ValueOf(entry), c.value) << c.name;
        GINIDataCache::Release(GUIStr(c.name));
    }
    GUIStr text;
    // Whole text files are looked for in the same order as parsed ones: archive first, then disk
    // when the archive's entry is empty.
    EXPECT_EQ(GUI_LoadTextFile(GUIStr("a.gui"), text), 1);
    EXPECT_EQ(Str(text), "[s]\r\nK=archive a\r\n");
    EXPECT_EQ(GUI_LoadTextFile(GUIStr("b.gui"), text), 1);
    EXPECT_EQ(Str(text), "[s]\r\nK=disk b\r\n");
    EXPECT_EQ(GUI_GetArchiveSize(), archive.size());
}

TEST_F(Cache, AnArchiveEntryBeyondTheImageIsRefusedWithAReport) {
    WriteFile("a.gui", "[s]\r\nK=disk\r\n");
    std::string archive = MakeArchive({{"a.gui", "[s]\r\nK=archive\r\n"}});
    // Claim more bytes than the image holds.
    archive[16 + 4] = char(0x01);
    // Said once, on the file channel, when the archive is set; the look-ups
    // that follow say nothing.
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_FILE};
    GUI_SetArchive(archive.data(), archive.size());
    GINIDataCache* entry = GINIDataCache::Acquire(GUIStr("a.gui"));
    EXPECT_EQ(ValueOf(entry), "disk");
    GINIDataCache::Release(GUIStr("a.gui"));
    GUIStr text;
    EXPECT_EQ(GUI_LoadTextFile(GUIStr("a.gui"), text), 1);
    EXPECT_EQ(Str(text), "[s]\r\nK=disk\r\n");
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed.contains({"GUI archive", "a.gui", "lies past"})) << printed[0];
}

TEST_F(Cache, ShutdownForgetsTheArchiveAndDeletesEntriesStillHeld) {
    const std::string archive = MakeArchive({{"x.gui", "[s]\r\nK=1\r\n"}});
    GUI_SetArchive(archive.data(), archive.size());
    ASSERT_NE(GINIDataCache::Acquire(GUIStr("x.gui")), nullptr);
    // Neither entry is released: one came from the archive, the other was found nowhere. Shutdown
    // must delete both even though they are still counted as held.
    ASSERT_NE(GINIDataCache::Acquire(GUIStr("y.gui")), nullptr);
    EXPECT_EQ(GUI_GetKeepChildFiles(), 1);
    // Changed away from its default of 1, so the check after GUI_Init proves that starting the
    // toolkit restores it.
    GUI_SetKeepChildFiles(0);
    EXPECT_EQ(GUI_GetKeepChildFiles(), 0);
    ASSERT_EQ(GUI_Shutdown(), 0);  // the held entries go with the cache
    EXPECT_EQ(GUI_GetArchive(), nullptr);
    EXPECT_EQ(GUI_GetCacheCount(), 0u);
    ASSERT_EQ(GUI_Init(&kStringcacheHost, 2 << 20, nullptr, GUI_VERSION), 0);
    EXPECT_EQ(GUI_GetKeepChildFiles(), 1);
}

TEST_F(Cache, PropertyStoresHoldOneReferenceEach) {
    WriteFile("p.gui", "[s]\r\nK=7\r\n");
    {
        // Each store takes one reference for its lifetime. The inner scope ends both, and the
        // count of 0 after it shows that their destructors gave the references back.
        GPropertyStore a(GUIStr("p.gui"));
        GPropertyStore b(GUIStr("P.GUI"));
        ASSERT_NE(a.GetFile(), nullptr);
        EXPECT_EQ(a.GetFile()->mRefCount, 2);
        EXPECT_EQ(ValueOf(b.GetFile()), "7");
    }
    EXPECT_EQ(GUI_GetCacheCount(), 0u);
}

TEST_F(Cache, WholeTextFilesFromDisk) {
    WriteFile("script.txt", "line one\nline two\n");
    WriteFile("empty.txt", "");
    GUIStr text;
    EXPECT_EQ(GUI_LoadTextFile(GUIStr("SCRIPT.TXT"), text), 1);
    EXPECT_EQ(Str(text), "line one\nline two\n");
    // An empty file answers 0, the same as a missing file or an empty name, so callers cannot tell
    // these apart by the result.
    EXPECT_EQ(GUI_LoadTextFile(GUIStr("empty.txt"), text), 0);
    EXPECT_EQ(GUI_LoadTextFile(GUIStr(), text), 0);
}

TEST_F(Cache, DataFoldersAreBoundedAndNeverCutShort) {
    // GUI_DATAPATH_SIZE includes the terminating NUL, so the longest folder that fits has one
    // character less.
    const std::string longest(GUI_DATAPATH_SIZE - 1, 'a');
    GUI_SetDataPath(longest.c_str());
    EXPECT_EQ(std::string(GUI_GetDataPath()), longest);
    EXPECT_TRUE(warnings.empty());
    const std::string tooLong(GUI_DATAPATH_SIZE, 'b');
    GUI_SetDataPath(tooLong.c_str());
    // A folder that is too long is refused whole and the previous one stays. Cutting it short
    // would silently point the toolkit at some other folder.
    EXPECT_EQ(std::string(GUI_GetDataPath()), longest);
    EXPECT_EQ(warnings.size(), 1u);
    GUI_SetDataPath(nullptr);
    EXPECT_STREQ(GUI_GetDataPath(), "");

    GUI_SetDataPath2("second/");
    EXPECT_STREQ(GUI_GetDataPath2(), "second/");
    GUI_SetDataPath2(tooLong.c_str());
    EXPECT_STREQ(GUI_GetDataPath2(), "second/");
    GUI_SetDataPath2(nullptr);
    EXPECT_STREQ(GUI_GetDataPath2(), "");
}

// Knows two texts: id 3 is narrow and id 4 is wide. GetText returns an untyped pointer, so a
// caller must ask IsWide before reading it. Lengths count characters, not bytes, which makes the
// wide "Four" 4. ForEach adds one to the int passed as its first argument, so the test can count
// the calls that arrive.
class TwoTexts : public GStringProvider {
public:
    const void* GetText(uint32_t id) override { return id == 3 ? "Three" : (id == 4 ? static_cast<const void*>(u"Four") : nullptr); }
    int IsWide(uint32_t id) override { return id == 4; }
    uint32_t FindId(const char* key) override { return key && strcmp(key, "kTxtThree") == 0 ? 3 : 0; }
    int GetLength(uint32_t id) override { return id == 3 ? 5 : (id == 4 ? 4 : 0); }
    const char* GetKeyName(uint32_t id) override { return id == 3 ? "kTxtThree" : nullptr; }
    void ForEach(void* a, void*) override { ++*static_cast<int*>(a); }
};

TEST_F(Cache, TheProviderFunctionsForwardOrAnswerNothing) {
    EXPECT_EQ(GUI_GetText(3), nullptr);
    // The cast picks the constructor that takes a text id. Without a provider it yields an empty
    // string; with one, the provider's text.
    GUIStr id(uint32_t(3));
    EXPECT_TRUE(id.IsEmpty());
    EXPECT_EQ(GUI_FindTextId("kTxtThree"), 0u);
    int calls = 0;
    GUI_ForEachText(&calls, nullptr);
    EXPECT_EQ(calls, 0);

    // The provider lives on the stack and the toolkit keeps its address. The shutdown below drops
    // that address before the object goes out of scope.
    TwoTexts provider;
    GUI_SetStringProvider(&provider);
    EXPECT_STREQ(static_cast<const char*>(GUI_GetText(3)), "Three");
    EXPECT_EQ(GUI_IsTextWide(4), 1);
    EXPECT_EQ(GUI_GetTextLength(4), 4);
    EXPECT_EQ(GUI_FindTextId("kTxtThree"), 3u);
    EXPECT_STREQ(GUI_GetTextKey(3), "kTxtThree");
    GUI_ForEachText(&calls, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Str(GUIStr(uint32_t(3))), "Three");

    // Starting the toolkit again clears the provider.
    ASSERT_EQ(GUI_Shutdown(), 0);
    EXPECT_EQ(GUI_GetStringProvider(), nullptr);
    ASSERT_EQ(GUI_Init(&kStringcacheHost, 2 << 20, nullptr, GUI_VERSION), 0);
    EXPECT_EQ(GUI_GetText(3), nullptr);
}

}  // namespace
