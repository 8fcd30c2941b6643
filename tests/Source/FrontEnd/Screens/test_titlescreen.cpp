// The start-up, title and feature screens' class: keys, pad buttons and
// clicks end the title screen outside start-up only, and the start-up
// screen's callback draws it before the late loading.
#include <gtest/gtest.h>

#include "Source/FrontEnd/Screens/TitleScreen.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// Calls the screen's handlers directly and reads mExitCode, which stays 0 while the screen runs
// and becomes kFlowCancel once input has ended it. Make() builds a screen from the layouts with
// its style and exit code cleared, so a test starts from a known state and sets mElapsed and
// fe->mStartup where it needs them. The last test puts a counting subsystem into a slot and
// compares the driver's frame count before and after the start callback.
class TitleScreenTest : public fetest::FrontEndEnv {
protected:
    TitleScreen* Make(const char* instance) {
        GUI* w = Keep(GUI_CreateWidget(kDialogLayouts, instance, "TitleScreen", nullptr));
        if (!w || !w->IsKindOf("TitleScreen")) return nullptr;
        auto* dialog = static_cast<TitleScreen*>(w);
        dialog->mDialogStyle = 0;
        dialog->mExitCode = 0;
        return dialog;
    }
};

constexpr uint32_t kAnyKey = 57;  // space
constexpr uint32_t kPadAccept = 7;

struct KeyCase {
    const char* what;
    bool startup;
    float elapsed;
    uint32_t flags;  // low byte: repeat count
    int exitCode;    // 0: still running
};

// The wait is strict: 0.25 s still refuses the press and 0.3 s accepts it. Flags of 1 mean a
// repeat count of 1 and are refused, while 0x10000 has a low byte of 0 and passes as a first
// press.
const KeyCase kKeyCases[] = {
    {"a first press after a quarter second", false, 0.3f, 0, kFlowCancel},
    {"a press within the first quarter second", false, 0.2f, 0, 0},
    {"exactly a quarter second", false, 0.25f, 0, 0},
    {"a repeat", false, 1.0f, 1, 0},
    {"a press with a modifier held", false, 1.0f, 0x10000, kFlowCancel},
    {"a press during start-up", true, 5.0f, 0, 0},
};

TEST_F(TitleScreenTest, KeysEndTheTitleOnlyOutsideStartupAfterAQuarterSecond) {
    for (const KeyCase& c : kKeyCases) {
        TitleScreen* title = Make("TitleScreen");
        ASSERT_NE(title, nullptr);
        fe->mStartup = c.startup;
        title->mElapsed = c.elapsed;
        title->OnSysKeyDown(kAnyKey, c.flags);
        EXPECT_EQ(title->mExitCode, c.exitCode) << c.what;
        // A pad button counts as a key.
        TitleScreen* again = Make("TitleScreen");
        ASSERT_NE(again, nullptr);
        again->mElapsed = c.elapsed;
        again->OnButtonDown(kPadAccept, c.flags);
        EXPECT_EQ(again->mExitCode, c.exitCode) << c.what << ", pad";
    }
}

TEST_F(TitleScreenTest, AClickEndsTheTitleButNotTheStartupScreen) {
    TitleScreen* title = Make("TitleScreen");
    ASSERT_NE(title, nullptr);
    title->mElapsed = 0.0f;
    EXPECT_EQ(title->OnMouseDown(0, 0), 1);
    EXPECT_EQ(title->mExitCode, kFlowCancel) << "even at once";

    TitleScreen* startup = Make("LoadScreen");
    ASSERT_NE(startup, nullptr);
    // Raised after the first half has been checked, because the flag lives in fe and would hold
    // for both screens.
    fe->mStartup = true;
    startup->OnMouseDown(0, 0);
    EXPECT_EQ(startup->mExitCode, 0);
}

TEST_F(TitleScreenTest, EveryScreenOfTheClassIsInTheLayouts) {
    for (const char* instance :
         {"LoadScreen", "LoadScreenF", "TitleScreen", "TitleScreenF", "FeatureList", "FeatureListF"}) {
        TitleScreen* screen = Make(instance);
        ASSERT_NE(screen, nullptr) << instance;
        EXPECT_TRUE(screen->IsKindOf("GDialog")) << instance;
        EXPECT_NE(screen->FindChild("<PRESS>"), nullptr) << instance;
    }
}

// Notes how many frames stood drawn when the late loading ran.
class PostInitCounter : public EmptySubsystem {
public:
    explicit PostInitCounter(const int* frames) : mFrames(frames) {}
    void PostInit() override {
        ++count;
        framesAtPostInit = *mFrames;
    }
    int count = 0;
    // -1 cannot be a frame count, so a PostInit that has not run shows up in the test's
    // comparison.
    int framesAtPostInit = -1;

private:
    // Points at the driver's live counter, so PostInit reads the value of that moment; the driver
    // must still exist when it runs.
    const int* mFrames;
};

TEST_F(TitleScreenTest, TheStartCallbackDrawsTwiceThenRunsTheLateLoading) {
    auto* counter = new ("counter", CLASS_LEVEL) PostInitCounter(&driver->frames);
    gSystemManager->SetSlot(SLOT_EMPTY21, counter);
    TitleScreen* startup = Make("LoadScreen");
    ASSERT_NE(startup, nullptr);
    // Read after Make, so that the difference covers the callback's own drawing alone.
    const int before = driver->frames;
    TitleScreen::StartCallback(startup);
    // The update pass draws once, then two drawings of their own.
    EXPECT_EQ(driver->frames, before + 3);
    EXPECT_EQ(counter->count, 1);
    EXPECT_EQ(counter->framesAtPostInit, before + 3) << "the late loading runs behind the drawn screen";
}

}  // namespace
