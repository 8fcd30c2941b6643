// The speeder a human cop chases: an AI racer that stays near its cop by
// warping ahead of it when it falls too far behind or gets too far ahead,
// dodges roadblocks and spike strips only sometimes, and takes damage from
// the cop's rams and the helicopter's barrels until it is busted. Then it
// pulls over, blinks its hazards and disappears.
#pragma once
#include <cstdint>

#include "Source/AI/Racing/AIRacer.h"

class CameraView;

namespace AI {

class PerpProto;

// Frames a parked perpetrator waits before it leaves.
constexpr int32_t kPerpParkedFrames = 300;
// Frames between two flips of the hazard blink.
constexpr int32_t kPerpBlinkFrames = 12;
// How near a human may be for a warp to be seen (world units).
constexpr float kPerpWarpWitnessRadius = 300.0f;
// No course gap: one car or the other has no course position.
constexpr float kNoCourseGap = -1000000.0f;

class Perp : public AIRacer {
public:
    explicit Perp(const PerpProto* proto);
    ~Perp() override = default;

    int GetType() const override { return kEntityPerp; }

    bool Think() override;
    bool IsHiddenInView(const PlayerView* view) const override;
    void Reset() override;
    void Park() override;
    void PullOver() override;
    void OnImpact(const CollisionReport* report) override;
    void DriveNormal(ControlInput* control) override;
    void DrivePullingOver(ControlInput* control) override;
    void DriveParked(ControlInput* control) override;
    void ObserveEntity(LookAhead* planner, Entity* entity, float speed) override;
    void DrawSuspectMarker(PlayerView* view, bool highlighted) override;
    float GetGlueFactor() override;
    virtual PursuitMember* GetPursuitMember() { return this; }

    // ---- pursuit member
    void JoinPursuit(Pursuit* pursuit) override;
    void LeavePursuit(Pursuit* pursuit) override;

    // Wakes it up near its target (the first time at the first warp distance).
    void Respawn(bool first);
    // Puts it on the road ahead of its target.
    void Warp(bool first);
    // Damage from a hit, 0..1; at full damage the pursuit ends in a bust.
    void AddDamage(float amount);
    // Flips the hazards every 12 frames.
    void BlinkStep();
    // The course gap to the target (target's remaining distance minus its
    // own, wrapped into half a lap); kNoCourseGap without course positions.
    float CourseGap() const;
    // The warp check of Think; true when it warped.
    bool CheckWarp();
    // The damage bar over the car for that camera.
    void DrawDamageMarker(const CameraView* camera) const;

    void SetPerpTarget(Entity* target) { mTarget = target; }
    Entity* GetPerpTarget() const { return mTarget; }
    float GetDamage() const { return mDamage; }
    bool Evades() const { return mEvades; }

    // Fields in order.
    bool mBlink = false;
    int32_t mNextBlink = 0;
    int32_t mParkedUntil = 0;
    int32_t mPullOverFrame = 0;
    bool mEvades = true;
    float mDamage = 0.0f;
    Entity* mTarget = nullptr;

private:
    void bust();
};

// The glue factor of a perpetrator: 1 without a target, 0 when glueDist is
// 0, else from 1 at the dead zone to defaultGlue at glueDist beyond it.
float PerpGlue(bool hasTarget, float distance, float deadZone, float glueDist, float defaultGlue);
// The damage after a ram of that impulse per mass (min and max the impact
// limits); unchanged at or below the minimum.
float PerpRamDamage(float damage, float impulsePerMass, float minImpact, float maxImpact);

}  // namespace AI
