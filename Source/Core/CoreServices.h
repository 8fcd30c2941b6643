// Game-core services not built yet, as thin stubs: the dedicated console
// (the race manager lives in RaceManager.h, input and controllers in
// InputSystem.h, the rumble in Rumble.h).
#pragma once
#include <cstdint>
#include "Source/Core/CRCSystem.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/InputSystem.h"
#include "Source/Core/RaceManager.h"
#include "Source/Core/Rumble.h"
#include "Source/Core/Subsystem.h"

class DedicatedConsole : public EmptySubsystem {};



