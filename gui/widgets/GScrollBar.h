// GScrollBar: the scroll bar a scrolling widget owns as a child. It places
// its arrow, page and thumb parts itself, turns their presses and the thumb's
// drag into WEVENT_VSCROLL / WEVENT_HSCROLL for its parent, and learns its
// range, page size and position from the parent (UpdateScrollBar) at every
// layout pass. It draws nothing: its look is its parts.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// SS_ flags ("GScrollBar.mScrollStyle").
enum : uint32_t {
    SS_GREYBAR = 0x1,   // builds its own grey parts when it begins
    SS_HORZ = 0x2,      // horizontal: sends WEVENT_HSCROLL
    SS_OUTSIDE = 0x4,   // just outside the parent's right (bottom) edge
    SS_OWNBOUNDS = 0x8, // the layout keeps the bar's own bounds
};
extern const GFlagEntry gScrollStyleFlags[];

// First argument of WEVENT_VSCROLL / WEVENT_HSCROLL.
enum : int {
    SB_LINESTART = 0,
    SB_LINEEND = 1,
    SB_PAGESTART = 2,
    SB_PAGEEND = 3,
    SB_THUMBPOS = 4,
    SB_START = 5,
    SB_END = 6,
};

class GScrollBar : public GWidget {
public:
    explicit GScrollBar(GUI* parent);
    ~GScrollBar() override;

    GUI_KIND(GScrollBar, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    // Mouse input that reaches the bar itself stops here.
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    // Told by the owner. The thumb keeps its place while it is dragged.
    void SetRange(int minimum, int maximum, float pageFraction);
    void SetPos(int position);
    void EnablePlus(int enable);
    void EnableMinus(int enable);

    int GetPos() const { return mPos; }
    int GetMin() const { return mMin; }
    int GetMax() const { return mMax; }
    float GetPageFraction() const { return mPageFraction; }
    int GetThumbOffset() const { return mThumbOffset; }
    const GRect& GetTrack() const { return mTrack; }
    bool IsHorizontal() const { return (mScrollStyle & SS_HORZ) != 0; }
    // The part's widget, null when the bar has none.
    GUI* GetThumb() const { return FindChildById(mThumbId); }
    GUI* GetPlus() const { return FindChildById(mPlusId); }
    GUI* GetMinus() const { return FindChildById(mMinusId); }
    GUI* GetPageUp() const { return FindChildById(mPageUpId); }
    GUI* GetPageDown() const { return FindChildById(mPageDownId); }
    GUI* GetCorner() const { return FindChildById(mCornerId); }

    uint32_t mScrollStyle = 0;
    int mMax = 0;
    int mMin = 0;
    float mPageFraction = 0.0f;  // share of the track the thumb covers; 0 = all of it
    int mPos = 0;
    int mThumbOffset = 0;        // pixels from the track's start
    GRect mTrack;                // between the arrows, bar coordinates
    uint32_t mPageUpId = 0;
    uint32_t mPageDownId = 0;
    uint32_t mThumbId = 0;
    uint32_t mPlusId = 0;
    uint32_t mMinusId = 0;
    uint32_t mCornerId = 0;
    int mMinThumbHeight = 10;

private:
    // Track length along the bar.
    int TrackLength() const;
    bool ThumbHasCapture() const;
    void UpdateThumbOffset();
    void ClampPos();
    void BarLayout();
    void MakeGreyParts();
    void BindParts();
};

GUI* GUI_CreateGScrollBar(void* parentArgument);
