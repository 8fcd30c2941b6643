// The race view's car pass by entity (see AISystem.h): a car is drawn for
// the entity that drives it, so a parked traffic car or a hidden one is left
// out whatever its car slot.
#include "Source/AI/AISystem.h"
#include "Source/Game_Objects/car/RenderedCar.h"

namespace AI {

namespace {
QVVehicle* shownCar(Entity* e, VQCameraDirector* view) {
    if (!e || !e->IsActive() || e->IsHiddenInView(view)) return nullptr;
    Car* car = e->AsCar();
    return car ? car->GetVehicle() : nullptr;
}
}  // namespace

int System::DrawCars(VQCameraDirector* view) {
    const VehicleView v = VehicleView::FromDirector(view);
    int drawn = 0;
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next())
        if (QVVehicle* car = shownCar(e, view)) drawn += DrawRaceVehicle(car, v) ? 1 : 0;
    return drawn;
}

void System::DrawCarsSecondPass(VQCameraDirector* view) {
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next())
        if (QVVehicle* car = shownCar(e, view)) DrawRaceVehicleGlow(car, view);
}

}  // namespace AI
