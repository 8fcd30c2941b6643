// The front end on the null back end with a scripted player: layouts written
// into the scratch folder, a FrontEnd in its slot using the environment's
// driver, and a global idle hook that ends each screen as it starts to run
// with the next step of a script (after the step's own action on the front
// end: pushing, popping, clearing the stack, a pending flow code ...).
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GClassRegistry.h"
#include "gui/GContainer.h"
#include "gui/GInterface.h"
#include "gui/GManager.h"
#include "gui/GStringCache.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"

namespace flowtest {

struct Step {
    std::string screen;                   // the instance name expected to run
    int code;                             // the exit code it ends with
    std::function<void(FrontEnd*, GUI*)> act;  // done first, may be empty
};

inline std::deque<Step>& Script() {
    static std::deque<Step> script;
    return script;
}
// The instance names of the screens that ran, in order; "!" marks one the
// script did not expect (it is ended with 6).
inline std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
}

inline std::string Narrow(const GUIStr& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += char(text.GetAt(i));
    return out;
}
inline std::string NameOf(const GUI* w) { return Narrow(w->mName); }

// A clock that moves a tick each time it is read, so that every pass of a
// modal loop is an idle pass.
inline uint32_t TickingClock() {
    static uint32_t tick = 1000;
    return ++tick;
}
inline uint32_t ClockRate() { return 120; }

inline uint32_t& IdlesOfScreen() {
    static uint32_t n = 0;
    return n;
}

inline GResult OnIdle(GUI* widget, int event, GParam, GParam) {
    if (event != GEVENT_IDLE || widget != GUI_GetModalWidget() || widget->mExitCode != 0) return 0;
    // A screen is acted on when it starts to run and again each time it
    // runs after another one did (a dialog over it closed).
    constexpr uint32_t kActed = 0xF10F;
    static GUI* lastModal = nullptr;
    const bool again = widget != lastModal;
    lastModal = widget;
    if (widget->mUserData == kActed && !again) {
        // A screen the script left running ends rather than hanging the test.
        if (++IdlesOfScreen() > 20000) {
            Ran().push_back("stuck:" + Narrow(widget->mName));
            widget->Exit(kFlowQuit);
        }
        return 0;
    }
    widget->mUserData = kActed;
    IdlesOfScreen() = 0;
    const std::string name = NameOf(widget);
    if (Script().empty() || Script().front().screen != name) {
        Ran().push_back("!" + name);
        widget->Exit(kFlowQuit);
        return 0;
    }
    Step step = Script().front();
    Script().pop_front();
    Ran().push_back(name);
    if (step.act) step.act(GetSubsystem<FrontEnd>(SLOT_FRONTEND), widget);
    if (step.code) widget->Exit(step.code);
    return 0;
}

// A screen that does nothing by itself.
class PlainScreen : public GInterface {
public:
    explicit PlainScreen(const char* className) : mClassName(className) {}
    const char* GetClassName() const override { return mClassName; }

private:
    const char* mClassName;
};

class Env : public drivertest::Env {
protected:
    // Screen classes the menus name; registered here for as long as the
    // game registers none of its own under the name.
    static constexpr const char* kScreenClasses[] = {"MainMenu", "TreeScreen", "TourneyStatus", "MultiplayerScreen",
                                                     "FlowScreen"};

    void SetUp() override {
        drivertest::Env::SetUp();
        if (HasFatalFailure()) return;
        GUI_SetDataPath("./");
        for (const char* name : kScreenClasses)
            if (!GUI_FindClassFactory(name)) {
                mClasses.push_back(std::make_unique<GClassEntry>(name, factoryFor(name), "GInterface"));
                GUI_RegisterClass(mClasses.back().get());
            }
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        fe = new ("FrontEnd", CLASS_UI) FrontEnd();
        fe->mMenuDriver = driver;
        gSystemManager->SetSlot(SLOT_FRONTEND, fe);
        Script().clear();
        Ran().clear();
        GUI_SetGlobalHook(GEVENT_IDLE, &OnIdle);
        GUI_SetClock(&TickingClock, &ClockRate);
        gOptions = CommandLineOptions{};
    }
    void TearDown() override {
        GUI_SetGlobalHook(GEVENT_IDLE, nullptr);
        if (fe) {
            fe->ClearScreenStack();
            if (fe->mMenuDriver == driver) fe->mMenuDriver = nullptr;
            if (fe->mRaceDriver == driver) fe->mRaceDriver = nullptr;
        }
        // The front end may have made drivers of its own (and lent the UI
        // class); the environment's driver stays the current one.
        if (fe) fe->DeInit();
        driver->MakeCurrent();
        mClasses.clear();
        Script().clear();
        gOptions = CommandLineOptions{};
        drivertest::Env::TearDown();
    }

    // "System\GInterface.gui" with one plain section per "instance.Class".
    void WriteInterfaces(const std::vector<std::string>& sections) {
        std::string text;
        for (const std::string& s : sections) text += "[" + s + "]\r\nGUI.mBounds=[0, 0] 640, 480\r\n";
        // The driver's palettes already made the folder, spelled "system".
        scratch.makeDir("system");
        ASSERT_TRUE(scratch.write("system/GInterface.gui", text));
    }

    static GClassFactory factoryFor(const char* name) {
        for (size_t i = 0; i < std::size(kScreenClasses); ++i)
            if (std::string(kScreenClasses[i]) == name) return kFactories[i];
        return nullptr;
    }
    template <int N>
    static GUI* make(void*) {
        return new PlainScreen(kScreenClasses[N]);
    }
    static constexpr GClassFactory kFactories[] = {&make<0>, &make<1>, &make<2>, &make<3>, &make<4>};

    std::vector<std::unique_ptr<GClassEntry>> mClasses;
    GameRules* rules = nullptr;
    FrontEnd* fe = nullptr;
};

}  // namespace flowtest
