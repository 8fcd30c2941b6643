// A car entity the tests set up by hand: any entity type (0 racer, 1 player,
// 2 player cop, 3 cop, 4 traffic, 6 network car) with the records the race,
// the cars and the cameras reach through the casts, and no driver of its own
// (it neither thinks nor drives). Its position is its car's body's (AI
// frame), else its own. It is never a police car to the pursuits, whatever
// its type.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Source/AI/Racing/RaceCar.h"

namespace testsupport {

class FakeCarEntity : public AI::RaceCar {
public:
    FakeCarEntity() : AI::RaceCar(nullptr) {}
    int GetType() const override { return mType; }
    const VECTOR3* GetPosition() const override { return GetBodyConst() ? AI::Car::GetPosition() : &mPosition; }
    bool Think() override { return false; }
    void Drive(bool planOnly) override { (void)planOnly; }
    void DriveNormal(ControlInput* control) override { (void)control; }
    AI::Car* AsCar() override { return mHasCar ? this : nullptr; }
    const AI::Car* AsCarConst() const override { return mHasCar ? this : nullptr; }
    AI::RaceCar* AsRaceCar() override { return mHasRaceCar ? this : nullptr; }
    // Any driver honks at any car it hits, as a plain car does.
    void OnImpact(const CollisionReport* report) override { AI::Car::OnImpact(report); }
    // The neighbours as a list update would leave them.
    void SetNeighbours(std::initializer_list<AI::Entity*> neighbours) {
        mNeighbourCount = 0;
        for (AI::Entity* e : neighbours)
            if (mNeighbourCount < AI::kMaxEntities) mNeighbours[mNeighbourCount++] = e;
    }

    int32_t mType = 0;
    bool mHasCar = true;
    bool mHasRaceCar = true;
    VECTOR3 mPosition = {0.0f, 0.0f, 0.0f};
};

}  // namespace testsupport
