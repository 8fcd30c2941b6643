// The game's modal message box: a toolkit message box made from a template
// of the dialogs file (kDialogLayouts) ("Message%db" for 0 to 4 buttons, "_lg" for the
// large variant), with a title, a text that grows the box and up to four
// buttons preset by the flags word. Every notice and question of the game
// goes through it, and so does the text-input box (RunInput).
//
// Unattended runs (no display, tests) answer every box with its default
// button, the one that holds the focus when the box opens, as the start-up
// boxes of the platform layer do; nobody is waited for.
#pragma once
#include <cstdint>

#include "gui/GUI.h"
#include "gui/GUIStr.h"

class GMsgBox;

// Flags word of a box.
enum : uint32_t {
    MSGBOX_BUTTONCOUNT = 0x000F,
    MSGBOX_OKCANCEL = 0x0012,
    MSGBOX_CONTINUECANCEL = 0x0022,
    MSGBOX_YESNO = 0x0042,
    MSGBOX_CONTINUE = 0x0081,
    MSGBOX_OK = 0x0101,
    MSGBOX_CANCEL = 0x0201,
    MSGBOX_LARGE = 0x1000,
    MSGBOX_SOUND = 0x2000,
    MSGBOX_FOCUSSECOND = 0x4000,
    MSGBOX_FOCUSTHIRD = 0x8000,
    MSGBOX_HIDECALLER = 0x10000,
    MSGBOX_KOREAN = 0x20000,
};

// Results besides the buttons' 2 and 3.
enum : int { MSGBOX_FAILED = 7, MSGBOX_TIMEDOUT = 8 };

// What a text-input box asks and where its answer goes.
struct MMsgBoxInput {
    GUI* parent = nullptr;  // null: the front end's interface
    GUIStr text;
    GUIStr title;
    GUIStr result;          // receives the edited text when accepted
    GUIStr editText;        // the field's text at the start
    uint32_t maxChars = 0;  // 0: no limit
    GUIStr templateName;    // empty: "Generic2b1e"
    uint32_t filter = 0;    // FILTER_ flags; 0 keeps the template's
    void (*start)(GUI* box) = nullptr;
    float timeOut = 0.0f;   // seconds; 0 none
    uint32_t userValue = 0;
};

class MMsgBox {
public:
    explicit MMsgBox(const GUIStr& text);
    MMsgBox(const GUIStr& text, const GUIStr& title);
    MMsgBox(const GUIStr& text, uint32_t flags);
    MMsgBox(const GUIStr& text, const GUIStr& title, uint32_t flags);
    virtual ~MMsgBox();
    MMsgBox(const MMsgBox&) = delete;
    MMsgBox& operator=(const MMsgBox&) = delete;

    // Builds the hidden box; 0 when the template cannot be made (the box
    // then answers 7 without showing anything).
    int Create(const GUIStr& text, const GUIStr& title, uint32_t flags);
    // Runs the box until a button (or its start callback) closes it.
    int DoModal(void (*start)(GUI* box) = nullptr, uint32_t userValue = 0);
    void SetTimeOut(float seconds);
    // 1 when the button of that index exists and now shows text.
    int SetButton(int index, const GUIStr& text, GHookFunction hook, uint32_t userValue);
    void Destroy();

    GMsgBox* GetWidget() const;
    int GetButtonCount() const { return mButtonCount; }
    GUI* GetButton(int index) const;
    uint32_t GetFlags() const { return mFlags; }
    int GetTemplateHeight() const { return mHeight; }

    // A text-input box: 2 with the edited text in input.result, 3 when
    // cancelled (result untouched), 7 when it cannot be made.
    static int RunInput(MMsgBoxInput& input);
    // The input box, begun and hidden; null when no template can be made.
    static GMsgBox* CreateFromDesc(const MMsgBoxInput& input);
    // A toolkit box of the class from the template of that name in the
    // game's dialogs file (kDialogLayouts), with its text and title; null
    // when the file has no such template. Every box of the game is made here.
    static GMsgBox* CreateTemplate(const GUIStr& templateName, const char* className, GUI* parent,
                                   const GUIStr& text, const GUIStr& title);

    // The hook the preset buttons carry: ends the box's run with the
    // button's user value (0 ends nothing).
    static GResult ExitWithButtonValue(GUI* button, int event, GParam a, GParam b);

    // Whether boxes answer by themselves: -1 as the platform decides (no
    // display, a test hook), 0 never, 1 always. Returns the previous mode.
    static int SetUnattended(int mode);
    static bool IsUnattended();

    // The boxes run so far and the last one's texts (UTF-8) and flags, for
    // the logs of unattended runs and for tests.
    static int ShownCount();
    static const char* LastText();
    static const char* LastTitle();
    static uint32_t LastFlags();

private:
    // Gives a box that nothing could close a button that closes it.
    void EnsureClosable(bool hasStartCallback);
    void ApplyPreset(int index, uint32_t textId, uint32_t value);

    uint32_t mWidgetId = 0;
    uint32_t mButtons[4] = {0, 0, 0, 0};
    int mButtonCount = 0;
    uint32_t mFlags = 0;
    int mHeight = 0;
    GUIStr mText;
    GUIStr mTitle;
};
