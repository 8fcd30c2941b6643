// The System Manager's slot table and the life-cycle steps that need nothing
// but the slots; the steps that call into the subsystems live with them
// (Game/SystemLifeCycle.cpp), creation with game main (Main/Subsystems.cpp).
#include "Source/Core/SystemManager.h"

#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/StartupSteps.h"

// While this is null, GetSubsystem gives null for every slot, so code that runs before the manager
// exists or after it is gone has to expect that.
SystemManager* gSystemManager = nullptr;
// 0 means that nothing has failed so far. InitSlots reads it after each slot, which is how an
// Init, having no return value, stops the start-up.
int InitErrorCode = 0;
bool WindowsNT5OrLater = false, IsWindows2000 = false, IsWindowsXPOrLater = false;

// Keeps the first error: after SetInitError(7), a later SetInitError(3) leaves 7 in place. Passing
// 0 has no effect, so a result that may mean success can be handed over untested.
void SetInitError(int code) {
    if (InitErrorCode == 0) InitErrorCode = code;
}

// The null pointers mark the slots as empty; the loops below test for them, and DestroyAll would
// otherwise delete stray addresses.
SystemManager::SystemManager() { memset(mSlots, 0, sizeof mSlots); }

// The names stand in the order of SubsystemSlot, so a slot added or moved in the enum needs the
// same change here: SLOT_FONTSMANAGER is 4 and finds "FontsManager". A number outside 0 to 34
// gives "none", and the result is never null as long as all 35 names are present.
const char* SystemManager::SlotName(int slot) {
    static const char* const kNames[SLOT_COUNT] = {
        "CRC System", "Path System", "DedicatedConsole", "Platform System", "FontsManager", "LevelManager",
        "AudioLoader", "EnviroReflection", "Track", "TrackManager", "Skeleton System", "Character System",
        "VehicleManager", "WorldLightManager", "CEventManager", "ParticleSystem", "CarManager", "GameRules",
        "AI::System", "Audio", "Speech", "empty", "RaceManager", "FrontEnd", "Input System", "Network game",
        "Server", "Client", "SkidSystem", "CameraSystem", "Shadow Manager", "FogSystem", "Replay", "StartLine",
        "LOD",
    };
    return slot >= 0 && slot < SLOT_COUNT ? kNames[slot] : "none";
}

// Starts the slots in ascending order, so an Init can count on the subsystems in lower slots
// having been started, but not on those in higher ones. False has two meanings, and InitErrorCode
// tells them apart: non-zero for a failure, 0 for a request to quit.
bool SystemManager::InitSlots() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (mSlots[i]) {
            // Asked before the call, so a refused slot's Init does not run at all, while the slots
            // before it stay initialised.
            if (!BeginStartupStep("Init", i)) return false;
            mSlots[i]->Init();
        }
        // Stands outside the test for an occupied slot, so an error that was already set on entry
        // ends the loop at slot 0 even when that slot is empty.
        if (InitErrorCode != 0) return false;
    }
    return true;
}

// Runs from the last slot to the first, the reverse of InitSlots, so a subsystem shuts down while
// those in lower slots, started before it, are still up. No record is kept of which Init calls
// ran: every occupied slot gets its DeInit, even after a start-up that stopped halfway.
void SystemManager::DeInitAll() {
    for (int i = SLOT_COUNT - 1; i >= 0; --i)
        if (mSlots[i]) mSlots[i]->DeInit();
}

// The manager owns what its slots hold, so an object given to SetSlot must come from new and sit
// in one slot only, or it would be deleted twice. The virtual destructor of Subsystem makes the
// delete through the base pointer reach the derived class.
void SystemManager::DestroyAll() {
    for (int i = SLOT_COUNT - 1; i >= 0; --i) {
        // Deleting an empty slot's null pointer does nothing, so no test is needed.
        delete mSlots[i];
        // Cleared at once and not after the loop: the destructor of a lower slot that looks up a
        // higher one then gets null instead of a pointer to a deleted object.
        mSlots[i] = nullptr;
    }
}

// Unlike InitSlots, this neither looks at InitErrorCode nor tells its caller whether it got to the
// end; a caller who needs to know of a quit has to ask StartupQuitRequested.
void SystemManager::PostInitAll() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (!mSlots[i]) continue;
        // Leaves the loop and not the function, so the cached ini files are released below even
        // when the game was asked to quit.
        if (!BeginStartupStep("PostInit", i)) break;
        mSlots[i]->PostInit();
    }
    // Comes after the last PostInit, so the cache is still there for every subsystem that does its
    // late loading in the loop.
    ReleaseAllCachedIniFiles();
}

// Takes the level down from the last slot to the first. It begins no start-up steps, so a request
// to quit cannot cut it short and every occupied slot gets its LevelDeInit.
void SystemManager::LevelDeInitAll() {
    DebugPrintf("start level deinit\n");
    // Done before the first LevelDeInit, while the subsystems still have their level data, so the
    // listeners are dropped ahead of whatever they may refer to.
    ClearTickListeners();
    for (int i = SLOT_COUNT - 1; i >= 0; --i)
        if (mSlots[i]) mSlots[i]->LevelDeInit();
    DebugPrintf("end level deinit\n");
}

