// Front-end widgets that step through a list: the thumbnail strip with two
// arrows (cars, tracks), the image wheel (a direction picture stepped with
// up and down) and the colour wheel (three swatches around the current paint).
#pragma once
#include <cstdint>

#include "gui/GUIStr.h"
#include "gui/GWidget.h"
#include "gui/widgets/GImageList.h"

class GAnimImage;

// The image list with arrow buttons <btl> and <btr>. Home, End, Escape and
// Return are left to the screen.
class QRImgList : public GImageList {
public:
    explicit QRImgList(GUI* parent) : GImageList(parent) {}
    GUI_KIND(QRImgList, GImageList)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    void OnSelCentered() override {}

    // Recounts the enabled and disabled items; call after filling the strip.
    void CountItems();
    // The arrows step only while there is somewhere to go.
    bool ArrowsLive() const;

    int32_t mEnabledCount = 0;
    int32_t mDisabledCount = 0;
    uint32_t mLeftId = 0;
    uint32_t mRightId = 0;
};

// Steps the <Dir> animation's frames with <bup> (back) and <bdn> (forward),
// cycling through every frame.
class ImgWheel : public GWidget {
public:
    explicit ImgWheel(GUI* parent) : GWidget(parent) {}
    GUI_KIND(ImgWheel, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    void Prev();
    void Next();
    GAnimImage* GetDir() const;
    int GetIndex() const { return mIndex; }
    int GetFrameCount() const { return mFrameCount; }

    uint32_t mUpId = 0;
    uint32_t mDownId = 0;
    uint32_t mDirId = 0;
    int32_t mIndex = 0;
    int32_t mFrameCount = 0;

private:
    void ShowIndex();
};

// Up to 25 colours; swatch <c1> shows the current one, <c0> and <c2> its
// neighbours. Every change is sent to the wheel itself as WEVENT_ACCEPT.
class ColorWheel : public GWidget {
public:
    static constexpr int kMaxColours = 25;

    explicit ColorWheel(GUI* parent) : GWidget(parent) {}
    GUI_KIND(ColorWheel, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    void Clear();
    // 1 when added; a colour past the 25th is refused (0) with a report.
    int AddColour(const GUIStr& name, uint32_t value);
    void UpdateButtons();
    // Colour i of the list, wrapping both ways; 0 without colours.
    uint32_t GetColour(int i) const;
    void Prev();
    void Next();
    int GetCount() const { return mCount; }

    uint32_t mSwatchIds[3] = {0, 0, 0};
    uint32_t mUpId = 0;
    uint32_t mDownId = 0;
    uint32_t mPrevId = 0;
    uint32_t mNextId = 0;
    int32_t mIndex = 0;
    int32_t mCount = 0;
    uint32_t mValues[kMaxColours] = {};
    GUIStr mNames[kMaxColours];

private:
    // The follow-up of a step: swatches, the accept notice, the arrow's light.
    void AfterStep(bool back, bool lightArrow);
};

GUI* QRZ_CreateImgList(void* parent);
GUI* QRZ_CreateImgWheel(void* parent);
GUI* QRZ_CreateColorWheel(void* parent);
