// Game-core services not built yet, as thin stubs: dedicated console,
// GameRules, Input System, replay and the controller lists (the race
// manager lives in RaceManager.h).
#pragma once
#include <cstdint>
#include "Source/Core/CRCSystem.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/RaceManager.h"
#include "Source/Core/Subsystem.h"

class DedicatedConsole : public EmptySubsystem {};



class InputSystem : public EmptySubsystem {};
class Replay : public EmptySubsystem {};

void PollInput();
bool GetKeyDown(int scanCode);
void StopAllRumble();
void FreeControllerLists();
