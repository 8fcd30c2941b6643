// GComboBox: the toolkit's drop-down selector. An edit field showing the
// chosen item, its "<LIST>" list box opening below it as a menu-style
// pop-up, and an optional "<BUTTON>" that opens it. Only one combo box list
// is open at a time.
#pragma once
#include <cstdint>

#include "gui/GListItem.h"
#include "gui/widgets/GEditText.h"

// CBS_ flags ("GComboBox.mComboStyle").
enum : uint32_t {
    CBS_USERSTRINGS = 0x1,  // a typed text that matches no item becomes one
    CBS_STATIC = 0x2,       // the list counts as always open and is never shown or hidden
};
extern const GFlagEntry gComboStyleFlags[];

class GListBox;

class GComboBox : public GEditText {
public:
    explicit GComboBox(GUI* parent);
    ~GComboBox() override;

    // Answers for itself, GWidget and GUI only: not as an edit field or text.
    GUI_KIND(GComboBox, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    void OnCancel() override;
    void OnEndEdit(int byAccept) override;

    // Added by the combo box.
    virtual void OnItemSelected();
    virtual void OnListActivate(int open);

    // The "<LIST>" child when it is a list box, else null.
    GListBox* GetList() const;
    int AddString(const GUIStr& text, int userValue = 0, int disabled = 0);
    int AddItem(const GListItem& item);
    void DeleteString(int row);
    void ResetContent();
    int GetCount() const;
    GListItem* GetItem(int row) const;
    void EnableItem(int row, int enable);
    int FindString(const GUIStr& text) const;
    int FindItemData(int value) const;
    int GetCurSel() const { return mCurSel; }
    int SetCurSel(int row);
    int SelectString(const GUIStr& text);
    void ClearSelection();
    void Sort(GListItemCompare compare);
    void ShowList(int open);
    int IsListOpen() const;
    static void CloseAllLists();
    GResult SendToList(int event, GParam a, GParam b);

    uint32_t mButtonId = 0;
    int32_t mMaxVisible = 0;
    uint32_t mComboStyle = 0;
    int32_t mCurSel = -1;

private:
    void OpenAndMatch();
    void ShowItemText(const GListItem& item);
    bool mForwarding = false;
};

GUI* GUI_CreateGComboBox(void* parentArgument);
