// The AI system as the game core sees it (stub until the AI exists).
#pragma once
#include "Source/Core/Subsystem.h"

namespace AI {
class System : public EmptySubsystem {
public:
    void Update();
    void PostPhysicsUpdate();
    void SchedulerTick();  // the update scheduler's tick
};
}  // namespace AI
