// Layouts written as the changes to a base layout: the base is read first,
// then the file's sections change it; damaged chains of bases are reported
// and never followed for ever.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ToolkitFolderTest.h"

#include "gui/GStringCache.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

class LayoutBase : public ToolkitFolderTest {
protected:
    LayoutBase() : ToolkitFolderTest("qrz_layoutbase") {}

    // The file as the cache holds it: "section{key=value,...}" in order.
    static std::string Loaded(const char* name) {
        GINIDataCache* entry = GINIDataCache::Acquire(GUIStr(name));
        std::string out;
        for (uint32_t s = 0; entry && s < entry->GetSectionCount(); ++s) {
            const INISection* section = entry->GetSection(s);
            out += (out.empty() ? "" : " ") + Str(section->GetName()) + "{";
            for (uint32_t k = 0; k < section->GetKeyCount(); ++k)
                out += (k ? "," : "") + Str(section->GetKey(k)->GetName()) + "=" + Str(section->GetKey(k)->mValue);
            out += "}";
        }
        GINIDataCache::Release(GUIStr(name));
        return out;
    }

    testsupport::WarningCapture warnings;
};

TEST_F(LayoutBase, AFileChangesItsBaseKeyByKeyAndPlacesNewSectionsAfterTheOneBefore) {
    WriteFile("base.gui", "[a]\r\nK=1\r\nL=2\r\n[b]\r\nK=3\r\n[c]\r\nK=4\r\n");
    // A key replaces the base's, a new key is added, a new section follows
    // the one written before it (an empty section only places), a new first
    // section goes after the base's last.
    WriteFile("view.gui",
              "[first]\r\nK=0\r\n[BASE]\r\nFILE=base.gui\r\n[a]\r\nL=20\r\nM=5\r\n[a2]\r\nK=6\r\n[b]\r\n[b2]\r\nK=7\r\n");
    // A base's base is read first.
    WriteFile("wide.gui", "[BASE]\r\nFILE=view.gui\r\n[c]\r\nK=40\r\n[a]\r\nK=10\r\n");
    struct Case {
        const char* file;
        const char* loaded;
    } cases[] = {
        {"base.gui", "a{K=1,L=2} b{K=3} c{K=4}"},
        {"view.gui", "a{K=1,L=20,M=5} a2{K=6} b{K=3} b2{K=7} c{K=4} first{K=0}"},
        {"wide.gui", "a{K=10,L=20,M=5} a2{K=6} b{K=3} b2{K=7} c{K=40} first{K=0}"},
    };
    for (const Case& c : cases) EXPECT_EQ(Loaded(c.file), c.loaded) << c.file;
}

TEST_F(LayoutBase, TheBaseIsNamedInAnyLetterCaseAndIsNotCachedForItsFile) {
    WriteFile("base.gui", "[a]\r\nK=1\r\n[b]\r\nK=2\r\n");
    WriteFile("view.gui", "[BASE]\r\nFILE=BASE.GUI\r\n[b]\r\nK=20\r\n");
    EXPECT_EQ(Loaded("view.gui"), "a{K=1} b{K=20}");
    EXPECT_EQ(GUI_GetCacheCount(), 0u);
}

TEST_F(LayoutBase, ADamagedChainOfBasesIsReportedAndTheFileKeepsItsOwnSections) {
    WriteFile("self.gui", "[BASE]\r\nFILE=SELF.gui\r\n[s]\r\nK=self\r\n");
    WriteFile("ping.gui", "[BASE]\r\nFILE=pong.gui\r\n[s]\r\nK=ping\r\n");
    WriteFile("pong.gui", "[BASE]\r\nFILE=ping.gui\r\n[t]\r\nK=pong\r\n");
    WriteFile("orphan.gui", "[BASE]\r\nFILE=gone.gui\r\n[s]\r\nK=orphan\r\n");
    WriteFile("blank.gui", "[BASE]\r\nFILE=\r\n[s]\r\nK=blank\r\n");
    // deep0 -> deep1 -> ... -> deep12: more bases than are followed.
    for (int i = 0; i < 12; ++i)
        WriteFile("deep" + std::to_string(i) + ".gui", "[BASE]\r\nFILE=deep" + std::to_string(i + 1) +
                                                           ".gui\r\n[s" + std::to_string(i) + "]\r\nK=1\r\n");
    WriteFile("deep12.gui", "[s12]\r\nK=1\r\n");
    std::string deepest;
    for (int i = GUI_LAYOUT_BASE_DEPTH; i >= 0; --i) deepest += "s" + std::to_string(i) + "{K=1} ";
    deepest.pop_back();
    struct Case {
        const char* file;
        const char* loaded;
        std::vector<std::string_view> said;
    } cases[] = {
        {"self.gui", "s{K=self}", {"self.gui", "SELF.gui", "leads back to itself"}},
        // The chain is followed until it comes round: ping's base pong is read
        // without its own base (ping again).
        {"ping.gui", "t{K=pong} s{K=ping}", {"pong.gui", "ping.gui", "leads back to itself"}},
        {"orphan.gui", "s{K=orphan}", {"orphan.gui", "gone.gui", "missing"}},
        {"blank.gui", "s{K=blank}", {"blank.gui", "names no FILE"}},
        {"deep0.gui", deepest.c_str(), {"deep8.gui", "deep9.gui", "more than 8 bases deep"}},
    };
    for (const Case& c : cases) {
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_FILE};
        EXPECT_EQ(Loaded(c.file), c.loaded) << c.file;
        ASSERT_EQ(printed.size(), 1u) << c.file;
        bool found = true;
        for (std::string_view word : c.said) found = found && printed[0].find(word) != std::string::npos;
        EXPECT_TRUE(found) << c.file << ": " << printed[0];
    }
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
