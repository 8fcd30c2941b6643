// The front end's widget tests: the screens' environment (toolkit, recording
// driver, the demo's GUI archive, GameRules and the FrontEnd) with the fonts
// "Body" and "Heading" (8 x 16 pixels a character), a scratch data folder,
// an archive with members of a test's own, and scripted keyboards whose
// polls step the clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GInputDeviceTestSeam.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/support/TempDir.h"

// A keyboard whose every poll is one tick of the clock, so that modal runs
// get their idle turns without real time.
class TickingKeys : public ScriptedKeyboard {
public:
    int Read() override {
        ManualClock::Advance(1);
        return ScriptedKeyboard::Read();
    }
};

// Puts the unattended mode back however a test ends.
class UnattendedMode {
public:
    explicit UnattendedMode(int mode) : mPrevious(MMsgBox::SetUnattended(mode)) {}
    ~UnattendedMode() { MMsgBox::SetUnattended(mPrevious); }

private:
    int mPrevious;
};

// A widget's instance name; "" for none.
inline std::string Name(const GUI* w) { return w && w->GetName().GetNarrow() ? w->GetName().GetNarrow() : ""; }

class FrontEndWidgetTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        fetest::FrontEndEnv::SetUp();
        if (HasFatalFailure()) return;
        driver->AddFont("Body");
        driver->AddFont("Heading");
        GUI_SetDataPath((scratch.path() + "/").c_str());
    }
    void TearDown() override {
        fetest::FrontEndEnv::TearDown();
        GUI_SetDataPath(nullptr);
        GUI_SetMousePos(GPoint(0, 0));
    }

    // The demo's archive with one member replaced (or added).
    void UseArchiveWith(const char* member, const std::string& text) {
        std::vector<VivMember> members;
        std::string error;
        ASSERT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
        bool replaced = false;
        for (VivMember& m : members)
            if (m.name == member) m.data.assign(text.begin(), text.end()), replaced = true;
        if (!replaced) members.push_back({member, Bytes(text.begin(), text.end())});
        ASSERT_TRUE(BuildViv(members, VivOptions{}, &mArchive, &error)) << error;
        GUI_SetArchive(mArchive.data(), mArchive.size());
    }

    template <class T>
    T* Root(T* widget) {
        Keep(widget);
        return widget;
    }
    // A begun root of 640 x 480 (the screen a box stands on).
    Probe* Screen(const char* name = "screen") {
        Probe* screen = Root(new Probe(nullptr, name));
        screen->mBounds = GRect(0, 0, 640, 480);
        screen->Begin();
        return screen;
    }
    TickingKeys* AddKeys() {
        auto* keys = new TickingKeys;
        GUI_AddInputDevice(keys);
        return keys;
    }

    testsupport::TempDir scratch{"qrz_fewidgets"};
    Bytes mArchive;
};
