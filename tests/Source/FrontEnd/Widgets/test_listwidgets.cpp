// The thumbnail strip with arrows, the image wheel and the colour wheel:
// their classes, when the strip's arrows and keys step, how the wheels
// cycle, what the swatches show, and the two refusals (a 26th colour, a
// frame the animation does not have).
#include <string>
#include <vector>

#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "gui/GClassRegistry.h"
#include "gui/GEvents.h"
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/widgets/GImage.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class ListWidgets : public FrontEndWidgetTest {
protected:
    // The cast is unchecked, so T has to match className. A widget without a parent goes to Keep;
    // one with a parent is left to that parent. The check is an EXPECT because a fatal assertion
    // can't be used in a function that returns a value.
    template <class T>
    T* Make(const char* className, GUI* parent, const char* name = "") {
        GUI* w = GUI_CreateClass(className, parent);
        EXPECT_NE(w, nullptr) << className;
        if (!w) return nullptr;
        if (!parent) Keep(w);
        w->SetName(GUIStr(name));
        return static_cast<T*>(w);
    }

    // A strip of enabled and disabled items with both arrows, begun.
    QRImgList* Strip(const std::vector<int>& enabled, uint32_t style) {
        // The bounds hold five cells of 60 across 300. Both arrows exist before Begin, and the
        // items are added after it, so CountItems is called by hand to bring the enabled and
        // disabled counts up to date.
        auto* list = Make<QRImgList>("QRImgList", nullptr, "strip");
        list->mBounds = GRect(0, 0, 300, 60);
        list->mCellSize = GSize(60, 60);
        list->mILStyle = style;
        Make<GUI>("GButton", list, "<btl>");
        Make<GUI>("GButton", list, "<btr>");
        list->Begin();
        for (size_t i = 0; i < enabled.size(); ++i) list->AddItem(0, uint32_t(i), enabled[i]);
        list->CountItems();
        return list;
    }

    // A wheel over an animation of `frames` frames (none: no <Dir> at all).
    ImgWheel* Wheel(int frames) {
        // A negative count leaves out the <Dir> child, zero creates it without loading anything,
        // and a positive count loads an animation of that many frames.
        auto* wheel = Make<ImgWheel>("ImgWheel", nullptr, "wheel");
        auto* up = Make<QRZSpinButton>("QRZSpinButton", wheel, "<bup>");
        auto* down = Make<QRZSpinButton>("QRZSpinButton", wheel, "<bdn>");
        // A highlight time of 6 lets a test recognise a freshly lit arrow by reading 6 from
        // mHiLiteLeft.
        up->m_HiLiteTime = down->m_HiLiteTime = 6;
        if (frames >= 0) {
            std::vector<std::string> names;
            for (int i = 0; i < frames; ++i) names.push_back("dr0" + std::to_string(i));
            driver->DefineAnim("dirs", names, 32, 32);
            auto* dir = Make<GAnimImage>("GAnimImage", wheel, "<Dir>");
            // With more than two frames the animation is loaded at frame 2, so a wheel found on
            // frame 0 after Begin was really put there and didn't just start there.
            if (frames > 0) EXPECT_EQ(dir->GetAnim().Load(GUIStr("dirs"), frames > 2 ? 2 : 0), 0);
        }
        wheel->Begin();
        return wheel;
    }
    // The value -99 means there is no <Dir> child, which keeps it apart from the -1 an animation
    // without frames reports.
    static int Shown(ImgWheel* wheel) {
        GAnimImage* dir = wheel->GetDir();
        return dir ? dir->GetAnim().GetFrame() : -99;
    }

    // The swatches start with an odd colour so that a test can see Begin clear it. With a parent
    // given, Begin is left to the caller.
    ColorWheel* Colours(GUI* parent = nullptr) {
        auto* wheel = Make<ColorWheel>("ColorWheel", parent, "paint");
        for (const char* name : {"<c0>", "<c1>", "<c2>"}) Make<GUI>("GWidget", wheel, name)->mColor = 0x12345678;
        for (const char* name : {"<bup>", "<bdn>"}) Make<QRZSpinButton>("QRZSpinButton", wheel, name)->m_HiLiteTime = 4;
        for (const char* name : {"<bprev>", "<bnext>"}) Make<GUI>("GButton", wheel, name);
        if (!parent) wheel->Begin();
        return wheel;
    }
    // What the three swatches show: a colour, or "-" when hidden.
    static std::vector<std::string> Swatches(const ColorWheel* wheel) {
        // Colours are printed as hex without leading zeros, so 0x00FF00 reads "FF00" and 0x0000FF
        // reads "FF".
        std::vector<std::string> out;
        for (const char* name : {"<c0>", "<c1>", "<c2>"}) {
            const GUI* swatch = wheel->FindChild(name);
            char text[16];
            std::snprintf(text, sizeof(text), "%X", unsigned(swatch->mColor));
            out.push_back(swatch->IsVisible() ? text : "-");
        }
        return out;
    }
};

TEST_F(ListWidgets, ClassesAreRegisteredAndKnowTheirAncestors) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
    } const cases[] = {
        {"QRImgList", {"QRImgList", "GImageList", "GWidget", "GUI"}},
        {"ImgWheel", {"ImgWheel", "GWidget", "GUI"}},
        {"ColorWheel", {"ColorWheel", "GWidget", "GUI"}},
        {"QRZCredits", {"QRZCredits", "GWidget", "GUI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUI* w = Make<GUI>(c.name, nullptr);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
        // The negative check shows that IsKindOf doesn't simply agree to any name.
        EXPECT_FALSE(w->IsKindOf("GButton"));
    }
}

// A step needs more than one item that can be chosen. Disabled items count towards that when
// ILS_SELECTDISABLED is set, so {1, 0, 0} moves with the style and {0, 1, 0} stays put without it.
TEST_F(ListWidgets, TheStripsArrowsAndKeysStepOnlyWhileThereIsSomewhereToGo) {
    enum Input { kLeftKey, kRightKey, kLeftArrow, kRightArrow };
    struct Case {
        const char* what;
        std::vector<int> enabled;
        uint32_t style;
        Input input;
        bool steps;
    } const cases[] = {
        {"one enabled, right key", {0, 1, 0}, 0, kRightKey, false},
        {"one enabled, left key", {0, 1, 0}, 0, kLeftKey, false},
        {"one enabled, right arrow", {0, 1, 0}, 0, kRightArrow, false},
        {"one enabled, left arrow", {0, 1, 0}, 0, kLeftArrow, false},
        {"two enabled, right key", {1, 0, 1}, 0, kRightKey, true},
        {"two enabled, left arrow", {1, 0, 1}, 0, kLeftArrow, true},
        {"one enabled, disabled selectable, right arrow", {1, 0, 0}, ILS_SELECTDISABLED, kRightArrow, true},
        {"one enabled, disabled selectable, left key", {1, 0, 0}, ILS_SELECTDISABLED, kLeftKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRImgList* list = Strip(c.enabled, c.style);
        list->SetCenter(list->NextEnabled(0), 0);
        const int before = list->GetCurrent();
        switch (c.input) {
            case kLeftKey: list->SendEvent(GEVENT_KEYDOWN, GKEY_LEFT, 0); break;
            case kRightKey: list->SendEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0); break;
            // An arrow press is handed to the strip as the child's event, without any mouse input.
            case kLeftArrow: list->OnChildEvent(list->FindChild("<btl>"), BEVENT_PRESSED, 0, 0); break;
            case kRightArrow: list->OnChildEvent(list->FindChild("<btr>"), BEVENT_PRESSED, 0, 0); break;
        }
        EXPECT_EQ(list->GetCurrent() != before, c.steps) << before << " -> " << list->GetCurrent();
        if (c.steps) {
            // Only the direction is compared, so a step that passes over a disabled item and moves
            // by 2 is as good as a step of 1.
            const int step = c.input == kLeftKey || c.input == kLeftArrow ? -1 : 1;
            EXPECT_EQ((list->GetCurrent() - before) * step > 0, true);
        }
        GUI_DestroyWidget(list);
        // The destroyed strip must also leave the fixture's list of roots. This works because it
        // was the last root kept.
        roots.pop_back();
    }
}

TEST_F(ListWidgets, TheStripCountsItemsAndLeavesHomeEndEscapeAndReturnToTheScreen) {
    QRImgList* list = Strip({1, 0, 1, 1, 0}, 0);
    EXPECT_EQ(list->mEnabledCount, 3);
    EXPECT_EQ(list->mDisabledCount, 2);
    EXPECT_EQ(list->mLeftId, list->FindChildId("<btl>"));
    EXPECT_EQ(list->mRightId, list->FindChildId("<btr>"));
    // The counts are taken again after the change: one item moves over, so 3 and 2 become 4 and 1.
    list->EnableItem(list->GetItemAt(1), 1);
    list->CountItems();
    EXPECT_EQ(list->mEnabledCount, 4);
    EXPECT_EQ(list->mDisabledCount, 1);

    list->SetCenter(2, 0);
    for (uint32_t key : {199u, 207u}) {
        // The event as a whole reports 1 while the strip's own OnKeyDown reports 0 for the same
        // key, and the centre stays on item 2 either way.
        EXPECT_EQ(list->SendEvent(GEVENT_KEYDOWN, key, 0), 1) << key;
        EXPECT_EQ(list->GetCurrent(), 2) << key;
        EXPECT_EQ(list->OnKeyDown(key, 0), 0) << key;
        EXPECT_EQ(list->GetCurrent(), 2) << key;
    }
    for (uint32_t key : {GKEY_ESCAPE, GKEY_RETURN}) {
        EXPECT_EQ(list->OnKeyDown(key, 0), 0) << key;
        // The key release is declined as well as the press, so neither half is swallowed by the
        // strip.
        EXPECT_EQ(list->OnKeyUp(key, 0), 0) << key;
    }
    EXPECT_EQ(list->GetCurrent(), 2);
}

// The hook is a plain function, so its count has to live outside the fixture.
int gSelChanged = 0;
GResult CountSelChanged(GUI*, int, GParam, GParam) {
    ++gSelChanged;
    return 0;
}

// The strip spans 300 pixels, so the click at x 150 falls in its middle.
TEST_F(ListWidgets, AClickOnTheStripCentresTheCellUnderTheMouse) {
    QRImgList* list = Strip({1, 1, 1, 1, 1}, 0);
    ASSERT_EQ(list->AddHook(LEVENT_SELCHANGED, &CountSelChanged), 0);
    list->SetCenter(0, 1);
    // Idle delivers whatever the first SetCenter posted; the counter is cleared afterwards so that
    // the click alone is counted.
    Idle();
    gSelChanged = 0;
    const int cell = list->GetCellAtPoint(GPoint(150, 30));
    // Cell numbers can run past the ends of the list, so both are wrapped before comparing; two
    // different numbers could still mean the same item.
    ASSERT_NE(list->Wrap(cell), list->Wrap(0)) << "the click is away from the current cell";
    // OnMouseDown is given no position, so the mouse has to be moved before it is called.
    GUI_SetMousePos(GPoint(150, 30));
    list->OnMouseDown(0, 0);
    EXPECT_EQ(list->GetCurrent(), cell);
    // The notification is posted, not sent, so the hook doesn't run until Idle.
    Idle();
    EXPECT_EQ(gSelChanged, 1) << "the change is posted to the strip";

    gSelChanged = 0;
    list->OnMouseUp(0, 0);
    list->OnMouseDown(0, 0);  // the same cell again: nothing changes
    list->OnMouseUp(0, 0);
    list->OnMouseDown(0, 1);  // a repeat never chooses
    list->OnMouseUp(0, 0);
    Idle();
    EXPECT_EQ(gSelChanged, 0);
    EXPECT_EQ(list->GetCurrent(), cell);
}

// From frame 0, six steps forward give 1, 2, 3, 4, 0, 1. Three steps back from that 1 give 0, 4,
// 3.
TEST_F(ListWidgets, TheImageWheelShowsEveryFrameInTurnAndWrapsBothWays) {
    ImgWheel* wheel = Wheel(5);
    ASSERT_NE(wheel->GetDir(), nullptr);
    EXPECT_EQ(wheel->GetFrameCount(), 5);
    EXPECT_EQ(Shown(wheel), 0) << "begun on the first frame";
    std::vector<int> forward;
    for (int i = 0; i < 6; ++i) {
        wheel->Next();
        forward.push_back(Shown(wheel));
        // The wheel's index and the frame on show must move together.
        EXPECT_EQ(wheel->GetIndex(), Shown(wheel));
    }
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    std::vector<int> back;
    for (int i = 0; i < 3; ++i) {
        wheel->Prev();
        back.push_back(Shown(wheel));
    }
    EXPECT_EQ(back, (std::vector<int>{0, 4, 3}));
}

// The steps share one wheel, so each expected frame depends on the row before it. Down goes to the
// next frame and up to the previous one, and from frame 0 up wraps to 4.
TEST_F(ListWidgets, TheImageWheelStepsFromKeysArrowsAndTheScreen) {
    ImgWheel* wheel = Wheel(5);
    auto* up = static_cast<QRZSpinButton*>(wheel->FindChild("<bup>"));
    auto* down = static_cast<QRZSpinButton*>(wheel->FindChild("<bdn>"));
    struct Step {
        const char* what;
        int expected;
    };
    const Step steps[] = {{"down key", 1}, {"up key", 0}, {"up key", 4}, {"down arrow", 0}, {"up arrow", 4},
                          {"step next", 0}, {"step prev", 4}, {"repeated down key", 4}, {"other key", 4}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string what = s.what;
        // Both highlights are cleared so that the checks below see just what this step lit.
        up->mHiLiteLeft = down->mHiLiteLeft = 0;
        if (what == "down key") EXPECT_EQ(wheel->SendEvent(GEVENT_KEYDOWN, GKEY_DOWN, 0), 1);
        if (what == "up key") EXPECT_EQ(wheel->SendEvent(GEVENT_KEYDOWN, GKEY_UP, 0), 1);
        // The last argument marks a repeated key, which must leave the frame alone.
        if (what == "repeated down key") wheel->SendEvent(GEVENT_KEYDOWN, GKEY_DOWN, 1);
        if (what == "other key") wheel->SendEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0);
        if (what == "down arrow") wheel->OnChildEvent(down, BEVENT_PRESSED, 0, 0);
        if (what == "up arrow") wheel->OnChildEvent(up, BEVENT_PRESSED, 0, 0);
        if (what == "step next") {
            EXPECT_EQ(wheel->SendEvent(FEEVENT_STEPNEXT, 0, 0), 1);
            // A step asked for by the screen lights the arrow of the same direction: next the down
            // arrow, previous the up arrow.
            EXPECT_EQ(down->mHiLiteLeft, 6);
            EXPECT_EQ(up->mHiLiteLeft, 0);
        }
        if (what == "step prev") {
            EXPECT_EQ(wheel->SendEvent(FEEVENT_STEPPREV, 0, 0), 1);
            EXPECT_EQ(up->mHiLiteLeft, 6);
            EXPECT_EQ(down->mHiLiteLeft, 0);
        }
        EXPECT_EQ(Shown(wheel), s.expected);
    }
}

// With one frame or none there is nowhere to go, so the index must stay 0 in both directions.
// Stepping back is the risky case, as it could otherwise ask for frame -1.
TEST_F(ListWidgets, AnImageWheelWithoutFramesNeverAsksForAFrameBeforeTheFirst) {
    struct Case {
        int frames;  // -1: no <Dir> child
        int shown;
    } const cases[] = {{1, 0}, {0, -1}, {-1, -99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ImgWheel* wheel = Wheel(c.frames);
        for (int i = 0; i < 3; ++i) {
            wheel->Prev();
            EXPECT_EQ(wheel->GetIndex(), 0);
            EXPECT_EQ(Shown(wheel), c.shown);
            wheel->SendEvent(FEEVENT_STEPNEXT, 0, 0);
            EXPECT_EQ(wheel->GetIndex(), 0);
            EXPECT_EQ(Shown(wheel), c.shown);
        }
        // Updating again after the steps must not change what is shown either.
        wheel->SendEvent(GEVENT_INITIALUPDATE, 0, 0);
        EXPECT_EQ(Shown(wheel), c.shown);
        GUI_DestroyWidget(wheel);
        roots.pop_back();
    }
}

// The swatches <c0>, <c1> and <c2> show the previous, the current and the next colour.
TEST_F(ListWidgets, TheColourWheelsSwatchesShowTheNeighboursAndWrap) {
    ColorWheel* wheel = Colours();
    EXPECT_EQ(Swatches(wheel), (std::vector<std::string>{"-", "-", "-"})) << "hidden until colours come";
    // The hidden swatch has also lost the 0x12345678 it was created with.
    EXPECT_EQ(wheel->FindChild("<c1>")->mColor, 0u);

    wheel->AddColour("red", 0xFF0000);
    EXPECT_EQ(Swatches(wheel), (std::vector<std::string>{"-", "FF0000", "-"}));
    // With two colours the previous one of index 0 wraps to index 1, green. The next one would be
    // green too, and the third swatch stays hidden.
    wheel->AddColour("green", 0x00FF00);
    EXPECT_EQ(Swatches(wheel), (std::vector<std::string>{"FF00", "FF0000", "-"})) << "the third keeps its state";
    wheel->AddColour("blue", 0x0000FF);
    wheel->AddColour("white", 0xFFFFFF);
    // With four colours and index 0, the previous colour wraps to the last one, white.
    EXPECT_EQ(Swatches(wheel), (std::vector<std::string>{"FFFFFF", "FF0000", "FF00"}));

    // The rows go once around and then back. At index 3 the previous is blue, the current white,
    // and the next wraps to red.
    struct Step {
        uint32_t key;
        int index;
        std::vector<std::string> swatches;
    } const steps[] = {
        {GKEY_DOWN, 1, {"FF0000", "FF00", "FF"}},  {GKEY_DOWN, 2, {"FF00", "FF", "FFFFFF"}},
        {GKEY_DOWN, 3, {"FF", "FFFFFF", "FF0000"}}, {GKEY_DOWN, 0, {"FFFFFF", "FF0000", "FF00"}},
        {GKEY_UP, 3, {"FF", "FFFFFF", "FF0000"}},   {GKEY_UP, 2, {"FF00", "FF", "FFFFFF"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(wheel->SendEvent(GEVENT_KEYDOWN, s.key, 0), 1);
        EXPECT_EQ(wheel->mIndex, s.index);
        EXPECT_EQ(Swatches(wheel), s.swatches) << s.index;
    }
    // GetColour wraps its index in both directions: with four colours, -1 means 3 (white) and 9
    // means 1 (green).
    EXPECT_EQ(wheel->GetColour(-1), 0xFFFFFFu);
    EXPECT_EQ(wheel->GetColour(9), 0xFF00u);
    EXPECT_EQ(wheel->GetCount(), 4);

    wheel->Clear();
    EXPECT_EQ(wheel->GetCount(), 0);
    EXPECT_EQ(wheel->mIndex, 0);
    // An empty wheel has no count to wrap by, and the lookup must still answer 0.
    EXPECT_EQ(wheel->GetColour(3), 0u);
    EXPECT_EQ(Swatches(wheel), (std::vector<std::string>{"-", "-", "-"}));
}

int gAccepted = 0;
GResult CountAccept(GUI*, int, GParam, GParam) {
    ++gAccepted;
    return 0;
}

// The rows run on one wheel of three colours, so each starts from the index the last one left. The
// second "bup" goes from 0 back to 2. The key steps from 2 to 0 and is accepted too, but lights
// neither arrow.
TEST_F(ListWidgets, EveryColourWheelStepIsAcceptedAndLightsItsArrow) {
    ColorWheel* wheel = Colours();
    for (uint32_t c : {0x10u, 0x20u, 0x30u}) wheel->AddColour("c", c);
    ASSERT_EQ(wheel->AddHook(WEVENT_ACCEPT, &CountAccept), 0);
    auto* up = static_cast<QRZSpinButton*>(wheel->FindChild("<bup>"));
    auto* down = static_cast<QRZSpinButton*>(wheel->FindChild("<bdn>"));
    struct Step {
        const char* what;
        int index;
        QRZSpinButton* lit;
    } const steps[] = {
        {"step next", 1, down}, {"step prev", 0, up}, {"bnext", 1, down}, {"bprev", 0, up},
        {"bdn", 1, down},       {"bup", 0, up},       {"bup", 2, up},     {"key down", 0, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string what = s.what;
        up->mHiLiteLeft = down->mHiLiteLeft = 0;
        gAccepted = 0;
        if (what == "step next") EXPECT_EQ(wheel->SendEvent(FEEVENT_STEPNEXT, 0, 0), 1);
        if (what == "step prev") EXPECT_EQ(wheel->SendEvent(FEEVENT_STEPPREV, 0, 0), 1);
        if (what == "key down") EXPECT_EQ(wheel->SendEvent(GEVENT_KEYDOWN, GKEY_DOWN, 0), 1);
        // The rows starting with 'b' name child buttons, so "bnext" becomes a press of "<bnext>".
        // The other rows start with 's' or 'k'.
        if (what[0] == 'b') wheel->OnChildEvent(wheel->FindChild(("<" + what + ">").c_str()), BEVENT_PRESSED, 0, 0);
        EXPECT_EQ(wheel->mIndex, s.index);
        // The colours are 0x10, 0x20 and 0x30, so index 2 must show 0x10 * 3.
        EXPECT_EQ(wheel->FindChild("<c1>")->mColor, 0x10u * uint32_t(s.index + 1));
        EXPECT_EQ(gAccepted, 1);
        // The lit arrow holds the highlight time of 4 set in Colours, and the other one 0.
        EXPECT_EQ(up->mHiLiteLeft, s.lit == up ? 4 : 0);
        EXPECT_EQ(down->mHiLiteLeft, s.lit == down ? 4 : 0);
    }
    gAccepted = 0;
    wheel->SendEvent(GEVENT_KEYDOWN, GKEY_DOWN, 1);  // a held key does not step
    EXPECT_EQ(wheel->mIndex, 0);
    EXPECT_EQ(gAccepted, 0);
}

TEST_F(ListWidgets, ATwentySixthColourIsRefusedWithAReport) {
    ColorWheel* wheel = Colours();
    // The colours 1 to kMaxColours are all different and none is 0xABCDEF, so the refused colour
    // would be noticed if it had been stored.
    for (int i = 0; i < ColorWheel::kMaxColours; ++i) EXPECT_EQ(wheel->AddColour("paint", uint32_t(i + 1)), 1) << i;
    // Earlier messages are dropped so that a match can come from the refused colour alone.
    warnings.clear();
    alerts.clear();
    EXPECT_EQ(wheel->AddColour("one too many", 0xABCDEF), 0);
    EXPECT_EQ(wheel->GetCount(), ColorWheel::kMaxColours);
    // The report may be an alert or a warning, but it has to carry both the class name and the
    // refused colour's name.
    EXPECT_TRUE(alerts.contains({"ColorWheel", "one too many"}) || warnings.contains({"ColorWheel", "one too many"}))
        << alerts.takeText() << warnings.takeText();
    // Looking up twice the capacity also covers the indexes that wrap.
    for (int i = 0; i < 2 * ColorWheel::kMaxColours; ++i) EXPECT_NE(wheel->GetColour(i), 0xABCDEFu);
    // The index is put straight on the last slot. One step wraps to 0, where the current colour is
    // 1 and the previous one is the last stored.
    wheel->mIndex = ColorWheel::kMaxColours - 1;
    wheel->SendEvent(FEEVENT_STEPNEXT, 0, 0);
    EXPECT_EQ(wheel->mIndex, 0);
    EXPECT_EQ(wheel->FindChild("<c1>")->mColor, 1u);
    EXPECT_EQ(wheel->FindChild("<c0>")->mColor, uint32_t(ColorWheel::kMaxColours));
}

}  // namespace
