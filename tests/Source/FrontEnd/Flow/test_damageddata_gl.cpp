// The front end on damaged demo data, headless on the gl back end (and under
// the sanitizers in the sanitizer build): a font record cut to 12 bytes, the
// screens' or the dialogs' layouts in the GUI archive with every value
// emptied, the screens' layouts missing from it, the font list cut after its
// first font, and an empty or missing GUI archive. A scripted
// player goes through what the menus still offer; the game ends through its
// normal shutdown, and each damaged file is named once (a missing font's
// text drawn with another font).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/WholeGameFlow.h"
#include "tools/demo/guilayouts.h"
#include "tools/formats/viv.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEnter = 28, kEscape = 1, kDown = 208, kRight = 205, kLeft = 203, kTab = 15;

bool CutFontRecord(const std::string& folder, std::string* why) {
    std::error_code ec;
    std::filesystem::resize_file(folder + "/FRONTEND/Title24.ffn", 12, ec);
    if (ec) *why = "cannot cut Title24.ffn: " + ec.message();
    return !ec;
}

// Every "key=value" line of the layout keeps its key alone; its section
// headers and comments stay, or go too.
bool EmptyEveryValueOf(const char* layout, bool keepSections, const std::string& folder, std::string* why) {
    std::vector<VivMember> members;
    if (!guilayouts::ReadArchiveMembers(&members, why)) return false;
    bool found = false;
    for (VivMember& m : members) {
        if (m.name != layout) continue;
        found = true;
        Bytes out;
        bool inKey = true, whole = false;
        for (size_t i = 0; i < m.data.size(); ++i) {
            const uint8_t c = m.data[i];
            const bool lineStart = i == 0 || m.data[i - 1] == '\n';
            if (lineStart) {
                inKey = c != ';' && c != '[';
                whole = keepSections && !inKey;
            }
            if (c == '\r' || c == '\n') inKey = true;
            if (whole || inKey || c == '\r' || c == '\n') out.push_back(c);
            if (inKey && c == '=') inKey = false;
        }
        m.data = out;
    }
    if (!found) {
        *why = std::string("no ") + layout + " in the archive";
        return false;
    }
    return WriteVivFile(folder + "/FRONTEND/gui/GUI.viv", members, VivOptions{}, why);
}
bool EmptyEveryValue(const std::string& folder, std::string* why) {
    return EmptyEveryValueOf("System\\GInterface.gui", false, folder, why);
}
bool EmptyEveryDialogValue(const std::string& folder, std::string* why) {
    return EmptyEveryValueOf("system\\GDialogs.gui", true, folder, why);
}

// The archive without the screens' layouts.
bool LeaveOutTheScreens(const std::string& folder, std::string* why) {
    std::vector<VivMember> members;
    if (!guilayouts::ReadArchiveMembers(&members, why)) return false;
    const size_t before = members.size();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const VivMember& m) { return m.name == "System\\GInterface.gui"; }),
                  members.end());
    if (members.size() == before) {
        *why = "no System\\GInterface.gui in the archive";
        return false;
    }
    return WriteVivFile(folder + "/FRONTEND/gui/GUI.viv", members, VivOptions{}, why);
}

// The font list cut after its first font: the layouts' second face is not
// in it.
bool CutFontListAfterTheFirst(const std::string& folder, std::string* why) {
    const std::string path = folder + "/FRONTEND/fonts.ini";
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t second = text.find("[font1]");
    if (second == std::string::npos) {
        *why = "no [font1] in fonts.ini";
        return false;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, second);
    return true;
}

bool EmptyGuiArchive(const std::string& folder, std::string* why) {
    std::error_code ec;
    std::filesystem::resize_file(folder + "/FRONTEND/gui/GUI.viv", 0, ec);
    if (ec) *why = "cannot empty GUI.viv: " + ec.message();
    return !ec;
}

bool RemoveGuiArchive(const std::string& folder, std::string* why) {
    std::error_code ec;
    if (!std::filesystem::remove(folder + "/FRONTEND/gui/GUI.viv", ec)) *why = "no GUI.viv to remove";
    return why->empty();
}

struct Case {
    const char* name;
    testsupport::DataChange change;
    std::vector<ScriptStep> script;
    // Lines of the alert channel naming each file.
    std::vector<std::pair<const char*, int>> named;
};

std::vector<Case> Cases() {
    // Through the title and the first menu to the car selection and the
    // options, where headings and texts of both fonts are drawn, and back.
    std::vector<ScriptStep> menus = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 10, nullptr, ScriptStep::kKey, kEnter},
        {"CarSelect", 40, nullptr, ScriptStep::kKey, kTab},
        {"CarSelect", 50, nullptr, ScriptStep::kKey, kEscape},
        {"Main", 10, nullptr, ScriptStep::kKey, kDown},
        {"Main", 14, nullptr, ScriptStep::kKey, kEnter},
        {"Options", 10, nullptr, ScriptStep::kKey, kRight},
        {"Options", 14, nullptr, ScriptStep::kKey, kRight},
        {"Options", 18, nullptr, ScriptStep::kKey, kLeft},
        {"Options", 24, nullptr, ScriptStep::kKey, kEscape},
        {"Main", 10, nullptr, ScriptStep::kKey, kEscape},
    };
    // Screens without children or places: the title is clicked away, and the
    // menu that cannot be built ends the game.
    std::vector<ScriptStep> bare = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
    };
    // Bare title screens (their sections there, every value empty) are
    // clicked away all the same; Escape on the first menu leaves the game.
    std::vector<ScriptStep> bareDialogs = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 10, nullptr, ScriptStep::kKey, kEscape},
    };
    // A layout is named as emptied or as missing, once; the archive's report
    // alone names what the archive holds.
    return {{"a font record cut to 12 bytes", &CutFontRecord, menus, {{"Title24.ffn", 1}, {".gui", 0}}},
            {"every value of the screens' layouts empty", &EmptyEveryValue, bare,
             {{"GInterface.gui", 1}, {"GInterface.gui: has no values", 1}, {"Title24.ffn", 0}, {"GDialogs.gui", 0}}},
            {"the screens' layouts missing from the GUI archive", &LeaveOutTheScreens, bare,
             {{"GInterface.gui", 1}, {"GInterface.gui: missing from", 1}, {"GDialogs.gui", 0}}},
            {"every value of the dialogs' layouts empty", &EmptyEveryDialogValue, bareDialogs,
             {{"GDialogs.gui", 1}, {"GDialogs.gui: has no values", 1}, {"GInterface.gui", 0}}},
            {"the font list cut after its first font", &CutFontListAfterTheFirst, menus,
             {{"fonts.ini", 1}, {"Title24.ffn", 0}}},
            {"an empty GUI archive", &EmptyGuiArchive, bare, {{"GUI.viv", 1}, {".gui", 0}}},
            {"no GUI archive", &RemoveGuiArchive, bare, {{"GUI.viv", 1}, {".gui", 0}}}};
}

// Each run hears its damaged files afresh.
class DamagedData : public ::testing::Test {
protected:
    void SetUp() override { PRINT_forgetdatafaults(); }
    void TearDown() override { PRINT_forgetdatafaults(); }
};

TEST_F(DamagedData, TheMenusRunToTheirEndAndEachDamagedFileIsNamedOnce) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        testsupport::Player player;
        player.script = c.script;
        player.giveUpAfterIdles = 3000;  // a script gone wrong still ends
        // The title's 30 s are the game's own: a loaded machine that draws a
        // pass in half a second must not see it leave before the click.
        player.screensOnPassClock = true;
        std::string why;
        const int exitCode = testsupport::RunScriptedGame(&player, &why, nullptr, c.change);
        ASSERT_NE(exitCode, -1) << why;
        EXPECT_EQ(exitCode, 0);
        std::string seen;
        for (const std::string& screen : player.seen) seen += screen + " ";
        const double runSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - player.start).count();
        const double lastShown = player.seen.empty() ? 0.0 : runSeconds - player.firstSeen[player.seen.back()];
        EXPECT_EQ(player.next, player.script.size())
            << "the script was played to its end; screens: " << seen << "(the last for " << player.idles
            << " idle passes, " << lastShown << " s)";
        EXPECT_LT(player.idlePasses, player.giveUpAfterIdles) << "the game ended by itself; screens: " << seen;
        const std::vector<std::string> lines = alerts.take();
        for (const auto& [file, expected] : c.named) {
            int count = 0;
            for (const std::string& line : lines) {
                if (line.find(file) == std::string::npos) continue;
                ++count;
                if (std::string(file).find(".ffn") != std::string::npos || std::string(file) == "fonts.ini")
                    EXPECT_NE(line.find("drawn with"), std::string::npos) << "its text is still drawn: " << line;
            }
            EXPECT_EQ(count, expected) << file << " is named once when damaged: " << testing::PrintToString(lines);
        }
    }
}

}  // namespace
