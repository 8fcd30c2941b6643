// The window's close box ends whatever screen runs, with quit.
#include <gtest/gtest.h>

#include <csignal>

#include "Source/FrontEnd/Input/WindowPump.h"
#include "gui/GInterface.h"
#include "gui/GManager.h"
#include "platform/interrupt.h"
#include "platform/window.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class WindowPumpTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        sigaction(SIGTERM, nullptr, &mTerm);
        sigaction(SIGINT, nullptr, &mInt);
    }
    void TearDown() override {
        sigaction(SIGTERM, &mTerm, nullptr);
        sigaction(SIGINT, &mInt, nullptr);
        INTERRUPT_clear();
        ClearFrontEndQuitRequest();
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        }
        FrontEndEnv::TearDown();
    }
    GUI* ModalScreen() {
        GUI* screen = Keep(new GInterface);
        EXPECT_EQ(GUI_GetManager()->PushModal(screen), 0);
        return screen;
    }
    void Unmodal(GUI* w) { GUI_GetManager()->RemoveModal(w); }
    struct sigaction mTerm {}, mInt{};
};

TEST_F(WindowPumpTest, TheCloseBoxEndsEveryRunningScreenWithQuit) {
    fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
    GUI* screen = ModalScreen();
    GUI* box = ModalScreen();
    PumpWindowForScreens(1);
    EXPECT_EQ(screen->mExitCode, 0) << "nothing asked to quit";
    EXPECT_FALSE(FrontEndQuitRequested());

    PostQuitMessage(0);
    PumpWindowForScreens(1);
    EXPECT_TRUE(FrontEndQuitRequested());
    EXPECT_EQ(box->mExitCode, kFlowQuit);
    EXPECT_EQ(screen->mExitCode, kFlowQuit);
    EXPECT_TRUE(fe->IsScreenStackEmpty());
    Unmodal(box);
    Unmodal(screen);

    // A screen made after the request ends as soon as the loop runs.
    GUI* later = ModalScreen();
    PumpWindowForScreens(1);
    EXPECT_EQ(later->mExitCode, kFlowQuit);
    Unmodal(later);
}

// Whichever loop took the quit message out of the queue (the frame's
// drawing pumps the window too), or a termination signal: the screens end.
TEST_F(WindowPumpTest, AQuitAnotherLoopTookOrASignalStillEndsTheScreens) {
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "signal" : "quit message taken elsewhere");
        ClearFrontEndQuitRequest();
        GUI* screen = ModalScreen();
        if (signal) {
            INTERRUPT_install();
            raise(SIGTERM);
        } else {
            PostQuitMessage(0);
        }
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        }
        PumpWindowForScreens(1);
        EXPECT_TRUE(FrontEndQuitRequested());
        EXPECT_EQ(screen->mExitCode, kFlowQuit);
        Unmodal(screen);
        INTERRUPT_clear();
    }
}

// A box that runs inside a running screen: ending the screen ends what is in
// it with another code, yet the box too ends with quit.
TEST_F(WindowPumpTest, ABoxInsideARunningScreenEndsWithQuitToo) {
    GUI* screen = ModalScreen();
    screen->Begin();
    GUI* box = new GInterface;
    screen->AddChild(box);
    box->Begin();
    ASSERT_EQ(GUI_GetManager()->PushModal(box), 0);
    PostQuitMessage(0);
    PumpWindowForScreens(1);
    EXPECT_EQ(box->mExitCode, kFlowQuit);
    EXPECT_EQ(screen->mExitCode, kFlowQuit);
    Unmodal(box);
    Unmodal(screen);
}

}  // namespace
