// The credits roll: the lines of the credits rise from the text table, one
// row at a time on a 30 Hz timer, title lines in their own colour and font.
// The player can hold it with the mouse, drag it, fast-forward and rewind.
#pragma once
#include <cstdint>

#include "gui/GColor.h"
#include "gui/GResource.h"
#include "gui/GWidget.h"

class GDisplayDriver;
class GPropertyStore;

class QRZCredits : public GWidget {
public:
    explicit QRZCredits(GUI* parent);
    ~QRZCredits() override;

    GUI_KIND(QRZCredits, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;
    // a 0: one row back; anything else: one row on (the mouse wheel).
    int OnVScroll(GParam a, GParam b) override;

    void FastForward() { mSpeed = mFFwd; }
    void Rewind() { mSpeed = mRev; }
    void RestoreSpeed() { mSpeed = mDelta; }
    void SetPause(float seconds) { mPause = seconds; }
    // Text id of a line; 0 past the last credit.
    uint32_t GetCreditId(int line) const;
    int GetFirstVisibleLine() const;
    int GetLastVisibleLine() const;
    // Whether a text id is a title line.
    static bool IsTitleLine(uint32_t textId);

    static constexpr uint32_t kFirstCreditId = 2081;
    static constexpr float kTickSeconds = 0.033333335f;

    uint32_t mTimerId = 0;
    int32_t mLineHeight = 0;
    int32_t mRowHeight = 0;
    int32_t mScroll = 0;
    int32_t mLineCount = 0;
    int32_t mLastCreditID = 0;
    int32_t mFFwd = 0;
    int32_t mDelta = 0;
    int32_t mRev = 0;
    float mInitialDelay = 0.0f;
    GColor mTitleColor;
    GFont mTitleFont;
    uint32_t mNormalFont = 0;
    float mPause = 0.0f;
    int32_t mSpeed = 1;
    float mTickLength = kTickSeconds;
};

GUI* QRZ_CreateCredits(void* parent);
