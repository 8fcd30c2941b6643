// The controls page of the options screen: which control drives each of
// player 1's driving actions, the box that waits for the new control, the
// dead-zone sliders of the bound axes and the force-feedback sliders. The
// page edits a copy of the profile's 26 binding words and writes it back
// when it ends; dead zones go straight into the profile's binding table.
#pragma once
#include <cstdint>

#include "Source/Core/Game/Controllers.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GListBox.h"

struct PlayerProfile;

namespace ControlsPage {

constexpr int kBindingCount = Controllers::kActionCount;  // 26 words
constexpr int kSwapRange = 18;     // words 0..17 take part in the swap rule
constexpr int kActionRows = 14;    // remappable rows
constexpr int kRemapLimit = 15;    // rows at or past it never remap
constexpr int kCaptureDevices = 16;

struct ActionRow {
    int binding;      // index of the binding word
    uint32_t textId;  // the action's name
};
extern const ActionRow kActionTable[kActionRows];

// Two binding words name the same control (kind, device, index and, for
// axes, the control bytes; keys by their key alone).
bool SameControl(uint32_t a, uint32_t b);

// Puts a captured binding at `index` of the words. Kind 0, Escape and
// controls the controller list does not know are refused (false). When one
// of words 0..17 already held that control it takes the index's previous
// binding: the two actions swap (*swapped).
bool AssignBinding(uint32_t words[kBindingCount], int index, uint32_t binding, int32_t value, bool* swapped);

// Dead zone 0..255 as the slider's 0..100, and back. Both truncate.
int DeadZoneToSlider(int stored);
int SliderToDeadZone(int position);
// What a confirmed slider stores: the old value when the slider was not
// moved (the conversions alone would lose a step on every confirm).
int ConfirmedDeadZone(int stored, int shownPosition, int position);

// Our own name of a keyboard key by scan code; null for codes no key has.
const char* KeyDisplayName(int scanCode);
// The text shown for a control: the definitions' name text, or for a key
// our own key name (scan code 69 as its own text); false without a control.
bool GetControlName(const Controllers::Control* control, GUIStr& out);
// "å", "ä" and "ö" alone (UTF-8) shown as capitals; other names unchanged.
void CapitaliseSingleLetter(GUIStr& name);

// What the remap box reads of one input device.
struct CaptureDevice {
    int type = 0;             // INPUT_TYPE_ of the device; 0 when none
    uint32_t axes = 0;        // bit k: axis k
    uint32_t buttons = 0;     // bit j: button j
    uint32_t povs = 0;        // bit n: hat n
    uint8_t state[260] = {};  // key table or joystick state
};

// Reads the devices after a poll; tests put their own devices here.
using CaptureSource = void (*)(CaptureDevice devices[kCaptureDevices]);
CaptureSource SetCaptureSource(CaptureSource source);  // null: the input layer
void ReadCaptureDevices(CaptureDevice devices[kCaptureDevices]);

// One scan of the devices against the snapshots taken when the box opened:
// the first control found (binding and value), false when none is pressed.
// A key, button or hat direction the snapshot has held is not taken: it was
// down before the box asked.
bool ScanForControl(const CaptureDevice devices[kCaptureDevices], const CaptureDevice snapshots[kCaptureDevices],
                    uint32_t* binding, int32_t* value);
// Keys, buttons and hat directions let go since the snapshots were taken
// leave them, so pressed again they are taken.
void ForgetReleasedControls(const CaptureDevice devices[kCaptureDevices], CaptureDevice snapshots[kCaptureDevices]);

}  // namespace ControlsPage

class ControllerScreen : public GWidget {
public:
    explicit ControllerScreen(GUI* parent);
    GUI_KIND(ControllerScreen, GWidget)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void OnCommand(GUI* sender, uint32_t command) override;
    GResult OnBegin() override;
    void OnEnd() override;

    // The selected row's remap: the box, then the assignment.
    void RemapSelected();
    void Refresh();
    bool DiffersFromProfile() const;
    void CopyFromProfile();

    PlayerProfile* mProfile = nullptr;
    GListBox* mList = nullptr;
    uint32_t mBindings[ControlsPage::kBindingCount] = {};
    uint8_t mForceFeedback = 0;
};

class QRZControlRemapDlg : public GMsgBox {
public:
    explicit QRZControlRemapDlg(GUI* parent);
    GUI_KIND(QRZControlRemapDlg, GMsgBox)
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;

    uint8_t mReleased = 0;
    uint32_t mPressedKey = 0;  // the last key pressed while the box was up
    uint32_t mElapsed = 0;
    ControlsPage::CaptureDevice mSnapshots[ControlsPage::kCaptureDevices];
    uint32_t mCaptured = 0;
    int32_t mCapturedValue = 0;
};

class DeadZoneDialog : public GDialog {
public:
    explicit DeadZoneDialog(GUI* parent) : GDialog(parent) {}
    GUI_KIND(DeadZoneDialog, GDialog)
    GResult OnBegin() override;

    int32_t mAxisCount = 0;
};

// The dead-zone sliders of the axis bindings among `bindings`; 1 when the
// player confirmed (the values are then in player 1's binding table).
// `start` runs once the dialog is up (tests move sliders and answer there).
int RunDeadZoneDialog(const uint32_t* bindings, int count, void (*start)(GUI* dialog) = nullptr);
// The force-feedback sliders; unless confirmed, settings 53-56 go back.
int RunForceFeedbackDialog(void (*start)(GUI* dialog) = nullptr);

// The page's named handlers, once.
void RegisterControllerHandlers();
