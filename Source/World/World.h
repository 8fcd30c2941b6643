// World services the game core calls. Stubs until the world is built: the
// subsystems exist and do nothing, and the graphics start reports a device.
#pragma once
#include <cstddef>
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "Source/World/Render/FogSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Level/StaticRefs.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Effects/SkidMarks.h"
#include "Source/World/Render/WorldLights.h"
#include "Source/World/Camera/CameraDirector.h"
#include "Source/World/Camera/CameraSystem.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Render/EnvReflectionSystem.h"

struct RoadMesh;
namespace ZOLT {
class DynamicLoader;
class Model;
}  // namespace ZOLT

class LevelManager : public EmptySubsystem {
public:
    ~LevelManager() override;
    // Loads the current level's "level.dat" whole and sets it up in place.
    // Missing or refused: every table stays empty, with a report.
    void LevelInit() override;
    void LevelDeInit() override;
    // Sets the manager up over an image it then owns (freed with MEM_free at
    // LevelDeInit); false when refused (the image is then freed too).
    bool SetUpImage(void* image, size_t size, int tree, int event);

    // Record i of level-object table t (0..5); null outside the table.
    LevelObjectRecord* GetLevelObject(int t, int i) const;
    uint8_t* GetSpeechLocation(int i) const { return record(LT_A, i); }
    // Record i of the static objects and of the actor placements; null
    // outside the table.
    StaticObjectRecord* GetStaticObject(int i) const {
        return reinterpret_cast<StaticObjectRecord*>(record(LT_D, i));
    }
    uint8_t* GetActorPlacement(int i) const { return record(LT_E, i); }
    int32_t GetStaticObjectCount() const { return mTables.count[LT_D]; }
    int32_t GetCount(int table) const { return (table >= 0 && table < LT_COUNT) ? mTables.count[table] : 0; }

    // The first model of "levelG.o" whose name contains the text, prepared
    // for the level (PrepareLevelModel); *out null when none.
    void FindLevelModel(const char* name, ZOLT::Model** out);
    // Loads "level.fsh" and links "levelG.o" against its shapes; each
    // missing or damaged file is reported and left null.
    void LoadLevelModels();

    uint8_t mLoaded = 0;
    void* mImage = nullptr;
    void* mModelImage = nullptr;                  // "levelG.o"
    uint32_t mModelImageSize = 0;
    ZOLT::DynamicLoader* mModelLoader = nullptr;  // its loader
    void* mShape = nullptr;                       // "level.fsh", converted
    LevelTables mTables;

private:
    uint8_t* record(int t, int i) const {
        return (i >= 0 && i < mTables.count[t]) ? mTables.start[t] + size_t(i) * kLevelTableRecordSize[t] : nullptr;
    }
};

// "<tracks folder><track name>\level%02d\<file>" of the current level; one
// static buffer that every call overwrites.
const char* GetLevelFilePath(const char* fileName);
// "<tracks folder><track name>\<file>" in another static buffer.
const char* GetTrackFilePath(const char* fileName);
// The current level number: the track's id modulo 3, plus 3 for the
// alternate levels (mirror setting 1 or 3).
int GetLevelNumber();
// A level model's states: mirrored for the mirror settings (2 and 3), then
// every "GifState" input blended and alpha tested.
// With an extent, inputs whose values lie outside the module are skipped.
struct ModuleExtent;
void PrepareLevelModel(ZOLT::Model* model, int mirrorSetting, const ModuleExtent* extent = nullptr);
int LevelNumberOf(int id, int mirrorSetting);

// One track of the list in "Tracks.ini".
struct TrackListEntry {
    char name[12] = "";          // also the track's folder; at most 11 characters
    int32_t displayName = -1;    // text number, -1 when the key names no text
    int32_t description = -1;
    int32_t id = 0;              // the level number source
    bool loop = true;            // clear: a point-to-point track raced as one lap
    bool variantEnabled[4] = {true, true, true, true};  // available per price index
    int32_t prices[4] = {0, 0, 0, 0};
    float length = 0.0f;
};

class TrackManager : public EmptySubsystem {
public:
    TrackManager();
    // Reads the list from "Tracks.ini" in the tracks folder and makes
    // entry 10 current. Without that entry the list stays empty and the
    // problem is reported; selecting it later keeps the old name.
    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    // Reads the list from an ini file (Init with the tracks folder's file).
    void ReadList(const char* iniPath);
    void SelectTrack(int index);
    // The entry of the current track; an empty default entry when the
    // current index names no entry, never null.
    TrackListEntry* GetCurrentTrack() {
        TrackListEntry* t = (mSelectedIndex >= 0 && mSelectedIndex < mTrackCount) ? &mTracks[mSelectedIndex] : nullptr;
        return t ? t : &mCurrentTrack;
    }
    char mSelectedName[12];
    int32_t mSelectedIndex = -1;
    TrackListEntry mCurrentTrack;

    static constexpr int kStubTracks = 32;  // entries the list can hold
    static constexpr int kListedTrack = 10;  // the one section read
    int GetTrackCount() const { return mTrackCount; }
    const TrackListEntry* GetTrack(int index) const {
        return (index >= 0 && index < mTrackCount) ? &mTracks[index] : nullptr;
    }
    bool IsVariantEnabled(int track, int variant) const {
        const TrackListEntry* t = GetTrack(track);
        return t && variant >= 0 && variant < 4 && t->variantEnabled[variant];
    }
    TrackListEntry mTracks[kStubTracks];
    int32_t mTrackCount = 0;
};


#include "Source/World/Track/StartLine.h"

namespace ZOLT {
class Viewport;
}

void ResetBooms();
void TrackRenderHook(int flag);
// The level's objects: once on odd ticks, and once per view (Source/World/
// Level/GOBManager.h has the forms the tests drive).
void TickLevelObjects();
void DrawLevelObjects(void* view, void* viewport, const VECTOR3* cameraPosition);
