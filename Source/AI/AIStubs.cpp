// Stub of the AI system: no entities yet.
#include "Source/AI/AISystem.h"

void AI::System::Update() {}
void AI::System::PostPhysicsUpdate() {}
void AI::System::SchedulerTick() {}
