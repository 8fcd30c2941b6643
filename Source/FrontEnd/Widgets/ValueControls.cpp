// The controls bound to game settings (see ValueControls.h).
#include "Source/FrontEnd/Widgets/ValueControls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStrProvider.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"

namespace {


// One section per list; a key gives a row's label and its value the number stored in the setting.
constexpr const char* kListsFile = "lists.ini";
// CmnSlider takes the minus keys like the left arrow and the other two like the right one.
constexpr uint32_t kKeyMinus = 12, kKeyEquals = 13, kKeyPadMinus = 74, kKeyPadPlus = 78;

int32_t Setting(int n) { return GetGameSetting(n); }

// Setting 0 stands for a control bound to nothing, so callers need not test for it. Without game
// rules the change is dropped.
void ChangeSetting(int n, int32_t value) {
    if (n == 0) return;
    if (GameRules* rules = GetGameRules()) rules->ChangeSetting(n, value);
}

// The value set of a FEEVENT_SETCHOICES; null without one.
const FEValueSet* ValueSetOf(GParam b) {
    // The event parameter carries a pointer. A count of 0 is valid even with null values and means
    // that no choice is left; a negative count, or a positive one without values, is refused.
    const auto* set = reinterpret_cast<const FEValueSet*>(b);
    if (!set || set->count < 0 || (set->count > 0 && !set->values)) return nullptr;
    return set;
}

// Duplicates matter: a value listed twice in the set gives two rows. For {3, 5, 3} the value 3
// counts 2.
int CountIn(const FEValueSet* set, int32_t value) {
    int n = 0;
    for (int i = 0; i < set->count; ++i)
        if (set->values[i] == value) ++n;
    return n;
}

bool FocusInside(const GUI* w) {
    const GUI* focus = GUI_GetFocusWidget();
    // The focus may sit on the widget itself or on a widget inside it, which is found by id.
    return focus && (focus == w || w->ContainsId(focus->mId));
}

}  // namespace

// SETTING(kTrack, 5) becomes {"kTrack", 0, 5}: the name as layouts spell it and the setting's
// number.
#define SETTING(name, number) {#name, 0, number}
// The spelling of a name is what layouts are matched against. Each of these tables ends with a row
// whose name is null.
const GFlagEntry gToggleSettingNames[] = {
    SETTING(kGameSetupNull, 0), SETTING(kGameMode, 1), SETTING(kRaceType, 2), SETTING(kTrack, 5),
    SETTING(kDirection, 6), SETTING(kNumLaps, 7), SETTING(kNumRaces, 8), SETTING(kNight, 9),
    SETTING(kWeather, 10), SETTING(kCops, 11), SETTING(kTraffic, 12), SETTING(kNumPlayers, 13),
    SETTING(kNumOpps, 14), SETTING(kOppCarClass, 15), SETTING(kOppSkill, 16), SETTING(kLanguage, 17),
    SETTING(kAudioMode, 18), SETTING(kCamera1, 19), SETTING(kCamera2, 20), SETTING(kCamera3, 21),
    SETTING(kCar, 22), SETTING(kTransmission, 24), SETTING(kOptionsGraphicsScreenRes, 29),
    SETTING(kOptionsGraphicsColorDepth, 30), SETTING(kOptionsGraphicsReflection, 31),
    SETTING(kOptionsGraphicsTrackDetail, 32), SETTING(kOptionsGraphicsCarDetail, 33),
    SETTING(kOptionsGraphicsSpecialEffects, 34), SETTING(kOptionsGraphicsViewAngle, 35),
    SETTING(kOptionsGraphicsHorizon, 36), SETTING(kOptionsGraphicsGamma, 37), SETTING(kOptionsSplitScreenType, 38),
    SETTING(kOptionsP2Vib, 39), SETTING(kOptionsP1Vib, 40), SETTING(kOptionsJumpCam, 41),
    SETTING(kOptions360Cam, 42), SETTING(kOptionsAutoSave, 43), SETTING(kOptionsHUDSpeedometer, 44),
    SETTING(kOptionsHUDMap, 45), SETTING(kOptionsHUDRearViewMirror, 46), SETTING(kOptionsHUDVisible, 47),
    SETTING(kOptionsAudioMenuMusicVolume, 48), SETTING(kOptionsAudioRaceMusicVolume, 49),
    SETTING(kOptionsAudioEngineVolume, 50), SETTING(kOptionsAudioVoiceVolume, 51),
    SETTING(kOptionsAudioSfxVolume, 52), SETTING(kReplay, 58), SETTING(kCopsChaseAI, 59),
    SETTING(kDriverStatsList, 61), {nullptr, 0, 0},
};
// There is no row for 0 here or in the slider table; an unbound control gets 0 as the default
// passed to ReadEnum.
const GFlagEntry gPickSettingNames[] = {
    SETTING(kGameMode, 1), SETTING(kRaceType, 2), SETTING(kTrack, 5), SETTING(kDirection, 6),
    SETTING(kNumLaps, 7), SETTING(kNumRaces, 8), SETTING(kNight, 9), SETTING(kWeather, 10),
    SETTING(kCops, 11), SETTING(kTraffic, 12), SETTING(kNumPlayers, 13), SETTING(kNumOpps, 14),
    SETTING(kOppCarClass, 15), SETTING(kOppSkill, 16), SETTING(kLanguage, 17), SETTING(kAudioMode, 18),
    SETTING(kCamera1, 19), SETTING(kCamera2, 20), SETTING(kCamera3, 21), SETTING(kCar, 22),
    SETTING(kTransmission, 24), SETTING(kOptionsGraphicsScreenRes, 29), SETTING(kOptionsGraphicsReflection, 31),
    SETTING(kOptionsGraphicsTrackDetail, 32), SETTING(kOptionsGraphicsCarDetail, 33),
    SETTING(kOptionsGraphicsSpecialEffects, 34), SETTING(kOptionsGraphicsViewAngle, 35),
    SETTING(kOptionsGraphicsHorizon, 36), SETTING(kOptionsGraphicsGamma, 37), SETTING(kOptionsHUDSpeedometer, 44),
    SETTING(kOptionsHUDMap, 45), SETTING(kOptionsHUDRearViewMirror, 46), SETTING(kOptionsHUDVisible, 47),
    {nullptr, 0, 0},
};
// kTrack twice: writing a layout back takes the first row with the value.
const GFlagEntry gSpinSettingNames[] = {
    SETTING(kGameSetupNull, 0), SETTING(kGameMode, 1), SETTING(kRaceType, 2), SETTING(kRaceTime, 3),
    SETTING(kConnectionType, 4), SETTING(kTrack, 5), SETTING(kTrack, 5), SETTING(kDirection, 6),
    SETTING(kNumLaps, 7), SETTING(kNumRaces, 8), SETTING(kCops, 11), SETTING(kTraffic, 12),
    SETTING(kNumPlayers, 13), SETTING(kNumOpps, 14), SETTING(kOppCarClass, 15), SETTING(kOppSkill, 16),
    SETTING(kOptionsView, 28), SETTING(kSingleChallengeView, 60), SETTING(kDriverStatsList, 61),
    SETTING(kMPBrowserView, 62), {nullptr, 0, 0},
};
// The one table of the four with the force feedback settings 53 to 57.
const GFlagEntry gSliderSettingNames[] = {
    SETTING(kOptionsGraphicsScreenRes, 29), SETTING(kOptionsGraphicsReflection, 31),
    SETTING(kOptionsGraphicsTrackDetail, 32), SETTING(kOptionsGraphicsCarDetail, 33),
    SETTING(kOptionsGraphicsSpecialEffects, 34), SETTING(kOptionsGraphicsViewAngle, 35),
    SETTING(kOptionsGraphicsHorizon, 36), SETTING(kOptionsGraphicsGamma, 37),
    SETTING(kOptionsAudioMenuMusicVolume, 48), SETTING(kOptionsAudioRaceMusicVolume, 49),
    SETTING(kOptionsAudioEngineVolume, 50), SETTING(kOptionsAudioVoiceVolume, 51),
    SETTING(kOptionsAudioSfxVolume, 52), SETTING(kOptionsFFBStickVolume, 53), SETTING(kOptionsFFBRoadEffects, 54),
    SETTING(kOptionsFFBCollision, 55), SETTING(kOptionsFFBEngine, 56), SETTING(kOptionsFFBRoadGrip, 57),
    {nullptr, 0, 0},
};
#undef SETTING

namespace {

// A word that may stand in a list in place of a number.
struct ValueName {
    const char* name;
    int32_t value;
};
// One flat table serves all lists because the search goes by name: kBeginner and kDemoCar0 may
// both be 0. The numbers need not follow the names: kClass1 is 3.
const ValueName kValueNames[] = {
    {"kClass1", 3}, {"kClass2", 4}, {"kClass3", 5}, {"kClass4", 6}, {"kClass5", 7},
    {"kRandomClass", 8}, {"kClassSame", 9}, {"kBeginner", 0}, {"kIntermediate", 1}, {"kAdvanced", 2},
    {"kDemoCar0", 0}, {"kDemoCar1", 1}, {"kCoastalParklands", 0}, {"kNationalForest", 1},
    {"kScenicDrive", 2}, {"kIslandOutskirts", 3}, {"kPalmCityIsland", 4}, {"kTropicalSunset", 5},
    {"kFallWinds", 6}, {"kAlpineTrail", 7}, {"kAutumnCrossing", 8}, {"kWineCountry", 9},
    {"kCalypsoCoast", 10}, {"kMediterraneanParadise", 11},
};

// A value as an integer, 0 when it is none (the list's integer-only reading).
int32_t IntegerValue(const GUIStr& text) {
    // Names are not looked up here: "kClass1" has no leading digits and gives 0, where
    // ReadListValue gives 3.
    const char* s = text.GetNarrow();
    return s ? int32_t(std::strtol(s, nullptr, 10)) : 0;
}

}  // namespace

// False for a missing or empty value, with out left untouched, so callers can skip the row. A
// known name gives its number ("kAdvanced" is 2); other text is read as a decimal number, which
// makes it 0 without leading digits.
bool ReadListValue(GPropertyStore* store, const char* key, int32_t* out) {
    if (!store || !key || !out) return false;
    const GUIStr& text = store->Get(key);
    const char* s = text.GetNarrow();
    if (text.IsEmpty() || !s || !*s) return false;
    for (const ValueName& v : kValueNames)
        if (std::strcmp(s, v.name) == 0) {
            *out = v.value;
            return true;
        }
    *out = int32_t(std::strtol(s, nullptr, 10));
    return true;
}

GUIStr ListLabel(const GUIStr& key) {
    // A key that already carries a text id needs no lookup.
    if (key.GetTextId() != 0) return key;
    GUIStr label;
    const char* narrow = key.GetNarrow();
    const uint32_t id = narrow ? GUI_FindTextId(narrow) : 0;
    // Without a text for the name, the key itself becomes the label, so the row still shows
    // something.
    if (id == 0 || !label.TrySetTextId(id)) label = key;
    return label;
}

// ---------------------------------------------------------------- ToggleButton

int ToggleButton::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadString("ToggleButton.mListName", mListName, GUIStr());
        store->ReadInt("ToggleButton.mbPopulateFromList", mbPopulateFromList, 1);
        store->ReadInt("ToggleButton.mDefault", mDefault, 0);
        uint32_t setting = 0;
        // When ReadEnum finds nothing under the button's own key, the pick list's key is tried.
        // WriteProperties writes the button's own key only.
        if (!store->ReadEnum("ToggleButton.mDataEnum", setting, gToggleSettingNames, 0))
            store->ReadEnum("PC_PickList.mDataEnum", setting, gToggleSettingNames, 0);
        mDataEnum = int32_t(setting);
    }
    return GToggleButton::ReadProperties(store);
}

int ToggleButton::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteString("ToggleButton.mListName", mListName.GetNarrow() ? mListName.GetNarrow() : "", "");
        store->WriteInt("ToggleButton.mbPopulateFromList", mbPopulateFromList, 1);
        store->WriteInt("ToggleButton.mDefault", mDefault, 0);
        store->WriteEnum("ToggleButton.mDataEnum", uint32_t(mDataEnum), gToggleSettingNames, 0);
    }
    return GToggleButton::WriteProperties(store);
}

// Without a list name the widget's own name picks the section.
const GUIStr& ToggleButton::SectionName() const { return mListName.IsEmpty() ? GetName() : mListName; }

void ToggleButton::PopulateFromList() {
    // Cleared before the section is looked up, so a missing section leaves the button empty rather
    // than with old rows.
    Clear();
    GPropertyStore lists{GUIStr(kListsFile)};
    const char* section = SectionName().GetNarrow();
    if (!section || !lists.SelectSection(section)) return;
    uint32_t keys = lists.GetKeyCount();
    // Without surround output the section's last mode is not offered.
    if (mDataEnum == kSettingMusicType && keys > 0) {
        const Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
        if (!audio || !audio->HasSurroundOutput()) --keys;
    }
    for (uint32_t k = 0; k < keys; ++k) {
        const GUIStr key = lists.GetKeyName(k);
        int32_t value = 0;
        // A key without a value gets no row.
        if (!ReadListValue(&lists, key.GetNarrow(), &value)) continue;
        AddItem(GListItem(ListLabel(key), value));
        // The default is selected without SelectNotify's event; OnBegin and SetListName bring in
        // the setting's value afterwards.
        if (value == mDefault) SelectItem(GetRowCount() - 1, 1);
    }
}

bool ToggleButton::SelectNotify(int row) {
    // A negative row is refused, so the result of a failed FindValue can be passed straight in.
    if (row < 0 || !SelectItem(row, 1)) return false;
    // HandleEvent answers this event by writing the new value to the bound setting.
    SendEvent(LEVENT_SELCHANGED, 0, 0);
    return true;
}

// The first row with the value, or -1; disabled rows count too.
int ToggleButton::FindValue(int value) const {
    for (int row = 0; row < GetRowCount(); ++row) {
        const GListItem* item = GetItem(row, 0);
        if (item && item->mValue == value) return row;
    }
    return -1;
}

void ToggleButton::SelectSettingOrDefault() {
    // The setting's own value comes first, then the default, then the first row. With rows 3, 4,
    // 5, a default of 4 and a setting of 9, the row with 4 is selected.
    int row = FindValue(Setting(mDataEnum));
    if (row < 0) row = FindValue(mDefault);
    if (row < 0 && GetRowCount() > 0) row = 0;
    SelectNotify(row);
    const int value = GetSelectedValue();
    // When a fallback row was taken, the setting follows the button, so that both agree: in that
    // example it changes from 9 to 4.
    if (value != Setting(mDataEnum)) ChangeSetting(mDataEnum, value);
}

void ToggleButton::SyncWithGameRules() { SelectSettingOrDefault(); }

GResult ToggleButton::OnBegin() {
    const GResult result = GToggleButton::OnBegin();
    // An unbound button keeps whatever the base class set up: no list is read and nothing is
    // selected here.
    if (mDataEnum == 0) return result;
    // With the flag off, the rows the button already has are used.
    if (mbPopulateFromList) PopulateFromList();
    SelectSettingOrDefault();
    return result;
}

int ToggleButton::SetSelection(int index) { return SelectNotify(index) ? 1 : 0; }

// Returns 0 and changes nothing when no row has the value.
int ToggleButton::SelectByValue(int value) {
    const int row = FindValue(value);
    if (row < 0) return 0;
    SelectNotify(row);
    return 1;
}

// The selected row's value, or -1 without a selection.
int ToggleButton::GetSelectedValue() const {
    const int row = GetFirstSelected();
    const GListItem* item = row >= 0 ? GetItem(row, 0) : nullptr;
    return item ? item->mValue : -1;
}

GUIStr ToggleButton::GetSelectedText() const {
    const int row = GetFirstSelected();
    const GListItem* item = row >= 0 ? GetItem(row, 0) : nullptr;
    return item ? item->mText : GUIStr();
}

void ToggleButton::StepBack() {
    const int selected = GetFirstSelected();
    int row = GetPrevEnabled(selected);
    // Starting one past the last row wraps round to the last enabled one: from row 0 of three, the
    // step goes to row 2.
    if (row < 0) row = GetPrevEnabled(GetRowCount());
    // With a single enabled row the step ends where it began, and no event is sent.
    if (row >= 0 && row != selected) SelectNotify(row);
}

void ToggleButton::RestrictChoices(int count, const int32_t* values) {
    // Read before Clear, which drops the selection along with the rows.
    const int remembered = GetSelectedValue();
    Clear();
    if (count > 0) {
        GPropertyStore lists{GUIStr(kListsFile)};
        const char* section = SectionName().GetNarrow();
        if (section && lists.SelectSection(section)) {
            const FEValueSet set{count, values};
            for (uint32_t k = 0; k < lists.GetKeyCount(); ++k) {
                const GUIStr key = lists.GetKeyName(k);
                int32_t value = 0;
                if (!ReadListValue(&lists, key.GetNarrow(), &value)) continue;
                // Rows keep the order of the file, not of the set. Each value is added as often as
                // the set holds it, and a value the set lacks is left out.
                for (int n = CountIn(&set, value); n > 0; --n) AddItem(GListItem(ListLabel(key), value));
            }
        }
    }
    // The size of the set decides, not the number of rows found. No choice disables the button; a
    // single one is selected and the button disabled, as there is nothing to turn; with more, the
    // earlier value stays if it is still offered.
    if (count <= 0) {
        Enable(0);
    } else if (count == 1) {
        SelectNotify(0);
        Enable(0);
    } else {
        Enable(1);
        const int row = FindValue(remembered);
        SelectItem(row >= 0 ? row : 0, 1);
    }
}

void ToggleButton::SetListName(const char* name) {
    bool changed = false;
    if (name && *name) {
        // Compared before the name is overwritten. A null or empty name keeps the current list,
        // which is still read again and enabled.
        changed = mListName.IsEmpty() || !mListName.EqualsText(name);
        mListName = name;
    }
    PopulateFromList();
    Enable(1);
    // With the same name as before, the selection that PopulateFromList made from the default
    // stands.
    if (!changed) return;
    if (mDataEnum == 0) {
        SelectItem(0, 1);
        return;
    }
    // A new list shows the setting's current value if it has it, otherwise its first row.
    const int row = FindValue(Setting(mDataEnum));
    if (row >= 0)
        SelectNotify(row);
    else
        SelectItem(0, 1);
}

GResult ToggleButton::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
    case GEVENT_MOUSEDOWN:
        // Button 1 steps backwards, once per press: repeats are masked out.
        if (a == 1 && (b & GINPUT_REPEATMASK) == 0) {
            StepBack();
            SendEvent(CEVENT_ITEMSELECTED, 0, 0);
        }
        break;
    case LEVENT_SELCHANGED:
    case CEVENT_ITEMSELECTED:
        // Both events end here, so a step by mouse, key or code reaches the setting the same way.
        // Without a selection there is nothing to write.
        if (mDataEnum != 0 && GetFirstSelected() >= 0) ChangeSetting(mDataEnum, GetSelectedValue());
        break;
    case FEEVENT_SETCHOICES:
        // The front end events carry a setting's number in a; a control bound to another setting
        // lets them pass.
        if (int(a) == mDataEnum)
            if (const FEValueSet* set = ValueSetOf(b)) RestrictChoices(set->count, set->values);
        break;
    case FEEVENT_SETVALUE:
        // A value the list does not hold gives row -1, and the selection stays.
        if (int(a) == mDataEnum) SelectNotify(FindValue(int(b)));
        break;
    case FEEVENT_SETLIST:
        if (int(a) == mDataEnum && b) SetListName(reinterpret_cast<const char*>(b));
        break;
    case FEEVENT_SETENABLE:
        if (int(a) == mDataEnum) {
            // Only the low byte of b counts: 0x100 disables the button, 1 enables it.
            Enable(int(b) & 0xFF ? 1 : 0);
            SelectSettingOrDefault();
        }
        break;
    default:
        break;
    }
    // The base class sees the event too, also after it was acted on above.
    return GToggleButton::HandleEvent(event, a, b);
}

int ToggleButton::OnKeyDown(uint32_t key, uint32_t flags) {
    // Escape and Return are reported as not handled, without asking the base class.
    if (key == GKEY_ESCAPE || key == GKEY_RETURN) return 0;
    if (key != GKEY_LEFT && key != GKEY_RIGHT) return GToggleButton::OnKeyDown(key, flags);
    // An empty button still swallows the arrow keys.
    if (GetRowCount() == 0) return 1;
    const int selected = GetFirstSelected();
    int row;
    if (key == GKEY_LEFT) {
        row = GetPrevEnabled(selected);
        if (row < 0) row = GetPrevEnabled(GetRowCount());
    } else {
        row = GetNextEnabled(selected);
        // Starting from -1 finds the first enabled row, so the right key wraps from the end to the
        // start.
        if (row < 0) row = GetNextEnabled(-1);
    }
    if (row >= 0) SelectItem(row, 1);
    // Sent even when the row did not change; HandleEvent writes the setting on it.
    SendEvent(CEVENT_ITEMSELECTED, 0, 0);
    return 1;
}

// ---------------------------------------------------------------- PC_PickList

int PC_PickList::ReadProperties(GPropertyStore* store) {
    if (store) {
        uint32_t setting = 0;
        store->ReadEnum("PC_PickList.mDataEnum", setting, gPickSettingNames, 0);
        mDataEnum = int32_t(setting);
        store->ReadText("PC_PickList.mLabel", mLabel, GUIStr());
        store->ReadInt("PC_PickList.mDefault", mDefault, 0);
    }
    return GComboBox::ReadProperties(store);
}

int PC_PickList::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteEnum("PC_PickList.mDataEnum", uint32_t(mDataEnum), gPickSettingNames, 0);
        store->WriteText("PC_PickList.mLabel", mLabel, GUIStr());
        store->WriteInt("PC_PickList.mDefault", mDefault, 0);
    }
    return GComboBox::WriteProperties(store);
}

// -1 without a selection, like the toggle button's version.
int PC_PickList::GetSelectedValue() const {
    const GListItem* item = mCurSel >= 0 ? GetItem(mCurSel) : nullptr;
    return item ? item->mValue : -1;
}

void PC_PickList::WriteSetting(int value) { ChangeSetting(mDataEnum, value); }

// Adds to the rows that are there, so callers empty the list first. With all set, each key is
// added once and values may be null; otherwise the set decides which values appear and how often.
// The widget's name picks the section.
void PC_PickList::LoadEntries(int count, const int32_t* values, bool all) {
    GPropertyStore lists{GUIStr(kListsFile)};
    const char* section = GetName().GetNarrow();
    if (!section || !lists.SelectSection(section)) return;
    const FEValueSet set{count, values};
    for (uint32_t k = 0; k < lists.GetKeyCount(); ++k) {
        const GUIStr key = lists.GetKeyName(k);
        const GUIStr& text = lists.GetValue(k);
        if (text.IsEmpty()) continue;
        const int32_t value = IntegerValue(text);
        for (int n = all ? 1 : CountIn(&set, value); n > 0; --n) AddString(ListLabel(key), value);
    }
}

GResult PC_PickList::OnBegin() {
    const GResult result = GComboBox::OnBegin();
    // The label goes on the button part of the combo box, if the layout has one.
    GUI* button = FindChild("<BUTTON>");
    if (button && button->IsKindOfClass(&GButton::StaticClassName)) button->SetText(mLabel);
    ResetContent();
    LoadEntries(0, nullptr, true);
    // A setting whose value is not in the list leaves the selection alone and is not changed.
    const int row = FindItemData(Setting(mDataEnum));
    if (row >= 0) SetCurSel(row);
    return result;
}

int PC_PickList::SetCurSel(int index) {
    // The value is compared, not the row: moving between two rows with the same value writes
    // nothing. It must be read before the base class moves the selection.
    const int before = GetSelectedValue();
    const int result = GComboBox::SetCurSel(index);
    if (result && GetSelectedValue() != before) WriteSetting(GetSelectedValue());
    return result;
}

// The 0 for a missing value is what lets RestrictChoices fall back to the first row.
int PC_PickList::SelectValue(int value) {
    const int row = FindItemData(value);
    if (row < 0) return 0;
    return SetCurSel(row);
}

void PC_PickList::RestrictChoices(int count, const int32_t* values) {
    // Kept before the rows go, to be selected again if the new set still offers it. The selections
    // below go through SetCurSel, so a changed value is written to the setting.
    const int remembered = GetSelectedValue();
    ResetContent();
    if (count > 0) LoadEntries(count, values, false);
    if (count <= 0) {
        Enable(0);
    } else if (count == 1) {
        SetCurSel(0);
        Enable(0);
    } else {
        Enable(1);
        if (!SelectValue(remembered)) SetCurSel(0);
    }
}

GResult PC_PickList::HandleEvent(int event, GParam a, GParam b) {
    if (event == FEEVENT_SETCHOICES && int(a) == mDataEnum) {
        if (const FEValueSet* set = ValueSetOf(b)) RestrictChoices(set->count, set->values);
    } else if (event == FEEVENT_SETVALUE && int(a) == mDataEnum) {
        SelectValue(int(b));
    }
    // The base class gets the event in either case.
    return GComboBox::HandleEvent(event, a, b);
}

void PC_PickList::OnItemSelected() {
    // A choice from the list is written without comparing it with the earlier value.
    if (mCurSel >= 0) WriteSetting(GetSelectedValue());
}

void PC_PickList::OnListActivate(int) {
    GListBox* list = GetList();
    if (!list) return;
    // The flag is dropped because the width is set by hand at the end.
    list->mLayout &= ~LAYOUT_SIZETOW;
    GUI* column = list->GetColumn(0);
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    // The list is at least as wide as the control and grows to its widest row. With a control of
    // 120, a column at x 4 and a longest text of 150, it becomes 154.
    int width = mBounds.width;
    if (column && column->IsKindOfClass(&GText::StaticClassName) && driver) {
        driver->SelectFont(column->GetFont());
        for (int row = 0; row < GetCount(); ++row) {
            const GListItem* item = GetItem(row);
            if (!item) continue;
            // The column serves as the measure: it takes each row's text in turn and is shrunk to
            // fit it. It is left holding the text of the last row measured.
            column->SetText(item->mText);
            column->Layout(LAYOUT_SHRINKTOFIT);
            const int right = column->mBounds.x + column->mBounds.width;
            if (right > width) width = right;
        }
    }
    list->mBounds.width = width;
}

// ---------------------------------------------------------------- TypeSpinCtl

int TypeSpinCtl::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadText("TypeSpinCtl.m_listtype", m_listtype, GUIStr());
        uint32_t setting = 0;
        store->ReadEnum("TypeSpinCtl.m_DataEnum", setting, gSpinSettingNames, 0);
        m_DataEnum = int32_t(setting);
    }
    return GWidget::ReadProperties(store);
}

int TypeSpinCtl::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteText("TypeSpinCtl.m_listtype", m_listtype, GUIStr());
        store->WriteEnum("TypeSpinCtl.m_DataEnum", uint32_t(m_DataEnum), gSpinSettingNames, 0);
    }
    return GWidget::WriteProperties(store);
}

// Replaces the entries and returns their number, 0 when the section is missing. A key without a
// readable value still gets a row, "(Null)" with value 0, so rows and keys keep the same
// numbering. Nothing is selected here.
int TypeSpinCtl::PopulateFromList(const GUIStr& section) {
    mEntries.Clear();
    GPropertyStore lists{GUIStr(kListsFile)};
    const char* name = section.GetNarrow();
    if (!name || !lists.SelectSection(name)) return 0;
    for (uint32_t k = 0; k < lists.GetKeyCount(); ++k) {
        const GUIStr key = lists.GetKeyName(k);
        int32_t value = 0;
        if (ReadListValue(&lists, key.GetNarrow(), &value))
            mEntries.AddItem(GListItem(ListLabel(key), value));
        else
            mEntries.AddItem(GListItem("(Null)", 0));
    }
    return mEntries.GetRowCount();
}

// 0 for an index without an entry, which cannot be told from an entry whose value is 0.
int TypeSpinCtl::GetValueAt(int index) const {
    const GListItem* item = mEntries.GetItem(index, 0);
    return item ? item->mValue : 0;
}

GUIStr TypeSpinCtl::GetTextAt(int index) const {
    const GListItem* item = mEntries.GetItem(index, 0);
    return item ? item->mText : GUIStr();
}

// Keeps the selected entry, the text shown and the setting in step. An index without an entry
// changes none of them; a missing text child does not stop the other two.
void TypeSpinCtl::SetSelection(int index) {
    const GListItem* item = mEntries.GetItem(index, 0);
    if (!item) return;
    mEntries.SelectItem(index, 1);
    if (GUI* text = mTextId ? FindChildById(mTextId) : nullptr) text->SetText(item->mText);
    ChangeSetting(m_DataEnum, item->mValue);
}

void TypeSpinCtl::SetValueEnabled(int value, int enable) {
    // Read before the rows change, to tell whether the selected one is being disabled.
    const int selected = GetSelection();
    bool selectedGone = false;
    for (int row = 0; row < GetCount(); ++row) {
        if (GetValueAt(row) != value) continue;
        // Each row with the value is switched, not just the first.
        mEntries.SetItemDisabled(row, enable ? 0 : 1);
        if (!enable && row == selected) selectedGone = true;
    }
    if (!selectedGone) return;
    // The selection moves off a disabled row to the next enabled one, wrapping at the end:
    // disabling the selected last row of three moves it to row 0 if that is enabled. With no
    // enabled row left it stays.
    int next = mEntries.GetNextEnabled(selected);
    if (next < 0) next = mEntries.GetNextEnabled(-1);
    if (next >= 0) SetSelection(next);
}

void TypeSpinCtl::StepBack() {
    const int selected = GetSelection();
    int row = mEntries.GetPrevEnabled(selected);
    // Past the first row the step wraps to the last enabled one. Unlike the toggle button, a sole
    // enabled row is selected again and its setting written again.
    if (row < 0) row = mEntries.GetPrevEnabled(GetCount());
    if (row >= 0) SetSelection(row);
}

void TypeSpinCtl::StepForward() {
    int row = mEntries.GetNextEnabled(GetSelection());
    // Wraps to the first enabled row.
    if (row < 0) row = mEntries.GetNextEnabled(-1);
    if (row >= 0) SetSelection(row);
}

GResult TypeSpinCtl::OnBegin() {
    const GResult result = GWidget::OnBegin();
    GUI* text = FindChild("<t0>");
    // Children are kept by id, not by pointer, and looked up again at each use; 0 means the layout
    // has no such child.
    mTextId = text ? text->mId : 0;
    GUI* left = FindChild("<bL>");
    GUI* right = FindChild("<bR>");
    mLeftId = left ? left->mId : 0;
    mRightId = right ? right->mId : 0;
    PopulateFromList(m_listtype);
    for (int row = 0; row < GetCount(); ++row)
        if (GetValueAt(row) == Setting(m_DataEnum)) {
            // The first row with the setting's value also fills in the text. Without a match
            // nothing is selected and the setting is left as it is.
            SetSelection(row);
            break;
        }
    return result;
}

void TypeSpinCtl::Light(const char* arrow) {
    GUI* button = FindChild(arrow);
    // The class is checked before the cast: an arrow of another kind steps as well but does not
    // light up.
    if (button && button->IsKindOf(QRZSpinButton::StaticClassName())) static_cast<QRZSpinButton*>(button)->StartHighlight();
}

void TypeSpinCtl::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (event == BEVENT_PRESSED && child) {
        // The test for 0 keeps a missing arrow from matching a child whose id is 0.
        if (mLeftId && child->mId == mLeftId) StepBack();
        else if (mRightId && child->mId == mRightId) StepForward();
    }
    GWidget::OnChildEvent(child, event, a, b);
}

GResult TypeSpinCtl::HandleEvent(int event, GParam a, GParam b) {
    // Arrow keys, pad directions and the front end's step events all lead to the same step.
    const bool back = (event == GEVENT_KEYDOWN && a == GKEY_LEFT) ||
                      (event == GEVENT_BUTTONDOWN && a == GPAD_LEFT) || event == FEEVENT_STEPPREV;
    const bool forward = (event == GEVENT_KEYDOWN && a == GKEY_RIGHT) ||
                         (event == GEVENT_BUTTONDOWN && a == GPAD_RIGHT) || event == FEEVENT_STEPNEXT;
    if (back || forward) {
        if (back) StepBack(); else StepForward();
        Light(back ? "<bL>" : "<bR>");
        // Reported as handled, so the base class does not see a step event.
        return 1;
    }
    if (event == GEVENT_EXIT) {
        // On exit the setting is written once more from the selection, or set to 0 when nothing is
        // selected.
        const int selected = GetSelection();
        ChangeSetting(m_DataEnum, selected >= 0 ? GetValueAt(selected) : 0);
    }
    return GWidget::HandleEvent(event, a, b);
}

void TypeSpinCtl::Draw(GDisplayDriver* driver) {
    GUI* text = mTextId ? FindChildById(mTextId) : nullptr;
    if (text && driver) {
        // Done at each draw because the focus can move between draws. The text's own palette is
        // selected first, as the colour is looked up by index: 1 with the focus inside the
        // control, 0 without.
        driver->SelectPalette(text->GetPalette());
        text->mColor = driver->GetColor(FocusInside(this) ? 1 : 0);
    }
    GWidget::Draw(driver);
}

// ---------------------------------------------------------------- CmnSlider

int CmnSlider::ReadProperties(GPropertyStore* store) {
    if (store) {
        uint32_t setting = 0;
        store->ReadEnum("CmnSlider.mDataEnum", setting, gSliderSettingNames, 0);
        mDataEnum = int32_t(setting);
        store->ReadInt("CmnSlider.mDefault", mDefault, 0);
    }
    return GSliderBar::ReadProperties(store);
}

int CmnSlider::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteEnum("CmnSlider.mDataEnum", uint32_t(mDataEnum), gSliderSettingNames, 0);
        store->WriteInt("CmnSlider.mDefault", mDefault, 0);
    }
    return GSliderBar::WriteProperties(store);
}

// Stores the slider's position in the bound setting; an unbound slider stores nothing.
void CmnSlider::WritePos() {
    if (mDataEnum != 0) ChangeSetting(mDataEnum, GetPos());
}

GResult CmnSlider::OnBegin() {
    const GResult result = GSliderBar::OnBegin();
    if (mDataEnum != 0) {
        SetPos(Setting(mDataEnum));
        // The position is read back and stored, so the setting matches the slider even if SetPos
        // did not take the value as given.
        WritePos();
    }
    return result;
}

int CmnSlider::OnKeyDown(uint32_t key, uint32_t flags) {
    int delta = 0;
    if (key == kKeyMinus || key == kKeyPadMinus || key == GKEY_LEFT) delta = -mStep;
    else if (key == kKeyEquals || key == kKeyPadPlus || key == GKEY_RIGHT) delta = mStep;
    else return GWidget::OnKeyDown(key, flags);
    // Added in 64 bits and then held to the int range: 2147483640 plus a step of 10 would overflow
    // and becomes 2147483647 instead.
    const int64_t target = int64_t(GetPos()) + delta;
    SetPos(int(target > INT32_MAX ? INT32_MAX : target < INT32_MIN ? INT32_MIN : target));
    WritePos();
    // The setting is already written at this point; the posted event tells others, and HandleEvent
    // writes the same value again.
    PostEvent(SLEVENT_SLIDERCHANGED, 0, 0);
    return 1;
}

int CmnSlider::OnButtonDown(uint32_t button, uint32_t flags) {
    // The pad's directions take the same path as the arrow keys.
    if (button == GPAD_RIGHT) return OnKeyDown(GKEY_RIGHT, flags);
    if (button == GPAD_LEFT) return OnKeyDown(GKEY_LEFT, flags);
    return GSliderBar::OnButtonDown(button, flags);
}

GResult CmnSlider::HandleEvent(int event, GParam a, GParam b) {
    if (event == SLEVENT_SLIDERCHANGED) {
        // A change that arrives only as this event reaches the setting here.
        WritePos();
    } else if (event == FEEVENT_SETVALUE && mDataEnum != 0 && int(a) == mDataEnum) {
        // The test of mDataEnum above keeps an event for setting 0 from moving an unbound slider.
        SetPos(int(b));
        WritePos();
    }
    return GSliderBar::HandleEvent(event, a, b);
}

void CmnSlider::OnChildEvent(GUI* child, int event, GParam a, GParam b) { GSliderBar::OnChildEvent(child, event, a, b); }

void CmnSlider::LayoutChildren(GDisplayDriver* driver) {
    GSliderBar::LayoutChildren(driver);
    // A layout that gives the slider a "<VALUE>" text shows the position in it.
    GUI* value = FindChild("<VALUE>");
    // The text is rebuilt only when the position has changed or the text is still empty, not at
    // each layout.
    if (value && (GetPos() != mShownPos || value->GetText().IsEmpty())) {
        mShownPos = GetPos();
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", GetPos());
        value->SetText(GUIStr(digits));
    }
    GUI* title = mTitleId ? FindChildById(mTitleId) : nullptr;
    // Covers the focus on a child of the slider, not on the slider itself. A disabled slider's
    // title is not lit.
    if (title && driver && !(mStyle & GS_DISABLE) && !HasFocus() && FocusInside(this)) {
        driver->SelectPalette(title->GetPalette());
        title->mColor = driver->GetColor(1);
    }
}

// ---------------------------------------------------------------- handlers

namespace {

// Lets a widget inside a button, such as its label, pass the mouse on to that button. It is hooked
// to GEVENT_BEGIN and from there hooks itself to the mouse events; presses and releases only when
// the parent is a button. Mouse events return 1, the others 0.
GResult ToggleButton_Tag(GUI* widget, int event, GParam a, GParam b) {
    if (!widget) return 0;
    GUI* parent = widget->GetParent();
    const bool parentIsButton = parent && parent->IsKindOfClass(&GButton::StaticClassName);
    switch (event) {
    case GEVENT_BEGIN:
        widget->AddHook(GEVENT_MOUSEMOVE, &ToggleButton_Tag);
        if (parentIsButton) {
            widget->AddHook(GEVENT_MOUSEDOWN, &ToggleButton_Tag);
            widget->AddHook(GEVENT_MOUSEUP, &ToggleButton_Tag);
        }
        return 0;
    case GEVENT_MOUSEMOVE:
        // The focus follows the mouse to the parent if its style asks for that; the press and
        // release below need the parent to have it.
        if (parent && parent->TestStyle(GS_MOUSEFOCUS, 0)) parent->SetFocus();
        return 1;
    case GEVENT_MOUSEDOWN:
        // With the capture held, the release still arrives here when the mouse has left the
        // widget.
        if (parentIsButton && parent->HasFocus() && !widget->HasCapture()) widget->SetCapture();
        return 1;
    case GEVENT_MOUSEUP:
        if (!parentIsButton) return 1;
        if (widget->HasCapture()) widget->ReleaseCapture();
        // A release away from both widget and parent does not count as a click.
        if (parent->HasFocus() && (widget->IsMouseOver() || parent->IsMouseOver())) {
            // Button 0 presses the parent; another button steps a toggle button back and does
            // nothing on other kinds.
            if (a == 0)
                parent->SendEvent(BEVENT_PRESSED, 0, b);
            else if (parent->IsKindOf(ToggleButton::StaticClassName()))
                static_cast<ToggleButton*>(parent)->StepBack();
        }
        return 1;
    default:
        return 0;
    }
}

GResult ToggleButton_EnsureMultiPlayer(GUI*, int, GParam, GParam) { return 0; }

// With race type 1 the toggle is unbound: at mDataEnum 0, OnBegin fills in and selects nothing,
// and HandleEvent stops writing the setting.
GResult ToggleButton_Laps(GUI* widget, int, GParam, GParam) {
    if (widget && widget->IsKindOf(ToggleButton::StaticClassName()) && GetGameSetting(kSettingRaceType) == 1)
        static_cast<ToggleButton*>(widget)->mDataEnum = 0;
    return 0;
}

// The arrows of a spin control: the key steps the owner, the other arrow key
// steps the other way and moves the focus over.
GResult SpinArrowKey(GUI* widget, GParam a, GParam b, bool leftArrow) {
    // A held key steps once, as repeats are ignored.
    if (!widget || (b & GINPUT_REPEATMASK) != 0) return 0;
    GUI* parent = widget->GetParent();
    if (!parent || !parent->IsKindOf(TypeSpinCtl::StaticClassName())) return 0;
    auto* spin = static_cast<TypeSpinCtl*>(parent);
    const bool own = a == GKEY_RETURN || a == (leftArrow ? GKEY_LEFT : GKEY_RIGHT);
    const bool other = a == (leftArrow ? GKEY_RIGHT : GKEY_LEFT);
    if (!own && !other) return 0;
    // Left arrow with its own key, or right arrow with the other key, steps back. The remaining
    // two cases step forward.
    const bool back = leftArrow == own;
    if (back) spin->StepBack(); else spin->StepForward();
    if (other)
        if (GUI* sibling = parent->FindChild(leftArrow ? "<bR>" : "<bL>")) sibling->SetFocus();
    return 1;
}

GResult TypeSpinCtl_Left(GUI* widget, int, GParam a, GParam b) { return SpinArrowKey(widget, a, b, true); }
GResult TypeSpinCtl_Right(GUI* widget, int, GParam a, GParam b) { return SpinArrowKey(widget, a, b, false); }

// Each entry ties a handler to its name, the class of widget it is for and the event it answers.
GHookEntry sTag(&GUI::StaticClassName, &ToggleButton_Tag, "ToggleButton_Tag", GEVENT_BEGIN, "GEVENT_BEGIN");
GHookEntry sMulti(&ToggleButton::StaticClassName, &ToggleButton_EnsureMultiPlayer, "ToggleButton_EnsureMultiPlayer",
                  GEVENT_IDLE, "GEVENT_IDLE");
GHookEntry sLaps(&ToggleButton::StaticClassName, &ToggleButton_Laps, "ToggleButton_Laps", GEVENT_BEGIN, "GEVENT_BEGIN");
GHookEntry sLeft(&GButton::StaticClassName, &TypeSpinCtl_Left, "TypeSpinCtl_Left", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
GHookEntry sRight(&GButton::StaticClassName, &TypeSpinCtl_Right, "TypeSpinCtl_Right", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
// Named messages layouts may send; nothing acts on them.
GMessageEntry sTest1("TEST1");
GMessageEntry sTest2("TEST2");
GMessageEntry sTest3("TEST3");

}  // namespace

// The cast is not checked: p must point to a GUI.
GUI* QRZ_CreateToggleButton(void* p) { return new (0, "ToggleButton") ToggleButton(static_cast<GUI*>(p)); }
GUI* QRZ_CreatePickList(void* p) { return new (0, "PC_PickList") PC_PickList(static_cast<GUI*>(p)); }
GUI* QRZ_CreateTypeSpinCtl(void* p) { return new (0, "TypeSpinCtl") TypeSpinCtl(static_cast<GUI*>(p)); }
GUI* QRZ_CreateCmnSlider(void* p) { return new (0, "CmnSlider") CmnSlider(static_cast<GUI*>(p)); }
