// The level manager: the current level's "level.dat" and its tables.
#include <cstdio>
#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/World.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {
// Each path function has one static buffer: the returned pointer holds its text until the next
// call of the same function. With two buffers, a level path and a track path can be in use
// together.
char gLevelPath[kPathLength + 64];
char gTrackPath[kPathLength + 64];

const char* trackName() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    return tracks ? tracks->mSelectedName : "";
}
}  // namespace

// Gives 0 to 5: the id modulo 3, plus 3 for mirror settings 1 and 3. Id 7 with setting 1 gives 1 +
// 3 = 4; id -4 with setting 0 gives -1, then 2.
int LevelNumberOf(int id, int mirrorSetting) {
    int level = id % 3;
    if (level < 0) level += 3;  // a negative id still names one of the three
    if (mirrorSetting == 1 || mirrorSetting == 3) level += 3;
    return level;
}

int GetLevelNumber() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    return LevelNumberOf(tracks ? tracks->GetCurrentTrack()->id : 0, rules ? rules->GetSetting(6) : 0);
}

const char* GetLevelFilePath(const char* fileName) {
    snprintf(gLevelPath, sizeof gLevelPath, "%s%s\\level%02d\\%s", GetPath(2), trackName(), GetLevelNumber(),
             fileName);
    return gLevelPath;
}

const char* GetTrackFilePath(const char* fileName) {
    snprintf(gTrackPath, sizeof gTrackPath, "%s%s\\%s", GetPath(2), trackName(), fileName);
    return gTrackPath;
}

LevelManager::~LevelManager() { LevelDeInit(); }

// The range test relies on the enum order from LT_GRID to LT_STARTLINE. The index i goes on to
// record() untested here.
LevelObjectRecord* LevelManager::GetLevelObject(int t, int i) const {
    if (t < LT_GRID || t > LT_STARTLINE) return nullptr;
    return reinterpret_cast<LevelObjectRecord*>(record(t, i));
}

// Takes over the image: on failure it is freed here, on success it belongs to the manager until
// LevelDeInit. The caller must not free it in either case. The old level is dropped first, so a
// failure leaves no level loaded.
bool LevelManager::SetUpImage(void* image, size_t size, int tree, int event) {
    LevelDeInit();
    GOBDefs* defs = new ("GOBDefs", CLASS_LEVEL) GOBDefs();
    LevelTables tables;
    if (!defs || !LevelDat_SetUp(image, size, tree, event, defs, &tables)) {
        delete defs;
        MEM_free(image);
        return false;
    }
    mImage = image;
    mLoaded = 1;
    mTables = tables;
    // The definitions become global only after the whole set-up has succeeded.
    delete gGOBDefs;
    gGOBDefs = defs;
    return true;
}

void LevelManager::LevelInit() {
    LevelDeInit();
    const char* path = GetLevelFilePath("level.dat");
    int32_t size = 0;
    void* image = FileLoadSized(path, &size, CLASS_LEVEL);
    if (!image) {
        PRINT_printf(PRINTCH_GENERAL, "LevelManager: no level.dat at %s; the level has no objects or tables\n", path);
        return;
    }
    // Outside event tree mode both stay -1. Inside it, game modes 2, 3 and 4 select trees 0, 1 and
    // 2.
    int tree = -1, event = -1;
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    if (rules && rules->IsEventTreeMode()) {
        const int kind = rules->mGameMode;
        tree = (kind >= 2 && kind <= 4) ? kind - 2 : -1;
        event = rules->mCurrentEvent;
    }
    SetUpImage(image, size_t(size), tree, event);
    // The level's shapes and render module come with the graphics side.
}

// Runs before each load and from the destructor, also with nothing loaded. Clearing the pointers
// after freeing keeps a repeated call from freeing them twice.
void LevelManager::LevelDeInit() {
    DebugPrintf("levelmanager: start level deinit\n");
    MEM_free(mImage);
    mImage = nullptr;
    mLoaded = 0;
    mTables = LevelTables{};
    delete gGOBDefs;
    gGOBDefs = nullptr;
    DebugPrintf("levelmanager: end level deinit\n");
}
