// A human player's race car (see AIPlayer.h).
#include "Source/AI/Racing/AIPlayer.h"

#include <algorithm>
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"

namespace AI {

namespace {
// The player (0 or 1) whose car this slot is; -1 none.
int playerOfSlot(int slot) {
    GameRules* rules = GetGameRules();
    if (!rules || slot < 0) return -1;
    for (int p = 0; p < 2; ++p)
        if (rules->mPlayerCarSlot[p] == slot) return p;
    return -1;
}

// The matrix camera runs this long in the view of a player hit by spikes or
// rammed at a roadblock.
constexpr int kSpikeCameraKind = 4;
constexpr float kRoadblockRamSpeed = 8.9406f;  // 20 mph
// How long the finished player's car keeps its handbrake on.
constexpr int kFinishHandbrakeFrames = 1200;
// The unattended driver looks ahead as a racer does at launch and takes the
// road's own speed.
constexpr float kUnattendedLookMetres = 8.9406f;
// Way made forwards along the road (m/s) that counts as getting on; a car
// slower than kHeldSpeed either way is held by what it stands against.
constexpr float kMakingWaySpeed = 2.0f;
constexpr float kHeldSpeed = 1.0f;
// Held that long, the driver backs off for at most kBackOffFrames, and
// drives on again sooner when the car is held backing too (once it has had
// kReverseFrames to find reverse); after kAskResetFrames without way it asks
// for the reset a player has.
constexpr int kHeldFrames = 90;
constexpr int kBackOffFrames = 120;
constexpr int kReverseFrames = 45;
constexpr int kHeldBackingFrames = 30;
constexpr int kAskResetFrames = 480;
// Facing further off the road than this, the car turns round (a racer's).
constexpr float kTurnAroundAlignment = 0.5f;
constexpr float kTurnAroundSpeed = 6.70545f;  // 15 mph

// Nobody holds the controls in an unattended run: the AI drives the player's
// car round its route at the road's speed (with an automatic gearbox), as it
// steers it to the kerb when a pursuit pulls it over. It gets free as a
// player does: turned across the road it turns round as a racer does, held
// against a wall or a car it backs off steering the other way, and when
// none of that gets it going it asks for the reset.
void driveUnattended(Car& car, ControlInput* control) {
    const int now = SimTick;
    const NewtonBody* body = car.GetBodyConst();
    const bool held = std::fabs(car.GetSpeed()) < kHeldSpeed;
    if (!RaceStarted || car.GetDrivingState() != kNormal || !body || !body->active || car.mUnattendedWayFrame < 0) {
        car.mUnattendedWayFrame = car.mUnattendedMovedFrame = now;
        car.mUnattendedBackOffUntil = -1;
    }
    if (car.GetSpeed() > 0.0f && car.GetVelocityAlongPath() > kMakingWaySpeed) car.mUnattendedWayFrame = now;
    if (!held) car.mUnattendedMovedFrame = now;
    if (now - car.mUnattendedWayFrame >= kAskResetFrames) {
        control->mFlags |= ControlFlags::kReset;
        car.mUnattendedWayFrame = car.mUnattendedMovedFrame = now;
        car.mUnattendedBackOffUntil = -1;
        return;
    }
    bool backing = now < car.mUnattendedBackOffUntil;
    if (backing && now - (car.mUnattendedBackOffUntil - kBackOffFrames) >= kReverseFrames &&
        now - car.mUnattendedMovedFrame >= kHeldBackingFrames)
        backing = false;
    if (!backing && car.mUnattendedBackOffUntil >= 0) {
        // Backed off (or held backing): forwards again, given its time.
        car.mUnattendedBackOffUntil = -1;
        car.mUnattendedMovedFrame = now;
    } else if (!backing && now - car.mUnattendedMovedFrame >= kHeldFrames) {
        car.mUnattendedBackOffUntil = now + kBackOffFrames;
        car.mUnattendedMovedFrame = now;
        backing = true;
    }
    const RouteFollower* route = car.GetRouteFollower();
    VECTOR3 point;
    float speed = 0.0f;
    RoadPoint* reached = nullptr;
    RoadFrame frame;
    const float distance = std::fmax(std::fabs(car.GetSpeed()), kUnattendedLookMetres);
    if (!route || !route->FindPointAhead(car.GetPosition(), distance, false, &point, &speed, &reached, &frame)) return;
    if (backing) {
        // Backing, the wheels turned the other way swing the nose towards
        // the road ahead (the automatic gearbox backs on the brake).
        car.SteerTowards(&point, control);
        control->mSteering = int8_t(-std::clamp(int(control->mSteering), -127, 127));
        control->mFlags |= ControlFlags::kThrottleAnalog | ControlFlags::kBrakeAnalog;
        control->mThrottle = 0;
        control->mBrake = 255;
        return;
    }
    if (car.GetHeadingAlignment() < kTurnAroundAlignment && car.TurnAround(control, kTurnAroundSpeed)) return;
    car.ComputeThrottle(speed, control);
    car.SteerTowards(&point, control);
}
}  // namespace

void ReadPlayerControls(Car& car, ControlInput* control) {
    if (!car.GetVehicle() || !control) return;
    const int player = playerOfSlot(car.GetCarIndex());
    if (player < 0) return;
    GameRules* rules = GetGameRules();
    Replay* replay = GetReplay();
    if (rules && rules->mReplayPlayback) {
        if (!replay || !replay->PlaybackTick(player, control))
            RequestFlow(kFlowReplayEnded);
        return;
    }
    System* ai = GetSubsystem<System>(SLOT_AI);
    if (ai && ai->mScriptedControls) {
        // A scripted driver in place of the devices; false leaves the record empty.
        if (!ai->mScriptedControls(ai->mScriptedContext, player, control)) return;
    } else if (IsUnattendedRace()) {
        driveUnattended(car, control);
    } else if (CInputMediator* input = GetInputSystem()) {
        input->ReadPlayerControls(player, control);
    } else {
        return;
    }
    if (replay) replay->RecordTick(player, *control);
}

AIPlayer::AIPlayer(const VehicleProto* proto) : RaceCar(proto) {}

AIPlayer::~AIPlayer() = default;

void AIPlayer::Reset() {
    mCameraArmed = false;
    RaceCar::Reset();
    SetResetPending(false);
}

void AIPlayer::TriggerCamera(int kind) {
    if (mCameraArmed) return;
    mCameraArmed = true;
    QVVehicle* car = GetVehicle();
    for (int view = 0; view < 2; ++view)
        if (PlayerView* director = GetPlayerView(view); director && car && director->followedCar == car)
            director->ArmMatrixCamera(0, kind);
}

void AIPlayer::OnImpact(const CollisionReport* report) {
    if (report && report->kind == 2 && !mCameraArmed) {
        const Entity* other = EntityOfBody(report->otherBody);
        const Entity* cop = other && other->GetType() == kEntityCop ? other : nullptr;
        const NewtonBody* body = GetBodyConst();
        const float mass = body && body->mass > 0.0f ? body->mass : 1.0f;
        if (cop && IsCopAtRoadblock(cop) && report->impulse / mass > kRoadblockRamSpeed)
            TriggerCamera(kSpikeCameraKind);
    }
    RaceCar::OnImpact(report);
}

void AIPlayer::DriveNormal(ControlInput* control) {
    if (CheckSpikeStrips() && !mCameraArmed) TriggerCamera(kSpikeCameraKind);
    ReadPlayerControls(*this, control);
    // The radio learns of the strip the player ran over.
    if (mSpikeFrame != 0)
        if (GameRadio* s = GetGameRadio(); s && !s->mPursuitFlag1) s->mPursuitFlag1 = 1;
    ApplySpikeSwerve(control);
    const QVVehicle* car = GetVehicle();
    if (car && car->mDamage.blownTyres && car->mDamage.firstBlowTick >= 0 &&
        CurrentFrame() - car->mDamage.firstBlowTick >= 600)
        control->mFlags |= ControlFlags::kHandBrake;
    if (IsResetPending()) {
        Race* race = nullptr;
        if (RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER)) race = races->GetRace();
        // A finish flagged as the race begins is a left-over: dropped.
        if ((race ? race->GetRaceTime() : RaceTicks) < 100) {
            SetResetPending(false);
        } else {
            // Finished: the car rolls to a stop whatever the player does.
            control->mThrottle = 0;
            control->mBrake = 0;
            control->mFlags &= ControlFlags::kHorn | ControlFlags::kSteeringAnalog;
            if (CurrentFrame() - mResetFrame < kFinishHandbrakeFrames) control->mFlags |= ControlFlags::kHandBrake;
        }
    }
}

void AIPlayer::DrivePullingOver(ControlInput* control) {
    ReadPlayerControls(*this, control);
    control->mFlags &= ~ControlFlags::kReset;
    Car::DrivePullingOver(control);
}

void AIPlayer::DriveParked(ControlInput* control) {
    ReadPlayerControls(*this, control);
    control->mFlags &= ~ControlFlags::kReset;
    Car::DriveParked(control);
}

bool AIPlayer::GetSuspectMarkerColour(uint8_t rgb[3]) {
    if (InPursuit()) {
        // Yellow, orange, red as the cops close in.
        rgb[0] = 255;
        rgb[1] = uint8_t(!mSlow ? 255 : (!mCopClose ? 128 : 0));
        rgb[2] = 0;
        return true;
    }
    if (InGracePeriod(false)) {
        rgb[0] = rgb[1] = 0;
        rgb[2] = 255;
        return true;
    }
    return false;
}

void AIPlayer::JoinPursuit(Pursuit* pursuit) {
    mCameraArmed = false;
    PursuitMember::JoinPursuit(pursuit);
}

void AIPlayer::LeavePursuit(Pursuit* pursuit) { PursuitMember::LeavePursuit(pursuit); }

bool AIPlayer::IsClearOfPursuers() const {
    const Pursuit* pursuit = GetPursuit();
    if (!pursuit) return true;
    System* ai = GetSubsystem<System>(SLOT_AI);
    const PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    const float copDistance = director ? director->mDefs.playerBustResetCopDist : 0.0f;
    const float stripDistance = director ? director->mDefs.playerBustResetSpikeDist : 0.0f;
    // A distance of 0 checks nothing.
    auto near = [this](Entity* e, float distance) {
        return e && distance != 0.0f && SquaredDistanceNow(e) < distance * distance;
    };
    for (uint32_t i = 0; i < pursuit->mCopCount && i < 3; ++i)
        if (near(pursuit->mCops[i], copDistance)) return false;
    // The pursuit's roadblock: its cops and its strip.
    copRoadblockLocationManager* roadblocks = director ? director->mRoadblockLocations : nullptr;
    if (const RoadblockLocation* at = roadblocks ? roadblocks->Get(pursuit->mRoadblockLocation) : nullptr) {
        for (int32_t i = 0; i < at->mCopCount && i < RoadblockLocation::kMaxCops; ++i)
            if (near(at->mCops[i], copDistance)) return false;
        if (near(at->mStrip, stripDistance)) return false;
    }
    return true;
}

}  // namespace AI
