// The police car's part of a chase (see CopCar.h).
#include "Source/AI/Pursuit/CopCar.h"

#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/QVVehicle.h"

namespace AI {

void CopCar::Reset() {
    Car::Reset();
    PursuitMember::Reset();
}

int CopCar::GetCopMeterThreshold() const {
    const PursuitDirector* director = GetPursuitDirector();
    return int(director ? director->GetDefs().copMeterThreshold : DefaultChaseDefs().copMeterThreshold);
}

void CopCar::JoinPursuit(Pursuit* pursuit) {
    PursuitMember::JoinPursuit(pursuit);
    SetSiren(true);
}

void CopCar::Command(int code) {
    const GameRules* rules = GetGameRules();
    // In cop mode and in the pursuit race the cops drive on after a bust.
    if (rules && (rules->GetSetting(kSettingGameMode) == 1 || rules->GetSetting(kSettingRaceType) == 10)) return;
    if (code == kPursuitBust) StartPullingOver(5);
}

void CopCar::LeavePursuit(Pursuit* pursuit) {
    SetSiren(false);
    PursuitMember::LeavePursuit(pursuit);
    mCopClose = false;
    mSlow = false;
    mSlowSince = 0;
}

Entity* CopCar::GetPursuitSpeeder() const { return mPursuit ? mPursuit->mSpeeder : nullptr; }

bool CopCar::IsSirenOn() const { return mCar && mCar->mSiren != 0; }

void CopCar::SetSiren(bool on) {
    if (mCar) mCar->mSiren = on ? 1 : 0;
}

}  // namespace AI
