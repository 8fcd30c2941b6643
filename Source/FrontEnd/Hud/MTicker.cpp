// The message ticker (see MTicker.h).
#include "Source/FrontEnd/Hud/MTicker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"

namespace {

// Runs lines of text across a strip from right to left. AddMessage puts a message into mWaiting;
// each idle moves the shown messages, lets StartNext bring one from mWaiting to mShown, then lets
// RetireFront take the oldest off, to be queued again or deleted. Movement needs mBudget, which
// timer ticks fill and idle time spends. The queues own the messages, while a list shared by all
// tickers finds them by id.
constexpr float kTickerPeriod = 0.033333335f;
constexpr float kPauseSeconds = 5.0f;

// Every message of every ticker, found by id.
std::vector<MTickerMessage*>& allMessages() {
    static std::vector<MTickerMessage*> list;
    return list;
}
// Starts at 1 because AddMessage returns 0 for a refused message.
uint32_t sNextId = 1;

// Halves go away from zero, so 2.5 gives 3.
int nearest(float v) { return int(std::lround(v)); }

}  // namespace

MTickerMessage::MTickerMessage() : mId(sNextId++) { allMessages().push_back(this); }

// Leaving the shared list here keeps FindMessage from returning a deleted message.
MTickerMessage::~MTickerMessage() {
    auto& list = allMessages();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

MTicker::MTicker(GUI* parent) : GWidget(parent) { mTimerId = GUI_SetTimer(mId, kTickerPeriod); }

MTicker::~MTicker() {
    Clear();
    if (mTimerId) GUI_KillTimer(mTimerId);
}

int MTicker::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadLong("MTicker.mMaxMessages", mMaxMessages, 0);
        store->ReadLong("MTicker.mSpacing", mSpacing, 0);
        store->ReadFloat("MTicker.mSpeed", mSpeed, 0.0f);
    }
    return GWidget::ReadProperties(store);
}

int MTicker::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteLong("MTicker.mMaxMessages", mMaxMessages, 0);
        store->WriteLong("MTicker.mSpacing", mSpacing, 0);
        store->WriteFloat("MTicker.mSpeed", mSpeed, 2, 0.0f);
    }
    return GWidget::WriteProperties(store);
}

GResult MTicker::OnBegin() {
    // A layout that leaves these 0 makes a ticker that refuses or crawls.
    if ((mMaxMessages <= 0 || mSpeed <= 0.0f) && !mReported) {
        mReported = true;
        PRINT_alert("MTicker \"%s\": its layout gives %d messages at speed %.2f; messages are refused or crawl\n",
                    mName.GetNarrow() ? mName.GetNarrow() : "", int(mMaxMessages), double(mSpeed));
    }
    return GWidget::OnBegin();
}

// Held messages do not count towards the limit, and a message put at the front ignores it. The
// returned id is what ReleaseMessage takes.
uint32_t MTicker::AddMessage(const GUIStr& text, uint32_t flags, uint32_t color, uintptr_t callerValue, float seconds,
                             int atFront) {
    int count = 0;
    for (const auto* queue : {&mWaiting, &mShown})
        for (const MTickerMessage* m : *queue)
            if (!(m->mFlags & MTF_HELD)) ++count;
    if (count >= mMaxMessages && !atFront) return 0;
    auto* m = new MTickerMessage;
    m->mText = text;
    m->mFlags = flags;
    // Fading and colour cycling change mColor, so the given colour is kept apart for StartNext to
    // restore on each pass.
    m->mBaseColor = m->mColor = color;
    m->mCallerValue = callerValue;
    m->mDuration = GUI_SecondsToTicks(seconds);
    if (atFront) mWaiting.push_front(m);
    else mWaiting.push_back(m);
    return m->mId;
}

void MTicker::Clear() {
    for (auto* queue : {&mWaiting, &mShown}) {
        for (MTickerMessage* m : *queue) delete m;
        queue->clear();
    }
}

MTickerMessage* MTicker::FindMessage(uint32_t id) const {
    for (MTickerMessage* m : allMessages())
        if (m->mId == id) return m;
    return nullptr;
}

// Nothing is deleted here: the message merely counts as expired, and RetireFront deletes it once
// it is the front of mShown. The search covers every ticker, so the id may belong to another one.
void MTicker::ReleaseMessage(uint32_t id) {
    if (MTickerMessage* m = FindMessage(id)) {
        m->mFlags &= ~MTF_HELD;
        m->mAge = m->mDuration;
    }
}

void MTicker::OnTimer(uint32_t timerId) {
    if (timerId == mTimerId && mTimerId != 0) mBudget += kTickerPeriod;
    GWidget::OnTimer(timerId);
}

// mX is the distance from the strip's right edge to the text's left edge. On a strip of 300 a text
// of 100 is centred at mX = 200. The test is >= because a step may jump past the exact middle.
bool MTicker::AtCentre(const MTickerMessage* m) const { return m->mX - m->mTextWidth / 2 >= mBounds.width / 2; }

bool MTicker::InPause(const MTickerMessage* m) const {
    return m->Has(MTF_PAUSE) && m->mPaused < GUI_SecondsToTicks(kPauseSeconds);
}

// The one step serves as pixels moved, age, pause count and alpha change, so a faster ticker
// speeds up all of them.
void MTicker::Advance(MTickerMessage* m, int step) {
    const int H = mBounds.height;
    m->mMoved = false;
    m->mAge += step;
    if (m->mFlags & MTF_CYCLE) {
        GColor c(m->mColor);
        // The cast wraps the hue round the colour circle: 250 plus 10 gives 4.
        c.SetHue(uint8_t((c.GetHue() & 0xFF) + step / 2));
        m->mColor = c.mColor;
    }
    if (m->Has(MTF_DROPIN))
        while (m->mY < H / 2 - m->mFontHeight / 2) m->mY += 1;
    if (m->Has(MTF_FADEIN)) {
        const int alpha = int(m->mColor >> 24);
        // While fading in, the message stays where it is. The last stretch is set outright, so the
        // sum cannot spill out of the alpha byte: with step 10, 244 becomes 254 and 245 becomes
        // 255.
        if (alpha < 255 - step) {
            m->mColor = (m->mColor & 0xFFFFFFu) | (uint32_t(alpha + step) << 24);
            return;
        }
        m->mColor |= 0xFF000000u;
    }
    const bool centre = AtCentre(m);
    if (m->Has(MTF_PAUSE) && centre) {
        m->mPaused += step;
        if (m->mPaused < GUI_SecondsToTicks(kPauseSeconds)) return;
    }
    // Once centred, a leaving message no longer changes mX, so AtCentre stays true on the
    // following idles and the drop or fade carries on.
    if (m->Has(MTF_DROPOUT) && centre) {
        m->mY += 1;
    } else if (!(m->Has(MTF_FADEOUT) && centre)) {
        m->mX += step;
        m->mMoved = true;
    } else {
        const int alpha = std::max(0, int(m->mColor >> 24) - step);
        m->mColor = (m->mColor & 0xFFFFFFu) | (uint32_t(alpha) << 24);
    }
}

// A held message gives way to the first one that is not held, so held ones fill the strip when
// nothing else waits.
void MTicker::StartNext() {
    if (mWaiting.empty()) return;
    auto pick = mWaiting.begin();
    if ((*pick)->mFlags & MTF_HELD) {
        auto notHeld = std::find_if(mWaiting.begin(), mWaiting.end(),
                                    [](const MTickerMessage* m) { return !(m->mFlags & MTF_HELD); });
        if (notHeld != mWaiting.end()) pick = notHeld;
    }
    MTickerMessage* m = *pick;
    if (!mShown.empty()) {
        const MTickerMessage* last = mShown.back();
        // Messages that drop or fade in start at the centre and need an empty strip. Others wait
        // until the last one has moved on by its width plus the spacing: 100 and 20 mean an mX of
        // at least 120.
        const bool wait = m->Has(MTF_DROPIN) || m->Has(MTF_FADEIN) || InPause(last) || last->Has(MTF_DROPOUT) || last->Has(MTF_FADEOUT) ||
                          last->mTextWidth + mSpacing - last->mX > 0;
        if (wait) return;
    }
    // Erased only after the wait test, so a message that cannot start yet keeps its place.
    mWaiting.erase(pick);
    mShown.push_back(m);
    const int W = mBounds.width, H = mBounds.height;
    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
        driver->SelectFont(GetFont());
        GRect extent;
        driver->MeasureText(m->mText, &extent);
        m->mTextWidth = extent.width;
        m->mTextHeight = extent.height;
        m->mFontHeight = driver->GetFontHeight();
    }
    m->mX = 0;
    m->mY = (H - m->mFontHeight) / 2;
    m->mColor = m->mBaseColor;
    m->mPaused = 0;
    if (m->Has(MTF_DROPIN)) {
        m->mX = W / 2 + m->mTextWidth / 2;
        m->mY = -m->mFontHeight;
    }
    if (m->Has(MTF_FADEIN)) {
        // Alpha starts at 1, not 0: RetireFront runs right after this and takes a fade-out message
        // with alpha 0 as finished.
        m->mColor = (m->mColor & 0xFFFFFFu) | 0x01000000u;
        m->mX = W / 2 + m->mTextWidth / 2;
    }
}

void MTicker::RetireFront() {
    if (mShown.empty()) return;
    MTickerMessage* m = mShown.front();
    const bool onStrip = !(m->Has(MTF_FADEOUT) && (m->mColor >> 24) == 0) &&
                         !(m->Has(MTF_DROPOUT) && m->mY > mBounds.height) && m->mX - m->mTextWidth < mBounds.width;
    // mAge is not reset between passes, so the duration covers them all. A held message does not
    // expire; an expired one is deleted even in the middle of the strip.
    const bool alive = (m->mFlags & MTF_HELD) || m->mAge < m->mDuration;
    if (onStrip && alive) return;
    mShown.pop_front();
    if (alive && !(m->mFlags & MTF_ONCE)) mWaiting.push_back(m);
    else delete m;
}

void MTicker::OnIdle(uint32_t elapsedTicks) {
    if (mBudget > 0.0f) {
        const float dt = GUI_TicksToSeconds(int32_t(elapsedTicks));
        // May fall below zero, and then the messages stand still until timer ticks make up for it.
        mBudget -= dt;
        // The cap of half the speed keeps a slow frame from making text leap: at speed 10, 0.05
        // seconds asks for 15 but moves 5. A very short frame still moves 1.
        const int cap = nearest(mSpeed * 0.5f);
        const int want = nearest(dt / kTickerPeriod * mSpeed);
        const int step = want <= 0 ? 1 : std::min(cap, want);
        for (MTickerMessage* m : mShown) Advance(m, step);
    }
    StartNext();
    RetireFront();
    GWidget::OnIdle(elapsedTicks);
}

int MTicker::BeginDraw(GDisplayDriver* driver) {
    const int result = GWidget::BeginDraw(driver);
    if (result != 0 || !driver) return result;
    // Intersecting keeps an outer clip in force. EndDraw pops without checking, so it must follow
    // only a BeginDraw that returned 0.
    driver->PushClipRect(GRect::Intersection(driver->GetWidgetRect(), driver->GetClipRect()));
    return 0;
}

void MTicker::EndDraw(GDisplayDriver* driver) {
    if (driver) driver->PopClipRect();
    GWidget::EndDraw(driver);
}

void MTicker::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    driver->SelectFont(GetFont());
    const GRect screen = driver->GetWidgetRect();
    const uint32_t rate = GUI_GetTickRate();
    // At a rate of 1000, blinking messages are hidden for ticks 0 to 499 and drawn for 500 to 999;
    // a rate of 0 would divide by zero.
    const bool blinkOff = rate != 0 && (GUI_GetTickCount() % rate) < rate / 2;
    for (const MTickerMessage* m : mShown) {
        if ((m->mFlags & MTF_BLINK) && blinkOff) continue;
        const GColor colour(m->mColor);
        driver->DrawText(m->mText, screen.x + screen.width - m->mX, screen.y + m->mY, &colour, nullptr);
    }
}

GUI* QRZ_CreateMTicker(void* p) { return new (0, "MTicker") MTicker(static_cast<GUI*>(p)); }

