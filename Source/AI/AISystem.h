// The AI system as the game core sees it (stub until the AI exists): the
// entity registry, the prototypes of "AIRacers.ini" and the tuning of
// "racetune.ini" are the AI's own; the entities and the rest stand in.
#pragma once
#include <cstdint>
#include <initializer_list>
#include "Source/AI/Entity.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Tuning.h"
#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

class NewtonBody;
struct ControlInput;
class QVVehicle;
struct CollisionReport;

namespace AI {

// Stub: a police pursuit; the HUD's pursuit meter reads its state fields.
class Pursuit {
public:
    int32_t mState[4] = {0, 0, 0, 0};
};

// ---- Stubs of the entity services the race rules use. Plain records that
// ---- the stub AI (and the tests) fill; the AI replaces them.

// The car an entity drives.
class Car {
public:
    int GetCarIndex() const { return mCarIndex; }
    void SetResetPending(bool flag) { mResetPending = flag; }
    void StartPullingOver(int32_t target) {
        mPullingOver = true;
        mPullOverTarget = target;
    }

    int32_t mCarIndex = -1;  // physics car slot, -1 none
    bool mResetPending = false;
    // Stub: the AI parks the car whose body left the road (counts the calls).
    void DeactivateBody() { ++mBodyDeactivations; }
    int32_t mBodyDeactivations = 0;
    // Stub: the distance from the car to the nearest human player.
    float mStubDistanceToNearestPlayer = 0.0f;
    bool mPullingOver = false;
    int32_t mPullOverTarget = 0;

    // Stub: the car the entity drives and what the physics car asks of it.
    void AttachCar(QVVehicle* vehicle) { mVehicle = vehicle; }
    NewtonBody* GetPhysicsBody() const;  // the attached car's body
    bool IsParked() const { return mParked; }
    bool IsPullingOver() const { return mPullingOver; }
    float GetSpeedAlongRoute() const { return mSpeedAlongRoute; }
    // Stub until the road network: the car's offset across the road (> 0
    // right of the route), and the route point some metres ahead with its
    // two side points (road frame, z negated); false without a route.
    float GetLateralOffset() const { return mLateralOffset; }
    struct RoutePoint {
        VECTOR3 position;
        VECTOR3 sides[2];
    };
    bool FindPointAhead(float metres, RoutePoint* out) const {
        mLastLookAhead = metres;
        if (!mHasRouteAhead) return false;
        *out = mRouteAhead;
        return true;
    }
    float mLateralOffset = 0.0f;
    bool mHasRouteAhead = false;
    RoutePoint mRouteAhead = {};
    mutable float mLastLookAhead = 0.0f;
    Pursuit* GetPursuit() const { return mPursuit; }  // the pursuit it takes part in, null none
    void OnImpact(const CollisionReport*) { ++mImpacts; }
    QVVehicle* mVehicle = nullptr;
    bool mParked = false;
    float mSpeedAlongRoute = 0.0f;
    Pursuit* mPursuit = nullptr;
    int32_t mImpacts = 0;
};

// The racing side of a race car entity (racer, perp or human racer).
class RaceCar {
public:
    float GetRaceProgress() const { return mRaceProgress; }

    bool mFinished = false;
    float mRaceProgress = 0.0f;       // distance covered
    float mRemainingDistance = 0.0f;  // distance still to go
};

// A cop car's state the race touches.
class CopCar {
public:
    bool mFinished = false;
};

// Stand-in for the entity classes until the AI builds them: one entity of
// any type (0 racer, 1 player, 2 player cop, 3 cop, 4 traffic, 6 network
// car) with the records the race, the cars and the cameras reach through the
// casts. Its position is its car's body's, else its own.
class StandInEntity : public Entity {
public:
    int GetType() const override { return mType; }
    const VECTOR3* GetPosition() const override;
    bool Think() override { return false; }
    Car* AsCar() override { return mHasCar ? &mCar : nullptr; }
    const Car* AsCarConst() const override { return mHasCar ? &mCar : nullptr; }
    RaceCar* AsRaceCar() override { return mHasRaceCar ? &mRaceCar : nullptr; }
    CopCar* AsCopCar() override { return (mType == kEntityPlayerCop || mType == kEntityCop) ? &mCop : nullptr; }
    // Test seam: the neighbours as a list update would leave them.
    void SetNeighbours(std::initializer_list<Entity*> neighbours) {
        mNeighbourCount = 0;
        for (Entity* e : neighbours)
            if (mNeighbourCount < kMaxEntities) mNeighbours[mNeighbourCount++] = e;
    }

    int32_t mType = 0;
    bool mHasCar = true;
    bool mHasRaceCar = true;
    Car mCar;
    RaceCar mRaceCar;
    CopCar mCop;
    VECTOR3 mPosition = {0.0f, 0.0f, 0.0f};
};

// Stub: the controller of a human player's car.
class AIPlayer {
public:
    bool IsClearOfPursuers() const { return mClearOfPursuers; }
    bool mClearOfPursuers = true;
};

// The two pursuit records' status words.
class PursuitDirector {
public:
    void ClearPursuitStatus() { mStatus[0] = mStatus[1] = 0; }
    int32_t mStatus[2] = {0, 0};
};

class System : public EmptySubsystem {
public:
    System();
    ~System() override;
    // The entity list (made current) and the prototypes of "AIRacers.ini";
    // DeInit frees both.
    void Init() override;
    void DeInit() override;
    // The tuning of "racetune.ini", then the stub of the AI's level start:
    // one car per grid row through the car manager, the players' rows first,
    // the demo cars taken in turn. At level end the entities are destroyed
    // and the tuning cleared.
    void LevelInit() override;
    void LevelDeInit() override;
    // Every entity back to its start, and the update count from 0.
    void LevelReset() override;
    static constexpr int kStubRaceCars = 16;  // every car also gets a rendered car
    StandInEntity* mStubDrivers[kStubRaceCars] = {};
    int32_t mStubDriverCount = 0;

    // The entity list's update, then the stub drivers' cars (stand-in
    // controllers, PlayerCarStandIn.h).
    void Update();
    // Test seam: scripted player control records in place of the Input
    // System's; false gives the car no controls for the update.
    bool (*mScriptedControls)(void* context, int player, ControlInput* out) = nullptr;
    void* mScriptedContext = nullptr;
    void PostPhysicsUpdate();
    void SchedulerTick();  // the update scheduler's tick

    // Queries of the race rules and the grid set-up.
    Entity* FindRaceCarByCarIndex(int carIndex);
    // The id of a random perpetrator prototype, -1 when there is none.
    int PickRandomPerpProto();
    // The id of a random racer prototype whose skill is in [low, high], -1 when none.
    int PickRandomProtoInRange(int low, int high);
    Entity::List* GetEntityList() { return AI::GetEntityList(); }
    // The car the cameras' jump shot watches: the first player's car.
    QVVehicle* GetFocusCar();
    PursuitDirector* GetPursuitDirector() { return &mPursuitDirector; }

    ProtoTable mProtos;
    Tuning mTuning{};
    const Tuning& GetTuning() const { return mTuning; }

    // Stub until the road network exists: the nearest road position to a
    // point (AI frame, z negated) with its heading; false when there is none.
    bool FindNearestRoadPosition(const VECTOR3* point, bool reverse, Car* route, VECTOR3* position,
                                 MATRIX3* orientation);
    // Stub: loads the level's road network.
    void LoadPaths() { ++mPathLoads; }
    int32_t mPathLoads = 0;
    bool mStubRoadAnswers = false;  // the stub answers with the point itself and no turn
    int32_t mRoadQueries = 0;

    PursuitDirector mPursuitDirector;

private:
    bool mInitDone = false;
};
// Stub: the distance from a computer-driven car to the nearest human player.
inline float GetDistanceToNearestPlayer(const Car* car) { return car ? car->mStubDistanceToNearestPlayer : 0.0f; }
}  // namespace AI
