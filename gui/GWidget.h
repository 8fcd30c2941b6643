// GWidget: the base of every visible widget class. A tab stop by default that
// moves the focus with tab, the arrow keys and pad buttons 1 and 2, can give
// itself a standard tooltip and standard scroll bars, and adds the accept,
// cancel and scroll operations. Also the class factories of the toolkit.
#pragma once
#include <cstdint>

#include "gui/GUI.h"

// WS_ flags ("GWidget.mWidgetStyle").
enum : uint32_t {
    WS_STDTOOLTIP = 0x1,  // a standard tooltip child
    WS_STDVSCROLL = 0x4,  // a standard vertical scroll bar child
    WS_STDHSCROLL = 0x8,  // a standard horizontal scroll bar child
};

// TABKEY_ flags ("GWidget.mTabKeys"): which keys move the focus.
enum : uint32_t {
    TABKEY_TAB = 0x1,
    TABKEY_LEFT = 0x2,
    TABKEY_RIGHT = 0x4,
    TABKEY_UP = 0x8,
    TABKEY_DOWN = 0x10,
    TABKEY_ALL = 0x1F,
};

// Scroll-bar kinds of the standard bars (the scroll bar's style word: grey,
// and horizontal for the second).
enum : uint32_t { GWIDGET_VSCROLLKIND = 1, GWIDGET_HSCROLLKIND = 3 };

// The clamp every widget uses: the low end is the smaller of the two ends,
// so an empty range (high below low) gives high.
inline int GUI_ClampInt(int value, int low, int high) {
    const int lo = low < high ? low : high;
    return value < lo ? lo : (value > high ? high : value);
}
inline float GUI_ClampFloat(float value, float low, float high) {
    const float lo = low < high ? low : high;
    return value < lo ? lo : (value > high ? high : value);
}

extern const GFlagEntry gWidgetStyleFlags[];
extern const GFlagEntry gTabKeyFlags[];

class GWidget : public GUI {
public:
    explicit GWidget(GUI* parent);
    ~GWidget() override;

    GUI_KIND(GWidget, GUI)

    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;

    // Added by GWidget.
    virtual void OnAccept();
    virtual void OnCancel();
    virtual void UpdateScrollBar(GUI* scrollBar);
    virtual int OnVScroll(GParam a, GParam b);
    virtual int OnHScroll(GParam a, GParam b);

    // The widget's rectangle (0, 0, width, height) in screen coordinates.
    GRect GetScreenRect() const { return ClientToScreen(GRect(0, 0, mBounds.width, mBounds.height)); }

    uint32_t mWidgetStyle = 0;
    uint32_t mTabKeys = TABKEY_ALL;

    // Ids of the standard children made by OnBegin, 0 = none made.
    uint32_t mStdToolTipId = 0;
    uint32_t mStdVScrollId = 0;
    uint32_t mStdHScrollId = 0;

private:
    GUI* MakeStandardChild(uint32_t& id, const char* className);
};

// Factories registered with the class registry: each allocates from the
// toolkit heap and constructs with the parent argument; null when memory is
// short. GInterface ignores the argument and makes a root.
GUI* GUI_CreateGWidget(void* parentArgument);
GUI* GUI_CreateGInterface(void* parentArgument);

// The hook functions ".gui" files bind to pass accept and cancel to the parent.
GResult GWidget_ACCEPT_PARENT(GUI* widget, int event, GParam a, GParam b);
GResult GWidget_CANCEL_PARENT(GUI* widget, int event, GParam a, GParam b);
