// The flashing text (see FlashText.h).
#include "Source/FrontEnd/Hud/FlashText.h"

#include <cmath>
#include <cstring>

#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "nixa/print.h"

// Ties the flag names in layouts to their bits, for reading and writing alike. The header declares
// the table without a size, so the row with the null name must stay last.
const GFlagEntry gFlashTextStyleFlags[] = {
    {"FTS_FLASHONBEGIN", 0, FTS_FLASHONBEGIN},
    {"FTS_FLASHHIDEWHENDONE", 0, FTS_FLASHHIDEWHENDONE},
    {nullptr, 0, 0},
};

namespace {
// The timer's period in seconds, so 20 steps a second. Each step adds mSpeed * kPhaseStep to the
// phase: at speed 1 a flash takes about 50 steps, or 2.5 seconds.
constexpr float kFlashPeriod = 0.05f;
constexpr float kPhaseStep = 0.02f;

// The race's driver scales its text; other drivers draw the ghosts unscaled.
void setTextScale(GDisplayDriver* driver, float sx, float sy) {
    if (auto* zolt = dynamic_cast<ZOLTDisplayDriver*>(driver)) {
        zolt->mTextScaleX = sx;
        zolt->mTextScaleY = sy;
    }
}
}  // namespace

// Treats all four bytes alike, the top one included. The clamp keeps a p outside 0 to 1 from
// spilling into the neighbouring channel. Halfway from 0 to 255 is 127.5, stored as 127.
uint32_t FlashText_Blend(uint32_t c, uint32_t d, float p) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = float((c >> shift) & 0xFF);
        const float to = float((d >> shift) & 0xFF);
        float v = p * to + (1.0f - p) * from;
        if (v < 0.0f) v = 0.0f;
        if (v > 255.0f) v = 255.0f;
        out |= (uint32_t(v) & 0xFF) << shift;
    }
    return out;
}

FlashText::FlashText(GUI* parent) : GText(parent) {
    // The timer runs for the widget's whole life, not just during a flash, because OnTimer also
    // does the hiding between flashes.
    mTimerId = GUI_SetTimer(mId, kFlashPeriod);
}

FlashText::~FlashText() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

int FlashText::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFloat("FlashText.mSpeed", mSpeed, 0.0f);
        store->ReadFloat("FlashText.mGrowX", mGrowX, 0.0f);
        store->ReadFloat("FlashText.mGrowY", mGrowY, 0.0f);
        // The store reads into a GColor while the member is a packed integer, so the value passes
        // through a temporary.
        GColor dest(mDestColor);
        store->ReadColor("FlashText.mDestColor", dest, GColor(0u));
        mDestColor = dest.mColor;
        store->ReadFlags("FlashText.mFlashStyle", mFlashStyle, gFlashTextStyleFlags, 0);
    }
    return GText::ReadProperties(store);
}

int FlashText::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFloat("FlashText.mSpeed", mSpeed, 2, 0.0f);
        store->WriteFloat("FlashText.mGrowX", mGrowX, 2, 0.0f);
        store->WriteFloat("FlashText.mGrowY", mGrowY, 2, 0.0f);
        store->WriteColor("FlashText.mDestColor", GColor(mDestColor), GColor(0u));
        store->WriteFlags("FlashText.mFlashStyle", mFlashStyle, gFlashTextStyleFlags, 0);
    }
    return GText::WriteProperties(store);
}

GResult FlashText::HandleEvent(int event, GParam a, GParam b) { return GWidget::HandleEvent(event, a, b); }

GResult FlashText::OnBegin() {
    const GResult result = GWidget::OnBegin();
    if (mFlashStyle & FTS_FLASHONBEGIN) Flash();
    return result;
}

// A call during a flash changes nothing, so repeated calls neither restart nor lengthen it. The
// phase starts at 0, which means the ghosts first appear after the next timer step.
int FlashText::Flash() {
    const int was = mFlashing ? 1 : 0;
    if (!mFlashing) {
        mFlashing = true;
        mPhase = 0.0f;
        // A flash that never advances holds the widget in its flashing state.
        if (mSpeed <= 0.0f && !mZeroSpeedReported) {
            mZeroSpeedReported = true;
            PRINT_alert("FlashText \"%s\": its layout gives flash speed %.2f; the flash never ends\n",
                        mName.GetNarrow() ? mName.GetNarrow() : "", double(mSpeed));
        }
    }
    return was;
}

void FlashText::OnTimer(uint32_t timerId) {
    if (timerId == mTimerId && mTimerId != 0) {
        if (mFlashing) {
            mPhase += mSpeed * kPhaseStep;
            if (mPhase >= 1.0f) {
                // Phase 0 is also what tells Draw to leave out the ghosts.
                mPhase = 0.0f;
                mFlashing = false;
            }
        } else if (mFlashStyle & FTS_FLASHHIDEWHENDONE) {
            // Reached on the first timer step after the flash has ended, and again on every later
            // idle step, so a Show from elsewhere does not last without a flash.
            Show(0);
        }
    }
    GText::OnTimer(timerId);
}

void FlashText::Draw(GDisplayDriver* driver) {
    if (driver && mPhase != 0.0f) {
        // The ghosts are drawn by recolouring the widget itself, so its own colour is kept here
        // and must be put back before the final draw.
        const uint32_t own = mColor;
        const float p = mPhase;
        // Scale grows linearly from 1: at phase 0.5 with mGrowX 3 the first ghost is 2.5 times as
        // wide.
        const float sx = p * mGrowX + 1.0f;
        const float sy = p * mGrowY + 1.0f;
        setTextScale(driver, sx, sy);
        mColor = FlashText_Blend(own, mDestColor, p);
        GText::Draw(driver);
        // The second ghost trails the first: at phase 0.5 its colour is a quarter of the way, and
        // a scale of 2.5 becomes about 1.99.
        const float q = p * p;
        mColor = FlashText_Blend(own, mDestColor, q);
        setTextScale(driver, std::pow(sx, 0.75f), std::pow(sy, 0.75f));
        GText::Draw(driver);
        mColor = own;
        setTextScale(driver, 1.0f, 1.0f);
    }
    // The plain text comes last so that it lies over its ghosts.
    GText::Draw(driver);
}

GUI* QRZ_CreateFlashText(void* p) { return new (0, "FlashText") FlashText(static_cast<GUI*>(p)); }

