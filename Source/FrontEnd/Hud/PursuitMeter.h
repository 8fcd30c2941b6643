// The race screen's pursuit widgets: the HUD's pursuit meter (stars for the
// level and a bar for the meter, blinking while the meter runs low), the bar
// image it is made of, and the caption that announces a new music track.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Hud/HudElement.h"
#include "gui/GUIStr.h"
#include "gui/widgets/GImage.h"

class GText;
namespace AI {
class Pursuit;
}

// An image drawn from its left edge up to a fraction of its width.
class ProgressBar : public GStaticImage {
public:
    explicit ProgressBar(GUI* parent);
    ~ProgressBar() override;
    GUI_KIND(ProgressBar, GStaticImage)
    void Draw(GDisplayDriver* driver) override;
    void OnTimer(uint32_t timerId) override;

    static constexpr float kBlinkPeriod = 0.25f;

    float mFraction = 1.0f;
    uint32_t mTimerId = 0;
    // The pursuit meter whose blink pair this bar's timer drives; 0 for none.
    // Held by id: the meter may go first.
    uint32_t mBlinkOwnerId = 0;
};

// The two bars of the pursuit meter and which of them is showing.
struct CuffBlinkPair {
    uint32_t first = 0;    // "<bar2>", shown while blinking
    uint32_t second = 0;   // "<bar>"
    uint32_t current = 0;
    uint32_t other = 0;
    int32_t state = 0;     // 1 while blinking
    uint8_t blinking = 0;
    uint8_t toggle = 0;

    // While blinking: flips the toggle and shows the current bar when the
    // toggle was set, hides it otherwise.
    void Toggle();
};

class WCuffometer : public GWidget {
public:
    explicit WCuffometer(GUI* parent);
    GUI_KIND(WCuffometer, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;

    static constexpr int kStars = 5;
    static constexpr int32_t kFreshTicks = 120;  // a low meter blinks this long after a change

    void SetBars(bool blink, float fraction);
    // Shows the meter for a pursuit at simulation tick `now` in a race of the
    // given type; hides it (and stops blinking) without a pursuit or in the
    // race types that have no meter.
    void ShowPursuit(const AI::Pursuit* pursuit, int raceType, int now);
    // What the meter shows, for a pursuit's numbers: a meter without a
    // maximum is empty.
    static float Fraction(int32_t value, int32_t maximum);
    static bool Blinks(int32_t value, int32_t threshold, int32_t lastUpdate, int now);
    static int StarsShown(int level, int raceType);
    ProgressBar* GetBar(uint32_t id) const;
    GUI* GetStar(int i) const;

    HudElement mHud;
    uint32_t mStars[kStars] = {};
    CuffBlinkPair mPair;
    GPoint mHome;  // the position laid out, remembered at begin
};

// The caption that names a new music track for a few seconds.
class ChyronCtl : public GWidget {
public:
    explicit ChyronCtl(GUI* parent);
    ~ChyronCtl() override;
    GUI_KIND(ChyronCtl, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    static constexpr int32_t kCaptionSeconds = 4;
    static constexpr uint32_t kTxtBrand = 1538;

    void ShowCaption(const GUIStr& title, const GUIStr& artist, const GUIStr& album, const GUIStr& brand);
    GText* GetPart(const char* name) const;

    int32_t m_DisplayTime = 0;
    int32_t m_FadeRate = 0;
    uint32_t mShownTicks = 0;
    uint32_t mTimerId = 0;
};

GUI* QRZ_CreateProgressBar(void* parent);
GUI* QRZ_CreateCuffometer(void* parent);
GUI* QRZ_CreateChyronCtl(void* parent);
