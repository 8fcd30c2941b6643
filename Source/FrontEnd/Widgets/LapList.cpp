// The lap-count list (see LapList.h).
#include "Source/FrontEnd/Widgets/LapList.h"

#include <cstdlib>
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GClassRegistry.h"
#include "gui/GInterface.h"

namespace {

int AskWithInputBox(GUI* list, GUIStr& out) {
    MMsgBoxInput input;
    GUI* root = list ? list->GetRoot() : nullptr;
    // Only a root that is a GInterface becomes the box's parent; otherwise it has none.
    input.parent = root && root->IsKindOfClass(&GInterface::StaticClassName) ? root : nullptr;
    input.text = "Please enter the number of laps";
    input.title = "laps";
    input.editText.FormatA("%d", GetGameSetting(kSettingLaps));
    // Three characters allow at most 999.
    input.maxChars = 3;
    const int answer = MMsgBox::RunInput(input);
    // On any other answer out keeps what the caller had in it.
    if (answer == kFlowAccept) out = input.result;
    return answer;
}

// The typed count; false when the text holds no number.
bool ParseCount(const GUIStr& text, int* out) {
    const char* s = text.GetNarrow();
    if (!s) return false;
    while (*s == ' ') ++s;
    char* end = nullptr;
    // Text after the digits is ignored, so "12abc" gives 12. An overflowing number comes back as
    // the largest or smallest long, which the limits below bring to 1000 or -1000.
    const long value = std::strtol(s, &end, 10);
    if (end == s) return false;
    *out = value > 1000 ? 1000 : value < -1000 ? -1000 : int(value);
    return true;
}

}  // namespace

PC_LapList::AskFunction PC_LapList::sAsk = &AskWithInputBox;

// The setting decides the wording: 4 adds "Custom" with kCustomValue behind it, while 5 adds
// "Custom: 5" with 5 behind it and selects it.
void PC_LapList::AddCustomEntry(int value) {
    if (IsFixedCount(value) || value == kCustomValue) {
        AddString(GUIStr("Custom"), kCustomValue);
        return;
    }
    // A count already listed gets no second row, and the selection stays as it is.
    if (FindItemData(value) >= 0) return;
    mCustomText.FormatA("%s%d", "Custom: ", value);
    const int row = AddString(mCustomText, value);
    if (value != -1 && row >= 0) SetCurSel(row);
}

void PC_LapList::RemoveCustomEntries() {
    // Runs from the end because deleting a row moves the later ones up. The plain "Custom" row
    // goes too, as kCustomValue is no fixed count.
    for (int row = GetCount() - 1; row >= 0; --row) {
        const GListItem* item = GetItem(row);
        if (item && !IsFixedCount(item->mValue)) DeleteString(row);
    }
}

void PC_LapList::ShowCustomForSetting() {
    // Has to come first: AddCustomEntry does not look for an existing plain "Custom" row.
    RemoveCustomEntries();
    AddCustomEntry(GetGameSetting(mDataEnum));
}

GResult PC_LapList::OnBegin() {
    const GResult result = PC_PickList::OnBegin();
    AddCustomEntry(GetGameSetting(mDataEnum));
    return result;
}

void PC_LapList::RestrictLaps(int count, const int32_t* values) {
    // Read before ResetContent, which empties the list it comes from.
    const int remembered = GetSelectedValue();
    ResetContent();
    if (count > 0) LoadEntries(count, values, false);
    bool customGiven = false;
    for (int i = 0; i < count; ++i)
        if (!IsFixedCount(values[i])) {
            AddCustomEntry(values[i]);
            customGiven = true;
        }
    if (count <= 0) {
        Enable(0);
    } else if (count == 1) {
        // A single choice is selected and the list locked, as there is nothing to pick.
        SetCurSel(0);
        Enable(0);
    } else {
        Enable(1);
        if (remembered == -1) {
            SetCurSel(0);
        } else if (FindItemData(remembered) >= 0) {
            SelectValue(remembered);
        } else {
            // The old choice is not among the new ones. A 5 returns as "Custom: 5"; an 8 only adds
            // plain "Custom", so selecting 8 fails and the first row is taken.
            RemoveCustomEntries();
            AddCustomEntry(remembered);
            if (!SelectValue(remembered)) SetCurSel(0);
        }
    }
    if (!customGiven) AddCustomEntry(GetGameSetting(mDataEnum));
}

GResult PC_LapList::HandleEvent(int event, GParam a, GParam b) {
    if (event == FEEVENT_SETCHOICES || event == FEEVENT_SETVALUE) {
        // Events for other settings end here.
        if (int(a) != mDataEnum) return 0;
        if (event == FEEVENT_SETCHOICES) {
            const auto* set = reinterpret_cast<const FEValueSet*>(b);
            // A negative count, or a positive one without values, leaves the list untouched.
            if (set && set->count >= 0 && (set->count == 0 || set->values)) RestrictLaps(set->count, set->values);
            // Goes straight to GComboBox, past PC_PickList's own handling, since RestrictLaps has
            // already filled the list.
            return GComboBox::HandleEvent(event, a, b);
        }
        const GResult result = PC_PickList::HandleEvent(event, a, b);
        ShowCustomForSetting();
        return result;
    }
    return PC_PickList::HandleEvent(event, a, b);
}

void PC_LapList::OnItemSelected() {
    if (mCurSel < 0) return;
    // A fixed count goes straight on to the setting; "Custom" and "Custom: N" both ask the player
    // first.
    int value = GetSelectedValue();
    if (!IsFixedCount(value)) {
        // An empty, unreadable or cancelled answer, or a count below one,
        // keeps the laps the race had: the custom entry never reaches the
        // setting, and no race is set up without laps.
        GUIStr typed;
        int count = 0;
        // The order matters: the text is parsed only after an accepted answer, and count is tested
        // only once it has been set.
        const bool given = sAsk && sAsk(this, typed) == kFlowAccept && ParseCount(typed, &count) && count >= 1;
        if (!given) {
            ShowCustomForSetting();
            const int row = FindItemData(GetGameSetting(mDataEnum));
            // Names GComboBox so that the selection moves back without running an override.
            if (row >= 0) GComboBox::SetCurSel(row);
            return;
        }
        value = count;
        // A typed 4 selects the list's own row for 4 rather than making a custom one.
        if (IsFixedCount(value)) {
            if (FindItemData(value) >= 0) {
                SetCurSel(FindItemData(value));
            } else {
                RemoveCustomEntries();
                AddCustomEntry(kCustomValue);
                if (FindItemData(value) >= 0) SetCurSel(FindItemData(value));
            }
        }
    }
    if (value >= kMaxLaps) value = kMaxLaps;
    if (GameRules* rules = GetGameRules()) rules->ChangeSetting(mDataEnum, value);
    // Must follow ChangeSetting, because the row is rebuilt from the stored setting, not from the
    // typed value. Without game rules the setting is unchanged and the list shows the old count
    // again.
    ShowCustomForSetting();
    // The entry of the count now set is the selected one.
    const int row = FindItemData(GetGameSetting(mDataEnum));
    if (row >= 0 && row != mCurSel) GComboBox::SetCurSel(row);
    PC_PickList::OnItemSelected();
}

GUI* QRZ_CreateLapList(void* p) { return new (0, "PC_LapList") PC_LapList(static_cast<GUI*>(p)); }
