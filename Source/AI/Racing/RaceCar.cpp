// The race car base (see RaceCar.h).
#include "Source/AI/Racing/RaceCar.h"

#include "Source/AI/AISystem.h"
#include "Source/AI/Racing/RacerRules.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"

namespace AI {

namespace {
Race* currentRace() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}
}  // namespace

int CountRemainingPlayers() {
    Race* race = currentRace();
    GameRules* rules = GetGameRules();
    if (!race || !rules) return 0;
    int n = rules->GetSetting(kSettingAIRacers);
    for (int p = 0; p < 2; ++p) {
        const int slot = rules->mPlayerCarSlot[p];
        if (slot >= 0 && race->IsRacerHuman(slot) && race->CanRacerContinue(slot)) ++n;
    }
    return n;
}

Entity* EntityOfBody(const NewtonBody* body) {
    if (!body || body->objectFlag != 0 || !body->owner) return nullptr;
    return EntityOf(static_cast<QVVehicle*>(body->owner)->mController);
}

bool IsHumanDriven(const Entity* entity) {
    if (!entity) return false;
    const int type = entity->GetType();
    return type == kEntityPlayer || type == kEntityPlayerCop;
}

RaceCar::RaceCar(const VehicleProto* proto) : Car(proto) {}

RaceCar::~RaceCar() = default;

int RaceCar::CurrentFrame() { return SimTick; }

// ---------------------------------------------------------------- progress

float RaceCar::GetRaceProgress() const {
    if (mRemainingDistance == kNoCourseProgress) return kNoCourseProgress;
    const RoadNetwork* network = const_cast<RaceCar*>(this)->GetRoadNetwork();
    const float length = network ? network->GetCourseLength() : -1.0f;
    return length * float(mLap + 1) - mRemainingDistance;
}

void RaceCar::UpdateProgress() {
    RoadNetwork* network = GetRoadNetwork();
    const bool lapTrack = !network || network->IsCircuit();
    if (!lapTrack && mLap > 1) return;
    const float length = network ? network->GetCourseLength() : -1.0f;
    if (length == -1.0f) {
        mRemainingDistance = kNoCourseProgress;
        return;
    }
    const RouteFollower* route = GetRouteFollower();
    const Path* segment = route->Current().segment;
    if (!segment || !route->GetCurrentPoint()) return;
    const float old = mRemainingDistance;
    float fresh = 0.0f;
    if (!network->GetCourseDistance(segment, route->Current().pointIndex, GetPosition(), &fresh)) return;
    mRemainingDistance = fresh;
    if (old == -1.0f) return;
    switch (MeasureLapChange(lapTrack, old, fresh, length)) {
        case LapChange::kGained:
            ++mLap;
            reportLap();
            if (lapTrack && mLap > mHighestLap) mHighestLap = mLap;
            break;
        case LapChange::kLost: --mLap; break;
        case LapChange::kNone: break;
    }
}

void RaceCar::reportLap() {
    QVVehicle* car = GetVehicle();
    if (!car || car->IsNetworkCar()) return;
    if (Race* race = currentRace()) race->OnLineCrossed(GetCarIndex(), mLap, race->GetRaceTime());
}

// ---------------------------------------------------------------- entity operations

void RaceCar::Drive(bool planOnly) {
    if (QVVehicle* car = GetVehicle()) {
        UpdateProgress();
        // The record is rewritten whole every tick: the automatic gearbox
        // rewrites the pedals it reads for a step.
        car->mControls = QVVehicle::Controls{};
    }
    Car::Drive(planOnly);
}

bool RaceCar::IsHiddenInView(const PlayerView* view) const {
    const NewtonBody* body = GetBodyConst();
    return body && body->active ? Car::IsHiddenInView(view) : false;
}

void RaceCar::Reset() {
    mRemainingDistance = -1.0f;
    mLap = -1;
    mHighestLap = 0;
    mGraceStart = 0;
    mSpikeFrame = 0;
    mHitFlag = false;
    GetRouteFollower()->Clear();
    Car::Reset();
    PursuitMember::Reset();
    mFinished = false;
    SetActive(true);
    if (QVVehicle* car = GetVehicle()) car->mDamage.RepairTires();
}

void RaceCar::OnImpact(const CollisionReport* report) {
    Entity* other = report ? EntityOfBody(report->otherBody) : nullptr;
    if (!other || !other->AsCar()) return;
    if (other->GetType() == kEntityCop && IsCopAtRoadblock(other)) mHitFlag = true;
    if (IsHumanDriven(other)) Car::OnImpact(report);
}

void RaceCar::DrawSuspectMarker(PlayerView* view, bool highlighted) {
    (void)highlighted;
    uint8_t rgb[3];
    if (view && GetSuspectMarkerColour(rgb)) DrawMarker(view, rgb[0], rgb[1], rgb[2]);
}

// ---------------------------------------------------------------- pursuits

void RaceCar::JoinPursuit(Pursuit* pursuit) {
    mHitFlag = false;
    PursuitMember::JoinPursuit(pursuit);
}

void RaceCar::Command(int code) {
    if (code == 1) PullOver();
}

void RaceCar::LeavePursuit(Pursuit* pursuit) {
    PursuitMember::LeavePursuit(pursuit);
    SetDrivingState(kNormal);
    if (pursuit && pursuit->mStatus == 1)
        if (QVVehicle* car = GetVehicle()) car->mDamage.RepairTires();
}

bool RaceCar::InGracePeriod(bool forHuman) {
    const int now = CurrentFrame();
    if (forHuman && AsPlayer()) return mGraceStart > 0 && now < mGraceStart + 300;
    if (mGraceStart <= 0) return false;
    System* ai = GetSubsystem<System>(SLOT_AI);
    const float seconds = ai ? ai->GetTuning().perp.gracePeriod : 0.0f;
    if (float(mGraceStart) + seconds * 60.0f >= float(now)) return true;
    mGraceStart = 0;
    return false;
}

int RaceCar::IsThreatNear(const Entity* cop) const {
    System* ai = GetSubsystem<System>(SLOT_AI);
    if (!ai || !cop) return 4;
    const Tuning& tuning = ai->GetTuning();
    const int c = CountRemainingPlayers();
    const float f = c == 0 ? 1.0f : 1.0f - float(mRacePosition) / float(c) * tuning.copThreatRacePositionFactor;
    return GetDistanceTo(cop) <= tuning.copThreatRadius * f ? 1 : 4;
}

// ---------------------------------------------------------------- spike strips

void RaceCar::SetSpikeHit(int side) {
    mHitFlag = true;
    mSpikeSide = side;
    mSpikeFrame = CurrentFrame();
}

bool RaceCar::CheckSpikeStrips() {
    if (AsPlayer() && !InPursuit()) return false;
    if (!IsActive()) return false;
    QVVehicle* car = GetVehicle();
    bool hit = false;
    for (int i = 0; i < GetNeighbourCount(); ++i) {
        Entity* strip = GetNeighbour(i);
        if (!strip || !strip->IsActive() || strip->GetType() != kEntitySpikestrip) continue;
        const int mask = SpikeStripHitMask(strip, this);
        if (mask == 0) continue;
        hit = true;
        // The strip lies under the left wheels unless wheel 0 or 3 is hit.
        SetSpikeHit((mask & 0x9) == 0 ? 1 : 0);
        if (!car) continue;
        for (int w = 0; w < 4; ++w) {
            if (!(mask & (1 << w)) || car->mDamage.IsTireBlown(w)) continue;
            PlayTyreBlowOut(this);
            car->mDamage.BlowTire(w);
        }
    }
    return hit;
}

bool RaceCar::ApplySpikeSwerve(ControlInput* control) const {
    if (mSpikeFrame <= 0 || CurrentFrame() - mSpikeFrame >= 60) return false;
    control->mSteering = int8_t(mSpikeSide ? 127 : -127);
    control->mFlags |= ControlFlags::kHandBrake;
    return true;
}

}  // namespace AI
