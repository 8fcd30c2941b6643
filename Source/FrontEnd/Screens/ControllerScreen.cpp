/*
 * Drives the page on which the first player reassigns controls, sets axis dead zones and tunes
 * force feedback. ControllerScreen edits its own copy of the profile's binding words, and its
 * OnEnd writes that copy back and has the input system apply it. To remap, it runs a modal box
 * that compares each device read with a snapshot taken at opening; the control found goes through
 * AssignBinding, which swaps it with an action already using it. The dead-zone dialog writes to
 * the profile's binding table only when accepted, while the force-feedback dialog puts its
 * settings back unless accepted. In these dialogs and question boxes the answer 2 means yes or
 * accept. The scanning, naming and conversion helpers in ControlsPage can be used without the
 * page, and SetCaptureSource can replace the real devices beneath them.
 */
#include "Source/FrontEnd/Screens/ControllerScreen.h"

#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GSliderBar.h"
#include "gui/widgets/GText.h"
#include "nixa/input.h"
#include "nixa/print.h"

using Controllers::Binding;

namespace ControlsPage {

// The order here is the order of the list's rows, and RemapSelected uses the selected row directly
// as an index into this table. The first number picks the binding word and need not equal the row:
// row 6, for example, edits word 14. Words 3, 5, 12 and 13 have no row.
const ActionRow kActionTable[kActionRows] = {
    {0, 1063}, {1, 1062}, {2, 344},  {4, 1274},  {6, 570},   {7, 571},   {14, 1275},
    {10, 575}, {8, 337},  {9, 336},  {11, 576},  {15, 1309}, {16, 1310}, {17, 1311},
};

namespace {

// Ids passed to GUIStr, which fetches the wording, so these numbers must stay in step with the
// game's text table.
constexpr uint32_t kTxtChat = 581;
constexpr uint32_t kTxtPause = 430;
constexpr uint32_t kTxtBackspace = 1753;
constexpr uint32_t kTxtEsc = 1796;
constexpr uint32_t kTxtNA = 758;
constexpr uint32_t kTxtNumLock = 1874;
constexpr uint32_t kTxtAssignNextButton = 1750;
constexpr uint32_t kTxtConfirmCancelChanges = 1811;
constexpr uint32_t kTxtConfirmDefaultControls = 1812;
constexpr uint32_t kTxtKeyNotRemapable = 1813;
constexpr int kLanguageKorean = 6;
// Scan codes, the same numbering as kKeyNames: 1 is its 0x01 and 69 its 0x45.
constexpr int kKeyEscape = 1;
constexpr int kKeyNumLock = 69;
constexpr int kRemapSound = 32;

// Keys the box never takes: they work the menus themselves.
bool IsSkippedKey(int code) {
    // In the order listed, and by the names in kKeyNames: Backspace, `, Scroll Lock, Print Screen,
    // Pause, the two Windows keys and Application. Escape is not among them; AssignBinding and the
    // box's OnKeyDown turn it away themselves.
    switch (code) {
    case 14: case 41: case 70: case 183: case 197: case 219: case 220: case 221:
        return true;
    default:
        return false;
    }
}

// Pairs a keyboard scan code with a fixed label. KeyDisplayName searches the table from the top,
// so the entries need no order, but a second entry for the same code would never be reached.
struct KeyName {
    int scanCode;
    const char* name;
};

// One name per key of the controllers' key table, as a keyboard is labelled.
const KeyName kKeyNames[] = {
    {0x01, "Esc"},          {0x02, "1"},             {0x03, "2"},           {0x04, "3"},
    {0x05, "4"},            {0x06, "5"},             {0x07, "6"},           {0x08, "7"},
    {0x09, "8"},            {0x0a, "9"},             {0x0b, "0"},           {0x0c, "-"},
    {0x0d, "="},            {0x0e, "Backspace"},     {0x0f, "Tab"},         {0x10, "Q"},
    {0x11, "W"},            {0x12, "E"},             {0x13, "R"},           {0x14, "T"},
    {0x15, "Y"},            {0x16, "U"},             {0x17, "I"},           {0x18, "O"},
    {0x19, "P"},            {0x1a, "["},             {0x1b, "]"},           {0x1c, "Enter"},
    {0x1d, "Ctrl"},         {0x1e, "A"},             {0x1f, "S"},           {0x20, "D"},
    {0x21, "F"},            {0x22, "G"},             {0x23, "H"},           {0x24, "J"},
    {0x25, "K"},            {0x26, "L"},             {0x27, ";"},           {0x28, "'"},
    {0x29, "`"},            {0x2a, "Shift"},         {0x2b, "\\"},          {0x2c, "Z"},
    {0x2d, "X"},            {0x2e, "C"},             {0x2f, "V"},           {0x30, "B"},
    {0x31, "N"},            {0x32, "M"},             {0x33, ","},           {0x34, "."},
    {0x35, "/"},            {0x36, "Right Shift"},   {0x37, "Num *"},       {0x38, "Alt"},
    {0x39, "Space"},        {0x3a, "Caps Lock"},     {0x3b, "F1"},          {0x3c, "F2"},
    {0x3d, "F3"},           {0x3e, "F4"},            {0x3f, "F5"},          {0x40, "F6"},
    {0x41, "F7"},           {0x42, "F8"},            {0x43, "F9"},          {0x44, "F10"},
    {0x45, "Num Lock"},     {0x46, "Scroll Lock"},   {0x47, "Num 7"},       {0x48, "Num 8"},
    {0x49, "Num 9"},        {0x4a, "Num -"},         {0x4b, "Num 4"},       {0x4c, "Num 5"},
    {0x4d, "Num 6"},        {0x4e, "Num +"},         {0x4f, "Num 1"},       {0x50, "Num 2"},
    {0x51, "Num 3"},        {0x52, "Num 0"},         {0x53, "Num Del"},     {0x56, "<"},
    {0x57, "F11"},          {0x58, "F12"},           {0x64, "F13"},         {0x65, "F14"},
    {0x66, "F15"},          {0x70, "Kana"},          {0x79, "Convert"},     {0x7b, "No Convert"},
    {0x7d, "Yen"},          {0x8d, "Num ="},         {0x90, "^"},           {0x91, "@"},
    {0x92, ":"},            {0x93, "_"},             {0x94, "Kanji"},       {0x95, "Stop"},
    {0x96, "AX"},           {0x97, "Unlabeled"},     {0x9c, "Num Enter"},   {0x9d, "Right Ctrl"},
    {0xb3, "Num ,"},        {0xb5, "Num /"},         {0xb7, "Print Screen"}, {0xb8, "Right Alt"},
    {0xc5, "Pause"},        {0xc7, "Home"},          {0xc8, "Up"},          {0xc9, "Page Up"},
    {0xcb, "Left"},         {0xcd, "Right"},         {0xcf, "End"},         {0xd0, "Down"},
    {0xd1, "Page Down"},    {0xd2, "Insert"},        {0xd3, "Delete"},      {0xdb, "Left Windows"},
    {0xdc, "Right Windows"}, {0xdd, "Application"},  {0xde, "Power"},       {0xdf, "Sleep"},
};

// Null means that ReadCaptureDevices reads the real devices.
CaptureSource gCaptureSource = nullptr;

// Copies the bytes instead of casting the pointer, because the device state is a plain byte array
// with no promise of alignment for a 32-bit read.
int32_t ReadLong(const uint8_t* state, int offset) {
    int32_t v;
    std::memcpy(&v, state + offset, sizeof v);
    return v;
}

}  // namespace

// Decides whether two binding words mean the same physical control, which is looser than comparing
// the words. For an axis both ends count, so the two directions of one stick axis are different
// controls. For a hat the angle counts, and for keys only the first key is compared. Two empty
// words are equal, but AssignBinding refuses an empty binding before it gets here.
bool SameControl(uint32_t a, uint32_t b) {
    const Binding x(a), y(b);
    if (x.Kind() != y.Kind()) return false;
    switch (x.Kind()) {
    case Controllers::kBindNone:
        return true;
    case Controllers::kBindAxis:
        return x.Device() == y.Device() && x.AxisIndex() == y.AxisIndex() && x.FullEnd() == y.FullEnd() &&
               x.ZeroEnd() == y.ZeroEnd();
    case Controllers::kBindButton:
        return x.Device() == y.Device() && x.ButtonNumber() == y.ButtonNumber();
    case Controllers::kBindHat:
        return x.Device() == y.Device() && x.HatIndex() == y.HatIndex() && x.HatAngle() == y.HatAngle();
    case Controllers::kBindKeys:
        return x.FirstKey() == y.FirstKey();
    default:
        return false;
    }
}

// Puts a control on one action and keeps it from serving two. If another word already holds the
// control, that word receives the one being replaced: with A in word 2 and B in word 4, assigning
// B to word 2 leaves B in 2 and A in 4. Returns false, with the words untouched, for a bad index,
// an empty binding, Escape or a control the controller list does not know. The swapped flag, when
// given, is cleared even on failure.
bool AssignBinding(uint32_t words[kBindingCount], int index, uint32_t binding, int32_t value, bool* swapped) {
    if (swapped) *swapped = false;
    if (!words || index < 0 || index >= kBindingCount) return false;
    Binding b(binding);
    if (b.Kind() == Controllers::kBindNone) return false;
    if (b.Kind() == Controllers::kBindKeys && b.FirstKey() == kKeyEscape) return false;
    Controllers::ControllerList* list = Controllers::ControllerList::Instance();
    Controllers::Control* control = list ? list->ReadControl(b, value) : nullptr;
    if (!control) return false;
    // ReadControl has just been given the value, and the axis ends are taken from the control it
    // returned. They must be in the word before the search below, because SameControl compares
    // them.
    if (b.Kind() == Controllers::kBindAxis) {
        const auto* axis = static_cast<const Controllers::Axis*>(control);
        b.SetAxis(b.AxisIndex(), axis->mZeroEnd, axis->mFullEnd, b.Device());
    }
    int equal = -1;
    // Only the first kSwapRange words are searched, and the first match is the one that swaps.
    for (int i = 0; i < kSwapRange; ++i)
        if (SameControl(words[i], b.mWord)) {
            equal = i;
            break;
        }
    const uint32_t previous = words[index];
    words[index] = b.mWord;
    // When the match is the action's own word, the player chose the control it already had, so
    // there is nothing to swap.
    if (equal < 0 || equal == index) return true;
    words[equal] = previous;
    if (swapped) *swapped = true;
    return true;
}

// Turns a stored dead zone of 0 to 255 into a slider position of 0 to 100. The fraction is cut
// off, not rounded: 128 gives 50.2 and so position 50.
int DeadZoneToSlider(int stored) {
    const float step = 1.0f / 255.0f;
    const float fraction = float(stored) * step;
    const float position = fraction * 100.0f;
    return int(position);
}

// The reverse of DeadZoneToSlider, also cutting off the fraction, so a round trip can lose a step:
// 128 is shown at 50, and 50 gives 127.5, stored as 127. ConfirmedDeadZone exists to keep that
// loss out of the profile.
int SliderToDeadZone(int position) {
    if (position < 0) position = 0;
    if (position > 255) position = 255;
    const float fraction = float(position) * 0.01f;
    const float stored = fraction * 255.0f;
    return int(stored);
}

// Returns the stored value unchanged when the slider still stands where it was first shown.
// Without this, accepting the dialog without touching anything would turn 128 into 127, and
// repeated visits could wear the value down further.
int ConfirmedDeadZone(int stored, int shownPosition, int position) {
    return position == shownPosition ? stored : SliderToDeadZone(position);
}

// Returns null for a code outside the table; GetControlName then keeps the name from the text
// table.
const char* KeyDisplayName(int scanCode) {
    for (const KeyName& k : kKeyNames)
        if (k.scanCode == scanCode) return k.name;
    return nullptr;
}

// Acts only when the whole name is one of the UTF-8 letters å, ä or ö, which are two bytes each
// and so beyond a bytewise ASCII upper-casing. Longer names that contain these letters stay as
// they are.
void CapitaliseSingleLetter(GUIStr& name) {
    const char* text = name.GetNarrow();
    if (!text) return;
    static const char* const kPairs[][2] = {{"\xC3\xA5", "\xC3\x85"}, {"\xC3\xA4", "\xC3\x84"}, {"\xC3\xB6", "\xC3\x96"}};
    for (const auto& pair : kPairs)
        if (std::strcmp(text, pair[0]) == 0) {
            name = pair[1];
            return;
        }
}

// Starts from the control's own text id and replaces it for keyboard keys with the fixed label
// from kKeyNames, except in Korean, where the text table's name stands. Num Lock takes its wording
// from the text table, so its kKeyNames entry is not used here. Returns false only for a null
// control and then leaves out untouched; Refresh shows the not-available text in that case.
bool GetControlName(const Controllers::Control* control, GUIStr& out) {
    if (!control) return false;
    out = GUIStr(uint32_t(control->GetTextId()));
    const auto* key = dynamic_cast<const Controllers::Key*>(control);
    if (!key || GetTextLanguage() == kLanguageKorean) return true;
    if (key->mScanCode == kKeyNumLock) {
        out = GUIStr(kTxtNumLock);
        return true;
    }
    if (const char* name = KeyDisplayName(key->mScanCode)) {
        out = name;
        CapitaliseSingleLetter(out);
    }
    return true;
}

// Returns the source that was set before, so that a caller can put it back afterwards. Passing
// null returns to the real devices.
CaptureSource SetCaptureSource(CaptureSource source) {
    const CaptureSource previous = gCaptureSource;
    gCaptureSource = source;
    return previous;
}

// Fills one slot per device number. Every slot is reset first, and the type is written only after
// a state has been obtained, so a device that is missing, of another kind or failing its poll
// keeps the reset type instead of stale data. With a capture source set, that source fills the
// slots and the hardware is not touched.
void ReadCaptureDevices(CaptureDevice devices[kCaptureDevices]) {
    for (int d = 0; d < kCaptureDevices; ++d) devices[d] = CaptureDevice();
    if (gCaptureSource) {
        gCaptureSource(devices);
        return;
    }
    if (!INPUT_isinit()) return;
    const CInputMediator* input = GetInputSystem();
    for (int d = 0; d < kCaptureDevices; ++d) {
        const INPUTINFO* info = INPUT_about(d);
        if (!info || !(info->flags & INPUTINFO_ATTACHED)) continue;
        const int type = int(info->type & 0xFF);
        if (type != INPUT_TYPE_KEYBOARD && type != INPUT_TYPE_JOYSTICK) continue;
        CaptureDevice& out = devices[d];
        // A pad the game's input has just read is not read again: a press
        // shorter than a pass shows in that one read only.
        const bool taken = type == INPUT_TYPE_JOYSTICK && input && input->GetDeviceState(d, out.state);
        if (!taken) {
            const INPUTSTATE* state = INPUT_poll(d);
            if (!state || int(state->type & 0xFF) != type) continue;
            std::memcpy(out.state, state->state, sizeof state->state);
        }
        out.type = type;
        out.axes = info->axes;
        out.buttons = info->buttons;
        out.povs = info->povs;
    }
}

// Finds the first control that is active now but was not in the snapshot, and gives its binding
// word and value. Devices are tried in number order, and on a pad the buttons come before the axes
// and the axes before the hats, so a button wins over a stick moved in the same read. On false the
// two outputs are not written.
bool ScanForControl(const CaptureDevice devices[kCaptureDevices], const CaptureDevice snapshots[kCaptureDevices],
                    uint32_t* binding, int32_t* value) {
    Controllers::ControllerList* list = Controllers::ControllerList::Instance();
    for (int d = 0; d < kCaptureDevices; ++d) {
        const CaptureDevice& dev = devices[d];
        if (dev.type == INPUT_TYPE_KEYBOARD) {
            for (int code = 0; code < 256; ++code) {
                // Bit 0x80 marks a key as down. A key also down in the snapshot was held already
                // and does not count until ForgetReleasedControls or the box's OnKeyUp clears it
                // there.
                if (!(dev.state[code] & 0x80) || IsSkippedKey(code) || (snapshots[d].state[code] & 0x80)) continue;
                Binding b;
                b.SetKeys(code, 0);
                *binding = b.mWord;
                *value = 0;
                return true;
            }
            continue;
        }
        if (dev.type != INPUT_TYPE_JOYSTICK) continue;
        const uint8_t* state = dev.state;
        for (int button = 0; button < 32; ++button) {
            const int at = int(offsetof(DIJOYSTATE, rgbButtons)) + button;
            if (!(dev.buttons & (1u << button)) || !(state[at] & 0x80) || (snapshots[d].state[at] & 0x80)) continue;
            Binding b;
            b.SetButton(button, d);
            // A button missing from the controller list is passed over, since AssignBinding could
            // not look it up either; the scan goes on to the next one.
            if (list && list->FindControl(b)) {
                *binding = b.mWord;
                *value = 0;
                return true;
            }
        }
        for (int axis = 0; axis < 8; ++axis) {
            if (!(dev.axes & (1u << axis))) continue;
            // The first eight longs of a DIJOYSTATE are its six axes and two sliders, hence the
            // offset of 4 times the axis number. Dividing by 256 drops the fine jitter of an
            // analogue stick.
            const int32_t now = ReadLong(state, 4 * axis) / 256;
            const int32_t then = ReadLong(snapshots[d].state, 4 * axis) / 256;
            const int32_t moved = now > then ? now - then : then - now;
            // The axis must move at least 10 of these coarse steps from its snapshot. From a raw
            // 32768 (step 128), a raw 35000 is step 136 and is ignored, while 35328 is step 138
            // and counts. From a step of -1, one step is enough.
            if (moved < (then == -1 ? 1 : 10)) continue;
            Binding b;
            // The ends are still unknown, so zeros are used for the lookup; ReadControl is given
            // the current value, and the ends of the axis it returns then complete the word.
            b.SetAxis(axis, 0, 0, d);
            Controllers::Control* control = list ? list->ReadControl(b, now) : nullptr;
            if (!control) continue;
            const auto* a = static_cast<const Controllers::Axis*>(control);
            b.SetAxis(axis, a->mZeroEnd, a->mFullEnd, d);
            *binding = b.mWord;
            *value = now;
            return true;
        }
        for (int hat = 0; hat < 4; ++hat) {
            if (!(dev.povs & (1u << hat))) continue;
            const uint32_t angle = uint32_t(ReadLong(state, offsetof(DIJOYSTATE, rgdwPOV) + 4 * hat));
            // DirectInput reports a centred hat as -1, which reads as 0xFFFFFFFF unsigned and
            // fails the first test. An angle that maps to no direction is skipped as well.
            if (angle > 0xFFFF || Controllers::PovAngleToDirection(int(angle)) == 0) continue;
            // A hat still pointing where it did in the snapshot was held from before and is not an
            // answer.
            if (angle == uint32_t(ReadLong(snapshots[d].state, offsetof(DIJOYSTATE, rgdwPOV) + 4 * hat))) continue;
            Binding b;
            b.SetHat(int(angle), hat, d);
            if (list && list->ReadControl(b, int32_t(angle))) {
                *binding = b.mWord;
                *value = int32_t(angle);
                return true;
            }
        }
    }
    return false;
}

// Brings the snapshot up to date for controls that have been let go, so that a key, button or hat
// held when the box opened can be chosen by pressing it again. Axes are left out on purpose: their
// snapshot is the position movement is measured from, and following the stick would hide a slow
// push.
void ForgetReleasedControls(const CaptureDevice devices[kCaptureDevices], CaptureDevice snapshots[kCaptureDevices]) {
    for (int d = 0; d < kCaptureDevices; ++d) {
        const CaptureDevice& dev = devices[d];
        CaptureDevice& then = snapshots[d];
        if (dev.type == INPUT_TYPE_KEYBOARD && then.type == INPUT_TYPE_KEYBOARD) {
            for (int code = 0; code < 256; ++code)
                if (!(dev.state[code] & 0x80)) then.state[code] = 0;
            continue;
        }
        if (dev.type != INPUT_TYPE_JOYSTICK || then.type != INPUT_TYPE_JOYSTICK) continue;
        for (int button = 0; button < 32; ++button) {
            const int at = int(offsetof(DIJOYSTATE, rgbButtons)) + button;
            if (!(dev.state[at] & 0x80)) then.state[at] = 0;
        }
        for (int hat = 0; hat < 4; ++hat) {
            const int at = int(offsetof(DIJOYSTATE, rgdwPOV)) + 4 * hat;
            // All bytes 0xFF make the centred value -1, so any direction, even the one first held,
            // now differs from the snapshot.
            if (ReadLong(dev.state, at) != ReadLong(then.state, at)) std::memset(then.state + at, 0xFF, 4);
        }
    }
}

}  // namespace ControlsPage

using namespace ControlsPage;

namespace {

// The name must stay the same as the string OnCommand looks up.
GMessageEntry sModifyControl("MODIFYCONTROL");

PlayerProfile* Player1Profile() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetDriverProfile(0) : nullptr;
}


int AskBox(uint32_t textId, uint32_t flags) {
    MMsgBox box(GUIStr(textId), flags);
    return box.DoModal();
}

GUI* ModalParent() {
    GUI* modal = GUI_GetModalWidget();
    return modal;
}

}  // namespace

// ---------------------------------------------------------------- ControllerScreen

ControllerScreen::ControllerScreen(GUI* parent) : GWidget(parent) {
    // The page works on a copy, so edits do not reach the profile before OnEnd. Without a profile
    // nothing is loaded here or saved later.
    mProfile = Player1Profile();
    if (mProfile) std::memcpy(mBindings, mProfile->mBindings, sizeof mBindings);
    if (INPUT_isinit()) {
        for (int d = 0; d < kCaptureDevices; ++d) {
            const INPUTINFO* info = INPUT_about(d);
            if (info && (info->type & 0xFF) == INPUT_TYPE_JOYSTICK && (info->flags & INPUTINFO_FORCEFEEDBACK))
                mForceFeedback = 1;
        }
    }
}

GResult ControllerScreen::OnBegin() {
    const GResult result = GWidget::OnBegin();
    SetCommandListener(1);
    mList = nullptr;
    // A layout without the list, or with another kind of widget under that name, leaves mList
    // null; Refresh and RemapSelected then do nothing.
    if (GUI* controls = FindChild("<CONTROLS>"))
        if (GUI* list = controls->FindChild("<LIST>"))
            if (list->IsKindOfClass(&GListBox::StaticClassName)) mList = static_cast<GListBox*>(list);
    if (mList) {
        GListItemTable& table = mList->GetTable();
        table.Clear();
        for (int n = 0; n < kActionRows; ++n) {
            const int row = table.AddRow();
            // The item value 1 marks a row that can be remapped. The fixed rows below carry 0,
            // which is how RemapSelected recognises them. The action rows must come first, as
            // their row numbers index kActionTable.
            table.SetItem(GListItem(GUIStr(kActionTable[n].textId), 1), row, 0);
            table.SetItem(GListItem(""), row, 1);
        }
        struct Fixed {
            uint32_t label, control;
        } const fixed[] = {{0, 0}, {kTxtChat, kTxtBackspace}, {kTxtPause, kTxtEsc}};
        for (const Fixed& f : fixed) {
            const int row = table.AddRow();
            table.SetItem(GListItem(f.label ? GUIStr(f.label) : GUIStr(""), 0), row, 0);
            table.SetItem(GListItem(f.control ? GUIStr(f.control) : GUIStr(""), 0), row, 1);
            if (!f.label) table.SetItemDisabled(row, 1);
        }
        table.SelectItem(0, 1);
    }
    Refresh();
    return result;
}

// Rewrites the second column from the page's copy, so it must be called after every change to
// mBindings. It also decides whether the force-feedback and dead-zone buttons are enabled.
void ControllerScreen::Refresh() {
    if (!mList) return;
    GListItemTable& table = mList->GetTable();
    Controllers::ControllerList* list = Controllers::ControllerList::Instance();
    int axisOrHat = 0;
    for (int n = 0; n < kActionRows; ++n) {
        GListItem* cell = table.GetItem(n, 1);
        if (!cell) continue;
        cell->SetText("");
        const int index = kActionTable[n].binding;
        if (index < 0 || index >= kBindingCount) continue;
        const Binding b(mBindings[index]);
        // Noted before the control is looked up, so a binding to a pad that is not in the
        // controller list still enables the dead-zone button.
        if (b.Kind() == Controllers::kBindAxis || b.Kind() == Controllers::kBindHat) axisOrHat = 1;
        GUIStr name;
        const Controllers::Control* control = list ? list->FindControl(b) : nullptr;
        if (GetControlName(control, name))
            cell->SetText(name);
        else
            cell->SetText(GUIStr(kTxtNA));
    }
    if (GUI* ffb = FindChild("<FFB>")) ffb->SendEvent(GEVENT_SETENABLE, mForceFeedback, 0);
    if (GUI* deadZone = FindChild("<DEADZONE>")) deadZone->SendEvent(GEVENT_SETENABLE, axisOrHat, 0);
}

void ControllerScreen::OnCommand(GUI* sender, uint32_t command) {
    if (command == GUI_GetMessageId("MODIFYCONTROL")) {
        RemapSelected();
        return;
    }
    GWidget::OnCommand(sender, command);
}

void ControllerScreen::RemapSelected() {
    if (!mList) return;
    const GListItemTable& table = mList->GetTable();
    const int row = table.GetFirstSelected();
    if (row < 0) return;
    // The value test covers the fixed rows; the two limits also keep the row inside kActionTable,
    // which is indexed just below.
    if (row >= kRemapLimit || row >= kActionRows || table.GetItemValue(row, 0) == 0) {
        AskBox(kTxtKeyNotRemapable, MSGBOX_OK | MSGBOX_SOUND);
        return;
    }
    const GUIStr text = FillTextArgs(GUIStr(kTxtAssignNextButton), {GUIStr(kActionTable[row].textId)});
    GMsgBox* box = MMsgBox::CreateTemplate(GUIStr("QRZControlRemap"), QRZControlRemapDlg::StaticClassName(), this,
                                           text, GUIStr(""));
    if (!box) {
        PRINT_datafault(kDialogLayouts, "no QRZControlRemap box; the controls cannot be changed");
        return;
    }
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlayFrontEndSound(kRemapSound, 127);
    const int answer = box->RunModal();
    uint32_t captured = 0;
    int32_t value = 0;
    // The result is read out before the box is destroyed. The type is checked first because the
    // cast is valid only if the layout really produced this class.
    if (box->IsKindOf(QRZControlRemapDlg::StaticClassName())) {
        captured = static_cast<QRZControlRemapDlg*>(box)->mCaptured;
        value = static_cast<QRZControlRemapDlg*>(box)->mCapturedValue;
    }
    GUI_DestroyWidget(box);
    // A captured word of 0 means that no control was chosen. If AssignBinding refuses the control,
    // as it does Escape, the words are unchanged and Refresh simply shows them again.
    if (answer == 2 && captured) {
        AssignBinding(mBindings, kActionTable[row].binding, captured, value, nullptr);
        Refresh();
    }
}

void ControllerScreen::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (event == BEVENT_PRESSED && child && child->IsKindOfClass(&GButton::StaticClassName)) {
        const GUIStr& name = child->GetName();
        if (name.EqualsText("<FFB>")) {
            RunForceFeedbackDialog();
            return;
        }
        if (name.EqualsText("<DEADZONE>")) {
            // The dialog gets the page's copy, so it lists the axes as now assigned, including
            // changes not yet saved.
            if (RunDeadZoneDialog(mBindings, kBindingCount)) Refresh();
            return;
        }
    }
    GWidget::OnChildEvent(child, event, a, b);
}

void ControllerScreen::OnEnd() {
    // The copy must precede ApplyBindings, so that the profile already holds the new words when
    // the input system is told to apply them. Leaving the page thus saves; dropping edits takes a
    // CopyFromProfile beforehand.
    if (mProfile) std::memcpy(mProfile->mBindings, mBindings, sizeof mBindings);
    if (CInputMediator* input = GetInputSystem()) input->ApplyBindings();
    GWidget::OnEnd();
}

bool ControllerScreen::DiffersFromProfile() const {
    return mProfile && std::memcmp(mProfile->mBindings, mBindings, sizeof mBindings) != 0;
}

void ControllerScreen::CopyFromProfile() {
    if (mProfile) std::memcpy(mBindings, mProfile->mBindings, sizeof mBindings);
}

// ---------------------------------------------------------------- QRZControlRemapDlg

QRZControlRemapDlg::QRZControlRemapDlg(GUI* parent) : GMsgBox(parent) {
    mStyle |= GS_ABSOLUTE;
    mLayout |= LAYOUT_VCENTER | LAYOUT_HCENTER;
}

GResult QRZControlRemapDlg::OnBegin() {
    const GResult result = GMsgBox::OnBegin();
    PollInput();
    // The keyboard too: the key that opened the box is still down, and its
    // release must not be taken for the answer.
    ReadCaptureDevices(mSnapshots);
    for (CaptureDevice& d : mSnapshots)
        if (d.type != INPUT_TYPE_JOYSTICK && d.type != INPUT_TYPE_KEYBOARD) d = CaptureDevice();
    return result;
}

// Looks at the devices on every idle pass once 0.1 s has gone by. Normally a pass that finds
// nothing sets mReleased, a later pass captures the new control, and the pass after that ends the
// box with 2. A control captured before any empty pass is cleared and scanned for afresh.
void QRZControlRemapDlg::OnIdle(uint32_t elapsedTicks) {
    GMsgBox::OnIdle(elapsedTicks);
    // A key tapped in this pass has already ended the box; the idle that
    // follows it in the same pass must not scan that answer away.
    if (mExitCode != 0) return;
    mElapsed += elapsedTicks;
    if (mElapsed <= uint32_t(GUI_SecondsToTicks(0.1f))) return;
    if (mCaptured && mReleased) {
        Exit(2);
        return;
    }
    mCaptured = 0;
    mCapturedValue = 0;
    PollInput();
    CaptureDevice devices[kCaptureDevices];
    ReadCaptureDevices(devices);
    ForgetReleasedControls(devices, mSnapshots);
    if (!ScanForControl(devices, mSnapshots, &mCaptured, &mCapturedValue)) mReleased = 1;
}

int QRZControlRemapDlg::OnKeyDown(uint32_t key, uint32_t flags) {
    // Repeats are ignored because a key held since before the box opened sends only those, and it
    // must not count as pressed here. OnKeyUp accepts a key unseen by the scan only if it was
    // noted on this line.
    if ((flags & GINPUT_REPEATMASK) == 0 && key != GKEY_ESCAPE && !IsSkippedKey(int(key))) mPressedKey = key;
    return GMsgBox::OnKeyDown(key, flags);
}

int QRZControlRemapDlg::OnKeyUp(uint32_t key, uint32_t flags) {
    // A key held since the box opened counts again once it is let go.
    for (CaptureDevice& d : mSnapshots)
        if (d.type == INPUT_TYPE_KEYBOARD && key < 256) d.state[key] = 0;
    // A key tapped between two looks at the keyboard is never seen held: its
    // press and release, both made while the box was up, still name it. A
    // release alone (the key that opened the box) names nothing.
    if (!mCaptured && key != 0 && key == mPressedKey) {
        Binding b;
        b.SetKeys(int(key), 0);
        mCaptured = b.mWord;
        mCapturedValue = 0;
    }
    // A key release ends the box at once when something is captured, whether by the scan or just
    // above, without waiting for mReleased.
    if (mCaptured) {
        Exit(2);
        return 1;
    }
    return GMsgBox::OnKeyUp(key, flags);
}

// ---------------------------------------------------------------- DeadZoneDialog

namespace {

// Returns null both for a missing child and for one that is not a slider, so callers can use the
// result without a further type check.
GSliderBar* AxisSlider(GUI* dialog, int i) {
    GUIStr name;
    name.FormatA("<AXIS_%d>", i);
    GUI* child = dialog->FindChild(name.GetNarrow());
    return child && child->IsKindOfClass(&GSliderBar::StaticClassName) ? static_cast<GSliderBar*>(child) : nullptr;
}

}  // namespace

GResult DeadZoneDialog::OnBegin() {
    const GResult result = GDialog::OnBegin();
    // Sliders are numbered from 0 without gaps, and the first missing number ends the loop. All
    // start disabled, with user data -1 meaning no binding. This has to run before
    // RunDeadZoneDialog fills them, as it would wipe the assignments and the count.
    for (int i = 0; i < kBindingCount; ++i) {
        GSliderBar* slider = AxisSlider(this, i);
        if (!slider) break;
        slider->Enable(0);
        slider->mUserData = uint32_t(-1);
        slider->SetText(GUIStr(kTxtNA));
    }
    mAxisCount = 0;
    return result;
}

// Gives each bound axis the next free slider and returns 1 only if the dialog was accepted. Axes
// in words 0, 2 and 7, for example, take <AXIS_0>, <AXIS_1> and <AXIS_2>, whose user data become
// 0, 2 and 7. Returns 0 without a profile, bindings or a dialog of the right class.
int RunDeadZoneDialog(const uint32_t* bindings, int count, void (*start)(GUI* dialog)) {
    PlayerProfile* profile = Player1Profile();
    if (!bindings || !profile) return 0;
    GUI* widget = GUI_CreateWidget(GUIStr(kDialogLayouts), GUIStr("Deadzone"), GUIStr("DeadZoneDialog"), ModalParent());
    if (!widget) return 0;
    if (!widget->IsKindOf(DeadZoneDialog::StaticClassName())) {
        GUI_DestroyWidget(widget);
        return 0;
    }
    auto* dialog = static_cast<DeadZoneDialog*>(widget);
    Controllers::ControllerList* list = Controllers::ControllerList::Instance();
    struct Shown {
        int stored;
        int position;
    } shown[kBindingCount] = {};
    // The second limit keeps j inside shown, which has kBindingCount entries whatever count the
    // caller passes.
    for (int j = 0; j < count && j < kBindingCount; ++j) {
        const Binding b(bindings[j]);
        if (b.Kind() != Controllers::kBindAxis) continue;
        const Controllers::Control* control = list ? list->FindControl(b) : nullptr;
        if (!control) continue;
        const BindingTable::Entry* entry = profile->mBindingTable.Find(b.AxisIndex(), b.ZeroEnd(), b.FullEnd());
        // An axis with no entry in the profile's table is shown with a dead zone of 0.
        shown[j].stored = entry ? entry->mDeadZone : 0;
        shown[j].position = DeadZoneToSlider(shown[j].stored);
        GSliderBar* slider = AxisSlider(dialog, dialog->mAxisCount);
        if (!slider) continue;
        ++dialog->mAxisCount;
        slider->mUserData = uint32_t(j);
        slider->Enable(1);
        slider->Show(1);
        GUIStr name;
        GetControlName(control, name);
        slider->SetText(name);
        slider->SetPos(shown[j].position);
    }
    const int answer = dialog->RunModal(start);
    if (answer == 2) {
        for (int j = 0; j < count && j < kBindingCount; ++j) {
            const Binding b(bindings[j]);
            if (b.Kind() != Controllers::kBindAxis || !(list && list->FindControl(b))) continue;
            // The slider number differs from the binding number, so the slider is found again by
            // the index stored in its user data.
            for (int i = 0; i < dialog->mAxisCount; ++i) {
                GSliderBar* slider = AxisSlider(dialog, i);
                if (!slider || slider->mUserData != uint32_t(j)) continue;
                const int value = ConfirmedDeadZone(shown[j].stored, shown[j].position, slider->GetPos());
                profile->mBindingTable.Set(b.AxisIndex(), b.ZeroEnd(), b.FullEnd(), value);
                break;
            }
        }
    }
    GUI_DestroyWidget(dialog);
    return answer == 2 ? 1 : 0;
}

int RunForceFeedbackDialog(void (*start)(GUI* dialog)) {
    GameRules* rules = GetGameRules();
    const int settings[] = {kSettingFeedbackStick, kSettingFeedbackRoad, kSettingFeedbackCollision,
                            kSettingFeedbackEngine};
    int32_t noted[4] = {};
    // Notes the four settings before the dialog opens, so that any answer but 2 can restore them,
    // whatever changed them meanwhile. Unlike RunDeadZoneDialog, this returns the dialog's raw
    // answer, or 0 if it could not be created.
    for (int i = 0; i < 4; ++i) noted[i] = rules ? rules->GetSetting(settings[i]) : 0;
    GUI* dialog = GUI_CreateWidget(GUIStr(kDialogLayouts), GUIStr("FFB"), GUIStr("GDialog"), ModalParent());
    if (!dialog) return 0;
    const int answer = dialog->RunModal(start);
    if (answer != 2 && rules)
        for (int i = 0; i < 4; ++i) rules->ChangeSetting(settings[i], noted[i]);
    GUI_DestroyWidget(dialog);
    return answer;
}

// ---------------------------------------------------------------- handlers and classes

namespace {

// Only a button standing directly on the page qualifies; for anything else the result is null and
// the handlers return 0.
ControllerScreen* PageOf(GUI* button) {
    if (!button || !button->IsKindOfClass(&GButton::StaticClassName)) return nullptr;
    GUI* parent = button->GetParent();
    return parent && parent->IsKindOf(ControllerScreen::StaticClassName()) ? static_cast<ControllerScreen*>(parent)
                                                                             : nullptr;
}

GResult CancelChanges(GUI* button, int, GParam, GParam) {
    ControllerScreen* page = PageOf(button);
    // With nothing to undo, the question is not asked.
    if (!page || !page->DiffersFromProfile()) return 0;
    // Yes throws the changes away: the box opens on No.
    if (AskBox(kTxtConfirmCancelChanges, MSGBOX_YESNO | MSGBOX_FOCUSSECOND) == 2) {
        page->CopyFromProfile();
        page->Refresh();
    }
    return 1;
}

GResult ResetToDefaults(GUI* button, int, GParam, GParam) {
    ControllerScreen* page = PageOf(button);
    if (!page) return 0;
    // Yes puts back every control: the box opens on No.
    if (AskBox(kTxtConfirmDefaultControls, MSGBOX_YESNO | MSGBOX_FOCUSSECOND) == 2) {
        // The page must reload after the reset; otherwise OnEnd would write its old words back
        // over the profile.
        ResetPlayerControlMapToDefaults();
        page->CopyFromProfile();
        page->Refresh();
    }
    return 1;
}

// The dialogs' buttons for the mouse: accept (2) or cancel (3) the dialog they stand on.
GResult AnswerDialog(GUI* button, int answer) {
    // Exit goes to the modal root, not to the button's parent, so the button may sit at any depth
    // inside the dialog.
    GUI* dialog = button ? button->GetModalRoot() : nullptr;
    if (!dialog || !button->IsKindOfClass(&GButton::StaticClassName)) return 0;
    dialog->Exit(answer);
    return 1;
}
GResult DialogAccept(GUI* button, int, GParam, GParam) { return AnswerDialog(button, 2); }
GResult DialogCancel(GUI* button, int, GParam, GParam) { return AnswerDialog(button, 3); }

}  // namespace

void RegisterControllerHandlers() {
    // Function-local statics are built on the first call only, so calling this again registers
    // nothing twice, and the entries last until the program ends.
    static GHookEntry cancel(&GButton::StaticClassName, &CancelChanges, "ControllerScreen::CancelChanges", BEVENT_PRESSED,
                             "BEVENT_PRESSED");
    static GHookEntry reset(&GButton::StaticClassName, &ResetToDefaults, "ControllerScreen::ResetToDefaults",
                            BEVENT_PRESSED, "BEVENT_PRESSED");
    static GHookEntry accept(&GButton::StaticClassName, &DialogAccept, "ControllerScreen::DialogAccept", BEVENT_PRESSED,
                             "BEVENT_PRESSED");
    static GHookEntry cancel2(&GButton::StaticClassName, &DialogCancel, "ControllerScreen::DialogCancel", BEVENT_PRESSED,
                              "BEVENT_PRESSED");
}
