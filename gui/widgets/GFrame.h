// GFrame: a resize border placed as a child of the widget it frames. Its
// eight edge and corner pieces sit outside the parent's rectangle; dragging
// them resizes the parent within minimum and maximum sizes, reported to the
// parent with WEVENT_FRAMERESIZE (change of width, change of height).
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// FS_ flags ("GFrame.mFrameStyle").
enum : uint32_t {
    FS_RESIZEL = 0x1,
    FS_RESIZER = 0x2,
    FS_RESIZET = 0x4,
    FS_RESIZEB = 0x8,
    FS_RESIZEX = 0x3,
    FS_RESIZEY = 0xC,
    FS_RESIZE = 0xF,
    FS_GREYFRAME = 0x10,  // builds its own grey pieces at begin
};

// Hit codes of the frame: the edges being dragged.
enum : int { FRHIT_LEFT = 0x1, FRHIT_RIGHT = 0x2, FRHIT_TOP = 0x4, FRHIT_BOTTOM = 0x8 };

extern const GFlagEntry gFrameStyleFlags[];

class GFrame : public GWidget {
public:
    explicit GFrame(GUI* parent);
    ~GFrame() override = default;

    GUI_KIND(GFrame, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int IsMouseOver() override;
    int OnSetCursor(GDisplayDriver* driver) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    // Edges under the point (frame coordinates) that may be dragged.
    int HitTest(const GPoint& point) const;
    int GetHitCode() const { return mHit; }

    uint32_t mFrameStyle = 0;
    // Pieces by id, 0 when absent, in this order.
    uint32_t mLeftId = 0;
    uint32_t mRightId = 0;
    uint32_t mTopId = 0;
    uint32_t mBottomId = 0;
    uint32_t mTopLeftId = 0;
    uint32_t mTopRightId = 0;
    uint32_t mBottomLeftId = 0;
    uint32_t mBottomRightId = 0;
    int mHit = 0;
    int32_t mMinHeight = 0;
    int32_t mMinWidth = 0;
    int32_t mMaxHeight = 0;  // 0: no maximum
    int32_t mMaxWidth = 0;

private:
    // A piece's bounds; an empty rectangle for a missing one.
    GRect PieceRect(uint32_t id) const;
    bool InUnion(const GPoint& point, uint32_t a, uint32_t b, uint32_t c) const;
};
