// Picture widgets: the image box's fill, bevels, frames, shadow and cross;
// the static image's stretch, tile, flips and turns and its layout; the
// animated image's frames on its timer; the three-piece bar; the gripper
// dragging its parent; the simple image.
#include "WidgetFixture.h"
#include "gui/GResource.h"
#include "gui/GTimer.h"
#include "gui/GTimerTestSeam.h"
#include "gui/widgets/GImage.h"

namespace {

using Calls = std::vector<RecordingDriver::DrawCall>;

// Shared by the picture tests: widgets are made under the root, a frame is drawn, and the recorded
// driver calls are compared. What is checked is which drawing operations a widget asks for, with
// their rectangles, modes and colours, not pixels.
class Images : public WidgetTest {
protected:
    // The bounds are set before Begin, so the widget starts with its final rectangle. The widget
    // belongs to the tree under root; a test that draws several cases in turn destroys it itself.
    template <class T>
    T* Make(const GRect& bounds) {
        T* w = new (0, "test") T(root);
        w->mBounds = bounds;
        w->Begin();
        return w;
    }
    // Keeps the calls of one operation in the order they were made, so an index into the result is
    // also the drawing order of that operation.
    static Calls Only(const Calls& calls, const std::string& op) {
        Calls out;
        for (const auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    uint32_t Slot(int slot) { return uint32_t(driver->GetColor(slot)); }
};

TEST_F(Images, ClassesAreRegisteredAndChained) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
        bool image;
    };
    // Kinds run from the class itself towards its bases. The image flag says whether GImage is
    // among them: GSimpleImage draws a shape too but derives from GUI without it.
    const Case cases[] = {
        {"GImageBox", {"GImageBox", "GImage", "GWidget", "GUI"}, true},
        {"GStaticImage", {"GStaticImage", "GImage", "GWidget"}, true},
        {"GAnimImage", {"GAnimImage", "GStaticImage", "GImage"}, true},
        {"GImageBar", {"GImageBar", "GImage"}, true},
        {"GGripper", {"GGripper", "GAnimImage", "GStaticImage", "GImage"}, true},
        {"GSimpleImage", {"GSimpleImage", "GUI"}, false},
    };
    for (const Case& c : cases) {
        GUI* w = GUI_CreateClass(c.name, root);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << c.name << " is a " << kind;
        EXPECT_EQ(w->IsKindOfClass(&GImage::StaticClassName) != 0, c.image) << c.name;
        // Images take no input, the gripper does.
        EXPECT_EQ((w->mStyle & GS_DISABLE) != 0, std::string(c.name) != "GGripper") << c.name;
    }
}

TEST_F(Images, BoxStylesDrawTheirParts) {
    struct Case {
        uint32_t style;
        int rects;       // DrawRect calls
        int firstFilled; // the first rectangle's filled flag
        int lines;
        int gradients;   // DrawRect4
    };
    // Parts add up. The bevel of IBS_BUTTON is four lines and IBS_X adds two, which gives six.
    // IBS_SHADOW adds one rectangle, drawn before the body and with the same filled flag, so a
    // shadow without IBS_FILL is an outline. IBS_GOURAUD replaces the body's DrawRect with one
    // DrawRect4.
    const Case cases[] = {
        {0, 1, 0, 0, 0},
        {IBS_FILL, 1, 1, 0, 0},
        {IBS_BUTTON, 1, 1, 4, 0},  // filled without IBS_FILL
        {IBS_ETCHED, 1, 1, 4, 0},
        {IBS_SHADOW | IBS_FILL, 2, 1, 0, 0},
        {IBS_SHADOW, 2, 0, 0, 0},
        {IBS_THINFRAME, 1, 0, 4, 0},
        {IBS_THICKFRAME, 3, 0, 0, 0},
        {IBS_X | IBS_BUTTON, 1, 1, 6, 0},
        {IBS_GOURAUD | IBS_FILL, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        GImageBox* box = Make<GImageBox>(GRect(10, 20, 30, 40));
        box->mBoxStyle = c.style;
        box->mColor = 0xFF123456u;
        const Calls calls = Frame();
        const Calls rects = Only(calls, "DrawRect");
        EXPECT_EQ(int(rects.size()), c.rects) << std::hex << c.style;
        if (!rects.empty()) EXPECT_EQ(rects[0].mode, c.firstFilled) << std::hex << c.style;
        EXPECT_EQ(int(Only(calls, "DrawLine").size()), c.lines) << std::hex << c.style;
        EXPECT_EQ(int(Only(calls, "DrawRect4").size()), c.gradients) << std::hex << c.style;
        // Without this the boxes of earlier cases would still be drawn and would add to the counts
        // of the next one.
        GUI_DestroyWidget(box);
    }
}

TEST_F(Images, ButtonBevelIsLitAboveAndShadedBelow) {
    GImageBox* box = Make<GImageBox>(GRect(10, 20, 30, 40));
    box->mBoxStyle = IBS_BUTTON | IBS_SHADOW;
    const Calls calls = Frame();
    const Calls rects = Only(calls, "DrawRect");
    ASSERT_EQ(rects.size(), 2u);
    // The shadow comes first so that the body covers all of it but the strip sticking out at the
    // right and below.
    EXPECT_EQ(rects[0].rect, GRect(12, 22, 30, 40)) << "shadow moved by 2, 2";
    EXPECT_EQ(rects[0].colors[0], Slot(CLRS_DROPSHADOW));
    EXPECT_EQ(rects[1].rect, GRect(10, 20, 30, 40));
    const Calls lines = Only(calls, "DrawLine");
    // The first two lines take the highlight colour, the last two the shadow colour. A box 30 wide
    // at x = 10 has its last column at 10 + 30 - 1 = 39.
    ASSERT_EQ(lines.size(), 4u);
    // Q: the rectangle less one line width: corners (10,20) (39,20) (39,59) (10,59).
    EXPECT_EQ(lines[0].points[0], GPoint(10, 20));
    EXPECT_EQ(lines[0].points[1], GPoint(39, 20));
    EXPECT_EQ(lines[0].colors[0], Slot(CLRS_EDGEHILITE));
    EXPECT_EQ(lines[1].colors[0], Slot(CLRS_EDGEHILITE));
    EXPECT_EQ(lines[2].colors[0], Slot(CLRS_EDGESHADOW));
    EXPECT_EQ(lines[3].points[1], GPoint(39, 59));
    // An empty box: shadow and body, no decoration.
    box->mBounds = GRect(10, 20, 0, 40);
    EXPECT_TRUE(Only(Frame(), "DrawLine").empty());
}

TEST_F(Images, InheritColorTakesTheParentsColourBeforeDrawing) {
    Probe* panel = new Probe(root, "panel");
    panel->mColor = 0xFF112233u;
    panel->mBounds = GRect(0, 0, 100, 100);
    GImageBox* own = new (0, "test") GImageBox(panel);
    GImageBox* inherit = new (0, "test") GImageBox(panel);
    // Both boxes start with the same colour, so the difference after the frame comes from
    // IS_INHERITCOLOR alone.
    own->mColor = inherit->mColor = 0xFF445566u;
    own->mBounds = inherit->mBounds = GRect(0, 0, 10, 10);
    inherit->mImageStyle = IS_INHERITCOLOR;
    panel->Begin();
    // The parent's colour is taken when the box is drawn and is stored in its own mColor, so the
    // value it had before is lost.
    Frame();
    EXPECT_EQ(own->mColor, 0xFF445566u);
    EXPECT_EQ(inherit->mColor, 0xFF112233u);
    EXPECT_EQ(own->OnSetCursor(driver), 0) << "images set no cursor";
}

// The shape is 64 by 32 and the widget 40 by 20. They differ on both axes, so each expectation
// shows whether a side came from the shape or from the widget. A failed load in SetUp keeps the
// test body from running.
class StaticImages : public Images {
protected:
    void SetUp() override {
        Images::SetUp();
        driver->DefineShape("pic", 64, 32);
        image = Make<GStaticImage>(GRect(100, 100, 40, 20));
        ASSERT_EQ(image->mShape.Load(GUIStr("pic")), 0);
    }
    GStaticImage* image = nullptr;
};

TEST_F(StaticImages, PlainImagesAreStretchedNeverQuads) {
    const Calls calls = Frame();
    ASSERT_EQ(Only(calls, "DrawShape").size(), 1u);
    EXPECT_TRUE(Only(calls, "DrawShapeQuad").empty());
    EXPECT_EQ(Only(calls, "DrawShape")[0].rect, GRect(100, 100, 40, 20));
    struct Case {
        uint32_t style;
        GRect rect;
        int mode;
    };
    // SIS_NOXSCALE keeps the shape's width of 64 while the height is still stretched to 20, and
    // SIS_NOYSCALE does the reverse with 32. Each blend style selects one mode, and attenuate
    // together with modulate has a mode of its own, 2, rather than modulate's 3.
    const Case cases[] = {
        {SIS_NOXSCALE, GRect(100, 100, 64, 20), 0},
        {SIS_NOYSCALE | SIS_BLEND_ADD, GRect(100, 100, 40, 32), 1},
        {SIS_BLEND_ATTENUTATE | SIS_BLEND_MODUALTE, GRect(100, 100, 40, 20), 2},
        {SIS_BLEND_MODUALTE, GRect(100, 100, 40, 20), 3},
    };
    for (const Case& c : cases) {
        image->mSIStyle = c.style;
        const Calls shapes = Only(Frame(), "DrawShape");
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].rect, c.rect) << c.style;
        EXPECT_EQ(shapes[0].mode, c.mode) << c.style;
    }
    // Without a shape nothing is drawn.
    image->SendEvent(IEVENT_SETBITMAP, 0);
    EXPECT_TRUE(Only(Frame(), "DrawShape").empty());
}

TEST_F(StaticImages, FlipsAndTurnsPlaceTheCorners) {
    const GPoint tl(100, 100), tr(140, 100), br(140, 120), bl(100, 120);
    struct Case {
        uint32_t style;
        std::vector<GPoint> points;
    };
    // The four points say where the image's top left, top right, bottom right and bottom left
    // corners go. With SIS_ROTATE90 the top left lands on the widget's top right, a clockwise
    // turn. The corners stay those of the widget, so a quarter turn also stretches the image to 40
    // by 20.
    const Case cases[] = {
        {SIS_FLIPV, {bl, br, tr, tl}},
        {SIS_FLIPH, {tr, tl, bl, br}},
        {SIS_FLIPV | SIS_FLIPH, {br, bl, tl, tr}},
        {SIS_ROTATE180, {br, bl, tl, tr}},  // the same as both flips
        {SIS_ROTATE90, {tr, br, bl, tl}},
        {SIS_ROTATE270, {bl, tl, tr, br}},
    };
    for (const Case& c : cases) {
        image->mSIStyle = c.style;
        const Calls quads = Only(Frame(), "DrawShapeQuad");
        ASSERT_EQ(quads.size(), 1u) << c.style;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(quads[0].points[i], c.points[i]) << c.style << " corner " << i;
    }
    // A half turn by the angle: about the centre (120, 110).
    image->mSIStyle = 0;
    // The angle is in degrees as 16.16 fixed point, so 180 << 16 is half a turn. The corner (100,
    // 100) goes to (2 * 120 - 100, 2 * 110 - 100) = (140, 120), exactly the opposite one.
    image->SendEvent(IEVENT_SETTRANSFORM, GParam(uint32_t(180 << 16)));
    const Calls quads = Only(Frame(), "DrawShapeQuad");
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].points[0], br);
    EXPECT_EQ(quads[0].points[2], tl);
}

TEST_F(StaticImages, TilesRepeatByTheShapeSize) {
    image->mSIStyle = SIS_TILE;
    image->mTileX = 2.0f;
    const Calls tiles = Only(Frame(), "DrawShapeTiled");
    ASSERT_EQ(tiles.size(), 1u);
    // The extent is the number of repeats: 40 * 2 / 64 = 1.25 across and 20 / 32 = 0.625 down.
    // mTileX multiplies the repeats, so a larger value makes smaller tiles.
    EXPECT_FLOAT_EQ(tiles[0].uvExtent.u, 40.0f * 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(tiles[0].uvExtent.v, 20.0f / 32.0f);
}

TEST_F(StaticImages, LayoutTakesTheShapesSizeAndAspect) {
    struct Case {
        uint32_t style;
        uint32_t layout;
        GRect start;
        GRect expected;
    };
    // Shrinking takes the shape's size, with the sides swapped for a quarter turn. Keeping the
    // aspect derives one side from the other: a width of 100 gives 100 * 32 / 64 = 50, a height of
    // 16 gives 16 * 64 / 32 = 32. SIS_SHAPE_OFFSET changes the position and leaves the size.
    const Case cases[] = {
        {0, LAYOUT_SHRINKTOFIT, GRect(5, 5, 1, 1), GRect(5, 5, 64, 32)},
        {SIS_ROTATE90, LAYOUT_SHRINKTOFIT, GRect(5, 5, 1, 1), GRect(5, 5, 32, 64)},
        {SIS_PRESERVE_YASPECT, 0, GRect(5, 5, 100, 1), GRect(5, 5, 100, 50)},
        {SIS_PRESERVE_XASPECT, 0, GRect(5, 5, 1, 16), GRect(5, 5, 32, 16)},
        {SIS_SHAPE_OFFSET, 0, GRect(5, 5, 10, 10), GRect(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        image->mSIStyle = c.style;
        image->mBounds = c.start;
        image->Layout(c.layout);
        EXPECT_EQ(image->mBounds, c.expected) << c.style;
    }
}

// Three frames are enough to tell wrapping from stopping in both directions. Tick sends the widget
// its own timer event, so frames change without waiting for the clock.
class AnimImages : public Images {
protected:
    void SetUp() override {
        Images::SetUp();
        driver->DefineAnim("run", {"AAAA", "BBBB", "CCCC"}, 16, 16);
        anim = Make<GAnimImage>(GRect(0, 0, 16, 16));
        ASSERT_EQ(anim->mAnim.Load(GUIStr("run"), 0), 0);
        ASSERT_EQ(anim->mAnim.GetFrameCount(), 3);
    }
    void Tick() { anim->SendEvent(GEVENT_TIMER, anim->GetTimerId()); }
    GAnimImage* anim = nullptr;
};

TEST_F(AnimImages, FramesStepWrapOrStopOnTheTimer) {
    struct Case {
        bool backwards;
        uint32_t style;
        int start;
        std::vector<int> frames;
    };
    // Wrapping backwards from 0 gives 2, then 1, then 0. With AIS_NOLOOP the frame stays at the
    // end it runs towards: backwards at 0, forwards at 2.
    const Case cases[] = {
        {false, 0, 0, {1, 2, 0}},
        {true, 0, 0, {2, 1, 0}},
        {true, AIS_NOLOOP, 0, {0, 0}},
        {false, AIS_NOLOOP, 1, {2, 2}},
    };
    for (const Case& c : cases) {
        anim->mAnimStyle = c.style;
        anim->SetReverse(c.backwards);
        anim->mAnim.SetFrame(c.start);
        anim->SetFPS(10.0f);
        for (int expected : c.frames) {
            Tick();
            EXPECT_EQ(anim->mAnim.GetFrame(), expected) << c.backwards << " " << c.style;
        }
    }
    // Stopped, paused or another timer's tick: no step.
    anim->mAnim.SetFrame(0);
    anim->mAnimStyle = 0;
    anim->SetReverse(0);
    anim->Pause(1);
    Tick();
    anim->Pause(0);
    // The widget compares the id in the event with its own, so a tick for another timer is passed
    // over even though it is no longer paused.
    anim->SendEvent(GEVENT_TIMER, anim->GetTimerId() + 4);
    // The rate is 16.16 fixed point as well; this is -5 frames a second, and the 10 set before
    // stays.
    anim->SendEvent(IEVENT_SETFPS, GParam(uint32_t(-(5 << 16))));
    EXPECT_EQ(anim->GetFPS(), 10.0f) << "negative rates are ignored";
    anim->SetFPS(0.0f);
    Tick();
    // One check covers the paused tick, the foreign tick and the tick at rate 0: a step taken in
    // one of them would have left frame 0.
    EXPECT_EQ(anim->mAnim.GetFrame(), 0);
    EXPECT_EQ(GUI_FindTimer(anim->GetTimerId())->mPeriod, 0.0f);
}

TEST_F(AnimImages, StepsAndEvents) {
    struct Case {
        bool forward;
        int wrap, n, start, expected;
    };
    // With wrap, two steps on from frame 2 give (2 + 2) % 3 = 1. Without it the step is held at
    // the ends: five on from 0 stops at 2, four back from 2 stops at 0. A step of 0 leaves the
    // frame alone.
    const Case cases[] = {
        {true, 1, 2, 2, 1}, {true, 0, 5, 0, 2}, {true, 1, 0, 1, 1},
        {false, 1, 1, 0, 2}, {false, 0, 4, 2, 0}, {false, 0, 1, 2, 1},
    };
    for (const Case& c : cases) {
        anim->mAnim.SetFrame(c.start);
        if (c.forward)
            anim->StepForward(c.wrap, c.n);
        else
            anim->StepBack(c.wrap, c.n);
        EXPECT_EQ(anim->mAnim.GetFrame(), c.expected) << c.forward << c.wrap << c.n << c.start;
    }
    EXPECT_EQ(anim->SendEvent(IEVENT_GETFRAMECOUNT), 3);
    EXPECT_EQ(anim->SendEvent(IEVENT_SETFRAME, 1), 1);
    // The shape the widget draws must follow the frame just set, so the two handles are compared.
    EXPECT_EQ(anim->GetShape().GetHandle(), anim->mAnim.GetFrameShape().GetHandle());
    // A bitmap drops the animation.
    driver->DefineShape("still", 8, 8);
    GShape still;
    ASSERT_EQ(still.Load(GUIStr("still")), 0);
    // The shape is passed by address. Afterwards the widget shows the same handle and has no
    // animation, so its frame count is 0.
    anim->SendEvent(IEVENT_SETBITMAP, reinterpret_cast<GParam>(&still));
    EXPECT_EQ(anim->mAnim.GetHandle(), 0u);
    EXPECT_EQ(anim->GetShape().GetHandle(), still.GetHandle());
    EXPECT_EQ(anim->SendEvent(IEVENT_GETFRAMECOUNT), 0);
}

TEST_F(AnimImages, TheTimerGoesWithTheWidget) {
    // Read first, since the widget is gone when the timer is looked up again.
    const uint32_t timer = anim->GetTimerId();
    ASSERT_NE(GUI_FindTimer(timer), nullptr);
    GUI_DestroyWidget(anim);
    EXPECT_EQ(GUI_FindTimer(timer), nullptr);
}

TEST_F(Images, ImageBarStretchesItsMiddle) {
    struct Case {
        uint32_t style;
        GRect head, middle, tail;
    };
    // Head and tail keep their length and the middle takes what is left: 100 - 10 - 15 = 75
    // across, and 40 - 8 - 5 = 27 down. The tail then starts at 85 or 35.
    const Case cases[] = {
        {0, GRect(0, 3, 10, 8), GRect(10, 3, 75, 8), GRect(85, 3, 15, 8)},
        {IBRS_VERTICAL, GRect(2, 0, 10, 8), GRect(2, 8, 8, 27), GRect(2, 35, 15, 5)},
    };
    for (const Case& c : cases) {
        GImageBar* bar = new (0, "test") GImageBar(root);
        bar->mBounds = GRect(0, 0, 100, 40);
        bar->mIBarStyle = c.style;
        auto part = [&](const char* name, const GRect& r) {
            GImageBox* p = new (0, "test") GImageBox(bar);
            // The bar tells its parts apart by these names, not by the order in which they were
            // added.
            p->mName = name;
            p->mBounds = r;
            return p;
        };
        GImageBox* head = part("<HEAD>", GRect(2, 3, 10, 8));
        GImageBox* middle = part("<MIDDLE>", GRect(2, 3, 8, 8));
        GImageBox* tail = part("<TAIL>", GRect(2, 3, 15, 5));
        bar->Begin();
        bar->LayoutChildren(driver);
        // Positions and lengths are compared along the bar's own direction, x and width or y and
        // height.
        if (c.style == 0) {
            EXPECT_EQ(head->mBounds.x, c.head.x);
            EXPECT_EQ(middle->mBounds.x, c.middle.x);
            EXPECT_EQ(middle->mBounds.width, c.middle.width);
            EXPECT_EQ(tail->mBounds.x, c.tail.x);
        } else {
            EXPECT_EQ(head->mBounds.y, c.head.y);
            EXPECT_EQ(middle->mBounds.y, c.middle.y);
            EXPECT_EQ(middle->mBounds.height, c.middle.height);
            EXPECT_EQ(tail->mBounds.y, c.tail.y);
        }
        GUI_DestroyWidget(bar);
    }
}

TEST_F(Images, GripperDragsItsParent) {
    Probe* window = new Probe(root, "window");
    window->mBounds = GRect(50, 50, 200, 100);
    GGripper* grip = new (0, "test") GGripper(window);
    grip->mBounds = GRect(0, 0, 20, 10);
    grip->mGripperStyle = GRS_BRINGTOTOP;
    Probe* other = new Probe(root, "other");
    window->Begin();
    other->Begin();
    // Puts the other window in front, so that finding this one in front after the press is the
    // gripper's doing.
    other->BringToTop();
    EXPECT_EQ(grip->OnSetCursor(driver), 1);
    EXPECT_EQ(driver->GetCursor(), 15u);
    grip->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
    EXPECT_TRUE(grip->HasCapture());
    EXPECT_EQ(root->GetFrontChild(), window);
    grip->OnSetCursor(driver);
    EXPECT_EQ(driver->GetCursor(), 16u);
    // The move is packed as two signed 16-bit halves, y above x. The cast to uint16_t keeps -7
    // within its half. The parent goes from (50, 50) to (62, 43) and keeps its size.
    grip->SendEvent(GEVENT_MOUSEMOVE, GParam((uint32_t(uint16_t(-7)) << 16) | 12u), GINPUT_BUTTON0);
    EXPECT_EQ(window->mBounds, GRect(62, 43, 200, 100));
    grip->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_FALSE(grip->HasCapture());
}

TEST_F(Images, SimpleImageDrawsItsShape) {
    driver->DefineShape("dot", 6, 4);
    GSimpleImage* simple = Make<GSimpleImage>(GRect(1, 2, 3, 3));
    EXPECT_TRUE(Only(Frame(), "DrawShape").empty());
    GShape dot;
    ASSERT_EQ(dot.Load(GUIStr("dot")), 0);
    simple->SendEvent(IEVENT_SETBITMAP, reinterpret_cast<GParam>(&dot));
    // Shrinking replaces the 3 by 3 size with the shape's 6 by 4 and leaves the position at (1,
    // 2).
    simple->Layout(LAYOUT_SHRINKTOFIT);
    EXPECT_EQ(simple->mBounds, GRect(1, 2, 6, 4));
    const Calls shapes = Only(Frame(), "DrawShape");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].handle, dot.GetHandle());
}

}  // namespace
