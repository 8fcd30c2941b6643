// GScrollView: a container whose children form content larger than the
// view. It scrolls by moving its own scroll offset (arrow keys, page keys,
// its scroll bars, the wheel) and keeps its GScrollBar children in step.
// GTextView: a scroll view around one text child.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

class GScrollBar;

// SVS_ flags ("GScrollView.mScrollViewStyle").
enum : uint32_t {
    SVS_NOVSCROLL = 0x1,
    SVS_NOHSCROLL = 0x2,
};
extern const GFlagEntry gScrollViewStyleFlags[];

class GScrollView : public GWidget {
public:
    explicit GScrollView(GUI* parent);
    ~GScrollView() override;

    GUI_KIND(GScrollView, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    void UpdateScrollBar(GUI* scrollBar) override;
    int OnVScroll(GParam code, GParam a) override;
    int OnHScroll(GParam code, GParam a) override;

    // Widths and heights of the bars inside the view (0 for none, for one
    // outside, or when that direction does not scroll).
    int GetVScrollBarWidth() const;
    int GetHScrollBarHeight() const;
    GScrollBar* GetVScrollBar() const;
    GScrollBar* GetHScrollBar() const;
    const GRect& GetContentExtent() const { return mExtent; }

    GRect mExtent;          // the content's bounds, view coordinates, offset applied
    GSize mStep{1, 1};      // pixels per scroll step
    uint32_t mScrollViewStyle = 0;

private:
    int Scroll(bool horizontal, int code, int32_t a);
};

class GTextView : public GScrollView {
public:
    explicit GTextView(GUI* parent);
    ~GTextView() override;

    GUI_KIND(GTextView, GScrollView)
    // The text child's text; a new text of another size returns the view to
    // its top left.
    void SetText(const GUIStr& text) override;
    const GUIStr& GetText() const override;
    GResult OnBegin() override;

    uint32_t mTextId = 0;  // "<TEXT>"
};

GUI* GUI_CreateGScrollView(void* parentArgument);
GUI* GUI_CreateGTextView(void* parentArgument);
