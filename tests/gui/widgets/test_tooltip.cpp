// GToolTip: the wait before a tip shows, how long it stays, what removes
// it, the widget it tips, its place under the cursor, and its drawing last
// and apart from the tree.
#include <algorithm>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GManager.h"
#include "gui/widgets/GText.h"
#include "gui/widgets/GToolTip.h"

namespace {

using harness::Journal;

class ToolTips : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // A modal screen with two tipped widgets and one without a tip.
        screen = Root(new GWidget(nullptr));
        screen->mStyle = GS_MODAL;
        screen->mBounds = GRect(0, 0, 300, 200);
        tip = new GToolTip(screen);
        text = new Probe(tip, "<TEXT>");
        text->mBounds = GRect(0, 0, 80, 16);
        first = new Probe(screen, "first");
        first->mBounds = GRect(10, 10, 50, 20);
        first->mToolTip = "Start the race";
        second = new Probe(screen, "second");
        second->mBounds = GRect(10, 40, 50, 20);
        second->mToolTip = "Back to the garage";
        plain = new Probe(screen, "plain");
        plain->mBounds = GRect(10, 70, 50, 20);
        screen->Begin();
        ASSERT_EQ(screen->BeginModal(), 1);
        screen->DrawTree(driver, GUIDRAW_LAYOUT);
        GUI_MarkInputTime();
    }
    void TearDown() override {
        screen->EndModal();
        WidgetTest::TearDown();
    }
    // The mouse rests on a widget's point (5, 5) from now.
    static void MouseOn(const GUI* w) {
        GUI_SetMousePos(w->ClientToScreen(GPoint(5, 5)));
        GUI_MarkInputTime();
    }
    // Ticks pass, then the tip has its idle turn.
    int Idle(uint32_t ticks) {
        ManualClock::Advance(ticks);
        tip->OnIdle(ticks);
        return tip->GetState();
    }

    GWidget* screen = nullptr;
    GToolTip* tip = nullptr;
    Probe* text = nullptr;
    Probe* first = nullptr;
    Probe* second = nullptr;
    Probe* plain = nullptr;
};

TEST_F(ToolTips, ATipShowsAfterHalfASecondOfRestAndGoesAfterSix) {
    EXPECT_EQ(tip->mDelayTime, 0.5f);
    EXPECT_EQ(tip->mShowTime, 6.0f);
    EXPECT_EQ(screen->GetUserPointer(), reinterpret_cast<void*>(uintptr_t(tip->mId)));
    EXPECT_NE(tip->mStyle & GS_HIDE, 0u);
    MouseOn(first);
    // 120 ticks a second: shown at the 60th tick of rest, gone after 720 shown.
    struct Step {
        uint32_t ticks;
        int state;
    } const steps[] = {{1, TTS_WAITING}, {30, TTS_WAITING}, {28, TTS_WAITING}, {1, TTS_SHOWN},
                       {700, TTS_SHOWN}, {19, TTS_SHOWN},   {1, TTS_TIMEDOUT}, {500, TTS_TIMEDOUT}};
    for (const Step& s : steps) EXPECT_EQ(Idle(s.ticks), s.state) << "after " << s.ticks << " more ticks";
    EXPECT_EQ(tip->GetTargetId(), first->mId);
    EXPECT_EQ(GUI_GetCurrentToolTipId(), tip->mId);
    EXPECT_TRUE(text->GetText().EqualsText("Start the race"));
    // Under the mouse, below the cursor.
    const GPoint mouse = GUI_GetMousePos();
    const GSize cursor = driver->GetCursorSize(int(driver->GetCursor()));
    EXPECT_EQ(tip->mBounds.x, mouse.x);
    EXPECT_EQ(tip->mBounds.y, mouse.y + cursor.cy);

    // Another tipped widget starts the wait again; the tip follows it.
    MouseOn(second);
    EXPECT_EQ(Idle(1), TTS_WAITING);
    EXPECT_EQ(tip->GetTargetId(), second->mId);
    EXPECT_EQ(Idle(60), TTS_SHOWN);
    EXPECT_TRUE(text->GetText().EqualsText("Back to the garage"));
    // A widget without a tip, or nothing at all, ends it.
    MouseOn(plain);
    EXPECT_EQ(Idle(1), TTS_IDLE);
    GUI_SetMousePos(GPoint(600, 400));
    EXPECT_EQ(Idle(1), TTS_IDLE);
}

TEST_F(ToolTips, InputDuringTheWaitPutsTheTipOff) {
    MouseOn(first);
    EXPECT_EQ(Idle(1), TTS_WAITING);
    EXPECT_EQ(Idle(50), TTS_WAITING);
    GUI_MarkInputTime();  // a key, say
    EXPECT_EQ(Idle(50), TTS_WAITING);
    EXPECT_EQ(Idle(10), TTS_SHOWN);
}

TEST_F(ToolTips, AMouseButtonOrAPopRemovesTheTipUntilTheMouseMovesOn) {
    auto* mouse = new ScriptedMouse;
    GUI_AddInputDevice(mouse);
    const GPoint at = first->ClientToScreen(GPoint(5, 5));
    mouse->MoveTo(at.x, at.y).Wait().Wait().Press(0).Wait().Release(0).Wait();
    GUI_PollInputDevices(screen);
    Dispatch();
    EXPECT_EQ(Idle(1), TTS_WAITING);
    EXPECT_EQ(Idle(60), TTS_SHOWN);
    GUI_PollInputDevices(screen);
    GUI_PollInputDevices(screen);  // button 0 down
    Dispatch();
    EXPECT_EQ(Idle(1), TTS_POPPED);
    GUI_PollInputDevices(screen);  // up again: still popped on the same widget
    Dispatch();
    EXPECT_EQ(Idle(200), TTS_POPPED);

    // Pop and reset as events.
    MouseOn(second);
    EXPECT_EQ(Idle(1), TTS_WAITING);
    tip->Pop();
    EXPECT_EQ(tip->GetState(), TTS_POPPED);
    tip->SendEvent(TTEVENT_RESET, 0, 0);
    EXPECT_EQ(tip->GetState(), TTS_IDLE);
}

TEST_F(ToolTips, WithoutAShowTimeATipStaysWhileTheMouseRests) {
    tip->mShowTime = 0.0f;
    MouseOn(first);
    Idle(1);
    EXPECT_EQ(Idle(60), TTS_SHOWN);
    EXPECT_EQ(Idle(100000), TTS_SHOWN);
}

TEST_F(ToolTips, TheShownTipIsDrawnLastAndStaysHiddenInTheTree) {
    Journal().clear();
    GUI_DrawCurrentToolTip(driver);
    EXPECT_TRUE(Journal().empty()) << "no current tooltip yet";
    MouseOn(first);
    Idle(1);
    Journal().clear();
    GUI_DrawCurrentToolTip(driver);
    EXPECT_TRUE(Journal().empty()) << "still waiting";
    Idle(60);
    screen->DrawTree(driver, 0);
    std::vector<std::string> drawn;
    for (const std::string& line : Journal())
        if (line.find(" draw") != std::string::npos) drawn.push_back(line);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "<TEXT> draw"), 0) << "hidden in the tree";
    Journal().clear();
    GUI_DrawCurrentToolTip(driver);
    EXPECT_EQ(Journal(), std::vector<std::string>{"<TEXT> draw"});
    EXPECT_NE(tip->mStyle & GS_HIDE, 0u);
    tip->Pop();
    Journal().clear();
    GUI_DrawCurrentToolTip(driver);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ToolTips, TheTargetIsTheCaptureHolderOrTheFrontMostTippedWidgetOfTheModalOne) {
    GUI_SetMousePos(first->ClientToScreen(GPoint(5, 5)));
    EXPECT_EQ(GUI_GetToolTipTarget(), first);
    // An overlapping tipped widget in front wins.
    auto* front = new Probe(screen, "front");
    front->mBounds = GRect(0, 0, 100, 100);
    front->mToolTip = "Front";
    front->Begin();
    front->BringToTop();
    screen->DrawTree(driver, GUIDRAW_LAYOUT);
    EXPECT_EQ(GUI_GetToolTipTarget(), front);
    front->Show(0);
    EXPECT_EQ(GUI_GetToolTipTarget(), first) << "hidden widgets are passed over";
    GUI_SetMousePos(GPoint(200, 150));
    EXPECT_EQ(GUI_GetToolTipTarget(), screen) << "the modal widget itself";
    second->SetCapture();
    EXPECT_EQ(GUI_GetToolTipTarget(), second);
    second->ReleaseCapture();
    screen->EndModal();
    EXPECT_EQ(GUI_GetToolTipTarget(), nullptr) << "nothing modal";
    ASSERT_EQ(screen->BeginModal(), 1);
}

TEST_F(ToolTips, ADestroyedTipIsNoLongerCurrent) {
    MouseOn(first);
    Idle(1);
    ASSERT_EQ(GUI_GetCurrentToolTipId(), tip->mId);
    GUI_DestroyWidget(tip);
    EXPECT_EQ(GUI_GetCurrentToolTipId(), 0u);
    GUI_DrawCurrentToolTip(driver);
}

TEST_F(ToolTips, PropertiesAreTheTwoTimes) {
    EXPECT_STREQ(tip->GetClassName(), "GToolTip");
    EXPECT_EQ(tip->IsKindOf("GWidget"), 1);
    EXPECT_EQ(tip->IsKindOf("GToolTip"), 1);
    EXPECT_EQ(tip->IsKindOf("GToolTi"), 0);
    EXPECT_NE(tip->mLayout & LAYOUT_SHRINKTOFIT, 0u);
    EXPECT_NE(tip->mLayout & LAYOUT_LIMITTOPARENT, 0u);
    EXPECT_EQ(tip->mWidgetStyle & WS_STDTOOLTIP, 0u);
    EXPECT_EQ(tip->GetTextChild(), text);
}

// A tip without a text child makes one: outlined on a background, a margin
// of 5, once however often the tip begins.
TEST_F(ToolTips, ATipMakesItsOwnOutlinedTextOnce) {
    auto* own = new GToolTip(screen);
    own->Begin();
    GUI* made = own->GetTextChild();
    ASSERT_TRUE(made && made->IsKindOf("GText"));
    EXPECT_EQ(static_cast<GText*>(made)->mTextStyle, uint32_t(TS_OUTLINE | TS_BACKGROUND));
    EXPECT_EQ(static_cast<GText*>(made)->mMargin, 5);
    own->End();
    own->Begin();
    EXPECT_EQ(own->GetChildCount(), 1u);
    EXPECT_EQ(own->GetTextChild(), made);
}

}  // namespace
