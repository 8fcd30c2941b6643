// Civilian traffic: a small pool of cars made at level start that the pool
// puts on the road ahead of a human player now and then, mostly coming the
// other way. A traffic car cruises in the middle of its lane, follows or
// stops behind cars, pulls over for chasing police, stops a while after a
// crash and leaves the road again once its body falls asleep.
#pragma once
#include <cstdint>

#include "Source/AI/Vehicles/Car.h"

class GameRules;

namespace AI {

class TrafficCarProto;

class TrafficCar : public Car {
public:
    explicit TrafficCar(const TrafficCarProto* proto = nullptr);
    ~TrafficCar() override = default;

    int GetType() const override { return kEntityTraffic; }
    bool Think() override;
    bool IsHiddenInView(const PlayerView* view) const override {
        (void)view;
        return false;
    }
    void Reset() override;
    Path* ChooseSegment(const RoadCursor& candidates) override;
    int GetPreferredDirection() override { return mPreferredDirection; }
    void OnImpact(const CollisionReport* report) override;
    void HonkOncoming(Entity* other, float closingSpeed, float distance) override;
    // Traffic follows any car that blocks it.
    bool HonkBlocking(Entity* other, float distance) override;
    void DriveNormal(ControlInput* control) override;
    // Cars ahead, alongside and closing with the traffic weights; spike strips as obstacles.
    void ObserveEntity(LookAhead* planner, Entity* entity, float speed) override;

    // Stopped after a crash, or a chasing cop on its route is near.
    bool IsBlocked() const;
    // A car on its route close ahead, within twice its half width sideways.
    bool CarRightAhead() const;
    // Puts the car on the road some way ahead of the player; false when it
    // is in use, still waiting to respawn or finds no place.
    bool Place(Entity* player);
    // Takes the car off the road (its body asleep) as of that frame.
    void Retire(int frame);
    bool IsFree() const { return !mInUse; }
    bool IsInUse() const { return mInUse; }

    // Fields in order.
    int32_t mSleepFrame = 0;
    int32_t mInUse = 0;
    float mRespawnDelay = 0.0f;
    float mCruisingSpeed = 24.58665f;  // 55 mph
    int32_t mPreferredDirection = -1;
    int32_t mStoppedUntil = 0;
};

// The level's traffic cars and when the next one goes on the road.
class TrafficPool {
public:
    static constexpr int kMaxCars = 8;

    TrafficPool() = default;
    // The spawn interval from the game rules (traffic density and the size
    // of the field); no cars.
    void LevelInit();
    void LevelInit(const GameRules* rules);
    void LevelDeInit();
    void LevelReset();
    // Keeps the car; a ninth is ignored.
    void Add(TrafficCar* car);
    // Once the interval has passed, one free car goes on the road ahead of a
    // human player (which player is tried first is drawn).
    void Update(Entity* const players[2]);

    int GetCount() const { return mCount; }
    TrafficCar* Get(int i) const { return (i >= 0 && i < mCount) ? mCars[i] : nullptr; }
    float GetInterval() const { return mInterval; }

    // Fields in order.
    int32_t mCount = 0;
    TrafficCar* mCars[kMaxCars] = {};
    int32_t mLastSpawnFrame = 0;
    float mInterval = 5.0f;
};

}  // namespace AI
