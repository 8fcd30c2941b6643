// Stand-ins for the race's own screens until they are built: the starting
// grid (its countdown a three-second wait), the results, the end-of-race
// menu, the replay controls, the pause menu and the letterbox and countdown
// overlays. Each draws the race behind its layout's widgets and ends with the
// flow code the real screen ends with on its main key; the grid, results and
// end-of-race menu also move on by themselves after a while, so an unattended
// race runs through to the menus.
#include <cstdint>
#include <cstring>

#include "Source/Core/Game/Simulation.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/InRace/SimGUIInterface.h"
#include "gui/GClassRegistry.h"
#include "gui/GInterface.h"
#include "gui/GToolkit.h"
#include "gui/GWidget.h"

extern const int kRaceStandInClassAnchor = 1;

namespace {

enum : uint32_t { kKeyEscape = 1, kKeyQ = 16, kKeyR = 19, kKeyEnter = 28, kKeySpace = 57 };

struct StandInRule {
    const char* className;
    int enterCode;      // Enter or Space
    int escapeCode;     // Escape, 0: not handled
    float timeOut;      // seconds, 0: none
    int timeOutCode;
    bool runsRace;      // its idle handler runs the simulation and ends on a pending code
};

constexpr StandInRule kRules[] = {
    {"QRZStartingGrid", kFlowStartRace, 0, 3.0f, kFlowStartRace, false},
    {"QRZRaceResults", kFlowEndGameMenu, 0, 8.0f, kFlowEndGameMenu, false},
    {"QRZCopVsPerpResults", kFlowEndGameMenu, 0, 8.0f, kFlowEndGameMenu, false},
    {"QRZEndGame", kFlowLeaveRace, 0, 8.0f, kFlowLeaveRace, false},
    {"QRZReplayControls", kFlowEndGameMenu, kFlowEndGameMenu, 0.0f, 0, true},
};

class RaceStandInScreen : public GInterface {
public:
    explicit RaceStandInScreen(const StandInRule& rule) : GInterface(nullptr), mRule(rule) {}
    const char* GetClassName() const override { return mRule.className; }
    int IsKindOf(const char* name) const override {
        return (name && std::strcmp(name, mRule.className) == 0) || GInterface::IsKindOf(name) ? 1 : 0;
    }
    void Draw(GDisplayDriver* driver) override { DrawWorldBehindGui(driver); }
    void OnIdle(uint32_t elapsedTicks) override {
        if (mExitCode != 0) return;
        if (mRule.runsRace) {
            FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
            if (fe && fe->InRaceState != 0) {
                Exit(fe->InRaceState);
                return;
            }
            RunSimulationTicks();
        }
        mElapsed += GUI_TicksToSeconds(elapsedTicks < 1 ? 1 : int32_t(elapsedTicks & 0x7FFFFFFF));
        if (mRule.timeOut > 0.0f && mElapsed >= mRule.timeOut) Exit(mRule.timeOutCode);
    }
    int OnKeyDown(uint32_t key, uint32_t flags) override {
        if ((flags & 0xFF) == 0) {
            if (key == kKeyEnter || key == kKeySpace) {
                Exit(mRule.enterCode);
                return 1;
            }
            if (key == kKeyEscape && mRule.escapeCode) {
                Exit(mRule.escapeCode);
                return 1;
            }
            if (std::strcmp(mRule.className, "QRZEndGame") == 0 && key == kKeyR) {
                Exit(kFlowRestartRace);
                return 1;
            }
        }
        return GInterface::OnKeyDown(key, flags);
    }

private:
    const StandInRule& mRule;
    float mElapsed = 0.0f;
};

template <int N>
GUI* createStandIn(void*) {
    return new RaceStandInScreen(kRules[N]);
}

GClassEntry sGrid(kRules[0].className, &createStandIn<0>, "GInterface");
GClassEntry sResults(kRules[1].className, &createStandIn<1>, "GInterface");
GClassEntry sCopResults(kRules[2].className, &createStandIn<2>, "GInterface");
GClassEntry sEndGame(kRules[3].className, &createStandIn<3>, "GInterface");
GClassEntry sReplay(kRules[4].className, &createStandIn<4>, "GInterface");

// The pause menu: Enter resumes (2), Escape resumes (3), R restarts the race
// (17), Q leaves it for the menus (19).
class PauseStandIn : public GWidget {
public:
    explicit PauseStandIn(GUI* parent) : GWidget(parent) {}
    const char* GetClassName() const override { return "QRZPause"; }
    int IsKindOf(const char* name) const override {
        return (name && std::strcmp(name, "QRZPause") == 0) || GWidget::IsKindOf(name) ? 1 : 0;
    }
    int OnKeyDown(uint32_t key, uint32_t flags) override {
        if ((flags & 0xFF) != 0) return 1;
        switch (key) {
            case kKeyEnter: Exit(kFlowAccept); return 1;
            case kKeyEscape: Exit(kFlowCancel); return 1;
            case kKeyR: Exit(kFlowRestartRace); return 1;
            case kKeyQ: Exit(kFlowLeaveRace); return 1;
            default: return GWidget::OnKeyDown(key, flags);
        }
    }
};
GUI* createPause(void* parent) { return new PauseStandIn(static_cast<GUI*>(parent)); }
GClassEntry sPause("QRZPause", &createPause, "GWidget");

// Overlays that show nothing yet.
template <const char* const* Name>
class EmptyOverlay : public GWidget {
public:
    explicit EmptyOverlay(GUI* parent) : GWidget(parent) {}
    const char* GetClassName() const override { return *Name; }
    int IsKindOf(const char* name) const override {
        return (name && std::strcmp(name, *Name) == 0) || GWidget::IsKindOf(name) ? 1 : 0;
    }
};
const char* const kLetterBoxName = "QRZLetterBox";
const char* const kCountDownName = "QRZCountDown";
GUI* createLetterBox(void* parent) { return new EmptyOverlay<&kLetterBoxName>(static_cast<GUI*>(parent)); }
GUI* createCountDown(void* parent) { return new EmptyOverlay<&kCountDownName>(static_cast<GUI*>(parent)); }
GClassEntry sLetterBox("QRZLetterBox", &createLetterBox, "GWidget");
GClassEntry sCountDown("QRZCountDown", &createCountDown, "GWidget");

}  // namespace
