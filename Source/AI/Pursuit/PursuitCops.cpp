// The pursuit director's cops: the patrol and roadblock pools, the speed
// traps, backup, roadblocks and the helicopter (see PursuitDirector.h).
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/PursuitRadio.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"

namespace AI {

namespace {
int now() { return SimTick; }
System* ai() { return GetSubsystem<System>(SLOT_AI); }
Race* race() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}
// Gives -1 for a null entity or one that is no car, so a caller can pass on a speeder or cop
// without checking it first.
int carIndex(const Entity* e) {
    const Car* car = e ? e->AsCarConst() : nullptr;
    return car ? car->GetCarIndex() : -1;
}
bool isHumanCar(const Entity* e) { return e && e->GetType() == kEntityPlayer; }
}  // namespace

// ---------------------------------------------------------------- life cycle

PursuitDirector::PursuitDirector() {
    // Each record points back here, which is how it reads this director's tuning and asks it for
    // backup.
    for (Pursuit& p : mPursuits) p.SetDirector(this);
    mSpawnLocations = new copSpawnLocationManager();
    mRoadblockLocations = new copRoadblockLocationManager();
    mSpikeStrips = new SpikestripPool();
}

PursuitDirector::~PursuitDirector() {
    // The records let go of their locations before the managers go.
    for (Pursuit& p : mPursuits) p.SetDirector(nullptr);
    delete mSpikeStrips;
    delete mRoadblockLocations;
    delete mSpawnLocations;
}

void PursuitDirector::LevelInit() {
    // The entities of an earlier level are gone: forget what the records held.
    for (Pursuit& p : mPursuits) {
        // Both fields are dropped by hand before resetRecords, so the reset finds no location
        // index or helicopter of the earlier level to act on.
        p.mRoadblockLocation = -1;
        p.mHelicopter = nullptr;
    }
    resetRecords();
    mSpawnLocations->Reset();
    mRoadblockLocations->LoadAndClear();
    // The pools only borrow the cops, so emptying them deletes nothing. AddPatrolCop and
    // AddRoadblockCop fill them again from slot 0, using the counts zeroed here.
    for (AICop*& cop : mPatrolCops) cop = nullptr;
    for (AICop*& cop : mRoadblockCops) cop = nullptr;
    mPatrolCopCount = mRoadblockCopCount = 0;
    mActiveCopCount = 0;
    mPursuitsEnabled = true;
    mArrestScenePlaying = false;
    // Each band spans the lowest to the highest entry of that difficulty's row in kLevelTable
    // (PursuitDirector.cpp), for example 2 to 4 for difficulty 1. Keep the two in step when either
    // changes.
    switch (GetGameSetting(kSettingDifficulty)) {
        case 1: mPursuitLevelMin = 2, mPursuitLevelMax = 4; break;
        case 2: mPursuitLevelMin = 3, mPursuitLevelMax = 5; break;
        default: mPursuitLevelMin = 1, mPursuitLevelMax = 3; break;
    }
}

void PursuitDirector::LevelInitStrips() {
    System* sys = ai();
    mSpikeStrips->Build(sys ? &sys->mProtos : nullptr);
}

// Unlike LevelInit and LevelDeInit this keeps both cop pools: the same cars stay registered and
// are only sent back to the idle state, ready for another run of the level.
void PursuitDirector::LevelReset() {
    TickTrace::Note("AI::PursuitDirector::LevelReset");
    resetRecords();
    mSpawnLocations->Reset();
    HelicopterPool::Get().Reset();
    mCopUnitSerial = 0;
    // The event is sent directly and not through deactivate, so nothing counts the cops down one
    // by one; the active count is zeroed in one go afterwards.
    for (int i = 0; i < mPatrolCopCount; ++i)
        if (mPatrolCops[i]) mPatrolCops[i]->HandleEvent(kCopEventDeactivate);
    mActiveCopCount = 0;
    System* sys = ai();
    bool playerCop = false;
    for (int p = 0; p < 2; ++p) {
        const Entity* e = sys ? sys->GetPlayerEntity(p) : nullptr;
        if (e && e->GetType() == kEntityPlayerCop) playerCop = true;
    }
    // With a player cop in either slot the limit is 0, so sendIdleCopsToTraps finds no room and
    // posts nobody. Otherwise it fills at most one trap at a time.
    mSpawnLocations->mMaxActive = playerCop ? 0 : 1;
    mRoadblockLocations->Clear();
    for (int i = 0; i < mRoadblockCopCount; ++i)
        if (mRoadblockCops[i]) mRoadblockCops[i]->HandleEvent(kCopEventDeactivate);
    mSpikeStrips->Reset();
    mArrestScenePlaying = false;
}

void PursuitDirector::LevelDeInit() {
    TickTrace::Note("AI::PursuitDirector::LevelDeInit");
    resetRecords();
    for (AICop*& cop : mPatrolCops) cop = nullptr;
    for (AICop*& cop : mRoadblockCops) cop = nullptr;
    mPatrolCopCount = mRoadblockCopCount = 0;
    mActiveCopCount = 0;
    HelicopterPool::Get().Release();
    mSpawnLocations->Free();
    mRoadblockLocations->Free();
    mSpikeStrips->Release();
    // OnArrestSceneEnd tests this flag first, so a scene callback that arrives after the level has
    // closed leaves the records alone.
    mPursuitsEnabled = false;
    mArrestScenePlaying = false;
}

// ---------------------------------------------------------------- pools

bool PursuitDirector::AddPatrolCop(AICop* cop) {
    if (!cop || mPatrolCopCount >= kMaxPatrolCops) return false;
    cop->SetRoadblockCop(false);
    // The number starts as the pool slot, 0 for the first cop. SendToSpeedTrap replaces it with a
    // running serial when the cop is posted.
    cop->mUnitNumber = mPatrolCopCount;
    mPatrolCops[mPatrolCopCount++] = cop;
    return true;
}

bool PursuitDirector::AddRoadblockCop(AICop* cop) {
    if (!cop || mRoadblockCopCount >= kMaxRoadblockCops) return false;
    // Counting from a base of their own sets these numbers apart from the patrol slots: the first
    // roadblock cop gets the base itself, the next the base plus 1.
    cop->mUnitNumber = kRoadblockCopUnitBase + mRoadblockCopCount;
    cop->SetRoadblockCop(true);
    mRoadblockCops[mRoadblockCopCount++] = cop;
    return true;
}

// The lowest idle slot wins, and nothing is reserved. A caller must move the cop out of the
// inactivated state before asking again, or it gets the same cop twice.
AICop* PursuitDirector::firstIdlePatrolCop() const {
    for (int i = 0; i < mPatrolCopCount; ++i)
        if (mPatrolCops[i] && mPatrolCops[i]->GetState() == kCopInactivated) return mPatrolCops[i];
    return nullptr;
}

AICop* PursuitDirector::firstIdleRoadblockCop() const {
    for (int i = 0; i < mRoadblockCopCount; ++i)
        if (mRoadblockCops[i] && mRoadblockCops[i]->GetState() == kCopInactivated) return mRoadblockCops[i];
    return nullptr;
}

int PursuitDirector::FreeRoadblockCopCount() const {
    int n = 0;
    for (int i = 0; i < mRoadblockCopCount; ++i)
        if (mRoadblockCops[i] && mRoadblockCops[i]->GetState() == kCopInactivated) ++n;
    return n;
}

bool PursuitDirector::spikeStripFree() const { return mSpikeStrips && mSpikeStrips->HasFree(); }

// Only a cop that is not yet inactive gets the event and lowers the count, so a second call does
// not count it twice. The count also stops at 0, and SetActive(false) runs in either case.
void PursuitDirector::deactivate(AICop* cop) {
    if (!cop) return;
    if (cop->GetState() != kCopInactivated) {
        cop->HandleEvent(kCopEventDeactivate);
        if (mActiveCopCount > 0) --mActiveCopCount;
    }
    cop->SetActive(false);
}

void PursuitDirector::sendIdleCopsToTraps() {
    const uint32_t freeCount = mSpawnLocations->mFreeCount;
    // These are unsigned counts, so the comparison comes before the subtraction: a limit of 0 with
    // one trap still active must give 0, not wrap to a huge number. With 4 free locations, a limit
    // of 1 and none active, one cop is sent.
    const uint32_t room = mSpawnLocations->mMaxActive > mSpawnLocations->mActiveCount
                              ? mSpawnLocations->mMaxActive - mSpawnLocations->mActiveCount
                              : 0;
    const uint32_t n = freeCount < room ? freeCount : room;
    for (uint32_t k = 0; k < n; ++k) {
        AICop* cop = firstIdlePatrolCop();
        if (!cop) break;
        deactivate(cop);
        if (cop->IsRoadblockCop()) continue;
        // A refused cop is idle again and would be the first one found in the next pass too, so
        // the loop stops here.
        if (!SendToSpeedTrap(cop)) break;
    }
}

// ---------------------------------------------------------------- speed traps

bool PursuitDirector::ReleaseSpawnLocation(AICop* cop) { return cop && mSpawnLocations->Release(cop); }

bool PursuitDirector::SendToSpeedTrap(AICop* cop) {
    if (!cop) return false;
    System* sys = ai();
    // An active cop near a player is not moved, so it does not vanish from one place and appear in
    // another. If it is pursuing it gets the trap event where it stands, which counts as success;
    // in any other state the request is refused. A nonzero freezeCops turns this check off.
    if (cop->GetState() != kCopInactivated && mDefs.freezeCops == 0 && sys &&
        sys->IsNearPlayer(cop->GetPosition(), mDefs.copSpawnDistanceThreshold)) {
        if (cop->GetState() == kCopPursuit) {
            cop->HandleEvent(kCopEventSpeedTrap);
            return true;
        }
        return false;
    }
    // The old location is given back before deactivate, whose event can change the state this test
    // relies on.
    if (cop->GetState() == kCopSpeedTrap) mSpawnLocations->Release(cop);
    deactivate(cop);
    cop->mWatchedCar = nullptr;
    cop->mLastPathGap = -1;
    SpawnLocation* location = mSpawnLocations->Acquire(cop);
    if (!location) {
        deactivate(cop);
        return false;
    }
    // Every posting takes the next serial, so a cop's unit number changes each time it is sent to
    // a trap. LevelReset starts the serial at 0 again.
    cop->mUnitNumber = mCopUnitSerial++;
    cop->mWatchedCar = location->mTarget ? location->mTarget->AsRaceCar() : nullptr;
    VECTOR3 position{location->mX, location->mY, location->mZ};
    MATRIX3 orientation;
    LocationOrientation(location->mSource, &orientation);
    cop->PlaceAt(&position, &orientation, false);
    RecordResetPlacement(cop, position, orientation);
    // The count goes up before the event, while the cop still reads as inactive. It pairs with the
    // decrement in deactivate, so swapping these two lines would upset the balance.
    if (cop->GetState() == kCopInactivated) ++mActiveCopCount;
    cop->HandleEvent(kCopEventSpeedTrap);
    return true;
}

// A roadblock cop only goes back to its pool, and that counts as success. A patrol cop is then
// offered a speed trap, and the result tells whether it got one.
bool PursuitDirector::ReassignCop(AICop* cop) {
    if (!cop) return false;
    deactivate(cop);
    cop->mWatchedCar = nullptr;
    cop->mLastPathGap = -1;
    if (cop->IsRoadblockCop()) return true;
    return SendToSpeedTrap(cop);
}

// ---------------------------------------------------------------- backup

bool PursuitDirector::AssignBackupCop(Pursuit* pursuit, int mode) {
    AICop* cop = firstIdlePatrolCop();
    if (!pursuit || !cop) return false;
    // The chase mode is set before AddCop, because AddCop activates the cop and joins it to the
    // chase.
    cop->mMode = mode;
    if (pursuit->mSpeeder)
        if (Race* r = race()) r->UseRacerSupport(carIndex(pursuit->mSpeeder), 3);
    pursuit->AddCop(cop);
    return true;
}

// Places the cops in slots first up to, but not including, end as a chain. With first 1 and end 3,
// cop 1 is placed from the speeder at distance 200 and cop 2 from cop 1 at distance 5.
void PursuitDirector::PlaceCopsBehind(Pursuit* pursuit, int first, int end) {
    if (!pursuit || first < 0) return;
    for (int i = first; i < end && i < int(pursuit->mCopCount) && i < kPursuitMaxCops; ++i) {
        const Entity* reference = i == first ? pursuit->mSpeeder : pursuit->mCops[i - 1];
        const Vehicle* from = reference ? const_cast<Entity*>(reference)->AsVehicle() : nullptr;
        Car* cop = pursuit->mCops[i] ? pursuit->mCops[i]->AsCar() : nullptr;
        // Each cop is placed relative to the one before it, so when one link is missing the rest
        // are left where they are.
        if (!from || !cop) return;
        const float distance = i == first ? 200.0f : 5.0f;
        const float clearance = i == first ? 200.0f : 100.0f;
        Path* segment = nullptr;
        int point = -1;
        if (!from->FindRoadPointAhead(true, distance, clearance, &segment, &point) || !segment) return;
        VECTOR3 position;
        MATRIX3 orientation;
        segment->GetPlacement(point, false, &position, &orientation);
        cop->PlaceAt(&position, &orientation, false);
        // The cop joins the road already moving with its throttle state at 1, so it need not pull
        // away from rest.
        if (QVVehicle* car = cop->GetVehicle()) car->SetSpeed(44.69421f);
        cop->mThrottleState = 1.0f;
    }
}

// ---------------------------------------------------------------- roadblocks

void PursuitDirector::ReleaseRoadblockLocation(Pursuit* pursuit) {
    if (!pursuit || pursuit->mRoadblockLocation == -1) return;
    if (RoadblockLocation* location = mRoadblockLocations->Get(pursuit->mRoadblockLocation)) location->Release();
    pursuit->mRoadblockLocation = -1;
}

bool PursuitDirector::SetUpRoadblock(Pursuit* pursuit) {
    if (!pursuit) return false;
    RoadblockLocation* location = mRoadblockLocations->Acquire(pursuit->mSpeeder);
    if (!location) return false;
    AICop* first = firstIdleRoadblockCop();
    if (!first) {
        // The location was taken before a cop was looked for, so it must be handed back here or it
        // would stay occupied with no pursuit holding its index.
        location->Release();
        return false;
    }
    // The event has to come before secondCop looks for an idle cop, since that search would
    // otherwise return this same car.
    first->HandleEvent(kCopEventRoadblock);
    const int index = location->PlaceCop(first);
    pursuit->mRoadblockLocation = index;
    if (index == -1) return true;
    bool strip = false;
    // The second cop and the strip are both optional: when a pool has nothing free, the roadblock
    // stands with what it already has.
    auto secondCop = [&] {
        if (AICop* second = firstIdleRoadblockCop()) {
            second->HandleEvent(kCopEventRoadblock);
            location->PlaceCop(second);
        }
    };
    auto layStrip = [&] {
        if (Spikestrip* s = mSpikeStrips->TakeFree()) {
            location->PlaceSpikeStrip(s);
            strip = true;
        }
    };
    // The first cop is there in every case. Kind 0 adds a strip, kind 1 a second cop and kind 2
    // both.
    switch (pursuit->mRoadblockKind) {
        case 0: layStrip(); break;
        case 1: secondCop(); break;
        case 2: secondCop(), layStrip(); break;
        default: break;
    }
    int event = RADIO_ROADBLOCK;
    // The strip calls are used only if a strip was really laid. Remainders 0 to 30, 31 of the 100,
    // choose the call that tells on road from off road; the others give the plain strip call.
    if (strip)
        event = (MATH_random() % 100 <= 30)
                    ? (location->mOnRoad ? RADIO_ROADBLOCK_STRIP_ON_ROAD : RADIO_ROADBLOCK_STRIP_OFF_ROAD)
                    : RADIO_ROADBLOCK_STRIP;
    RadioCall(event, 3, 0, 0, 0, 2, location->mId);
    return true;
}

void PursuitDirector::CheckRoadblockPassed(Pursuit* pursuit) {
    RoadblockLocation* location = pursuit ? mRoadblockLocations->Get(pursuit->mRoadblockLocation) : nullptr;
    if (!location || location->mAnnounced || !location->IsPassedBy(pursuit->mSpeeder)) return;
    // This is set before the checks below, so the location gets one chance at a call. If a tyre is
    // blown at that moment, the passing stays unannounced for good.
    location->mAnnounced = true;
    const Car* car = pursuit->mSpeeder ? pursuit->mSpeeder->AsCarConst() : nullptr;
    const QVVehicle* vehicle = car ? car->GetVehicle() : nullptr;
    if (vehicle && (vehicle->mDamage.blownTyres & 0x0f) != 0) return;
    const RaceCar* speeder = pursuit->mSpeeder->AsRaceCar();
    const int raceType = GetGameSetting(kSettingRaceType);
    int unit = SpeederUnit(pursuit->mSpeeder);
    if (raceType == 4 || raceType == 10)
        if (GameRadio* s = GetGameRadio()) unit = s->GetPursuitPlayer(pursuit);
    RadioCall(speeder && speeder->mHitFlag ? RADIO_ROADBLOCK_STRUCK : RADIO_ROADBLOCK_PASSED, unit, 0, 0, 0, 2, -1);
}

// ---------------------------------------------------------------- helicopter

void PursuitDirector::UpdateHelicopter(Pursuit* pursuit) {
    if (!pursuit) return;
    if (!pursuit->mHelicopter) {
        AIHelicopter* helicopter = HelicopterPool::Get().TakeFreeHelicopter();
        if (!helicopter) return;
        pursuit->SetHelicopter(helicopter);
        if (isHumanCar(pursuit->mSpeeder)) RadioCall(RADIO_HELICOPTER_CALLED, SpeederUnit(pursuit->mSpeeder), 0, 0, 0, 2, -1);
    }
    AIHelicopter* helicopter = pursuit->mHelicopter;
    if (!helicopter->mFlying) {
        if (now() >= pursuit->mHelicopterLaunchFrame) helicopter->Launch(pursuit);
    } else if (helicopter->mFlightState == kHeliChasing) {
        if (GameRadio* s = GetGameRadio()) s->ReportSuspectSpeed(pursuit);
    }
}

}  // namespace AI
