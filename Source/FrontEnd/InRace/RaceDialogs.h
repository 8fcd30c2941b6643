// The race's own dialogs: the starting grid, the 3-2-1-GO countdown and the
// pause menus before and during a race; the results pages, the cop-versus-perp
// results, the end-of-race menu, the replay controls and the letterbox after
// it. The in-race flow (FrontEnd::Run*) makes each from its layout and runs it
// modally; every one ends with a flow code (kFlow*).
#pragma once
#include <cstdint>

#include "gui/GUIStr.h"
#include "gui/widgets/GDialog.h"

class Race;
class GListBox;

// ---------------------------------------------------------------- before and during the race

class QRZStartingGrid : public GDialog {
public:
    explicit QRZStartingGrid(GUI* parent) : GDialog(parent) {}
    GUI_KIND(QRZStartingGrid, GDialog)
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    // The grid's rows: the racers' car slots, in the order they are listed.
    static int CollectGrid(int* slots, int capacity);
};

class QRZCountDown : public GWidget {
public:
    explicit QRZCountDown(GUI* parent) : GWidget(parent) {}
    GUI_KIND(QRZCountDown, GWidget)
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    // Simulation ticks before the start at which each step shows.
    static int sThree, sTwo, sOne, sGo, sFinished;

    // 4 waiting, 3, 2, 1, 0 (go), -1 finished.
    int mState = 4;
    uint32_t mCountId = 0;  // "<COUNT>" when it is a flashing text

    // Starts the count text's flash (tests listen here).
    static void (*sStartFlash)(GUI* text);
    // The countdown's cue for a state (3..-1); tests listen here.
    static void (*sCue)(int state);
    static void PlayCue(int state);
};

class QRZPause : public GDialog {
public:
    explicit QRZPause(GUI* parent) : GDialog(parent) {}
    GUI_KIND(QRZPause, GDialog)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;
    int OnExit(int code, GUI* target) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    GUIStr mParentMenu;  // the pause menu a cancel returns to; empty for the top one
};

// ---------------------------------------------------------------- after the race

class QRZRaceResults : public GDialog {
public:
    explicit QRZRaceResults(GUI* parent);
    ~QRZRaceResults() override;
    GUI_KIND(QRZRaceResults, GDialog)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnExit(int code, GUI* target) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;

    // The statistic column shows the race's next kind.
    void NextStatistic();
    // Points page, reward page, then the end-of-race menu (22).
    void NextStep();
    bool ShowPointsPage();
    bool ShowRewardPage();

    static constexpr int kNoKind = -1;
    bool mRewardDone = false;
    bool mPointsDone = false;
    uint32_t mListId = 0;
    int32_t mIdleTicks = 0;
    uint32_t mTimerId = 0;
    int mKind = kNoKind;
};

class QRZCopVsPerpResults : public GDialog {
public:
    explicit QRZCopVsPerpResults(GUI* parent) : GDialog(parent) {}
    GUI_KIND(QRZCopVsPerpResults, GDialog)
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnExit(int code, GUI* target) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    uint32_t mListId = 0;

    // Saves the driver's profile after the race and reports a failure;
    // false when it failed (tests replace it).
    static bool (*sSaveProfile)();
};

class QRZEndGame : public GDialog {
public:
    explicit QRZEndGame(GUI* parent) : GDialog(parent) {}
    GUI_KIND(QRZEndGame, GDialog)
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;
};

class QRZReplayControls : public GDialog {
public:
    explicit QRZReplayControls(GUI* parent) : GDialog(parent) {}
    GUI_KIND(QRZReplayControls, GDialog)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    void StepSpeed(int delta);
    void Eject();
    void PausePlay();

    struct Speed {
        const char* label;
        float factor;
    };
    static constexpr int kSpeedCount = 6;
    static const Speed kSpeeds[kSpeedCount];

    int mSpeedIndex = 3;
    uint32_t mPausePlayId = 0, mSpeedId = 0, mEjectId = 0, mFasterId = 0, mSlowerId = 0;
};

class QRZLetterBox : public GWidget {
public:
    explicit QRZLetterBox(GUI* parent) : GWidget(parent) {}
    GUI_KIND(QRZLetterBox, GWidget)
    void OnIdle(uint32_t) override {}
};

// The simulation time (seconds) at which the replay was last slowed down.
extern float gReplaySlowDownTime;

// A text of the game's text tables with its first conversion ("%s", "%d" ...)
// replaced by the argument, everything else (other "%" included) kept as it
// stands: text tables are data and never a format.
GUIStr SubstituteTextArg(const GUIStr& text, const GUIStr& argument);
