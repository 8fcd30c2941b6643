// The toolkit's texts through the game's text tables and key names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Source/Core/Text.h"
#include "Source/FrontEnd/Text/GameStringProvider.h"
#include "nixa/filesys.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demotexts.h"
#include "tools/formats/texttable.h"

namespace {

// Checks the provider through which the toolkit asks for texts by number, both for the key names,
// which are built in, and for the texts, which need a loaded table. That table is shared by the
// whole program, so it is dropped before and after each test. The install helper brings in a table
// file where a test needs one.
class StringProvider : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        FreeTextTable();
    }
    void TearDown() override { FreeTextTable(); }
    // A written table file made the loaded table.
    static bool install(const std::string& name, bool wide) {
        FILE* f = std::fopen(name.c_str(), "rb");
        if (!f) return false;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        auto* data = static_cast<uint8_t*>(FILESYS_alloc("text", int32_t(size), 0));
        // A failed allocation skips the read, and a short read counts as failure. In either case
        // the table is not installed.
        const bool read = data && std::fread(data, 1, size_t(size), f) == size_t(size);
        std::fclose(f);
        if (!read) {
            FILESYS_free(data);
            return false;
        }
        // The buffer is handed over with the call and not freed here; only the failed read above
        // releases it.
        return InstallTextTable(data, uint32_t(size), wide, name.c_str());
    }
    GameStringProvider provider;
};

TEST_F(StringProvider, KeysAreFoundExactlyAndOnlyWithTheirPrefixes) {
    // 0 is the answer for a key that is not found, so the lookup must give more than 0 for the
    // first case to mean anything.
    const int quit = LookupTextKey("kTxtQuitRace", nullptr);
    ASSERT_GT(quit, 0);
    struct Case {
        const char* key;
        uint32_t id;
    } cases[] = {
        {"kTxtQuitRace", uint32_t(quit)},
        {"ktxtQuitRace", 0},      // the prefix is case-sensitive
        {"kTxtquitrace", 0},      // and so is the comparison
        {"kTxtNULL", 0},          // entry 0 is not searched
        {"QuitRace", 0},          // no prefix
        {"kEnum5", 0},            // another form the text tables know
        {"", 0},
        {nullptr, 0},
        {TextKeyTable[kLastTextNumber], uint32_t(kLastTextNumber)},
    };
    for (const Case& c : cases) EXPECT_EQ(provider.FindId(c.key), c.id) << (c.key ? c.key : "(null)");
}

// The numbers tried are 0, the first one past the end and the largest possible. Key names are
// still given for 1 and the last number although no text table is loaded.
TEST_F(StringProvider, NumbersOutsideTheTablesGiveNothing) {
    for (uint32_t id : {0u, uint32_t(kTextKeyCount), 0xFFFFFFFFu}) {
        EXPECT_EQ(provider.GetText(id), nullptr) << id;
        EXPECT_EQ(provider.GetKeyName(id), nullptr) << id;
        EXPECT_EQ(provider.GetLength(id), 0) << id;
    }
    EXPECT_STREQ(provider.GetKeyName(uint32_t(kLastTextNumber)), TextKeyTable[kLastTextNumber]);
    EXPECT_STREQ(provider.GetKeyName(1), TextKeyTable[1]);
}

TEST_F(StringProvider, TextsComeFromTheLoadedTableInItsWidth) {
    testsupport::TempDir dir{"qrz_strings"};
    const std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount);
    std::string error;
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        ASSERT_TRUE(WriteTextTableFile(dir.path(), 0, texts, wide, &error)) << error;
        const std::string name = dir.path() + (wide ? "/unicodeText.ENG" : "/text.ENG");
        ASSERT_TRUE(install(name, wide)) << name;
        EXPECT_EQ(provider.IsWide(1) != 0, wide);
        EXPECT_EQ(provider.IsWide(0) != 0, wide) << "the same answer for every number";
        const int n = LookupTextKey("kTxtQuitRace", nullptr);
        ASSERT_NE(provider.GetText(uint32_t(n)), nullptr);
        // The same length is expected from the narrow and the wide file, so it counts characters
        // and not bytes.
        EXPECT_EQ(provider.GetLength(uint32_t(n)), int(texts[size_t(n)].size()));
        FreeTextTable();
    }
}

// Any value but 0 from the callback continues the walk, and the walk returns the callback's last
// value. With a limit of 1 the first call already answers 0, so only number 1 is seen.
TEST_F(StringProvider, ForEachVisitsTheNumbersInOrderWhileTheCallbackSaysSo) {
    struct Seen {
        std::vector<uint32_t> ids;
        size_t stopAfter;
    };
    auto note = [](uint32_t id, void* user) -> int {
        auto* seen = static_cast<Seen*>(user);
        seen->ids.push_back(id);
        return seen->ids.size() < seen->stopAfter ? 7 : 0;
    };
    Seen once{{}, 1};
    EXPECT_EQ(provider.ForEachText(note, &once), 0);
    EXPECT_EQ(once.ids, std::vector<uint32_t>{1});
    // The limit is far above the number of texts, so the walk ends at the last number by itself.
    // The count equals that number because entry 0 is left out.
    Seen all{{}, 100000};
    EXPECT_EQ(provider.ForEachText(note, &all), 7) << "the last value the callback returned";
    ASSERT_EQ(all.ids.size(), size_t(kLastTextNumber));
    EXPECT_EQ(all.ids.front(), 1u);
    EXPECT_EQ(all.ids.back(), uint32_t(kLastTextNumber));
}

}  // namespace
