/*
 * Implements the rules of the race types as overrides on Race, and the factory that picks the
 * class from race type and game mode. Lap races end when no human is still racing, while most
 * timed ones ask for the finish once the time limit has passed. Reports of line crossings and
 * busts update the racer entries, and the handlers then decide whether to call ScheduleFinish.
 * Per-class state such as the knock-out count or the match rounds lives beside the shared racer
 * table and has to be reset together with it. Each class clones itself with its own type, so that
 * the copy keeps its overrides.
 */
#include "Source/Core/Game/RaceModes.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/World/Track/TrackManager.h"
#include "nixa/memory.h"

namespace {

// Clones live at the top of the level class.
int32_t kCloneClass() { return CLASS_LEVEL | int32_t(MEMF_HIGHEND); }

// T comes from the static type of *this in the calling Clone, so each class needs its own
// override. A class that inherited Clone would be copied as its base and lose its own fields and
// rules.
template <typename T>
Race* CloneAs(const T& race, const char* tag) {
    return new (tag, kCloneClass()) T(race);
}

// Result columns of the races that show a time and the two speeds.
const int kTimeColumns[] = {kColumnTime, kColumnTopSpeed, kColumnAverageSpeed};

constexpr int kLongestTimeLimit = 5184000;  // 24 hours
constexpr int kDefaultTimeLimit = 10800;    // 3 minutes

}  // namespace

// ---------------------------------------------------------------- LapRace

LapRace::LapRace(int gameMode, int raceType) : Race(gameMode, raceType) {}

// The lap tables end at lap 100 and a crossing of lap 99 or later already
// schedules the end, so only the players decide.
bool LapRace::IsRaceOver() { return !IsHumanStillRacing(false); }

Race* LapRace::Clone() const { return CloneAs(*this, "clonedQuotaObject2"); }

// ---------------------------------------------------------------- type 0

void LapRaceType0::OnRacerBusted(int, int busted, int) {
    if (!IsValidRacer(busted)) return;
    RacerEntry& e = mRacers[busted];
    // One bust puts the racer out. FinishRacer is called here for humans only, and it has to come
    // before the IsRaceOver test along with the flag. With one human the finish is scheduled
    // without delay, otherwise after 3 seconds.
    e.mArrested = true;
    e.CountBust();
    e.mSupportsSinceBust = 0;
    if (e.IsHuman()) FinishRacer(busted);
    if (IsRaceOver()) ScheduleFinish(HumanPlayers() == 1 ? 0 : 3);
}

Race* LapRaceType0::Clone() const { return CloneAs(*this, "clonedQuotaObjecta"); }

// ---------------------------------------------------------------- type 1, lap knockout

LapRaceType1::LapRaceType1(int gameMode, int raceType) : LapRace(gameMode, raceType) { LapRaceType1::ResetRacers(); }

void LapRaceType1::ResetRankingCriteria() {
    SetRankingCriteria({kRankLaps, kRankTotalTime, kRankKnockOut, kRankArrested, kRankRetired});
}

void LapRaceType1::ResetRacers() {
    LapRace::ResetRacers();
    // The count goes back to zero with the racer entries, because CountRacers subtracts it and
    // KnockOutRacer numbers the next racer from it.
    mKnockOutCount = 0;
    mSpare[0] = mSpare[1] = mSpare[2] = 0;
}

int LapRaceType1::CountRacers() const { return HumanPlayers() + AIRacers() - mKnockOutCount; }

int LapRaceType1::CountRacersNotRetired() const {
    int n = 0;
    // Knocked-out racers stay in this count even when they are flagged retired; other retired
    // racers, cops and entries without a car slot are left out.
    for (const RacerEntry& e : mRacers)
        if (e.mCarSlot >= 0 && !e.IsCop() && (!e.mRetired || e.IsKnockedOut())) ++n;
    return n;
}

bool LapRaceType1::IsHumanStillRacing(bool skipRemote) const {
    GameRules* rules = GetGameRules();
    const int last = LastLapIndex();
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        const RacerEntry& e = mRacers[r];
        // Only the player kind is looked at here, so a human cop never keeps the race going. An
        // arrest, a retirement, a knock-out or a set out time each rule the racer out.
        if (e.mKind != kRacerKindPlayer || e.mArrested || e.mRetired || e.IsKnockedOut() || e.mOutTime != -1)
            continue;
        if (skipRemote && rules) {
            const RaceEntry* grid = rules->GetRaceEntry(r);
            if (grid && grid->mRemote) continue;
        }
        // An order of -1 means the racer has not yet completed that lap, here the last one of the
        // race.
        if (e.mLapOrders[last] == -1) return true;
    }
    return false;
}

bool LapRaceType1::IsRaceOver() { return !IsHumanStillRacing(false); }

// A lap of the knockout starts with one racer fewer than the lap before.
bool LapRaceType1::IsLastToCompleteLap(int racer, int lap) const {
    if (!IsValidRacer(racer) || lap < 0 || lap >= kRaceMaxLaps) return false;
    // Orders and the lap index count from 0 here. With 4 racers the last one over the line has
    // order 3 on lap 0 and order 2 on lap 1, as one racer has gone by then.
    return mRacers[racer].mLapOrders[lap] == HumanPlayers() + AIRacers() - lap - 1;
}

void LapRaceType1::KnockOutRacer(int racer) {
    if (!IsValidRacer(racer)) return;
    RacerEntry& e = mRacers[racer];
    if (e.IsKnockedOut()) return;
    // Orders start at 1, since IsKnockedOut tests for a value above 0. The order is set before
    // IsRaceOver is asked below, which relies on it to see that this racer is out, and the early
    // return above keeps a second report from raising the count.
    e.mKnockOutOrder = ++mKnockOutCount;
    FinishRacer(racer);  // an AI racer pulls over
    GameRules* rules = GetGameRules();
    const RaceEntry* grid = rules ? rules->GetRaceEntry(racer) : nullptr;
    // The phrase is played for a human who is not remote, or for any racer when there are two
    // human players.
    if ((e.IsHuman() && !(grid && grid->mRemote)) || HumanPlayers() == 2)
        if (Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH)) speech->PlayLapPhrase(2);
    if (IsRaceOver()) {
        // A bust was already counted by OnRacerBusted, so a racer with none fell behind on laps
        // and gets 3 seconds. After a bust a single player gets no delay.
        const int seconds = e.mTimesBusted == 0 ? 3 : (HumanPlayers() == 1 ? 0 : 3);
        ScheduleFinish(seconds);
        ScheduleFinish(seconds);
    }
}

void LapRaceType1::OnLineCrossed(int racer, int lap, int time) {
    // The base handler runs first because the code below reads the lap orders it records for this
    // crossing.
    LapRace::OnLineCrossed(racer, lap, time);
    if (!IsValidRacer(racer) || lap < 1 || lap > kRaceMaxLaps) return;
    const int total = HumanPlayers() + AIRacers();
    // The second-to-last racer still in to complete lap n knocks out the last.
    if (mRacers[racer].mLapOrders[lap - 1] != total - (lap - 1) - 2) return;
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        const RacerEntry& o = mRacers[r];
        // The racer to go is the first one, by slot, that is still in and has no order for this
        // lap. The break keeps it to one knock-out per crossing.
        if (r == racer || o.mCarSlot < 0 || o.IsCop() || o.IsKnockedOut() || o.mLapOrders[lap - 1] != -1) continue;
        KnockOutRacer(r);
        break;
    }
    // One racer goes per lap, so 4 racers are down to one after lap 3 and the finish follows 4
    // seconds later.
    if (lap == total - 1) ScheduleFinish(4);
}

void LapRaceType1::OnRacerBusted(int, int busted, int) {
    if (!IsValidRacer(busted)) return;
    // The bust is counted before the knock-out because KnockOutRacer chooses the finish delay by
    // mTimesBusted.
    mRacers[busted].CountBust();
    KnockOutRacer(busted);
}

int LapRaceType1::NextDisplayKind(int kind) const { return NextLapRaceColumn(kind, true); }

Race* LapRaceType1::Clone() const { return CloneAs(*this, "clonedQuotaObject6"); }

// ---------------------------------------------------------------- type 2, tournament

TournamentRace::TournamentRace(int gameMode, int raceType) : LapRace(gameMode, raceType) {
    GameRules* rules = GetGameRules();
    mTournament = rules ? rules->GetCurrentEventProgress() : nullptr;
}

void TournamentRace::Setup(bool keepProtos) {
    GameRules* rules = GetGameRules();
    if (!rules) {
        LapRace::Setup(keepProtos);
        return;
    }
    mTournament = rules->GetCurrentEventProgress();
    EventProgress* ep = mTournament;
    // The snapshot is taken before anything below changes the record, so that LevelDeInit can put
    // the values back when the race is left before its end.
    ep->SaveValuesToSnapshot();
    // A tournament under way dictates the set-up: its stored player counts, classes and levels
    // overwrite the current settings. A fresh one works the other way round and stores what the
    // settings and the grid set-up gave.
    if (ep->IsInProgress()) {
        const int humans = ep->GetHumanPlayers();
        rules->SetSetting(kSettingHumanPlayers, humans);
        rules->mPlayerCarSlot[0] = 0;
        // A slot of -1 stands for no second player.
        rules->mPlayerCarSlot[1] = humans > 1 ? 1 : -1;
        rules->SetSetting(kSettingAIRacers, ep->GetAIRacers());
        rules->mAICops = ep->GetAICops();
        rules->mTrafficEntries = ep->GetTrafficEntries();
        rules->SetSetting(kSettingOpponentClass, ep->GetOpponentClass());
        rules->SetSetting(kSettingDifficulty, ep->GetDifficulty());
        rules->SetSetting(kSettingTrafficLevel, ep->GetTrafficLevel());
        for (int i = 0; i < kGridEntries; ++i) {
            RaceEntry* grid = rules->GetRaceEntry(i);
            // Human entries keep what the rules hold; the other ones are loaded from the record,
            // so the same opponents come back in each race.
            if (!grid->mHuman) ep->GetGridEntry(i, grid);
        }
        // The protos are kept whatever the caller asked for, since the entries have just been
        // loaded from the record. The entries are stored again afterwards in case the set-up
        // changed them.
        LapRace::Setup(true);
        for (int i = 0; i < kGridEntries; ++i) ep->SetGridEntry(i, *rules->GetRaceEntry(i));
        if (ep->GetRacesRun() >= 1) {
            // The leaders of the standings start at the front.
            int order[kGridEntries];
            int n = 0;
            for (int i = 0; i < kGridEntries; ++i) {
                const RaceEntry* grid = rules->GetRaceEntry(i);
                if (!grid->mHuman && !grid->mRemote) order[n++] = i;
            }
            // The sort is stable, so racers level in the standings keep their slot order. The best
            // one then gets start position 7, the second 6 and so on.
            std::stable_sort(order, order + n, [ep](int a, int b) { return TournamentStandingBefore(*ep, a, b); });
            for (int k = 0; k < n; ++k) rules->GetRaceEntry(order[k])->mStartPosition = 7 - k;
        }
    } else if (!ep->IsComplete()) {
        ep->Start();
        for (int i = 0; i < kGridEntries; ++i) {
            RaceEntry* grid = rules->GetRaceEntry(i);
            // Cop and traffic marks left in the grid are cleared before the set-up fills it, and
            // the result is stored in the record only afterwards.
            grid->mCop = 0;
            grid->mTraffic = 0;
        }
        LapRace::Setup(keepProtos);
        ep->SetRaceCount(rules->GetSetting(kSettingRaceCount));
        ep->SetHumanPlayers(rules->GetSetting(kSettingHumanPlayers));
        ep->SetAICops(rules->mAICops);
        ep->SetAIRacers(rules->GetSetting(kSettingAIRacers));
        ep->SetTrafficEntries(rules->mTrafficEntries);
        ep->SetOpponentClass(rules->GetSetting(kSettingOpponentClass));
        ep->SetDifficulty(rules->GetSetting(kSettingDifficulty));
        ep->SetTrafficLevel(rules->GetSetting(kSettingTrafficLevel));
        for (int i = 0; i < kGridEntries; ++i) ep->SetGridEntry(i, *rules->GetRaceEntry(i));
    }
    if (!ep->IsComplete()) {
        // The number of races run serves as the 0-based index of the next race: after two races,
        // race 2 is set up. Both branches above come through here, while a completed tournament
        // leaves the track settings alone.
        const int race = ep->GetRacesRun();
        int32_t setup[7];
        ep->GetRaceSetup(race, setup);
        // The seven values go to consecutive setting numbers from kSettingTrack on, so those
        // settings must stay together and in the order of the setup array.
        for (int n = 0; n < 7; ++n) rules->SetSetting(kSettingTrack + n, setup[n]);
        if (TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER))
            tracks->SelectTrack(ep->GetRaceTrack(race));
    }
}

void TournamentRace::LevelDeInit() {
    // A race that did end keeps its changes to the record; one left early is undone from the
    // snapshot taken in Setup.
    if (!mRaceEnded && mTournament) mTournament->RestoreValuesFromSnapshot();
}

void TournamentRace::OnRacerBusted(int cop, int busted, int duration) {
    // The arrested flag is read before the base handler gets the report, so a racer is marked out
    // on its first bust only. Replays must not touch the tournament record.
    if (IsValidRacer(busted) && !mRacers[busted].mArrested && !IsReplaying() && mTournament)
        mTournament->MarkRacerOut(busted);
    LapRace::OnRacerBusted(cop, busted, duration);
}

Race* TournamentRace::Clone() const { return CloneAs(*this, "clonedQuotaObjectd"); }

// ---------------------------------------------------------------- type 3, time trial

TimeTrialRace::TimeTrialRace(int gameMode, int raceType) : LapRace(gameMode, raceType) {}

void TimeTrialRace::ResetRacers() {
    LapRace::ResetRacers();
    mClockStart = 0;
}

// A start of 0 means the clock is not running, and the time reads 0. With a start at tick 300,
// tick 900 gives 600, which is 10 seconds.
int TimeTrialRace::GetRaceTime() const { return mClockStart ? RaceTicks - mClockStart : 0; }

void TimeTrialRace::OnLineCrossed(int racer, int lap, int time) {
    // The first crossing by any racer starts the clock, and later ones leave it alone. It is set
    // before the base handler runs, so that GetRaceTime already counts from this crossing.
    if (mClockStart == 0) mClockStart = RaceTicks;
    LapRace::OnLineCrossed(racer, lap, time);
}

int TimeTrialRace::NextDisplayKind(int kind) const {
    // The best lap column is asked for only from three laps up.
    return NextLapRaceColumn(kind, GetRaceLaps() >= 3);
}

Race* TimeTrialRace::Clone() const { return CloneAs(*this, "clonedTimeTrialObject"); }

// ---------------------------------------------------------------- type 5, free run

LapRaceType5::LapRaceType5(int gameMode, int raceType) : LapRace(gameMode, raceType) { mScoring = false; }

Race* LapRaceType5::Clone() const { return CloneAs(*this, "clonedQuotaObject4"); }

// ---------------------------------------------------------------- type 7

bool LapRaceType7::IsRaceOver() {
    // The comparison is strict: a race time equal to the limit still leaves the race open. Either
    // condition alone ends it.
    return LapRace::IsRaceOver() || GetGameSetting(kSettingTimeLimit) < GetRaceTime();
}

void LapRaceType7::OnLineCrossed(int racer, int lap, int time) {
    LapRace::OnLineCrossed(racer, lap, time);
    // Refused laps stay refused.
    if (IsValidRacer(racer) && lap >= 1 && lap <= kRaceMaxLaps) FinishRacer(racer);
}

int LapRaceType7::GetRacerTimeLeft(int racer) const {
    if (!IsValidRacer(racer)) return 0;
    GameRules* rules = GetGameRules();
    EventGoal goal{};
    if (rules) rules->GetRaceSetupBlock(&goal, nullptr);
    // The event goal's race time (its easiest level) in seconds; without one
    // the race's own time limit.
    const int seconds = goal.mThresholds[kGoalRaceTime][0];
    // The goal is in seconds and the setting in ticks, so only the goal is multiplied: 90 seconds
    // become 5400 ticks.
    const int limit = seconds == -1 ? GetGameSetting(kSettingTimeLimit) : seconds * 60;
    const int finish = mRacers[racer].mFinishClock;
    // Once the racer has finished, its time left stands still: a limit of 5400 and a finish at
    // 5000 give 400. The result goes below 0 when the limit is passed.
    return limit - (finish != -1 ? finish : GetRaceTime());
}

int LapRaceType7::NextDisplayKind(int kind) const { return NextResultColumn(kTimeColumns, kind); }

Race* LapRaceType7::Clone() const { return CloneAs(*this, "clonedQuotaObject7"); }

// ---------------------------------------------------------------- timed races

TimedRace::TimedRace(int gameMode, int raceType) : Race(gameMode, raceType) {}

// The slot is used unchecked, so callers test it with IsValidRacer first. The bust itself is
// counted even when events do not score; only the points depend on CanScoreEvents.
void TimedRace::CreditCopBust(int cop) {
    RacerEntry& e = mRacers[cop];
    e.CountBustMade();
    if (CanScoreEvents()) e.AddStat(kStatBusts, mScoringTable.BustPoints(Difficulty()));
    e.mSupportsSinceBust = 0;
}

bool TimedRace::TimeLimitPassed() const { return GetGameSetting(kSettingTimeLimit) < GetRaceTime(); }

void TimedRace::Tick() {
    Race::Tick();
    // The request is made again on each tick after the limit, not just once.
    if (TimeLimitPassed()) ScheduleFinish(4);
}

void TimedRace::Setup(bool keepProtos) {
    Race::Setup(keepProtos);
    GameRules* rules = GetGameRules();
    if (!rules) return;
    const int limit = rules->GetSetting(kSettingTimeLimit);
    // The check comes after the base set-up so that it sees the final setting. A negative limit or
    // one above 24 hours becomes 3 minutes, while 0 is kept.
    if (limit < 0 || limit > kLongestTimeLimit) rules->SetSetting(kSettingTimeLimit, kDefaultTimeLimit);
}

Race* TimedRace::Clone() const { return CloneAs(*this, "clonedQuotaObjectb"); }

// ---------------------------------------------------------------- types 4 and 10

void TimedRaceType4::Tick() {
    TimedRace::Tick();
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        RacerEntry& e = mRacers[r];
        // An end tick of 0 means no pause is running, so an arrested flag set for another reason
        // is not cleared here.
        if (e.IsHuman() && mArrestCoolDownEnds[r] > 0 && SimTick >= mArrestCoolDownEnds[r]) {
            e.mArrested = false;
            mArrestCoolDownEnds[r] = 0;
        }
    }
}

void TimedRaceType4::OnRacerBusted(int cop, int, int) {
    if (!IsValidRacer(cop)) return;
    CreditCopBust(cop);
    RacerEntry& e = mRacers[cop];
    if (e.IsHuman()) {
        // A short pause before the cop may bust again.
        e.mArrested = true;
        // 240 ticks are 4 seconds: a bust at tick 1000 is cleared by Tick at 1240. AI cops are
        // credited too but get no pause.
        mArrestCoolDownEnds[cop] = SimTick + 240;
    }
}

int TimedRaceType4::NextDisplayKind(int kind) const {
    static const int kColumns[] = {kColumnBustsMade, kColumnTopSpeed, kColumnAverageSpeed};
    return NextResultColumn(kColumns, kind);
}

Race* TimedRaceType4::Clone() const { return CloneAs(*this, "clonedQuotaObject9"); }

// ---------------------------------------------------------------- type 6, cop versus perp

TimedRaceType6::TimedRaceType6(int gameMode, int raceType) : TimedRace(gameMode, raceType) {
    ResetMatch();
    mScoring = false;
}

// Starts a whole match, not a round. The restart between rounds in Tick does not call it, so the
// scores and the rounds left carry over from round to round.
void TimedRaceType6::ResetMatch() {
    mRoundsLeft = GetGameSetting(kSettingRaceCount);
    mRoundEndTick = -1;
    mRoundOverSignalled = false;
    mTickSeen = false;
    mRoundActive = false;
    memset(mScores, 0, sizeof mScores);
}

// Player 1 drives the cop, player 2 the perp.
int TimedRaceType6::PlayerSlot(int player) const {
    GameRules* rules = GetGameRules();
    // The slot can be -1 when there is no second player, so callers check it before indexing.
    return rules ? rules->mPlayerCarSlot[player] : player;
}

void TimedRaceType6::DecideRound() {
    // Callers take the finished round off mRoundsLeft first, so it holds the rounds still to come.
    const int s1 = IsValidRacer(PlayerSlot(0)) ? mScores[PlayerSlot(0)] : 0;
    const int s2 = IsValidRacer(PlayerSlot(1)) ? mScores[PlayerSlot(1)] : 0;
    // The match is decided when the lead is at least the rounds left. In a match of 5, a score of
    // 3 to 0 with 2 left decides it, and no new round is set up; 2 to 1 with 2 left does not.
    if (mRoundsLeft > 0 && (s1 >= s2 + mRoundsLeft || s2 >= s1 + mRoundsLeft)) {
        mRoundActive = true;
        return;
    }
    // A new round: its end is signalled once, afresh.
    mRoundEndTick = SimTick + 240;
    mRoundActive = true;
    mRoundOverSignalled = false;
    mTickSeen = false;
}

void TimedRaceType6::OnRacerBusted(int cop, int busted, int) {
    // The arrested flag marks the round as settled for this racer, so repeated reports of the same
    // bust count once.
    if (IsReplaying() || !IsValidRacer(busted) || mRacers[busted].mArrested) return;
    // The bust is the reporting cop's, an AI cop's too; a report without a
    // cop is player 1's, the match's cop.
    if (!IsValidRacer(cop)) cop = PlayerSlot(0);
    mRacers[busted].CountBust();
    mRacers[busted].mArrested = true;
    if (IsValidRacer(cop)) {
        mRacers[cop].CountBustMade();
        ++mScores[cop];
    }
    --mRoundsLeft;
    DecideRound();
}

void TimedRaceType6::OnRacerEvent(int cop, int perp, int level) {
    if (IsReplaying()) return;
    if (!IsValidRacer(cop)) cop = PlayerSlot(0);
    if (!IsValidRacer(perp)) perp = PlayerSlot(1);
    // An escape marks the cop as arrested further down, which makes this test drop further reports
    // against the same cop.
    if (!IsValidRacer(cop) || !IsValidRacer(perp) || mRacers[cop].mArrested) return;
    RacerEntry& p = mRacers[perp];
    ++p.mEscapes;
    if (CanScoreEvents()) p.AddStat(kStatEscapes, mScoringTable.EscapePoints(level, Difficulty()));
    p.mSupportsSinceBust = 0;
    mRacers[cop].mArrested = true;
    // The round goes to player 2's slot whichever perp was reported, whereas the escape and its
    // points are credited to that perp.
    const int perpPlayer = PlayerSlot(1);
    if (IsValidRacer(perpPlayer)) ++mScores[perpPlayer];
    --mRoundsLeft;
    DecideRound();
}

void TimedRaceType6::Tick() {
    // This Tick does not call the base one, so it has to watch the scheduled end itself. EndRace
    // comes first, while the scores still stand, because ResetMatch clears them.
    if (mScheduledEndTick != -1 && SimTick >= mScheduledEndTick) {
        EndRace();
        ResetMatch();
        return;
    }
    // Nothing more happens until DecideRound has run after a bust or an escape.
    if (!mRoundActive) return;
    const int p1 = PlayerSlot(0), p2 = PlayerSlot(1);
    const int s1 = IsValidRacer(p1) ? mScores[p1] : 0;
    const int s2 = IsValidRacer(p2) ? mScores[p2] : 0;
    if (mRoundsLeft >= 0 && (s1 + mRoundsLeft <= s2 || s2 + mRoundsLeft <= s1)) {
        // The entries' own counts are replaced by the match scores, so that they hold the rounds
        // each player won.
        if (IsValidRacer(p1)) mRacers[p1].mBustsMade = s1;
        if (IsValidRacer(p2)) mRacers[p2].mEscapes = s2;
        ScheduleFinish(4);
        --mRoundsLeft;
    }
    // Four seconds after a round was settled the restart is requested, and the flag keeps the
    // request to one per round.
    if (mRoundEndTick != -1 && SimTick >= mRoundEndTick && !mRoundOverSignalled) {
        mRoundOverSignalled = true;
        RequestFlow(kFlowRestartRace);
        mRoundActive = false;
        return;
    }
    if (mRoundOverSignalled && !mTickSeen) {
        mTickSeen = true;
        mRoundActive = false;
    }
}

int TimedRaceType6::NextDisplayKind(int kind) const {
    static const int kColumns[] = {kColumnWins, kColumnTopSpeed, kColumnAverageSpeed};
    return NextResultColumn(kColumns, kind);
}

Race* TimedRaceType6::Clone() const { return CloneAs(*this, "clonedQuotaObject1"); }

// ---------------------------------------------------------------- type 9

void TimedRaceType9::Tick() { Race::Tick(); }

void TimedRaceType9::OnRacerBusted(int cop, int, int) {
    // A single report ends this race in 4 seconds, even without a valid cop. The time limit does
    // not schedule the finish here, since this class's Tick goes straight to Race::Tick and skips
    // the one in TimedRace.
    if (IsValidRacer(cop)) mRacers[cop].CountBustMade();
    ScheduleFinish(4);
}

int TimedRaceType9::NextDisplayKind(int kind) const { return NextResultColumn(kTimeColumns, kind); }

Race* TimedRaceType9::Clone() const { return CloneAs(*this, "clonedQuotaObject8"); }

// ---------------------------------------------------------------- type 11

void TimedRaceType11::Tick() { TimedRace::Tick(); }

void TimedRaceType11::OnRacerBusted(int cop, int busted, int) {
    // Only humans are counted on either side: a bust by an AI cop still counts against a human
    // racer, and one of an AI racer still counts for a player cop. No finish is scheduled, so the
    // race runs on to the time limit.
    if (IsValidRacer(cop) && mRacers[cop].mKind == kRacerKindPlayerCop) {
        mRacers[cop].CountBustMade();
        mRacers[cop].mSupportsSinceBust = 0;
    }
    if (IsValidRacer(busted) && mRacers[busted].IsHuman()) {
        mRacers[busted].CountBust();
        mRacers[busted].mSupportsSinceBust = 0;
    }
}

Race* TimedRaceType11::Clone() const { return CloneAs(*this, "clonedQuotaObject0"); }

// ---------------------------------------------------------------- type 12

void TimedRaceType12::OnRacerBusted(int, int busted, int) {
    if (!IsValidRacer(busted)) return;
    // Only the busted side is recorded, for AI racers too; the cop gets no credit and the race
    // goes on.
    mRacers[busted].CountBust();
    mRacers[busted].mSupportsSinceBust = 0;
}

Race* TimedRaceType12::Clone() const { return CloneAs(*this, "clonedQuotaObject3"); }

// ---------------------------------------------------------------- type 13

void TimedRaceType13::OnRacerBusted(int cop, int, int) {
    // The mirror image of type 12: the cop is credited, with points when events score, and the
    // busted racer's entry is left alone.
    if (IsValidRacer(cop)) CreditCopBust(cop);
}

Race* TimedRaceType13::Clone() const { return CloneAs(*this, "clonedQuotaObject5"); }

// ---------------------------------------------------------------- the factory

namespace {
template <typename T>
Race* Make(int gameMode, int raceType, const char* tag, int32_t memoryClass) {
    return new (tag, memoryClass) T(gameMode, raceType);
}
}  // namespace

// Type 4 becomes a plain LapRace in modes 4 and 5, and type 6 in modes 2 to 5, while type 10 uses
// the type 4 rules in every mode. Type 8 and unknown numbers fall through to LapRace. The race is
// still given the requested type number, so GetRaceType need not tell which class was made.
Race* CreateRace(int raceType, int gameMode, const char* tag, int32_t memoryClass) {
    const bool eventModes = gameMode == 2 || gameMode == 3;
    const bool modes45 = gameMode == 4 || gameMode == 5;
    switch (raceType) {
    case 0: return Make<LapRaceType0>(gameMode, raceType, tag, memoryClass);
    case 1: return Make<LapRaceType1>(gameMode, raceType, tag, memoryClass);
    case 2: return Make<TournamentRace>(gameMode, raceType, tag, memoryClass);
    case 3: return Make<TimeTrialRace>(gameMode, raceType, tag, memoryClass);
    case 4:
        if (modes45) return Make<LapRace>(gameMode, raceType, tag, memoryClass);
        return Make<TimedRaceType4>(gameMode, raceType, tag, memoryClass);
    case 5: return Make<LapRaceType5>(gameMode, raceType, tag, memoryClass);
    case 6:
        if (eventModes || modes45) return Make<LapRace>(gameMode, raceType, tag, memoryClass);
        return Make<TimedRaceType6>(gameMode, raceType, tag, memoryClass);
    case 7: return Make<LapRaceType7>(gameMode, raceType, tag, memoryClass);
    case 9: return Make<TimedRaceType9>(gameMode, raceType, tag, memoryClass);
    case 10: return Make<TimedRaceType4>(gameMode, raceType, tag, memoryClass);
    case 11: return Make<TimedRaceType11>(gameMode, raceType, tag, memoryClass);
    case 12: return Make<TimedRaceType12>(gameMode, raceType, tag, memoryClass);
    case 13: return Make<TimedRaceType13>(gameMode, raceType, tag, memoryClass);
    default: return Make<LapRace>(gameMode, raceType, tag, memoryClass);
    }
}
