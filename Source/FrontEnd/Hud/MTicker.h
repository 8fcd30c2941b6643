// The message ticker: messages scroll from right to left across a strip,
// one after another with a fixed gap, optionally held (scrolling again and
// again), blinking, cycling colour, pausing at the centre, dropping or
// fading in and out.
#pragma once
#include <cstdint>
#include <deque>

#include "gui/GUIStr.h"
#include "gui/GWidget.h"

// Message flags; the 0x8 combinations act only together with 0x8.
enum : uint32_t {
    MTF_HELD = 0x1,
    MTF_BLINK = 0x2,
    MTF_CYCLE = 0x4,
    MTF_PAUSE = 0x8,
    MTF_DROPOUT = 0x18,
    MTF_FADEOUT = 0x28,
    MTF_FADEIN = 0x48,
    MTF_DROPIN = 0x88,
    MTF_ONCE = 0x100,
};

class MTickerMessage {
public:
    MTickerMessage();
    virtual ~MTickerMessage();
    MTickerMessage(const MTickerMessage&) = delete;
    MTickerMessage& operator=(const MTickerMessage&) = delete;

    bool Has(uint32_t flags) const { return (mFlags & flags) == flags; }

    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mAge = 0;
    int32_t mDuration = 0;
    GUIStr mText;
    uint32_t mFlags = 0;
    uintptr_t mCallerValue = 0;
    uint32_t mBaseColor = 0;
    uint32_t mColor = 0;
    uint32_t mId = 0;
    int32_t mTextWidth = 0;
    int32_t mTextHeight = 0;
    int32_t mFontHeight = 0;
    int32_t mPaused = 0;
    bool mMoved = false;
};

class MTicker : public GWidget {
public:
    explicit MTicker(GUI* parent);
    ~MTicker() override;

    GUI_KIND(MTicker, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int BeginDraw(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    void EndDraw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;
    void OnIdle(uint32_t elapsedTicks) override;

    // The message's id, or 0 when refused (full and not at the front).
    uint32_t AddMessage(const GUIStr& text, uint32_t flags, uint32_t color, uintptr_t callerValue, float seconds,
                        int atFront);
    void Clear();
    MTickerMessage* FindMessage(uint32_t id) const;
    int HasMessage(uint32_t id) const { return FindMessage(id) ? 1 : 0; }
    void ReleaseMessage(uint32_t id);

    const std::deque<MTickerMessage*>& Waiting() const { return mWaiting; }
    const std::deque<MTickerMessage*>& Shown() const { return mShown; }
    float GetBudget() const { return mBudget; }
    uint32_t GetTimerId() const { return mTimerId; }

    int32_t mMaxMessages = 10;
    int32_t mSpacing = 60;
    float mSpeed = 1.0f;

private:
    void Advance(MTickerMessage* m, int step);
    void StartNext();
    void RetireFront();
    bool AtCentre(const MTickerMessage* m) const;
    bool InPause(const MTickerMessage* m) const;

    std::deque<MTickerMessage*> mWaiting;
    std::deque<MTickerMessage*> mShown;
    float mBudget = 0.0f;
    uint32_t mTimerId = 0;
    bool mReported = false;
};

GUI* QRZ_CreateMTicker(void* parent);
