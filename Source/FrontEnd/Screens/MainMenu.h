// The first menu of every visit to the menus: the game modes (only the
// single challenge is playable; it leads to the car selection), the options,
// the driver profiles and the way out. Every exit puts the race set-up back
// to the single-race defaults, and the button that had the focus gets it
// again the next time the menu opens. Escape and the exit button leave the
// game after asking.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/FrontEndServices.h"
#include "gui/GInterface.h"

class MainMenu : public GInterface {
public:
    explicit MainMenu(void* ignored = nullptr);

    GUI_KIND(MainMenu, GInterface)
    int BeginModal() override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnExit(int code, GUI* target) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;

    // The race set-up every exit leaves behind: one player against a field
    // of advanced opponents of a random class, one race of two laps on the
    // track list's default entry, police on, no traffic. The opponents'
    // setting of 2 asks for more than one; the race's grid set-up turns it
    // into five with the police on (Race::ComputeGridCounts).
    static void ResetRaceSetup();

    // Program-wide state that outlives the screen.
    static uint32_t GetRememberedFocus();
    static void SetRememberedFocus(uint32_t nameCrc);
    static bool IsSingleChallenge();

    uint8_t mQuitRequest = 0;  // another copy of the game holds the instance lock
};

// The track list entry the set-up reset chooses.
constexpr int kDefaultTrackEntry = 10;

GUI* GUI_CreateMainMenu(void* parentArgument);

// The menu's named handlers, once.
void RegisterMainMenuHandlers();
