/*
 * Builds a car's lamp sprites from its ini file, ties them to skeleton bones in four switchable
 * groups, and draws the lit groups. Loading reads the glow list first and the groups second,
 * because a group entry is kept only when its glow index falls inside that list. In each frame the
 * group switches set the on flags, the position update turns bone transforms into world points,
 * and drawing uses both, so positions must be updated before drawing. The glow block belongs to
 * this object, while the skeleton is only borrowed and must outlive its use here.
 */
#include "Source/Game_Objects/car/VehicleLightGlows.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/TAR.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

struct GroupTable {
    const char* section;
    VECTOR3 facing;
    uint8_t facingFlag;
};
// Rows are indexed by the Group enum, so their order must match it.
const GroupTable kGroups[VehicleLightGlows::kGroupCount] = {
    {"brakelights", {0.0f, 0.0f, -1.0f}, 1},
    {"coplights", {0.0f, 0.0f, 1.0f}, 0},
    {"headlights", {0.0f, 0.0f, 1.0f}, 1},
    {"reverselights", {0.0f, 0.0f, -1.0f}, 1},
};

// Blink times count simulation ticks, not wall time: SimTick 90 gives 1.5.
float now() { return float(SimTick) / 60.0f; }

// Variants 2 and 3 are the mirrored ones; without game rules the variant counts as 0, so nothing
// is mirrored.
bool mirroredTrack() {
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    return variant == 2 || variant == 3;
}

// An int of the car's file; one that is there but not a number keeps *value.
void readInt(const IniHandle& ini, const char* section, const char* key, int32_t* value) {
    // Callers must put the default in *value first: a damaged entry leaves it in force, and the
    // message prints it as the value used.
    if (ReadIniInt(ini, section, key, value) == IniNumber::kDamaged)
        SayIniValueFault(ini, "[%s] %s is not a number; %d is used", section, key, int(*value));
}

// A colour byte: missing is 0; outside 0..255 reported and held to the range.
uint8_t readByte(const IniHandle& ini, const char* section, const char* key) {
    int32_t value = 0;
    readInt(ini, section, key, &value);
    if (value < 0 || value > 255) {
        // Without the hold, the cast would wrap: 300 would become 44 instead of 255.
        const int held = value < 0 ? 0 : 255;
        SayIniValueFault(ini, "[%s] %s = %d is outside 0..255; %d is used", section, key, int(value), held);
        value = held;
    }
    return uint8_t(value);
}

// A float that must be a finite number; otherwise 0, reported.
float readFloat(const IniHandle& ini, const char* section, const char* key) {
    float value = 0.0f;
    if (ReadIniFloat(ini, section, key, &value) == IniNumber::kDamaged) {
        SayIniValueFault(ini, "[%s] %s is not a finite number; 0 is used", section, key);
        value = 0.0f;
    }
    return value;
}

}  // namespace

// LightGroup has no default values of its own; zeroing makes each group absent, off and empty, so
// updating or drawing before a load touches no glow.
VehicleLightGlows::VehicleLightGlows() { std::memset(mGroups, 0, sizeof mGroups); }

void VehicleLightGlows::Load(const char* carName, VehicleSkeleton* skeleton, const void* commonShapes) {
    if (!GraphicsDeviceExists() || !carName) return;
    IniHandle ini(CarFilePath(carName, "vehicle.ini"), false);
    // Only the pointer is kept, so the caller's string must live as long as mCarName is read.
    mCarName = carName;
    LoadFrom(ini, skeleton, commonShapes);
}

void VehicleLightGlows::LoadFrom(const IniHandle& ini, VehicleSkeleton* skeleton, const void* commonShapes) {
    // Frees the glows of an earlier load, which would leak when mGlows is overwritten below.
    Release();
    mSkeleton = skeleton;
    mShapeFile = commonShapes;

    int32_t count = 0;
    readInt(ini, "lightglows", "glow_num", &count);
    // A bad count is dropped to 0, not cut to the limit: 65 gives no glows at all, and each group
    // entry is then refused as well.
    if (count < 0 || count > kMaxGlows) {
        SayIniValueFault(ini, "[lightglows] glow_num %d is outside 0..%d; the car has no light glows", int(count),
                         kMaxGlows);
        count = 0;
    }
    if (count > 0) {
        void* block = MEM_alloc("VehicleLightGlow Instance List", int32_t(sizeof(LightGlow)) * count,
                                uint32_t(CLASS_CARS));
        if (block) {
            mGlows = static_cast<LightGlow*>(block);
            // The block is raw memory, so each glow is constructed in place; Release runs the
            // destructors by hand to match. The count is set only afterwards, so a failed
            // allocation leaves it at 0 and the loops below do nothing.
            for (int i = 0; i < count; ++i) new (&mGlows[i]) LightGlow();
            mGlowCount = count;
        } else {
            PRINT_printf(PRINTCH_GENERAL, "VehicleLightGlows: no memory for %d glows\n", int(count));
        }
    }
    for (int i = 0; i < mGlowCount; ++i) readGlow(ini, i);
    ReadGroups(ini);

    SetGlowRenderState(&mRenderState);
    mLoaded = 1;
}

void VehicleLightGlows::readGlow(const IniHandle& ini, int i) {
    char section[32];
    std::snprintf(section, sizeof section, "lightglow%d", i);
    LightGlow& g = mGlows[i];
    g.mScale = 1.0f;
    const float sizeX = readFloat(ini, section, "glow_sizex"), sizeY = readFloat(ini, section, "glow_sizey");
    g.mBlinkPeriod = readFloat(ini, section, "glow_flashfreq");
    int32_t fade = 0;
    readInt(ini, section, "glow_fadeonangle", &fade);
    g.mDirectional = fade != 0 ? 1 : 0;
    g.mRed = readByte(ini, section, "glow_red");
    g.mGreen = readByte(ini, section, "glow_green");
    g.mBlue = readByte(ini, section, "glow_blue");
    const uint8_t alpha = readByte(ini, section, "glow_alpha");
    // Packed as alpha, red, green, blue from the top byte down: alpha 128 with red 255 alone gives
    // 0x80FF0000, and an intensity of about 0.5.
    g.mColour = (uint32_t(alpha) << 24) | (uint32_t(g.mRed) << 16) | (uint32_t(g.mGreen) << 8) | g.mBlue;
    g.mIntensity = float(alpha) / 255.0f;

    // The quad, centred on the glow: x across, y up; texture upright.
    const float hx = sizeX * 0.5f, hy = sizeY * 0.5f;
    // A glow of size 2 by 1 spans x from -1 to 1 and y from -0.5 to 0.5.
    const float corners[4][4] = {{-hx, -hy, 0, 1}, {hx, -hy, 0, 1}, {hx, hy, 0, 1}, {-hx, hy, 0, 1}};
    std::memcpy(g.mCorners, corners, sizeof corners);
    static const float kCornerUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // Two triangles, 0-1-2 and 2-3-0, share the diagonal; texture coordinates are stored for all
    // six vertices, positions only for the four corners.
    static const int kCorner[6] = {0, 1, 2, 2, 3, 0};
    for (int v = 0; v < 6; ++v) {
        g.mTexCoords[v][0] = kCornerUV[kCorner[v]][0];
        g.mTexCoords[v][1] = kCornerUV[kCorner[v]][1];
        g.mTexCoords[v][2] = 1.0f;
        g.mTexCoords[v][3] = 1.0f;
    }

    char shapeName[32] = "";
    ini.GetString(section, "glow_shape", shapeName, sizeof shapeName);
    // Shape names are four characters; a missing shape gives the fallback.
    char key[5] = {};
    // At most four characters are copied into five zeroed bytes, so the key stays terminated; a
    // longer name is cut to its first four.
    std::memcpy(key, shapeName, strnlen(shapeName, 4));
    const void* shape = (mShapeFile && key[0]) ? SHAPE_find(mShapeFile, key) : nullptr;
    void* block = ZOLT::Alloc(sizeof(ZOLT::TAR), "VehicleLightGlow TAR");
    g.mTexture = block ? new (block) ZOLT::TAR(shape) : nullptr;
    g.mHidden = 0;
    g.mLastToggle = now();
}

void VehicleLightGlows::ReadGroups(const IniHandle& ini) {
    for (int k = 0; k < kGroupCount; ++k) {
        LightGroup& group = mGroups[k];
        // Also clears the on switch, so a group read again stays dark until SetGroup lights it.
        std::memset(&group, 0, sizeof group);
        const char* section = kGroups[k].section;
        int32_t count = 0;
        readInt(ini, section, "glow_num", &count);
        if (count <= 0) {
            if (count < 0)
                SayIniValueFault(ini, "[%s] glow_num %d is below 0; the car has no %s", section, int(count), section);
            continue;
        }
        if (count > kGroupGlows) {
            SayIniValueFault(ini, "[%s] glow_num %d is more than a group holds; the first %d are used", section,
                             int(count), kGroupGlows);
            count = kGroupGlows;
        }
        group.facing = kGroups[k].facing;
        group.facingFlag = kGroups[k].facingFlag;
        // Keys in the file count from 1, slots in the group from 0.
        for (int j = 1; j <= count; ++j) {
            char key[32];
            char bone[256] = "unknown.bone";
            std::snprintf(key, sizeof key, "attach_bone%d", j);
            ini.GetString(section, key, bone, sizeof bone);
            int32_t glow = 0;
            std::snprintf(key, sizeof key, "attach_glow%d", j);
            readInt(ini, section, key, &glow);
            if (glow < 0 || glow >= mGlowCount) {
                SayIniValueFault(ini, "[%s] %s = %d names no glow (the car has %d); that light is left out", section,
                                 key, int(glow), int(mGlowCount));
                continue;
            }
            // A bone the table does not name, or the car lacks: the root.
            int32_t boneIndex = VehicleSkeleton::FindBoneIndex(bone);
            if (boneIndex < 0 || (mSkeleton && !mSkeleton->HasBone(boneIndex))) boneIndex = 0;
            // GetNodeTransform needs a node on the bone. A refusal because the bone already has
            // one does no harm, so the result is ignored.
            if (mSkeleton) mSkeleton->AttachNode(boneIndex);
            // The slot follows the accepted lights, not j, so a refused entry leaves no hole: if
            // the second of three is refused, the third lands in slot 1.
            const int slot = group.glowCount++;
            group.boneIndices[slot] = boneIndex;
            group.glowIndices[slot] = glow;
        }
        group.exists = 1;
    }
}

bool VehicleLightGlows::SetGroup(int group, bool on) {
    if (group < 0 || group >= kGroupCount) return false;
    LightGroup& g = mGroups[group];
    const int32_t value = on ? 1 : 0;
    // UpdateGroups calls this again and again with the same value; without this return, each call
    // would reset the toggle times and a lit group could not blink.
    if (g.on == value) return true;
    g.on = value;
    restartBlinking(g);
    return true;
}

void VehicleLightGlows::restartBlinking(const LightGroup& group) {
    for (int j = 0; j < group.glowCount; ++j) {
        // A glow listed in two groups has its blink restarted by a change in either.
        if (LightGlow* glow = GetGlow(group.glowIndices[j])) glow->mLastToggle = now();
    }
}

void VehicleLightGlows::UpdateGroups(const CarState& car) {
    if (car.inFrontEnd) {
        for (int k = 0; k < kGroupCount; ++k) SetGroup(k, false);
        return;
    }
    SetGroup(kHeadLights, false);
    SetGroup(kBrakeLights, car.brakeFactor > 0.0f);
    SetGroup(kCopLights, car.siren);
    SetGroup(kReverseLights, car.gear == 0);
}

void VehicleLightGlows::UpdatePositions(const ZOLT::Matrix4& model) {
    const bool mirrored = mirroredTrack();
    for (int k = 0; k < kGroupCount; ++k) {
        LightGroup& group = mGroups[k];
        for (int j = 0; j < group.glowCount; ++j) {
            QUATERNION rotation;
            // Starts at the car's origin, which is where the lamps go when there is no skeleton.
            VECTOR3 at = {0.0f, 0.0f, 0.0f};
            if (mSkeleton) mSkeleton->GetNodeTransform(group.boneIndices[j], &rotation, &at);
            // Flipped in car space, before the car's matrix is applied: a lamp at x 0.7 moves to
            // -0.7 on the same car. Flipping afterwards would mirror it about the world's origin.
            if (mirrored) at.x = -at.x;
            MATH_transformpoint(&at, &model, &group.worldPositions[j]);
        }
        group.facingFlag = k == kCopLights ? 0 : 1;
    }
}

void VehicleLightGlows::Draw(PlayerView* director, const MATRIX3* orientation) {
    if (mGlowCount <= 0 || !mGlows) return;
    if (ZOLT::DrawGouraudTextured* batcher = gpZOLTSingleDrawTex) batcher->SetState(mRenderState);
    // With depth writes off, overlapping glow quads do not cut each other out; the early return
    // above comes before this, so the setting is put back on every path.
    ZOLT::GeoPrimState::ApplyDepthWrite(false);
    for (int k = 0; k < kGroupCount; ++k) {
        LightGroup& group = mGroups[k];
        if (!group.exists || !group.on) continue;
        for (int j = 0; j < group.glowCount; ++j) {
            LightGlow* glow = GetGlow(group.glowIndices[j]);
            if (!glow) continue;
            // The group decides the angle fade, so a glow shared by two groups gets the right flag
            // just before each draw.
            glow->mDirectional = group.facingFlag;
            LightGlow::Draw(glow, director, orientation, &group.worldPositions[j], &group.facing);
        }
    }
    ZOLT::GeoPrimState::ApplyDepthWrite(true);
}

void VehicleLightGlows::Release() {
    if (mGlows) {
        for (int i = 0; i < mGlowCount; ++i) {
            // Textures go first, then the glow objects, then the block that holds them.
            mGlows[i].ReleaseTexture();
            mGlows[i].~LightGlow();
        }
        MEM_free(mGlows);
    }
    mGlows = nullptr;
    mGlowCount = 0;
    mLoaded = 0;
    // The groups hold indices into the freed list, so they are cleared with it. Bone nodes stay
    // attached to the skeleton.
    std::memset(mGroups, 0, sizeof mGroups);
}
