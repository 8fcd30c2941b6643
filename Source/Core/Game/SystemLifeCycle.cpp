// The life-cycle steps of the System Manager that reach into the subsystems.
#include "Source/Core/SystemManager.h"

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Level/BoomObject.h"

// Carries out the system-wide steps by walking mSlots in index order and skipping empty slots, so
// the slot number decides which subsystem goes first. Global state such as bodies, archives and
// the random seed is prepared before each walk. At start-up the clock starts only once the slots
// were initialised.
void SystemManager::InitAll() {
    if (!InitSlots()) return;
    if (!GraphicsDeviceExists()) PostInitAll();
    StartGameClock();
}

void SystemManager::LevelInitAll() {
    NEWTON_resetbodies();
    {
        LoadProgress progress(4);
        for (int i = 0; i < SLOT_COUNT; ++i) {
            if (mSlots[i]) mSlots[i]->LevelInit();
            // Four slots advance the bar, matching the 4 given to LoadProgress; change both
            // together. An empty slot still counts.
            if (i == 9 || i == 16 || i == 18 || i == 19) progress.Step();
        }
    }
    MemReportUnused();
    ResetBooms();
}

void SystemManager::LevelResetAll() {
    DebugPrintf("start level reset\n");
    GameRules* rules = dynamic_cast<GameRules*>(mSlots[SLOT_GAMERULES]);
    if (rules) {
        // A replay keeps the seed of the race it repeats.
        if (!rules->mReplayPlayback) rules->mRaceSeed = ReadTimeStampLow();
        // Seeded before the walk below, so random numbers drawn in a LevelReset repeat in a
        // replay. The seed stays in the rules for that purpose.
        SeedGameRandom(rules->mRaceSeed);
    }
    ResetBooms();
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (mSlots[i]) mSlots[i]->LevelReset();
    DebugPrintf("end level reset\n");
}

void SystemManager::FrontEndInitAll() {
    CloseAllBigArchives();
    ReleaseAllCachedIniFiles();
    // Set before the walk, so each FrontEndInit already sees it.
    if (auto* vm = dynamic_cast<VehicleManager*>(mSlots[SLOT_VEHICLEMANAGER])) vm->mFrontEnd = true;
    TrackRenderHook(1);
    NEWTON_resetbodies();
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (mSlots[i]) mSlots[i]->FrontEndInit();
}

void SystemManager::FrontEndDeInitAll() {
    CloseAllBigArchives();
    ReleaseAllCachedIniFiles();
    if (auto* vm = dynamic_cast<VehicleManager*>(mSlots[SLOT_VEHICLEMANAGER])) vm->mFrontEnd = false;
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (mSlots[i]) mSlots[i]->FrontEndDeInit();
}

