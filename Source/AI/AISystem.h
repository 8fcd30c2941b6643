// The AI system as the game core sees it (stub until the AI exists).
#pragma once
#include <cstdint>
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

// A cop's state the race touches.
class Cop {
public:
    bool mFinished = false;
};

// Kind and casts of an entity: 0 racer, 1 player, 2 player cop, 3 cop, 5 perp.
class Castable {
public:
    virtual ~Castable() = default;
    virtual int GetType() const = 0;
    virtual Car* AsCar() = 0;          // null when it drives none
    virtual RaceCar* AsRaceCar() = 0;  // null when it is not a racer
};

class Entity : public Castable {
public:
    int GetType() const override { return mType; }
    Car* AsCar() override { return mHasCar ? &mCar : nullptr; }
    RaceCar* AsRaceCar() override { return mHasRaceCar ? &mRaceCar : nullptr; }
    Cop* AsCop() { return mType == 3 ? &mCop : nullptr; }
    // Stub casts the physics car asks: a player's car (1) or a player's cop
    // car (2); a cop car (2 or 3); traffic (4); a network car (6).
    bool IsPlayer() const { return mType == 1 || mType == 2; }
    bool IsCopCar() const { return mType == 2 || mType == 3; }
    bool IsTraffic() const { return mType == 4; }

    int32_t mType = 0;
    bool mHasCar = true;
    bool mHasRaceCar = true;
    Car mCar;
    RaceCar mRaceCar;
    Cop mCop;
    Entity* mNext = nullptr;  // list link

    // The AI system's entity list, in insertion order.
    class List {
    public:
        void Add(Entity* entity);
        void Clear() { mFirst = mLast = nullptr; }

        class Iterator {
        public:
            explicit Iterator(const List* list) : mList(list) {}
            Entity* First();  // null when the list is empty
            Entity* Next();   // null at the end
            bool IsDone() const { return mCurrent == nullptr; }

        private:
            const List* mList;
            Entity* mCurrent = nullptr;
        };

        Entity* mFirst = nullptr;
        Entity* mLast = nullptr;
    };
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
    ~System() override;
    // Stub of the AI's level start: one car per grid row through the car
    // manager, the players' rows first, the demo cars taken in turn; the
    // entities driving them are freed at level end.
    void LevelInit() override;
    void LevelDeInit() override;
    static constexpr int kStubRaceCars = 16;  // every car also gets a rendered car
    Entity* mStubDrivers[kStubRaceCars] = {};
    int32_t mStubDriverCount = 0;

    // Drives the stub drivers' cars (stand-in controllers, PlayerCarStandIn.h).
    void Update();
    // Test seam: scripted player control records in place of the Input
    // System's; false gives the car no controls for the update.
    bool (*mScriptedControls)(void* context, int player, ControlInput* out) = nullptr;
    void* mScriptedContext = nullptr;
    void PostPhysicsUpdate();
    void SchedulerTick();  // the update scheduler's tick

    // Stub queries of the race rules and the grid set-up.
    Entity* FindRaceCarByCarIndex(int carIndex);
    int PickRandomPerpProto();
    int PickRandomProtoInRange(int low, int high);
    Entity::List* GetEntityList() { return &mEntities; }
    // The car the cameras' jump shot watches: the first player's car.
    QVVehicle* GetFocusCar();
    PursuitDirector* GetPursuitDirector() { return &mPursuitDirector; }

    // Stub prototype table: ids, car classes (skill) and whether a prototype is a perp.
    static constexpr int kStubProtos = 48;
    struct StubProto {
        int32_t id;
        int32_t skill;
        bool perp;
    };
    StubProto mProtos[kStubProtos] = {};
    int mProtoCount = 0;

    // Stub until the road network exists: the nearest road position to a
    // point (AI frame, z negated) with its heading; false when there is none.
    bool FindNearestRoadPosition(const VECTOR3* point, bool reverse, Car* route, VECTOR3* position,
                                 MATRIX3* orientation);
    // Stub: loads the level's road network.
    void LoadPaths() { ++mPathLoads; }
    int32_t mPathLoads = 0;
    bool mStubRoadAnswers = false;  // the stub answers with the point itself and no turn
    int32_t mRoadQueries = 0;

    Entity::List mEntities;
    PursuitDirector mPursuitDirector;
    float mPlayerResetSpeedMPH = 35.0f;  // stub of the tuning value "Player.ResetSpeedMPH"
};
// Stub: the distance from a computer-driven car to the nearest human player.
inline float GetDistanceToNearestPlayer(const Car* car) { return car ? car->mStubDistanceToNearestPlayer : 0.0f; }
// Stub of the paint colour table: the id of a colour name, -1 when the table
// has no such colour.
int FindPaintColour(const char* name);
}  // namespace AI
