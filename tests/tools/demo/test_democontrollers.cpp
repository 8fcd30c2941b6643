// The demo's controller files read back by the game's own loaders: they load
// without a single report, every map entry resolves, and the keyboard map
// binds the arrow keys and space with no set-up.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "Source/Core/TextKeys.h"
#include "tests/Source/InputTestEnv.h"
#include "tools/demo/democontrollers.h"
#include "tools/formats/controllers.h"

using namespace Controllers;

namespace {

class ControllerWriterTest : public inputtest::InputEnv {};

TEST_F(ControllerWriterTest, DemoFilesLoadCleanly) {
    std::string error;
    ASSERT_TRUE(WriteDemoControllerFiles(dir, &error)) << error;
    const std::vector<ControllerDef> defs = DemoControllerDefinitions();
    Definitions* loaded = Definitions::Instance();
    ASSERT_EQ(int(defs.size()), loaded->GetCount());
    for (const ControllerDef& d : defs) {
        JoyStick* js = loaded->FindByName(d.name.c_str());
        ASSERT_NE(nullptr, js) << d.name;
        EXPECT_EQ(int(d.buttons.size()), js->mButtons.GetCount()) << d.name;
        EXPECT_EQ(int(d.axes.size()), js->mAxes.GetCount()) << d.name;
        EXPECT_EQ(int(d.povs.size()), js->mHats.GetCount()) << d.name;
        for (size_t i = 0; i < d.axes.size(); ++i) {
            EXPECT_EQ(d.axes[i].axis, js->mAxes.Get(int(i))->mAxisIndex);
            EXPECT_EQ(d.axes[i].zeroEnd, js->mAxes.Get(int(i))->mZeroEnd);
            EXPECT_EQ(d.axes[i].fullEnd, js->mAxes.Get(int(i))->mFullEnd);
            EXPECT_NE(0, HatDirectionOfWord(d.axes[i].direction.c_str()));
        }
    }
    const std::vector<ControllerMapDef> maps = DemoControllerMaps();
    DefaultMapList* list = DefaultMapList::Instance();
    ASSERT_EQ(int(maps.size()), list->GetCount());
    for (const ControllerMapDef& m : maps) {
        DefaultMap* map = list->FindByName(m.name.c_str());
        ASSERT_NE(nullptr, map) << m.name;
        EXPECT_NE(nullptr, map->mController) << m.name << " names a known controller";
        ASSERT_EQ(int(m.entries.size()), map->mEntryCount) << m.name << ": every action key was read";
        for (int i = 0; i < map->mEntryCount; ++i) {
            EXPECT_NE(kSourceNone, map->mEntries[i].mSource) << m.name << " " << m.entries[size_t(i)].first;
            EXPECT_EQ(ActionOfKeyName(m.entries[size_t(i)].first.c_str()), map->mEntries[i].mAction);
            EXPECT_GE(map->mEntries[i].mNumber, 0);
        }
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// Every label of the demo controllers names a text of the game's tables (a
// misspelt key would show the "unknown" text on the controller screen), and
// every hat has a direction its bindings can name.
TEST(ControllerWriter, DemoLabelsAreTextKeys) {
    const std::set<std::string> known(TextKeyTable + 1, TextKeyTable + kTextKeyCount);
    for (const ControllerDef& d : DemoControllerDefinitions()) {
        for (const std::string& label : d.buttons) EXPECT_EQ(1u, known.count(label)) << d.name << " " << label;
        for (const ControllerAxisDef& a : d.axes) EXPECT_EQ(1u, known.count(a.label)) << d.name << " " << a.label;
        for (const ControllerPovDef& p : d.povs) {
            EXPECT_EQ(1u, known.count(p.label)) << d.name << " " << p.label;
            EXPECT_NE(0, HatDirectionOfWord(p.direction.c_str())) << d.name << " " << p.direction;
        }
    }
}

TEST_F(ControllerWriterTest, KeyboardDrivesAFreshProfile) {
    ASSERT_TRUE(WriteDemoControllerFiles(dir));
    ASSERT_TRUE(BuildPlayerControlMap());
    const struct {
        const char* action;
        int key;
    } expected[] = {{"InputLeft", DIK_LEFT}, {"InputRight", DIK_RIGHT}, {"InputGas", DIK_UP},
                    {"InputBrake", DIK_DOWN}, {"InputHandBrake", DIK_SPACE}};
    for (const auto& e : expected) {
        const Binding b(Profile().mBindings[ActionOfKeyName(e.action)]);
        EXPECT_EQ(kBindKeys, b.Kind()) << e.action;
        EXPECT_EQ(e.key, b.FirstKey()) << e.action;
    }
    // Every one of the 24 mapped actions has a key of its own.
    std::set<int> keys;
    for (int a = 0; a < kActionCount; ++a)
        if (ActionKeyName(a)) keys.insert(Binding(Profile().mBindings[a]).FirstKey());
    EXPECT_EQ(24u, keys.size());
}

TEST(DemoControllerFiles, RefusedWhereTheFolderCannotBeMade) {
    std::string error;
    EXPECT_FALSE(WriteDemoControllerFiles("/nonexistent/folder", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
