// The level's traffic cars: made at level start from the traffic
// prototypes in turn, each driving a pool car of the car table, loaded
// asleep and handed to the traffic pool, which puts them on the road.
#include "Source/AI/AISystem.h"
#include "Source/AI/Spawning/TrafficPicks.h"
#include "Source/AI/Traffic/TrafficCar.h"
#include "Source/Core/GameClock.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/print.h"

namespace AI {

namespace {
// The index of the next prototype of type 4 after index `after` in table
// order, wrapping to the first; -1 when there is none.
int nextTrafficProto(const ProtoTable& protos, int after) {
    for (int k = 1; k <= protos.count; ++k) {
        const int i = (after + k) % protos.count;
        if (protos.protos[i] && protos.protos[i]->GetType() == kEntityTraffic && protos.protos[i]->AsTrafficProto())
            return i;
    }
    return -1;
}
}  // namespace

int System::SpawnTraffic(int count, LoadProgress* progress) {
    if (count <= 0 || mProtos.count <= 0) return 0;
    int proto = nextTrafficProto(mProtos, -1);
    const CarTable* table = GetCarTable();
    CarManager* cars = GetCarManager();
    if (proto < 0 || !table || !cars) return 0;
    // The pool places at most eight: more would only hold car slots.
    if (count > TrafficPool::kMaxCars) {
        PRINT_printf(PRINTCH_GENERAL, "AI: %d traffic cars asked for; the traffic pool drives %d\n", count,
                     TrafficPool::kMaxCars);
        count = TrafficPool::kMaxCars;
    }
    TrafficPicks picks;
    int made = 0;
    for (int n = 0; n < count; ++n) {
        if (progress) progress->Step();
        const int carId = picks.Next(*table);
        if (carId < 0) {
            PRINT_printf(PRINTCH_GENERAL, "AI: the car table has no traffic cars; the level has no traffic\n");
            break;
        }
        TrafficCar* car = new ("AI::TrafficCar", CLASS_LEVEL) TrafficCar(mProtos.protos[proto]->AsTrafficProto());
        if (!car) break;
        const int skins = table->GetSkinCount(table->GetEntryIndexById(carId));
        car->mModelId = ValidateModel(carId);
        car->mSkinId = ValidateSkin(skins > 0 ? int(GameRandom() % uint32_t(skins)) : 0);
        car->SetActive(true);
        mTraffic.Add(car);
        const char* name = car->mModelId >= 0 ? GetModelName(car->mModelId) : table->GetCarName(carId);
        QVVehicle* vehicle = cars->LoadCar(name, car->mSkinId, car, kEntityTraffic, true, -1);
        // Asleep and hidden until the pool puts it on the road.
        if (NewtonBody* body = vehicle ? vehicle->mBody : nullptr) body->active = body->visible = 0;
        ++made;
        proto = nextTrafficProto(mProtos, proto);
    }
    return made;
}

}  // namespace AI
