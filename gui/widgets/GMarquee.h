// GMarquee: a rectangle the user draws, moves and resizes with the mouse or
// the arrow keys (a rubber-band selection), in screen coordinates, reported
// with MQEVENT_MOVED and MQEVENT_SIZED and ended with WEVENT_ACCEPT.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// MQS_ flags ("GMarquee.mMQStyle").
enum : uint32_t {
    MQS_MOVE = 0x1,  // may be moved
    MQS_SIZE = 0x2,  // may be resized
};

// Hit codes: 1 inside (move), else the edges under the mouse.
enum : int {
    MQHIT_MOVE = 0x1,
    MQHIT_X2 = 0x2,
    MQHIT_Y2 = 0x4,
    MQHIT_X1 = 0x8,
    MQHIT_Y1 = 0x10,
};

// Cursor shapes of the marquee and the frame.
enum : uint32_t {
    GCURSOR_MOVE = 7,
    GCURSOR_SIZE_TRBL = 9,  // top-right / bottom-left diagonal
    GCURSOR_SIZE_TLBR = 10, // top-left / bottom-right diagonal
    GCURSOR_SIZE_H = 11,
    GCURSOR_SIZE_V = 12,
};

extern const GFlagEntry gMarqueeStyleFlags[];

class GMarquee : public GWidget {
public:
    explicit GMarquee(GUI* parent);
    ~GMarquee() override = default;

    GUI_KIND(GMarquee, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int OnSetCursor(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    void OnFocusLost(GUI* newFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    // (min x, min y, |x2 - x1|, |y2 - y1|).
    GRect GetRect() const;
    void SetRect(const GRect& rect);
    int HitTest(const GPoint& mouse) const;
    int GetHitCode() const { return mHit; }

    GPoint mP1;  // the corners, not kept ordered
    GPoint mP2;
    int mHit = 0;
    uint32_t mMQStyle = MQS_MOVE | MQS_SIZE;
    uint32_t mHighlightColor = 0xFF00FF3Fu;
    uint32_t mDisableColor = 0x7F007F00u;

private:
    void MoveBy(const GPoint& delta);
    GRect GetScreenRect() const;
};

// Factories of the class records (the toolkit's class list names them).
GUI* GUI_CreateGMarquee(void* parentArgument);
GUI* GUI_CreateGFrame(void* parentArgument);
