// Small classes the menu and pause layouts use everywhere: buttons that move
// on to another pause sub-menu or another screen, the game's tool tip that
// opens with a short growing animation, and the sound object that makes a
// widget's events play front-end sounds. All are creatable by class name.
#pragma once
#include <cstdint>

#include "gui/GFlagText.h"
#include "gui/GUIStr.h"
#include "gui/widgets/GAudio.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GToolTip.h"

class GDisplayDriver;
class GPropertyStore;

// Opens the pause sub-menu named mNextPauseMenu (ends the pause menu's run
// with 4, the in-race flow opens the next one).
class CmnPauseNav : public GButton {
public:
    explicit CmnPauseNav(GUI* parent) : GButton(parent) {}
    GUI_KIND(CmnPauseNav, GButton)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int Click() override;

    GUIStr mNextPauseMenu;
};

// Puts the screen mNextScreen of class mNextScreenClass on the front end's
// stack and ends the current screen's run with 4.
class CmnScreenNav : public GButton {
public:
    explicit CmnScreenNav(GUI* parent) : GButton(parent) {}
    GUI_KIND(CmnScreenNav, GButton)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int Click() override;

    GUIStr mNextScreen;
    GUIStr mNextScreenClass;
};

// A tool tip that grows open around its text: full height after 15 ticks of
// showing, full width after 30.
class ToolTip : public GToolTip {
public:
    explicit ToolTip(GUI* parent) : GToolTip(parent) {}
    GUI_KIND(ToolTip, GToolTip)
    void LayoutChildren(GDisplayDriver* driver) override;

    static constexpr int kHeightTicks = 15;
    static constexpr int kWidthTicks = 30;
    int32_t mMargin = 5;
};

// What an MAudioFX sounds for ("MAudioFX.mAudioType").
enum MAudioType : uint32_t {
    MAUDIO_BUTTON = 0,
    MAUDIO_LISTBOX = 1,
    MAUDIO_COMBO = 2,
    MAUDIO_MENU = 3,
    MAUDIO_CAMERABUTTON = 4,
    MAUDIO_PAYCHECK = 5,
    MAUDIO_CHECKBOX = 6,
    MAUDIO_BUTTONFOCUS = 7,
    MAUDIO_TOGGLE = 8,
    MAUDIO_SPIN = 9,
    MAUDIO_WHEEL = 10,
    MAUDIO_SCROLLBUTTON = 11,
};

// Bound as its parent's audio effect: the parent's events play samples of
// the front-end bank. Never seen, focused or clicked itself.
class MAudioFX : public GAudioEffect {
public:
    explicit MAudioFX(GUI* parent) : GAudioEffect(parent) {}
    GUI_KIND(MAudioFX, GAudioEffect)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult OnBegin() override;
    void PlayEffect(GUI* widget, int event, GParam a, GParam b) override;

    static constexpr int32_t kVolume = 127;
    // Where the samples go (tests listen here); null restores the sound
    // subsystem's front-end bank. Returns the previous one.
    using SoundPlayer = void (*)(int32_t sample, int32_t volume);
    static SoundPlayer SetSoundPlayer(SoundPlayer player);

    uint32_t mAudioType = MAUDIO_BUTTON;
    uint8_t mMenuArmed = 0;
};

extern const GFlagEntry gAudioTypeNames[];
