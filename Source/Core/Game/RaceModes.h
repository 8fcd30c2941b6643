// One class per race type (GameRules setting 2) and the factory that picks
// it from the race type and the game mode.
#pragma once
#include "Source/Core/Game/Race.h"

// Lap races: the race is over when no human is still racing. Race type 8
// and unknown types.
class LapRace : public Race {
public:
    LapRace(int gameMode, int raceType);
    bool IsRaceOver() override;
    Race* Clone() const override;
};

// Race type 0: a bust takes the racer out at once.
class LapRaceType0 : public LapRace {
public:
    using LapRace::LapRace;
    void OnRacerBusted(int cop, int busted, int duration) override;
    Race* Clone() const override;
};

// Race type 1, lap knockout: the last racer of each lap is knocked out.
class LapRaceType1 : public LapRace {
public:
    LapRaceType1(int gameMode, int raceType);
    bool IsRaceOver() override;
    void ResetRankingCriteria() override;
    void ResetRacers() override;
    int CountRacers() const override;
    int CountRacersNotRetired() const override;
    bool IsHumanStillRacing(bool skipRemote) const override;
    bool IsLastToCompleteLap(int racer, int lap) const override;
    void KnockOutRacer(int racer) override;
    void OnLineCrossed(int racer, int lap, int time) override;
    void OnRacerBusted(int cop, int busted, int duration) override;
    int NextDisplayKind(int kind) const override;
    Race* Clone() const override;

    int32_t mKnockOutCount = 0;
    int32_t mSpare[3] = {0, 0, 0};
};

// Race type 2: a tournament of races kept in the current event record.
class TournamentRace : public LapRace {
public:
    TournamentRace(int gameMode, int raceType);
    bool HasCops() const override { return false; }
    void Setup(bool keepProtos) override;
    void LevelDeInit() override;
    void OnRacerBusted(int cop, int busted, int duration) override;
    Race* Clone() const override;
};

// Race type 3, time trial: the clock starts at the first line crossing.
class TimeTrialRace : public LapRace {
public:
    TimeTrialRace(int gameMode, int raceType);
    void ResetRacers() override;
    int GetRaceTime() const override;
    void OnLineCrossed(int racer, int lap, int time) override;
    bool ScoresEvents() const override { return true; }
    int NextDisplayKind(int kind) const override;
    Race* Clone() const override;

    int32_t mClockStart = 0;  // race clock of the first crossing; 0 = not started
};

// Race type 5, free run: no scoring, never a last lap.
class LapRaceType5 : public LapRace {
public:
    LapRaceType5(int gameMode, int raceType);
    bool IsRacerOnLastLap(int) const override { return false; }
    Race* Clone() const override;
};

// Race type 7: every crossing finishes the racer; over also at the time limit.
class LapRaceType7 : public LapRace {
public:
    using LapRace::LapRace;
    bool IsRaceOver() override;
    void OnLineCrossed(int racer, int lap, int time) override;
    int GetRacerTimeLeft(int racer) const override;
    int NextDisplayKind(int kind) const override;
    bool IsTimeLimitedLapRace() const override { return true; }
    Race* Clone() const override;
};

// Races against the clock (setting 3, the time limit).
class TimedRace : public Race {
public:
    TimedRace(int gameMode, int raceType);
    void Tick() override;
    void Setup(bool keepProtos) override;
    bool IsRacerOnLastLap(int) const override { return false; }
    Race* Clone() const override;

protected:
    bool TimeLimitPassed() const;  // setting 3 below the race time
    // A bust made by the cop: counted, scored when events score, and its
    // supports since the last bust cleared.
    void CreditCopBust(int cop);
};

// Race types 4 and 10: cops score busts.
class TimedRaceType4 : public TimedRace {
public:
    using TimedRace::TimedRace;
    void Tick() override;
    bool HasCops() const override { return true; }
    void OnLineCrossed(int, int, int) override {}
    void OnRacerBusted(int cop, int busted, int duration) override;
    int NextDisplayKind(int kind) const override;
    Race* Clone() const override;
};

// Race type 6, cop versus perp: rounds between the two human players.
class TimedRaceType6 : public TimedRace {
public:
    TimedRaceType6(int gameMode, int raceType);
    void Tick() override;
    bool HasCops() const override { return true; }
    void OnLineCrossed(int, int, int) override {}
    void OnRacerBusted(int cop, int busted, int duration) override;
    void OnRacerEvent(int cop, int perp, int level) override;
    int NextDisplayKind(int kind) const override;
    Race* Clone() const override;

    int32_t mRoundEndTick = -1;
    bool mRoundOverSignalled = false;
    bool mTickSeen = false;
    bool mRoundActive = false;

private:
    void DecideRound();
    void ResetMatch();
    int PlayerSlot(int player) const;
};

// Race type 9: the first bust ends the race.
class TimedRaceType9 : public TimedRace {
public:
    using TimedRace::TimedRace;
    void Tick() override;
    bool HasCops() const override { return true; }
    void OnLineCrossed(int, int, int) override {}
    void OnRacerBusted(int cop, int busted, int duration) override;
    int NextDisplayKind(int kind) const override;
    Race* Clone() const override;
};

// Race type 11: as type 9 with the time limit; busts only count for humans.
class TimedRaceType11 : public TimedRaceType9 {
public:
    using TimedRaceType9::TimedRaceType9;
    void Tick() override;
    void OnRacerBusted(int cop, int busted, int duration) override;
    Race* Clone() const override;
};

// Race type 12: busts count against the busted racer.
class TimedRaceType12 : public TimedRace {
public:
    using TimedRace::TimedRace;
    bool HasCops() const override { return true; }
    void OnRacerBusted(int cop, int busted, int duration) override;
    Race* Clone() const override;
};

// Race type 13: busts score for the cop.
class TimedRaceType13 : public TimedRace {
public:
    using TimedRace::TimedRace;
    void OnRacerBusted(int cop, int busted, int duration) override;
    Race* Clone() const override;
};

// The race class of a race type in a game mode, allocated under `tag` in
// `memoryClass`; null when the allocation fails.
Race* CreateRace(int raceType, int gameMode, const char* tag, int32_t memoryClass);
