// Points of a race (the scoring table every race holds), the criteria of the
// event goal that decides the medal of an event, and the result columns the
// result screens ask for.
#pragma once
#include <cstdint>

struct EventProgress;

constexpr int kRaceMaxRacers = 24;
constexpr int kNoPlace = 72;  // places and award places: no place

// The five categories of points a racer collects.
enum RacerStatKind {
    kStatPlace = 0,    // finishing place
    kStatLapLead = 1,  // first to complete a lap
    kStatEscapes = 2,  // escaped pursuits
    kStatAward = 3,    // event medal bonus
    kStatBusts = 4,    // busts made as a cop
    kStatKindCount = 5,
};

// Result column kinds (NextDisplayKind / SaveStats).
enum ResultColumn {
    kColumnTime = 0,
    kColumnBestLap = 1,
    kColumnTimesBusted = 2,
    kColumnBustsMade = 3,
    kColumnPoints = 4,
    kColumnWins = 5,
    kColumnTopSpeed = 6,
    kColumnAverageSpeed = 7,
};

// The column after `kind` in a cyclic list of columns; the first when kind
// is not in the list.
int NextResultColumn(const int* columns, int count, int kind);
template <int N>
int NextResultColumn(const int (&columns)[N], int kind) { return NextResultColumn(columns, N, kind); }

// Points values; the constructor of every race fills one (FillDefaults).
struct ScoringTable {
    int32_t awardValues[3];       // bonus of award levels 0, 1, 2 of the current event
    int32_t placePoints[3][24];   // by difficulty, places 1..24
    int32_t escapePoints[3][8];   // by difficulty, pursuit levels 1..8
    int32_t bustPoints[3];        // by difficulty
    int32_t lapLeadPoints[3];     // by difficulty

    void FillDefaults(const int32_t currentAwardValues[3]);

    // Difficulty outside 0..2 is clamped (negative uses 0); out-of-range
    // places give 0, levels are clamped to 1..8.
    int PlacePoints(int place, int difficulty) const;
    int EscapePoints(int level, int difficulty) const;
    int BustPoints(int difficulty) const;
    // 0 unless the race has AI racers or human players.
    int LapLeadPoints(int difficulty, int aiRacers, int humanPlayers) const;
    // 0 outside the event modes and for levels outside 0..2.
    int AwardValue(int level, bool eventMode) const;
    // Value of `to` minus value of `from` when from < to (both clamped to 0..2), else 0.
    int AwardDifference(int from, int to) const;
};

// Criteria of the event goal (GameRules' EventGoal rows).
enum GoalCriterion {
    kGoalBusts = 0,             // cop: busts made, higher; others: times busted, lower
    kGoalBestLap = 1,           // seconds cut to hundredths, lower
    kGoalRaceTime = 2,          // end of the last lap, lower (higher in race type 12)
    kGoalPlace = 3,             // place + 1, lower
    kGoalPlaceAmongEight = 4,   // as kGoalPlace; a place above 8 gives nothing
    kGoalTournamentPoints = 5,  // the event's total points, higher
    kGoalCriterionCount = 6,
};

// Tournament standings: more points first; on equal points a human before
// an AI racer, then more first, second and third places. Racers are grid
// entries of the event.
bool TournamentStandingBefore(const EventProgress& ep, int a, int b);

// Seconds cut to hundredths, as the goal thresholds hold them.
inline int TicksToHundredths(int ticks) { return int(int64_t(ticks) * 100 / 60); }
