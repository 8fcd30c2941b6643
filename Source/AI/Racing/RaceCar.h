// The common base of every car that races (AI racers, perpetrators and the
// human players' cars): it measures race progress from the course distance
// and counts laps, reports line crossings to the race rules, can be chased
// by the police, keeps a grace period after pursuits and takes tyre damage
// from spike strips. It has no entity type of its own.
#pragma once
#include <cstdint>

#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/AI/Vehicles/Car.h"

class NewtonBody;

namespace AI {

class AICop;


// Progress of a car on a road layer without a course length: behind everyone.
constexpr float kNoCourseProgress = -1000000.0f;

class RaceCar : public Car, public virtual PursuitMember {
public:
    explicit RaceCar(const VehicleProto* proto);
    ~RaceCar() override;

    // ---- entity and vehicle operations
    void Drive(bool planOnly) override;
    bool IsHiddenInView(const PlayerView* view) const override;
    void Reset() override;
    void OnImpact(const CollisionReport* report) override;
    // The suspect marker over the car in that view, in the colour below.
    virtual void DrawSuspectMarker(PlayerView* view, bool highlighted);
    // The marker's colour; false: none (the base race car shows none).
    virtual bool GetSuspectMarkerColour(uint8_t rgb[3]) {
        (void)rgb;
        return false;
    }

    RaceCar* AsRaceCar() override { return this; }
    PursuitMember* AsPursuitMember() override { return this; }

    // ---- pursuit member operations (the pursuit member's own record)
    void JoinPursuit(Pursuit* pursuit) override;
    void Command(int code) override;
    void LeavePursuit(Pursuit* pursuit) override;

    // ---- race progress
    // Course length x (lap + 1) - remaining distance; kNoCourseProgress while
    // the road layer has no course length.
    float GetRaceProgress() const;
    void SetRacePosition(int position) { mRacePosition = position; }
    int GetRacePosition() const { return mRacePosition; }
    int GetLap() const { return mLap; }
    int GetHighestLap() const { return mHighestLap; }
    float GetRemainingDistance() const { return mRemainingDistance; }
    // Measures the course distance and counts laps (every Drive with a car).
    void UpdateProgress();

    // ---- pursuit grace and threat
    // A human's car rests 300 frames after its grace began; any other race
    // car "Perp.gracePeriod" seconds, after which the grace ends.
    bool InGracePeriod(bool forHuman);
    void StartGracePeriod() { mGraceStart = CurrentFrame(); }
    // 1 when the cop is within the threat radius (smaller for the cars at
    // the front), else 4.
    int IsThreatNear(const Entity* cop) const;

    // ---- spike strips
    // Blows the tyres of the wheels the active spike strips among the
    // neighbours hit; true when any hit.
    bool CheckSpikeStrips();
    void SetSpikeHit(int side);
    // Within 60 frames of a spike hit: full lock away from the strip, handbrake on.
    bool ApplySpikeSwerve(ControlInput* control) const;

    // Fields in order.
    float mRemainingDistance = -1.0f;
    int32_t mLap = -1;
    int32_t mHighestLap = 0;
    int32_t mRacePosition = 0;
    bool mHitFlag = false;
    int32_t mGraceStart = 0;
    int32_t mSpikeSide = 0;
    int32_t mSpikeFrame = 0;
    bool mFinished = false;

protected:
    // The game core's frame counter.
    static int CurrentFrame();
    // Hands a gained lap to the race rules.
    void reportLap();
};

// Whether the entity is a human player's car or the player cop.
bool IsHumanDriven(const Entity* entity);
// The racers still in the current race: the humans that may race on and the
// AI racers of the race set-up; 0 without a race.
int CountRemainingPlayers();
// The entity driving the car of that body; null for the world and props.
Entity* EntityOfBody(const NewtonBody* body);

}  // namespace AI
