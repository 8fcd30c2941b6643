// Stubs of the vehicle services: empty until the cars exist.
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/StubJournal.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"

void CarParticle::Tick() { StubJournal::Note("CarParticle::Tick"); }

namespace {
int gResetViewFlagsCount[2] = {0, 0};
}
void CarParticle::ResetViewFlags(int view) {
    if (view == 0 || view == 1) ++gResetViewFlagsCount[view];
}
int CarParticle::ResetViewFlagsCount(int view) { return (view == 0 || view == 1) ? gResetViewFlagsCount[view] : 0; }
