// The first menu, a stand-in until the main menu's own screen is built: its
// race button starts the demo's quick race (three AI drivers among traffic),
// its options button opens the options screen, its exit button and Escape leave the game after asking.
#pragma once
#include <cstdint>

#include "gui/GInterface.h"

class MainMenu : public GInterface {
public:
    explicit MainMenu(void* ignored = nullptr) : GInterface(ignored) {}

    static const char* StaticClassName() { return "MainMenu"; }
    const char* GetClassName() const override { return StaticClassName(); }
    int IsKindOfClass(GClassId classId) const override;
    int IsKindOf(const char* name) const override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    // Going on (4) from here starts the race: the set-up is made and the
    // screen stack emptied.
    int OnExit(int code, GUI* target) override;
};

GUI* GUI_CreateMainMenu(void* parentArgument);
void RegisterMainMenu();  // once
