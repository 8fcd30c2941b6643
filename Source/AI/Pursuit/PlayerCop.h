// A human player's police car. It drives from the player's controls; the
// siren button picks the nearest suspect ahead and starts a pursuit of it,
// and three radio buttons call a roadblock, backup or the helicopter for the
// running pursuit, each once per pursuit and only after a pause between
// calls. A refused or impossible call answers with the busy radio cue.
#pragma once
#include <cstdint>

#include "Source/AI/Pursuit/CopCar.h"

namespace AI {

class PlayerCop : public CopCar {
public:
    explicit PlayerCop(const VehicleProto* proto = nullptr);
    ~PlayerCop() override;

    int GetType() const override { return kEntityPlayerCop; }
    // The car's course distance to the course's reference point, measured
    // each time it drives; negative when it has none.
    float GetCourseDistance() const { return mCourseDistance; }

    void Drive(bool planOnly) override;
    void Reset() override;
    void DriveNormal(ControlInput* control) override;
    void DrivePullingOver(ControlInput* control) override;
    void DriveParked(ControlInput* control) override;
    int GetCopMeterThreshold() const override;
    void OnSpeederDetected(Entity* speeder, bool announce) override;

    // ---- pursuit member
    void JoinPursuit(Pursuit* pursuit) override;
    void LeavePursuit(Pursuit* pursuit) override;

    // Siren button: the nearest suspect ahead is chased.
    void TargetSuspect();
    bool CallRoadblock();
    bool CallBackup();
    bool CallHelicopter();

    // Fields in order.
    int32_t mRoadblockFrame = 0;  // when a requested roadblock goes up; 0 none pending
    bool mHelicopterCalled = false;
    bool mBackupCalled = false;
    bool mRoadblockCalled = false;
    int32_t mLastCallFrame = 0;
    bool mSirenHeld = false;
    bool mBackupHeld = false;
    bool mRoadblockHeld = false;
    bool mHelicopterHeld = false;
    float mCourseDistance = -1.0f;
    int32_t mRoadblockKind = 0;

private:
    // The local player driving this car (0 or 1); -1 none.
    int player() const;
    // The unit the radio names for this cop's pursuit.
    int radioUnit() const;
    void busyCue() const;
    // The tactic button's common test: in a pursuit, the pause since the last
    // call over, not called yet in this pursuit, not held before.
    bool tacticAllowed(bool called, bool held) const;
};

}  // namespace AI
