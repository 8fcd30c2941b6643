// The race's loading screen: a bar whose width follows the loaders' combined
// progress. It is not run modally; each counted loading step updates and
// draws it, and it is drawn once when it is made.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// Toolkit event that asks the loading screen to update its bar.
constexpr int kLoadingUpdateEvent = 108;

class QuickRaceLoadingScreen : public GWidget {
public:
    explicit QuickRaceLoadingScreen(GUI* parent);

    GUI_KIND(QuickRaceLoadingScreen, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;

    // The largest fraction shown so far.
    float GetShownFraction() const { return mShown; }

    // How often a moving bar is drawn at most: each draw waits for the
    // display, which would otherwise cost more than the loading itself.
    static constexpr uint32_t kDrawsPerSecond = 5;
    // Draws the screen the first time, then again only when the bar has
    // moved since the last draw and that draw is a fifth of a second old.
    // True when it drew.
    bool DrawIfChanged();

private:
    void UpdateBar();

    uint32_t mBarId = 0;  // "<BAR>", 0 without one
    int mFullWidth = 0;   // "<BACK>"'s width when the screen began
    float mShown = 0.0f;
    bool mDrawn = false;  // the last draw: whether there was one, the bar's width, the tick
    int mDrawnWidth = 0;
    uint32_t mDrawnTick = 0;
};

GUI* GUI_CreateQuickRaceLoadingScreen(void* parentArgument);

// When the front end's current interface is the race's loading screen:
// updates its bar at once and draws it when it moved (at most five times a
// second).
void RedrawRaceLoadingScreen();

// The pad legend: the text of a control index (a binding word's place among
// a player's 26) for a race type; null where the legend shows nothing.
const char* PadLegendText(int controlIndex, int raceType);
// The pad axis a legend widget shows, by its instance name; -1 for any other.
int PadLegendAxis(const GUIStr& instanceName);

// The screen's two named handlers ("Loading_QXTip",
// "Loading_ControllerSetting"), once.
void RegisterLoadingHandlers();
