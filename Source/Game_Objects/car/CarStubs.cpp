// Stubs of the vehicle services: empty until the cars exist.
#include "Source/Game_Objects/car/Cars.h"

void CarManager::PreTick() {}
void CarManager::TickAll() {}
void CarParticle::Tick() {}
