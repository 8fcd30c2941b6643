// Force-feedback rumble (see Rumble.h).
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/Game/RumbleTestSeam.h"

#include <cstring>

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"

namespace {
// Turns two motor strengths into the gains of two endless sine effects on one force-feedback
// device. This state outlives each call: SetRumble makes the effects once, then only starts,
// regains or stops them, and releases them when the device changes. StopAllRumble goes through the
// same path with zero strengths. FFEffect is separate from this and owns a single handle of its
// own, made on first start.
RumbleState gRumble;

constexpr int kWheelSubtype = 6;

void describe(FFBEFFECT* e, int32_t direction) {
    memset(e, 0, sizeof *e);
    e->type = FFB_SINE;
    // DirectInput's full magnitude with no offset or phase, and a period of 20000 microseconds,
    // which is 50 cycles a second.
    const DIPERIODIC p = {10000, 0, 0, 20000};
    memcpy(e->params, &p, sizeof p);
    e->duration = -1;
    e->gain = 100;
    e->axes = 3;
    e->triggerbutton = -1;
    e->triggerrepeat = 0;
    e->direction = direction;
}

// The clamp keeps the product within 32 bits (65535 * 100 = 6553500) and the result within 0..100.
// The division cuts, so 32768 gives 50, while 655 or less gives 0 and stops the effect.
int32_t percentOf(uint32_t strength) {
    if (strength > 65535) strength = 65535;
    return int32_t(strength * 100u / 65535u);
}
}  // namespace

const RumbleState& GetRumbleState() { return gRumble; }

void ResetRumbleState() { gRumble = RumbleState(); }

void SetRumble(int /*player*/, uint32_t strength1, uint32_t strength2) {
    Controllers::ControllerList* list = Controllers::ControllerList::Existing();
    if (!list) return;
    int device = list->GetForceFeedbackDevice();
    // Disabled force feedback counts as no device, so it takes the same release path as a device
    // change.
    if (!list->IsForceFeedbackEnabled()) device = -1;

    if (device != gRumble.device && gRumble.made) {
        // The old device would keep shaking at its last strength, and its
        // effect slots would never come back: release it first. This also
        // holds when force feedback went away altogether (a switch to the
        // keyboard), or the endless sines would never stop.
        FFB_releasedevice(gRumble.device);
        gRumble.made = false;
        gRumble.effects[0] = gRumble.effects[1] = -1;
    }
    if (device == -1) return;
    const int32_t percent[2] = {percentOf(strength1), percentOf(strength2)};

    if (!gRumble.made) {
        // A failed start leaves made false, so the next call tries again.
        if (FAILED(FFB_initdevice(device))) return;
        gRumble.made = true;
        gRumble.device = device;
        const INPUTINFO* info = INPUT_about(device);
        // The subtype sits in the second byte of type. A wheel gets its two effects at directions
        // 45 and 135, other devices get 0 for both.
        const bool wheel = info && ((info->type >> 8) & 0xFF) == kWheelSubtype;
        describe(&gRumble.descriptions[0], wheel ? 45 : 0);
        gRumble.effects[0] = FFB_create(device, &gRumble.descriptions[0]);
        describe(&gRumble.descriptions[1], wheel ? 135 : 0);
        gRumble.effects[1] = FFB_create(device, &gRumble.descriptions[1]);
    }

    for (int i = 0; i < 2; ++i) {
        // A negative handle means this effect was not made; the other one can still play. It is
        // not retried while made stays set.
        if (gRumble.effects[i] < 0) continue;
        if (percent[i] > 0) {
            const int32_t gain = percent[i];
            FFB_update(gRumble.effects[i], FFB_UPDATE_START, nullptr, nullptr, &gain, nullptr, nullptr, nullptr);
        } else {
            FFB_stop(gRumble.effects[i]);
        }
    }
}

void StopAllRumble() {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    if (rules->GetSetting(kSettingPlayer1Vibration)) SetRumble(0, 0, 0);
    if (rules->GetSetting(kSettingPlayer2Vibration)) SetRumble(1, 0, 0);
}

// ---------------------------------------------------------------- effect family

FFEffect::FFEffect() {
    memset(&mEffect, 0, sizeof mEffect);
    mEffect.type = 0;
    mEffect.duration = 0;
    mEffect.gain = 10000;
    mEffect.axes = 3;
    mEffect.triggerbutton = -1;
}

// An effect that was never made has handle -1 and touches no device here.
FFEffect::~FFEffect() {
    if (mHandle >= 0) {
        FFB_stop(mHandle);
        FFB_unload(mHandle);
    }
}

// Repeated calls keep the existing handle. Without a device it fails, so SetDevice and the fields
// of mEffect have to be set first.
bool FFEffect::Create() {
    if (mDevice >= 0 && mHandle < 0) mHandle = FFB_create(mDevice, &mEffect);
    return mHandle >= 0;
}

bool FFEffect::Start() {
    if (mHandle < 0 && !Create()) return false;
    return SUCCEEDED(FFB_start(mHandle));
}

bool FFEffect::Stop() { return mHandle >= 0 && SUCCEEDED(FFB_stop(mHandle)); }

bool FFEffect::Download() { return mHandle >= 0 && SUCCEEDED(FFB_download(mHandle)); }

bool FFEffect::Unload() { return mHandle >= 0 && SUCCEEDED(FFB_unload(mHandle)); }

bool FFEffect::Update(int command) {
    if (mHandle < 0) return false;
    return FFB_update(mHandle, command, mEffect.params, &mEffect.duration, &mEffect.gain, &mEffect.triggerbutton,
                      &mEffect.direction, &mEnvelope);
}

// Only stores the values; the next Update hands them to the device.
void FFEffect::SetEnvelope(uint32_t attackLevel, uint32_t attackTime, uint32_t fadeLevel, uint32_t fadeTime) {
    mEnvelope = {attackLevel, attackTime, fadeLevel, fadeTime};
}

FFEffectA::~FFEffectA() = default;
FFEffectB::~FFEffectB() = default;
FFEffectC::~FFEffectC() = default;
FFEffectD::~FFEffectD() = default;
FFEffectE::~FFEffectE() = default;
