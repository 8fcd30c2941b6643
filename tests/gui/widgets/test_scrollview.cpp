// GScrollView and GTextView: the content's extent, the scroll codes and
// keys with their clamps, the bars kept in step, the warning for a layout
// that leaves a view's keys dead, and the text view's step and text.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GScrollBar.h"
#include "gui/widgets/GScrollView.h"
#include "tests/support/TempDir.h"

namespace {

// Sizes itself to its text as a text widget does: 8 pixels a character.
class SizedText : public GUI {
public:
    explicit SizedText(GUI* parent) : GUI(parent) { mName = "<TEXT>"; }
    const char* GetClassName() const override { return "SizedText"; }
    void Layout(uint32_t flags) override {
        GUI::Layout(flags);
        if (flags & LAYOUT_SHRINKTOFIT) mBounds = GRect(0, 0, 8 * GetText().GetLength(), 16);
    }
};

class Views : public WidgetTest {
protected:
    // A 100 x 100 view with content of the size given at (0, 0).
    GScrollView* MakeView(int contentWidth, int contentHeight, GSize step) {
        auto* view = Root(new GScrollView(nullptr));
        view->mBounds = GRect(0, 0, 100, 100);
        view->mStep = step;
        content = new Probe(view, "content");
        content->mBounds = GRect(0, 0, contentWidth, contentHeight);
        return view;
    }
    static GScrollBar* AddBar(GUI* view, uint32_t style) { return AddProbeBar(view, style); }
    // Two passes: the bars ask for their range before the view measures
    // its content in the same pass, so they follow a pass behind.
    void Lay(GUI* view) {
        Dispatch();
        view->DrawTree(driver, GUIDRAW_LAYOUT);
        view->DrawTree(driver, GUIDRAW_LAYOUT);
    }

    Probe* content = nullptr;
};

TEST_F(Views, TheExtentIsTheContentMovedByTheOffsetWithoutFurniture) {
    GScrollView* view = MakeView(300, 250, GSize(1, 1));
    auto* pinned = new Probe(view, "pinned", GS_ABSOLUTE);
    pinned->mBounds = GRect(500, 500, 10, 10);
    AddBar(view, 0);
    view->Begin();
    view->mScroll = GPoint(-20, -30);
    Lay(view);
    EXPECT_EQ(view->GetContentExtent(), GRect(-20, -30, 300, 250));
    // Furniture counts as the point (0, 0).
    view->mScroll = GPoint(0, 0);
    content->mBounds = GRect(30, 40, 20, 20);
    Lay(view);
    EXPECT_EQ(view->GetContentExtent(), GRect(0, 0, 50, 60));

    auto* empty = Root(new GScrollView(nullptr));
    empty->mBounds = GRect(5, 5, 70, 40);
    empty->Begin();
    empty->DrawTree(driver, GUIDRAW_LAYOUT);
    EXPECT_EQ(empty->GetContentExtent(), GRect(0, 0, 70, 40));
}

TEST_F(Views, ScrollCodesMoveTheOffsetAndClampIt) {
    // View 100 x 100, content 300 x 250: the offset runs from -150 to 0
    // down and from -200 to 0 across.
    struct Case {
        GSize step;
        int from, code, a, toY, toX;
    } const cases[] = {
        {{10, 10}, 0, 1, 0, -10, -10},   {{10, 10}, -10, 0, 0, 0, 0},      {{10, 10}, 0, 0, 0, 0, 0},
        {{10, 10}, 0, 3, 0, -90, -90},   {{10, 10}, -90, 2, 0, 0, 0},      {{10, 10}, -100, 3, 0, -150, -190},
        {{10, 10}, 0, 4, 7, -70, -70},   {{10, 10}, -70, 5, 0, 0, 0},      {{10, 10}, 0, 6, 0, -150, -200},
        {{10, 10}, -40, 9, 0, -40, -40}, {{10, 10}, 0, 4, 99, -150, -200}, {{10, 10}, 0, 4, -5, 0, 0},
        // A view read without a step: lines move nothing, pages a whole view.
        {{0, 0}, -40, 1, 0, -40, -40},   {{0, 0}, -40, 4, 7, 0, 0},        {{0, 0}, 0, 3, 0, -100, -100},
        {{0, 0}, -40, 6, 0, -150, -200},
    };
    GScrollView* view = MakeView(300, 250, GSize(1, 1));
    view->Begin();
    Lay(view);
    for (const Case& c : cases) {
        view->mStep = c.step;
        view->mScroll = GPoint(-7, c.from);
        EXPECT_EQ(view->OnVScroll(c.code, c.a), 1);
        EXPECT_EQ(view->mScroll, GPoint(-7, c.toY)) << "step " << c.step.cy << " from " << c.from << " code " << c.code;
        view->mScroll = GPoint(c.from, -7);
        EXPECT_EQ(view->OnHScroll(c.code, c.a), 1);
        EXPECT_EQ(view->mScroll.x, c.toX) << "horizontally, code " << c.code;
        EXPECT_EQ(view->mScroll.y, -7);
    }
    // Content smaller than the view: nothing to scroll.
    content->mBounds = GRect(0, 0, 40, 40);
    Lay(view);
    view->mScroll = GPoint(0, 0);
    view->OnVScroll(3, 0);
    EXPECT_EQ(view->mScroll, GPoint(0, 0));
    // A direction turned off is not this view's: the request climbs on.
    view->mScrollViewStyle = SVS_NOVSCROLL;
    EXPECT_EQ(view->OnVScroll(1, 0), 0);
    EXPECT_EQ(view->OnHScroll(1, 0), 1);
}

TEST_F(Views, KeysPostScrollCodesUnlessAltIsDown) {
    GScrollView* view = MakeView(300, 250, GSize(10, 10));
    view->Begin();
    Lay(view);
    struct Case {
        uint32_t key, flags;
        int handled, y;
    } const cases[] = {
        {GKEY_DOWN, 0, 1, -10},        {GKEY_DOWN, GMOD_LSHIFT, 1, -20}, {GKEY_PAGEDOWN, 0, 1, -110},
        {GKEY_UP, 0, 1, -100},         {207, 0, 1, -150},                {GKEY_PAGEUP, 0, 1, -60},
        {199, 0, 1, 0},                {GKEY_DOWN, GMOD_LALT, 0, 0},     {GKEY_DOWN, GMOD_RALT, 0, 0},
    };
    for (const Case& c : cases) {
        const int before = view->mScroll.y;
        EXPECT_EQ(view->OnKeyDown(c.key, c.flags), c.handled) << "key " << c.key;
        EXPECT_EQ(view->mScroll.y, before) << "posted, not done at once";
        Dispatch();
        EXPECT_EQ(view->mScroll.y, c.y) << "key " << c.key;
    }
}

TEST_F(Views, BarsFollowTheContentAndTheOffset) {
    GScrollView* view = MakeView(300, 250, GSize(10, 10));
    GScrollBar* v = AddBar(view, 0);
    GScrollBar* h = AddBar(view, SS_HORZ);
    view->Begin();
    view->mScroll = GPoint(0, -30);
    Lay(view);
    EXPECT_TRUE(v->IsVisible() && v->IsEnabled());
    EXPECT_TRUE(h->IsVisible() && h->IsEnabled());
    EXPECT_EQ(view->GetVScrollBar(), v);
    EXPECT_EQ(view->GetHScrollBar(), h);
    EXPECT_EQ(view->GetVScrollBarWidth(), 16);
    EXPECT_EQ(view->GetHScrollBarHeight(), 16);
    // 10 steps visible of 25: 15 to scroll, at step 3.
    EXPECT_EQ(v->GetMin(), 0);
    EXPECT_EQ(v->GetMax(), 15);
    EXPECT_EQ(v->GetPos(), 3);
    EXPECT_FLOAT_EQ(v->GetPageFraction(), 0.4f);
    EXPECT_EQ(h->GetMax(), 20);
    EXPECT_EQ(h->GetPos(), 0);
    EXPECT_TRUE(v->GetMinus()->IsEnabled() && v->GetPlus()->IsEnabled());
    EXPECT_FALSE(h->GetMinus()->IsEnabled()) << "nothing before the view's left edge";
    // At the far end the plus arrow leads nowhere.
    view->OnVScroll(SB_END, 0);
    Lay(view);
    EXPECT_EQ(v->GetPos(), 15);
    EXPECT_FALSE(v->GetPlus()->IsEnabled());
    // The bar's drag reaches the view through the scroll codes.
    v->OnChildEvent(v->GetPageUp(), BEVENT_PRESSED, 0, 0);
    Lay(view);
    EXPECT_EQ(view->mScroll.y, -60);
    EXPECT_EQ(v->GetPos(), 6);

    // Content that fits hides and disables both bars; they come back with more.
    content->mBounds = GRect(0, 0, 60, 60);
    view->mScroll = GPoint(0, 0);
    Lay(view);
    EXPECT_FALSE(v->IsVisible() || v->IsEnabled());
    EXPECT_FALSE(h->IsVisible() || h->IsEnabled());
    content->mBounds = GRect(0, 0, 60, 400);
    Lay(view);
    EXPECT_TRUE(v->IsVisible());
    EXPECT_FALSE(h->IsVisible());
    // A direction turned off keeps its bar away whatever the content.
    view->mScrollViewStyle = SVS_NOVSCROLL;
    Lay(view);
    EXPECT_FALSE(v->IsVisible());
    EXPECT_EQ(view->GetVScrollBarWidth(), 0);
}

TEST_F(Views, ALayoutThatLeavesTheArrowKeysDeadIsReportedOncePerFile) {
    testsupport::TempDir dir("qrz_views");
    GUI_SetDataPath((dir.path() + "/").c_str());
    dir.write("views.gui",
              "[a.GScrollView]\r\nGScrollView.mScrollViewStyle=SVS_NOHSCROLL\r\n"
              "[b.GScrollView]\r\n"
              "[c.GScrollView]\r\nGScrollView.mStep=[4, 5]\r\n"
              "[d.GTextView]\r\n");
    GScrollView a(nullptr), b(nullptr), c(nullptr);
    GTextView d(nullptr);
    {
        GPropertyStore store(GUIStr("views.gui"));
        for (auto [view, section] : {std::pair<GScrollView*, const char*>{&a, "a.GScrollView"},
                                     {&b, "b.GScrollView"}, {&c, "c.GScrollView"}, {&d, "d.GTextView"}}) {
            ASSERT_NE(store.SelectSection(section), nullptr);
            view->ReadProperties(&store);
        }
    }
    EXPECT_EQ(a.mStep, GSize(0, 0)) << "the default stands";
    EXPECT_EQ(a.mScrollViewStyle, uint32_t(SVS_NOHSCROLL));
    EXPECT_EQ(c.mStep, GSize(4, 5));
    const std::vector<std::string> said = mWarnings.take();
    ASSERT_EQ(said.size(), 1u) << "once for the file, not for each view; never for a text view";
    EXPECT_NE(said[0].find("views.gui"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("GScrollView.mStep"), std::string::npos) << said[0];
    GUI_SetDataPath(nullptr);
}

TEST_F(Views, ATextViewMeasuresItsStepAndReturnsHomeForANewSize) {
    const GHandle font = driver->AddFont("small", 7, 13);
    auto* view = Root(new GTextView(nullptr));
    view->mBounds = GRect(0, 0, 100, 40);
    view->mText = "first words";
    auto* text = new SizedText(view);
    text->mFont = font;
    view->Begin();
    EXPECT_EQ(view->mTextId, text->mId);
    EXPECT_EQ(view->mStep, GSize(7, 13)) << "one \"W\" wide, one line high";
    EXPECT_TRUE(view->GetText().EqualsText("first words"));
    EXPECT_EQ(text->mBounds.width, 88);

    view->mScroll = GPoint(-5, -8);
    view->SetText(GUIStr("first words"));
    EXPECT_EQ(view->mScroll, GPoint(-5, -8)) << "the same text changes nothing";
    view->SetText(GUIStr("other words"));
    EXPECT_EQ(view->mScroll, GPoint(-5, -8)) << "a new text of the same size keeps the place";
    EXPECT_TRUE(view->GetText().EqualsText("other words"));
    view->SetText(GUIStr("a much longer text than before"));
    EXPECT_EQ(view->mScroll, GPoint(0, 0));

    // Without a text child: no text, and SetText does nothing.
    auto* bare = Root(new GTextView(nullptr));
    bare->Begin();
    bare->SetText(GUIStr("lost"));
    EXPECT_TRUE(bare->GetText().IsEmpty());
}

}  // namespace
