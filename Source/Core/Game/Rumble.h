// Force-feedback rumble: two endless sine effects on the controller list's
// force-feedback device whose gains follow the strengths the vehicle code
// asks for, and a small family of single-effect wrappers.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "nixa/input.h"

// Strengths are 0..65535. The player argument does not choose a device:
// the rumble plays on the controller list's force-feedback device.
void SetRumble(int player, uint32_t strength1, uint32_t strength2);
// Stops the rumble of every player whose vibration setting is on.
void StopAllRumble();

// One force-feedback effect, made on its device on first use.
class FFEffect : public MemObject {
public:
    FFEffect();
    virtual ~FFEffect();  // stops and unloads a made effect
    virtual bool Start();
    virtual bool Stop();
    virtual bool Create();
    virtual bool Download();
    virtual bool Unload();
    virtual bool Update(int command);
    void SetEnvelope(uint32_t attackLevel, uint32_t attackTime, uint32_t fadeLevel, uint32_t fadeTime);
    void SetDevice(int device) { mDevice = device; }
    bool IsMade() const { return mHandle >= 0; }

    FFBEFFECT mEffect;
    int32_t mDevice = -1;
    int32_t mHandle = -1;
    FFBENVELOPE mEnvelope = {0, 0, 0, 0};
};

// The five kinds of effect the game keeps one of each of.
class FFEffectA : public FFEffect {
public:
    ~FFEffectA() override;
};
class FFEffectB : public FFEffect {
public:
    ~FFEffectB() override;
};
class FFEffectC : public FFEffect {
public:
    ~FFEffectC() override;
};
class FFEffectD : public FFEffect {
public:
    ~FFEffectD() override;
};
class FFEffectE : public FFEffect {
public:
    ~FFEffectE() override;
};

struct FFEffectSet {
    FFEffectA a;
    FFEffectB b;
    FFEffectC c;
    FFEffectD d;
    FFEffectE e;
};
