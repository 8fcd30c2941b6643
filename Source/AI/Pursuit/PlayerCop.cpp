// The human's police car (see PlayerCop.h).
#include "Source/AI/Pursuit/PlayerCop.h"

#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/PursuitRadio.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "nixa/math.h"

namespace AI {

namespace {

// Turns the player's buttons into police orders. DriveNormal reads the controls, compares the
// siren and radio bits with the held flags to find fresh presses, and passes them to TargetSuspect
// or to the three call methods. The called flags and mLastCallFrame limit those calls, and
// JoinPursuit clears them so that a new pursuit starts with a full set. A roadblock takes two
// stages: CallRoadblock stores a due frame, and DriveNormal hands the pursuit to the director once
// that frame comes. Drive measures mCourseDistance, which TargetSuspect needs to compare course
// positions.
constexpr int kSupportBackup = 3, kSupportHelicopter = 7, kSupportRoadblock = 8;
constexpr float kTargetRange = 500.0f;
// Compared with a cosine, so a larger value narrows the cone. A suspect 100 ahead and 100 to the
// side gives 100 / 141.4 = 0.7071 and just passes.
constexpr float kTargetCone = 0.707f;  // 45 degrees
// 20 seconds at the 60 frames a second that CallRoadblock also uses.
constexpr int kResetHoldFrames = 1200;

int now() { return SimTick; }
GameRadio* speech() { return GetGameRadio(); }
Race* race() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}
// The -1 without a network fails the length test in TargetSuspect, which then leaves the gap
// unwrapped.
float courseLength(Vehicle& v) {
    RoadNetwork* network = v.GetRoadNetwork();
    return network ? network->GetCourseLength() : -1.0f;
}

}  // namespace

PlayerCop::PlayerCop(const VehicleProto* proto) : CopCar(proto) { mUnitNumber = 8; }

PlayerCop::~PlayerCop() = default;

// Finds the local player whose car slot matches this car's index. Callers that index a per-player
// array must turn the -1 into 0 first.
int PlayerCop::player() const {
    const GameRules* rules = GetGameRules();
    const int slot = GetCarIndex();
    if (!rules || slot < 0) return -1;
    for (int p = 0; p < 2; ++p)
        if (rules->mPlayerCarSlot[p] == slot) return p;
    return -1;
}

// A pursuit the radio has no player for is spoken as unit 0, so the -1 does not reach RadioCall.
int PlayerCop::radioUnit() const {
    GameRadio* s = speech();
    const int unit = s ? s->GetPursuitPlayer(GetPursuit()) : -1;
    return unit == -1 ? 0 : unit;
}

void PlayerCop::busyCue() const {
    if (GameSound* a = GetGameSound()) a->PlayPursuitCue(player() < 0 ? 0 : player());
}

void PlayerCop::Reset() {
    // Zero drops a roadblock that was still waiting, so it cannot go up after the reset.
    mRoadblockFrame = 0;
    mSirenHeld = mBackupHeld = mRoadblockHeld = mHelicopterHeld = false;
    mCourseDistance = -1.0f;
    CopCar::Reset();
    mHelicopterCalled = mBackupCalled = mRoadblockCalled = false;
    mLastCallFrame = 0;
}

void PlayerCop::Drive(bool planOnly) {
    // Set first so that a car that has left the course does not keep the distance of an earlier
    // frame.
    mCourseDistance = kNoCourseProgress;
    RoadNetwork* network = GetRoadNetwork();
    const RouteFollower* route = GetRouteFollower();
    const Path* segment = route->Current().segment;
    if (network && network->GetCourseLength() >= 0.0f && segment && route->GetCurrentPoint()) {
        float distance = 0.0f;
        if (network->GetCourseDistance(segment, route->Current().pointIndex, GetPosition(), &distance))
            mCourseDistance = distance;
    }
    // Names Car's version directly, so a Drive in CopCar would be passed over.
    Car::Drive(planOnly);
}

int PlayerCop::GetCopMeterThreshold() const { return CopCar::GetCopMeterThreshold(); }

// The pause must be exceeded, not just reached: with a pause of 300 and a last call at frame 1000,
// frame 1300 still fails and 1301 passes.
bool PlayerCop::tacticAllowed(bool called, bool held) const {
    const PursuitDirector* d = GetPursuitDirector();
    const int pause = d ? d->GetDefs().copTacticCallFrames : DefaultChaseDefs().copTacticCallFrames;
    return InPursuit() && now() - pause > mLastCallFrame && !called && !held;
}

void PlayerCop::DriveNormal(ControlInput* control) {
    ReadPlayerControls(*this, control);
    const uint32_t flags = control->mFlags;
    const bool siren = (flags & ControlFlags::kHorn) != 0;
    // Acts on the press alone; without the held flag a button kept down would search for a suspect
    // every frame.
    if (siren && !mSirenHeld) TargetSuspect();
    mSirenHeld = siren;

    PursuitDirector* d = GetPursuitDirector();
    if (flags & ControlFlags::kCallRoadBlock) {
        // The pending pursuit belongs to the director, so a roadblock awaited by another pursuit
        // also blocks this call. Pursuit::End clears it.
        const bool nonePending = !d || !d->mPendingRoadblockPursuit;
        if (nonePending && tacticAllowed(mRoadblockCalled, mRoadblockHeld)) {
            if (CallRoadblock() && d) d->mPendingRoadblockPursuit = GetPursuit();
        } else {
            busyCue();
        }
        // Set after the test above, which would otherwise take a first press for a held button.
        mRoadblockHeld = true;
    } else {
        mRoadblockHeld = false;
    }
    if (flags & ControlFlags::kCallBackUp) {
        if (tacticAllowed(mBackupCalled, mBackupHeld)) CallBackup();
        else busyCue();
        mBackupHeld = true;
    } else {
        mBackupHeld = false;
    }
    if (flags & ControlFlags::kCallCopter) {
        if (tacticAllowed(mHelicopterCalled, mHelicopterHeld)) CallHelicopter();
        else busyCue();
        mHelicopterHeld = true;
    } else {
        mHelicopterHeld = false;
    }

    if (IsResetPending()) {
        // A reset asked for in the first 100 ticks of the race is dropped. Later the car is held
        // still: with mResetFrame at 5000 the handbrake stays on through frame 6199, and from 6200
        // the flags are cleared as well. The siren and radio buttons were handled above, so they
        // still work meanwhile.
        Race* r = race();
        if ((r ? r->GetRaceTime() : RaceTicks) < 100) {
            SetResetPending(false);
        } else {
            control->mThrottle = 0;
            control->mBrake = 0;
            if (now() - mResetFrame >= kResetHoldFrames) control->mFlags = 0;
            else control->mFlags = (control->mFlags & ControlFlags::kSteeringAnalog) | ControlFlags::kHandBrake;
        }
    }
    // Second stage of CallRoadblock. The kind must be on the pursuit before SetUpRoadblock, which
    // is given nothing else to learn it from. The frame is cleared even when the pursuit has gone,
    // so the order runs once.
    if (mRoadblockFrame != 0 && now() >= mRoadblockFrame) {
        if (Pursuit* p = GetPursuit()) {
            p->mRoadblockKind = mRoadblockKind;
            if (d) d->SetUpRoadblock(p);
        }
        mRoadblockFrame = 0;
    }
}

void PlayerCop::DrivePullingOver(ControlInput* control) {
    // Read first, so that Car's version works on the player's input and can still override it.
    ReadPlayerControls(*this, control);
    Car::DrivePullingOver(control);
}

void PlayerCop::DriveParked(ControlInput* control) {
    ReadPlayerControls(*this, control);
    Car::DriveParked(control);
}

// With the siren off, picks the nearest car that passes the range, course and cone tests and
// starts a pursuit of it. With the siren on, a press turns it off unless a pursuit is running.
void PlayerCop::TargetSuspect() {
    if (!RaceStarted) return;
    if (!IsSirenOn()) {
        if (InPursuit() || GetHeadingAlignment() < 0.0f) return;
        System* ai = GetSubsystem<System>(SLOT_AI);
        VECTOR3 forward{};
        GetForward(&forward);
        const VECTOR3* at = GetPosition();
        const float length = courseLength(*this);
        Entity* best = nullptr;
        float bestDistance = 0.0f;
        for (int i = 0; ai && at && i < ai->GetRaceCarCount(); ++i) {
            Entity* e = ai->GetRaceCar(i);
            RaceCar* car = e ? e->AsRaceCar() : nullptr;
            // A car that is already chased cannot be picked for a second pursuit.
            if (!car || car->InPursuit()) continue;
            if (e->GetType() == kEntityPerp && car->IsStoppedOrInactive()) continue;
            const VECTOR3* to = e->GetPosition();
            if (!to) continue;
            const VECTOR3 d{to->x - at->x, to->y - at->y, to->z - at->z};
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (distance > kTargetRange) continue;
            // A car can be near in a straight line yet far along the road, so the course gap is
            // tested too. Wrapping handles the lap line: on a course of 10000, distances 9900 and
            // 100 give 9800, which becomes -200 and is in range.
            float gap = mCourseDistance - car->GetRemainingDistance();
            if (length > 0.0f) {
                while (gap > length * 0.5f) gap -= length;
                while (gap < -length * 0.5f) gap += length;
            }
            if (gap < -kTargetRange || gap > kTargetRange) continue;
            // A suspect at the very same spot counts as dead ahead, which also avoids a division
            // by zero.
            const float dot = distance > 0.0f ? (d.x * forward.x + d.y * forward.y + d.z * forward.z) / distance : 1.0f;
            if (dot < kTargetCone) continue;
            if (!best || distance < bestDistance) {
                best = e;
                bestDistance = distance;
            }
        }
        if (best) {
            // The siren goes on before the start is known to succeed; the last test of this method
            // turns it off again if no pursuit came of it.
            SetSiren(true);
            OnSpeederDetected(best, false);
        }
    }
    if (IsSirenOn() && !InPursuit()) SetSiren(false);
}

void PlayerCop::OnSpeederDetected(Entity* speeder, bool announce) {
    (void)announce;
    PursuitDirector* d = GetPursuitDirector();
    if (!d || !speeder) return;
    d->StartPursuit(this, speeder, false);
    // StartPursuit's outcome is read from the car itself: no pursuit here means the start failed.
    Pursuit* pursuit = GetPursuit();
    if (!pursuit) return;
    // Makes WantsBackup answer false, which leaves backup to the player's button.
    pursuit->mBackupRequested = true;
    GameRadio* s = speech();
    // A start call already made in a one-player game is not made again.
    if (GetGameSetting(kSettingHumanPlayers) <= 1 && s && s->mPursuitFlag2 && s->mPursuitStarted) return;
    const int raceType = GetGameSetting(kSettingRaceType);
    int unit = 0;
    if ((raceType == 4 || raceType == 10) && s) {
        unit = s->GetPursuitPlayer(pursuit);
        if (unit == -1) unit = 0;
    }
    const RaceCar* car = speeder->AsRaceCar();
    const int joined = car ? car->GetPursuitsJoined() : 0;
    RadioCall(joined < 2 ? RADIO_PURSUIT_STARTED : RADIO_PURSUIT_AGAIN, unit, ColourWord(speeder), CarWord(speeder), 0, 2, -1);
}

// Tests what the roadblock needs before spending the racer's support, so an impossible call costs
// nothing. Success only stores the due frame.
bool PlayerCop::CallRoadblock() {
    Pursuit* pursuit = GetPursuit();
    if (!pursuit) return false;
    const int unit = radioUnit();
    PursuitDirector* d = GetPursuitDirector();
    SpikestripPool* strips = d ? d->GetSpikeStrips() : nullptr;
    const bool possible = d && mRoadblockFrame == 0 && pursuit->mRoadblockLocation == -1 &&
                          d->FreeRoadblockCopCount() >= 2 && strips && strips->HasFree();
    if (!possible) {
        busyCue();
        return false;
    }
    GameRadio* s = speech();
    const int p = player() < 0 ? 0 : player();
    // The kind shapes the roadblock: the simulation's draw. The words said are sound's.
    mRoadblockKind = int32_t(GameRandom() % 3);
    int event = RADIO_ROADBLOCK_REQUESTED;
    // Kind 1 keeps the plain request. For the other two, draws 0 to 40 say the plain words and 41
    // to 99 the strip words.
    if (mRoadblockKind == 0 || mRoadblockKind == 2)
        event = MATH_random() % 100 < 41 ? RADIO_ROADBLOCK_REQUESTED : RADIO_ROADBLOCK_REQUESTED_STRIP;
    if (!s || !s->mRoadblockRefused[p]) RadioCall(event, unit, 0, 0, 0, 2, -1);
    Race* r = race();
    if (r && r->UseRacerSupport(GetCarIndex(), kSupportRoadblock)) {
        System* ai = GetSubsystem<System>(SLOT_AI);
        const float wait = ai ? ai->GetTuning().playerRoadblockWaitTime : 0.0f;
        // Seconds to frames: a wait of 2.5 gives 150 frames from now.
        mRoadblockFrame = now() + int(wait * 60.0f);
        mRoadblockCalled = true;
        mLastCallFrame = now();
        return true;
    }
    // The refusal is spoken once per player; the flag then silences both the request and the
    // refusal on later tries.
    if (s && !s->mRoadblockRefused[p]) {
        RadioCall(RADIO_ROADBLOCK_REFUSED, unit, 0, 0, 0, 2, -1);
        s->mRoadblockRefused[p] = 1;
    }
    return false;
}

bool PlayerCop::CallBackup() {
    Pursuit* pursuit = GetPursuit();
    // A pursuit with three cops turns the call down before any support is used.
    if (!pursuit || pursuit->mCopCount >= 3) return false;
    const int unit = radioUnit();
    Race* r = race();
    if (!r || !r->UseRacerSupport(GetCarIndex(), kSupportBackup)) {
        busyCue();
        return false;
    }
    // The support is already spent here, so a failed request must give it back.
    if (!pursuit->RequestBackup()) {
        r->ReturnRacerSupport(GetCarIndex(), kSupportBackup);
        return false;
    }
    // Stays -1 when the first cop has no position. The lookup takes the position with z negated.
    int location = -1;
    if (GameRadio* s = speech()) {
        const Entity* first = pursuit->mCops[0];
        if (const VECTOR3* at = first ? first->GetPosition() : nullptr) {
            VECTOR3 flipped{at->x, at->y, -at->z};
            location = s->FindLocation(&flipped);
        }
    }
    RadioCall(RADIO_POSITION, unit, 0, 0, 0, 2, location);
    if (GameRadio* s = speech()) s->Say(PHRASE_DISPATCH, {});
    RadioCall(RADIO_BACKUP_CALLED, unit, 0, 0, 0, 2, location);
    mBackupCalled = true;
    mLastCallFrame = now();
    return true;
}

bool PlayerCop::CallHelicopter() {
    Pursuit* pursuit = GetPursuit();
    if (!pursuit) return false;
    const int unit = radioUnit();
    if (pursuit->mHelicopter) {
        busyCue();
        return false;
    }
    GameRadio* s = speech();
    const int p = player() < 0 ? 0 : player();
    const bool refusedBefore = s && s->mHelicopterRefused[p];
    if (!refusedBefore) RadioCall(RADIO_HELICOPTER_CALLED, unit, 0, 0, 0, 2, -1);
    Race* r = race();
    const bool allowed = r && r->UseRacerSupport(GetCarIndex(), kSupportHelicopter);
    if (allowed) {
        // Support is taken before a helicopter is looked for, so an empty pool has to return it
        // below.
        if (AIHelicopter* helicopter = HelicopterPool::Get().TakeFreeHelicopter()) {
            pursuit->SetHelicopter(helicopter);
            pursuit->mHelicopterWanted = true;
            mHelicopterCalled = true;
            mLastCallFrame = now();
            return true;
        }
        r->ReturnRacerSupport(GetCarIndex(), kSupportHelicopter);
    }
    if (refusedBefore) {
        busyCue();
    } else {
        RadioCall(RADIO_HELICOPTER_REFUSED, unit, 0, 0, 0, 2, -1);
        // Set only when the support was refused. An empty pool leaves it clear, so the next try is
        // spoken in full again.
        if (!allowed && s) s->mHelicopterRefused[p] = 1;
    }
    return false;
}

void PlayerCop::JoinPursuit(Pursuit* pursuit) {
    mHelicopterCalled = mBackupCalled = mRoadblockCalled = false;
    // Zero forgets the last call of the previous pursuit, so its pause does not carry over.
    mLastCallFrame = 0;
    CopCar::JoinPursuit(pursuit);
}

void PlayerCop::LeavePursuit(Pursuit* pursuit) {
    if (!InPursuit()) return;
    SetSiren(false);
    CopCar::LeavePursuit(pursuit);
    // A roadblock ordered for this pursuit must not go up in the next one.
    mRoadblockFrame = 0;
}

}  // namespace AI
