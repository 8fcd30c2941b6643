// Creation and destruction of the 35 subsystems, and the toolkit's host locks.
#include "Source/Core/SystemManager.h"

#include <mutex>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/CRCSystem.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Game/DedicatedConsole.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Main/SubsystemsTestSeam.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/Core/Subsystem.h"
#include "Source/World/Render/FogSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Effects/SkidMarks.h"
#include "Source/World/Render/WorldLights.h"
#include "Source/View/Camera/CameraSystem.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "Source/World/Track/StartLine.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GToolkit.h"

namespace {
// The network subsystems exist and do nothing in this game.
class NetworkGame : public EmptySubsystem {};
class Server : public EmptySubsystem {};
class Client : public EmptySubsystem {};

// Toolkit host locks over recursive mutexes, allocated in CLASS_RENDER.
int gLiveLocks = 0;
void hostUnused() {}
// Builds the mutex by placement new in game memory, so hostDeleteLock has to undo both halves by
// hand. When the allocation fails it returns null and leaves the count alone.
void* hostCreateLock() {
    void* mem = GameAllocUntagged(sizeof(std::recursive_mutex));
    if (!mem) return nullptr;
    ++gLiveLocks;
    return new (mem) std::recursive_mutex();
}
// The mutex is recursive: a thread that holds it may enter again, and needs one leave for each
// enter. A null lock, as hostCreateLock returns on failure, is passed over and nothing is locked.
void hostEnterLock(void* lock) {
    if (lock) static_cast<std::recursive_mutex*>(lock)->lock();
}
void hostLeaveLock(void* lock) {
    if (lock) static_cast<std::recursive_mutex*>(lock)->unlock();
}
// Destructor first, then the memory: the object came from placement new, so a plain delete would
// not match its allocation. No thread may still hold the lock here.
void hostDeleteLock(void* lock) {
    if (!lock) return;
    static_cast<std::recursive_mutex*>(lock)->~recursive_mutex();
    --gLiveLocks;
    GameFree(lock);
}
// Entries go by position, so their order must stay that of the GUIHostCallbacks fields. Static
// storage keeps the table valid after GUI_Init has returned.
const GUIHostCallbacks kHostCallbacks = {hostUnused, hostCreateLock, hostEnterLock, hostLeaveLock, hostDeleteLock};

}  // namespace

// Locks created less locks deleted: three creations and two deletions give 1, and 0 means that
// every lock was given back.
int GuiLiveLockCount() { return gLiveLocks; }

// Only constructs the objects; Create starts them afterwards through InitSlots. The SLOT_
// constant, not the place in this list, decides where a subsystem is found.
void SystemManager::CreateSubsystems() {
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
    // 0x04C11DB7 is the standard CRC-32 polynomial, and the two all-ones words are that standard's
    // start value and final inversion. Other values would give other checksums.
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

// Returns the manager even when a subsystem failed to start, so the caller has to look at
// InitErrorCode, as GameMain does. Null means that the manager itself could not be allocated.
SystemManager* SystemManager::Create() {
    GUI_Init(&kHostCallbacks, 0x400000, nullptr, "1.32.20-R");
    if (gSystemManager) return gSystemManager;
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    if (!gSystemManager) return nullptr;
    // A new world draws the same numbers whatever an earlier world drew.
    ResetGameRandom();
    // The global pointer is already set here, but while one constructor runs, the slots further
    // down the list are not yet filled.
    gSystemManager->CreateSubsystems();
    // A failed start, or a request to quit while the slots start: no late
    // loading, no game clock (the game loop then ends at once).
    if (!gSystemManager->InitSlots()) return gSystemManager;
    // Without a graphics device the late loading is done at once; with one it is left for the
    // loading screen that GameLoop shows.
    if (!GraphicsDeviceExists()) gSystemManager->PostInitAll();
    StartGameClock();
    return gSystemManager;
}

void SystemManager::Destroy() {
    if (gSystemManager) {
        // Every subsystem is de-initialised while all the objects still exist, and only then are
        // they destroyed, so the two calls must keep this order.
        gSystemManager->DeInitAll();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        // Cleared so that a later Create builds a new world instead of handing back the deleted
        // one.
        gSystemManager = nullptr;
    }
    // Comes last because subsystems may still use the toolkit while they go down. It also runs
    // without a manager, since Create calls GUI_Init before allocating one.
    GUI_Shutdown();
}

