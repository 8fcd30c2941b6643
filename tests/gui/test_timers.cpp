// Toolkit timers on a hand-stepped clock (120 ticks per second): ids, the
// first expiry one period after the first update, catch-up after a pause,
// restarts, period changes, delivery, and timers of destroyed widgets.
#include <gtest/gtest.h>

#include <vector>

#include "ScriptedInput.h"
#include "TestHeap.h"
#include "gui/GManager.h"
#include "gui/GTimer.h"
#include "gui/GTimerTestSeam.h"
#include "gui/GToolkit.h"
#include "gui/GWidget.h"
#include "nixa/memory.h"

namespace {

const GUIHostCallbacks kTimersHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

class TimerWidget : public GWidget {
public:
    explicit TimerWidget(GUI* parent) : GWidget(parent) {}
    void OnTimer(uint32_t timerId) override { fired.push_back(timerId); }
    std::vector<uint32_t> fired;
};

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        // 1200 ticks = 10 s: half seconds are exact in single precision.
        ManualClock::Install(1200, 120);
        ASSERT_EQ(GUI_Init(&kTimersHost, 2 << 20, nullptr, GUI_VERSION), 0);
        widget = new TimerWidget(nullptr);
        ASSERT_NE(widget, nullptr);
        widget->Begin();
        GUI_DispatchMessages();
    }
    void TearDown() override {
        GUI_DestroyWidget(widget);
        EXPECT_EQ(GUI_Shutdown(), 0) << "blocks left on the toolkit heap";
        ManualClock::Uninstall();
    }

    // One timer update; the timer events it posted for the widget, taken
    // out of the queue.
    std::vector<uint32_t> Update() {
        GUI_UpdateTimers();
        std::vector<uint32_t> posted;
        int event = 0;
        GParam a = 0, b = 0;
        while (widget->PeekMessage(&event, &a, &b, GEVENT_TIMER, GEVENT_TIMER, 1)) posted.push_back(uint32_t(a));
        return posted;
    }
    using Ids = std::vector<uint32_t>;

    TimerWidget* widget = nullptr;
};

TEST_F(Timers, IdsStepByFourAndBadRequestsGetNone) {
    EXPECT_EQ(GUI_SetTimer(widget->mId, 1.0f), 4u);
    EXPECT_EQ(GUI_SetTimer(widget->mId, 0.0f), 8u);  // period 0 still makes a timer
    EXPECT_EQ(GUI_SetTimer(0, 1.0f), 0u);
    EXPECT_EQ(GUI_SetTimer(widget->mId, -0.5f), 0u);
    EXPECT_EQ(GUI_SetTimer(widget->mId, 2.0f), 12u);
    EXPECT_EQ(GUI_GetTimerCount(), 3u);
    GUI_KillTimer(8);
    GUI_KillTimer(0);
    GUI_KillTimer(99);
    EXPECT_EQ(GUI_GetTimerCount(), 2u);
    EXPECT_EQ(GUI_FindTimer(8), nullptr);
    EXPECT_EQ(GUI_SetTimer(widget->mId, 1.0f), 16u);  // ids are never reused
}

TEST_F(Timers, FirstExpiryComesOnePeriodAfterTheFirstUpdate) {
    const uint32_t id = GUI_SetTimer(widget->mId, 0.5f);
    ManualClock::Advance(30);
    EXPECT_EQ(Update(), Ids{});  // starts the timer at this moment
    ManualClock::Advance(59);
    EXPECT_EQ(Update(), Ids{});
    ManualClock::Advance(1);
    EXPECT_EQ(Update(), Ids{id});
    EXPECT_EQ(Update(), Ids{});  // at most once per period
    ManualClock::Advance(60);
    EXPECT_EQ(Update(), Ids{id});
}

TEST_F(Timers, ASlowPassCatchesUpOneExpiryPerPass) {
    const uint32_t id = GUI_SetTimer(widget->mId, 0.5f);
    Update();
    ManualClock::Advance(60);
    EXPECT_EQ(Update(), Ids{id});
    ManualClock::Advance(240);  // a two-second pause
    for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(Update(), Ids{id}) << "pass " << pass;
    EXPECT_EQ(Update(), Ids{});
}

TEST_F(Timers, RestartAndResetMoveTheNextExpiry) {
    const uint32_t a = GUI_SetTimer(widget->mId, 0.5f);
    const uint32_t b = GUI_SetTimer(widget->mId, 1.0f);
    Update();
    ManualClock::Advance(600);
    GUI_RestartTimer(0);
    EXPECT_EQ(Update(), Ids{});  // every timer starts afresh: none fires
    ManualClock::Advance(60);
    EXPECT_EQ(Update(), Ids{a});
    GUI_ResetTimer(b);
    EXPECT_EQ(Update(), Ids{b});  // due at once
    GUI_RestartTimer(a);
    ManualClock::Advance(60);
    EXPECT_EQ(Update(), Ids{});  // a restarted; b not due
}

TEST_F(Timers, PeriodZeroNeverFiresUntilRaised) {
    const uint32_t id = GUI_SetTimer(widget->mId, 0.0f);
    Update();
    ManualClock::Advance(1200);
    EXPECT_EQ(Update(), Ids{});
    GUI_SetTimerPeriod(id, -1.0f);  // ignored
    ASSERT_NE(GUI_FindTimer(id), nullptr);
    EXPECT_EQ(GUI_FindTimer(id)->mPeriod, 0.0f);
    GUI_SetTimerPeriod(id, 0.5f);
    EXPECT_EQ(Update(), Ids{});  // starts now
    ManualClock::Advance(60);
    EXPECT_EQ(Update(), Ids{id});
}

TEST_F(Timers, DeliveryReachesOnTimerOnlyWhileBegun) {
    const uint32_t id = GUI_SetTimer(widget->mId, 0.5f);
    GUI_DispatchMessages();  // starts the timer
    ManualClock::Advance(60);
    GUI_DispatchMessages();  // posts
    GUI_DispatchMessages();  // delivers
    EXPECT_EQ(widget->fired, Ids{id});
    widget->End();
    ManualClock::Advance(60);
    GUI_DispatchMessages();
    GUI_DispatchMessages();
    EXPECT_EQ(widget->fired, Ids{id});
}

TEST_F(Timers, ATimerStopsWithItsWidget) {
    TimerWidget* child = new TimerWidget(widget);
    child->Begin();
    const uint32_t own = GUI_SetTimer(child->mId, 0.5f);
    const uint32_t kept = GUI_SetTimer(widget->mId, 0.5f);
    GUI_DestroyWidget(child);
    EXPECT_EQ(GUI_FindTimer(own), nullptr);
    ASSERT_NE(GUI_FindTimer(kept), nullptr);

    // A timer for an id that names no widget at all goes at the next update
    // without posting anything.
    const uint32_t orphan = GUI_SetTimer(widget->mId + 1000, 0.5f);
    ASSERT_NE(orphan, 0u);
    Update();
    ManualClock::Advance(60);
    EXPECT_EQ(Update(), Ids{kept});
    EXPECT_EQ(GUI_FindTimer(orphan), nullptr);
    int event = 0;
    GParam a = 0, b = 0;
    EXPECT_EQ(GUI_GetManager()->PeekMessage(widget->mId + 1000, &event, &a, &b, 0, 1000, 0), 0);
}

TEST_F(Timers, ShutdownDeletesEveryTimer) {
    GUI_SetTimer(widget->mId, 0.5f);
    GUI_SetTimer(widget->mId, 1.5f);
    GUI_DestroyWidget(widget);
    widget = nullptr;
    GUI_SetTimer(12345, 1.0f);
    EXPECT_EQ(GUI_GetTimerCount(), 1u);
    ASSERT_EQ(GUI_Shutdown(), 0);
    EXPECT_EQ(GUI_GetTimerCount(), 0u);
    EXPECT_EQ(GUI_SetTimer(1, 1.0f), 0u);  // no timers before the toolkit starts
    ASSERT_EQ(GUI_Init(&kTimersHost, 2 << 20, nullptr, GUI_VERSION), 0);
    EXPECT_EQ(GUI_SetTimer(1, 1.0f), 4u);  // the counter starts again
    GUI_KillTimer(4);
}

}  // namespace
