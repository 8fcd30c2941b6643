// The race view's car pass by entity (see AISystem.h): a car is drawn for
// the entity that drives it, so a parked traffic car or a hidden one is left
// out whatever its car slot.
#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Core/GameView.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"

namespace AI {

namespace {
QVVehicle* shownCar(Entity* e, PlayerView* view) {
    if (!e || !e->IsActive() || e->IsHiddenInView(view)) return nullptr;
    Car* car = e->AsCar();
    return car ? car->GetVehicle() : nullptr;
}
}  // namespace

int System::DrawCars(PlayerView* view) {
    const VehicleView v = VehicleView::FromDirector(view);
    int drawn = 0;
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next())
        if (QVVehicle* car = shownCar(e, view)) drawn += DrawRaceVehicle(car, v) ? 1 : 0;
    return drawn;
}

void System::DrawCarsSecondPass(PlayerView* view) {
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next())
        if (QVVehicle* car = shownCar(e, view)) DrawRaceVehicleGlow(car, view);
}

int System::DrawPerpMarkers(PlayerView* view) {
    if (!view || !view->followedCar || !view->InDrivingCamera()) return 0;
    Entity* cop = EntityOf(view->followedCar->mController);
    if (!cop || cop->GetType() != kEntityPlayerCop) return 0;
    const PursuitMember* member = cop->AsPursuitMember();
    const Pursuit* chase = member ? member->GetPursuit() : nullptr;
    int marked = 0;
    for (int i = 0; i < mRaceCarCount; ++i) {
        Perp* perp = mRaceCars[i] ? mRaceCars[i]->AsPerp<Perp>() : nullptr;
        if (!perp || perp->IsStoppedOrInactive()) continue;
        // In a chase only its suspect is marked; outside one, every free suspect.
        if (chase ? chase->mSpeeder != perp : perp->InPursuit()) continue;
        perp->DrawSuspectMarker(view, chase != nullptr);
        ++marked;
    }
    return marked;
}

}  // namespace AI
