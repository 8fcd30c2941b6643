// Vehicle and physics services the game core calls (stubs until the cars exist).
#pragma once
#include "Source/Core/Subsystem.h"

class VehicleManager : public EmptySubsystem {
public:
    bool mFrontEnd = false;
};

class CarManager : public EmptySubsystem {
public:
    void PreTick();
    void TickAll();
};

namespace CarParticle {
void Tick();
}

void NEWTON_resetbodies();
void COLLIDE_integratebodies();
void COLLIDE_step(bool odd);
void COLLIDE_clearrace();
