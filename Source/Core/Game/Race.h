// The rules object of one race. The AI, the pursuits and the physics report
// what happened (line crossings, busts, escapes); the race keeps a record per
// car slot, ranks the racers, decides when the race ends and hands the
// results to the front end. Times are simulation ticks (1/60 s); a racer is
// addressed by its car slot 0..23 (its grid entry and physics car).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Source/Core/Memory.h"
#include "Source/Core/Game/RaceResults.h"
#include "gui/GUIStr.h"

class GameRules;
struct EventProgress;
struct EventGoal;
struct RaceEntry;
// The working record of one grid set-up: defined with the grid set-up.
struct RaceCarTable;

constexpr int kRaceMaxLaps = 100;      // entries of the lap tables
constexpr int kRaceSupportKinds = 10;  // call-in supports (road blocks, spike strips ...)
constexpr int kRaceCriteria = 10;

// Entity kinds of the cars, shared with the AI.
enum RacerKind {
    kRacerKindRacer = 0,
    kRacerKindPlayer = 1,
    kRacerKindPlayerCop = 2,
    kRacerKindCop = 3,
    kRacerKindPerp = 5,
};

// Ranking criteria codes (see Race::Better).
enum RankingCriterion {
    kRankTotalTime = 0,
    kRankLastLapOrder = 1,
    kRankKnockOut = 2,
    kRankOutTime = 3,
    kRankBustsMade = 4,
    kRankBestLap = 5,
    kRankArrested = 6,
    kRankRetired = 7,
    kRankLaps = 8,
    kRankNone = 9,
};

class RacerEntry {
public:
    RacerEntry() { Reset(); }
    virtual ~RacerEntry() = default;
    RacerEntry(const RacerEntry&) = default;
    RacerEntry& operator=(const RacerEntry&) = default;

    void Reset();
    int GetStat(int i) const;             // stat total i (0..4), 0 outside
    void AddStat(int i, int points);      // adds to total i and counts one
    void CountBust();                     // times busted + 1; sets the out time past the bust limit
    void CountBustMade() { ++mBustsMade; }
    void SetSpeeds(float average, float top) {
        mAverageSpeed = average;
        mTopSpeed = top;
    }
    bool UseSupport(int kind);            // true when counted (within the GameRules limit)
    void ReturnSupport(int kind);
    int GetSupportCount(int kind) const;  // -1 outside 0..9
    bool IsKnockedOut() const { return mKnockOutOrder > 0; }
    // The race has finished this racer: its finish time is set.
    bool HasFinished() const { return mFinishClock != -1; }
    int GetLapTime(int i) const;          // -1 for a lap index outside the table
    void RecordLap(int lapIndex, int order, int time);
    int GetAverageLapTime() const;
    bool IsHuman() const { return mKind == kRacerKindPlayer || mKind == kRacerKindPlayerCop; }
    bool IsCop() const { return mKind == kRacerKindPlayerCop || mKind == kRacerKindCop; }
    // What the race screens call them: a ticket is a time this racer was
    // busted, an arrest a bust it made.
    int TicketCount() const { return mTimesBusted; }
    int ArrestCount() const { return mBustsMade; }

    int32_t mCarSlot;
    int32_t mBestLap;
    int32_t mLastLapIndex;
    int32_t mLapsCompleted;
    int32_t mAwardLevel;
    int32_t mBustsMade;
    int32_t mTimesBusted;
    int32_t mEscapes;
    float mTopSpeed;
    float mAverageSpeed;
    int32_t mValue1;
    int32_t mValue2;
    int32_t mLapEndTimes[kRaceMaxLaps];
    int32_t mLapOrders[kRaceMaxLaps];
    GUIStr mName;
    int32_t mKnockOutOrder;
    int32_t mOutTime;
    int32_t mSupportUses[kRaceSupportKinds];
    int32_t mSupportsSinceBust;
    int32_t mFinishClock;
    bool mArrested;
    bool mRetired;
    int32_t mKind;
    int32_t mStatTotals[kStatKindCount];
    int32_t mStatCounts[kStatKindCount];
};

class Race : public MemObject {
public:
    Race(int gameMode = 1, int raceType = 0);
    Race(const Race&) = default;
    Race& operator=(const Race&) = default;
    virtual ~Race() = default;

    virtual void Tick();
    virtual void EndRace();
    virtual void ScheduleFinish(int seconds);
    virtual bool IsRaceOver();
    virtual void RecordResults();
    virtual int EvaluateAward(const EventGoal& goal, int racer, bool isCop);
    // Grid set-up (built with the grid set-up).
    virtual void ComputeGridCounts();
    virtual void ResetRankingCriteria();
    virtual bool HasCops() const { return false; }
    virtual int ChooseRacerProto(int racer);
    virtual void ChooseCarsForClass(RaceCarTable& table, int racers, int cops, int carClass);
    virtual int AssignRacerCar(RaceCarTable& table, int racer);
    virtual int AssignCopCar(RaceCarTable& table, int racer, bool alternate);
    virtual void Setup(bool keepProtos);
    // Level life cycle.
    virtual void LevelInit();
    virtual void Start() {}
    virtual void ResetRacers();
    virtual void LevelReset();
    virtual void OnRaceEnd() {}
    virtual void LevelDeInit() {}
    virtual void AfterLevelDeInit() {}
    // Queries and reports.
    virtual int GetRaceTime() const;
    virtual int CountRacers() const;
    virtual int CountRacersNotRetired() const;
    virtual bool IsHumanStillRacing(bool skipRemote) const;
    virtual bool IsLastToCompleteLap(int racer, int lap) const;
    virtual void KnockOutRacer(int) {}
    virtual bool CanRacerContinue(int racer) const;
    virtual void OnLineCrossed(int racer, int lap, int time);
    virtual void OnRacerBusted(int cop, int busted, int duration);
    virtual void OnRacerEvent(int cop, int perp, int level);
    // A copy in CLASS_LEVEL under the class's own tag; null when out of memory.
    virtual Race* Clone() const;
    virtual bool ScoresEvents() const { return mScoring; }
    // Fill `indexes` (room for 24) and set `count`.
    virtual void SortStandings(int* indexes, int& count) const;
    virtual void SortByPosition(int* indexes, int& count) const;
    virtual void SortFinishers(int* indexes, int& count) const;
    virtual int GetRacerTime(int racer) const;
    virtual int GetRacerTimeLeft(int racer) const;
    virtual int GetRacerLapTime(int racer) const;
    virtual int GetRacerPlace(int racer) const;
    virtual int NextDisplayKind(int kind) const;
    // The racer's statistic of a column kind, as the results list shows it.
    virtual void SaveStats(int kind, int racer, GUIStr& cell) const;
    virtual bool IsRacerOnLastLap(int racer) const;
    virtual bool IsTimeLimitedLapRace() const { return false; }
    virtual void AnnounceResult();

    // Non-virtual services.
    RacerEntry* GetRacerEntry(int racer);
    const RacerEntry* GetRacerEntry(int racer) const;
    // A copy of the racer's name; empty for no such racer.
    GUIStr GetRacerName(int racer) const;
    bool IsRacerHuman(int racer) const;
    bool IsRacerCop(int racer) const;
    bool IsRacerArrestFlagSet(int racer) const;
    void SetRacerArrestFlag(int racer, bool value);
    void SetRacerRetired(int racer, bool value);
    bool IsRacerRetired(int racer) const;
    static bool IsEventTreeMode(const GameRules* rules);
    bool CanScoreEvents() const;
    // Called by the AI as it spawns each car. `name` also goes into the grid
    // entry; `nameText`, when given and not empty, is the display name instead.
    void SetupRacerEntry(int racer, int kind, const char* name, const GUIStr* nameText, int value1, int value2);
    bool UseRacerSupport(int racer, int kind);
    void ReturnRacerSupport(int racer, int kind);
    int ComputeRacerPosition(int racer) const;  // 0-based; 66 without a race car
    void FormatRacerName(int racer, GUIStr& out) const;
    void RestartRacers();
    // Results (on the clone, from EndRace).
    void FinishResults();
    void GetBestLapText(int racer, GUIStr& cell) const;

    // Ranking comparison: p ranks before q when Better(p, q) < Better(q, p).
    int Better(int p, int q) const;
    bool RanksBefore(int p, int q) const { return Better(p, q) < Better(q, p); }

    int GetGameMode() const { return mGameMode; }
    int GetRaceType() const { return mRaceType; }
    int GetScheduledEndTick() const { return mScheduledEndTick; }
    int GetPlace(int racer) const;       // final 0-based place, 72 = none
    int GetAwardPlace(int racer) const;  // 72 = none
    bool HasEnded() const { return mRaceEnded; }

    int32_t mCriteria[kRaceCriteria];
    bool mRaceEnded;
    int32_t mArrestCoolDownEnds[kRaceMaxRacers];
    EventProgress* mTournament;
    ScoringTable mScoringTable;
    RacerEntry mRacers[kRaceMaxRacers];
    int32_t mLapCrossingOrder[kRaceMaxLaps][kRaceMaxRacers];
    int32_t mLapCompletionCount[kRaceMaxLaps];
    int32_t mPlaces[kRaceMaxRacers];
    int32_t mAwardPlaces[kRaceMaxRacers];
    int32_t mScores[kRaceMaxRacers];
    int32_t mRoundsLeft;
    bool mScoring;
    int32_t mScheduledEndTick;
    int32_t mFinishClock;
    int32_t mBestHumanLap;
    int32_t mGameMode;
    int32_t mRaceType;

protected:
    // The criteria in order of entry; the other entries none.
    void SetRankingCriteria(std::initializer_list<RankingCriterion> criteria);
    // Marks a racer finished: its race car, its speeds, then by the kind of
    // its AI entity the reset flag, the cop's finished flag or pulling over.
    void FinishRacer(int racer);
    void RecordSpeeds(int racer);
    void RecordAllSpeeds();
    // The base bust and lap bookkeeping, shared with the derived rules.
    bool IsValidRacer(int racer) const { return racer >= 0 && racer < kRaceMaxRacers; }
    int LastLapIndex() const;          // of the race's laps (GetRaceLaps), not below 0
    int HumanPlayers() const;          // setting 13
    int AIRacers() const;              // setting 14
    int Difficulty() const;            // setting 16, 0..2
    bool IsReplaying() const;
    void ProjectUnfinishedRacers();
    void UpdateProfileStats();
    void StoreTournamentResults();
    void SortCops(int* indexes, int& count) const;
    // The tournament record: the tournament race's own, else GameRules'
    // current event.
    EventProgress* TournamentRecord() const;
    // The non-cop racers by the tournament standings once the tournament is
    // complete; none (count 0) before or in any other race type.
    void SortTournamentStandings(int* indexes, int& count) const;
    // The lap races' result columns: best lap (when asked), time, points
    // (one human player), top speed, average speed.
    int NextLapRaceColumn(int kind, bool withBestLap) const;
};
