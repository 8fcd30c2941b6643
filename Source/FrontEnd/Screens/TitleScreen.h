// The dialog class of the start-up screen, the title screen and the feature
// screen. The start-up screen runs the late loading behind its second
// drawing; outside start-up a key or pad button (after a quarter second) or
// a click ends the title screen with 3.
#pragma once
#include <cstdint>

#include "gui/widgets/GDialog.h"

class TitleScreen : public GDialog {
public:
    explicit TitleScreen(GUI* parent);

    GUI_KIND(TitleScreen, GDialog)
    int OnSysKeyDown(uint32_t key, uint32_t flags) override;
    // A pad button ends it as a key does, so a player with only a pad gets on.
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;

    // The start-up screen's start callback: one update pass, two drawings
    // without clearing between frames, then PostInit on every subsystem.
    static void StartCallback(GUI* dialog);

private:
    // Outside start-up, a first press after a quarter second ends the screen
    // with 3 and a sound.
    bool EndOnPress(uint32_t flags);
};

GUI* GUI_CreateTitleScreen(void* parentArgument);

// Seconds a key must wait on the title screen before it ends it.
constexpr float kTitleKeyDelay = 0.25f;
