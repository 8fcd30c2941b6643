// A text that can flash: for a short while it draws two growing, recoloured
// ghost copies behind itself, to draw the eye to a changed value.
#pragma once
#include <cstdint>

#include "gui/widgets/GText.h"

// FTS_ flags ("FlashText.mFlashStyle").
enum : uint32_t {
    FTS_FLASHONBEGIN = 0x1,       // flash once when the widget begins
    FTS_FLASHHIDEWHENDONE = 0x2,  // hidden whenever it is not flashing
};
extern const GFlagEntry gFlashTextStyleFlags[];

class FlashText : public GText {
public:
    explicit FlashText(GUI* parent);
    ~FlashText() override;

    GUI_KIND(FlashText, GText)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;

    // Starts a flash unless one runs; the previous flashing state.
    virtual int Flash();

    bool IsFlashing() const { return mFlashing; }
    float GetPhase() const { return mPhase; }
    uint32_t GetTimerId() const { return mTimerId; }

    float mSpeed = 1.0f;
    float mGrowX = 3.0f;
    float mGrowY = 1.0f;
    uint32_t mDestColor = 0;
    uint32_t mFlashStyle = 0;

private:
    float mPhase = 0.0f;
    bool mFlashing = false;
    bool mZeroSpeedReported = false;
    uint32_t mTimerId = 0;
};

// The colour p of the way from c to d, channel by channel (truncated).
uint32_t FlashText_Blend(uint32_t c, uint32_t d, float p);

GUI* QRZ_CreateFlashText(void* parent);
