// The window's close box ends whatever screen runs, with quit.
#include <gtest/gtest.h>

#include "Source/FrontEnd/Input/WindowPump.h"
#include "gui/GInterface.h"
#include "gui/GManager.h"
#include "platform/window.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class WindowPumpTest : public fetest::FrontEndEnv {
protected:
    void TearDown() override {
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

}  // namespace
