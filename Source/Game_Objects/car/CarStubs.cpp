// Stubs of the vehicle services: empty until the cars exist.
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/StubJournal.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"

void QVVehicle::OnBottomOut(float impactSpeed) {
    StubJournal::Note("QVVehicle::OnBottomOut");
    ++mBottomOutCount;
    mBottomOutImpact = impactSpeed;
}
