// The game's message box (see MMsgBox.h).
#include "Source/FrontEnd/Dialogs/MMsgBox.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GText.h"
#include "platform/msgbox.h"

namespace {

// Stands in when the template named by an MMsgBoxInput cannot be made.
const char kInputTemplate[] = "Generic2b1e";

// Texts of the preset buttons.
constexpr uint32_t kTxtContinue = 372;
constexpr uint32_t kTxtYes = 374;
constexpr uint32_t kTxtOK = 459;
constexpr uint32_t kTxtCancel = 460;
constexpr uint32_t kTxtNo = 1334;

constexpr int kLanguageKorean = 6;
constexpr int32_t kOpenSound = 66;
constexpr int32_t kOpenVolume = 63;

// The values end up in the buttons' mUserData and so become the result of the modal run: 2 for the
// agreeing button, 3 for Cancel or No.
struct Preset {
    uint32_t bits;
    uint32_t firstText;
    uint32_t firstValue;
    uint32_t secondText;  // 0: no second button
    uint32_t secondValue;
};
// Applied in order; a later preset overwrites an earlier one's buttons.
const Preset kPresets[] = {
    {MSGBOX_OKCANCEL, kTxtOK, 2, kTxtCancel, 3},
    {MSGBOX_CONTINUECANCEL, kTxtContinue, 2, kTxtCancel, 3},
    {MSGBOX_YESNO, kTxtYes, 2, kTxtNo, 3},
    {MSGBOX_OK, kTxtOK, 2, 0, 0},
    {MSGBOX_CANCEL, kTxtCancel, 3, 0, 0},
    {MSGBOX_CONTINUE, kTxtContinue, 2, 0, 0},
};

// Below 0 MSGBOX_interactive decides, 0 means attended, above 0 unattended.
int gUnattendedMode = -1;
int gShown = 0;
char gLastText[512];
char gLastTitle[128];
uint32_t gLastFlags = 0;

// The first byte is cleared up front, so a string with neither a narrow nor a wide form yields an
// empty text.
void Narrow(const GUIStr& s, char* out, size_t size) {
    out[0] = 0;
    if (const char* a = s.GetNarrow()) {
        snprintf(out, size, "%s", a);
    } else if (const char16_t* w = s.GetWide()) {
        MSGBOX_utf16to8(w, out, int(size));
    }
}

GMsgBox* MakeBox(const GUIStr& templateName, GUI* parent, const GUIStr& text, const GUIStr& title) {
    return MMsgBox::CreateTemplate(templateName, GMsgBox::StaticClassName(), parent, text, title);
}

// Shown and enabled itself, whatever its box is now.
bool Offered(const GUI* w) { return w && !(w->mStyle & (GS_HIDE | GS_DISABLE)); }

// A child of another class counts as missing, which keeps the cast valid; callers skip the step on
// null.
GText* TextChild(GUI* box, const char* name) {
    GUI* child = box->FindChild(name);
    return child && child->IsKindOf("GText") ? static_cast<GText*>(child) : nullptr;
}

// The parent of a new box: the root of the widget that runs modally now,
// else the front end's interface.
GUI* BoxParent() {
    if (GUI* modal = GUI_GetModalWidget()) return modal->GetRoot();
    FrontEnd* frontEnd = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    return frontEnd ? frontEnd->mCurrentInterface : nullptr;
}

// Sets the text of a box's text child, sizes it to the box's width and its
// lines, and grows the box by its height. Returns the height added.
int FitText(GUI* box, GText* text, const GUIStr& value, bool korean) {
    if (!text) return 0;
    if (korean) {
        if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
            // The font height is that of the font selected in the driver, so the text's own font
            // is selected for the measurement and the previous one put back. The spacing has to be
            // set before the layout calls below, which work out the height.
            const GHandle previous = driver->SelectFont(text->GetFont());
            text->mLineSpacing = driver->GetFontHeight() / 2;
            driver->SelectFont(previous);
        }
    }
    text->SetText(value);
    text->Layout(LAYOUT_SIZETOW);
    text->Layout(LAYOUT_SHRINKTOFIT);
    // An empty text must not stretch the box, whatever height the layout left on the widget.
    // Otherwise a text 48 high makes the box 48 higher, and the caller moves the buttons down by
    // the returned 48.
    if (value.GetLength() == 0) return 0;
    box->mBounds.height += text->mBounds.height;
    return text->mBounds.height;
}

// The answer of a box that nobody answers: the value of the button that
// holds the focus, else what Return gives, else the first button's.
int DefaultAnswer(GUI* box) {
    // Only a direct child of this box counts, since the focus may be on a widget elsewhere. A user
    // value of 0 means that the button gives no answer, here as in ExitWithButtonValue.
    GUI* focus = GUI_GetFocusWidget();
    if (focus && focus->GetParent() == box && focus->IsKindOf("GButton") && focus->mUserData != 0)
        return int(focus->mUserData);
    if (box->IsKindOf("GDialog") && (static_cast<GDialog*>(box)->mDialogStyle & DS_KEYOK)) return GDIALOG_ACCEPTED;
    for (uint32_t i = 0; i < box->GetChildCount(); ++i) {
        GUI* child = box->GetChildAt(int(i), GUILIST_TAB);
        if (child && child->IsKindOf("GButton") && Offered(child) && child->mUserData != 0)
            return int(child->mUserData);
    }
    // Still passed to Exit by AnswerUnattended, so that a box without any usable answer does not
    // wait for a player.
    return MSGBOX_FAILED;
}

// The start callback of an unattended run: the caller's own first, then the
// default answer unless that already closed the box.
void (*gUnattendedStart)(GUI*) = nullptr;
void AnswerUnattended(GUI* box) {
    // The id is read before the callback runs, because the callback may destroy the box and the
    // pointer could then no longer be followed. A nonzero exit code means that the callback has
    // already given an answer, which must not be overwritten.
    const uint32_t id = box->mId;
    if (gUnattendedStart) gUnattendedStart(box);
    if (GUI_GetWidget(id) == box && box->mExitCode == 0) box->Exit(DefaultAnswer(box), box->mId);
}

int RunBox(GUI* box, void (*start)(GUI*)) {
    if (!MMsgBox::IsUnattended()) return box->RunModal(start);
    // RunModal's callback receives only the box, so the caller's callback travels in a global.
    // That callback may itself run another box; saving and restoring the outer value keeps the
    // nested run from leaving its own callback behind.
    void (*outer)(GUI*) = gUnattendedStart;
    gUnattendedStart = start;
    const int result = box->RunModal(&AnswerUnattended);
    gUnattendedStart = outer;
    return result;
}

}  // namespace

MMsgBox::MMsgBox(const GUIStr& text) { Create(text, GUIStr(), MSGBOX_OK); }

MMsgBox::MMsgBox(const GUIStr& text, const GUIStr& title) { Create(text, title, MSGBOX_OK); }

MMsgBox::MMsgBox(const GUIStr& text, uint32_t flags) { Create(text, GUIStr(), flags); }

MMsgBox::MMsgBox(const GUIStr& text, const GUIStr& title, uint32_t flags) { Create(text, title, flags); }

MMsgBox::~MMsgBox() { Destroy(); }

// The object keeps the widget's id rather than a pointer, so a box destroyed elsewhere is found
// missing here instead of being reached through a stale pointer. Fetch it anew after anything that
// can destroy or rebuild it.
GMsgBox* MMsgBox::GetWidget() const {
    GUI* widget = mWidgetId ? GUI_GetWidget(mWidgetId) : nullptr;
    return widget && widget->IsKindOf("GMsgBox") ? static_cast<GMsgBox*>(widget) : nullptr;
}

// The index counts the buttons the template really has, not the number in the tag: if "<B0>" is
// missing, "<B1>" is index 0.
GUI* MMsgBox::GetButton(int index) const {
    if (index < 0 || index >= mButtonCount) return nullptr;
    GMsgBox* box = GetWidget();
    return box ? box->FindChildById(mButtons[index]) : nullptr;
}

// Both members are reset even if the widget is already gone, so a second call does nothing and
// Create can start afresh.
void MMsgBox::Destroy() {
    if (GMsgBox* box = GetWidget()) GUI_DestroyWidget(box);
    mWidgetId = 0;
    mButtonCount = 0;
}

// The value is stored on the button and read only when it is pressed, so the last preset applied
// to a button decides its answer.
void MMsgBox::ApplyPreset(int index, uint32_t textId, uint32_t value) {
    GUI* button = GetButton(index);
    if (!button) return;
    button->SetText(GUIStr(textId));
    button->mUserData = value;
    button->AddHook(BEVENT_PRESSED, &MMsgBox::ExitWithButtonValue);
    button->Enable(1);
    button->Show(1);
}

// Builds the box hidden, in a fixed order: find the buttons, apply the presets, set the tab order,
// then fit the text and shift the buttons. Returns 0 if the template cannot be made; the object
// then has no widget, and DoModal logs the message and returns MSGBOX_FAILED.
int MMsgBox::Create(const GUIStr& text, const GUIStr& title, uint32_t flags) {
    Destroy();
    mText = text;
    mTitle = title;
    if (GetGameSetting(kSettingLanguage) == kLanguageKorean) flags |= MSGBOX_KOREAN;
    mFlags = flags;
    mHeight = 0;
    // The count is capped at the four buttons that the loop below looks for. A count of 2 with
    // MSGBOX_LARGE asks for "Message2b_lg", a count of 7 without it for "Message4b".
    const int count = int(flags & MSGBOX_BUTTONCOUNT) > 4 ? 4 : int(flags & MSGBOX_BUTTONCOUNT);
    char name[32];
    snprintf(name, sizeof name, "Message%db%s", count, (flags & MSGBOX_LARGE) ? "_lg" : "");
    GMsgBox* box = MakeBox(GUIStr(name), BoxParent(), text, title);
    if (!box) return 0;
    mWidgetId = box->mId;
    box->Enable(0);
    box->Show(0);
    // Taken before FitText grows the box, so this is the height of the template itself.
    mHeight = box->mBounds.height;

    for (int i = 0; i < 4; ++i) {
        char tag[8];
        snprintf(tag, sizeof tag, "<B%d>", i);
        GUI* button = box->FindChild(tag);
        if (!button) continue;
        mButtons[mButtonCount] = button->mId;
        // Buttons start hidden and disabled; only a preset or SetButton brings one out. A template
        // may thus hold more buttons than the flags set up.
        button->Enable(0);
        button->Show(0);
        button->SetTabOrder(mButtonCount);
        ++mButtonCount;
    }
    for (const Preset& p : kPresets) {
        // Every bit of the preset must be set; sharing some of them is not enough.
        if ((flags & p.bits) != p.bits) continue;
        ApplyPreset(0, p.firstText, p.firstValue);
        if (p.secondText) ApplyPreset(1, p.secondText, p.secondValue);
    }
    // The button that takes the first focus comes first in tab order; the
    // others keep their turn after it, each on an order of its own, so that
    // the keys step through all of them whatever order equal places take.
    int first = 0;
    // If both focus flags are set and there are three buttons, the third wins.
    if ((flags & MSGBOX_FOCUSSECOND) && count > 1) first = 1;
    if ((flags & MSGBOX_FOCUSTHIRD) && count > 2) first = 2;
    // The order is rotated, not swapped: with three buttons and first = 1, buttons 0, 1, 2 get
    // orders 2, 0, 1. The test against mButtonCount covers a template with fewer buttons than the
    // flags asked for.
    if (first > 0 && first < mButtonCount)
        for (int i = 0; i < mButtonCount; ++i)
            if (GUI* b = GetButton(i)) b->SetTabOrder((i - first + mButtonCount) % mButtonCount);

    if (GText* t = TextChild(box, "<TITLE>")) t->SetText(title);
    const int grown = FitText(box, TextChild(box, "<TEXT>"), text, (flags & MSGBOX_KOREAN) != 0);
    for (int i = 0; i < mButtonCount; ++i)
        if (GUI* b = GetButton(i)) b->mBounds.y += grown;
    return 1;
}

// Runs just before the box goes modal, because SetButton may still change the buttons after
// Create. One visible, enabled button with a nonzero value is enough. Buttons that all carry 0 do
// not count, even with hooks of their own, and the first of them is then turned into OK.
void MMsgBox::EnsureClosable(bool hasStartCallback) {
    GMsgBox* box = GetWidget();
    if (!box) return;
    for (int i = 0; i < mButtonCount; ++i) {
        GUI* b = GetButton(i);
        if (Offered(b) && b->mUserData != 0) return;
    }
    if (mButtonCount > 0) {
        // Buttons nobody set up (two without a preset, say): the first says OK.
        ApplyPreset(0, kTxtOK, GDIALOG_ACCEPTED);
        return;
    }
    // No buttons at all: only a start callback may close it. Without one the
    // one-button template stands in, so the player can close the box.
    if (hasStartCallback) return;
    // Create takes the texts by reference and assigns them to mText and mTitle, so it is given
    // copies. It also destroys the present box, which is why the user value is read beforehand and
    // put on the new one.
    const GUIStr text = mText;
    const GUIStr title = mTitle;
    const uint32_t flags = (mFlags & ~uint32_t(MSGBOX_BUTTONCOUNT | MSGBOX_FOCUSSECOND | MSGBOX_FOCUSTHIRD)) | MSGBOX_OK;
    const uint32_t user = box->mUserData;
    if (Create(text, title, flags) && GetWidget()) GetWidget()->mUserData = user;
    // If the replacement has no buttons either, the keys are left as the way to close it.
    if (GetWidget() && mButtonCount == 0) GetWidget()->mDialogStyle |= DS_KEYOK | DS_KEYCANCEL;
}

// Runs the box and returns the value it was closed with, or MSGBOX_FAILED if there is no box. The
// message is recorded before the box is looked up, so the Last functions report it even then.
// Afterwards the box is only hidden; it lives until Destroy, so the same object can be run again.
int MMsgBox::DoModal(void (*start)(GUI* box), uint32_t userValue) {
    ++gShown;
    Narrow(mText, gLastText, sizeof gLastText);
    Narrow(mTitle, gLastTitle, sizeof gLastTitle);
    gLastFlags = mFlags;
    const bool unattended = IsUnattended();
    if (unattended || !GetWidget())
        fprintf(stderr, "%s%s%s\n", gLastTitle, gLastTitle[0] ? ": " : "", gLastText);
    GMsgBox* box = GetWidget();
    if (!box) return MSGBOX_FAILED;
    box->mUserData = userValue;
    EnsureClosable(start != nullptr);
    // EnsureClosable may have replaced the box, so the earlier pointer must not be used any more.
    box = GetWidget();
    if (!box) return MSGBOX_FAILED;

    uint32_t hiddenId = 0;
    if (mFlags & MSGBOX_HIDECALLER) {
        GUI* modal = GUI_GetModalWidget();
        // A dialog that contains the box stays, since hiding it would hide the box too. One that
        // is already invisible is left alone, or it would be shown by mistake after the run.
        if (modal && modal->IsKindOf("GDialog") && !box->IsDescendantOf(modal) && modal->IsVisible()) {
            modal->Show(0);
            hiddenId = modal->mId;
        }
    }
    if (mFlags & MSGBOX_SOUND)
        if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlayFrontEndSound(kOpenSound, kOpenVolume);

    // The box can be destroyed while it runs. The id is kept to look it up again, and the old
    // pointer is only compared, not followed, until the lookup confirms it. The hidden caller is
    // found again by id for the same reason.
    const uint32_t id = box->mId;
    const int result = RunBox(box, start);
    if (GUI_GetWidget(id) == box) {
        box->Enable(0);
        box->Show(0);
    }
    if (GUI* hidden = hiddenId ? GUI_GetWidget(hiddenId) : nullptr) hidden->Show(1);
    return result;
}

void MMsgBox::SetTimeOut(float seconds) {
    if (GMsgBox* box = GetWidget()) box->mTimeOut = seconds;
}

// Returns 0 if there is no such button or no box. The hook decides what a press does: with
// ExitWithButtonValue, userValue becomes the box's result and must not be 0.
int MMsgBox::SetButton(int index, const GUIStr& text, GHookFunction hook, uint32_t userValue) {
    GUI* button = GetButton(index);
    if (!button) return 0;
    button->SetText(text);
    button->mUserData = userValue;
    button->AddHook(BEVENT_PRESSED, hook);
    button->Enable(1);
    button->Show(1);
    return 1;
}

// Closes the button's direct parent, so the button must sit immediately in the box. With a value
// of 0 the press is ignored and the box stays open.
GResult MMsgBox::ExitWithButtonValue(GUI* button, int event, GParam, GParam) {
    if (event != BEVENT_PRESSED || !button || button->mUserData == 0) return 0;
    if (GUI* box = button->GetParent()) box->Exit(int(button->mUserData), button->mId);
    return 0;
}

// The toolkit would make a bare box of the class's defaults for a template
// the file lacks: none is made instead.
GMsgBox* MMsgBox::CreateTemplate(const GUIStr& templateName, const char* className, GUI* parent, const GUIStr& text,
                                 const GUIStr& title) {
    // The name must have a narrow form; a purely wide one is refused like an empty one.
    const char* name = templateName.GetNarrow();
    if (!name || !*name || !className) return nullptr;
    {
        // A template counts as present if the layouts have a section made of its name, a dot and
        // the class name. The block ends the store's life before GMsgBox::Create is given the same
        // layouts.
        GPropertyStore store{GUIStr(kDialogLayouts)};
        GUIStr section;
        section.FormatA("%s.%s", name, className);
        if (!store.SelectSection(section.GetNarrow())) return nullptr;
    }
    return GMsgBox::Create(GUIStr(kDialogLayouts), templateName, GUIStr(className), parent, text, title);
}

// ---------------------------------------------------------------- input box

GMsgBox* MMsgBox::CreateFromDesc(const MMsgBoxInput& input) {
    GUI* parent = input.parent ? input.parent : BoxParent();
    GMsgBox* box = MakeBox(input.templateName, parent, input.text, input.title);
    if (!box) box = MakeBox(GUIStr(kInputTemplate), parent, input.text, input.title);
    if (!box) return nullptr;

    struct Button {
        const char* tag;
        uint32_t textId;  // 0: hidden
        uint32_t value;
    };
    // Tags count from "<B1>" here, from "<B0>" in the message templates. The middle button is
    // hidden, leaving OK on the left entry and Cancel on the last.
    const Button buttons[] = {{"<B1>", kTxtOK, 2}, {"<B2>", 0, 0}, {"<B3>", kTxtCancel, 3}};
    for (const Button& b : buttons) {
        GUI* button = box->FindChild(b.tag);
        if (!button) continue;
        button->Enable(b.textId != 0);
        button->Show(b.textId != 0);
        if (!b.textId) continue;
        button->SetText(GUIStr(b.textId));
        button->mUserData = b.value;
        button->AddHook(BEVENT_PRESSED, &MMsgBox::ExitWithButtonValue);
    }
    if (GText* t = TextChild(box, "<TITLE>")) t->SetText(input.title);
    GText* text = TextChild(box, "<TEXT>");
    const int grown = FitText(box, text, input.text, false);
    for (const char* tag : {"<B1>", "<B2>", "<B3>", "<B4>"})
        if (GUI* b = box->FindChild(tag)) b->mBounds.y += grown;
    GUI* edit = box->FindChild("<EDIT>");
    if (edit) {
        // Off by default: the field is shown only if it is a GEditText and there is a text child
        // to place it under.
        edit->Enable(0);
        edit->Show(0);
    }
    if (text && edit && edit->IsKindOf("GEditText")) {
        // The field sits 8 below the text, and the box grows by the field plus 16. With the text
        // at y 40 and 32 high, a field 20 high goes to y 80 and the box gains 36.
        edit->mBounds.y = text->mBounds.y + text->mBounds.height + 8;
        box->mBounds.height += edit->mBounds.height + 16;
        edit->Enable(1);
        edit->Show(1);
    }
    if (edit && (edit->IsKindOf("GEditText") || edit->IsKindOf("QRZTypeWriter"))) {
        edit->SetText(input.editText);
        // A maxChars of 0 leaves the limit the field already has.
        if (input.maxChars && edit->IsKindOf("GEditText")) static_cast<GEditText*>(edit)->SetMaxChars(input.maxChars);
        edit->mStyle |= GS_TAB;
    }
    box->mTimeOut = input.timeOut;
    box->mUserData = input.userValue;
    box->mDialogStyle |= DS_KEYOK | DS_KEYCANCEL;
    box->Enable(0);
    box->Show(0);
    return box;
}

// Builds, runs and destroys the box in one call. input.result is written only when the box was
// accepted and the field still exists; otherwise it keeps what the caller put there.
int MMsgBox::RunInput(MMsgBoxInput& input) {
    GMsgBox* box = CreateFromDesc(input);
    if (!box) return MSGBOX_FAILED;
    GUI* edit = box->FindChild("<EDIT>");
    GEditText* field = edit && edit->IsKindOf("GEditText") ? static_cast<GEditText*>(edit) : nullptr;
    if (field) {
        // A filter of 0 keeps the template's own; a given one replaces it. The font flag is added
        // in both cases.
        if (input.filter) field->mFilter = input.filter;
        // Only characters the font can draw.
        field->mFilter |= FILTER_ENSUREINFONT;
    }
    const uint32_t id = box->mId;
    const uint32_t fieldId = field ? field->mId : 0;
    const int result = RunBox(box, input.start);
    // A box destroyed during its run takes the field with it, so there is nothing to read or
    // destroy.
    if (GUI_GetWidget(id) != box) return result;
    // The text has to be fetched before the box is destroyed below. The field is looked up again
    // by id, as it may have been removed during the run.
    if (result == GDIALOG_ACCEPTED && fieldId)
        if (GUI* f = box->FindChildById(fieldId)) input.result = f->GetText();
    GUI_DestroyWidget(box);
    return result;
}

// ---------------------------------------------------------------- unattended runs

int MMsgBox::SetUnattended(int mode) {
    // Returns the previous mode so that a caller can put it back, including the -1 that leaves the
    // choice to the platform.
    const int previous = gUnattendedMode;
    gUnattendedMode = mode;
    return previous;
}

bool MMsgBox::IsUnattended() { return gUnattendedMode < 0 ? !MSGBOX_interactive() : gUnattendedMode != 0; }

// This count and the three values below are updated by DoModal alone; input boxes leave them
// unchanged. Texts are cut to the size of their buffers.
int MMsgBox::ShownCount() { return gShown; }
const char* MMsgBox::LastText() { return gLastText; }
const char* MMsgBox::LastTitle() { return gLastTitle; }
uint32_t MMsgBox::LastFlags() { return gLastFlags; }
