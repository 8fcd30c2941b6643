// The level manager: the current level's "level.dat" and its tables.
#include "Source/World/Level/LevelManager.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Track/TrackManager.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Model.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {
char gLevelPath[kPathLength + 64];
char gTrackPath[kPathLength + 64];

// The level module links against the game's own symbols (the props' lights).
void* resolveLevelSymbol(const char* name, int32_t* found) {
    bool known = false;
    void* address = ResolveGameSymbol(name, &known);
    if (found) *found = known ? 1 : 0;
    return address;
}

const char* trackName() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    return tracks ? tracks->mSelectedName : "";
}
}  // namespace

// Results run from 0 to 5: id 7 with setting 3 leaves remainder 1 and gives 4. The remainder takes
// the sign of the id, so -1 leaves -1 and becomes 2.
int LevelNumberOf(int id, int mirrorSetting) {
    int level = id % 3;
    if (level < 0) level += 3;  // a negative id still names one of the three
    if (mirrorSetting == 1 || mirrorSetting == 3) level += 3;
    return level;
}

// A missing track manager counts as id 0 and missing rules as setting 0; with neither, the level
// is 0.
int GetLevelNumber() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    return LevelNumberOf(tracks ? tracks->GetCurrentTrack()->id : 0, rules ? rules->GetSetting(kSettingTrackVariant) : 0);
}

const char* GetLevelFilePath(const char* fileName) {
    // Level 4 lies in the folder level04. A path longer than the buffer is cut, not written past
    // its end.
    snprintf(gLevelPath, sizeof gLevelPath, "%s%s\\level%02d\\%s", GetPath(2), trackName(), GetLevelNumber(),
             fileName);
    return gLevelPath;
}

const char* GetTrackFilePath(const char* fileName) {
    snprintf(gTrackPath, sizeof gTrackPath, "%s%s\\%s", GetPath(2), trackName(), fileName);
    return gTrackPath;
}

LevelManager::~LevelManager() { LevelDeInit(); }

LevelObjectRecord* LevelManager::GetLevelObject(int t, int i) const {
    // Tables above LT_STARTLINE have other record layouts, and record() indexes its arrays with t
    // unchecked, so t is tested first.
    if (t < LT_GRID || t > LT_STARTLINE) return nullptr;
    return reinterpret_cast<LevelObjectRecord*>(record(t, i));
}

bool LevelManager::SetUpImage(void* image, size_t size, int tree, int event, const char* file) {
    // Clearing the old level frees mImage and gGOBDefs, so the image passed in must not be the one
    // already held.
    LevelDeInit();
    GOBDefs* defs = new ("GOBDefs", CLASS_LEVEL) GOBDefs();
    // Filled as a local, so a refused image leaves the member tables empty.
    LevelTables tables;
    if (!defs || !LevelDat_SetUp(image, size, tree, event, defs, &tables, file)) {
        delete defs;
        MEM_free(image);
        return false;
    }
    mImage = image;
    mLoaded = 1;
    mTables = tables;
    delete gGOBDefs;
    gGOBDefs = defs;
    return true;
}

void LevelManager::LevelInit() {
    LevelDeInit();
    // This points into the static buffer of GetLevelFilePath. LoadLevelModels overwrites it, but
    // runs only once SetUpImage has finished with the name.
    const char* path = GetLevelFilePath("level.dat");
    int32_t size = 0;
    void* image = FileLoad(path, CLASS_LEVEL, &size);
    if (!image) {
        PRINT_datafault(path, "%s; the level has no objects or tables",
                        FileExists(path) ? "empty or unreadable" : "missing");
        return;
    }
    int tree = -1, event = -1;
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    if (rules && rules->IsEventTreeMode()) {
        const int kind = rules->mGameMode;
        // Modes 2, 3 and 4 are trees 0, 1 and 2. In another mode tree is -1, and only objects
        // meant for every tree survive the filter.
        tree = (kind >= 2 && kind <= 4) ? kind - 2 : -1;
        event = rules->mCurrentEvent;
    }
    if (SetUpImage(image, size_t(size), tree, event, path)) LoadLevelModels();
}

void LevelManager::LoadLevelModels() {
    if (!GraphicsDeviceExists()) return;
    const int32_t memoryClass = CLASS_LEVEL | int32_t(MEMF_LARGEALIGN);
    int32_t images = 0;
    if (!LoadConvertedShapeFile(GetLevelFilePath("level.fsh"), &images, &mShape, memoryClass,
                                "level models are untextured"))
        PRINT_datafault(GetLevelFilePath("level.fsh"), "missing or damaged; level models are untextured");
    // The shapes are registered just while levelG.o is loaded; registering them afterwards would
    // come too late for its linking.
    RegisterModuleShapes(mShape);
    mModelLoader = LoadRenderModule(GetLevelFilePath("levelG.o"), resolveLevelSymbol, &mModelImage, memoryClass,
                                    &mModelImageSize);
    UnregisterModuleShapes(mShape);
    // A loader that is no good is torn down and nulled here, so the test below reports it like a
    // missing file.
    if (mModelLoader && !mModelLoader->IsGood()) {
        DestroyRenderModule(mModelLoader, mModelImage);
        mModelLoader = nullptr;
        mModelImage = nullptr;
        mModelImageSize = 0;
    }
    if (!mModelLoader)
        PRINT_datafault(GetLevelFilePath("levelG.o"), "missing or damaged; the level has no models");
}

void PrepareLevelModel(ZOLT::Model* model, int mirrorSetting, const ModuleExtent* extent) {
    if (!model) return;
    // Setting 1 changes only the level number (LevelNumberOf), 2 only mirrors the models, and 3
    // does both.
    if (mirrorSetting == 2 || mirrorSetting == 3) ApplyMirrorIndex(model, extent);
    static const char kName[] = "GifState";
    ZOLT::Model::Parameter *p = nullptr, *end = nullptr;
    model->FindParameterBegin(kName, &p);
    model->FindParameterEnd(kName, &end);
    for (; p && p < end; ++p) {
        auto* state = reinterpret_cast<ZOLT::GeoPrimState*>(uintptr_t(p->mWords[1]));
        // The setters below write through this address, so an entry is skipped when its first word
        // or the address is 0, or when the extent does not hold the whole state.
        if (p->mWords[0] == 0 || !state || !ModuleHolds(extent, state, sizeof *state, "ZOLT::GeoPrimState")) continue;
        state->SetAlphaBlendMode(ZOLT::ABM_BLEND);
        state->SetTransparencyMethod(ZOLT::TM_ALPHA);
        // Nearer or equal passes: the device's depth runs from 0 at the eye
        // to 1 far away, so a "greater or equal" test drew a prop only where
        // something nearer hid it.
        state->SetDepthTestMethod(ZOLT::CMP_LEQUAL);
        state->SetAlphaCompareValue(0);
        // Alpha must be above 0 to pass, so fully transparent pixels are not drawn and leave no
        // depth behind.
        state->SetAlphaTestMethod(ZOLT::CMP_GREATER);
        state->SetAlphaTestEnable(1);
    }
}

void LevelManager::FindLevelModel(const char* name, ZOLT::Model** out) {
    if (!out) return;
    *out = nullptr;
    ModelSymbol symbol;
    FindModelSymbol(&symbol, mModelLoader, name, false);
    if (!symbol.model) return;
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    ModuleExtent extent;
    extent.loader = mModelLoader;
    extent.image = mModelImage;
    extent.size = mModelImageSize;
    PrepareLevelModel(symbol.model, rules ? rules->GetSetting(kSettingTrackVariant) : 0, &extent);
    *out = symbol.model;
}

// Runs before each set-up and from the destructor as well. Pointers are nulled once freed, so a
// repeated call frees nothing twice.
void LevelManager::LevelDeInit() {
    DebugPrintf("levelmanager: start level deinit\n");
    // The module goes before mShape, against whose shapes it was linked.
    DestroyRenderModule(mModelLoader, mModelImage);
    mModelLoader = nullptr;
    mModelImage = nullptr;
    mModelImageSize = 0;
    if (mShape) MEM_free(mShape);
    mShape = nullptr;
    MEM_free(mImage);
    mImage = nullptr;
    mLoaded = 0;
    // The tables and gGOBDefs point into mImage, so they are dropped along with it; records
    // fetched earlier must no longer be used.
    mTables = LevelTables{};
    delete gGOBDefs;
    gGOBDefs = nullptr;
    DebugPrintf("levelmanager: end level deinit\n");
}
