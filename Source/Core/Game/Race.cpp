/*
 * Keeps the score of one race and decides when and how it ends. Reports of line crossings, busts
 * and escapes update the racer entries, which are indexed by car slot and read by the standings
 * code too. A racer who is done goes through FinishRacer, while ScheduleFinish sets an end tick
 * that Tick polls until EndRace records speeds, hands the race to the RaceManager and asks for the
 * results screen. ResetRacers has to run before any report, because the lap tables rely on -1
 * meaning "not recorded yet".
 */
#include "Source/Core/Game/Race.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/CopCar.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/Cars.h"
#include "nixa/math.h"
#include "nixa/memory.h"

namespace {

// Without game rules the limit is 0, and as callers test for "more than the limit", the very first
// bust is then one too many.
int BustLimit() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetBustLimit() : 0;
}

// The AI entity driving a car slot: its race car when it has one, else the
// first entity whose car sits in the slot (cops have no race car).
AI::Entity* FindEntity(int slot) {
    // The race car lookup comes first because it finds the slot directly; the walk over all
    // entities is the fallback. Gives null when there is no AI system or nobody drives the slot.
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    if (!ai) return nullptr;
    if (AI::Entity* e = ai->FindRaceCarByCarIndex(slot)) return e;
    AI::Entity::List::Iterator it(ai->GetEntityList());
    for (AI::Entity* e = it.First(); e; e = it.Next()) {
        AI::Car* car = e->AsCar();
        if (car && car->GetCarIndex() == slot) return e;
    }
    return nullptr;
}

// Compares two race times cut to whole minutes, seconds and hundredths.
int CompareHundredths(int a, int b) {
    // Times are in ticks, 60 to the second. 61 ticks become 1 second and 1 hundredth (1 * 100 /
    // 60), 62 ticks 1 second and 3 hundredths. A tick is longer than a hundredth, so 0 comes back
    // just for equal tick counts.
    const int sa = a / 60, sb = b / 60;
    if (sa != sb) return sa < sb ? -1 : 1;
    const int ha = a % 60 * 100 / 60, hb = b % 60 * 100 / 60;
    if (ha != hb) return ha < hb ? -1 : 1;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- RacerEntry

void RacerEntry::Reset() {
    // -1 stands for "not yet" wherever 0 is a real value: crossing order 0 is the first car over
    // the line, and slot 0 is a valid car slot. Plain counters start at 0.
    mCarSlot = -1;
    mBestLap = -1;
    mLastLapIndex = -1;
    mLapsCompleted = 0;
    mAwardLevel = -1;
    mBustsMade = 0;
    mTimesBusted = 0;
    mEscapes = 0;
    mTopSpeed = -1.0f;
    mAverageSpeed = -1.0f;
    mValue1 = 0;
    mValue2 = 0;
    for (int i = 0; i < kRaceMaxLaps; ++i) {
        mLapEndTimes[i] = -1;
        mLapOrders[i] = -1;
    }
    mName.Empty();
    mKnockOutOrder = -1;
    mOutTime = -1;
    memset(mSupportUses, 0, sizeof mSupportUses);
    mSupportsSinceBust = 0;
    mFinishClock = -1;
    mArrested = false;
    mRetired = false;
    mKind = kRacerKindRacer;
    memset(mStatTotals, 0, sizeof mStatTotals);
    memset(mStatCounts, 0, sizeof mStatCounts);
}

int RacerEntry::GetStat(int i) const { return (i >= 0 && i < kStatKindCount) ? mStatTotals[i] : 0; }

void RacerEntry::AddStat(int i, int points) {
    if (i < 0 || i >= kStatKindCount) return;
    // Total and count move together, so the number of awards behind a total can still be told. A
    // bad index changes neither.
    mStatTotals[i] += points;
    ++mStatCounts[i];
}

void RacerEntry::CountBust() {
    ++mTimesBusted;
    // The limit itself is still allowed: with a limit of 2 the third bust puts the racer out. The
    // -1 test keeps the time of that bust when more follow.
    if (mTimesBusted > BustLimit() && mOutTime == -1) mOutTime = RaceTicks;
}

bool RacerEntry::UseSupport(int kind) {
    if (kind < 0 || kind >= kRaceSupportKinds) return false;
    GameRules* rules = GetGameRules();
    const int limit = rules ? rules->GetKindLimit(kind) : 0;
    // Tested before anything is counted, so a refusal leaves both counters alone. With a limit of
    // 3, the fourth request gives 3 + 1 > 3 and is refused. Without rules the limit is 0 and every
    // request fails.
    if (mSupportUses[kind] + 1 > limit) return false;
    ++mSupportUses[kind];
    ++mSupportsSinceBust;
    return true;
}

void RacerEntry::ReturnSupport(int kind) {
    if (kind < 0 || kind >= kRaceSupportKinds) return;
    // Only the use count: the supports since the last bust stay as they were.
    if (mSupportUses[kind] > 0) --mSupportUses[kind];
}

int RacerEntry::GetSupportCount(int kind) const {
    // -1 tells an unknown kind apart from a valid kind that has not been used.
    return (kind >= 0 && kind < kRaceSupportKinds) ? mSupportUses[kind] : -1;
}

int RacerEntry::GetLapTime(int i) const {
    // End times run from the start of the race, so a lap's length is the difference from the lap
    // before: ends of 3600 and 7300 make the second lap 3700 ticks. The result means something
    // only when both laps have been recorded; the first lap needs no predecessor.
    if (i < 0 || i >= kRaceMaxLaps) return -1;
    if (i == 0) return mLapEndTimes[0];
    return mLapEndTimes[i] - mLapEndTimes[i - 1];
}

void RacerEntry::RecordLap(int lapIndex, int order, int time) {
    if (lapIndex < 0 || lapIndex >= kRaceMaxLaps) return;
    mLastLapIndex = lapIndex;
    mLapsCompleted = lapIndex + 1;
    mLapEndTimes[lapIndex] = time;
    mLapOrders[lapIndex] = order;
    // GetLapTime reads the table, so the end time has to be stored above before this call.
    const int lapTime = GetLapTime(lapIndex);
    // Written as a negation so that a best lap of -1, meaning none so far, is replaced by the
    // first lap recorded.
    if (!(mBestLap > 0 && mBestLap < lapTime)) mBestLap = lapTime;
}

int RacerEntry::GetAverageLapTime() const {
    if (mLastLapIndex <= 0) return -1;
    const int end = mLapEndTimes[mLastLapIndex];
    if (end <= 0) return -1;
    return end / mLastLapIndex;
}

// ---------------------------------------------------------------- Race: set-up

Race::Race(int gameMode, int raceType) {
    mGameMode = gameMode;
    mRaceType = raceType;
    int32_t awards[3] = {0, 0, 0};
    // The awards stay zero when there are no rules, so the scoring table is filled from defined
    // values either way.
    if (GameRules* rules = GetGameRules()) rules->GetRaceSetupBlock(nullptr, awards);
    mScoringTable.FillDefaults(awards);
    mRaceEnded = false;
    memset(mArrestCoolDownEnds, 0, sizeof mArrestCoolDownEnds);
    mTournament = nullptr;
    for (int i = 0; i < kRaceMaxRacers; ++i) {
        mPlaces[i] = kNoPlace;
        mAwardPlaces[i] = kNoPlace;
        mScores[i] = 0;
    }
    mRoundsLeft = 0;
    mScoring = true;
    mScheduledEndTick = -1;
    mFinishClock = 0;
    mBestHumanLap = 0;
    // Named with its class because a derived class does not exist yet during construction; this
    // version is the one that can run here.
    Race::ResetRacers();
}

// Criteria are given from least to most important, since Better walks the array from its end.
// Unused slots are padded with kRankNone, which decides nothing, and criteria beyond kRaceCriteria
// are dropped.
void Race::SetRankingCriteria(std::initializer_list<RankingCriterion> criteria) {
    int i = 0;
    for (RankingCriterion c : criteria)
        if (i < kRaceCriteria) mCriteria[i++] = c;
    while (i < kRaceCriteria) mCriteria[i++] = kRankNone;
}

// Read from the back: a retired racer ranks behind one who is not, then arrests count, then the
// time of going out, and total time settles the rest.
void Race::ResetRankingCriteria() { SetRankingCriteria({kRankTotalTime, kRankOutTime, kRankArrested, kRankRetired}); }

void Race::ResetRacers() {
    for (int lap = 0; lap < kRaceMaxLaps; ++lap) {
        for (int r = 0; r < kRaceMaxRacers; ++r) mLapCrossingOrder[lap][r] = -1;
        // Starts at -1 because OnLineCrossed increments before use, which gives the first car over
        // the line order 0.
        mLapCompletionCount[lap] = -1;
    }
    // A level reset starts the race over with the cars spawned at level
    // start: each entry keeps who races in it (kind, name, car slot) or the
    // race would see no human and end at the first line crossing.
    for (RacerEntry& e : mRacers) {
        // Reset wipes the identity fields as well, so the whole entry is copied out first and
        // those fields are put back afterwards.
        const RacerEntry who = e;
        e.Reset();
        e.mKind = who.mKind;
        e.mName = who.mName;
        e.mCarSlot = who.mCarSlot;
        e.mValue1 = who.mValue1;
        e.mValue2 = who.mValue2;
    }
    mScheduledEndTick = -1;
    ResetRankingCriteria();
}

void Race::LevelInit() {
    mFinishClock = 0;
    LevelReset();
}

void Race::LevelReset() {
    GameRules* rules = GetGameRules();
    if (mRaceType == 2 && mRaceEnded && rules && !rules->mReplayPlayback) {
        // A restart replays the race that just ended: take it off the record
        // again (and reopen the event if that race completed it).
        if (EventProgress* ep = rules->GetCurrentEventProgress()) {
            const int run = ep->GetRacesRun();
            // The guard keeps the number of races run from going below zero.
            if (run > 0) {
                ep->SetRacesRun(run - 1);
                ep->SetInProgress(true);
            }
        }
    }
    mFinishClock = 0;
    ResetRacers();
}

void Race::RestartRacers() {
    // EndRace leaves early while this flag is set outside a replay, and ResetRacers does not touch
    // it. It has to be cleared here or the restarted race could not reach its results.
    mRaceEnded = false;
    ResetRacers();
}

void Race::SetupRacerEntry(int racer, int kind, const char* name, const GUIStr* nameText, int value1, int value2) {
    // The racer index is also the car slot. A player on this machine is named after the driver
    // profile; remote players, AI racers and cops take the name passed in, which is copied to the
    // grid entry as well.
    if (!IsValidRacer(racer)) return;
    RacerEntry& e = mRacers[racer];
    e.mKind = kind;
    GameRules* rules = GetGameRules();
    RaceEntry* grid = rules ? rules->GetRaceEntry(racer) : nullptr;
    int player = -1;
    if (rules && (kind == kRacerKindPlayer || kind == kRacerKindPlayerCop) && grid && !grid->mRemote) {
        // Maps the slot to local player 0 or 1. A slot that matches neither keeps -1 and is named
        // like a remote racer.
        if (racer == rules->mPlayerCarSlot[0]) player = 0;
        else if (racer == rules->mPlayerCarSlot[1]) player = 1;
    }
    if (player >= 0) {
        PlayerProfile* profile = rules->GetDriverProfile(player);
        char buffer[kProfileNameSize];
        // Copies the full fixed size, so the profile name must be at least that large. The
        // terminator is forced afterwards because a name filling the whole field has none; its
        // last character is lost.
        memcpy(buffer, profile->mName, sizeof buffer);
        buffer[kProfileNameSize - 1] = 0;
        e.mName.AssignA(buffer);
    } else {
        // The wide text wins when it has content. The grid entry below gets the plain name
        // regardless, so the two can differ.
        if (nameText && !nameText->IsEmpty()) e.mName.Assign(*nameText);
        else e.mName.AssignA(name ? name : "");
        if (grid) {
            // Cleared first and filled to one byte less than its size, so a long name is cut but
            // still terminated, and a null name leaves it empty.
            memset(grid->mName, 0, sizeof grid->mName);
            if (name) strncpy(grid->mName, name, sizeof grid->mName - 1);
        }
    }
    e.mCarSlot = racer;
    e.mValue1 = value1;
    e.mValue2 = value2;
}

// ---------------------------------------------------------------- Race: racer facts

RacerEntry* Race::GetRacerEntry(int racer) { return IsValidRacer(racer) ? &mRacers[racer] : nullptr; }
const RacerEntry* Race::GetRacerEntry(int racer) const { return IsValidRacer(racer) ? &mRacers[racer] : nullptr; }
GUIStr Race::GetRacerName(int racer) const { return IsValidRacer(racer) ? mRacers[racer].mName : GUIStr(""); }
bool Race::IsRacerHuman(int racer) const { return IsValidRacer(racer) && mRacers[racer].IsHuman(); }
bool Race::IsRacerCop(int racer) const { return IsValidRacer(racer) && mRacers[racer].IsCop(); }
bool Race::IsRacerArrestFlagSet(int racer) const { return IsValidRacer(racer) && mRacers[racer].mArrested; }
void Race::SetRacerArrestFlag(int racer, bool value) {
    if (IsValidRacer(racer)) mRacers[racer].mArrested = value;
}
void Race::SetRacerRetired(int racer, bool value) {
    if (IsValidRacer(racer)) mRacers[racer].mRetired = value;
}
bool Race::IsRacerRetired(int racer) const { return IsValidRacer(racer) && mRacers[racer].mRetired; }
int Race::GetPlace(int racer) const { return IsValidRacer(racer) ? mPlaces[racer] : kNoPlace; }
int Race::GetAwardPlace(int racer) const { return IsValidRacer(racer) ? mAwardPlaces[racer] : kNoPlace; }

bool Race::IsEventTreeMode(const GameRules* rules) { return rules && rules->IsEventTreeMode(); }

bool Race::CanScoreEvents() const {
    GameRules* rules = GetGameRules();
    // Two-player games and game mode 5 never score events, whatever ScoresEvents would answer.
    if (rules && rules->IsTwoPlayer()) return false;
    if (mGameMode == 5) return false;
    return ScoresEvents();
}

bool Race::UseRacerSupport(int racer, int kind) { return IsValidRacer(racer) && mRacers[racer].UseSupport(kind); }
void Race::ReturnRacerSupport(int racer, int kind) {
    if (IsValidRacer(racer)) mRacers[racer].ReturnSupport(kind);
}

int Race::LastLapIndex() const {
    // Turns the lap count into a table index that is always in range: 3 laps give 2, one lap or
    // fewer give 0, and a count above kRaceMaxLaps gives the last slot.
    const int laps = GetRaceLaps();
    if (laps <= 1) return 0;
    return laps > kRaceMaxLaps ? kRaceMaxLaps - 1 : laps - 1;
}
int Race::HumanPlayers() const { return GetGameSetting(kSettingHumanPlayers); }
int Race::AIRacers() const { return GetGameSetting(kSettingAIRacers); }
int Race::Difficulty() const {
    const int d = GetGameSetting(kSettingDifficulty);
    return d < 0 ? 0 : (d > 2 ? 2 : d);
}
bool Race::IsReplaying() const {
    GameRules* rules = GetGameRules();
    return rules && rules->mReplayPlayback;
}

int Race::GetRaceTime() const { return RaceTicks; }

int Race::CountRacers() const {
    int humans = 0;
    if (GameRules* rules = GetGameRules()) {
        for (int p = 0; p < 2; ++p) {
            const int slot = rules->mPlayerCarSlot[p];
            if (!IsValidRacer(slot)) continue;
            const RaceEntry* grid = rules->GetRaceEntry(slot);
            // Either the racer entry or the grid entry may say who is human and who is a cop, so
            // the count also works when just one of them is filled in. Player cops are not racers
            // and are left out.
            const bool human = mRacers[slot].IsHuman() || (grid && grid->mHuman);
            const bool cop = mRacers[slot].IsCop() || (grid && grid->mCop);
            if (human && !cop) ++humans;
        }
    }
    return humans + AIRacers();
}

int Race::CountRacersNotRetired() const {
    // Goes by occupied slots, unlike CountRacers, which relies on the player slots and the AI
    // setting. Arrested and knocked-out racers still count here.
    int n = 0;
    for (const RacerEntry& e : mRacers)
        if (e.mCarSlot >= 0 && !e.IsCop() && !e.mRetired) ++n;
    return n;
}

bool Race::IsHumanStillRacing(bool skipRemote) const {
    GameRules* rules = GetGameRules();
    const int last = LastLapIndex();
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        const RacerEntry& e = mRacers[r];
        // Player cops are passed over, as just kRacerKindPlayer counts. Arrested and retired
        // players are done even though they have no order for the last lap.
        if (e.mKind != kRacerKindPlayer || e.mArrested || e.mRetired) continue;
        if (skipRemote && rules) {
            const RaceEntry* grid = rules->GetRaceEntry(r);
            if (grid && grid->mRemote) continue;
        }
        // An order in the final lap's slot means that lap was completed; -1 means this player is
        // still on the way.
        if (e.mLapOrders[last] == -1) return true;
    }
    return false;
}

bool Race::IsLastToCompleteLap(int racer, int lap) const {
    if (!IsValidRacer(racer) || lap < 0 || lap >= kRaceMaxLaps) return false;
    int nonCops = 0;
    for (const RacerEntry& e : mRacers)
        if (e.mCarSlot >= 0 && !e.IsCop()) ++nonCops;
    // Crossing orders start at 0, so among four non-cops the last one over the line has order 3.
    return mRacers[racer].mLapOrders[lap] == nonCops - 1;
}

bool Race::CanRacerContinue(int racer) const {
    if (!IsValidRacer(racer)) return false;
    const RacerEntry& e = mRacers[racer];
    if (e.mArrested || e.mOutTime != -1 || e.IsKnockedOut() || e.mRetired) return false;
    // In a 3-lap race a racer with last lap index 1 may go on (2 < 3); after the third lap the
    // index is 2 and the test fails.
    return e.mLastLapIndex + 1 < GetRaceLaps();
}

bool Race::IsRacerOnLastLap(int racer) const {
    if (!IsValidRacer(racer)) return false;
    const int laps = GetRaceLaps();
    // In a 3-lap race this turns true after two completed laps, and it stays true once the racer
    // has finished.
    return laps == 1 || mRacers[racer].mLapsCompleted >= laps - 1;
}

// ---------------------------------------------------------------- Race: reports

void Race::OnLineCrossed(int racer, int lap, int time) {
    if (!IsValidRacer(racer)) return;
    const int lastLap = GetRaceLaps();
    if (!IsCurrentTrackLoop()) {
        // A track that is not a loop has a single lap, so the reported number is ignored.
        lap = 1;
    } else {
        // Laps beyond the tables are refused before anything is recorded.
        if (lap < 1 || lap > kRaceMaxLaps) return;
        if (lap >= 99) ScheduleFinish(4);
    }
    // Laps are reported from 1, the tables start at 0.
    const int i = lap - 1;
    RacerEntry& e = mRacers[racer];
    // A second report of the same lap is dropped. Otherwise it would take another crossing order
    // and overwrite the first time.
    if (e.mLapOrders[i] != -1) return;

    const int order = ++mLapCompletionCount[i];
    e.RecordLap(i, order, time);
    mLapCrossingOrder[i][racer] = order;

    GameRules* rules = GetGameRules();
    const bool twoPlayer = rules && rules->IsTwoPlayer();
    // Lap lead points go to the first car over the line, and only against AI racers in a
    // one-player race that scores events.
    if (order == 0 && AIRacers() > 0 && !twoPlayer && mGameMode != 5 && ScoresEvents())
        e.AddStat(kStatLapLead, mScoringTable.LapLeadPoints(Difficulty(), AIRacers(), HumanPlayers()));

    if (e.IsHuman()) {
        const int lapTime = e.GetLapTime(i);
        // 0 means no human lap so far, so the first one is taken as it is.
        if (mBestHumanLap == 0 || lapTime < mBestHumanLap) mBestHumanLap = lapTime;
    }
    // The racer is finished before the race as a whole is looked at, so IsRaceOver already sees
    // this crossing in full.
    if (lap == lastLap) FinishRacer(racer);
    if (IsRaceOver()) ScheduleFinish(4);
}

void Race::OnRacerBusted(int cop, int busted, int) {
    if (IsValidRacer(busted)) {
        RacerEntry& e = mRacers[busted];
        e.CountBust();
        // Relies on CountBust having raised the counter just above. With a limit of 2, the third
        // bust arrests the racer.
        if (e.mTimesBusted > BustLimit()) {
            // Has to be set before IsHumanStillRacing is asked, because that check passes over
            // arrested players. Without it the last player's arrest would not end the race.
            e.mArrested = true;
            if (e.IsHuman()) FinishRacer(busted);
            // With a single human the end is due at once; otherwise the race runs on for three
            // more seconds.
            if (!IsHumanStillRacing(false)) ScheduleFinish(HumanPlayers() == 1 ? 0 : 3);
        }
        e.mSupportsSinceBust = 0;
    }
    // The two sides are handled separately, so a bust still counts for one of them when the other
    // index is not a valid racer.
    if (IsValidRacer(cop)) {
        mRacers[cop].CountBustMade();
        mRacers[cop].mSupportsSinceBust = 0;
    }
}

void Race::OnRacerEvent(int, int perp, int level) {
    if (!IsValidRacer(perp)) return;
    RacerEntry& e = mRacers[perp];
    // The escape is counted even when events do not score, as SortFinishers ranks by it; only the
    // points depend on CanScoreEvents.
    ++e.mEscapes;
    if (CanScoreEvents()) e.AddStat(kStatEscapes, mScoringTable.EscapePoints(level, Difficulty()));
    e.mSupportsSinceBust = 0;
}

// ---------------------------------------------------------------- Race: the end

void Race::RecordSpeeds(int racer) {
    // The index is used unchecked further down, so callers must pass a valid racer, as FinishRacer
    // and RecordAllSpeeds do. An empty slot keeps its earlier speeds.
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    QVVehicle* car = cars ? cars->GetCarInSlot(racer) : nullptr;
    if (!car) return;
    float top = car->GetTopSpeed();
    // Takes a random 0 to just under 15 percent off the top speed of non-human racers: 200 ends up
    // between 170 and 200. Each call draws anew, so a later recording can differ from an earlier
    // one.
    if (!IsRacerHuman(racer)) top *= 1.0f - float(MATH_random() & 0xFFFF) / 65536.0f * 0.15f;
    mRacers[racer].SetSpeeds(car->GetAverageSpeed(), top);
}

void Race::RecordAllSpeeds() {
    for (int r = 0; r < kRaceMaxRacers; ++r) RecordSpeeds(r);
}

void Race::FinishRacer(int racer) {
    if (!IsValidRacer(racer)) return;
    // May be null, so every use below is guarded and the entry itself is still updated.
    AI::Entity* entity = FindEntity(racer);
    if (entity)
        if (AI::RaceCar* raceCar = entity->AsRaceCar()) raceCar->mFinished = true;
    RecordSpeeds(racer);
    RacerEntry& e = mRacers[racer];
    // Without an AI entity the racer's own kind decides.
    const int kind = entity ? entity->GetType() : e.mKind;
    AI::Car* car = entity ? entity->AsCar() : nullptr;
    if (kind == kRacerKindPlayer || kind == kRacerKindPlayerCop) {
        if (car) car->SetResetPending(true);
        e.mFinishClock = GetRaceTime();
    } else if (kind == kRacerKindCop) {
        // Cops get no finish clock, so GetRacerTime goes on returning the running race time for
        // them.
        if (entity)
            if (AI::CopCar* c = entity->AsCopCar()) c->mFinished = true;
    } else {
        // Other racers pull over with the largest possible duration, and their clock is stopped at
        // the current race time.
        if (car) car->StartPullingOver(INT32_MAX);
        e.mFinishClock = GetRaceTime();
    }
}

void Race::Tick() {
    // The -1 test is needed because any tick would count as past -1. Using >= still catches the
    // end if the exact tick was missed.
    if (mScheduledEndTick != -1 && SimTick >= mScheduledEndTick) EndRace();
}

void Race::ScheduleFinish(int seconds) {
    // The first schedule wins; a later request can neither bring the end forward nor push it back.
    if (mScheduledEndTick != -1) return;
    // 60 ticks make a second, so a delay of 4 ends the race 240 ticks from now and a delay of 0 at
    // the next Tick.
    mScheduledEndTick = SimTick + seconds * 60;
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        const int kind = mRacers[r].mKind;
        // Players and cops are finished right away. Entries of other kinds are left alone and can
        // go on until the race ends.
        if (kind == kRacerKindPlayer || kind == kRacerKindPlayerCop || kind == kRacerKindCop) FinishRacer(r);
    }
    if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) ai->GetPursuitDirector()->ClearPursuitStatus();
}

// With this answer a line crossing below lap 99 does not schedule the finish. That is left to an
// arrest with no human still racing or to a direct call to EndRace.
bool Race::IsRaceOver() { return false; }

void Race::EndRace() {
    // A call made too early only schedules the end, and Tick comes back here when it is due. If an
    // end is already scheduled, that tick stands.
    if (mScheduledEndTick == -1 || SimTick < mScheduledEndTick) {
        ScheduleFinish(0);
        return;
    }
    RecordAllSpeeds();
    // A replay leaves here, before the results are built, so watching one does not replace the
    // RaceManager's clone.
    if (IsReplaying()) {
        mRaceEnded = true;
        RequestFlow(kFlowReplayEnded);
        return;
    }
    // The end tick stays set, so Tick keeps calling this after the end. The flag makes sure the
    // results are handed over once.
    if (mRaceEnded) return;
    mRaceEnded = true;
    // Set before the hand-over below, so the finish time is in place when the RaceManager takes
    // the race. FinishResults then runs on the manager's clone and not on this object.
    mFinishClock = GetRaceTime();
    if (RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER)) {
        races->ReplaceClone(this);
        if (Race* clone = races->GetClone()) clone->FinishResults();
    }
    RequestFlow(mRaceType == 6 ? kFlowCopVsPerpResults : kFlowResults);
}

// Returns a new heap object that the caller has to release.
Race* Race::Clone() const { return new ("clonedRaceObject", CLASS_LEVEL | int32_t(MEMF_HIGHEND)) Race(*this); }

// ---------------------------------------------------------------- Race: standings

int Race::ComputeRacerPosition(int racer) const {
    // For a racer still running, the result is the number of cars ahead, so the leader gets 0. 66
    // means that no position can be given: a bad index or no race car in the slot.
    if (!IsValidRacer(racer)) return 66;
    const RacerEntry& self = mRacers[racer];
    if (self.IsKnockedOut()) return CountRacers() - self.mKnockOutOrder + 1;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* entity = ai ? ai->FindRaceCarByCarIndex(racer) : nullptr;
    AI::RaceCar* raceCar = entity ? entity->AsRaceCar() : nullptr;
    if (!raceCar) return 66;
    const float progress = raceCar->GetRaceProgress();
    int ahead = 0;
    AI::Entity::List::Iterator it(ai->GetEntityList());
    for (AI::Entity* e = it.First(); e; e = it.Next()) {
        AI::RaceCar* other = e->AsRaceCar();
        AI::Car* car = e->AsCar();
        if (!other || !car || e == entity) continue;
        const int slot = car->GetCarIndex();
        if (IsValidRacer(slot)) {
            const RacerEntry& o = mRacers[slot];
            // Racers who are out may still have a car on the track with more progress, but they
            // must not hold a place ahead of those still racing.
            if (o.IsKnockedOut() || o.mArrested || o.mOutTime != -1 || o.mRetired) continue;
        }
        // Strictly greater, so cars with equal progress do not count as ahead of each other.
        if (other->GetRaceProgress() > progress) ++ahead;
    }
    return ahead;
}

int Race::GetRacerPlace(int racer) const {
    if (!IsValidRacer(racer)) return 0;
    const RacerEntry& e = mRacers[racer];
    // While the racer can go on, the place follows the live position, with 1 added so that
    // counting starts at 1.
    if (e.mFinishClock == -1 && CanRacerContinue(racer)) return 1 + ComputeRacerPosition(racer);
    // In race type 1 the first racer knocked out comes last: with four racers, knock-out order 1
    // gives 4 - 1 + 1 = 4.
    if (mRaceType == 1 && e.IsKnockedOut()) return AIRacers() + HumanPlayers() - e.mKnockOutOrder + 1;
    if (e.mLastLapIndex < 0) return 0;
    // Otherwise the place is frozen at the crossing order of the last completed lap. The line
    // above returns 0, no place, when no lap was completed.
    return e.mLapOrders[e.mLastLapIndex] + 1;
}

int Race::GetRacerTime(int racer) const {
    if (!IsValidRacer(racer)) return 0;
    const RacerEntry& e = mRacers[racer];
    return e.mFinishClock != -1 ? e.mFinishClock : GetRaceTime();
}

int Race::GetRacerTimeLeft(int racer) const {
    if (!IsValidRacer(racer)) return 0;
    if (mRacers[racer].mFinishClock != -1) return 0;
    // Not clamped, so the result turns negative once the race time passes the limit.
    return GetGameSetting(kSettingTimeLimit) - GetRaceTime();
}

int Race::GetRacerLapTime(int racer) const {
    if (!IsValidRacer(racer)) return 0;
    const RacerEntry& e = mRacers[racer];
    const int last = e.mLastLapIndex;
    // While racing, this is the time since the last crossing: a lap ended at 3600 and a clock of
    // 4000 give 400. Before the first crossing it is the whole race time.
    if (e.mFinishClock == -1) return last < 0 ? GetRaceTime() : GetRaceTime() - e.mLapEndTimes[last];
    // With one completed lap or none, the finish clock already covers the whole drive.
    if (last <= 0) return e.mFinishClock;
    return e.GetLapTime(last);
}

// Returns how many criteria slots were looked at until one put p ahead of q, so a smaller number
// is a stronger reason. Padding slots count too. It only tests for p being better, so a full
// comparison also needs the call with p and q swapped. Both indexes must be valid.
int Race::Better(int p, int q) const {
    const RacerEntry& a = mRacers[p];
    const RacerEntry& b = mRacers[q];
    const int last = LastLapIndex();
    int count = 0;
    for (int i = kRaceCriteria - 1; i >= 0; --i) {
        ++count;
        bool better = false;
        switch (mCriteria[i]) {
        case kRankTotalTime: {
            const int ta = a.mLapEndTimes[last], tb = b.mLapEndTimes[last];
            // -1 means the last lap was not completed, so a racer with a time beats one without.
            // Two racers without a time are left to the next criterion.
            if (ta != -1 && tb == -1) better = true;
            else if (ta != -1 && tb != -1) {
                const int c = CompareHundredths(ta, tb);
                if (c < 0) better = true;
                else if (c == 0) {
                    GameRules* rules = GetGameRules();
                    const RaceEntry* grid = rules ? rules->GetRaceEntry(p) : nullptr;
                    // On equal times a human in p's slot wins. Two humans with equal times each
                    // count as better than the other, so this criterion does not separate them.
                    better = grid && grid->mHuman;
                }
            }
            break;
        }
        case kRankLastLapOrder: {
            const int oa = a.mLapOrders[last], ob = b.mLapOrders[last];
            better = (oa != -1 && ob == -1) || (oa != -1 && ob != -1 && oa < ob);
            break;
        }
        case kRankKnockOut:
            // Still being in beats being knocked out, and among those knocked out the later one,
            // with the higher order, is better.
            better = (!a.IsKnockedOut() && b.IsKnockedOut()) ||
                     (a.IsKnockedOut() && b.IsKnockedOut() && a.mKnockOutOrder > b.mKnockOutOrder);
            break;
        case kRankOutTime:
            // Same idea with time: never having gone out is best, then whoever lasted longest.
            better = (a.mOutTime == -1 && b.mOutTime != -1) ||
                     (a.mOutTime != -1 && b.mOutTime != -1 && a.mOutTime > b.mOutTime);
            break;
        case kRankBustsMade:
            better = a.mBustsMade < b.mBustsMade;
            break;
        case kRankBestLap:
            better = (a.mBestLap != -1 && b.mBestLap == -1) ||
                     (a.mBestLap != -1 && b.mBestLap != -1 && a.mBestLap < b.mBestLap);
            break;
        case kRankArrested:
            better = b.mArrested && !a.mArrested;
            break;
        case kRankRetired:
            better = b.mRetired && !a.mRetired;
            break;
        case kRankLaps:
            // A racer without a completed lap has index -1 and so falls behind one who has
            // completed a lap.
            better = a.mLastLapIndex > b.mLastLapIndex;
            break;
        default:
            break;
        }
        if (better) return count;
    }
    // No criterion favours p. The value has to stay above kRaceCriteria, or it would look like a
    // real reason.
    return 20;
}

void Race::SortByPosition(int* indexes, int& count) const {
    // The caller's array must have room for kRaceMaxRacers indexes. Cops and empty slots are left
    // out, and the stable sort keeps tied racers in slot order.
    count = 0;
    for (int r = 0; r < kRaceMaxRacers; ++r)
        if (mRacers[r].mCarSlot >= 0 && !mRacers[r].IsCop()) indexes[count++] = r;
    std::stable_sort(indexes, indexes + count, [this](int p, int q) { return RanksBefore(p, q); });
}

void Race::SortFinishers(int* indexes, int& count) const {
    count = 0;
    for (int r = 0; r < kRaceMaxRacers; ++r)
        if (mRacers[r].IsHuman()) indexes[count++] = r;
    std::stable_sort(indexes, indexes + count, [this](int p, int q) {
        // Busts made and escapes are added, so players on either side share one list: a cop with 3
        // busts ranks ahead of a racer with 2 escapes.
        return mRacers[p].mBustsMade + mRacers[p].mEscapes > mRacers[q].mBustsMade + mRacers[q].mEscapes;
    });
}

void Race::SortStandings(int* indexes, int& count) const {
    // These race types rank humans by busts and escapes; the others rank every non-cop by the
    // criteria. The returned count therefore depends on the race type.
    if (mRaceType == 4 || mRaceType == 6 || mRaceType == 10) SortFinishers(indexes, count);
    else SortByPosition(indexes, count);
}
