// The controls that edit one numbered game setting each: a button that
// cycles through choices (ToggleButton), a drop-down list (PC_PickList), a
// value between two arrows (TypeSpinCtl) and a slider (CmnSlider). A layout
// names the setting; the control shows its value when it begins, writes every
// change back through GameRules::ChangeSetting at once, and follows what
// GameRules pushes to the screens (FEEVENT_*). The list-driven ones take
// their choices from a section of "lists.ini".
#pragma once
#include <cstdint>

#include "gui/GListItem.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GComboBox.h"
#include "gui/widgets/GSliderBar.h"

class GPropertyStore;
class GText;

// The setting names of each control's table (setting number as value); a
// name outside a control's table reads as 0.
extern const GFlagEntry gToggleSettingNames[];
extern const GFlagEntry gPickSettingNames[];
extern const GFlagEntry gSpinSettingNames[];
extern const GFlagEntry gSliderSettingNames[];

// The value set FEEVENT_SETCHOICES carries (its second argument points at one).
struct FEValueSet {
    int32_t count;
    const int32_t* values;
};

// One "lists.ini" value of the current section: a value name ("kClass3") or a
// decimal integer. False when the value is empty.
bool ReadListValue(GPropertyStore* store, const char* key, int32_t* out);
// A choice's label: the text of a known text key, else the key itself.
GUIStr ListLabel(const GUIStr& key);

class ToggleButton : public GToggleButton {
public:
    explicit ToggleButton(GUI* parent) : GToggleButton(parent) {}
    GUI_KIND(ToggleButton, GToggleButton)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    void PopulateFromList();
    void SyncWithGameRules();
    int SetSelection(int index);
    int SelectByValue(int value);
    int GetSelectedValue() const;
    GUIStr GetSelectedText() const;
    int FindValue(int value) const;
    void RestrictChoices(int count, const int32_t* values);
    void SetListName(const char* name);
    // Steps to the previous enabled choice, wrapping; LEVENT_SELCHANGED when
    // it changed.
    void StepBack();

    int32_t mbPopulateFromList = 1;
    GUIStr mListName;
    int32_t mDefault = 0;
    int32_t mDataEnum = 0;

private:
    const GUIStr& SectionName() const;
    // Selects row (notifying when it changed); true when it changed.
    bool SelectNotify(int row);
    void SelectSettingOrDefault();
};

class PC_PickList : public GComboBox {
public:
    explicit PC_PickList(GUI* parent) : GComboBox(parent) {}
    GUI_KIND(PC_PickList, GComboBox)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnItemSelected() override;
    void OnListActivate(int open) override;

    int SetCurSel(int index);
    int SelectValue(int value);
    void RestrictChoices(int count, const int32_t* values);
    // The selected entry's value, -1 with none.
    int GetSelectedValue() const;

    GUIStr mLabel;
    int32_t mDefault = 0;
    int32_t mDataEnum = 0;

protected:
    // Adds the section's entries whose value is in the set (each once per
    // matching element); every entry without a set.
    void LoadEntries(int count, const int32_t* values, bool all);
    virtual void WriteSetting(int value);
};

class TypeSpinCtl : public GWidget {
public:
    explicit TypeSpinCtl(GUI* parent) : GWidget(parent) {}
    GUI_KIND(TypeSpinCtl, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;

    int PopulateFromList(const GUIStr& section);
    void SetSelection(int index);
    void SetValueEnabled(int value, int enable);
    int GetSelection() const { return mEntries.GetFirstSelected(); }
    int GetCount() const { return mEntries.GetRowCount(); }
    int GetValueAt(int index) const;
    GUIStr GetTextAt(int index) const;
    void StepBack();
    void StepForward();

    GUIStr m_listtype;
    uint32_t mTextId = 0;
    uint32_t mLeftId = 0;
    uint32_t mRightId = 0;
    int32_t m_DataEnum = 0;
    GListItemTable mEntries;

private:
    void Light(const char* arrow);
};

class CmnSlider : public GSliderBar {
public:
    explicit CmnSlider(GUI* parent) : GSliderBar(parent) {}
    GUI_KIND(CmnSlider, GSliderBar)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    // The pad's value buttons move it as Right and Left do.
    int OnButtonDown(uint32_t button, uint32_t flags) override;

    int32_t mDataEnum = 0;
    int32_t mDefault = 0;

private:
    void WritePos();
    int mShownPos = 0;  // the position its "<VALUE>" text shows
};

GUI* QRZ_CreateToggleButton(void* parent);
GUI* QRZ_CreatePickList(void* parent);
GUI* QRZ_CreateTypeSpinCtl(void* parent);
GUI* QRZ_CreateCmnSlider(void* parent);

// Keeps the controls' classes and handlers in a program that names it.
extern const int kValueControlsAnchor;
