// A human player's race car on the AI side: laps, ranking, pursuits, spike
// strips and resets work as for the computer's cars, but its controls come
// from the player's devices (or the replay while one plays back), except
// while a pursuit makes it pull over.
#pragma once
#include <cstdint>

#include "Source/AI/Racing/RaceCar.h"

struct ControlInput;

namespace AI {

class AIPlayerProto;

// The player's control record for this tick into control: the replay's
// entry while one plays back (a failed playback asks the front end to leave
// the replay), else the live devices' (or the AI system's scripted source),
// which the replay records. Nothing without a car. Shared with the player cop.
void ReadPlayerControls(Car& car, ControlInput* control);

class AIPlayer : public RaceCar {
public:
    explicit AIPlayer(const VehicleProto* proto);
    ~AIPlayer() override;

    int GetType() const override { return kEntityPlayer; }
    AIPlayer* AsPlayer() override { return this; }
    const AIPlayer* AsPlayer() const override { return this; }
    bool CanBePursued() const override { return !GetPursuit(); }

    void Reset() override;
    void OnImpact(const CollisionReport* report) override;
    void DriveNormal(ControlInput* control) override;
    void DrivePullingOver(ControlInput* control) override;
    void DriveParked(ControlInput* control) override;
    bool GetSuspectMarkerColour(uint8_t rgb[3]) override;

    void JoinPursuit(Pursuit* pursuit) override;
    // The base leave only: no change of driving state, no tyre repair.
    void LeavePursuit(Pursuit* pursuit) override;

    // True unless a pursuing cop (or the roadblock of the pursuit, or its
    // spike strip) is near: asked before a player's reset is allowed.
    bool IsClearOfPursuers() const;
    // Starts the matrix camera of that kind on the view following this car,
    // once until it is armed again.
    void TriggerCamera(int kind);

    bool mCameraArmed = false;
};

}  // namespace AI
