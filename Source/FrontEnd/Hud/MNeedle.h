// Needle instruments: the generic needle (a value 0..1 shown as a needle
// angle or a slider position, gliding towards its target), the tachometer
// and speedometer that read the player's car on every HUD update, and the
// dashboard that loads the car's own dashboard layout in the bumper view.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Hud/HudElement.h"
#include "gui/GResource.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"
#include "gui/GWidget.h"

// MNS_ flags ("MNeedle.mNeedleStyle").
enum : uint32_t {
    MNS_FLAT = 0x1,     // a slider: the image moves across
    MNS_TOP = 0x2,      // the tip stays on the top edge
    MNS_SUBCLIP = 0x4,  // clipped to mSubClip
    MNS_360 = 0x8,      // a full turn, taking the shorter way across 0/1
    MNS_FLIP = 0x10,    // sweeps the other way round
};
extern const GFlagEntry gNeedleStyleFlags[];

class MNeedle : public GWidget {
public:
    explicit MNeedle(GUI* parent);
    ~MNeedle() override = default;

    GUI_KIND(MNeedle, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;
    void OnIdle(uint32_t elapsedTicks) override;

    // Clamps to 0..1 and sets the target; without animate the needle jumps.
    int SetValue(float value, int animate);
    // One glide step of the given seconds.
    void Glide(float seconds);
    // The angle of a direction in turns: [0, 0, 1] is up (0), left is +0.25.
    static float AngleOf(const GVector& v);

    float GetCurrent() const { return mCurrent; }
    float GetTarget() const { return mTarget; }
    float GetStartAngle() const { return mStartAngle; }
    float GetEndAngle() const { return mEndAngle; }

    GVector mStart{1.0f, 0.0f, 0.0f};
    GVector mEnd{1.0f, 0.0f, 0.0f};
    GShape mImage;
    uint32_t mNeedleStyle = 0;
    GRect mSubClip;
    float mSpeed = 5.0f;
    HudElement mElement{this};

protected:
    float mStartAngle = 0.0f;
    float mEndAngle = 0.0f;
    float mCurrent = 0.0f;
    float mTarget = 0.0f;
};

class HudTachometer : public MNeedle {
public:
    explicit HudTachometer(GUI* parent) : MNeedle(parent) {}
    GUI_KIND(HudTachometer, MNeedle)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    int32_t mMinRPM = 0;
    int32_t mMaxRPM = 0;
};

class HudSpeedometer : public MNeedle {
public:
    explicit HudSpeedometer(GUI* parent) : MNeedle(parent) {}
    GUI_KIND(HudSpeedometer, MNeedle)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;

    int32_t mMinMPH = 0;
    int32_t mMaxMPH = 0;
    int32_t mMinKPH = 0;
    int32_t mMaxKPH = 0;
};

class HudDashboard : public GWidget {
public:
    explicit HudDashboard(GUI* parent);
    GUI_KIND(HudDashboard, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    // Loads the car's dashboard when its name changed.
    void Refresh();

    GUIStr mCarName;
    HudElement mElement{this};
};

// The bumper camera's type: only the dashboard's own tachometer shows there.
constexpr int kBumperCameraType = 3;

GUI* QRZ_CreateMNeedle(void* parent);
GUI* QRZ_CreateHudTachometer(void* parent);
GUI* QRZ_CreateHudSpeedometer(void* parent);
GUI* QRZ_CreateHudDashboard(void* parent);
