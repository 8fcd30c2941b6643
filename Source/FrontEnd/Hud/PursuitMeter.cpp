// The pursuit meter, its bars and the track caption (see PursuitMeter.h).
#include "Source/FrontEnd/Hud/PursuitMeter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/HudRearView.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GText.h"

namespace {


// Race types without a pursuit meter.
bool RaceHasNoMeter(int raceType) { return raceType == 10 || raceType == 4; }

}  // namespace

// ---------------------------------------------------------------- ProgressBar

ProgressBar::ProgressBar(GUI* parent) : GStaticImage(parent) { mTimerId = GUI_SetTimer(mId, kBlinkPeriod); }

ProgressBar::~ProgressBar() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

// Clips the image to its left part instead of scaling it, so the picture keeps its proportions
// while the bar shortens.
void ProgressBar::Draw(GDisplayDriver* driver) {
    // Written as !(x > 0) rather than x <= 0 so that a NaN fraction also draws nothing.
    if (!driver || !(mFraction > 0.0f)) return;
    GRect r = driver->GetWidgetRect();
    // The width is cut down to whole pixels: 201 wide at 0.25 gives 50.25 and shows 50. A 3 pixel
    // bar at 0.25 comes to 0 and is dropped by the width test below.
    const float shown = float(r.width) * mFraction;
    // A fraction past 1 still reveals no more than the whole image.
    r.width = shown >= float(r.width) ? r.width : int(shown);
    if (r.width <= 0) return;
    // A refused clip returns before the pop, so that PopClipRect only ever undoes a push made
    // here.
    if (!driver->PushClipRect(r)) return;
    GStaticImage::Draw(driver);
    driver->PopClipRect();
}

// Both bars run a timer, but OnBegin gives only "<bar>" an owner id, so the pair is toggled once
// per period and not twice, which would cancel the blink.
void ProgressBar::OnTimer(uint32_t timerId) {
    if (timerId == mTimerId && mBlinkOwnerId) {
        GUI* owner = GUI_GetWidget(mBlinkOwnerId);
        // The id is looked up again on each tick and the kind tested before the cast, since the
        // cast itself checks nothing.
        if (owner && owner->IsKindOf(WCuffometer::StaticClassName())) {
            CuffBlinkPair& pair = static_cast<WCuffometer*>(owner)->mPair;
            if (pair.blinking) pair.Toggle();
        }
    }
    GStaticImage::OnTimer(timerId);
}

// ---------------------------------------------------------------- the blink pair

void CuffBlinkPair::Toggle() {
    if (!blinking) return;
    // The bar follows the old value of the toggle: from 0 the toggle becomes 1 and the bar is
    // hidden, on the next tick it becomes 0 and the bar is shown. SetBars leaves the toggle alone,
    // so the phase carries over from one update to the next.
    const bool wasSet = toggle != 0;
    toggle = wasSet ? 0 : 1;
    if (GUI* bar = current ? GUI_GetWidget(current) : nullptr) bar->Show(wasSet ? 1 : 0);
}

// ---------------------------------------------------------------- WCuffometer

WCuffometer::WCuffometer(GUI* parent) : GWidget(parent), mHud(this) {}

// Null for id 0, for a child that is gone and for one of another kind, so callers can pass the
// pair's ids without testing whether the layout had both bars.
ProgressBar* WCuffometer::GetBar(uint32_t id) const {
    GUI* w = id ? FindChildById(id) : nullptr;
    return w && w->IsKindOf(ProgressBar::StaticClassName()) ? static_cast<ProgressBar*>(w) : nullptr;
}

// A slot holding 0 is a star the layout lacks; it yields null just as an index out of range does.
GUI* WCuffometer::GetStar(int i) const { return (i >= 0 && i < kStars && mStars[i]) ? FindChildById(mStars[i]) : nullptr; }

GResult WCuffometer::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // LayoutChildren rewrites mBounds, so the original corner has to be kept apart from it.
    mHome = mBounds.GetTopLeft();
    for (int i = 0; i < kStars; ++i) {
        char name[16];
        // Looks for "<star0>" to "<star4>"; the numbering starts at 0, in step with the slots of
        // mStars.
        std::snprintf(name, sizeof name, "<star%d>", i);
        GUI* star = FindChild(name);
        // Cleared before the test, so a star that is missing or not an image leaves no id from an
        // earlier begin.
        mStars[i] = 0;
        if (star && star->IsKindOf(GStaticImage::StaticClassName())) {
            mStars[i] = star->mId;
            star->Show(0);
        }
    }
    // Starts from an empty pair, so a bar the layout lacks keeps id 0. The steady "<bar>" goes
    // into second and the blinking "<bar2>" into first.
    mPair = CuffBlinkPair{};
    GUI* bar = FindChild("<bar>");
    GUI* bar2 = FindChild("<bar2>");
    if (bar && bar->IsKindOf(ProgressBar::StaticClassName())) {
        mPair.second = bar->mId;
        static_cast<ProgressBar*>(bar)->mBlinkOwnerId = mId;
    }
    if (bar2 && bar2->IsKindOf(ProgressBar::StaticClassName())) mPair.first = bar2->mId;
    return result;
}

// Picks the bar to show and hides the other. The pair's ids are swapped here too, because Toggle
// acts on whichever bar is current.
void WCuffometer::SetBars(bool blink, float fraction) {
    mPair.blinking = blink ? 1 : 0;
    if (blink) {
        mPair.current = mPair.first;
        mPair.other = mPair.second;
        mPair.state = 1;
    } else {
        mPair.current = mPair.second;
        mPair.other = mPair.first;
        mPair.state = 0;
        if (ProgressBar* bar = GetBar(mPair.second)) bar->Show(1);
    }
    // Both bars get the fraction, the hidden one too, so a switch between them does not change the
    // length shown.
    for (uint32_t id : {mPair.first, mPair.second})
        if (ProgressBar* bar = GetBar(id)) bar->mFraction = fraction;
    if (ProgressBar* current = GetBar(mPair.current)) {
        current->Enable(1);
        current->Show(1);
    }
    if (ProgressBar* other = GetBar(mPair.other)) {
        other->Enable(0);
        other->Show(0);
    }
}

float WCuffometer::Fraction(int32_t value, int32_t maximum) {
    // A pursuit without a meter maximum shows an empty bar, not a division by 0.
    if (maximum == 0) return 0.0f;
    // Converted before dividing: 30 of 120 gives 0.25, where whole numbers would give 0. The
    // result is not clamped; ProgressBar::Draw copes with values below 0 and above 1.
    const float f = float(value) / float(maximum);
    return std::isfinite(f) ? f : 0.0f;
}

bool WCuffometer::Blinks(int32_t value, int32_t threshold, int32_t lastUpdate, int now) {
    // Both conditions must hold. With a last update at tick 1000 a low meter blinks up to and
    // including tick 1120 and is steady from 1121. The subtraction is done in 64 bits so that
    // distant tick values cannot overflow.
    return value < threshold && int64_t(now) - int64_t(lastUpdate) <= kFreshTicks;
}

// In race type 6 any level but 0 lights all five stars. Elsewhere the level is the count, and one
// above five does no harm because the caller's loop ends at kStars.
int WCuffometer::StarsShown(int level, int raceType) { return (raceType == 6 && level != 0) ? kStars : level; }

void WCuffometer::ShowPursuit(const AI::Pursuit* pursuit, int raceType, int now) {
    if (RaceHasNoMeter(raceType) || !pursuit) {
        Show(0);
        // The bar's timer goes on ticking while the meter is hidden; clearing this keeps it from
        // toggling a bar.
        mPair.blinking = 0;
        return;
    }
    const int level = int(pursuit->mLevel);
    const bool blink = Blinks(pursuit->mRemaining, pursuit->mWarningPoint, pursuit->mLastUpdateFrame, now);
    SetBars(blink, Fraction(pursuit->mRemaining, pursuit->mDuration));
    const int stars = StarsShown(level, raceType);
    // Level 3 shows stars 0, 1 and 2 and hides 3 and 4, so a falling level also puts stars out.
    for (int i = 0; i < kStars; ++i)
        if (GUI* star = GetStar(i)) star->Show(i < stars ? 1 : 0);
    Show(1);
}

GResult WCuffometer::HandleEvent(int event, GParam a, GParam b) {
    if (event == HUDEVENT_UPDATE) {
        QVVehicle* car = mHud.GetCar();
        if (!car) {
            Show(0);
        } else {
            const int raceType = HudElement::GetSetting(kSettingRaceType);
            // Passing null in a race without a meter hides it and also skips the refused reset
            // below, leaving that flag set on the car.
            const AI::Pursuit* pursuit = RaceHasNoMeter(raceType) ? nullptr : car->GetPursuitState();
            ShowPursuit(pursuit, raceType, SimTick);
            if (pursuit) {
                // A one-shot request on the car: it is cleared once handled, or the flash and the
                // cue would start again on every update.
                if (car->mResetRefused) {
                    GUI* reset = FindChild("Reset");
                    if (reset && reset->IsKindOf(FlashText::StaticClassName())) {
                        reset->Show(1);
                        static_cast<FlashText*>(reset)->Flash();
                    }
                    CarManager* cars = GetCarManager();
                    // Picks the cue's player: the second one only with two human players and a car
                    // that is not car 0. Without a car manager a two-player game counts as the
                    // second.
                    const bool second =
                        HudElement::GetSetting(kSettingHumanPlayers) == 2 && (!cars || cars->GetCar(0) != car);
                    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlayPursuitCue(second ? 1 : 0);
                    car->mResetRefused = false;
                }
            }
        }
    }
    return GWidget::HandleEvent(event, a, b);
}

void WCuffometer::LayoutChildren(GDisplayDriver* driver) {
    GWidget::LayoutChildren(driver);
    const uint32_t mirrorId = HudRearView_GetId();
    GUI* mirror = mirrorId ? GUI_GetWidget(mirrorId) : nullptr;
    // Before OnBegin has run, mHome does not yet hold the laid-out position.
    if (!mirror || !IsBegun()) return;
    // Goes back home before measuring. The mirror's corner is taken relative to this widget, so
    // measuring from an already moved position would give a different offset on the next layout.
    // With a home y of 80 and a corner y of -60 the meter lands at 20; x stays at home.
    mBounds.x = mHome.x;
    mBounds.y = mHome.y;
    if (mirror->mStyle & GS_HIDE) {
        // Take the mirror's place while it is not shown.
        const GPoint corner = ScreenToClient(mirror->ClientToScreen(GPoint(0, 0)));
        mBounds.y = mHome.y + corner.y;
    }
}

// ---------------------------------------------------------------- ChyronCtl

ChyronCtl::ChyronCtl(GUI* parent) : GWidget(parent) { mTimerId = GUI_SetTimer(mId, 1.0f); }

ChyronCtl::~ChyronCtl() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

int ChyronCtl::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadLong("ChyronCtl.m_DisplayTime", m_DisplayTime, 0);
        store->ReadLong("ChyronCtl.m_FadeRate", m_FadeRate, 0);
    }
    return GWidget::ReadProperties(store);
}

int ChyronCtl::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteLong("ChyronCtl.m_DisplayTime", m_DisplayTime, 0);
        store->WriteLong("ChyronCtl.m_FadeRate", m_FadeRate, 0);
    }
    return GWidget::WriteProperties(store);
}

// Parts are found by name on each use. A layout may leave any of them out, so callers test for
// null.
GText* ChyronCtl::GetPart(const char* name) const {
    GUI* w = FindChild(name);
    return w && w->IsKindOf(GText::StaticClassName()) ? static_cast<GText*>(w) : nullptr;
}

GResult ChyronCtl::OnBegin() {
    const GResult result = GWidget::OnBegin();
    Show(0);
    for (const char* name : {"<TITLE>", "<ARTIST>", "<BRAND>", "<ALBUM>"})
        if (GText* part = GetPart(name)) part->Show(0);
    return result;
}

void ChyronCtl::ShowCaption(const GUIStr& title, const GUIStr& artist, const GUIStr& album, const GUIStr& brand) {
    GUIStr quoted("\"");
    quoted += title;
    quoted += GUIStr("\"");
    bool any = false;
    // The table holds references, not copies; the quoted title and the arguments outlive the loop.
    // Its order differs from the parameters, where album comes before brand, and as all are GUIStr
    // a mix-up would still compile.
    const struct {
        const char* name;
        const GUIStr& text;
    } parts[] = {{"<TITLE>", quoted}, {"<ARTIST>", artist}, {"<BRAND>", brand}, {"<ALBUM>", album}};
    for (const auto& p : parts) {
        if (GText* part = GetPart(p.name)) {
            part->SetText(p.text);
            part->Show(1);
            any = true;
        }
    }
    Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
    // With sound closed or paused the parts still get their text, but the caption around them
    // stays hidden.
    const bool audible = audio && audio->IsSoundOpen() && !audio->IsPaused();
    Show(audible && any ? 1 : 0);
    // Restarted for each track, so one that begins during an earlier caption gets the full time.
    mShownTicks = 0;
    m_DisplayTime = kCaptionSeconds;
}

GResult ChyronCtl::HandleEvent(int event, GParam a, GParam b) {
    // The last test keeps a timer id of 0, meaning no timer, from matching an event that carries
    // 0.
    if (event == GEVENT_TIMER && uint32_t(a) == mTimerId && mTimerId) {
        Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
        if (audio && audio->TakeNowPlayingChanged()) {
            const char* name = audio->GetNowPlayingName();
            const char* artist = audio->GetNowPlayingArtist();
            const char* album = audio->GetNowPlayingAlbum();
            ShowCaption(GUIStr(name ? name : ""), GUIStr(artist ? artist : ""), GUIStr(album ? album : ""),
                        GUIStr(kTxtBrand));
        }
    }
    return GWidget::HandleEvent(event, a, b);
}

void ChyronCtl::OnIdle(uint32_t elapsedTicks) {
    GText* title = GetPart("<TITLE>");
    // The title's own hide flag, not the caption's, decides whether time is counted, so the layout
    // needs a "<TITLE>" text for the caption to time out.
    if (title && !(title->mStyle & GS_HIDE)) {
        BringToTop();
        mShownTicks += elapsedTicks;
        // Every caption stays the same time, whatever the layout says.
        if (int64_t(mShownTicks) > int64_t(GUI_SecondsToTicks(float(kCaptionSeconds)))) {
            // Hiding the title here also ends the counting, until ShowCaption shows it again.
            for (const char* name : {"<TITLE>", "<ALBUM>", "<ARTIST>", "<BRAND>"})
                if (GText* part = GetPart(name)) part->Show(0);
            Show(0);
        }
    }
    GWidget::OnIdle(elapsedTicks);
}

// ---------------------------------------------------------------- registration

GUI* QRZ_CreateProgressBar(void* p) { return new (0, "ProgressBar") ProgressBar(static_cast<GUI*>(p)); }
// The cast is unchecked: the pointer must have been a GUI* when it was turned into void*.
GUI* QRZ_CreateCuffometer(void* p) { return new (0, "WCuffometer") WCuffometer(static_cast<GUI*>(p)); }
GUI* QRZ_CreateChyronCtl(void* p) { return new (0, "ChyronCtl") ChyronCtl(static_cast<GUI*>(p)); }
