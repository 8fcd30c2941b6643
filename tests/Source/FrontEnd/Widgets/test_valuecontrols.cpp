// The controls bound to game settings: their classes, value names and labels
// from "lists.ini", the audio mode without surround, the choices GameRules
// restricts, stepping with the keys, the slider's step and clamping, and the
// spin control's entries.
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GListBox.h"
#include "tests/Source/FrontEnd/Widgets/ValueControlEnv.h"

namespace {

// Builds setting-bound controls by hand, begins them, and checks both what they show and what they
// leave in GameRules. A setting is normally put in GameRules before Begin, because Begin loads the
// choices, picks one and may write the setting back. Later changes arrive as key presses on the
// control or as broadcasts through the front end, the way the running game would send them. The
// helpers make the controls and flatten their rows into plain vectors, so that a whole list can be
// compared at once, order and duplicates included.
class ValueControls : public ValueControlTest {
protected:
    // The list name is given as the widget's own name, and that name selects the section of
    // "lists.ini" the choices come from. The caller still has to call Begin, after any setting it
    // wants picked up.
    ToggleButton* Toggle(const char* list, int setting, int def = 0) {
        auto* t = Make<ToggleButton>("ToggleButton", list);
        t->mDataEnum = setting;
        t->mDefault = def;
        return t;
    }
    // A pick list shows its rows in a child list box called "<LIST>", so the child is made and
    // named here, before the caller's Begin. As with Toggle, the name is also the section.
    PC_PickList* Pick(const char* name, int setting) {
        auto* p = Make<PC_PickList>("PC_PickList", name);
        GUI* list = GUI_CreateClass("GListBox", p);
        list->mName = "<LIST>";
        p->mDataEnum = setting;
        return p;
    }
    // Reads column 0 of each row, top to bottom. Disabled rows are included, since nothing here
    // asks whether a row can be chosen.
    std::vector<int> Values(const GListItemTable& t) {
        std::vector<int> out;
        for (int r = 0; r < t.GetRowCount(); ++r) out.push_back(t.GetItemValue(r, 0));
        return out;
    }
    // The same for a pick list, which hands out item pointers in place of a table's cells.
    std::vector<int> Values(const PC_PickList* p) {
        std::vector<int> out;
        for (int r = 0; r < p->GetCount(); ++r) out.push_back(p->GetItem(r)->mValue);
        return out;
    }
    // Sends the restricted set as GameRules would: the setting, a count and an array. The array
    // belongs to this call's own vector, so a receiver can use it only during the broadcast. An
    // empty set is sent as an explicit null, because data() of an empty vector need not be null.
    void Choices(int setting, std::vector<int32_t> values) {
        fe->BroadcastGameEvent(setting, int(values.size()), values.empty() ? nullptr : values.data());
    }
};

TEST_F(ValueControls, ClassesAreRegisteredWithTheirAncestors) {
    struct Case {
        // The kinds run from the class itself up to GUI, so a break anywhere in the chain shows.
        // The notKinds are near relatives or look-alikes that a careless name match could accept.
        const char* name;
        std::vector<const char*> kinds;
        std::vector<const char*> notKinds;
    } const cases[] = {
        {"ToggleButton", {"ToggleButton", "GToggleButton", "GButton", "GWidget", "GUI"}, {"GComboBox"}},
        {"PC_PickList", {"PC_PickList", "GComboBox", "GWidget", "GUI"}, {"GEditText", "ToggleButton"}},
        {"PC_LapList", {"PC_LapList", "PC_PickList", "GComboBox", "GWidget", "GUI"}, {"GEditText"}},
        {"TypeSpinCtl", {"TypeSpinCtl", "GWidget", "GUI"}, {"GButton"}},
        {"CmnSlider", {"CmnSlider", "GSliderBar", "GWidget", "GUI"}, {"GButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUI* w = Root(GUI_CreateClass(c.name, nullptr));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
        for (const char* kind : c.notKinds) EXPECT_FALSE(w->IsKindOf(kind)) << kind;
    }
}

TEST_F(ValueControls, ListValuesAreValueNamesOrIntegersAndLabelsAreTextsOrKeys) {
    UseLists();
    GPropertyStore lists{GUIStr("lists.ini")};
    ASSERT_NE(lists.SelectSection("Named"), nullptr);
    struct Case {
        const char* key;
        bool read;
        int32_t value;
    } const cases[] = {{"kClass3", true, 5}, {"kAdvanced", true, 2}, {"Twelve", true, 12}, {"Empty", false, -9}};
    for (const Case& c : cases) {
        // -9 is a marker put in before each read. For the empty entry the read has to fail and
        // also leave the marker as it was, so a caller's default survives.
        int32_t value = -9;
        EXPECT_EQ(ReadListValue(&lists, c.key, &value), c.read) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    // A label that is a text key keeps a nonzero text id along with its wording; any other label
    // becomes plain text with id 0.
    const GUIStr on = ListLabel(GUIStr("kTxtOn"));
    EXPECT_NE(on.GetTextId(), 0u) << "a text key shows its text";
    EXPECT_TRUE(on.EqualsText("On"));
    const GUIStr plain = ListLabel(GUIStr("NotAKey"));
    EXPECT_EQ(plain.GetTextId(), 0u);
    EXPECT_TRUE(plain.EqualsText("NotAKey")) << "any other key shows itself";

    // The same section: value names in a button and a spin control, integers
    // only in a pick list; an empty value is "(Null)" only in a spin control.
    ToggleButton* toggle = Toggle("Named", kSettingOpponentClass);
    toggle->Begin();
    // The empty entry gets no row at all, so the button has three choices where the section has
    // four entries.
    EXPECT_EQ(Values(*toggle), (std::vector<int>{5, 2, 12}));
    PC_PickList* pick = Pick("Named", kSettingOpponentClass);
    pick->Begin();
    // Entries whose value is a name still get a row here, but with the value 0, so two different
    // rows share one value.
    EXPECT_EQ(Values(pick), (std::vector<int>{0, 0, 12}));
    auto* spin = Make<TypeSpinCtl>("TypeSpinCtl", "spin");
    spin->m_listtype = "Named";
    spin->Begin();
    EXPECT_EQ(Values(spin->mEntries), (std::vector<int>{5, 2, 12, 0}));
    EXPECT_TRUE(spin->GetTextAt(3).EqualsText("(Null)"));
    // An index past the end answers 0, which is also the value of the "(Null)" entry, so 0 alone
    // doesn't prove that an entry exists.
    EXPECT_EQ(spin->GetValueAt(9), 0) << "outside the entries";
}

TEST_F(ValueControls, TheAudioModeLeavesOutSurroundWithoutASurroundDevice) {
    UseLists();
    ToggleButton* mode = Toggle("Modes", kSettingMusicType);
    // Both buttons read the same section and differ only in their setting. That shows the surround
    // mode is left out because of the setting, not because of the list.
    ToggleButton* other = Toggle("Modes", kSettingNight);
    // 3 is the choice that will be missing. It is set before Begin so that the button has to fall
    // back, first to its default of 0, which isn't offered either, and then to the first row.
    rules->SetSetting(kSettingMusicType, 3);
    mode->Begin();
    other->Begin();
    EXPECT_EQ(Values(*mode), (std::vector<int>{1, 2})) << "no sound device here has surround";
    EXPECT_EQ(Values(*other), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mode->GetSelectedValue(), 1) << "surround is not offered, the first mode is taken";
    EXPECT_EQ(rules->GetSetting(kSettingMusicType), 1);
}

TEST_F(ValueControls, ABeginningButtonShowsTheSettingElseItsDefaultElseTheFirstChoice) {
    UseLists();
    struct Case {
        int32_t setting, def, selected, written;
    } const cases[] = {{3, 0, 3, 3}, {9, 2, 2, 2}, {9, 7, 1, 1}};
    // The list offers 1 to 4. A setting of 3 is kept; 9 isn't offered, so a default of 2 is taken;
    // with 9 and a default of 7 neither is offered, and row 0 with the value 1 wins. In the last
    // two cases the setting is overwritten as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        rules->SetSetting(kSettingTrafficLevel, c.setting);
        ToggleButton* t = Toggle("Numbers", kSettingTrafficLevel, c.def);
        t->Begin();
        EXPECT_EQ(t->GetSelectedValue(), c.selected);
        EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), c.written);
        // Removed before the next case, so that no two buttons are bound to this setting at once.
        GUI_DestroyWidget(t);
    }
    // No section: nothing to choose, and -1 stands in the setting.
    ToggleButton* none = Toggle("NoSuchList", kSettingTrafficLevel);
    none->Begin();
    EXPECT_EQ(none->GetRowCount(), 0);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), -1);
}

TEST_F(ValueControls, LeftAndRightWrapOverTheEnabledChoicesAndWriteTheSetting) {
    UseLists();
    rules->SetSetting(kSettingTrafficLevel, 1);
    ToggleButton* t = Toggle("Numbers", kSettingTrafficLevel);
    t->Begin();
    // The first argument is the row, counted from 0, not the value, so row 3 holds the 4.
    t->SetItemDisabled(3, 1);  // 4 is not offered
    struct Step {
        uint32_t key;
        int value;
    } const steps[] = {{GKEY_LEFT, 3}, {GKEY_RIGHT, 1}, {GKEY_RIGHT, 2}, {GKEY_RIGHT, 3}, {GKEY_RIGHT, 1}};
    // Left from 1 wraps to the end, passes over the disabled 4 and lands on 3; Right from 3 passes
    // over it again and wraps to 1. Each move reaches GameRules at once, with no separate
    // confirmation.
    for (const Step& s : steps) {
        EXPECT_EQ(t->OnKeyDown(s.key, 0), 1);
        EXPECT_EQ(t->GetSelectedValue(), s.value);
        EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), s.value);
    }
    // A result of 1 means the key was used and 0 that it is left for someone else, so these two
    // keys have to give 0 or the screen would never see them.
    EXPECT_EQ(t->OnKeyDown(GKEY_ESCAPE, 0), 0) << "Escape and Return are the screen's";
    EXPECT_EQ(t->OnKeyDown(GKEY_RETURN, 0), 0);
    EXPECT_EQ(t->SelectByValue(2), 1);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 2);
    // A value that isn't offered is refused with 0, and a search for it gives -1 because 0 is a
    // valid row.
    EXPECT_EQ(t->SelectByValue(9), 0);
    EXPECT_EQ(t->FindValue(9), -1);
    // GameRules setting the value shows it.
    fe->BroadcastGameValue(kSettingTrafficLevel, 3);
    EXPECT_EQ(t->GetSelectedValue(), 3);
}

TEST_F(ValueControls, RestrictedChoicesWithNoneOneOrManyValues) {
    UseLists();
    // Set before either control begins, so both start on 3 and the first restriction can show
    // whether that choice survives.
    rules->SetSetting(kSettingTrafficLevel, 3);
    ToggleButton* t = Toggle("Numbers", kSettingTrafficLevel);
    PC_PickList* p = Pick("Numbers", kSettingTrafficLevel);
    t->Begin();
    p->Begin();
    ASSERT_EQ(p->GetSelectedValue(), 3);

    // The set is matched against the control's own list of 1 to 4: the 9 has no entry there and is
    // dropped, while the second 3 gets its own row.
    Choices(kSettingTrafficLevel, {1, 3, 3, 9});
    EXPECT_EQ(Values(*t), (std::vector<int>{1, 3, 3})) << "a value given twice is offered twice";
    EXPECT_EQ(Values(p), (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(t->GetSelectedValue(), 3) << "the value chosen before stays";
    EXPECT_EQ(p->GetSelectedValue(), 3);
    EXPECT_EQ(t->mStyle & GS_DISABLE, 0u);

    // The chosen 3 is no longer offered, so both controls move to 2 and write it. With a single
    // value there is nothing left to choose, hence the disabled style.
    Choices(kSettingTrafficLevel, {2});
    EXPECT_EQ(Values(*t), (std::vector<int>{2}));
    EXPECT_EQ(t->GetSelectedValue(), 2);
    EXPECT_EQ(p->GetSelectedValue(), 2);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 2) << "the one value is taken";
    EXPECT_NE(t->mStyle & GS_DISABLE, 0u);
    EXPECT_NE(p->mStyle & GS_DISABLE, 0u);

    // An empty set clears the rows and disables the controls but doesn't touch the setting. A
    // button that begins without any choices differs: it writes -1.
    Choices(kSettingTrafficLevel, {});
    EXPECT_EQ(t->GetRowCount(), 0);
    EXPECT_EQ(p->GetCount(), 0);
    EXPECT_NE(t->mStyle & GS_DISABLE, 0u);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 2) << "no choice changes nothing";

    // Another setting's choices are not theirs.
    Choices(kSettingNight, {1, 2});
    EXPECT_EQ(t->GetRowCount(), 0);
    // A set without values is no set.
    fe->BroadcastGameEvent(kSettingTrafficLevel, 2, nullptr);
    // The count said 2 but the pointer was null, so a receiver has to test the pointer before it
    // reads any value.
    EXPECT_EQ(t->GetRowCount(), 0);
}

TEST_F(ValueControls, ASliderStepsWithinItsRangeAndClampsTheSettingAtBegin) {
    rules->SetSetting(kSettingMenuMusicVolume, 95);
    auto* s = Make<CmnSlider>("CmnSlider", "<VOLUME>");
    s->mDataEnum = kSettingMenuMusicVolume;
    // The range has to be in place before Begin, because Begin fits the setting into it.
    s->SetRange(0, 100);
    s->SetStep(10);
    s->Begin();
    EXPECT_EQ(s->GetPos(), 95);
    struct Step {
        uint32_t key;
        int pos;
    } const steps[] = {{GKEY_RIGHT, 100}, {GKEY_LEFT, 90}, {13, 100}, {12, 90}, {78, 100}, {74, 90}};
    // From 95 a step of 10 would give 105 and is cut to 100; the next step down counts from there
    // and gives 90, not 95. Codes 13 and 78 step up like Right, 12 and 74 step down like Left.
    for (const Step& st : steps) {
        EXPECT_EQ(s->OnKeyDown(st.key, 0), 1) << st.key;
        EXPECT_EQ(s->GetPos(), st.pos) << st.key;
        EXPECT_EQ(rules->GetSetting(kSettingMenuMusicVolume), st.pos) << st.key;
    }
    // The clamped position goes back to GameRules too, so the slider and the setting can't
    // disagree after a broadcast out of range.
    fe->BroadcastGameValue(kSettingMenuMusicVolume, 250);
    EXPECT_EQ(s->GetPos(), 100);
    EXPECT_EQ(rules->GetSetting(kSettingMenuMusicVolume), 100) << "a value beyond the range is clamped";

    rules->SetSetting(kSettingRaceMusicVolume, -20);
    auto* low = Make<CmnSlider>("CmnSlider", "<LOW>");
    low->mDataEnum = kSettingRaceMusicVolume;
    low->SetRange(0, 100);
    low->Begin();
    EXPECT_EQ(rules->GetSetting(kSettingRaceMusicVolume), 0) << "written back clamped when it begins";
}

TEST_F(ValueControls, TheSpinControlStepsOverEnabledEntriesAndWritesAtExit) {
    UseLists();
    rules->SetSetting(kSettingTrafficLevel, 2);
    auto* spin = Make<TypeSpinCtl>("TypeSpinCtl", "spin");
    // Unlike the buttons, the spin control takes its section from m_listtype and not from its own
    // name.
    spin->m_listtype = "Numbers";
    spin->m_DataEnum = kSettingTrafficLevel;
    GUI* text = GUI_CreateClass("GText", spin);
    // The child that shows the current label is recognised by this name, so it is named before
    // Begin.
    text->mName = "<t0>";
    spin->Begin();
    EXPECT_EQ(spin->GetSelection(), 1);
    EXPECT_TRUE(text->GetText().EqualsText("Two"));
    spin->SendEvent(FEEVENT_STEPNEXT, 0, 0);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 3);
    // This takes a value, not a row: value 3 is row 2. That row is the selected one, so the
    // selection has to move on to row 3, which shows "Four".
    spin->SetValueEnabled(3, 0);
    EXPECT_EQ(spin->GetSelection(), 3) << "the disabled entry's place goes to the next enabled one";
    EXPECT_TRUE(text->GetText().EqualsText("Four"));
    spin->HandleEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0);
    EXPECT_EQ(spin->GetSelection(), 0) << "forward from the last wraps to the first";
    spin->HandleEvent(GEVENT_KEYDOWN, GKEY_LEFT, 0);
    EXPECT_EQ(spin->GetSelection(), 3);
    spin->HandleEvent(GEVENT_KEYDOWN, GKEY_LEFT, 0);
    EXPECT_EQ(spin->GetSelection(), 1) << "back skips the disabled entry";
    // The setting is changed behind the control's back. The exit event then writes the selected
    // row's value again: row 1 holds 2, so the 0 is replaced.
    rules->SetSetting(kSettingTrafficLevel, 0);
    spin->HandleEvent(GEVENT_EXIT, 0, 0);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 2);
}

TEST_F(ValueControls, LayoutsNameTheSettingByItsEnumName) {
    // Section b is a ToggleButton that uses the pick list's key, and it has to be accepted as
    // well. Section d names the setting whose number is 0, so 0 is a real setting and can't stand
    // for "none".
    const std::string layout =
        "[a.ToggleButton]\nToggleButton.mDataEnum=kOptionsHUDMap\n\n"
        "[b.ToggleButton]\nPC_PickList.mDataEnum=kCops\n\n"
        "[c.CmnSlider]\nCmnSlider.mDataEnum=kOptionsAudioSfxVolume\n\n"
        "[d.CmnSlider]\nCmnSlider.mDataEnum=kTrack\n\n"
        "[e.TypeSpinCtl]\nTypeSpinCtl.m_DataEnum=kOptionsView\n\n"
        "[f.PC_PickList]\nPC_PickList.mDataEnum=kOptionsHUDMap\n";
    UseArchiveWith("test.gui", layout);
    struct Case {
        const char* instance;
        const char* className;
        int setting;
    } const cases[] = {{"a", "ToggleButton", 45}, {"b", "ToggleButton", 11}, {"c", "CmnSlider", 52},
                       {"d", "CmnSlider", 0},     {"e", "TypeSpinCtl", 28},  {"f", "PC_PickList", 45}};
    for (const Case& c : cases) {
        GUI* w = Root(GUI_CreateWidget(GUIStr("test.gui"), GUIStr(c.instance), GUIStr(c.className), nullptr));
        ASSERT_NE(w, nullptr) << c.instance;
        // -1 matches none of the expected numbers, so a widget that falls through all the class
        // tests below fails.
        int setting = -1;
        // The field is declared separately in each class, so the class has to be checked by name
        // before the cast; a static_cast to the wrong class would read unrelated memory.
        if (w->IsKindOf("ToggleButton")) setting = static_cast<ToggleButton*>(w)->mDataEnum;
        else if (w->IsKindOf("CmnSlider")) setting = static_cast<CmnSlider*>(w)->mDataEnum;
        else if (w->IsKindOf("TypeSpinCtl")) setting = static_cast<TypeSpinCtl*>(w)->m_DataEnum;
        else if (w->IsKindOf("PC_PickList")) setting = static_cast<PC_PickList*>(w)->mDataEnum;
        EXPECT_EQ(setting, c.setting) << c.instance;
    }
}

}  // namespace
