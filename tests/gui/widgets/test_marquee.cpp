// The marquee (a rubber-band rectangle drawn, moved and sized with the mouse
// and the arrow keys) and the frame (a resize border around its parent).
#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GFrame.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GMarquee.h"

namespace {

// Packs a mouse step as the move events carry it, with dx in the low 16 bits and dy in the high
// ones. Move(-10, 5) gives 0x0005FFF6; without the uint16_t casts the sign bits of a negative dx
// would overwrite dy.
GParam Move(int dx, int dy) { return GParam((uint32_t(uint16_t(dy)) << 16) | uint16_t(dx)); }

// Fixture for a marquee widget that covers 640 x 480 and holds a rectangle from (100, 100) to
// (200, 150). The widget's bounds only decide where it gets input; the rectangle between its two
// corner points is what the tests drag.
class Marquees : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        mq = new (0, "test") GMarquee(root);
        mq->mName = "mq";
        mq->mStyle |= GS_NOTIFY;
        mq->mBounds = GRect(0, 0, 640, 480);
        mq->Begin();
        // SetRect posts no events: the arrow key test clears nothing first and still hears only
        // its own moves and accept.
        mq->SetRect(GRect(100, 100, 100, 50));
    }
    // Returns the names of the events since the last call and then forgets them, so each check
    // covers one step. The name is the second word of a journal line: "root<-mq MQEVENT_MOVED 0 0"
    // gives "MQEVENT_MOVED".
    std::vector<std::string> Posted() {
        Dispatch();
        std::vector<std::string> out;
        for (const std::string& line : Heard({MQEVENT_MOVED, MQEVENT_SIZED, WEVENT_ACCEPT}))
            out.push_back(line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1));
        Forget();
        return out;
    }
    // Turns event codes into the journal's names, so that an expected list can be compared
    // directly with Posted.
    std::vector<std::string> Names(std::initializer_list<int> events) {
        std::vector<std::string> out;
        for (int e : events) out.push_back(harness::EventName(e));
        return out;
    }
    GMarquee* mq = nullptr;
};

TEST_F(Marquees, ConstructionAndRectangle) {
    GMarquee fresh(nullptr);
    EXPECT_EQ(fresh.mStyle, GS_ABSOLUTE | GS_OVERLAP);
    EXPECT_EQ(fresh.mColor, 0xFF00FF00u);
    EXPECT_EQ(fresh.mMQStyle, MQS_MOVE | MQS_SIZE);
    // Corners in any order give the same rectangle.
    mq->mP1 = GPoint(200, 150);
    // The first corner is now the lower right one. GetRect still has to give the upper left corner
    // and a positive size, because a drag can pull one corner past the other.
    mq->mP2 = GPoint(100, 100);
    EXPECT_EQ(mq->GetRect(), GRect(100, 100, 100, 50));
}

TEST_F(Marquees, HitCodes) {
    // The grab distance depends on the view width. The cases below count on 3 pixels, so the test
    // stops if the scale differs.
    ASSERT_EQ(GUI_ScaleByViewWidth(5), 3);
    struct Case {
        uint32_t style;
        GPoint mouse;
        int hit;
    };
    // (201, 151) and (99, 99) lie one pixel outside the corners and still hit both edges. (150,
    // 125) is 25 pixels or more from each edge, so it hits the inside, or nothing when only sizing
    // is allowed.
    const Case cases[] = {
        {MQS_MOVE | MQS_SIZE, GPoint(150, 125), MQHIT_MOVE},
        {MQS_MOVE | MQS_SIZE, GPoint(201, 151), MQHIT_X2 | MQHIT_Y2},
        {MQS_MOVE | MQS_SIZE, GPoint(99, 99), MQHIT_X1 | MQHIT_Y1},
        {MQS_MOVE | MQS_SIZE, GPoint(100, 125), MQHIT_X1},
        {MQS_MOVE | MQS_SIZE, GPoint(150, 151), MQHIT_Y2},
        {MQS_MOVE | MQS_SIZE, GPoint(300, 300), 0},
        {MQS_MOVE, GPoint(100, 125), MQHIT_MOVE},  // not sizeable: the edge moves it
        {MQS_SIZE, GPoint(150, 125), 0},
    };
    for (const Case& c : cases) {
        mq->mMQStyle = c.style;
        EXPECT_EQ(mq->HitTest(c.mouse), c.hit) << c.style << " " << c.mouse.x << "," << c.mouse.y;
    }
}

TEST_F(Marquees, APressOutsideStartsANewMarquee) {
    GUI_SetMousePos(GPoint(400, 300));
    mq->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
    EXPECT_TRUE(mq->HasCapture());
    // Both corners start at the mouse, and the hit code names the second one, so the moves that
    // follow pull it away from the first.
    EXPECT_EQ(mq->GetHitCode(), MQHIT_X2 | MQHIT_Y2);
    EXPECT_EQ(mq->GetRect(), GRect(400, 300, 0, 0));
    EXPECT_EQ(Posted(), Names({MQEVENT_MOVED, MQEVENT_SIZED}));
    GUI_SetMousePos(GPoint(450, 320));
    mq->SendEvent(GEVENT_MOUSEMOVE, Move(50, 20), GINPUT_BUTTON0);
    EXPECT_EQ(mq->GetRect(), GRect(400, 300, 50, 20));
    mq->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_FALSE(mq->HasCapture());
    // The move adds only a sized event because the first corner stays put, and the release adds
    // the accept.
    EXPECT_EQ(Posted(), Names({MQEVENT_SIZED, WEVENT_ACCEPT}));
}

TEST_F(Marquees, PressesOutsideByStyle) {
    struct Case {
        uint32_t style;
        GRect rect;
        int hit;
    };
    // With moving alone the rectangle jumps to the mouse and keeps its 100 x 50. With sizing alone
    // the first corner stays and the second goes to the mouse: 400 - 100 = 300 wide and 300 - 100
    // = 200 high. With neither nothing happens.
    const Case cases[] = {
        {MQS_MOVE, GRect(400, 300, 100, 50), MQHIT_MOVE},
        {MQS_SIZE, GRect(100, 100, 300, 200), MQHIT_X2 | MQHIT_Y2},
        {0, GRect(100, 100, 100, 50), 0},
    };
    for (const Case& c : cases) {
        mq->mMQStyle = c.style;
        mq->SetRect(GRect(100, 100, 100, 50));
        // The cases share one marquee, so the hit code and the rectangle of the round before are
        // put back first.
        mq->mHit = 0;
        GUI_SetMousePos(GPoint(400, 300));
        mq->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
        EXPECT_EQ(mq->GetRect(), c.rect) << c.style;
        EXPECT_EQ(mq->GetHitCode(), c.hit) << c.style;
        mq->SendEvent(GEVENT_MOUSEUP, 0, 0);
    }
}

TEST_F(Marquees, DraggingACornerOrTheInside) {
    GUI_SetMousePos(GPoint(201, 151));
    mq->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
    GUI_SetMousePos(GPoint(230, 170));
    mq->SendEvent(GEVENT_MOUSEMOVE, Move(29, 19), GINPUT_BUTTON0);
    // The corner goes to the mouse itself, (230, 170). Adding the step of 29 and 19 to the old
    // corner would give (229, 169), so the pixel between grab point and corner is not kept.
    EXPECT_EQ(mq->GetRect(), GRect(100, 100, 130, 70));
    mq->SendEvent(GEVENT_MOUSEUP, 0, 0);
    // Called only to drop the events of the first drag.
    Posted();
    GUI_SetMousePos(GPoint(150, 130));
    mq->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
    mq->SendEvent(GEVENT_MOUSEMOVE, Move(-10, 5), GINPUT_BUTTON0);
    // An inside drag uses the step in the event, not the mouse position, which has not changed
    // here: 100 - 10 = 90 and 100 + 5 = 105.
    EXPECT_EQ(mq->GetRect(), GRect(90, 105, 130, 70));
    EXPECT_EQ(Posted(), Names({MQEVENT_MOVED}));
}

TEST_F(Marquees, ArrowKeysMoveOnlyWhileTheMouseRestsInside) {
    GUI_SetMousePos(GPoint(300, 300));
    // The idle event renews the hit code from the mouse position, and the arrow keys go by that
    // code.
    mq->SendEvent(GEVENT_MOUSEIDLE, 1, 0);
    // The key is reported as handled although nothing moves.
    EXPECT_EQ(mq->SendEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0), 1);
    EXPECT_EQ(mq->GetRect(), GRect(100, 100, 100, 50)) << "hit code 0: no move";
    GUI_SetMousePos(GPoint(150, 125));
    mq->SendEvent(GEVENT_MOUSEIDLE, 1, 0);
    mq->SendEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0);
    mq->SendEvent(GEVENT_KEYDOWN, GKEY_UP, 0);
    EXPECT_EQ(mq->GetRect(), GRect(101, 99, 100, 50));
    mq->SendEvent(GEVENT_KEYUP, GKEY_UP, 0);
    EXPECT_EQ(Posted(), Names({MQEVENT_MOVED, MQEVENT_MOVED, WEVENT_ACCEPT}));
}

TEST_F(Marquees, CursorsAndDrawing) {
    struct Case {
        int hit;
        uint32_t cursor;
    };
    // Opposite corners share a cursor because they are dragged along the same diagonal; so do left
    // and right, and top and bottom.
    const Case cases[] = {
        {MQHIT_MOVE, 7},
        {MQHIT_X1 | MQHIT_Y2, 9},
        {MQHIT_X1 | MQHIT_Y1, 10},
        {MQHIT_X1, 11},
        {MQHIT_X2 | MQHIT_Y2, 10},
        {MQHIT_X2 | MQHIT_Y1, 9},
        {MQHIT_X2, 11},
        {MQHIT_Y1, 12},
    };
    for (const Case& c : cases) {
        // Setting the hit code directly tests the choice of cursor without placing the mouse.
        mq->mHit = c.hit;
        EXPECT_EQ(mq->OnSetCursor(driver), 1);
        EXPECT_EQ(driver->GetCursor(), c.cursor) << c.hit;
    }
    mq->mHit = MQHIT_X2;
    std::vector<uint32_t> colors;
    for (const auto& call : Frame())
        if (call.op == "DrawLine") colors.push_back(call.colors[0]);
    EXPECT_EQ(colors, (std::vector<uint32_t>{0xFF00FF00u, 0xFF00FF00u, 0xFF00FF3Fu, 0xFF00FF00u}))
        << "left, top, right (dragged), bottom";
    // A disabled marquee is one outline instead of four lines, with each part of the colour
    // halved: FF becomes 7F.
    mq->mStyle |= GS_DISABLE;
    int outlines = 0;
    for (const auto& call : Frame())
        if (call.op == "DrawRect" && call.colors[0] == 0x7F007F00u && call.rect == GRect(100, 100, 100, 50)) ++outlines;
    EXPECT_EQ(outlines, 1);
}

// Fixture for a frame inside a 200 x 100 window at (100, 100). The frame resizes its parent, so
// the tests read the result from the window's bounds and the events from the window's journal
// entries.
class Frames : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        window = new Probe(root, "window");
        window->mBounds = GRect(100, 100, 200, 100);
        frame = new (0, "test") GFrame(window);
        frame->mFrameStyle = FS_GREYFRAME | FS_RESIZE;
        frame->mMinWidth = 50;
        frame->mMinHeight = 40;
        window->Begin();
        // A frame has to run before positions are checked, since layout is what places the pieces
        // around the window.
        Frame();
    }
    // On screen: laid out, the frame shrinks around its pieces.
    GRect Piece(uint32_t id) {
        const GUI* piece = frame->FindChildById(id);
        // The piece's own area, starting at (0, 0), is converted, so the result does not depend on
        // how the frame is placed in the window.
        return piece->ClientToScreen(GRect(0, 0, piece->mBounds.width, piece->mBounds.height));
    }
    void Drag(GPoint from, GPoint to) {
        GUI_SetMousePos(from);
        // This call works out the hit code from the mouse position, and the press then drags the
        // edges it names. Without it the press would use an old code.
        frame->OnSetCursor(driver);
        frame->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
        GUI_SetMousePos(to);
        frame->SendEvent(GEVENT_MOUSEMOVE, Move(to.x - from.x, to.y - from.y), GINPUT_BUTTON0);
        frame->SendEvent(GEVENT_MOUSEUP, 0, 0);
    }
    Probe* window = nullptr;
    GFrame* frame = nullptr;
};

TEST_F(Frames, GreyPiecesSurroundTheParent) {
    // Four corners and four sides.
    ASSERT_EQ(frame->GetChildCount(), 8u);
    // The border is 6 thick on each side: 200 + 12 = 212 and 100 + 12 = 112, starting 6 before the
    // window's own origin.
    EXPECT_EQ(frame->mBounds, GRect(-6, -6, 212, 112));
    EXPECT_EQ(Piece(frame->mTopLeftId), GRect(94, 94, 6, 6));
    EXPECT_EQ(Piece(frame->mTopId), GRect(100, 94, 200, 6));
    EXPECT_EQ(Piece(frame->mBottomRightId), GRect(300, 200, 6, 6));
    EXPECT_EQ(Piece(frame->mLeftId), GRect(94, 100, 6, 100));
    EXPECT_EQ(Piece(frame->mRightId), GRect(300, 100, 6, 100));
    EXPECT_EQ(Piece(frame->mBottomId), GRect(100, 200, 200, 6));
    auto* box = static_cast<GImageBox*>(frame->FindChildById(frame->mLeftId));
    EXPECT_EQ(box->mBoxStyle, IBS_BUTTON);
    frame->End();
    frame->Begin();
    EXPECT_EQ(frame->GetChildCount(), 8u) << "begun again: the same pieces";
    // A hidden frame leaves its pieces where they are.
    window->mBounds.width = 300;
    frame->Show(0);
    frame->LayoutChildren(driver);
    // The window is 300 wide by now, but the right piece is still where the old width of 200 put
    // it.
    EXPECT_EQ(Piece(frame->mRightId).x, 300);
    frame->Show(1);
    Frame();
    // Shown again, it follows the new width: 100 + 300 = 400.
    EXPECT_EQ(Piece(frame->mRightId).x, 400);
}

TEST_F(Frames, HitCodesAndCursors) {
    struct Case {
        GPoint mouse;  // screen
        uint32_t style;
        int hit;
        uint32_t cursor;
    };
    // The points 3 pixels outside the window fall in the middle of the 6-pixel border. With
    // FS_RESIZEY a corner counts only as top, since the width may not change, and a frame that is
    // only drawn has no hits.
    const Case cases[] = {
        {GPoint(97, 150), FS_RESIZE, FRHIT_LEFT, 11},
        {GPoint(97, 97), FS_RESIZE, FRHIT_LEFT | FRHIT_TOP, 10},
        {GPoint(303, 97), FS_RESIZE, FRHIT_RIGHT | FRHIT_TOP, 9},
        {GPoint(303, 203), FS_RESIZE, FRHIT_RIGHT | FRHIT_BOTTOM, 10},
        {GPoint(150, 203), FS_RESIZE, FRHIT_BOTTOM, 12},
        {GPoint(97, 97), FS_RESIZEY, FRHIT_TOP, 12},
        {GPoint(150, 150), FS_RESIZE, 0, 0},
        {GPoint(97, 150), FS_GREYFRAME, 0, 0},
    };
    for (const Case& c : cases) {
        frame->mFrameStyle = c.style;
        GUI_SetMousePos(c.mouse);
        // Clears the cursor of the case before, so that a match can come only from this call.
        driver->SetCursor(0);
        frame->OnSetCursor(driver);
        EXPECT_EQ(frame->GetHitCode(), c.hit) << c.mouse.x << "," << c.mouse.y;
        if (c.hit) EXPECT_EQ(driver->GetCursor(), c.cursor) << c.mouse.x << "," << c.mouse.y;
    }
    // Only the pieces outside the framed widget count as the frame.
    Frame();
    GUI_SetMousePos(GPoint(97, 150));
    EXPECT_EQ(frame->IsMouseOver(), 1);
    GUI_SetMousePos(GPoint(150, 150));
    EXPECT_EQ(frame->IsMouseOver(), 0);
}

// The dragged edge goes to the mouse and the opposite edge stays fixed, also when a limit stops
// the drag.
TEST_F(Frames, DragsResizeWithinTheLimits) {
    struct Case {
        GPoint from, to;
        int maxWidth, maxHeight;
        GRect bounds;
        int dx, dy;
    };
    // Top to 190 would leave a height of 10; the minimum of 40 is measured from the fixed bottom
    // at 200, so y becomes 160. Left to 500 stops at 300 - 50 = 250 in the same way. Right to 320
    // would be 220 wide and is held at 210. A maximum of 0 means no limit.
    const Case cases[] = {
        {GPoint(150, 97), GPoint(150, 80), 0, 0, GRect(100, 80, 200, 120), 0, 20},  // top up: grows
        {GPoint(150, 97), GPoint(150, 190), 0, 0, GRect(100, 160, 200, 40), 0, -60},  // stops at min height
        {GPoint(150, 203), GPoint(150, 400), 0, 150, GRect(100, 100, 200, 150), 0, 50},  // max height
        {GPoint(150, 203), GPoint(150, 500), 0, 0, GRect(100, 100, 200, 400), 0, 300},  // no maximum
        {GPoint(97, 150), GPoint(500, 150), 0, 0, GRect(250, 100, 50, 100), -150, 0},  // left past the right edge
        {GPoint(303, 150), GPoint(320, 150), 210, 0, GRect(100, 100, 210, 100), 10, 0},
    };
    for (const Case& c : cases) {
        window->mBounds = GRect(100, 100, 200, 100);
        frame->mMaxWidth = c.maxWidth;
        frame->mMaxHeight = c.maxHeight;
        // Lays the frame out around the restored window, so that the pieces are back under the
        // grab points.
        Frame();
        Forget();
        Drag(c.from, c.to);
        EXPECT_EQ(window->mBounds, c.bounds) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        // The event carries the change in size, not in position: moving the top from 100 to 80
        // gives a dy of 20. The cast through uint32_t makes a shrink such as -150 an unsigned
        // 32-bit value before it becomes a GParam.
        EXPECT_EQ(harness::JournalOf({WEVENT_FRAMERESIZE}),
                  std::vector<std::string>{harness::Entry("window", WEVENT_FRAMERESIZE, GParam(uint32_t(c.dx)),
                                                          GParam(uint32_t(c.dy)))});
        EXPECT_EQ(frame->GetHitCode(), 0) << "cleared when the drag ends";
    }
}

}  // namespace
