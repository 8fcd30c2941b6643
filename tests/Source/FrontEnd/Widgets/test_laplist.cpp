// The lap-count list: the fixed counts and the one custom entry, counts typed
// into the input box (and the box's own limits), GameRules restricting the
// counts, and an empty or cancelled answer keeping the race's laps.
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Widgets/LapList.h"
#include "tests/Source/FrontEnd/Widgets/ValueControlEnv.h"

namespace {

// What the fake input box answers next.
struct Answer {
    // The defaults describe a player who accepts an empty box, so a test sets just the fields it
    // cares about.
    int code = kFlowAccept;
    const char* text = "";
    int asked = 0;
};
// This is global because PC_LapList::sAsk is a plain function pointer and can't reach the fixture;
// SetUp resets it for each test.
Answer gAnswer;

// On any code but kFlowAccept the caller's string is left untouched, so a cancelled box hands back
// no text.
int FakeAsk(GUI*, GUIStr& out) {
    ++gAnswer.asked;
    if (gAnswer.code == kFlowAccept) out = gAnswer.text;
    return gAnswer.code;
}

class LapList : public ValueControlTest {
protected:
    void SetUp() override {
        ValueControlTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so it has to be checked
        // for here before the environment is used.
        if (HasFatalFailure()) return;
        UseLists();
        gAnswer = Answer{};
        // sAsk is static and outlives the fixture. The saved pointer lets TearDown put it back,
        // and gives the last test the real box.
        mSavedAsk = PC_LapList::sAsk;
        PC_LapList::sAsk = &FakeAsk;
    }
    void TearDown() override {
        PC_LapList::sAsk = mSavedAsk;
        ValueControlTest::TearDown();
    }
    // The setting, the list box child and the data enum are all in place before Begin, so the
    // returned list already shows the race's laps as selected.
    PC_LapList* Laps(int setting) {
        rules->SetSetting(kSettingLaps, setting);
        auto* list = Make<PC_LapList>("PC_LapList", "<LAPS>");
        GUI* box = GUI_CreateClass("GListBox", list);
        box->mName = "<LIST>";
        list->mDataEnum = kSettingLaps;
        list->Begin();
        return list;
    }
    // "label=value" of every entry, the selected one starred.
    std::vector<std::string> Shown(const PC_LapList* list) {
        std::vector<std::string> out;
        for (int r = 0; r < list->GetCount(); ++r)
            out.push_back((r == list->GetCurSel() ? "*" : "") + Label(list->GetItem(r)) + "=" +
                          std::to_string(list->GetItem(r)->mValue));
        return out;
    }
    // The player picks the entry with that value.
    void Choose(PC_LapList* list, int value) {
        // The qualified call selects through the base class without any override in PC_LapList.
        // OnItemSelected is then called by hand to play the part of the player's choice.
        list->GComboBox::SetCurSel(list->FindItemData(value));
        list->OnItemSelected();
    }
    PC_LapList::AskFunction mSavedAsk = nullptr;
};

using Entries = std::vector<std::string>;

// While the laps are a fixed count, the custom entry carries the placeholder value 666 instead of
// a lap count.
TEST_F(LapList, FixedCountsKeepCustomAsTheLastEntry) {
    PC_LapList* list = Laps(4);
    EXPECT_EQ(Shown(list), (Entries{"Two=2", "*Four=4", "Eight=8", "Custom=666"}));
    Choose(list, 8);
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 8);
    EXPECT_EQ(Shown(list), (Entries{"Two=2", "Four=4", "*Eight=8", "Custom=666"}));
    // Choosing a fixed count must not open the input box.
    EXPECT_EQ(gAnswer.asked, 0);
}

// Five is no fixed count, so the custom entry takes 5 as both label and value, and the setting
// stays as it was.
TEST_F(LapList, AnotherCountBeginsWithItsOwnCustomEntry) {
    PC_LapList* list = Laps(5);
    EXPECT_EQ(Shown(list), (Entries{"Two=2", "Four=4", "Eight=8", "*Custom: 5=5"}));
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 5);
}

// A typed 150 is cut to 100. A typed 4 matches a fixed count, so that entry is selected and the
// custom one goes back to its placeholder.
TEST_F(LapList, TypedCountsBecomeTheSettingWithinOneHundred) {
    struct Case {
        const char* typed;
        int laps;
        Entries entries;
    } const cases[] = {
        {"12", 12, {"Two=2", "Four=4", "Eight=8", "*Custom: 12=12"}},
        {"150", 100, {"Two=2", "Four=4", "Eight=8", "*Custom: 100=100"}},
        {"4", 4, {"Two=2", "*Four=4", "Eight=8", "Custom=666"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starting from 2 laps makes each expected result a real change.
        PC_LapList* list = Laps(2);
        gAnswer.text = c.typed;
        Choose(list, PC_LapList::kCustomValue);
        EXPECT_EQ(rules->GetSetting(kSettingLaps), c.laps);
        EXPECT_EQ(Shown(list), c.entries);
        GUI_DestroyWidget(list);
    }
}

// An answer that gives no count keeps the laps the race had, with its entry
// selected and exactly one custom entry; "Custom" itself never becomes laps.
TEST_F(LapList, NoCountGivenKeepsThePreviousLaps) {
    struct Case {
        int code;
        const char* typed;
        int before;
        Entries entries;
    } const cases[] = {
        {kFlowAccept, "", 4, {"Two=2", "*Four=4", "Eight=8", "Custom=666"}},
        {kFlowCancel, "", 4, {"Two=2", "*Four=4", "Eight=8", "Custom=666"}},
        {kFlowAccept, "x", 4, {"Two=2", "*Four=4", "Eight=8", "Custom=666"}},
        {kFlowAccept, "0", 4, {"Two=2", "*Four=4", "Eight=8", "Custom=666"}},
        {kFlowCancel, "", 5, {"Two=2", "Four=4", "Eight=8", "*Custom: 5=5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.code));
        PC_LapList* list = Laps(c.before);
        gAnswer.code = c.code;
        gAnswer.text = c.typed;
        // With 5 laps the custom entry's value is 5, not the placeholder, so it has to be looked
        // up by 5.
        const int custom = c.before == 5 ? 5 : PC_LapList::kCustomValue;
        Choose(list, custom);
        EXPECT_EQ(rules->GetSetting(kSettingLaps), c.before);
        EXPECT_EQ(Shown(list), c.entries);
        GUI_DestroyWidget(list);
    }
}

TEST_F(LapList, RestrictedCountsAddCustomEntriesForTheOtherValues) {
    PC_LapList* list = Laps(4);
    const std::vector<int32_t> oneToEight = {1, 2, 3, 4, 5, 6, 7, 8};
    // The counts 2, 4 and 8 keep their fixed entries at the front; the other five allowed values
    // follow as custom entries in ascending order.
    fe->BroadcastGameEvent(kSettingLaps, int(oneToEight.size()), oneToEight.data());
    EXPECT_EQ(Shown(list), (Entries{"Two=2", "*Four=4", "Eight=8", "Custom: 1=1", "Custom: 3=3", "Custom: 5=5",
                                      "Custom: 6=6", "Custom: 7=7"}));
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 4);

    PC_LapList* none = Laps(2);
    // An empty set of allowed counts leaves one unselected custom entry and disables the widget,
    // but the race keeps its 2 laps.
    fe->BroadcastGameEvent(kSettingLaps, 0, nullptr);
    EXPECT_EQ(Shown(none), (Entries{"Custom=666"}));
    EXPECT_NE(none->mStyle & GS_DISABLE, 0u);
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 2);

    // GameRules setting the value shows its entry.
    rules->SetSetting(kSettingLaps, 9);
    fe->BroadcastGameValue(kSettingLaps, 9);
    EXPECT_EQ(Shown(none).back(), "*Custom: 9=9");
}

TEST_F(LapList, TheInputBoxTakesThreeCharactersAtMost) {
    PC_LapList::sAsk = mSavedAsk;  // the real box
    // The destructor restores the unattended mode however the test ends.
    struct UnattendedOff {
        int previous = MMsgBox::SetUnattended(0);
        ~UnattendedOff() { MMsgBox::SetUnattended(previous); }
    } attended;
    testing::internal::CaptureStderr();
    TickingKeys* keys = AddKeys();
    PC_LapList* list = Laps(4);
    // The keys are queued first because the box opens and is answered inside Choose. It starts
    // with "4", takes 1 and 5, refuses 9, and the resulting 415 is cut to 100.
    keys->Wait(3).Char('1').Wait().Char('5').Wait().Char('9').Wait().Tap(GKEY_RETURN).Wait(3);
    Choose(list, PC_LapList::kCustomValue);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 100) << "\"415\": the box began with the laps, kept three characters";
    EXPECT_EQ(Shown(list).back(), "*Custom: 100=100");
}

}  // namespace
