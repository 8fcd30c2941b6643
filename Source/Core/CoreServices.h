// Game-core services not built yet, as thin stubs: CRC System, dedicated
// console, event manager, GameRules, RaceManager, Input System, replay, the
// INI cache and the controller lists.
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"

class CRCSystem : public EmptySubsystem {
public:
    CRCSystem(int width, uint32_t polynomial, uint32_t initial, uint32_t finalXor, bool reflected);
};

class DedicatedConsole : public EmptySubsystem {};

class EventListener {
public:
    virtual ~EventListener() = default;
    void DispatchQueued() {}
    void AddRef() { ++mRefs; }
    void Release() { --mRefs; }
    int mRefs = 0;
};

class CEventManager : public EmptySubsystem {};

class GameRules : public EmptySubsystem {
public:
    bool mReplayPlayback = false;
    uint32_t mRaceSeed = 0;
};

class Race {
public:
    virtual ~Race() = default;
    virtual void Tick() {}
};

class RaceManager : public EmptySubsystem {
public:
    void CreateRace(int kind);
    void StartRace();
    void EndRace();
    void AfterLevelDeInit();
    Race* mRace = nullptr;
};

class InputSystem : public EmptySubsystem {};
class Replay : public EmptySubsystem {};

void PollInput();
bool GetKeyDown(int scanCode);
void StopAllRumble();
void ReleaseAllCachedIniFiles();
void FreeControllerLists();
