// The needle instruments and the dashboard (see MNeedle.h).
#include "Source/FrontEnd/Hud/MNeedle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

// Turns the car's state into needle positions and draws them. The tachometer and speedometer scale
// their reading to a fraction of the dial on each HUD update and pass it to SetValue; idle time
// then glides mCurrent towards mTarget, and Draw maps mCurrent to a slider offset or to an angle
// between the two that ReadProperties derived. The dashboard loads a child layout by car name and
// shows itself in the bumper view, where a tachometer outside a dashboard hides.
const GFlagEntry gNeedleStyleFlags[] = {
    {"MNS_FLAT", 0, MNS_FLAT}, {"MNS_TOP", 0, MNS_TOP},   {"MNS_SUBCLIP", 0, MNS_SUBCLIP},
    {"MNS_360", 0, MNS_360},   {"MNS_FLIP", 0, MNS_FLIP}, {nullptr, 0, 0},
};

namespace {

constexpr float kTwoPi = 6.2831853f;
// 60 / 2π: an engine turning at 100 rad/s reads about 955 rpm.
constexpr float kNeedleRadPerSecToRpm = 9.549296f;
constexpr float kNeedleMsToKph = 3.6f;
constexpr float kNeedleMsToMph = 2.23699f;
constexpr float kMphToKph = 1.60931f;


// Nearest integer, halves to even.
int nearest(float v) { return int(std::nearbyint(v)); }

}  // namespace

// ---------------------------------------------------------------- MNeedle

MNeedle::MNeedle(GUI* parent) : GWidget(parent) { mStyle = (mStyle & ~GS_TAB) | GS_DISABLE; }

// Negating x makes left positive, and Draw subtracts the sine to match. The result lies within
// -0.5..0.5; [1, 0, 0], pointing right, gives -0.25.
float MNeedle::AngleOf(const GVector& v) { return std::atan2(-v.x, v.z) / kTwoPi; }

// The two angles are worked out here and nowhere else, so changing mStart or mEnd afterwards does
// not turn the dial until the properties are read again.
int MNeedle::ReadProperties(GPropertyStore* store) {
    if (store) {
        const GVector zero;
        store->ReadVector("MNeedle.mStart", mStart, zero);
        store->ReadVector("MNeedle.mEnd", mEnd, zero);
        store->ReadShape("MNeedle.mImage", mImage);
        store->ReadFlags("MNeedle.mNeedleStyle", mNeedleStyle, gNeedleStyleFlags, 0);
        store->ReadRect("MNeedle.mSubClip", mSubClip, GRect());
        store->ReadFloat("MNeedle.mSpeed", mSpeed, 5.0f);
        mStartAngle = AngleOf(mStart);
        mEndAngle = AngleOf(mEnd);
        if (mNeedleStyle & MNS_360) {
            mStartAngle = 0.0f;
            mEndAngle = 1.0f;
        }
        // Moving the smaller angle up a full turn keeps its direction but sends the sweep round
        // the other side. From 0.25 (left) to -0.25 (right) the needle would pass the top at 0;
        // with the end at 0.75 it passes the bottom at 0.5.
        if (mNeedleStyle & MNS_FLIP) {
            if (mStartAngle > mEndAngle) mEndAngle += 1.0f;
            else mStartAngle += 1.0f;
        }
    }
    return GWidget::ReadProperties(store);
}

int MNeedle::WriteProperties(GPropertyStore* store) {
    if (store) {
        const GVector zero;
        store->WriteVector("MNeedle.mStart", mStart, 2, zero);
        store->WriteVector("MNeedle.mEnd", mEnd, 2, zero);
        store->WriteShape("MNeedle.mImage", mImage);
        store->WriteFlags("MNeedle.mNeedleStyle", mNeedleStyle, gNeedleStyleFlags, 0);
        store->WriteRect("MNeedle.mSubClip", mSubClip, GRect());
        store->WriteFloat("MNeedle.mSpeed", mSpeed, 2, 5.0f);
    }
    return GWidget::WriteProperties(store);
}

// Glide and Draw rely on the range enforced here. With animate set, just the target moves and
// later idles do the rest; animate is handed back unchanged.
int MNeedle::SetValue(float value, int animate) {
    // A value that is not a number would stick the needle: it reads as 0.
    if (!(value >= 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    mTarget = value;
    if (!animate) mCurrent = value;
    return animate;
}

// The step is proportional to the distance left, so the needle starts fast and eases in. At speed
// 5, 0.02 seconds and a distance of 0.5 it moves 0.05. Limiting the step to the distance stops a
// long frame from overshooting.
void MNeedle::Glide(float seconds) {
    const float d = mTarget - mCurrent;
    if (d == 0.0f) return;
    const float distance = std::fabs(d);
    float step = seconds * mSpeed * distance;
    if (!(mNeedleStyle & MNS_360)) {
        if (step > distance) step = distance;
        mCurrent += d > 0.0f ? step : -step;
    } else {
        // Only a move between the last and the first quarter goes across the seam. From 0.9 to 0.1
        // the way across is 1 - 0.8 = 0.2, so the needle moves up although the target is lower,
        // and the step is limited to that 0.2.
        const bool crosses = (mCurrent > 0.75f && mTarget < 0.25f) || (mTarget > 0.75f && mCurrent < 0.25f);
        if (crosses) {
            if (step > 1.0f - distance) step = 1.0f - distance;
            mCurrent += mTarget < mCurrent ? step : -step;
        } else {
            if (step > distance) step = distance;
            mCurrent += d > 0.0f ? step : -step;
        }
        // Brings a needle that passed the seam back into range: -0.02 becomes 0.98 and 1.07
        // becomes 0.07. Exactly 1 folds to 0, which is the same angle on a full turn.
        if (mCurrent < 0.0f) mCurrent += 1.0f;
        mCurrent = std::fmod(mCurrent, 1.0f);
    }
    if (mCurrent < 0.0f) mCurrent = 0.0f;
    if (mCurrent > 1.0f) mCurrent = 1.0f;
}

void MNeedle::OnIdle(uint32_t elapsedTicks) {
    Glide(GUI_TicksToSeconds(int32_t(elapsedTicks)));
    GWidget::OnIdle(elapsedTicks);
}

// Without an image the needle is drawn as plain lines, and the zero image size lets the same
// position formulas serve both cases.
void MNeedle::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const GRect screen = driver->GetWidgetRect();
    const int W = mBounds.width, H = mBounds.height;
    const GHandle image = mImage.GetHandle();
    const int imgW = image ? mImage.GetWidth() : 0;
    const int imgH = image ? mImage.GetHeight() : 0;
    const GColor colour(mColor);
    bool clipped = false;
    // mSubClip is relative to the widget, so it is moved to screen coordinates. The result is
    // remembered because the pop at the end must match a push that took effect.
    if (mNeedleStyle & MNS_SUBCLIP)
        clipped = driver->PushClipRect(GRect(mSubClip.x + screen.x, mSubClip.y + screen.y, mSubClip.width,
                                             mSubClip.height)) != 0;
    if (mNeedleStyle & MNS_FLAT) {
        // The travel is the width less the image, so the image stays inside at both ends: width
        // 200, image 20 and mCurrent 0.5 give x = 90.
        const int x = nearest(float(W - imgW) * mCurrent);
        const GRect box(screen.x + x, screen.y, imgW, imgH);
        if (image) {
            driver->DrawShape(image, box, &colour, 0);
        } else {
            for (int dx = 0; dx < 2; ++dx)
                driver->DrawLine(GPoint(box.x + dx, box.y), GPoint(box.x + dx, box.y + H), mColor, mColor);
        }
    } else {
        // Blends the two angles in turns, then converts to radians; 0 points up.
        const float a = (mStartAngle + (mEndAngle - mStartAngle) * mCurrent) * kTwoPi;
        const float c = std::cos(a), s = std::sin(a);
        // r is the distance from the widget's centre to the image's centre, so half the image
        // height is taken off to put its outer end on the edge: width 200 and image height 40 give
        // 80. With MNS_TOP the ray is lengthened to meet the top edge instead: at height 100 and
        // 60 degrees the cosine is 0.5, so the ray is 100 long before the same deduction.
        int r = W / 2 - imgH / 2;
        // A horizontal needle's cosine is not exactly 0 in floats: near it
        // the tip would go off to infinity, so the ordinary radius stays.
        if ((mNeedleStyle & MNS_TOP) && std::fabs(c) > 1e-3f) r = nearest(float(H) / (2.0f * c)) - imgH / 2;
        // Screen y grows downwards, so subtracting the cosine moves the tip up, and subtracting
        // the sine moves it left for positive angles.
        const GPoint tip(screen.x + W / 2 - nearest(float(r) * s), screen.y + H / 2 - nearest(float(r) * c));
        if (image) {
            const GPoint origin(tip.x - imgW / 2, tip.y - imgH / 2);
            const float hw = float(imgW) * 0.5f, hh = float(imgH) * 0.5f;
            auto corner = [&](float x, float y) { return GPoint(origin.x + nearest(x), origin.y + nearest(y)); };
            // The corners are turned about the image's own centre by the needle's angle. At angle
            // 0 they are the plain rectangle; at a quarter turn the top left corner ends up at the
            // bottom left.
            const GPoint tl = corner(hw - hw * c - hh * s, hh - hh * c + hw * s);
            const GPoint tr = corner(hw + hw * c - hh * s, hh - hh * c - hw * s);
            const GPoint br = corner(hw + hw * c + hh * s, hh + hh * c - hw * s);
            const GPoint bl = corner(hw - hw * c + hh * s, hh + hh * c + hw * s);
            driver->DrawShapeQuad(image, &tl, &tr, &br, &bl, &colour, 0);
        } else {
            const GPoint centre(screen.x + W / 2, screen.y + H / 2);
            driver->DrawLine(tip, centre, mColor, mColor);
            // A half-transparent black line one pixel to the right shades the needle.
            driver->DrawLine(GPoint(tip.x + 1, tip.y), GPoint(centre.x + 1, centre.y), 0x7F000000u, 0x7F000000u);
        }
    }
    if (clipped) driver->PopClipRect();
}

// ---------------------------------------------------------------- HudTachometer

int HudTachometer::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadLong("HudTachometer.mMinRPM", mMinRPM, 0);
        store->ReadLong("HudTachometer.mMaxRPM", mMaxRPM, 0);
    }
    return MNeedle::ReadProperties(store);
}

int HudTachometer::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteLong("HudTachometer.mMinRPM", mMinRPM, 0);
        store->WriteLong("HudTachometer.mMaxRPM", mMaxRPM, 0);
    }
    return MNeedle::WriteProperties(store);
}

// With a dial of 0..8000, 600 rad/s rounds to 5730 rpm and sets 0.716. An empty or reversed range,
// such as the defaults of 0, leaves the needle alone and avoids dividing by zero.
GResult HudTachometer::HandleEvent(int event, GParam a, GParam b) {
    if (event == HUDEVENT_UPDATE) {
        if (const QVVehicle* car = mElement.GetCar()) {
            const int rpm = int(car->mEngineSpeed * kNeedleRadPerSecToRpm + 0.5f);
            const int range = mMaxRPM - mMinRPM;
            if (range > 0) SetValue(float(rpm - mMinRPM) / float(range), 1);
        }
    }
    return GWidget::HandleEvent(event, a, b);
}

// With a red line of 6800 the child "6500" is hidden and "7000" shown. Children with other names
// are left untouched, as are all of them when there is no car.
GResult HudTachometer::OnBegin() {
    const GResult result = GWidget::OnBegin();
    if (const QVVehicle* car = mElement.GetCar()) {
        // The dial's red marks sit in children named by their engine speed.
        for (int n = 5000; n < 12000; n += 500) {
            char name[16];
            std::snprintf(name, sizeof name, "%d", n);
            for (uint32_t i = 0; i < GetChildCount(); ++i) {
                GUI* child = GetChildAt(int(i));
                if (child && child->GetName().EqualsText(name)) child->Show(n >= car->mParams.redLine ? 1 : 0);
            }
        }
    }
    return result;
}

void HudTachometer::OnIdle(uint32_t elapsedTicks) {
    MNeedle::OnIdle(elapsedTicks);
    const VQCameraDirector* director = mElement.GetCameraDirector();
    // A missing director counts as any other view. A tachometer inside a HudDashboard is exempt,
    // since the dashboard is what the bumper view shows.
    const bool bumperOnly = director && director->GetCameraType() == kBumperCameraType &&
                            !FindAncestor("HudDashboard", nullptr, 0);
    Show(bumperOnly ? 0 : 1);
}

// ---------------------------------------------------------------- HudSpeedometer

int HudSpeedometer::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadLong("HudSpeedometer.mMinMPH", mMinMPH, 0);
        store->ReadLong("HudSpeedometer.mMaxMPH", mMaxMPH, 0);
        store->ReadLong("HudSpeedometer.mMinKPH", mMinKPH, 0);
        store->ReadLong("HudSpeedometer.mMaxKPH", mMaxKPH, 0);
        // A layout may give only the mph range.
        if (mMaxKPH == 0) mMaxKPH = int32_t(float(mMaxMPH) * kMphToKph);
        if (mMinKPH == 0) mMinKPH = int32_t(float(mMinMPH) * kMphToKph);
    }
    return MNeedle::ReadProperties(store);
}

int HudSpeedometer::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteLong("HudSpeedometer.mMinMPH", mMinMPH, 0);
        store->WriteLong("HudSpeedometer.mMaxMPH", mMaxMPH, 0);
        store->WriteLong("HudSpeedometer.mMinKPH", mMinKPH, 0);
        store->WriteLong("HudSpeedometer.mMaxKPH", mMaxKPH, 0);
    }
    return MNeedle::WriteProperties(store);
}

// Reversing reads as a positive speed. On a 0..260 km/h dial 50 m/s is 180, so the needle goes to
// 0.69; a speed below the dial's minimum turns negative and SetValue raises it to 0.
GResult HudSpeedometer::HandleEvent(int event, GParam a, GParam b) {
    if (event == HUDEVENT_UPDATE) {
        if (const QVVehicle* car = mElement.GetCar()) {
            const bool kph = HudElement::GetSetting(kSettingMetricUnits) == 1;
            const int range = kph ? mMaxKPH - mMinKPH : mMaxMPH - mMinMPH;
            if (range > 0) {
                const float speed = std::fabs(car->mSpeed);
                const float v = kph ? speed * kNeedleMsToKph - float(mMinKPH) : speed * kNeedleMsToMph - float(mMinMPH);
                SetValue(v / float(range), 1);
            }
        }
    }
    return GWidget::HandleEvent(event, a, b);
}

// ---------------------------------------------------------------- HudDashboard

HudDashboard::HudDashboard(GUI* parent) : GWidget(parent) { mStyle = (mStyle & ~GS_TAB) | GS_DISABLE; }

// Runs on every HUD update, so it returns early while the name is unchanged. Without a car the
// last dashboard stays loaded.
void HudDashboard::Refresh() {
    const QVVehicle* car = mElement.GetCar();
    if (!car) return;
    // The extra zeroed byte ends the string even when the name fills its whole array.
    char name[sizeof car->mIdentity.name + 1] = {};
    std::memcpy(name, car->mIdentity.name, sizeof car->mIdentity.name);
    if (!mCarName.IsEmpty() && mCarName.EqualsText(name)) return;
    ClearChildren();
    std::string file = "pc\\pc.hud.dash.";
    file += name;
    // Recorded whatever comes of the load, so a layout that fails is not tried again on each
    // update for the same car.
    mCarName = name;
    SetChildFile(file.c_str());
}

GResult HudDashboard::HandleEvent(int event, GParam a, GParam b) {
    if (event == HUDEVENT_UPDATE) Refresh();
    return GWidget::HandleEvent(event, a, b);
}

// Refreshing here loads the layout without waiting for the first HUD update.
GResult HudDashboard::OnBegin() {
    const GResult result = GWidget::OnBegin();
    Refresh();
    return result;
}

void HudDashboard::OnIdle(uint32_t elapsedTicks) {
    const VQCameraDirector* director = mElement.GetCameraDirector();
    Show(director && director->GetCameraType() == kBumperCameraType ? 1 : 0);
    GWidget::OnIdle(elapsedTicks);
}

// ---------------------------------------------------------------- registration

GUI* QRZ_CreateMNeedle(void* p) { return new (0, "MNeedle") MNeedle(static_cast<GUI*>(p)); }
// The creators cast p straight to GUI, so it must have been a GUI pointer when it was turned into
// void.
GUI* QRZ_CreateHudTachometer(void* p) { return new (0, "HudTachometer") HudTachometer(static_cast<GUI*>(p)); }
GUI* QRZ_CreateHudSpeedometer(void* p) { return new (0, "HudSpeedometer") HudSpeedometer(static_cast<GUI*>(p)); }
GUI* QRZ_CreateHudDashboard(void* p) { return new (0, "HudDashboard") HudDashboard(static_cast<GUI*>(p)); }

