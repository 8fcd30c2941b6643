// The display driver's base: the current-driver pointer, the clip and widget
// rectangle stacks with their depth limit, the clipped-out test and
// GUI_Render's results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingDriver.h"
#include "TestHeap.h"
#include "gui/GDisplayDriver.h"
#include "gui/GDisplayDriverTestSeam.h"
#include "gui/GUI.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

// All five callbacks are null, so SetUp's expected 0 also shows that GUI_Init accepts a host that
// supplies none of them.
const GUIHostCallbacks kDisplaydriverHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// The current driver is state shared by the whole toolkit, so TearDown insists it is null before
// shutting down. A driver that is a local of the test body is gone by then, and destroying the
// current driver clears the pointer; one left on the heap and still current would fail here.
class DisplayDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kDisplaydriverHost, 1 << 20, nullptr, GUI_VERSION), 0);
    }
    void TearDown() override {
        EXPECT_EQ(GUI_GetDisplayDriver(), nullptr) << "a test left its driver current";
        EXPECT_EQ(GUI_Shutdown(), 0);
    }
    // GoogleTest builds a new fixture for each test and its members before SetUp, so the counts
    // checked below start from zero and cover whatever reaches the console from GUI_Init on.
    testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE};
};

GRect R(int x, int y, int w, int h) { return GRect(x, y, w, h); }

TEST_F(DisplayDriver, EmptyStacksReadAsTheViewSpace) {
    RecordingDriver d;
    EXPECT_EQ(d.GetClipRect(), GUI_ViewSpaceRect());
    EXPECT_EQ(d.GetWidgetRect(), GUI_ViewSpaceRect());
    EXPECT_EQ(d.IsClippedOut(), 0) << "the view space against itself";
    EXPECT_EQ(d.AreRectStacksEmpty(), 1);

    // The reads follow the view space rather than a copy taken earlier.
    GRect saved = GUI_ViewSpaceRect();
    // GUI_ViewSpaceRect gives a reference, so this assignment changes the rectangle that every
    // driver with empty stacks reads. It belongs to no driver, hence the saved copy and the
    // restore at the end.
    GUI_ViewSpaceRect() = R(0, 0, 800, 600);
    EXPECT_EQ(d.GetClipRect(), R(0, 0, 800, 600));
    EXPECT_EQ(d.GetWidgetRect(), R(0, 0, 800, 600));
    GUI_ViewSpaceRect() = saved;
}

TEST_F(DisplayDriver, StacksAreLastInFirstOutAndIndependent) {
    RecordingDriver d;
    EXPECT_EQ(d.PushClipRect(R(1, 2, 3, 4)), 1);
    EXPECT_EQ(d.PushClipRect(R(5, 6, 7, 8)), 1);
    EXPECT_EQ(d.PushWidgetRect(R(9, 9, 9, 9)), 1);
    EXPECT_EQ(d.GetClipRect(), R(5, 6, 7, 8));
    EXPECT_EQ(d.GetWidgetRect(), R(9, 9, 9, 9));
    EXPECT_EQ(d.AreRectStacksEmpty(), 0);

    // A pop answers the depth that is left, not a success flag: two rectangles were pushed, so the
    // first pop gives 1.
    EXPECT_EQ(d.PopClipRect(), 1);
    EXPECT_EQ(d.GetClipRect(), R(1, 2, 3, 4));
    EXPECT_EQ(d.GetWidgetRect(), R(9, 9, 9, 9)) << "the widget stack is untouched";
    // This 0 means the stack has just become empty. Popping an already empty stack gives 0 as
    // well, so the result alone cannot tell the two apart.
    EXPECT_EQ(d.PopWidgetRect(), 0);
    EXPECT_EQ(d.GetWidgetRect(), GUI_ViewSpaceRect());
    EXPECT_EQ(d.PopWidgetRect(), 0) << "popping an empty stack does nothing";
    EXPECT_EQ(d.AreRectStacksEmpty(), 0);

    d.PushWidgetRect(R(0, 0, 1, 1));
    // One rectangle lies on each stack here, R(1, 2, 3, 4) on the clip side and the one just
    // pushed on the widget side; the reset has to drop both.
    EXPECT_EQ(d.ResetRectStacks(), 0);
    EXPECT_EQ(d.AreRectStacksEmpty(), 1);
    EXPECT_EQ(d.GetClipRect(), GUI_ViewSpaceRect());
}

TEST_F(DisplayDriver, PushesBeyondThirtyTwoAreRefusedAndReportedOnce) {
    RecordingDriver d;
    // Both stacks must obey the same rules, so member pointers let one loop run the same checks on
    // each.
    struct Stack {
        int (GDisplayDriver::*push)(const GRect&);
        int (GDisplayDriver::*pop)();
        GRect (*top)(GDisplayDriver&);
    } stacks[] = {
        {&GDisplayDriver::PushClipRect, &GDisplayDriver::PopClipRect,
         [](GDisplayDriver& g) { return g.GetClipRect(); }},
        {&GDisplayDriver::PushWidgetRect, &GDisplayDriver::PopWidgetRect,
         [](GDisplayDriver& g) { return g.GetWidgetRect(); }},
    };
    for (const Stack& s : stacks) {
        // The position differs at each level, so the rectangle read back names its level: R(31,
        // 31, 100, 100) can only be the 32nd push.
        for (int i = 0; i < 32; ++i) EXPECT_EQ((d.*s.push)(R(i, i, 100, 100)), 1) << i;
        EXPECT_EQ((d.*s.push)(R(99, 99, 1, 1)), 0) << "the 33rd level is refused";
        EXPECT_EQ(s.top(d), R(31, 31, 100, 100)) << "the refused rectangle is not stored";
        // Thirty-three pops: 31 ... 0, then 0.
        for (int i = 31; i >= 0; --i) EXPECT_EQ((d.*s.pop)(), i);
        EXPECT_EQ((d.*s.pop)(), 0);
    }
    EXPECT_EQ(d.AreRectStacksEmpty(), 1);
    // Each stack refused one push, two refusals in all, yet one alert was printed: the two stacks
    // of a driver share the "already reported" state.
    ASSERT_EQ(alerts.size(), 1u) << "one report per driver, not one per refused push";
    EXPECT_NE(alerts[0].find("32"), std::string::npos) << alerts[0];

    RecordingDriver other;
    // The 33rd push is the refused one. It raises the count from 1 to 2 because a second driver
    // reports for itself.
    for (int i = 0; i < 33; ++i) other.PushClipRect(R(0, 0, 1, 1));
    EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(DisplayDriver, ClippedOutWhenClipAndWidgetDoNotOverlap) {
    // Right and bottom edges are exclusive. A clip at 0 with width 100 covers 0 to 99, so a widget
    // starting at 100 shares nothing with it; a clip at -10 with width 20 ends at 9, where the
    // last row's widget begins.
    struct Case {
        GRect clip, widget;
        int clipped;
    } cases[] = {
        {R(0, 0, 100, 100), R(10, 10, 20, 20), 0},     // inside
        {R(0, 0, 100, 100), R(90, 90, 50, 50), 0},     // partly
        {R(0, 0, 100, 100), R(100, 0, 10, 10), 1},     // touching the right edge
        {R(0, 0, 100, 100), R(0, 100, 10, 10), 1},     // touching the bottom edge
        {R(0, 0, 100, 100), R(200, 200, 10, 10), 1},   // apart
        {R(0, 0, 100, 100), R(10, 10, 0, 10), 1},      // no width
        {R(0, 0, 100, 100), R(10, 10, 10, 0), 1},      // no height
        {R(50, 50, 0, 0), R(0, 0, 640, 480), 1},       // empty clip
        {R(-10, -10, 20, 20), R(9, 9, 5, 5), 0},       // one pixel shared
    };
    for (const Case& c : cases) {
        RecordingDriver d;
        d.PushClipRect(c.clip);
        d.PushWidgetRect(c.widget);
        EXPECT_EQ(d.IsClippedOut(), c.clipped)
            << c.widget.x << "," << c.widget.y << " " << c.widget.width << "x" << c.widget.height;
    }
    // With only a clip pushed, the widget side is the view space.
    RecordingDriver d;
    // The view space must end at or before x = 700 for this to be clipped out, and beyond (630,
    // 470) for the next clip to overlap it.
    d.PushClipRect(R(700, 0, 10, 10));
    EXPECT_EQ(d.IsClippedOut(), 1);
    d.PopClipRect();
    d.PushClipRect(R(630, 470, 100, 100));
    EXPECT_EQ(d.IsClippedOut(), 0);
}

// A driver whose clip rectangle comes from elsewhere: the test must ask
// through the virtual slot.
class FixedClipDriver : public RecordingDriver {
public:
    GRect GetClipRect() override { return GRect(0, 0, 0, 0); }
};

TEST_F(DisplayDriver, ClippedOutAsksTheOverriddenClip) {
    FixedClipDriver d;
    // Nothing was pushed, so the base class's clip would be the view space and the answer 0. Only
    // a call that reaches the override sees the empty rectangle and gives 1.
    EXPECT_EQ(d.IsClippedOut(), 1);
    EXPECT_EQ(d.Get3DInterface(), nullptr);
    d.UpdateToolTip();  // no tooltip exists: nothing drawn
    EXPECT_TRUE(d.calls.empty());
}

TEST_F(DisplayDriver, OneCurrentDriverAtATime) {
    EXPECT_EQ(GUI_GetDisplayDriver(), nullptr);
    RecordingDriver a;
    // On the heap, so that the test can destroy this driver while the other one is still alive.
    auto* b = new RecordingDriver;
    a.MakeCurrent();
    EXPECT_EQ(GUI_GetDisplayDriver(), &a);
    b->MakeCurrent();
    EXPECT_EQ(GUI_GetDisplayDriver(), b);
    a.ReleaseCurrent();
    EXPECT_EQ(GUI_GetDisplayDriver(), b) << "releasing a driver that is not current changes nothing";
    a.MakeCurrent();
    delete b;
    EXPECT_EQ(GUI_GetDisplayDriver(), &a) << "destroying a driver that is not current";
    b = new RecordingDriver;
    b->MakeCurrent();
    delete b;
    EXPECT_EQ(GUI_GetDisplayDriver(), nullptr) << "destroying the current driver clears it";
    a.MakeCurrent();
    a.ReleaseCurrent();
    EXPECT_EQ(GUI_GetDisplayDriver(), nullptr);
}

// A widget that draws its rectangle as the driver gives it.
class DriverBox : public GUI {
public:
    // The bounds are relative to the parent; the absolute place is worked out during rendering.
    DriverBox(GUI* parent, const GRect& bounds) : GUI(parent) { mBounds = bounds; }
    const char* GetClassName() const override { return "Box"; }
    void Draw(GDisplayDriver* driver) override {
        GColor c(0xFF102030);
        // Drawing the top of the widget stack puts the rectangle pushed for this widget into the
        // recorder's calls, where the tests can compare it.
        driver->DrawRect(driver->GetWidgetRect(), &c, 1);
    }
};

class TreeRecorder : public RecordingDriver {
public:
    std::vector<GUI*> roots;
    std::vector<int> lockDepths;  // the display lock's depth at each drawing
    bool drawBase = false;
    // The lock depth is sampled inside the call, since it is back to its old value once GUI_Render
    // returns. With drawBase false no widget is drawn and only the call itself is recorded.
    void RenderTree(GUI* root) override {
        roots.push_back(root);
        lockDepths.push_back(GUI_GetDisplayLockDepth());
        if (drawBase) RecordingDriver::RenderTree(root);
    }
};

TEST_F(DisplayDriver, RenderResults) {
    DriverBox* root = new DriverBox(nullptr, R(0, 0, 100, 100));
    // Neither a root nor a driver is there, and the null root is reported first.
    EXPECT_EQ(GUI_Render(nullptr), GUI_ERR_NULLARG);
    EXPECT_EQ(GUI_Render(root), GUI_ERR_NODRIVER);
    {
        // The inner scope ends the driver's life, and with it its being current, before the root
        // is destroyed.
        TreeRecorder d;
        d.MakeCurrent();
        EXPECT_EQ(GUI_Render(nullptr), GUI_ERR_NULLARG);
        EXPECT_TRUE(d.roots.empty());
        EXPECT_EQ(GUI_Render(root), GUI_OK);
        ASSERT_EQ(d.roots.size(), 1u);
        EXPECT_EQ(d.roots[0], root);
    }
    GUI_DestroyWidget(root);
}

TEST_F(DisplayDriver, RenderDrawsUnderTheDisplayLock) {
    DriverBox* root = new DriverBox(nullptr, R(0, 0, 100, 100));
    TreeRecorder d;
    d.MakeCurrent();
    EXPECT_EQ(GUI_GetDisplayLockDepth(), 0);
    ASSERT_EQ(GUI_Render(root), GUI_OK);
    ASSERT_EQ(GUI_Render(root), GUI_OK);
    // The second 1 also shows that the first render gave the lock back; otherwise the second would
    // have seen 2.
    EXPECT_EQ(d.lockDepths, (std::vector<int>{1, 1})) << "held while the driver draws";
    EXPECT_EQ(GUI_GetDisplayLockDepth(), 0) << "and given back after";
    // The lock nests: a host that holds it around its own drawing keeps it.
    GUI_LockDisplay();
    ASSERT_EQ(GUI_Render(root), GUI_OK);
    EXPECT_EQ(d.lockDepths.back(), 2);
    EXPECT_EQ(GUI_GetDisplayLockDepth(), 1);
    GUI_UnlockDisplay();
    GUI_UnlockDisplay();  // one unlock too many is harmless
    EXPECT_EQ(GUI_GetDisplayLockDepth(), 0);
    // Refused renders never take it.
    EXPECT_EQ(GUI_Render(nullptr), GUI_ERR_NULLARG);
    d.ReleaseCurrent();
    EXPECT_EQ(GUI_Render(root), GUI_ERR_NODRIVER);
    // Two plain renders and one nested render make three; the two refused ones never reached
    // RenderTree.
    EXPECT_EQ(d.lockDepths.size(), 3u);
    EXPECT_EQ(GUI_GetDisplayLockDepth(), 0);
    GUI_DestroyWidget(root);
}

TEST_F(DisplayDriver, RenderDrawsTheTreeInsideItsRectangles) {
    DriverBox* root = new DriverBox(nullptr, R(10, 20, 200, 100));
    new DriverBox(root, R(5, 5, 50, 40));
    RecordingDriver d;
    d.MakeCurrent();
    ASSERT_EQ(GUI_Render(root), GUI_OK);
    EXPECT_EQ(d.frames, 1);
    ASSERT_EQ(d.Count("DrawRect"), 2);
    // Parents are drawn before their children, so call 0 is the root and call 1 the child at 10 +
    // 5 = 15 and 20 + 5 = 25, its size unchanged.
    EXPECT_EQ(d.calls[0].rect, R(10, 20, 200, 100));
    EXPECT_EQ(d.calls[1].rect, R(15, 25, 50, 40)) << "the child is placed inside its parent";
    EXPECT_EQ(d.AreRectStacksEmpty(), 1) << "every push was popped";
    d.ReleaseCurrent();
    GUI_DestroyWidget(root);
}

TEST_F(DisplayDriver, WidgetsNestedBeyondTheStackDepthAreNotDrawn) {
    // A chain of 40 widgets, each one pixel inside its parent.
    DriverBox* root = new DriverBox(nullptr, R(0, 0, 400, 400));
    GUI* parent = root;
    // Widget i is 400 - 2i wide, two less than its parent, which leaves a border of one pixel on
    // each side.
    for (int i = 1; i < 40; ++i) parent = new DriverBox(parent, R(1, 1, 400 - 2 * i, 400 - 2 * i));
    RecordingDriver d;
    d.MakeCurrent();
    ASSERT_EQ(GUI_Render(root), GUI_OK);
    EXPECT_EQ(d.Count("DrawRect"), 32) << "levels 1-32 drawn, the rest refused";
    // Every drawn level is clipped by its parent's rectangle, nothing else.
    for (size_t i = 1; i < d.calls.size(); ++i)
        EXPECT_EQ(d.calls[i].clip, d.calls[i - 1].rect) << "level " << i;
    if (!d.calls.empty()) {
        // The last widget drawn is i = 31, the 32nd level: 31 steps of one pixel give the
        // position, 400 - 62 = 338 the size.
        EXPECT_EQ(d.calls.back().rect, R(31, 31, 338, 338));
    }
    EXPECT_EQ(d.AreRectStacksEmpty(), 1);
    EXPECT_EQ(alerts.size(), 1u);

    // The next frame draws the same, and stays quiet.
    d.Clear();
    // The same 32 draws again show that the refused levels left nothing behind on the stacks. The
    // driver still remembers its report, so the alert count stays at 1.
    ASSERT_EQ(GUI_Render(root), GUI_OK);
    EXPECT_EQ(d.Count("DrawRect"), 32);
    EXPECT_EQ(alerts.size(), 1u);
    d.ReleaseCurrent();
    GUI_DestroyWidget(root);
}

}  // namespace
