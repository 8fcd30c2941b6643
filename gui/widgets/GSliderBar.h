// GSliderBar: a horizontal value slider with minus and plus buttons and a
// tab the mouse drags along the track between them. The front end derives
// its option sliders from it. It draws nothing: its look is its parts.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// SBS_ flags ("GSliderBar.mSliderStyle").
enum : uint32_t { SBS_GREYBAR = 0x1 };  // builds its own grey parts when it begins
extern const GFlagEntry gSliderStyleFlags[];

class GSliderBar : public GWidget {
public:
    explicit GSliderBar(GUI* parent);
    ~GSliderBar() override;

    GUI_KIND(GSliderBar, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;
    // Told of every SLEVENT_SLIDERCHANGED; the front end's sliders act here.
    virtual void OnSliderChanged();

    // Clamped to [min(mMin, mMax), mMax].
    void SetPos(int position);
    void SetRange(int minimum, int maximum);
    void SetStep(int step) { mStep = step; }
    int GetPos() const { return mPos; }
    const GRect& GetTrack() const { return mTrack; }

    uint32_t mMinusId = 0;
    uint32_t mPlusId = 0;
    uint32_t mFillId = 0;
    uint32_t mTabId = 0;
    uint32_t mTitleId = 0;
    int mPos = 0;
    int mStep = 0;
    int mMin = 0;
    int mMax = 0;
    uint32_t mSliderStyle = 0;
    GRect mTrack;  // between the two buttons, slider coordinates

private:
    void SetPosClamped(int64_t position);
    // Position under the mouse's x (slider coordinates); the track has width.
    int PosAt(int x) const;
    void MakeGreyParts();
};

GUI* GUI_CreateGSliderBar(void* parentArgument);
