// The Platform System (slot 3): brings up the platform services at start-up.
#pragma once
#include "Source/Core/Subsystem.h"

class PlatformSystem : public EmptySubsystem {
public:
    void Init() override;
    void DeInit() override;
    int mUnused = 0;
};

bool InstallKeyboardHook();
bool RemoveKeyboardHook();
