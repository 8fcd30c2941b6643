// The message ticker and the flashing text: the ticker's limit and front
// additions, its step and gap, held messages that scroll again, the pause
// and fade, blinking, and the reports of layouts that give no capacity or
// speed; the flash's length, its ghosts and hiding when done.
#include <string>
#include <vector>

#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class Tickers : public FrontEndWidgetTest {
protected:
    // A begun ticker 400 x 20 on a screen; the Body font is 8 pixels a character.
    MTicker* Ticker(float speed, int spacing, int maxMessages = 10) {
        auto* t = static_cast<MTicker*>(GUI_CreateClass("MTicker", Screen()));
        t->mBounds = GRect(0, 0, 400, 20);
        t->mSpeed = speed;
        t->mSpacing = spacing;
        t->mMaxMessages = maxMessages;
        // Capacity, speed and spacing are set first, so the ticker starts with them; a ticker
        // begun without them is reported, as a later test checks.
        t->Begin();
        return t;
    }
    // One idle pass of a tick with a timer period's budget.
    static void Pass(MTicker* t, uint32_t ticks = 4) {
        t->OnTimer(t->GetTimerId());
        t->OnIdle(ticks);
    }
};

// AddMessage answers with the new message's id, or 0 when it is refused. With a limit of 2, "a"
// and "b" fill the ticker, the held message between them is not counted, and "c" is the first one
// refused.
TEST_F(Tickers, TheLimitRefusesMessagesUnlessAddedAtTheFront) {
    MTicker* t = Ticker(1.0f, 60, 2);
    EXPECT_NE(t->AddMessage(GUIStr("a"), 0, 0xFFFFFFFF, 0, 10.0f, 0), 0u);
    const uint32_t held = t->AddMessage(GUIStr("held"), MTF_HELD, 0xFFFFFFFF, 0, 10.0f, 0);
    EXPECT_NE(held, 0u);
    EXPECT_NE(t->AddMessage(GUIStr("b"), 0, 0xFFFFFFFF, 0, 10.0f, 0), 0u) << "held ones do not count";
    EXPECT_EQ(t->AddMessage(GUIStr("c"), 0, 0xFFFFFFFF, 0, 10.0f, 0), 0u);
    // The last argument of 1 puts the message at the front of the waiting list, and the full
    // ticker takes it all the same.
    const uint32_t front = t->AddMessage(GUIStr("d"), 0, 0xFFFFFFFF, 0, 10.0f, 1);
    EXPECT_NE(front, 0u);
    EXPECT_EQ(t->Waiting().front()->mId, front);
    EXPECT_EQ(t->HasMessage(held), 1);
    // Releasing only clears the flag. The message stays in the ticker, which is why it can be
    // looked up and read on the next line.
    t->ReleaseMessage(held);
    EXPECT_EQ(t->FindMessage(held)->mFlags & MTF_HELD, 0u);
    t->Clear();
    EXPECT_EQ(t->HasMessage(front), 0);
    EXPECT_TRUE(t->Waiting().empty());
}

TEST_F(Tickers, MessagesMoveAtMostHalfTheSpeedAPassAndKeepTheirGap) {
    MTicker* t = Ticker(4.0f, 60);
    t->AddMessage(GUIStr("first"), 0, 0xFFFFFFFF, 0, 100.0f, 0);
    t->AddMessage(GUIStr("second"), 0, 0xFFFFFFFF, 0, 100.0f, 0);
    Pass(t);
    ASSERT_EQ(t->Shown().size(), 1u);
    const MTickerMessage* first = t->Shown().front();
    // Five characters at 8 pixels each.
    EXPECT_EQ(first->mTextWidth, 40);
    int last = first->mX;
    // A pass moves the text by at most 2 pixels, half the speed of 4. Sixty passes therefore allow
    // up to 120 pixels, and the second message is due when the first is at about 100. The bound
    // also ends the loop if it does not come.
    for (int i = 0; i < 60 && t->Shown().size() == 1; ++i) {
        Pass(t);
        EXPECT_LE(first->mX - last, 2);
        last = first->mX;
    }
    ASSERT_EQ(t->Shown().size(), 2u);
    // The second starts when the gap behind the first reaches 60 pixels.
    EXPECT_GE(first->mX, 40 + 60);
    // mX is the leading edge, so the tail is 40 pixels behind it and the gap of 60 is complete at
    // 100. The last step may overshoot by its full 2 pixels.
    EXPECT_LE(first->mX, 40 + 62);
}

TEST_F(Tickers, HeldMessagesScrollAgainAndLeaveWithClear) {
    MTicker* t = Ticker(40.0f, 0);
    // A time of 0.01 is used up long before the text has crossed the strip, so only the hold can
    // bring it back.
    const uint32_t id = t->AddMessage(GUIStr("ab"), MTF_HELD, 0xFFFFFFFF, 0, 0.01f, 0);
    bool cameBack = false;
    for (int i = 0; i < 100; ++i) {
        Pass(t);
        // Noted inside the loop, because the message may already be scrolling again when the loop
        // ends.
        if (!t->Waiting().empty()) cameBack = true;
    }
    EXPECT_TRUE(cameBack) << "it went back to wait for another turn";
    EXPECT_EQ(t->HasMessage(id), 1);
    // Without the hold it leaves for good once off the strip.
    const uint32_t once = t->AddMessage(GUIStr("x"), 0, 0xFFFFFFFF, 0, 100.0f, 0);
    // Once released, the first message has neither a hold nor time left and goes. The one added
    // with a time of 100 is still there after the same 200 passes.
    t->ReleaseMessage(id);
    for (int i = 0; i < 200; ++i) Pass(t);
    EXPECT_EQ(t->HasMessage(id), 0);
    EXPECT_EQ(t->HasMessage(once), 1);
    t->Clear();
    EXPECT_EQ(t->HasMessage(once), 0);
}

TEST_F(Tickers, AFadingMessagePausesAtTheCentreAndTheNextWaits) {
    MTicker* t = Ticker(40.0f, 0);
    const uint32_t fade = t->AddMessage(GUIStr("fade"), MTF_FADEOUT, 0xFFFFFFFF, 0, 100.0f, 0);
    t->AddMessage(GUIStr("next"), 0, 0xFFFFFFFF, 0, 100.0f, 0);
    // At speed 40 a pass moves up to 20 pixels. "fade" is 32 pixels wide, so its middle is at the
    // strip's centre, 200, when mX is 216; that takes about 11 passes, and the rest show that it
    // stays there.
    for (int i = 0; i < 20; ++i) Pass(t);
    MTickerMessage* m = t->FindMessage(fade);
    ASSERT_NE(m, nullptr);
    const int stoppedAt = m->mX;
    EXPECT_GE(stoppedAt - m->mTextWidth / 2, 200);
    EXPECT_EQ(t->Shown().size(), 1u);
    // Five seconds (600 ticks at 120 a second) of pause, then the fade.
    auto shown = [&] { return !t->Shown().empty() && t->Shown().front()->mId == fade; };
    int passes = 0;
    while (shown() && passes < 200) {
        Pass(t);
        ++passes;
        // Asked again after the pass, since the pass that ends the fade takes the message off the
        // strip and its position no longer matters.
        if (shown()) EXPECT_EQ(m->mX, stoppedAt);
    }
    EXPECT_GE(passes, 30);
    EXPECT_LT(passes, 50) << "faded out where it stopped";
    // Its time is not up: it waits for another turn behind the next one.
    EXPECT_EQ(t->HasMessage(fade), 1);
    Pass(t);
    ASSERT_EQ(t->Shown().size(), 1u);
    EXPECT_TRUE(t->Shown().front()->mText.EqualsText("next"));
}

TEST_F(Tickers, BlinkingMessagesHideInTheFirstHalfOfEachSecond) {
    MTicker* t = Ticker(1.0f, 0);
    t->AddMessage(GUIStr("blink"), MTF_BLINK, 0xFFFFFFFF, 0, 100.0f, 0);
    // The message has to leave the waiting list and be on the strip before there is anything to
    // draw.
    Pass(t);
    auto drawn = [&] {
        driver->calls.clear();
        driver->RenderTree(t->GetRoot());
        for (const auto& c : driver->calls)
            if (c.op == "DrawText" && c.text == "blink") return true;
        return false;
    };
    // At 120 ticks a second 1200 leaves a remainder of 0, in the hidden half, and 1260 leaves 60,
    // where the visible half starts. No pass runs between the two draws, so the blink depends on
    // the clock at drawing time.
    ManualClock::Tick() = 1200;  // 10 seconds and 0 ticks
    EXPECT_FALSE(drawn());
    ManualClock::Tick() = 1260;  // the second half
    EXPECT_TRUE(drawn());
}

TEST_F(Tickers, ALayoutWithoutCapacityOrSpeedIsReportedOnce) {
    warnings.clear();
    MTicker* t = Ticker(0.0f, 60, 0);
    // A second begin must not report again. The count of 1 below covers both begins, both missing
    // values and the two additions.
    t->End();
    t->Begin();
    // With a capacity of 0 even the first ordinary message is refused, while one added at the
    // front still gets in.
    EXPECT_EQ(t->AddMessage(GUIStr("x"), 0, 0xFFFFFFFF, 0, 1.0f, 0), 0u);
    EXPECT_NE(t->AddMessage(GUIStr("y"), 0, 0xFFFFFFFF, 0, 1.0f, 1), 0u);
    int reports = 0;
    for (const std::string& line : warnings.take()) reports += line.find("MTicker") != std::string::npos;
    EXPECT_EQ(reports, 1);

    auto* f = static_cast<FlashText*>(GUI_CreateClass("FlashText", Screen()));
    f->mSpeed = 0.0f;
    // With no speed the phase stays at 0 and the flash does not end. Three rounds show that the
    // report is made once and not on each tick.
    for (int i = 0; i < 3; ++i) {
        f->Flash();
        f->OnTimer(f->GetTimerId());
    }
    EXPECT_TRUE(f->IsFlashing());
    EXPECT_FLOAT_EQ(f->GetPhase(), 0.0f);
    reports = 0;
    for (const std::string& line : warnings.take()) reports += line.find("FlashText") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST_F(Tickers, AFlashGrowsGhostsForItsLengthAndCanHideWhenDone) {
    auto* f = static_cast<FlashText*>(GUI_CreateClass("FlashText", Screen()));
    f->mBounds = GRect(0, 0, 100, 20);
    f->SetText(GUIStr("7"));
    f->mColor = 0xFF000000;
    f->mDestColor = 0xFFFFFFFF;
    f->mFlashStyle = FTS_FLASHHIDEWHENDONE;
    f->Begin();
    // The answer tells whether a flash was already running: 0 when this call started it, 1 when it
    // was left alone.
    EXPECT_EQ(f->Flash(), 0);
    EXPECT_EQ(f->Flash(), 1) << "a second flash changes nothing";
    // Twenty-five ticks reach half the phase, so a tick adds 0.02 and the whole flash takes about
    // 50.
    for (int i = 0; i < 25; ++i) f->OnTimer(f->GetTimerId());
    EXPECT_NEAR(f->GetPhase(), 0.5f, 1e-4f);
    driver->calls.clear();
    driver->RenderTree(f->GetRoot());
    std::vector<uint32_t> colours;
    for (const auto& c : driver->calls)
        if (c.op == "DrawText") colours.push_back(c.colors[0]);
    // Two ghosts and the text itself. The ghosts are drawn first, blended by 0.5 and 0.25, and the
    // text comes last in its plain colour, so it lies on top.
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], FlashText_Blend(0xFF000000, 0xFFFFFFFF, 0.5f));
    EXPECT_EQ(colours[1], FlashText_Blend(0xFF000000, 0xFFFFFFFF, 0.25f));
    EXPECT_EQ(colours[2], 0xFF000000u);
    // Half of 255 is 127.5, which is cut to 0x7F and not rounded up. The alpha is 0xFF in both
    // colours and stays so.
    EXPECT_EQ(FlashText_Blend(0xFF000000, 0xFFFFFFFF, 0.5f), 0xFF7F7F7Fu);
    int ticks = 25;
    while (f->IsFlashing() && ticks < 100) f->OnTimer(f->GetTimerId()), ++ticks;
    // Fifty ticks complete the phase; one more is allowed for rounding in the added fractions.
    EXPECT_LE(ticks, 51);
    EXPECT_FALSE(f->mStyle & GS_HIDE) << "the tick that ends the flash";
    // Hiding takes one further tick after the flash has ended, so a caller sees the text once more
    // without a flash.
    f->OnTimer(f->GetTimerId());
    EXPECT_TRUE(f->mStyle & GS_HIDE);
}

}  // namespace
