// Detail levels: the render-detail switches of the effects (sun, shadows,
// skid marks, car particles, world particles), read from "LOD.ini" in the
// section of the player's effects detail option.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"

class IniHandle;

// The world particles' share of a detail section.
struct WorldParticleSettings {
    float periodFactor = 1.0f;    // multiplies every spawn interval
    float lifetimeFactor = 1.0f;  // multiplies every particle's life
    float scaleFactor = 1.0f;     // multiplies every particle's size
    float farLimit = 300.0f;      // at this distance or beyond nothing is drawn
    float fadeStart = 325.0f;     // beyond this the alpha fades towards the far limit
    float farLimitSquared = 90000.0f;
    float fadeStartSquared = 105625.0f;
    float fadeScale = -0.04f;     // 1 / (far limit - fade start); 0 when they are equal

    void SetDefaults();
    // The five keys of a section, each keeping its default when absent.
    void Load(const IniHandle& ini, const char* section);
    void SetFarFade(float limit, float start);
};

class LOD : public EmptySubsystem {
public:
    LOD();
    // The built-in values.
    void Init() override;
    void LevelInit() override { LoadSettings(); }
    // Reads "ZOLT\LOD.ini" of the data root in the section of the effects
    // detail option; every key starts from its built-in value.
    void LoadSettings();
    // The section of an effects detail value: 0 "off", 1 "low", 2 "med",
    // 4 "max", anything else "high".
    static const char* SectionOf(int effectsDetail);

    uint8_t mSunOn = 1;
    uint8_t mStencilShadows = 1;
    uint8_t mSplatShadows = 1;
    uint8_t mSkidsGenerated = 1;
    float mSkidMinForce = 0.1f;
    uint8_t mSkidsDrawn = 1;
    uint8_t mCarParticlesFull = 1;
    uint8_t mCarParticlesHalf = 1;
    float mCarParticleBurnoutForce = 0.5f;
    uint8_t mCarParticlesDrawn = 1;
    WorldParticleSettings mWorldParticles;
};
