/*
 * Fills the effects' detail switches for a level in three steps: built-in values first, then the
 * keys of one section of the ini file, then a limit set by the display mode. The section follows
 * the player's effects detail setting. The stencil answer comes from the race mode's settings, so
 * the display modes have to be chosen before a level loads its switches.
 */
#include "Source/World/Render/LOD.h"

#include <cstdio>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderCaps.h"

namespace {

// A byte switch is on for any value but 0; absent, it keeps what it has.
void readSwitch(const IniHandle& ini, const char* section, const char* key, uint8_t* out) {
    // The ini call writes 32 bits, so the byte is read and written through a local; passing the
    // byte itself would overwrite the fields after it.
    int32_t value = *out;
    if (ini.GetInt(section, key, &value)) *out = value != 0 ? 1 : 0;
}

}  // namespace

// ---- World particles ------------------------------------------------------------------------
void WorldParticleSettings::SetDefaults() {
    periodFactor = lifetimeFactor = scaleFactor = 1.0f;
    SetFarFade(300.0f, 325.0f);
}

void WorldParticleSettings::SetFarFade(float limit, float start) {
    farLimit = limit;
    fadeStart = start;
    farLimitSquared = limit * limit;
    fadeStartSquared = start * start;
    // With the defaults 300 and 325 this gives 1 / -25 = -0.04. Equal distances would divide by
    // zero, so they give 0.
    fadeScale = limit != start ? 1.0f / (limit - start) : 0.0f;
}

void WorldParticleSettings::Load(const IniHandle& ini, const char* section) {
    ini.GetFloat(section, "worldParticle.periodFactor", &periodFactor);
    ini.GetFloat(section, "worldParticle.lifetimeFactor", &lifetimeFactor);
    ini.GetFloat(section, "worldParticle.scaleFactor", &scaleFactor);
    // Both distances go through locals so that the squares and the scale are rebuilt even when one
    // key is present. A limit of 200 alone gives 40000 and 1 / (200 - 325) = -0.008.
    float limit = farLimit, start = fadeStart;
    ini.GetFloat(section, "worldParticle.farFadeIn", &limit);
    ini.GetFloat(section, "worldParticle.farFadeOut", &start);
    SetFarFade(limit, start);
}

// ---- LOD -----------------------------------------------------------------------------------
LOD::LOD() { Init(); }

void LOD::Init() {
    mSunOn = 1;
    mStencilShadows = 1;
    mSplatShadows = 1;
    mSkidsGenerated = 1;
    mSkidMinForce = 0.1f;
    mSkidsDrawn = 1;
    mCarParticlesFull = 1;
    mCarParticlesHalf = 1;
    mCarParticleBurnoutForce = 0.5f;
    mCarParticlesDrawn = 1;
    mWorldParticles.SetDefaults();
}

const char* LOD::SectionOf(int effectsDetail) {
    switch (effectsDetail) {
    case 0: return "off";
    case 1: return "low";
    case 2: return "med";
    case 4: return "max";
    default: return "high";
    }
}

void LOD::LoadSettings() {
    // Starting over keeps a key that is absent now from holding the value of an earlier load.
    Init();
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    // Without the rules subsystem the value 3 selects "high".
    const char* section = SectionOf(rules ? rules->GetSetting(kSettingEffectsDetail) : 3);
    char path[kPathLength + 16];
    snprintf(path, sizeof path, "%sZOLT\\LOD.ini", GetPath(0));
    // Without the file or the section every switch keeps its built-in value.
    const IniHandle ini(path, false);
    readSwitch(ini, section, "sun.doRender", &mSunOn);
    readSwitch(ini, section, "shadows.allowStencil", &mStencilShadows);
    readSwitch(ini, section, "shadows.allowSplat", &mSplatShadows);
    readSwitch(ini, section, "skids.doGenerate", &mSkidsGenerated);
    ini.GetFloat(section, "skids.minForce", &mSkidMinForce);
    readSwitch(ini, section, "skids.doRender", &mSkidsDrawn);
    readSwitch(ini, section, "carParticle.doGenerateFull", &mCarParticlesFull);
    readSwitch(ini, section, "carParticle.doGenerateHalf", &mCarParticlesHalf);
    ini.GetFloat(section, "carParticle.burnoutForce", &mCarParticleBurnoutForce);
    readSwitch(ini, section, "carParticle.doRender", &mCarParticlesDrawn);
    mWorldParticles.Load(ini, section);
    // Stencil shadows need a stencil buffer in the race's display mode.
    if (!RenderCapabilities::HasStencil(false)) mStencilShadows = 0;
}
