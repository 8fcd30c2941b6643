// The driver profile panel: create, delete, load and save player 1's
// profile, the current profile's name, and eight pages of its statistics
// chosen by a toggle button whose choices carry the page numbers.
#pragma once
#include <cstdint>

#include "gui/GListItem.h"
#include "gui/GWidget.h"

class GButton;
class GListBox;
class GText;
class GToggleButton;
class CarTable;
class TrackManager;
struct PlayerProfile;

// What the panel asks the player. The hook lets tests answer; without it
// the game's message boxes do.
struct ProfilePrompt {
    enum Kind { kBox, kName, kChooser };
    Kind kind = kBox;
    GUIStr text;
    uint32_t flags = 0;              // kBox: the box's flags word
    GUIStr* name = nullptr;          // kName: the field's text in, the answer out
    GListItemTable* choices = nullptr;  // kChooser: the profiles listed; the selection is the answer's
};
using ProfilePromptHook = int (*)(ProfilePrompt& prompt);
ProfilePromptHook SetProfilePromptHook(ProfilePromptHook hook);

class DriverProfileScreen : public GWidget {
public:
    explicit DriverProfileScreen(GUI* parent) : GWidget(parent) {}
    GUI_KIND(DriverProfileScreen, GWidget)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnInitialUpdate() override;

    void Refresh();
    void NewProfile();
    void SaveProfile();
    void DeleteProfile();
    void LoadProfile();

    // The rows of a statistics page for a profile (none outside 0..7).
    static void BuildPage(int page, const PlayerProfile& profile, const CarTable* cars, const TrackManager* tracks,
                          GListItemTable& rows);

    GButton* mNew = nullptr;
    GButton* mDelete = nullptr;
    GButton* mLoad = nullptr;
    GButton* mSave = nullptr;
    GText* mCurrent = nullptr;
    GListBox* mStats = nullptr;
    GToggleButton* mPages = nullptr;
    PlayerProfile* mProfile = nullptr;
    CarTable* mCars = nullptr;
    TrackManager* mTracks = nullptr;

private:
    void BindChildren();
    bool HasCurrentName() const;
    void ShowCurrentName(const GUIStr& name);
    // The chooser filled with the profile files; the answer (2 to go on) and
    // the chosen name. -1 when no profile file is there, kFlowCannotRun when
    // the chooser's box cannot be made.
    int ChooseProfile(const char* titleKey, GUIStr& chosen);
};

// The screen's named handler, once.
void RegisterDriverProfileHandlers();
