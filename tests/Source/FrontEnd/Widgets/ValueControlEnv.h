// The value controls' tests: the widget environment with a "lists.ini" of the
// test's own in the archive, the game's text keys, and controls made by class
// name under a begun screen that is the front end's current interface (so
// GameRules' broadcasts reach them).
#pragma once
#include <cstring>
#include <string>

#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "Source/FrontEnd/Text/GameStringProvider.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "gui/GClassRegistry.h"
#include "nixa/filesys.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tools/formats/texttable.h"

class ValueControlTest : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
    }
    void TearDown() override {
        fetest::RemoveDemoTexts();
        if (fe) fe->mCurrentInterface = nullptr;
        FrontEndWidgetTest::TearDown();
    }

    // The lists the tests read.
    static std::string Lists() {
        return "[Plain]\nkTxtOff=0\nkTxtOn=1\nNotAKey=7\n\n"
               "[Named]\nkClass3=kClass3\nkAdvanced=kAdvanced\nTwelve=12\nEmpty=\n\n"
               "[Modes]\nkTxtstereo=1\nkTxtmono=2\nkTxtDolbyDigital=3\n\n"
               "[Numbers]\nOne=1\nTwo=2\nThree=3\nFour=4\n\n"
               "[<LAPS>]\nTwo=2\nFour=4\nEight=8\n";
    }
    void UseLists() { UseArchiveWith("lists.ini", Lists()); }

    // A begun screen the broadcasts go to.
    GUI* CurrentScreen() {
        if (!mScreen) {
            mScreen = Screen();
            fe->mCurrentInterface = mScreen;
        }
        return mScreen;
    }

    // A control of that class and instance name under the screen, its
    // properties set up by the caller before Begin.
    template <class T>
    T* Make(const char* className, const char* name) {
        GUI* w = GUI_CreateClass(className, CurrentScreen());
        if (!w) return nullptr;
        w->mName = name;
        w->mBounds = GRect(10, 10, 200, 30);
        return static_cast<T*>(w);
    }

    std::string Label(const GListItem* item) {
        if (!item) return "(none)";
        std::string out;
        for (int i = 0; i < item->mText.GetLength(); ++i) out += char(item->mText.GetAt(i));
        return out;
    }

    GUI* mScreen = nullptr;
};
