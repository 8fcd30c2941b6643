// GToolTip: the floating help text that follows the mouse. A widget with a
// tooltip child shows, after the mouse has rested, the mToolTip text of
// whatever descendant is under it; the tip goes when a mouse button is
// pressed, when its show time runs out or when the mouse leaves. The tip
// stays hidden in the widget tree and is drawn last, over everything, by the
// display driver at the end of each frame.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

class GDisplayDriver;

// States of a tooltip.
enum : int {
    TTS_IDLE = 0,
    TTS_WAITING = 1,   // for the delay
    TTS_SHOWN = 2,
    TTS_POPPED = 3,    // a mouse button was pressed
    TTS_TIMEDOUT = 4,
};

class GToolTip : public GWidget {
public:
    explicit GToolTip(GUI* parent);
    ~GToolTip() override;

    GUI_KIND(GToolTip, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnChildLostFocus(GUI* child) override;

    // Under the mouse, its bottom left below the cursor, showing the target's text.
    void Reposition();
    void Pop() { SendEvent(TTEVENT_POP, 0, 0); }

    int GetState() const { return mState; }
    uint32_t GetTargetId() const { return mTargetId; }
    GUI* GetTextChild() const { return FindChildById(mTextId); }

    int mState = TTS_IDLE;
    int32_t mShownTime = 0;   // ticks in TTS_SHOWN
    float mDelayTime = 0.5f;  // seconds of rest before the tip shows
    float mShowTime = 6.0f;   // seconds it stays; 0 = while the mouse rests
    uint32_t mTargetId = 0;
    uint32_t mTextId = 0;     // "<TEXT>"
};

// Draws the current tooltip, when it is shown, with the given driver.
void GUI_DrawCurrentToolTip(GDisplayDriver* driver);
// The widget under the mouse for tooltips: the capture holder, else the
// front-most widget under the mouse inside the modal widget that has a tip
// text or is a pop-up or modal; null when nothing is modal.
GUI* GUI_GetToolTipTarget();
// The tooltip that last claimed the widget under the mouse (0: none).
uint32_t GUI_GetCurrentToolTipId();

GUI* GUI_CreateGToolTip(void* parentArgument);
