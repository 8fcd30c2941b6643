// The level manager: the current level's "level.dat" and its tables, and the
// paths and numbers of the current level's files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"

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
    // LevelDeInit); false when refused (the image is then freed too, and the
    // file named in the report).
    bool SetUpImage(void* image, size_t size, int tree, int event, const char* file = "level.dat");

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
