// One police pursuit record (see Pursuit.h).
#include "Source/AI/Pursuit/Pursuit.h"

#include <algorithm>
#include <cfloat>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/PursuitLinks.h"
#include "Source/AI/Pursuit/PursuitRadio.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"

namespace AI {

// Runs one pursuit from its start to a bust or an escape, with times counted in SimTick frames.
// Start fills the record and links the cop and the speeder through JoinPursuit. Update turns
// sightings into a running or held escape timer and passes a decision to Resolve, which sets the
// phase and commands the members. They stay linked until End, which reports a bust, releases them
// and frees the record.
int Pursuit::Now() { return SimTick; }

// Without a director the default definitions apply, so timing still works.
const ChaseDefs& Pursuit::defs() const { return mDirector ? mDirector->mDefs : DefaultChaseDefs(); }

int Pursuit::GetLevelDuration(int level) const { return defs().GetLevelDuration(level); }

// Refills the timer from mDuration, so that must be set beforehand. Cops and speeder are just
// forgotten here; End is what makes them leave.
void Pursuit::Reset() {
    mRemaining = mDuration;
    mLastUpdateFrame = -1;
    mLevel = 0;
    mResult = 0;
    mLastSeenFrame = 0;
    mCopCount = 0;
    for (Entity*& cop : mCops) cop = nullptr;
    mSpeeder = nullptr;
    mStartFrame = 0;
    mPhase = kPursuitFree;
    mStatus = 0;
    mBackupWait = 0;
    mBackupFrame = 0;
    mBackupRequested = false;
    if (mRoadblockLocation != -1) {
        // Released while the pursuit still holds the location, since the director is given only
        // the pursuit.
        if (mDirector) mDirector->ReleaseRoadblockLocation(this);
        mRoadblockLocation = -1;
    }
    if (mHelicopter) {
        DetachHelicopter(mHelicopter);
        mHelicopter = nullptr;
    }
}

void Pursuit::Start(Entity* cop, Entity* speeder, int level) {
    const ChaseDefs& d = defs();
    // Worked out before Reset, which copies the duration into mRemaining. A level duration of 100
    // gives 6000 frames, and a warning fraction of 0.2 puts the warning point at 1200.
    mDuration = GetLevelDuration(level) * 60;
    mWarningPoint = static_cast<int32_t>(static_cast<float>(mDuration) * d.warningFraction);
    Reset();
    mBackupWait = d.minBackupWait;
    if (d.maxBackupWait != d.minBackupWait) {
        // A range the wrong way round gives the minimum wait rather than a
        // modulus of a wrapped count.
        const int64_t span = int64_t(d.maxBackupWait) - d.minBackupWait + 1;
        // Both ends can be drawn: waits of 300 and 600 give a span of 301, so the remainder 0 to
        // 300 yields 300 to 600.
        const uint32_t r = GameRandom();
        if (span > 0) mBackupWait += static_cast<int32_t>(r % static_cast<uint32_t>(span));
    }
    const int now = Now();
    mStartFrame = now;
    mSpeeder = speeder;
    mPhase = kPursuitStarting;
    mBackupFrame = now + mBackupWait;
    mLastUpdateFrame = mLastSeenFrame = now;
    mStrategy = 0;
    mAICopCount = 0;
    mBackupsWanted = 0;
    mRoadblockKind = -1;
    mHelicopterWanted = false;
    // Cut to the lower of the two maxima, with a negative level taken as 0.
    mLevel = static_cast<uint32_t>(std::min<int64_t>({level < 0 ? 0 : level, kPursuitMaxLevel, mMaxLevel}));
    // Comes after the fields are set: AddCop raises mAICopCount, which would otherwise be zeroed
    // again, and joining members can already read the speeder and the timer.
    AddCop(cop);
    if (PursuitMember* member = speeder ? speeder->AsPursuitMember() : nullptr) member->JoinPursuit(this);
}

// False for a null cop or a full record; a cop that fits is activated before it is told to join.
bool Pursuit::AddCop(Entity* cop) {
    if (!cop) return false;
    if (cop->GetType() == kEntityCop) ++mAICopCount;
    if (mCopCount >= kPursuitMaxCops) return false;
    mCops[mCopCount++] = cop;
    cop->SetActive(true);
    if (PursuitMember* member = cop->AsPursuitMember()) member->JoinPursuit(this);
    return true;
}

bool Pursuit::HasCop(const Entity* entity) const {
    for (uint32_t i = 0; i < mCopCount && i < kPursuitMaxCops; ++i)
        if (mCops[i] == entity) return true;
    return false;
}

int Pursuit::GetElapsedFrames() const { return Now() - mStartFrame; }

// True while the starting phase lasts. It ends once more than kPursuitStartingFrames have passed,
// and other phases are left alone.
bool Pursuit::UpdateStarting() {
    if (mPhase == kPursuitStarting && Now() - mStartFrame > kPursuitStartingFrames) mPhase = kPursuitRunning;
    return mPhase == kPursuitStarting;
}

bool Pursuit::IsSpeederStopped() const {
    // A perpetrator counts as stopped whatever its motion, as does a missing speeder or one that
    // is not a car.
    if (!mSpeeder || mSpeeder->GetType() == kEntityPerp) return true;
    const Car* car = mSpeeder->AsCarConst();
    return car ? car->IsParked() : true;
}

// True once less than half the time remains or the drawn wait is over. With a duration of 6000,
// 2999 left is enough, while 3000 still waits for mBackupFrame.
bool Pursuit::WantsBackup() const {
    if (mBackupRequested) return false;
    // A zero duration has no half left to measure: the escape is due anyway.
    if (mDuration > 0 && static_cast<float>(mRemaining) / static_cast<float>(mDuration) < 0.5f) return true;
    return Now() >= mBackupFrame;
}

bool Pursuit::RequestBackup() {
    // Set even if no cop can be assigned, so WantsBackup does not ask again.
    mBackupRequested = true;
    if (!mDirector) return false;
    if (!mDirector->AssignBackupCop(this, 7)) return false;
    // The count is read after the assignment, so a cop added there moves both bounds; with three
    // cops they are 2 and 3.
    mDirector->PlaceCopsBehind(this, static_cast<int>(mCopCount) - 1, static_cast<int>(mCopCount));
    return true;
}

void Pursuit::SetHelicopter(AIHelicopter* helicopter) {
    if (!helicopter) return;
    mHelicopter = helicopter;
    mHelicopterLaunchFrame = Now() + defs().helicopterActivationFrames;
}

// Sends the helicopter home, where Reset detaches it and End frees it. All three clear the
// pointer, so it is let go once.
void Pursuit::ReleaseHelicopter() {
    mHelicopterWanted = false;
    if (mHelicopter) {
        SendHelicopterHome(mHelicopter);
        mHelicopter = nullptr;
    }
}

int Pursuit::Update(int seenCount) {
    const int now = Now();
    RaceCar* speederCar = mSpeeder ? mSpeeder->AsRaceCar() : nullptr;
    // A speeder that has finished the race escapes at once, before the timer and the
    // gCopsAlwaysWin switch are looked at.
    if (speederCar && speederCar->mFinished) return Resolve(kPursuitEscape);
    // Whether the speeder counts as seen this frame.
    bool seen = seenCount != 0;
    // The first cop decides how sight works. A human cop needs real sightings only against a human
    // speeder; otherwise the speeder counts as seen, which holds the timer once it is below the
    // warning point. For other cops a blown tyre counts as a sighting.
    if (mCopCount > 0 && mCops[0]) {
        if (mCops[0]->GetType() == kEntityPlayerCop) {
            seen = (mSpeeder && mSpeeder->GetType() == kEntityPlayer) ? seenCount != 0 : true;
        } else {
            const Car* car = mSpeeder ? mSpeeder->AsCarConst() : nullptr;
            const QVVehicle* vehicle = car ? car->GetVehicle() : nullptr;
            if (vehicle && vehicle->mDamage.blownTyres != 0) seen = true;
        }
    }
    if (seen) mLastSeenFrame = now;
    // The escape timer: the first part always runs down; in the last part
    // each sighting holds it for a while.
    if (mRemaining < mWarningPoint && now - kPursuitSightHoldFrames <= mLastSeenFrame) {
        // Moves along during the hold; otherwise the held frames would be subtracted in one go
        // when it ends.
        if (mRemaining != 0) mLastUpdateFrame = now;
    } else if (mRemaining != 0) {
        // Subtracts the frames since the last update, so a skipped update loses no time.
        mRemaining -= now - mLastUpdateFrame;
        mLastUpdateFrame = now;
        if (mRemaining <= 0) {
            mRemaining = 0;
            mLastUpdateFrame = 0;
            mResult = kPursuitEscape;
        }
    } else {
        mResult = kPursuitEscape;
    }
    if (mResult == kPursuitUndecided) return 0;
    int result = mResult;
    // Changes the timer's escape into a bust before Resolve stores it.
    if (result == kPursuitEscape && gCopsAlwaysWin) result = kPursuitBust;
    return Resolve(result);
}

void Pursuit::radioEscape() {
    float nearest = FLT_MAX;
    for (uint32_t i = 0; i < mCopCount && i < kPursuitMaxCops; ++i)
        if (mCops[i] && mSpeeder) nearest = std::min(nearest, mCops[i]->SquaredDistanceNow(mSpeeder));
    // Distances are squared, hence the squared 200. FLT_MAX means that no cop was measured, which
    // gets the ordinary escape call.
    RadioPursuitEnded(this, nearest > 200.0f * 200.0f && nearest != FLT_MAX ? RADIO_ESCAPED_FAR : RADIO_ESCAPED);
}

// An escape frees the phase at once, while a bust keeps it at kPursuitBusted and notes the frame.
// The status is stored before the members are commanded with it.
int Pursuit::Resolve(int result) {
    mResult = result;
    if (result == kPursuitUndecided) {
        mStatus = 0;
        return result;
    }
    if (result == kPursuitEscape) {
        mStatus = kPursuitEscape;
        mPhase = kPursuitFree;
        radioEscape();
    } else {
        mStatus = kPursuitBust;
        mPhase = kPursuitBusted;
        mBustFrame = Now();
    }
    if (PursuitMember* member = mSpeeder ? mSpeeder->AsPursuitMember() : nullptr) member->Command(mStatus);
    for (uint32_t i = 0; i < mCopCount && i < kPursuitMaxCops; ++i)
        if (PursuitMember* member = mCops[i] ? mCops[i]->AsPursuitMember() : nullptr) member->Command(mStatus);
    return result;
}

void Pursuit::End() {
    const int now = Now();
    // Must run before the links below are cleared, as the race is told the car indices of the
    // first cop and the speeder. Just race types 4 and 10 report a bust.
    if (mStatus == kPursuitBust) {
        GameRules* rules = GetGameRules();
        const int raceType = rules ? rules->GetSetting(kSettingRaceType) : 0;
        RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
        Race* race = races ? races->GetRace() : nullptr;
        if (race && (raceType == 10 || raceType == 4)) {
            const Car* cop = mCops[0] ? mCops[0]->AsCarConst() : nullptr;
            const Car* speeder = mSpeeder ? mSpeeder->AsCarConst() : nullptr;
            race->OnRacerBusted(cop ? cop->GetCarIndex() : -1, speeder ? speeder->GetCarIndex() : -1,
                                now - mStartFrame);
        }
    }
    if (mSpeeder) {
        if (RaceCar* car = mSpeeder->AsRaceCar()) car->StartGracePeriod();
        // The pointer is cleared after the call, so the speeder can still be read from the pursuit
        // while leaving.
        if (PursuitMember* member = mSpeeder->AsPursuitMember()) member->LeavePursuit(this);
        mSpeeder = nullptr;
    }
    for (uint32_t i = 0; i < mCopCount && i < kPursuitMaxCops; ++i) {
        if (PursuitMember* member = mCops[i] ? mCops[i]->AsPursuitMember() : nullptr) member->LeavePursuit(this);
        mCops[i] = nullptr;
    }
    if (mHelicopter) {
        FreeHelicopter(mHelicopter);
        mHelicopter = nullptr;
    }
    mCopCount = 0;
    mPhase = kPursuitFree;
    // A pointer left here would make PlayerCop::DriveNormal see a pending roadblock and refuse
    // further ones.
    if (mDirector && mDirector->mPendingRoadblockPursuit == this) mDirector->mPendingRoadblockPursuit = nullptr;
}

}  // namespace AI
