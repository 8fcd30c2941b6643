// GScrollBar and GSliderBar: the bar's parts along either axis, the range
// the owner gives it, presses of its arrows and page areas, the thumb drag;
// the slider's clamps, steps, tab and mouse.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GUITestSeam.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GScrollBar.h"
#include "gui/widgets/GSliderBar.h"
#include "tests/support/TempDir.h"

namespace {

using harness::Journal;
using harness::JournalOf;

// Gives each test an owner of 200 x 100. Bars are added with MakeBar, BeginAll starts the tree,
// and a layout pass through owner->DrawTree sets the bounds to compare. What the owner hears is
// read back from the shared Journal.
class Bars : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        owner = RootProbe("owner");
        owner->mBounds = GRect(0, 0, 200, 100);
        owner->mStyle = 0;
    }
    // The bar is not begun here: bars made before BeginAll start with the owner, later ones call
    // Begin themselves.
    GScrollBar* MakeBar(uint32_t scrollStyle, bool corner = true) { return AddProbeBar(owner, scrollStyle, corner); }
    // Delivers what starting posts, such as the bars' request for their range, and then clears the
    // journal, so that a test sees its own events. A test of those first events must start the
    // owner itself.
    void BeginAll() {
        owner->Begin();
        Dispatch();
        Journal().clear();
    }
    // Along the bar: (start, length).
    static std::pair<int, int> Along(const GScrollBar* bar, const GUI* part) {
        return bar->IsHorizontal() ? std::make_pair(part->mBounds.x, part->mBounds.width)
                                   : std::make_pair(part->mBounds.y, part->mBounds.height);
    }

    Probe* owner = nullptr;
};

TEST_F(Bars, BarsFitTheirOwnerEdgesAndLeaveTheCornerToTheVerticalOne) {
    GScrollBar* v = MakeBar(0);
    GScrollBar* h = MakeBar(SS_HORZ);
    BeginAll();
    owner->DrawTree(driver, GUIDRAW_LAYOUT);
    // The bar is 16 thick, so it starts at 200 - 16 = 184 and ends 16 short of the owner's bottom,
    // at 84. Its track is what the two 16-pixel arrows leave: 84 - 32 = 52, or 184 - 32 = 152 for
    // the horizontal bar.
    EXPECT_EQ(v->mBounds, GRect(184, 0, 16, 84));
    EXPECT_EQ(h->mBounds, GRect(0, 84, 184, 16));
    EXPECT_EQ(v->GetTrack(), GRect(0, 16, 16, 52));
    EXPECT_EQ(h->GetTrack(), GRect(16, 0, 152, 16));
    EXPECT_EQ(v->GetPlus()->mBounds.y, 68);
    EXPECT_EQ(h->GetPlus()->mBounds.x, 168);
    EXPECT_TRUE(v->GetCorner()->IsVisible());
    // Bounds are relative to the bar, so y 84 puts the corner just past the bar's own end, in the
    // square where both bars meet. The horizontal bar hides its corner, which leaves one to fill
    // the square.
    EXPECT_EQ(v->GetCorner()->mBounds, GRect(0, 84, 16, 16));
    EXPECT_FALSE(h->GetCorner()->IsVisible());

    // Outside the owner: right of it, full height, no sibling looked for.
    GScrollBar* out = MakeBar(SS_OUTSIDE, false);
    out->Begin();
    EXPECT_EQ(out->mBounds, GRect(200, 0, 16, 100));
    EXPECT_NE(out->mStyle & GS_OVERLAP, 0u);
    // Bit 0x8 keeps the bar's own bounds.
    GScrollBar* own = MakeBar(SS_OWNBOUNDS, false);
    own->mBounds = GRect(5, 5, 16, 60);
    own->Begin();
    EXPECT_EQ(own->mBounds, GRect(5, 5, 16, 60));
    EXPECT_EQ(own->GetTrack(), GRect(0, 16, 16, 28));
}

TEST_F(Bars, ThumbPlacementFollowsRangePageAndPosition) {
    // Vertical track: y 16, 68 long (no sibling).
    struct Case {
        int min, max;
        float page;
        int pos;
        // The thumb takes page x 68 pixels and the rest is its travel. Half a page gives a thumb
        // of 34 and a travel of 34, so position 5 of 0..10 lies at 16 + 17 = 33. A page of 0.05
        // gives about 3, is raised to 10 and leaves 58, so the middle is 16 + 29 = 45. At the far
        // end the thumb stops one pixel early, at 49 instead of 50.
        int thumbAt, thumbLength, pageUpLength, pageDownLength;
    } const cases[] = {
        {0, 10, 0.5f, 5, 33, 34, 17, 17},
        {0, 10, 0.5f, 0, 16, 34, 0, 34},
        {0, 10, 0.5f, 10, 49, 34, 33, 1},    // the last pixel of the track stays free
        {0, 10, 0.05f, 5, 45, 10, 29, 29},   // never below mMinThumbHeight (10)
        {0, 10, 0.0f, 5, 45, 10, 29, 29},    // 0 raised to the smallest thumb too
        {0, 10, 2.0f, 5, 15, 68, 0, 1},      // over 1 clamped: the thumb covers the track
        {10, 20, 0.5f, 10, 16, 34, 0, 34},   // the minimum is the start of the range
        {10, 20, 0.5f, 15, 33, 34, 17, 17},
        {-5, 5, 0.5f, 0, 33, 34, 17, 17},
        {5, 5, 0.5f, 5, 16, 34, 0, 34},      // an empty range: the thumb at the start
        {7, 3, 0.5f, 99, 16, 34, 0, 34},     // maximum below minimum becomes the minimum
    };
    GScrollBar* bar = MakeBar(0, false);
    BeginAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " page " << c.page << " pos " << c.pos);
        // The range goes first, since SetPos clamps to the range in force. For 7..3 the maximum
        // becomes 7, and 99 then ends at 7.
        bar->SetRange(c.min, c.max, c.page);
        bar->SetPos(c.pos);
        owner->DrawTree(driver, GUIDRAW_LAYOUT);
        EXPECT_EQ(Along(bar, bar->GetThumb()), std::make_pair(c.thumbAt, c.thumbLength));
        EXPECT_EQ(Along(bar, bar->GetPageUp()), std::make_pair(16, c.pageUpLength));
        EXPECT_EQ(Along(bar, bar->GetPageDown()), std::make_pair(c.thumbAt + c.thumbLength, c.pageDownLength));
        EXPECT_GE(bar->GetPos(), c.min < c.max ? c.min : c.max);
        EXPECT_LE(bar->GetPos(), bar->GetMax());
    }
    // Before its first layout a bar has no track: its thumb covers it all.
    GScrollBar* fresh = new GScrollBar(owner);
    fresh->SetRange(0, 10, 0.25f);
    EXPECT_EQ(fresh->GetPageFraction(), 1.0f);
}

TEST_F(Bars, PressesPostScrollCodesToTheOwner) {
    GScrollBar* v = MakeBar(0, false);
    GScrollBar* h = MakeBar(SS_HORZ | SS_OUTSIDE, false);
    BeginAll();
    struct Case {
        GScrollBar* bar;
        const char* part;
        // The first number is the scroll code, 0 to 3 for back, forward, page back and page
        // forward. The second is the bar's position, except for code 0, which carries 0.
        const char* expected;
    } const cases[] = {
        {v, "<MINUS>", "owner WEVENT_VSCROLL 0 0"},  {v, "<PLUS>", "owner WEVENT_VSCROLL 1 4"},
        {v, "<PGUP>", "owner WEVENT_VSCROLL 2 4"},   {v, "<PGDN>", "owner WEVENT_VSCROLL 3 4"},
        {h, "<MINUS>", "owner WEVENT_HSCROLL 0 0"},  {h, "<PGDN>", "owner WEVENT_HSCROLL 3 4"},
        {v, "<TAB>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        Journal().clear();
        c.bar->SetRange(0, 9, 0.5f);
        c.bar->SetPos(4);
        // The part's press is handed to the bar directly. The thumb is in the table because a
        // press of it must post nothing.
        c.bar->OnChildEvent(c.bar->FindChild(c.part), BEVENT_PRESSED, 0, 0);
        EXPECT_TRUE(JournalOf({WEVENT_VSCROLL, WEVENT_HSCROLL}).empty()) << "posted, not sent";
        Dispatch();
        const auto seen = JournalOf({WEVENT_VSCROLL, WEVENT_HSCROLL});
        EXPECT_EQ(seen, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
    }
    // The bar swallows mouse input that reaches it.
    EXPECT_EQ(v->OnMouseDown(0, 0), 1);
    EXPECT_EQ(v->OnMouseMove(GPoint(1, 1), 0), 1);
}

// Drags the thumb by `moves` pixels along the bar, one step at a time, and
// returns the scroll events the owner was sent.
class ThumbDrag : public Bars {
protected:
    // Takes hold 2 pixels inside the thumb, then moves. The events are read without a Dispatch, so
    // the bar has to send them during the motion. The thumb is still held on return: the caller
    // sends GEVENT_MOUSEUP to let go.
    std::vector<std::string> Drag(GScrollBar* bar, std::initializer_list<int> moves) {
        GUI* thumb = bar->GetThumb();
        GPoint at = thumb->ClientToScreen(GPoint(2, 2));
        GUI_SetMousePos(at);
        bar->OnChildEvent(thumb, GEVENT_MOUSEDOWN, 0, 0);
        EXPECT_TRUE(thumb->HasCapture());
        Journal().clear();
        for (int move : moves) {
            (bar->IsHorizontal() ? at.x : at.y) += move;
            GUI_SetMousePos(at);
            // The bar reads the new place from the mouse position set above. The event itself
            // brings the held button, without which the motion is ignored.
            bar->OnChildEvent(thumb, GEVENT_MOUSEMOVE, 0, GINPUT_BUTTON0);
        }
        return JournalOf({WEVENT_VSCROLL, WEVENT_HSCROLL});
    }
};

TEST_F(ThumbDrag, BothAxesMapTheDragOntoTheSameRange) {
    // Equal tracks (68 pixels) for both bars; range 10..20, thumb 34 long:
    // 34 pixels of travel for 10 steps.
    owner->mBounds = GRect(0, 0, 100, 100);
    GScrollBar* v = MakeBar(SS_OUTSIDE, false);
    GScrollBar* h = MakeBar(SS_HORZ | SS_OUTSIDE, false);
    BeginAll();
    for (GScrollBar* bar : {v, h}) {
        SCOPED_TRACE(bar->IsHorizontal() ? "horizontal" : "vertical");
        bar->SetRange(10, 20, 0.5f);
        bar->SetPos(10);
        owner->DrawTree(driver, GUIDRAW_LAYOUT);
        const char* event = bar->IsHorizontal() ? "WEVENT_HSCROLL" : "WEVENT_VSCROLL";
        const std::string to = std::string("owner ") + event + " ";
        // A step is 3.4 pixels. 17 gives 10 + 5 = 15, sent with code 4; 18 still means 15 and
        // sends nothing. 58 is past the travel, so the end is reached with code 6, and the last
        // move changes nothing more.
        EXPECT_EQ(Drag(bar, {17, 1, 40, 15}), (std::vector<std::string>{to + "4 15", to + "6 0"}));
        EXPECT_EQ(bar->GetPos(), 20);
        // The moves add up to 73. The held offset is limited by the whole track of 68, not by the
        // 34 of travel, so it can lie beyond the place where the position stops at 20.
        EXPECT_EQ(bar->GetThumbOffset(), 68) << "clamped to the track";
        // Back to the start: code 5 once.
        EXPECT_EQ(Drag(bar, {-100, -3}), std::vector<std::string>{to + "5 0"});
        EXPECT_EQ(bar->GetPos(), 10);
        bar->OnChildEvent(bar->GetThumb(), GEVENT_MOUSEUP, 0, 0);
        EXPECT_EQ(GUI_GetCaptureId(), 0u);
    }
}

TEST_F(ThumbDrag, ThumbKeepsItsPlaceWhileHeldAndEmptyRangesDoNothing) {
    GScrollBar* bar = MakeBar(0, false);
    BeginAll();
    bar->SetRange(0, 10, 0.5f);
    owner->DrawTree(driver, GUIDRAW_LAYOUT);
    Drag(bar, {10});
    // Drag returns with the thumb held. In that state SetPos and SetRange change the position and
    // the range but leave the offset alone.
    const int offset = bar->GetThumbOffset();
    bar->SetPos(9);
    EXPECT_EQ(bar->GetPos(), 9);
    EXPECT_EQ(bar->GetThumbOffset(), offset) << "the held thumb stays under the mouse";
    bar->SetRange(0, 20, 0.5f);
    EXPECT_EQ(bar->GetThumbOffset(), offset);
    // Without button 0 down, motion does nothing.
    GUI_SetMousePos(GPoint(190, 90));
    bar->OnChildEvent(bar->GetThumb(), GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(bar->GetThumbOffset(), offset);
    // Letting go does not move the thumb by itself. The next SetPos places it, here at half of the
    // 34 pixels of travel for 10 of 0..20.
    bar->OnChildEvent(bar->GetThumb(), GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(bar->GetThumbOffset(), offset);
    bar->SetPos(10);
    EXPECT_EQ(bar->GetThumbOffset(), 17) << "released: placed from the position again";
    bar->SetPos(0);
    EXPECT_EQ(bar->GetThumbOffset(), 0);

    bar->SetRange(3, 3, 0.5f);
    EXPECT_TRUE(Drag(bar, {30}).empty());
    EXPECT_EQ(bar->GetPos(), 3);
    bar->OnChildEvent(bar->GetThumb(), GEVENT_MOUSEUP, 0, 0);
}

// A grey bar's look is made of real widgets: image boxes for the corner,
// groove and thumb, repeating grey buttons for the arrows and page areas;
// each has its own grey look. Ending and beginning the bar again keeps the
// same parts.
TEST_F(Bars, GreyLooksAreImageBoxesAndRepeatingButtonsMadeOnce) {
    struct Part {
        const char* tag;
        uint32_t boxStyle;  // 0: a BS_GREYBUTTON|BS_REPEAT button
    };
    auto* scroll = new GScrollBar(owner);
    scroll->mScrollStyle = SS_GREYBAR;
    auto* slider = new GSliderBar(owner);
    slider->mSliderStyle = SBS_GREYBAR;
    slider->mBounds = GRect(0, 40, 200, 20);
    struct Case {
        GUI* bar;
        std::vector<Part> parts;
    } const cases[] = {
        {scroll,
         {{"<CORNER>", IBS_FILL}, {"<PGDN>", 0}, {"<PGUP>", 0}, {"<PLUS>", 0}, {"<MINUS>", 0}, {"<TAB>", IBS_BUTTON}}},
        {slider, {{"<GROOVE>", IBS_ETCHED}, {"<TAB>", IBS_BUTTON}, {"<MINUS>", 0}, {"<PLUS>", 0}}},
    };
    BeginAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar->GetClassName());
        ASSERT_EQ(c.bar->GetChildCount(), c.parts.size());
        std::vector<uint32_t> ids;
        std::vector<uint32_t> grandchildren;
        for (const Part& p : c.parts) {
            GUI* part = c.bar->FindChild(p.tag);
            ASSERT_NE(part, nullptr) << p.tag;
            EXPECT_TRUE(part->IsBegun()) << p.tag;
            if (p.boxStyle) {
                ASSERT_TRUE(part->IsKindOf("GImageBox")) << p.tag;
                EXPECT_EQ(static_cast<GImageBox*>(part)->mBoxStyle, p.boxStyle) << p.tag;
            } else {
                ASSERT_TRUE(part->IsKindOf("GButton")) << p.tag;
                EXPECT_EQ(static_cast<GButton*>(part)->mButtonStyle, uint32_t(BS_GREYBUTTON | BS_REPEAT)) << p.tag;
                EXPECT_GT(part->GetChildCount(), 0u) << p.tag << ": its own grey look";
            }
            // Kept for the restarts below: an equal id shows that a part was not deleted and made
            // anew, an equal child count that its look was not built a second time.
            ids.push_back(part->mId);
            grandchildren.push_back(part->GetChildCount());
        }
        for (int again = 0; again < 2; ++again) {
            c.bar->End();
            c.bar->Begin();
            ASSERT_EQ(c.bar->GetChildCount(), c.parts.size()) << "no part doubled";
            for (size_t i = 0; i < c.parts.size(); ++i) {
                GUI* part = c.bar->FindChild(c.parts[i].tag);
                ASSERT_NE(part, nullptr);
                EXPECT_EQ(part->mId, ids[i]) << c.parts[i].tag << ": the same part";
                EXPECT_EQ(part->GetChildCount(), grandchildren[i]) << c.parts[i].tag << ": its look not doubled";
            }
        }
    }
    EXPECT_EQ(scroll->GetThumb(), scroll->FindChild("<TAB>")) << "bound again";
}

TEST_F(Bars, TheOwnerIsAskedForTheRangeAtBeginAndEveryLayout) {
    GScrollBar* bar = MakeBar(0, false);
    // Not BeginAll, which would dispatch the request and clear it from the journal before it could
    // be seen.
    owner->Begin();
    EXPECT_TRUE(JournalOf({WEVENT_UPDATESCROLLBAR}).empty()) << "posted at begin";
    Dispatch();
    const std::string ask = harness::Entry("owner", WEVENT_UPDATESCROLLBAR, bar->mId, 0);
    EXPECT_EQ(JournalOf({WEVENT_UPDATESCROLLBAR}), std::vector<std::string>{ask});
    Journal().clear();
    owner->DrawTree(driver, GUIDRAW_LAYOUT);
    EXPECT_EQ(JournalOf({WEVENT_UPDATESCROLLBAR}), std::vector<std::string>{ask}) << "sent during the layout";
    // A bar without parts is a valid bar.
    auto* bare = new GScrollBar(owner);
    // This bar is given no probes and asks for no grey look. The setters, EnablePlus and the
    // layout have to cope with absent parts, and the position is kept all the same.
    bare->Begin();
    bare->SetRange(0, 5, 0.5f);
    bare->SetPos(3);
    bare->EnablePlus(0);
    EXPECT_EQ(bare->GetPos(), 3);
    owner->DrawTree(driver, GUIDRAW_LAYOUT);
}

TEST_F(Bars, PropertiesReadTheirDefaultsAndWriteOnlyOthers) {
    testsupport::TempDir dir("qrz_bars");
    GUI_SetDataPath((dir.path() + "/").c_str());
    dir.write("bars.gui", "[a.GScrollBar]\r\nGScrollBar.mScrollStyle=SS_HORZ|SS_OUTSIDE\r\n"
                          "[b.GScrollBar]\r\n"
                          "[c.GSliderBar]\r\nGSliderBar.mMin=-3\r\nGSliderBar.mMax=9\r\nGSliderBar.mStep=2\r\n"
                          "GSliderBar.mSliderStyle=SBS_GREYBAR\r\n");
    GScrollBar a(nullptr), b(nullptr);
    GSliderBar c(nullptr);
    // Off the default on purpose: the section for b has no keys, and the 10 found later shows that
    // reading resets an absent key instead of leaving the field as it was.
    b.mMinThumbHeight = 4;
    {
        GPropertyStore store(GUIStr("bars.gui"));
        ASSERT_NE(store.SelectSection("a.GScrollBar"), nullptr);
        a.ReadProperties(&store);
        ASSERT_NE(store.SelectSection("b.GScrollBar"), nullptr);
        b.ReadProperties(&store);
        ASSERT_NE(store.SelectSection("c.GSliderBar"), nullptr);
        c.ReadProperties(&store);
    }
    EXPECT_EQ(a.mScrollStyle, uint32_t(SS_HORZ | SS_OUTSIDE));
    EXPECT_EQ(b.mMinThumbHeight, 10) << "absent key: the default";
    EXPECT_EQ(c.mMin, -3);
    EXPECT_EQ(c.mMax, 9);
    EXPECT_EQ(c.mStep, 2);
    EXPECT_EQ(c.mSliderStyle, uint32_t(SBS_GREYBAR));
    {
        // After the read b holds defaults, so neither key is written for it. The style of a
        // differs and is written as names joined by a bar sign, not as a number.
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("b.GScrollBar");
        b.WriteProperties(&store);
        EXPECT_TRUE(store.Get("GScrollBar.mMinThumbHeight").IsEmpty());
        EXPECT_TRUE(store.Get("GScrollBar.mScrollStyle").IsEmpty());
        store.SelectSection("a.GScrollBar");
        a.WriteProperties(&store);
        EXPECT_STREQ(store.Get("GScrollBar.mScrollStyle").GetNarrow(), "SS_HORZ|SS_OUTSIDE");
    }
    GUI_SetDataPath(nullptr);
}

// ---------------------------------------------------------------- slider

class Slider : public GSliderBar {
public:
    using GSliderBar::GSliderBar;
    // Counts how often the slider tells of a change. After a button press the call comes through
    // the queue, so a test dispatches before it reads the count.
    void OnSliderChanged() override { ++changes; }
    int changes = 0;
};

class Sliders : public Bars {
protected:
    // 200 x 20 with 20-pixel buttons: the track is x 20..180.
    Slider* MakeSlider(int min, int max, int step) {
        auto* s = new Slider(owner);
        s->mBounds = GRect(0, 40, 200, 20);
        s->mMin = min;
        s->mMax = max;
        s->mStep = step;
        (new Probe(s, "<MINUS>", kPartStyle))->mBounds = GRect(0, 0, 20, 20);
        (new Probe(s, "<PLUS>", kPartStyle))->mBounds = GRect(180, 0, 20, 20);
        (new Probe(s, "<TAB>", kPartStyle))->mBounds = GRect(0, 0, 10, 20);
        return s;
    }
};

TEST_F(Sliders, PositionsClampToTheRange) {
    Slider* s = MakeSlider(0, 10, 1);
    struct Case {
        int min, max, set, expected;
    } const cases[] = {
        {0, 10, 5, 5}, {0, 10, -1, 0}, {0, 10, 11, 10}, {-4, 4, -9, -4}, {3, 3, 7, 3}, {6, 2, 0, 6}, {6, 2, 9, 6},
    };
    for (const Case& c : cases) {
        // For 6..2 the maximum is raised to 6, which leaves 6 as the one possible position: both 0
        // and 9 end there.
        s->SetRange(c.min, c.max);
        s->SetPos(c.set);
        EXPECT_EQ(s->GetPos(), c.expected) << c.min << ".." << c.max << " set " << c.set;
        EXPECT_EQ(s->mMax, c.max < c.min ? c.min : c.max);
    }
}

TEST_F(Sliders, TheTabIsCentredOnThePositionAlongTheTrack) {
    Slider* s = MakeSlider(0, 100, 1);
    BeginAll();
    struct Case {
        // The tab is 10 wide, so its x is 20 + 160 x fraction - 5. Position 5 in -10..10 is 0.75
        // of the way: 20 + 120 - 5 = 135. The empty range 4..4 counts as the start, 15.
        int min, max, pos, tabX;
    } const cases[] = {{0, 100, 0, 15}, {0, 100, 50, 95}, {0, 100, 100, 175}, {-10, 10, 5, 135}, {4, 4, 4, 15}};
    for (const Case& c : cases) {
        s->SetRange(c.min, c.max);
        s->SetPos(c.pos);
        owner->DrawTree(driver, GUIDRAW_LAYOUT);
        EXPECT_EQ(s->GetTrack(), GRect(20, 0, 160, 20));
        EXPECT_EQ(s->FindChild("<TAB>")->mBounds.x, c.tabX) << c.min << ".." << c.max << " at " << c.pos;
    }
}

TEST_F(Sliders, ButtonsStepClampAndAlwaysTellTheChange) {
    Slider* s = MakeSlider(0, 10, 3);
    BeginAll();
    struct Case {
        const char* button;
        // Steps are 3 and stop at the limits: 9 + 3 ends at 10 and 2 - 3 at 0. A press at 10 moves
        // nothing and is still told.
        int from, to;
    } const cases[] = {{"<PLUS>", 9, 10}, {"<PLUS>", 10, 10}, {"<PLUS>", 2, 5}, {"<MINUS>", 2, 0}, {"<MINUS>", 7, 4}};
    for (const Case& c : cases) {
        s->SetPos(c.from);
        s->changes = 0;
        s->OnChildEvent(s->FindChild(c.button), BEVENT_PRESSED, 1, 0);
        EXPECT_EQ(s->GetPos(), c.to) << c.button << " from " << c.from;
        Dispatch();
        EXPECT_EQ(s->changes, 1);
        EXPECT_TRUE(s->HasFocus());
    }
    // Presses of other children are not the slider's.
    s->changes = 0;
    s->OnChildEvent(s->FindChild("<TAB>"), BEVENT_PRESSED, 1, 0);
    Dispatch();
    EXPECT_EQ(s->changes, 0);
}

TEST_F(Sliders, TheMouseOnTheTrackSetsThePositionUntilReleased) {
    Slider* s = MakeSlider(0, 160, 1);
    BeginAll();
    owner->DrawTree(driver, GUIDRAW_LAYOUT);
    // Outside the track (on a button): nothing taken.
    GUI_SetMousePos(GPoint(5, 50));
    s->OnMouseDown(0, 0);
    EXPECT_FALSE(s->HasCapture());
    GUI_SetMousePos(GPoint(60, 50));
    EXPECT_EQ(s->OnMouseDown(0, 0), 1);
    EXPECT_TRUE(s->HasCapture());
    // The track has 160 pixels for 160 steps from x 20 on, so the position is x - 20: 60 gives 40.
    // With the mouse captured, places beyond the ends give 160 or 0.
    EXPECT_EQ(s->GetPos(), 40);
    for (const auto& [x, pos] : std::vector<std::pair<int, int>>{{100, 80}, {500, 160}, {-50, 0}, {21, 1}}) {
        GUI_SetMousePos(GPoint(x, 50));
        // The position comes from the mouse position set above. The point passed in is (1, 0)
        // throughout and plays no part in the expected values.
        s->OnMouseMove(GPoint(1, 0), GINPUT_BUTTON0);
        EXPECT_EQ(s->GetPos(), pos) << "x " << x;
    }
    GUI_SetMousePos(GPoint(120, 50));
    s->OnMouseMove(GPoint(1, 0), 0);
    EXPECT_EQ(s->GetPos(), 1) << "button up: no change";
    Dispatch();
    // One from the press on the track and four from the moves. The press outside the track and the
    // move with the button up add none.
    EXPECT_EQ(s->changes, 5);
    EXPECT_EQ(s->OnMouseUp(0, 0), 1);
    EXPECT_FALSE(s->HasCapture());
    // Losing the focus lets go of the mouse.
    GUI_SetMousePos(GPoint(60, 50));
    s->OnMouseDown(0, 0);
    ASSERT_TRUE(s->HasCapture());
    s->OnFocusLost(owner);
    EXPECT_FALSE(s->HasCapture());
}

TEST_F(Sliders, TheTitleShowsTheSlidersTextInTheColourOfItsState) {
    Slider* s = MakeSlider(0, 10, 1);
    s->mText = "Music";
    auto* title = new Probe(s, "<TITLE>");
    GColor colors[GUI_PALETTE_COLORS];
    // Slot i gets the grey i x 0x111111, so the title's colour tells which slot was used.
    for (int i = 0; i < GUI_PALETTE_COLORS; ++i) colors[i] = GColor(0xFF000000u | uint32_t(i * 0x111111));
    const GHandle palette = driver->CreatePalette(colors, GUI_PALETTE_COLORS, GUIStr("title"));
    ASSERT_NE(palette, 0u);
    title->mPalette = palette;
    BeginAll();
    struct Case {
        const char* state;
        // The rows share one slider and no step is undone, so their order matters: the disabled
        // colour is checked on a slider that was given the focus before.
        void (*set)(Slider*);
        int slot;
    } const cases[] = {
        {"normal", [](Slider*) {}, CLRS_NORMAL},
        {"focused", [](Slider* w) { w->SetFocus(); }, CLRS_FOCUS},
        {"disabled", [](Slider* w) { w->Enable(0); }, CLRS_DISABLED},
    };
    for (const Case& c : cases) {
        c.set(s);
        owner->DrawTree(driver, GUIDRAW_LAYOUT);
        EXPECT_TRUE(title->GetText().EqualsText("Music")) << c.state;
        EXPECT_EQ(title->mColor, 0xFF000000u | uint32_t(c.slot * 0x111111)) << c.state;
    }
}

}  // namespace
