#include "Source/Core/SystemManager.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/CoreServices.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/GameLoop.h"
#include "Source/Core/GameMain.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/PlatformSystem.h"
#include "Source/Core/Replay.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/World.h"
#include "gui/gui.h"
#include "nixa/cpu.h"

SystemManager* gSystemManager = nullptr;

namespace {
// The network subsystems exist and do nothing in this game.
class NetworkGame : public EmptySubsystem {};
class Server : public EmptySubsystem {};
class Client : public EmptySubsystem {};

// Toolkit host locks over recursive mutexes, allocated in CLASS_RENDER.
int gLiveLocks = 0;
void hostUnused() {}
void* hostCreateLock() {
    void* mem = GameAllocUntagged(sizeof(std::recursive_mutex));
    if (!mem) return nullptr;
    ++gLiveLocks;
    return new (mem) std::recursive_mutex();
}
void hostEnterLock(void* lock) {
    if (lock) static_cast<std::recursive_mutex*>(lock)->lock();
}
void hostLeaveLock(void* lock) {
    if (lock) static_cast<std::recursive_mutex*>(lock)->unlock();
}
void hostDeleteLock(void* lock) {
    if (!lock) return;
    static_cast<std::recursive_mutex*>(lock)->~recursive_mutex();
    --gLiveLocks;
    GameFree(lock);
}
const GUIHostCallbacks kHostCallbacks = {hostUnused, hostCreateLock, hostEnterLock, hostLeaveLock, hostDeleteLock};

char gSaveFolderBuffer[300];
}  // namespace

int GuiLiveLockCount() { return gLiveLocks; }

SystemManager::SystemManager(bool populate) {
    memset(mSlots, 0, sizeof mSlots);
    if (!populate) return;
    // Created in this order; a failed allocation leaves its slot empty.
    mSlots[SLOT_DEDICATEDCONSOLE] = new ("DedicatedConsole", CLASS_UI) DedicatedConsole();
    mSlots[SLOT_FONTSMANAGER] = new ("FontsManager", CLASS_UI) FontsManager();
    mSlots[SLOT_VEHICLEMANAGER] = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
    mSlots[SLOT_TRACKMANAGER] = new ("TrackManager", CLASS_TRACK) TrackManager();
    mSlots[SLOT_EVENTMANAGER] = new ("CEventManager", CLASS_LEVEL) CEventManager();
    mSlots[SLOT_LEVELMANAGER] = new ("LevelManager", CLASS_LEVEL) LevelManager();
    mSlots[SLOT_TRACK] = new ("Track", CLASS_TRACK) Track();
    mSlots[SLOT_WORLDLIGHT] = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
    mSlots[SLOT_ENVIROREFLECTION] = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
    mSlots[SLOT_AI] = new ("AI::System", CLASS_LEVEL) AI::System();
    mSlots[SLOT_GAMERULES] = new ("GameRules", CLASS_LEVEL) GameRules();
    mSlots[SLOT_CARMANAGER] = new ("CarManager", CLASS_CARS) CarManager();
    mSlots[SLOT_AUDIO] = new ("Audio", CLASS_AUDIO) Audio();
    mSlots[SLOT_SPEECH] = new ("Speech", CLASS_AUDIO) Speech();
    mSlots[SLOT_AUDIOLOADER] = new ("AudioLoader", CLASS_AUDIO) AudioLoader();
    mSlots[SLOT_PARTICLES] = new ("ParticleSystem", CLASS_LEVEL) ParticleSystem();
    mSlots[SLOT_RACEMANAGER] = new ("RaceManager", CLASS_LEVEL) RaceManager();
    mSlots[SLOT_SKELETON] = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
    mSlots[SLOT_CRC] = new ("CRC System", CLASS_LEVEL) CRCSystem(32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
    mSlots[SLOT_INPUT] = new ("Input System", CLASS_LEVEL) CInputMediator();
    mSlots[SLOT_SHADOWS] = new ("Shadow Manager", CLASS_LEVEL) ShadowManager();
    mSlots[SLOT_PLATFORM] = new ("Platform System", CLASS_LEVEL) PlatformSystem();
    mSlots[SLOT_PATH] = new ("Path System", CLASS_LEVEL) PathSystem();
    mSlots[SLOT_NETWORKGAME] = new ("Network game", CLASS_LEVEL) NetworkGame();
    mSlots[SLOT_SERVER] = new ("Server", CLASS_LEVEL) Server();
    mSlots[SLOT_CLIENT] = new ("Client", CLASS_LEVEL) Client();
    mSlots[SLOT_SKIDS] = new ("SkidSystem", CLASS_LEVEL) SkidSystem();
    mSlots[SLOT_CAMERAS] = new ("CameraSystem", CLASS_LEVEL) CameraSystem();
    mSlots[SLOT_CHARACTER] = new ("Character System", CLASS_LEVEL) CharacterSystem();
    mSlots[SLOT_FOG] = new ("FogSystem", CLASS_LEVEL) FogSystem();
    mSlots[SLOT_FRONTEND] = new ("FrontEnd", CLASS_UI) FrontEnd();
    mSlots[SLOT_REPLAY] = new ("Replay", CLASS_REPLAY) Replay();
    mSlots[SLOT_STARTLINE] = new ("StartLine", CLASS_LEVEL) StartLine();
    mSlots[SLOT_LOD] = new ("LOD", CLASS_LEVEL) LOD();
}

SystemManager* SystemManager::Create() {
    GUI_Init(&kHostCallbacks, 0x400000, nullptr, "1.32.20-R");
    if (gSystemManager) return gSystemManager;
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    if (!gSystemManager) return nullptr;
    if (!gSystemManager->InitSlots()) return gSystemManager;
    if (!GraphicsDeviceExists()) gSystemManager->PostInitAll();
    StartGameClock();
    return gSystemManager;
}

bool SystemManager::InitSlots() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (mSlots[i]) mSlots[i]->Init();
        if (InitErrorCode != 0) return false;
    }
    return true;
}

void SystemManager::InitAll() {
    if (!InitSlots()) return;
    if (!GraphicsDeviceExists()) PostInitAll();
    StartGameClock();
}

void SystemManager::DeInitAll() {
    for (int i = SLOT_COUNT - 1; i >= 0; --i)
        if (mSlots[i]) mSlots[i]->DeInit();
}

void SystemManager::DestroyAll() {
    for (int i = SLOT_COUNT - 1; i >= 0; --i) {
        delete mSlots[i];
        mSlots[i] = nullptr;
    }
}

void SystemManager::Destroy() {
    if (gSystemManager) {
        gSystemManager->DeInitAll();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    GUI_Shutdown();
}

void SystemManager::PostInitAll() {
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (mSlots[i]) mSlots[i]->PostInit();
    ReleaseAllCachedIniFiles();
}

void SystemManager::LevelInitAll() {
    NEWTON_resetbodies();
    {
        LoadProgress progress(4);
        for (int i = 0; i < SLOT_COUNT; ++i) {
            if (mSlots[i]) mSlots[i]->LevelInit();
            if (i == 9 || i == 16 || i == 18 || i == 19) progress.Step();
        }
    }
    MemReportUnused();
    ResetBooms();
}

void SystemManager::LevelDeInitAll() {
    DebugPrintf("start level deinit\n");
    ClearTickListeners();
    for (int i = SLOT_COUNT - 1; i >= 0; --i)
        if (mSlots[i]) mSlots[i]->LevelDeInit();
    DebugPrintf("end level deinit\n");
}

void SystemManager::LevelResetAll() {
    DebugPrintf("start level reset\n");
    GameRules* rules = dynamic_cast<GameRules*>(mSlots[SLOT_GAMERULES]);
    if (rules) {
        // A replay keeps the seed of the race it repeats.
        if (!rules->mReplayPlayback) rules->mRaceSeed = ReadTimeStampLow();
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

const char* GetSaveFolder() {
    const char* folder = GetPath(12);
    // A value with a separator or ".." would leave the documents folder.
    if (!OptionSet(OPT_savedata) || !IsSafeSaveDataValue(OptionValue(OPT_savedata))) return folder;
    // The value is glued onto the folder's own name: a sibling folder.
    size_t len = strlen(folder);
    if (len > 0) --len;
    snprintf(gSaveFolderBuffer, sizeof gSaveFolderBuffer, "%.*s%s\\", int(len), folder, OptionValue(OPT_savedata));
    return gSaveFolderBuffer;
}
