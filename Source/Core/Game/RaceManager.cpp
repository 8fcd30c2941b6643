/*
 * Holds the pointers to the running race and to a copy of it, and forwards level events and
 * per-racer queries to the race. CreateRace builds and sets up the race, and LevelDeInit deletes
 * both objects. The forwarders test for a null race first, so they may be called while none
 * exists; the queries then give fallback values such as 66 for a position or -1 for a lap time.
 */
#include "Source/Core/Game/RaceManager.h"

#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceModes.h"
#include "nixa/memory.h"

RaceManager::RaceManager() { memset(mValues, 0, sizeof mValues); }

RaceManager::~RaceManager() {
    delete mRace;
    delete mClone;
}

void RaceManager::LevelInit() {
    if (mRace) mRace->LevelInit();
}

void RaceManager::LevelDeInit() {
    DebugPrintf("race manager: start level deinit\n");
    if (mRace) {
        mRace->LevelDeInit();
        delete mRace;
    }
    delete mClone;
    // Both pointers must be cleared here, since CreateRace and the forwarders take a non-null
    // pointer for a live object.
    mRace = nullptr;
    mClone = nullptr;
}

void RaceManager::LevelReset() {
    if (mRace) mRace->LevelReset();
    if (GameRules* rules = GetGameRules()) {
        // The three stored values are handed to the rules again at each level reset, with or
        // without a race.
        rules->SetKindLimit(7, GetValue(7));
        rules->SetKindLimit(8, GetValue(8));
        rules->SetKindLimit(3, GetValue(3));
    }
}

void RaceManager::CreateRace() {
    // An existing race is set up again with the type it was made with; a changed race type setting
    // counts only after LevelDeInit.
    if (!mRace) {
        GameRules* rules = GetGameRules();
        const int raceType = rules ? rules->GetSetting(kSettingRaceType) : 0;
        const int gameMode = rules ? rules->GetSetting(kSettingGameMode) : 1;
        mRace = ::CreateRace(raceType, gameMode, "m_race", CLASS_LEVEL | int32_t(MEMF_HIGHEND));
    }
    if (mRace) mRace->Setup(false);
    if (mRace && !mClone) mClone = mRace->Clone();
}

void RaceManager::StartRace() {
    if (mRace) mRace->Start();
}

void RaceManager::EndRace() {
    if (mRace) mRace->OnRaceEnd();
}

void RaceManager::AfterLevelDeInit() {
    if (mRace) mRace->AfterLevelDeInit();
}

void RaceManager::ReplaceClone(const Race* race) {
    // Copy first: the race handed in may be the clone itself.
    Race* copy = race ? race->Clone() : nullptr;
    delete mClone;
    mClone = copy;
}

void RaceManager::EnsureClone(const Race* race) {
    if (!mClone && race) mClone = race->Clone();
}

RacerEntry* RaceManager::GetRacerEntry(int racer) { return mRace ? mRace->GetRacerEntry(racer) : nullptr; }

int RaceManager::GetRacerLap(int racer) const {
    // The cast picks the const overload of GetRacerEntry, because mRace points to a non-const Race
    // even in a const method.
    const RacerEntry* e = mRace ? static_cast<const Race*>(mRace)->GetRacerEntry(racer) : nullptr;
    return e ? e->mLapsCompleted : 0;
}

int RaceManager::GetRacerPosition(int racer) const { return mRace ? mRace->ComputeRacerPosition(racer) : 66; }

int RaceManager::GetRacerBestLap(int racer) const {
    const RacerEntry* e = mRace ? static_cast<const Race*>(mRace)->GetRacerEntry(racer) : nullptr;
    return e ? e->mBestLap : -1;
}

int RaceManager::GetRacerLapTime(int racer, int lap) const {
    const RacerEntry* e = mRace ? static_cast<const Race*>(mRace)->GetRacerEntry(racer) : nullptr;
    return e ? e->GetLapTime(lap) : -1;
}

void RaceManager::SetValue(int index, int value) {
    if (index >= 0 && index < kValueCount) mValues[index] = value;
}

int RaceManager::GetValue(int index) const { return (index >= 0 && index < kValueCount) ? mValues[index] : 0; }
