// The loading, title and first menu screens made from the demo's layouts and
// drawn by the game's display driver on the gl back end, headless; checked at
// chosen points.
#include <gtest/gtest.h>

#include <vector>

#include "Source/FrontEnd/Loading/LoadProgress.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"

namespace {


TEST_F(ScreensGl, TheLoadingScreenShowsItsBarAsFarAsTheRaceHasLoaded) {
    fe->mRaceDriver = driver;  // on the race side already
    fe->ShowRaceLoadingScreen();
    ASSERT_NE(fe->mCurrentInterface, nullptr);
    LoadProgress level(4);
    level.Step();
    const std::vector<uint32_t> pixels = Frame(fe->mCurrentInterface, "loading");
    ASSERT_FALSE(pixels.empty());
    ExpectNear(pixels, 130, 232, 0xF0C828, 24, "the bar's first quarter");
    ExpectNear(pixels, 300, 232, 0x282848, 24, "the rest of the frame");
    ExpectNear(pixels, 20, 20, 0x07091E, 24, "the night sky at the backdrop's top");
    fe->CloseLoadingScreen();
}

TEST_F(ScreensGl, TheTitleAndTheFirstMenuAreDrawn) {
    GUI* title = GUI_CreateWidget(kDialogLayouts, "TitleScreen", "TitleScreen", nullptr);
    ASSERT_NE(title, nullptr);
    title->Show(1);
    std::vector<uint32_t> pixels = Frame(title, "title");
    ASSERT_FALSE(pixels.empty());
    ExpectNear(pixels, 320, 470, 0x44424C, 24, "the road at the backdrop's foot");
    ExpectNear(pixels, 4, 4, 0x0C1237, 24, "the dusk sky at the backdrop's top left");
    GUI_DestroyWidget(title);

    GUI* menu = GUI_CreateInterface("Main", "MainMenu");
    ASSERT_NE(menu, nullptr);
    GUI_DispatchMessages();  // an idle pass: the buttons show their look
    pixels = Frame(menu, "main");
    ExpectNear(pixels, 4, 4, 0x0C1237, 24, "the menu's backdrop, the same dusk sky");
    const uint32_t button = At(pixels, 230, 238);
    EXPECT_FALSE(Near(button, At(pixels, 100, 238), 8)) << "the race button stands out from the backdrop";
    GUI_DestroyWidget(menu);
}

}  // namespace
