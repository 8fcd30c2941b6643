// Every loaded car's body at one moment, and whether two such moments are
// the same to the bit: for the tests that replay a whole race.
#pragma once
#include <cstring>
#include <vector>

#include "Source/Game_Objects/car/CarManager.h"
#include "Source/World/Bodies/Newton.h"

namespace testsupport {

struct BodyState {
    VECTOR3 position, velocity, angularVelocity;
    MATRIX3 orientation;
    uint8_t active;
};

inline std::vector<BodyState> SnapshotCarBodies() {
    std::vector<BodyState> out;
    CarManager* cars = GetCarManager();
    for (int slot = 0; cars && slot < CarManager::kCarSlots; ++slot) {
        const QVVehicle* car = cars->GetCarInSlot(slot);
        const NewtonBody* b = car ? car->mBody : nullptr;
        if (b) out.push_back({b->position, b->velocity, b->angularVelocity, b->orientation, b->active});
    }
    return out;
}

inline bool SameBits(const std::vector<BodyState>& a, const std::vector<BodyState>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const BodyState &x = a[i], &y = b[i];
        if (std::memcmp(&x.position, &y.position, sizeof x.position) ||
            std::memcmp(&x.velocity, &y.velocity, sizeof x.velocity) ||
            std::memcmp(&x.angularVelocity, &y.angularVelocity, sizeof x.angularVelocity) ||
            std::memcmp(&x.orientation, &y.orientation, sizeof x.orientation) || x.active != y.active)
            return false;
    }
    return true;
}

}  // namespace testsupport
