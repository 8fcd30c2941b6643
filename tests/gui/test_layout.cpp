// Layout flags and the layout pass, view space and its rounding, seconds and
// ticks, widget/screen coordinates, the drawing pass with its clipping and
// cover rectangles, and the 32-level rectangle stacks refusing deeper nesting.
#include "RecordingDriver.h"
#include "ToolkitHarness.h"

#include <cstdint>
#include <limits>

namespace {

using harness::Journal;

// Fixture for tests that build small widget trees from Probe objects and compare the rectangles,
// the draw journal and the conversions with values worked out by hand. The view space is shared
// state that several tests change and leave changed, so it has to be put back after each test.
class Layout : public ToolkitTest {
protected:
    void TearDown() override {
        // One test ends with an 800 x 600 view and another with 2000 x 480, while the placing
        // tests count on 640 x 480 at scale 1. Without this reset their expected values would
        // depend on the order in which the tests run.
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
        ToolkitTest::TearDown();
    }
    // A parent of 200 x 100 with one child of the given size and flags.
    Probe* Child(int width, int height, uint32_t style = 0) {
        // Bounds are relative to the parent, so the parent's origin (7, 9) appears in none of the
        // placing results. Each call adds a new root, which becomes the last entry of mRoots.
        Probe* parent = RootProbe("parent");
        parent->mBounds = GRect(7, 9, 200, 100);
        Probe* child = new Probe(parent, "child", style);
        child->mBounds = GRect(3, 4, width, height);
        return child;
    }
};

TEST_F(Layout, PlacingFlags) {
    // Inner flags align within the parent: right is 200 - 50 = 150, bottom 100 - 20 = 80, centres
    // (200 - 50) / 2 = 75 and (100 - 20) / 2 = 40. Outer flags put the child just beyond an edge,
    // at -50 or 200 across and -20 or 100 down. Sizing comes before placing, so a child stretched
    // to height 100 and aligned to the bottom lands at 100 - 100 = 0. The limit comes last and
    // pulls (200, 100) back to (150, 80).
    struct Case {
        const char* name;
        uint32_t flags;
        GRect expected;  // of a 50 x 20 child at (3, 4) in a 200 x 100 parent
    } cases[] = {
        {"none", 0, GRect(3, 4, 50, 20)},
        {"left", LAYOUT_LEFT, GRect(0, 4, 50, 20)},
        {"right", LAYOUT_RIGHT, GRect(150, 4, 50, 20)},
        {"left wins over right", LAYOUT_LEFT | LAYOUT_RIGHT, GRect(0, 4, 50, 20)},
        {"top", LAYOUT_TOP, GRect(3, 0, 50, 20)},
        {"bottom", LAYOUT_BOTTOM, GRect(3, 80, 50, 20)},
        {"top wins over bottom", LAYOUT_TOP | LAYOUT_BOTTOM, GRect(3, 0, 50, 20)},
        {"outer left", LAYOUT_OUTER_LEFT, GRect(-50, 4, 50, 20)},
        {"outer right", LAYOUT_OUTER_RIGHT, GRect(200, 4, 50, 20)},
        {"outer left wins", LAYOUT_OUTER_LEFT | LAYOUT_OUTER_RIGHT, GRect(-50, 4, 50, 20)},
        {"outer top", LAYOUT_OUTER_TOP, GRect(3, -20, 50, 20)},
        {"outer bottom", LAYOUT_OUTER_BOTTOM, GRect(3, 100, 50, 20)},
        {"outer overrides inner", LAYOUT_RIGHT | LAYOUT_OUTER_RIGHT, GRect(200, 4, 50, 20)},
        {"centre overrides left", LAYOUT_HCENTER | LAYOUT_LEFT, GRect(75, 4, 50, 20)},
        {"vertical centre", LAYOUT_VCENTER | LAYOUT_BOTTOM, GRect(3, 40, 50, 20)},
        {"width", LAYOUT_SIZETOW, GRect(3, 4, 200, 20)},
        {"height and bottom", LAYOUT_SIZETOH | LAYOUT_BOTTOM, GRect(3, 0, 50, 100)},
        {"size to parent only sizes", LAYOUT_SIZETOPARENT | LAYOUT_RIGHT, GRect(0, 0, 200, 100)},
        {"size to view", LAYOUT_SIZETOVIEW | LAYOUT_SIZETOPARENT, GRect(0, 0, 640, 480)},
        {"limit: already inside", LAYOUT_LIMITTOPARENT, GRect(3, 4, 50, 20)},
        {"limit: pulled back", LAYOUT_OUTER_RIGHT | LAYOUT_OUTER_BOTTOM | LAYOUT_LIMITTOPARENT, GRect(150, 80, 50, 20)},
    };
    for (const Case& c : cases) {
        // Layout() overwrites mBounds, so each case starts from a new child at (3, 4); a reused
        // one would carry over the result of the case before.
        Probe* child = Child(50, 20);
        child->Layout(c.flags);
        EXPECT_EQ(child->mBounds, c.expected) << c.name;
        // Child() left this case's parent at the back of mRoots. The entry is popped together with
        // the destruction so that mRoots keeps no pointer to a dead widget.
        GUI_DestroyWidget(mRoots.back());
        mRoots.pop_back();
    }
}

TEST_F(Layout, CentringTruncatesAndLimitingAWideWidgetEndsAtTheLeftEdge) {
    Probe* child = Child(197, 20);  // 3 narrower than the parent
    // (200 - 197) / 2 is 1.5 and is cut to 1.
    child->Layout(LAYOUT_HCENTER);
    EXPECT_EQ(child->mBounds.x, 1);
    // A widget 60 wider than its parent cannot satisfy both edges. Keeping the right edge inside
    // would need x = 200 - 260 = -60; the left edge takes precedence, so x becomes 0 and the right
    // side sticks out.
    child->mBounds = GRect(30, 4, 260, 20);
    child->Layout(LAYOUT_LIMITTOPARENT);
    EXPECT_EQ(child->mBounds.x, 0);
    // An absolute widget and a root are placed against the view.
    child->mStyle |= GS_ABSOLUTE;
    child->mBounds = GRect(0, 0, 40, 20);
    // With the absolute style the 200 x 100 parent no longer counts: 640 - 40 = 600 and 480 - 20 =
    // 460.
    child->Layout(LAYOUT_RIGHT | LAYOUT_BOTTOM);
    EXPECT_EQ(child->mBounds, GRect(600, 460, 40, 20));
    Probe* root = RootProbe("root");
    root->mBounds = GRect(0, 0, 40, 20);
    root->Layout(LAYOUT_HCENTER | LAYOUT_VCENTER);
    EXPECT_EQ(root->mBounds, GRect(300, 230, 40, 20));
    // The root keeps the rectangle from the centring above. Placing flags fall back to the view
    // when there is no parent, but this sizing flag does not.
    root->Layout(LAYOUT_SIZETOPARENT);
    EXPECT_EQ(root->mBounds, GRect(300, 230, 40, 20)) << "no parent: nothing";
}

TEST_F(Layout, TheLayoutPassPlacesAfterSizingAndLastChildrenComeLast) {
    RecordingDriver driver;
    Probe* root = RootProbe("root");
    root->mBounds = GRect(0, 0, 300, 200);
    // Sized to the parent and then placed: the pass applies the placing bits
    // in a second call after the children.
    Probe* full = new Probe(root, "full");
    // The width goes from 10 to the root's 300, the height stays 30, and the bottom alignment then
    // gives y = 200 - 30 = 170.
    full->mLayout = LAYOUT_SIZETOW | LAYOUT_BOTTOM;
    full->mBounds = GRect(0, 0, 10, 30);
    // Placed against a sibling-sized parent that is shrunk to its children.
    Probe* box = new Probe(root, "box");
    // The box gets no bounds of its own here; its size can only come from its children. Centring
    // must therefore wait until the shrink is done: (300 - 60) / 2 = 120. No vertical placing flag
    // is set, so y stays at 20, the top of the children's union.
    box->mLayout = LAYOUT_SHRINKTOFIT | LAYOUT_HCENTER;
    Probe* c1 = new Probe(box, "c1");
    c1->mBounds = GRect(10, 20, 40, 10);
    Probe* c2 = new Probe(box, "c2");
    c2->mBounds = GRect(30, 25, 40, 30);
    // Not counted by the shrink: overlapping, hidden, laid out last.
    Probe* over = new Probe(box, "over", GS_OVERLAP);
    over->mBounds = GRect(-100, -100, 5, 5);
    Probe* hidden = new Probe(box, "hidden", GS_HIDE);
    hidden->mBounds = GRect(500, 500, 5, 5);
    // Sized to the box after the box has shrunk.
    Probe* last = new Probe(box, "last");
    last->mLayout = LAYOUT_SIZETOPARENT | LAYOUT_LAST;

    // The bounds are checked after a draw call because GUIDRAW_LAYOUT makes DrawTree run the
    // layout pass as part of it.
    root->DrawTree(&driver, GUIDRAW_LAYOUT);
    EXPECT_EQ(full->mBounds, GRect(0, 170, 300, 30));
    // The box took the children's union (10,20)-(70,55) and centred itself;
    // the children moved so that they keep their places on screen.
    EXPECT_EQ(box->mBounds, GRect(120, 20, 60, 35));
    EXPECT_EQ(c1->mBounds, GRect(0, 0, 40, 10));
    EXPECT_EQ(c2->mBounds, GRect(20, 5, 40, 30));
    // Not being counted by the shrink does not exempt a child from the shift. The box's origin
    // moved by (10, 20), so the overlapping and the hidden child both have that subtracted as
    // well: -100 - 10 = -110 and 500 - 10 = 490.
    EXPECT_EQ(over->mBounds, GRect(-110, -120, 5, 5));
    EXPECT_EQ(hidden->mBounds, GRect(490, 480, 5, 5));
    // Had this child been sized in the normal order, it would have taken the box's size from
    // before the shrink.
    EXPECT_EQ(last->mBounds, GRect(0, 0, 60, 35));
}

TEST_F(Layout, HiddenWidgetsAreLaidOutOnlyWithLayoutHidden) {
    RecordingDriver driver;
    Probe* root = RootProbe("root");
    root->mBounds = GRect(0, 0, 300, 200);
    Probe* stale = new Probe(root, "stale", GS_HIDE);
    stale->mLayout = LAYOUT_SIZETOPARENT;
    Probe* kept = new Probe(root, "kept", GS_HIDE);
    kept->mLayout = LAYOUT_SIZETOPARENT | LAYOUT_HIDDEN;
    // Calls the children's pass directly, without drawing. The skipped widget keeps its default
    // empty bounds, even though its layout flags ask for the parent's size.
    root->LayoutChildren(&driver);
    EXPECT_EQ(stale->mBounds, GRect());
    EXPECT_EQ(kept->mBounds, GRect(0, 0, 300, 200));

    // A hidden child with LAYOUT_HIDDEN is counted by a shrinking parent.
    Probe* box = new Probe(root, "box");
    box->mLayout = LAYOUT_SHRINKTOFIT;
    Probe* h = new Probe(box, "h", GS_HIDE);
    h->mLayout = LAYOUT_HIDDEN;
    h->mBounds = GRect(4, 4, 10, 10);
    root->LayoutChildren(&driver);
    EXPECT_EQ(box->mBounds, GRect(4, 4, 10, 10));
}

TEST_F(Layout, ViewSpaceMappingRoundsHalvesToEven) {
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 1280, 960));
    EXPECT_EQ(GUI_ViewToScreenRect(GRect(10, 10, 100, 50)), GRect(20, 20, 200, 100));
    EXPECT_EQ(GUI_ScreenToViewPoint(GPoint(22, 22)), GPoint(11, 11));
    EXPECT_EQ(GUI_ScreenToViewPoint(GPoint(21, 21)), GPoint(10, 10));
    EXPECT_EQ(GUI_ScreenToViewPoint(GPoint(23, 23)), GPoint(12, 12));
    // Both edges are converted and the size is their difference, so it need not be half the input.
    // Across: 21 -> 10.5 -> 10 and 121 -> 60.5 -> 60, width 50. Down: 23 -> 11.5 -> 12 and 73 ->
    // 36.5 -> 36, height 24 rather than 25.
    EXPECT_EQ(GUI_ScreenToViewRect(GRect(21, 23, 100, 50)), GRect(10, 12, 50, 24));
    EXPECT_EQ(GUI_ViewToScreenPoint(GPoint(3, 4)), GPoint(6, 8));

    // 1.5 times: 1 -> 1.5 -> 2, 3 -> 4.5 -> 4; the size is edge minus
    // origin: right 3 -> 4.5 -> 4, bottom 5 -> 7.5 -> 8.
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 960, 720));
    EXPECT_EQ(GUI_ViewToScreenPoint(GPoint(1, 3)), GPoint(2, 4));
    EXPECT_EQ(GUI_ViewToScreenRect(GRect(1, 3, 2, 2)), GRect(2, 4, 2, 4));

    // Rectangles without area change nothing.
    GUI_SetViewSpace(GRect(0, 0, 0, 480), GRect(0, 0, 100, 100));
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 100, 0));
    // This catches the first refused call, whose view rectangle differed. The second passed the
    // same view rectangle as the one in force, so only the point below, still scaled by 1.5, shows
    // that it was refused too.
    EXPECT_EQ(GUI_ViewSpaceRect(), GRect(0, 0, 640, 480));
    EXPECT_EQ(GUI_ViewToScreenPoint(GPoint(1, 3)), GPoint(2, 4));

    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
    // The argument is in thousandths of the view width: 500 * 640 / 1000 = 320.
    EXPECT_EQ(GUI_ScaleByViewWidth(500), 320);
    // -0.64 becomes 0, so the fraction is dropped towards zero; rounding to nearest would give -1.
    // This differs from the point mapping above.
    EXPECT_EQ(GUI_ScaleByViewWidth(-1), 0);
    GUI_SetViewSpace(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    EXPECT_EQ(GUI_ScaleByViewWidth(333), 266);
}

TEST_F(Layout, SecondsAndTicks) {
    // The clock runs at 120 ticks per second here, so half a second is 60 ticks.
    EXPECT_EQ(GUI_SecondsToTicks(0.5f), 60);
    EXPECT_FLOAT_EQ(GUI_TicksToSeconds(60), 0.5f);
    // Half ticks round to the even neighbour.
    ManualClock::Rate() = 2;
    // At 2 ticks per second the products are 0.5, 1.5 and 2.5, which go to 0, 2 and 2.
    EXPECT_EQ(GUI_SecondsToTicks(0.25f), 0);
    EXPECT_EQ(GUI_SecondsToTicks(0.75f), 2);
    EXPECT_EQ(GUI_SecondsToTicks(1.25f), 2);
    // A rate of zero gives 0 seconds instead of a division by zero.
    ManualClock::Rate() = 0;
    EXPECT_EQ(GUI_TicksToSeconds(60), 0.0f);
    // The cases below need the rate of 120 again: 2e7 s is 2.4e9 ticks and exceeds INT32_MAX, 1e7
    // s is 1.2e9 and fits, and -0.004 s is -0.48 and rounds to 0. NaN has no nearest limit and
    // maps to 0.
    ManualClock::Rate() = 120;
    // Products beyond the int range are clamped, not undefined.
    struct Case {
        float seconds;
        int32_t ticks;
    } cases[] = {
        {1e30f, INT32_MAX},
        {-1e30f, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {2e7f, INT32_MAX},
        {-2e7f, INT32_MIN},
        {1e7f, 1200000000},
        {-0.004f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GUI_SecondsToTicks(c.seconds), c.ticks) << c.seconds;
}

TEST_F(Layout, ViewSpaceMappingClampsOutOfRange) {
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 1280, 960));
    EXPECT_EQ(GUI_ViewToScreenPoint(GPoint(INT32_MAX, INT32_MIN)), GPoint(INT32_MAX, INT32_MIN));
    // Doubling 2^30 gives 2^31, one more than INT32_MAX, so x is clamped. Doubling -2^30 gives
    // exactly INT32_MIN, so y just fits.
    EXPECT_EQ(GUI_ViewToScreenPoint(GPoint(1 << 30, -(1 << 30))), GPoint(INT32_MAX, INT32_MIN));
    // Far edges are formed without overflow; sizes stay in range.
    EXPECT_EQ(GUI_ViewToScreenRect(GRect(INT32_MAX - 10, 0, 100, 10)), GRect(INT32_MAX, 0, 0, 20));
    // The left edge doubles to INT32_MIN and the right edge, 2^30 - 1, to 2147483646. Their
    // distance is 4294967294, so the width is clamped although both edges are in range.
    EXPECT_EQ(GUI_ViewToScreenRect(GRect(-(1 << 30), 0, INT32_MAX, 10)), GRect(INT32_MIN, 0, INT32_MAX, 20));
    // The near edge is 2147483647 / 2 = 1073741823.5, which goes to the even 1073741824. The far
    // edge is 4294967294 / 2 = 2147483647, and the difference is 1073741823.
    EXPECT_EQ(GUI_ScreenToViewRect(GRect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)),
              GRect(1073741824, 1073741824, 1073741823, 1073741823));
    GUI_SetViewSpace(GRect(0, 0, 100, 100), GRect(0, 0, 10, 10));
    EXPECT_EQ(GUI_ScreenToViewPoint(GPoint(INT32_MIN, INT32_MAX)), GPoint(INT32_MIN, INT32_MAX));
    // Offsets of far-apart rectangles.
    GUI_SetViewSpace(GRect(INT32_MIN, 0, 100, 100), GRect(INT32_MAX - 100, 0, 100, 100));
    EXPECT_EQ(GUI_ViewToScreenPoint(GPoint(0, 5)), GPoint(INT32_MAX, 5));
    GUI_SetViewSpace(GRect(0, 0, 2000, 480), GRect(0, 0, 2000, 480));
    EXPECT_EQ(GUI_ScaleByViewWidth(INT32_MAX), INT32_MAX);
    EXPECT_EQ(GUI_ScaleByViewWidth(INT32_MIN), INT32_MIN);
    EXPECT_EQ(GUI_ScaleByViewWidth(1000000), 2000000);
}

TEST_F(Layout, ClientAndScreenCoordinates) {
    Probe* root = RootProbe("root");
    root->mBounds = GRect(100, 50, 300, 300);
    // Across, box's origin is 5 - 10 + 100 = 95, and down it is 6 - 20 + 50 = 36.
    root->mScroll = GPoint(-10, -20);
    Probe* box = new Probe(root, "box");
    box->mBounds = GRect(5, 6, 100, 100);
    // A widget's scroll moves its children, not its own client coordinates, so this large value
    // must show up in none of the results below.
    box->mScroll = GPoint(1000, 1000);
    Probe* fixed = new Probe(box, "fixed", GS_NOSCROLL);
    fixed->mBounds = GRect(1, 2, 3, 4);
    Probe* absolute = new Probe(box, "abs", GS_ABSOLUTE);
    absolute->mBounds = GRect(40, 30, 3, 4);

    // box: its bounds, the root's scroll, the root's bounds.
    EXPECT_EQ(box->ClientToScreen(GPoint(0, 0)), GPoint(95, 36));
    // fixed ignores box's scroll.
    EXPECT_EQ(fixed->ClientToScreen(GPoint(1, 1)), GPoint(97, 39));
    // The absolute child adds only its own bounds, 1 + 40 and 1 + 30; the origins and scrolls of
    // box and root are left out.
    EXPECT_EQ(absolute->ClientToScreen(GPoint(1, 1)), GPoint(41, 31));
    EXPECT_EQ(fixed->ScreenToClient(GPoint(97, 39)), GPoint(1, 1));
    EXPECT_EQ(fixed->ClientToScreen(GRect(1, 1, 7, 8)), GRect(97, 39, 7, 8));
    EXPECT_EQ(fixed->ScreenToClient(GRect(97, 39, 7, 8)), GRect(1, 1, 7, 8));
}

TEST_F(Layout, ExtentUnitesChildrenDrawnOutside) {
    Probe* root = RootProbe("root");
    root->mBounds = GRect(10, 10, 100, 100);
    root->mScroll = GPoint(0, 5);
    Probe* over = new Probe(root, "over", GS_OVERLAP);
    over->mBounds = GRect(90, 0, 50, 20);  // right edge 10 + 90 + 50 = 150
    Probe* inside = new Probe(root, "inside");
    inside->mBounds = GRect(500, 500, 10, 10);  // clipped: not counted
    Probe* free = new Probe(root, "free", GS_NOCLIP | GS_NOSCROLL);
    free->mBounds = GRect(0, 120, 10, 10);  // bottom 10 + 120 + 10 = 140
    (void)inside;
    // The union runs from (10, 10) to (150, 140). The bottom edge also shows that the second
    // uncounted-scroll child stays put: with the root's scroll of 5 it would end at 145.
    EXPECT_EQ(root->GetExtent(), GRect(10, 10, 140, 130));
    // Hidden and absolute children drop out of the extent, which leaves the root's own rectangle.
    free->mStyle |= GS_HIDE;
    over->mStyle |= GS_ABSOLUTE;
    EXPECT_EQ(root->GetExtent(), GRect(10, 10, 100, 100));
}

// ---------------------------------------------------------------- drawing

TEST_F(Layout, DrawingOrderClippingAndCoverRectangles) {
    RecordingDriver driver;
    Probe* root = RootProbe("root");
    root->mBounds = GRect(10, 10, 200, 100);
    root->mScroll = GPoint(5, 0);
    Probe* front = new Probe(root, "front");
    front->mBounds = GRect(0, 0, 20, 20);
    Probe* back = new Probe(root, "back");
    back->mBounds = GRect(190, 90, 40, 40);  // sticks out: clipped to the root
    Probe* under = new Probe(root, "under", GS_BACKGROUND);
    under->mBounds = GRect(0, 0, 5, 5);
    Probe* over = new Probe(root, "over", GS_OVERLAP | GS_NOSCROLL);
    over->mBounds = GRect(150, 80, 100, 100);  // not clipped, extends the root's cover
    Probe* away = new Probe(root, "away");
    away->mBounds = GRect(1000, 1000, 5, 5);
    Probe* hidden = new Probe(root, "hidden", GS_HIDE);
    // Sibling order decides drawing order, so these two calls move front to the end and back to
    // the start, whatever the order of creation.
    front->BringToTop();
    back->SendToBack();
    (void)hidden;
    root->DrawTree(&driver, 0);
    EXPECT_TRUE(driver.AreRectStacksEmpty());
    // Background children first, then the widget, then the others back to front.
    std::vector<std::string> order;
    for (const std::string& line : Journal()) order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"under draw", "root draw", "back draw", "over draw", "front draw"}))
        << "the clipped-out child does not draw";

    EXPECT_EQ(root->mScreenRect, GRect(10, 10, 200, 100));
    EXPECT_EQ(front->mScreenRect, GRect(15, 10, 20, 20)) << "moved by the parent's scroll";
    // Unclipped it would start at (10 + 190 + 5, 10 + 90) = (205, 100) with size 40 x 40. The root
    // ends at (210, 110), which leaves 5 x 10.
    EXPECT_EQ(back->mScreenRect, GRect(205, 100, 5, 10));
    EXPECT_EQ(over->mScreenRect, GRect(160, 90, 100, 100));
    // The cover is the union of the root, ending at (210, 110), and the unclipped child, ending at
    // (260, 190): 250 x 180 from (10, 10).
    EXPECT_EQ(root->mCoverRect, GRect(10, 10, 250, 180));

    // Without children: only the widget.
    Journal().clear();
    root->DrawTree(&driver, GUIDRAW_NOCHILDREN);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"root draw"}));
    // A modal widget covers the whole view.
    root->mStyle |= GS_MODAL;
    root->DrawTree(&driver, GUIDRAW_NOCHILDREN);
    EXPECT_EQ(root->mCoverRect, GUI_ViewSpaceRect());
    // A hidden root draws nothing.
    root->mStyle |= GS_HIDE;
    // The modal draw above wrote to the journal, so it is emptied first. The modal bit is still
    // set, which shows that hiding takes precedence over it.
    Journal().clear();
    root->DrawTree(&driver, 0);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(Layout, DontClipChildrenAndAbsoluteChildren) {
    RecordingDriver driver;
    Probe* root = RootProbe("root", GS_DONTCLIPCHILDREN);
    root->mBounds = GRect(10, 10, 50, 50);
    Probe* big = new Probe(root, "big");
    big->mBounds = GRect(40, 40, 100, 100);
    Probe* abs = new Probe(root, "abs", GS_ABSOLUTE);
    abs->mBounds = GRect(300, 300, 10, 10);
    root->DrawTree(&driver, 0);
    // The root ends at (60, 60), so clipping would have cut this child to 10 x 10.
    EXPECT_EQ(big->mScreenRect, GRect(50, 50, 100, 100));
    EXPECT_EQ(abs->mScreenRect, GRect(300, 300, 10, 10));
}

TEST_F(Layout, NestingDeeperThanTheStacksIsRefusedWithAReport) {
    RecordingDriver driver;
    Probe* root = RootProbe("level0");
    root->mBounds = GRect(0, 0, 640, 480);
    std::vector<Probe*> chain = {root};
    for (int i = 1; i < 40; ++i) {
        Probe* w = new Probe(chain.back(), ("level" + std::to_string(i)).c_str());
        // Each level starts 1 further in and is 1 smaller, so levels 1 and up all end at (600,
        // 400). No level is cut by its parent, and level 31 keeps its full 600 - 31 = 569 by 400 -
        // 31 = 369.
        w->mBounds = GRect(1, 1, 600 - i, 400 - i);
        chain.push_back(w);
    }
    root->DrawTree(&driver, 0);
    // 32 levels fit the stacks; the deeper ones are not drawn at all rather
    // than drawn with a wrong clip.
    EXPECT_EQ(Journal().size(), size_t(GUI_RECTSTACK_DEPTH));
    EXPECT_EQ(Journal().back(), "level31 draw");
    EXPECT_TRUE(driver.AreRectStacksEmpty());
    EXPECT_FALSE(mWarnings.empty()) << "the refusal is reported";
    EXPECT_EQ(chain[31]->mScreenRect, GRect(31, 31, 569, 369));
    EXPECT_EQ(chain[32]->mScreenRect.width, 0) << "an undrawn widget cannot be hit";
    // A later frame draws the same, and the stacks stay balanced.
    Journal().clear();
    // A refused level must not leave an entry behind on a stack; otherwise fewer levels would fit
    // in this second frame.
    root->DrawTree(&driver, 0);
    EXPECT_EQ(Journal().size(), size_t(GUI_RECTSTACK_DEPTH));
    EXPECT_TRUE(driver.AreRectStacksEmpty());
}

TEST_F(Layout, RenderNeedsAWidgetAndADriver) {
    Probe* root = RootProbe("root");
    // No driver is current at this point either, so the result shows that the missing widget is
    // reported before the missing driver.
    EXPECT_EQ(GUI_Render(nullptr), GUI_ERR_NULLARG);
    EXPECT_EQ(GUI_Render(root), GUI_ERR_NODRIVER);
    RecordingDriver driver;
    driver.MakeCurrent();
    // The root has no bounds yet and gets its area only from the layout inside GUI_Render.
    root->mLayout = LAYOUT_SIZETOVIEW;
    EXPECT_EQ(GUI_Render(root), GUI_OK);
    EXPECT_EQ(root->mBounds, GUI_ViewSpaceRect()) << "laid out before drawn";
    EXPECT_EQ(Journal(), (std::vector<std::string>{"root draw"}));
    // The driver is a local object, so it must stop being the current one before it goes out of
    // scope.
    driver.ReleaseCurrent();
}

}  // namespace
