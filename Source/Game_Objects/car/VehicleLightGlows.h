// A car's lamps: glow sprites hung on skeleton bones. The car's "vehicle.ini"
// lists the glows (size, colour, blinking, shape) and four light groups
// (brake, police, head and reverse lights) that attach glows to bones; the
// rendered car switches the groups from the physics car every frame and
// draws the lit ones after the cars.
#pragma once
#include <cstdint>

#include "Source/World/Render/LightGlow.h"
#include "cmn/zolt/GeoPrimState.h"
#include "nixa/math.h"

class IniHandle;
class VehicleSkeleton;
class PlayerView;
namespace ZOLT {
class Matrix4;
}

class VehicleLightGlows {
public:
    enum Group : int { kBrakeLights = 0, kCopLights = 1, kHeadLights = 2, kReverseLights = 3, kGroupCount = 4 };
    // Glows one group can attach.
    static constexpr int kGroupGlows = 7;
    // Most glows a car may list; more is taken for damaged data.
    static constexpr int kMaxGlows = 64;

    struct LightGroup {
        uint8_t exists;
        VECTOR3 facing;    // in car space
        int32_t on;
        int32_t glowCount;
        int32_t boneIndices[kGroupGlows];
        int32_t glowIndices[kGroupGlows];
        VECTOR3 worldPositions[kGroupGlows];
        uint8_t facingFlag;  // glows fade with the angle to the view
    };

    // The physics car's state the groups follow.
    struct CarState {
        bool inFrontEnd;
        float brakeFactor;
        bool siren;
        int32_t gear;  // 0 = reverse
    };

    VehicleLightGlows();
    ~VehicleLightGlows() { Release(); }
    VehicleLightGlows(const VehicleLightGlows&) = delete;
    VehicleLightGlows& operator=(const VehicleLightGlows&) = delete;

    // Reads the car's "vehicle.ini" (in the cars folder, under the car's
    // name); nothing without a graphics device. The skeleton gives the bones.
    void Load(const char* carName, VehicleSkeleton* skeleton, const void* commonShapes);
    // The same from an ini file already open (the glows' textures from the
    // shape file, which may be null).
    void LoadFrom(const IniHandle& ini, VehicleSkeleton* skeleton, const void* commonShapes);
    // Reads the four groups again.
    void ReadGroups(const IniHandle& ini);

    // On a change, stores it and restarts the blinking of the group's glows.
    // False for a group that does not exist in the table.
    bool SetGroup(int group, bool on);
    // The groups as the rendered car sets them each visible draw: all off in
    // the front end; in a race the headlights stay off, brake lights follow
    // the brake, police lights the siren, reverse lights reverse gear.
    void UpdateGroups(const CarState& car);
    // The glows' world positions from their bones and the car's matrix.
    void UpdatePositions(const ZOLT::Matrix4& model);
    void Draw(PlayerView* director, const MATRIX3* orientation);
    // Destroys the glows and their textures.
    void Release();

    int32_t GetGlowCount() const { return mGlowCount; }
    LightGlow* GetGlow(int i) const { return (mGlows && i >= 0 && i < mGlowCount) ? &mGlows[i] : nullptr; }
    const LightGroup* GetGroup(int group) const {
        return (group >= 0 && group < kGroupCount) ? &mGroups[group] : nullptr;
    }
    bool IsLoaded() const { return mLoaded != 0; }

    ZOLT::GeoPrimState mRenderState;
    int32_t mGlowCount = 0;
    LightGroup mGroups[kGroupCount];
    LightGlow* mGlows = nullptr;
    int32_t mLoaded = 0;
    const void* mShapeFile = nullptr;
    VehicleSkeleton* mSkeleton = nullptr;
    const char* mCarName = nullptr;

private:
    void readGlow(const IniHandle& ini, int i);
    void restartBlinking(const LightGroup& group);
};
