// The credits roll: its layout keys, the row spacing, the timer's delay and
// speeds, the restart from below, holding and dragging with the mouse, the
// wheel, and what a frame draws.
#include <string>
#include <vector>

#include "Source/FrontEnd/Widgets/Credits.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/GPropertyStore.h"
#include "tests/Source/FrontEnd/Widgets/ValueControlEnv.h"

namespace {

// The demo's credits end before "kTxttit800".
constexpr int32_t kDemoCreditsEnd = 2098;

// Builds a roll by hand, with fixed bounds and fonts of a chosen line height, and moves it by
// calling its timer handler directly. A line height of 12 gives rows of 16 units, so the 64-unit
// view holds four rows; the scrolling and drawing figures rest on this.
class Credits : public ValueControlTest {
protected:
    // A roll of the demo's credits, begun with a font of `lineHeight`.
    QRZCredits* Roll(int lineHeight = 16, float delay = 0.0f) {
        auto* roll = new QRZCredits(nullptr);
        Keep(roll);
        roll->mBounds = GRect(40, 100, 200, 64);
        roll->mFont = driver->AddFont("Roll", 8, lineHeight);
        // The handle is also kept in the fixture so that the drawing test can tell the title font
        // from the normal one.
        roll->mTitleFont = GFont(mTitleFont = driver->AddFont("Title", 10, lineHeight));
        roll->mTitleColor = GColor(0xFFFFC828);
        roll->mColor = 0xFFFFFFFF;
        roll->mLastCreditID = kDemoCreditsEnd;
        roll->mInitialDelay = delay;
        roll->mDelta = 1;
        roll->mFFwd = 8;
        roll->mRev = -8;
        // Begin works out the row height, the line count and the first pause from the fields
        // above, so they are set before it.
        roll->Begin();
        return roll;
    }
    static void Tick(QRZCredits* roll, int n = 1) {
        // The roll ignores timers with another id, so its own is passed.
        for (int i = 0; i < n; ++i) roll->OnTimer(roll->mTimerId);
    }

    GHandle mTitleFont = 0;
};

TEST_F(Credits, TheOptionsCreditsPageRollsTheDemosCredits) {
    GUI* page = Keep(GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("Credits"), GUIStr("GWidget"), nullptr));
    ASSERT_NE(page, nullptr);
    GUI* found = page->FindChild("<credits>");
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->IsKindOf("QRZCredits"));
    const auto* roll = static_cast<QRZCredits*>(found);
    EXPECT_EQ(roll->mLastCreditID, kDemoCreditsEnd);
    EXPECT_EQ(roll->mDelta, 1);
    EXPECT_EQ(roll->mFFwd, 8);
    EXPECT_EQ(roll->mRev, -8);
    EXPECT_FLOAT_EQ(roll->mInitialDelay, 1.0f);
    EXPECT_EQ(uint32_t(roll->mTitleColor), 0xFFFFC828u);
    EXPECT_NE(roll->mTitleFont.GetHandle(), 0u);
    EXPECT_NE(roll->mTitleFont.GetHandle(), roll->GetFont());
    EXPECT_EQ(roll->GetCreditId(0), 2081u);
    EXPECT_TRUE(QRZCredits::IsTitleLine(2081));
    EXPECT_FALSE(QRZCredits::IsTitleLine(2083));
    // The last credit's id is exclusive. Index 0 is id 2081, so the 17 lines run to index 16 (id
    // 2097), and index 17 gives 0, as does a negative one.
    EXPECT_EQ(roll->GetCreditId(kDemoCreditsEnd - 2081), 0u);
    EXPECT_EQ(roll->GetCreditId(-1), 0u);
}

TEST_F(Credits, AWrittenRollReadsBackItsLastCredit) {
    QRZCredits* roll = Roll();
    roll->mInitialDelay = 2.5f;
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("roll.QRZCredits");
        roll->WriteProperties(&store);
    }
    const std::string text = scratch.read("out.gui");
    // The roll writes its last credit as a number under mLastCredit, while the layout further down
    // gives a text key under mLastCreditID; ReadProperties takes both.
    EXPECT_NE(text.find("QRZCredits.mLastCredit=2098"), std::string::npos) << text;
    EXPECT_NE(text.find("QRZCredits.mInitialDelay=2.50"), std::string::npos) << text;
    EXPECT_NE(text.find("QRZCredits.mRev=-8"), std::string::npos) << text;
    QRZCredits back(nullptr);
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("roll.QRZCredits");
        back.ReadProperties(&store);
    }
    EXPECT_EQ(back.mLastCreditID, kDemoCreditsEnd);
    EXPECT_EQ(back.mRev, -8);
    EXPECT_FLOAT_EQ(back.mInitialDelay, 2.5f);

    // A key name the texts do not know ends the credits at once.
    ASSERT_TRUE(scratch.write("bad.gui", "[roll.QRZCredits]\r\nQRZCredits.mLastCreditID=kTxtNoSuchKey\r\n"));
    QRZCredits unknown(nullptr);
    unknown.mLastCreditID = 77;
    {
        GPropertyStore store(GUIStr("bad.gui"));
        store.SelectSection("roll.QRZCredits");
        unknown.ReadProperties(&store);
    }
    EXPECT_EQ(unknown.mLastCreditID, 0);
}

TEST_F(Credits, RowsAreALineAndAThirdApart) {
    // The row is the line height times 4 / 3, rounded down: 16 gives 64 / 3 = 21, and 1 stays 1. A
    // zero line height gives a zero row height, which drawing has to cope with.
    struct Case {
        int lineHeight, row;
    } const cases[] = {{12, 16}, {16, 21}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineHeight);
        QRZCredits* roll = Roll(c.lineHeight);
        EXPECT_EQ(roll->mLineHeight, c.lineHeight);
        EXPECT_EQ(roll->mRowHeight, c.row);
        EXPECT_EQ(roll->mLineCount, kDemoCreditsEnd - 2081);
    }
}

TEST_F(Credits, TheRollWaitsThenScrollsAtTheChosenSpeed) {
    QRZCredits* roll = Roll(12, 0.05f);
    EXPECT_FLOAT_EQ(roll->mPause, 0.05f);
    // Both ticks are used up by the wait, and the pause ends on exactly 0 instead of passing below
    // it.
    Tick(roll, 2);
    EXPECT_EQ(roll->mScroll, 0) << "still waiting";
    EXPECT_EQ(roll->mPause, 0.0f);
    Tick(roll, 3);
    EXPECT_EQ(roll->mScroll, 3) << "speed 1 from the start";
    roll->OnTimer(roll->mTimerId + 1000);
    EXPECT_EQ(roll->mScroll, 3) << "another timer moves nothing";

    struct Step {
        void (QRZCredits::*op)();
        int ticks;
        int scroll;
    } const steps[] = {
        {&QRZCredits::FastForward, 2, 19},
        {&QRZCredits::Rewind, 1, 11},
        {&QRZCredits::Rewind, 5, 0},  // stops at the first line
        {&QRZCredits::RestoreSpeed, 4, 4},
    };
    // The scroll carries over from step to step: 3 + 2 * 8 = 19, 19 - 8 = 11, 11 - 5 * 8 stops at
    // 0, then 4 ticks at speed 1 give 4.
    for (const Step& s : steps) {
        (roll->*s.op)();
        Tick(roll, s.ticks);
        EXPECT_EQ(roll->mScroll, s.scroll);
    }
    roll->SetPause(0.1f);
    Tick(roll, 2);
    EXPECT_EQ(roll->mScroll, 4);
    EXPECT_EQ(roll->GetFirstVisibleLine(), 0);
    // The extra row covers the line cut by the view's lower edge when the scroll lies between two
    // rows.
    EXPECT_EQ(roll->GetLastVisibleLine(), 0 + 64 / 16 + 1);
}

TEST_F(Credits, AfterTheLastLineTheRollStartsAgainFromBelow) {
    QRZCredits* roll = Roll(12);
    const int lines = kDemoCreditsEnd - 2081;
    roll->mScroll = lines * 16 + 15;
    roll->OnIdle(1);
    EXPECT_EQ(roll->mScroll, lines * 16 + 15) << "the last line is still in view";
    // With 17 lines the restart comes at 18 * 16 = 288, one unit past the 287 tried above. OnIdle
    // does it and sets the scroll to -80: the first line then begins one row below the 64-unit
    // view and rolls in from there.
    roll->mScroll = (lines + 1) * 16;
    roll->OnIdle(1);
    EXPECT_EQ(roll->mScroll, -(16 * (64 / 16 + 1)));
    Tick(roll);
    EXPECT_EQ(roll->mScroll, -79);
}

TEST_F(Credits, HoldingTheMouseStopsTheRollAndLettingGoResumesIt) {
    Probe* screen = Screen();
    auto* roll = new QRZCredits(screen);
    roll->mBounds = GRect(0, 0, 200, 64);
    roll->mFont = driver->AddFont("Roll", 8, 12);
    roll->mLastCreditID = kDemoCreditsEnd;
    roll->Begin();
    roll->mScroll = 10;
    roll->OnMouseIdle(1, 0);
    EXPECT_FALSE(roll->HasCapture()) << "no button held";
    EXPECT_EQ(roll->mPause, 0.0f);

    roll->OnMouseIdle(1, GINPUT_BUTTON0);
    EXPECT_TRUE(roll->HasCapture());
    Tick(roll, 3);
    EXPECT_EQ(roll->mScroll, 10) << "held";
    struct Drag {
        int dy;
        int scroll;
    } const drags[] = {{5, 15}, {-3, 12}, {-40, 0}, {7, 7}};
    // Each move adds its own dy to the scroll, which stops at 0: 10 + 5 = 15, 15 - 3 = 12, 12 - 40
    // gives 0, 0 + 7 = 7. It also leaves a pause of 1, which must not outlast the drag.
    for (const Drag& d : drags) {
        roll->OnMouseMove(GPoint(2, d.dy), GINPUT_BUTTON0);
        EXPECT_EQ(roll->mScroll, d.scroll) << d.dy;
        EXPECT_EQ(roll->mPause, 1.0f);
    }
    // Letting go clears the pause left by the last move; otherwise the next tick would be spent
    // waiting and the scroll would stay at 7.
    roll->OnMouseUp(0, 0);
    EXPECT_FALSE(roll->HasCapture());
    Tick(roll);
    EXPECT_EQ(roll->mScroll, 8) << "scrolling resumes at once";
    roll->OnMouseMove(GPoint(0, 30), 0);
    EXPECT_EQ(roll->mScroll, 8) << "a move without the capture drags nothing";

    // The wheel moves a row at a time, never above the first line.
    EXPECT_EQ(roll->SendEvent(WEVENT_VSCROLL, 1, 0), 1);
    // One row of 16 down from 8. The two events back lead to 8 and then towards -8, so the second
    // stops at 0.
    EXPECT_EQ(roll->mScroll, 24);
    roll->SendEvent(WEVENT_VSCROLL, 0, 0);
    roll->SendEvent(WEVENT_VSCROLL, 0, 0);
    EXPECT_EQ(roll->mScroll, 0);
}

TEST_F(Credits, AFrameDrawsTheVisibleLinesCentredWithTitlesInTheirOwnStyle) {
    QRZCredits* roll = Roll(12);
    roll->mScroll = 20;  // line 1 from 4 units above the top
    driver->Clear();
    driver->RenderTree(roll);
    struct Line {
        std::string text;
        int y;
        bool title;
    };
    std::vector<Line> drawn;
    for (const auto& call : driver->calls) {
        if (call.op != "DrawText") continue;
        EXPECT_EQ(call.rect.x + call.rect.width / 2, 40 + 100) << call.text << " is centred";
        EXPECT_EQ(call.clip.x, 0);
        EXPECT_EQ(call.clip.width, 640) << "the clip spans the view's width";
        EXPECT_EQ(call.clip.y, 100);
        EXPECT_EQ(call.clip.height, 64);
        const bool title = call.colors[0] == 0xFFFFC828u;
        EXPECT_EQ(call.font, title ? mTitleFont : roll->mNormalFont) << call.text;
        drawn.push_back({call.text, call.rect.y, title});
    }
    // Lines 1 .. 1 + 64 / 16 + 1 of the demo's credits.
    const std::vector<Line> expected = {
        {"Demo edition", 96, true},          {"Every file made by the game's own tools", 112, false},
        {"Design", 128, true},               {"The QRZ team", 144, false},
        {"Programming", 160, true},          {"Driving and pursuits", 176, false},
    };
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].text, expected[i].text);
        EXPECT_EQ(drawn[i].y, expected[i].y) << drawn[i].text;
        EXPECT_EQ(drawn[i].title, expected[i].title) << drawn[i].text;
    }

    // Coming from below: nothing above the first line is drawn.
    roll->mScroll = -40;
    driver->Clear();
    driver->RenderTree(roll);
    ASSERT_GE(driver->Count("DrawText"), 1);
    const auto* first = driver->FindText("QRZ");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rect.y, 140);
    EXPECT_EQ(driver->Count("DrawText"), 4) << "lines 0 to 3, the clip keeps what falls below";
    EXPECT_EQ(driver->calls.back().rect.y, 188);

    // Without rows nothing is drawn.
    roll->mRowHeight = 0;
    driver->Clear();
    driver->RenderTree(roll);
    EXPECT_EQ(driver->Count("DrawText"), 0);
}

}  // namespace
