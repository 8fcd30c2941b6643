// The drop-down list of a race's lap count: the fixed counts of its
// "lists.ini" section (2, 4 and 8) and one custom entry at the end, "Custom"
// while the setting holds a fixed count, "Custom: N" while it holds N.
// Choosing "Custom" asks for the count in the text-input box.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Widgets/ValueControls.h"

class PC_LapList : public PC_PickList {
public:
    explicit PC_LapList(GUI* parent) : PC_PickList(parent) {}
    GUI_KIND(PC_LapList, PC_PickList)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnItemSelected() override;

    void AddCustomEntry(int value);
    void RemoveCustomEntries();

    static constexpr int kCustomValue = 666;
    static bool IsFixedCount(int value) { return value == 2 || value == 4 || value == 8; }

    GUIStr mCustomText;

    // Asks for the count; 2 with the typed text in out, anything else when
    // the player gave none. Tests may replace it.
    using AskFunction = int (*)(GUI* list, GUIStr& out);
    static AskFunction sAsk;

protected:
    // "Custom" itself is never a count.
    void WriteSetting(int value) override {
        if (value != kCustomValue) PC_PickList::WriteSetting(value);
    }

private:
    void RestrictLaps(int count, const int32_t* values);
    void ShowCustomForSetting();
};

GUI* QRZ_CreateLapList(void* parent);
extern const int kLapListAnchor;
