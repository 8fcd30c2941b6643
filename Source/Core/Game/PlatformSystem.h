// The Platform System (slot 3): brings up the platform services at start-up
// and takes them down at shutdown; beside it the window service that long
// loading and waiting loops call to keep the window alive.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"

class PlatformSystem : public EmptySubsystem {
public:
    void Init() override;
    void DeInit() override;
    int mUnused = 0;
};

bool InstallKeyboardHook();
// True when no hook was set or unhooking succeeded; also frees the library.
bool RemoveKeyboardHook();

// Pumps the window's messages in full screen and gives way to a task switch:
// true when the game gave way and has the focus back (or the window is
// closing), false otherwise. Windowed it returns false at once. Messages are
// pumped once per presented frame (or per 16 ms in loops that present none);
// later calls only look at the flags.
bool ServiceWindowMessages();
// Called once the game is active again after a task switch.
void ClearTaskSwitchFlag();
// The task-switch key test of ServiceWindowMessages without pumping messages.
bool IsTaskSwitchKeyCaught();
// Running total of time-stamp-counter bits 15-31, divided by 9.
uint32_t ElapsedTscUnits();

extern bool TaskSwitchPending;
