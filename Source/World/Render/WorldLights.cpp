/*
 * Fills the level's light values from its settings file and converts its colour bytes to floats.
 * LevelInit gathers the file path, the sun object and the track variant for ReadLighting, which
 * resets everything, reads through helpers that report bad values, and copies the sun into light
 * 0. Mirroring has to come before the sun's direction is derived from its position. SetLight and
 * SetLightColour change single lights afterwards without touching the sun position that SunFacing
 * uses.
 */
#include "Source/World/Render/WorldLights.h"

#include <cmath>
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/print.h"

namespace {

void set3(float* out, float a, float b, float c) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

// A colour byte; a missing key reads as fallback, a value outside 0..255 is
// reported and held to the range rather than giving colours above white or
// below black.
int32_t readByte(const IniHandle& ini, const char* path, const char* section, const char* key, int32_t fallback) {
    int32_t value = fallback;
    if (ReadIniInt(ini, section, key, &value) == IniNumber::kDamaged)
        PRINT_datafault(path, "[%s] %s is not a number; %d is used", section, key, int(fallback));
    // Held to the nearer end: 300 becomes 255 and -5 becomes 0.
    if (value < 0 || value > 255) {
        const int held = value < 0 ? 0 : 255;
        PRINT_datafault(path, "[%s] %s = %d is outside 0..255; %d is used", section, key, int(value), held);
        value = held;
    }
    return value;
}

// A position coordinate; a missing key keeps *out, a value that is not a
// finite number is reported and keeps it too.
void readCoordinate(const IniHandle& ini, const char* path, const char* key, float* out) {
    // The section is fixed, so the car light's "carposition" keys are read from [sun] as well.
    if (ReadIniFloat(ini, "sun", key, out) == IniNumber::kDamaged)
        PRINT_datafault(path, "[sun] %s is not a finite number; %g is used", key, double(*out));
}

void readColour3(const IniHandle& ini, const char* path, const char* section, float out[3]) {
    // Missing keys read as 0, so a section absent from the file gives black and overwrites even
    // the white sky colour set by Reset.
    WorldLightManager::ColorToFloats(readByte(ini, path, section, "red", 0), readByte(ini, path, section, "green", 0),
                                     readByte(ini, path, section, "blue", 0), out);
}

}  // namespace

void WorldLightManager::Reset() {
    mSpare = 0;
    set3(mAmbientSky, 1.0f, 1.0f, 1.0f);
    set3(mAmbientGround, 0.0f, 0.0f, 0.0f);
    mSunPosition = {0.0f, 0.0f, 0.0f};
    set3(mShadowColour, 0.0f, 0.0f, 0.0f);
    mShadowColour[3] = 0.5f;
    // Straight up; once normalised this is (0, 1, 0), the direction used when the file names no
    // car light position.
    mCarLightPosition = {0.0f, 9999.0f, 0.0f};
    for (WorldLight& light : mLights) {
        set3(light.colour, 0.0f, 0.0f, 0.0f);
        set3(light.direction, 0.0f, 0.0f, 0.0f);
        light.intensity = 1.0f;
    }
    // Light 0 starts with a unit direction, while the other two keep a zero one until they are
    // set.
    mLights[0].direction[0] = 1.0f;
}

void WorldLightManager::LevelInit() {
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    // Without game rules the variant is 0, which is not mirrored; only variants 2 and 3 are.
    const int variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    const LevelManager* levels = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    const LevelObjectRecord* sun = levels ? levels->GetLevelObject(LT_SUN, 0) : nullptr;
    ReadLighting(GetLevelFilePath("lighting.ini"), sun ? sun->position : nullptr, variant == 2 || variant == 3);
}

void WorldLightManager::ReadLighting(const char* path, const float* sunObjectPosition, bool mirrored) {
    Reset();
    if (!FileExists(path))
        PRINT_datafault(path, "missing; the level is lit without ambient light, its sun at the level's origin");
    IniHandle ini(path, false);
    readColour3(ini, path, "ambientsky", mAmbientSky);
    readColour3(ini, path, "ambientground", mAmbientGround);
    float sunColour[3];
    readColour3(ini, path, "sun", sunColour);

    if (sunObjectPosition) {
        // The sun object's z is negated on the way in, so (10, 50, 200) is stored as (10, 50,
        // -200). Coordinates from the file are taken with their sign as written.
        mSunPosition = {sunObjectPosition[0], sunObjectPosition[1], -sunObjectPosition[2]};
    } else {
        readCoordinate(ini, path, "position_x", &mSunPosition.x);
        readCoordinate(ini, path, "position_y", &mSunPosition.y);
        readCoordinate(ini, path, "position_z", &mSunPosition.z);
    }
    readCoordinate(ini, path, "carposition_x", &mCarLightPosition.x);
    readCoordinate(ini, path, "carposition_y", &mCarLightPosition.y);
    readCoordinate(ini, path, "carposition_z", &mCarLightPosition.z);
    if (mirrored) {
        mCarLightPosition.x = -mCarLightPosition.x;
        mSunPosition.x = -mSunPosition.x;
    }
    MATH_normalize(&mCarLightPosition, &mCarLightPosition);

    // A missing alpha reads as 255 and gives 1.0, so the 0.5 from Reset does not outlast this
    // call.
    ColorToFloats(readByte(ini, path, "shadowcolour", "red", 0), readByte(ini, path, "shadowcolour", "green", 0),
                  readByte(ini, path, "shadowcolour", "blue", 0), readByte(ini, path, "shadowcolour", "alpha", 255),
                  mShadowColour);

    WorldLight& light = mLights[0];
    std::memcpy(light.colour, sunColour, sizeof sunColour);
    VECTOR3 direction;
    // Normalised into a copy, so mSunPosition keeps its full length and light 0 gets the direction
    // only.
    MATH_normalize(&mSunPosition, &direction);
    set3(light.direction, direction.x, direction.y, direction.z);
    light.intensity = 1.0f;
    // Set even when the file was missing, and Reset does not clear it.
    mLoaded = 1;
}

bool WorldLightManager::SetLight(int i, const float colour[3], float intensity, const float direction[3]) {
    WorldLight* light = GetLight(i);
    // Everything is tested before the first copy, so a refused call leaves the light unchanged.
    if (!light || !colour || !direction) return false;
    std::memcpy(light->colour, colour, sizeof light->colour);
    std::memcpy(light->direction, direction, sizeof light->direction);
    light->intensity = intensity;
    return true;
}

bool WorldLightManager::SetLightColour(int i, const float colour[3]) {
    WorldLight* light = GetLight(i);
    if (!light || !colour) return false;
    std::memcpy(light->colour, colour, sizeof light->colour);
    return true;
}

void WorldLightManager::ColorToFloats(int32_t r, int32_t g, int32_t b, int32_t a, float out[4]) {
    out[0] = float(r) / 255.0f;
    out[1] = float(g) / 255.0f;
    out[2] = float(b) / 255.0f;
    out[3] = float(a) / 255.0f;
}

void WorldLightManager::ColorToFloats(int32_t r, int32_t g, int32_t b, float out[3]) {
    out[0] = float(r) / 255.0f;
    out[1] = float(g) / 255.0f;
    out[2] = float(b) / 255.0f;
}

float WorldLightManager::SunFacing(const ZOLT::Matrix4& view) const {
    const float vx = view.m[2], vz = view.m[10];
    const float sx = mSunPosition.x, sz = mSunPosition.z;
    const float along = vx * sx + vz * sz;
    // The small additions keep the divisor above zero when the view points straight up or down or
    // the sun has no horizontal offset; along is then 0 and the result 0.5.
    const float lengths = (std::sqrt(vx * vx + vz * vz) + 0.0001f) * (std::sqrt(sx * sx + sz * sz) + 0.0001f);
    // The quotient is the cosine of the angle between the two ground directions, moved from -1..1
    // to 0..1. A view along (0, 1) with the sun at (0, 100) gives just under 1, and a right angle
    // gives 0.5.
    return (along / lengths + 1.0f) * 0.5f;
}
