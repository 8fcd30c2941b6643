// The computer's opponent in a race: it drives its road layer's route with
// the look-ahead planner at a speed made of the road's, its skill, its car's
// class and a rubber band to the human player; picks branches by skill,
// reacts to other cars by its attitude, gets stunned when a human rams it
// and, when aggressive, chases the human a while.
#pragma once
#include <cstdint>

#include "Source/AI/Protos.h"
#include "Source/AI/Racing/RaceCar.h"

namespace AI {

class LookAhead;

enum RacerState : int32_t {
    kRacerWaiting = 0,   // the race is not running: rev before the start
    kRacerRacing = 1,
    kRacerWrongWay = 2,
    kRacerLaunch = 3,    // the first 360 frames of the race
    kRacerSlow = 4,
    kRacerDone = 5,      // the race rules say it may not race on
};

class AIRacer : public RaceCar {
public:
    // From a racer (or perpetrator) prototype: its personality is copied.
    AIRacer(const VehicleProto* proto, const RacerAttributes& personality);
    ~AIRacer() override;

    int GetType() const override { return kEntityRacer; }
    AIRacer* AsRacer() override { return this; }
    const AIRacer* AsRacer() const override { return this; }

    bool Think() override;
    void Reset() override;
    bool CanBePursued() const override;
    Path* ChooseSegment(const RoadCursor& candidates) override;
    int GetPreferredDirection() override { return 1; }
    void BrakeToStop(ControlInput* control) override;
    bool SnapToRoute() override;
    void OnImpact(const CollisionReport* report) override;
    void HonkOncoming(Entity* other, float closingSpeed, float distance) override;
    bool HonkBlocking(Entity* other, float distance) override;
    void DriveNormal(ControlInput* control) override;
    void DriveParked(ControlInput* control) override;
    void ObserveEntity(LookAhead* planner, Entity* entity, float speed) override;
    bool GetSuspectMarkerColour(uint8_t rgb[3]) override;
    // Takes the wheel while chasing the human who rammed it; true then.
    virtual bool ChaseTarget(ControlInput* control);
    virtual float GetGlueFactor();

    // The racer's speed model for a stretch of road at speed v (m/s).
    float SpeedFor(float v);
    void UpdateRacerState();
    bool IsWrongWay();
    int GetBehaviourBits() const;
    bool IsPerp() const { return GetType() == kEntityPerp; }
    // How crowded a branch looks to the racer, added to its difficulty when
    // it chooses: the race cars and pursuing cops on it, oncoming traffic,
    // a spike strip laid on it.
    float Crowding(const Path* segment) const;

    const RacerAttributes& GetPersonality() const { return mPersonality; }
    int GetRacerState() const { return mRacerState; }
    void SetRacerState(int state);

    // Fields in order.
    RacerAttributes mPersonality;
    int32_t mRacerState = kRacerRacing;
    int32_t mStateFrame = 0;
    int32_t mUnused[4] = {};
    float mTargetSpeed = 0.0f;
    Entity* mChaseTarget = nullptr;
    int32_t mChaseFrames = 0;
    float mAnger = 0.0f;

protected:
    void DriveRacing(ControlInput* control);
    void DriveLaunch(ControlInput* control);
    void Recover(ControlInput* control);
    void ResetCheck();
    // A finished racer far from every human (or asleep) in a single race
    // goes to sleep; true when it did.
    bool SleepWhenFinishedAndAlone();
    // The route point that far ahead and its speed; false without one.
    bool PointAhead(float distance, VECTOR3* point, float* speed, RoadFrame* frame = nullptr) const;
};

}  // namespace AI
