// Results of a race: projection of the unfinished AI racers, places, points,
// the event medal, the players' statistics, the result columns and the
// announcement. Runs on RaceManager's clone once the race has ended.
#include "Source/Core/Game/RaceResults.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"

namespace {

// Rows are difficulty 0 to 2, columns the zero-based place. A win pays 1000, 1500 or 2000, and the
// two harder rows pay nothing for the last places.
const int32_t kPlacePoints[3][8] = {
    {1000, 750, 500, 300, 200, 100, 50, 10},
    {1500, 1000, 750, 400, 300, 200, 0, 0},
    {2000, 1500, 1000, 600, 400, 0, 0, 0},
};
// Rows are difficulty 0 to 2, columns the escape level less one, so level 1 reads column 0.
const int32_t kEscapePoints[3][8] = {
    {100, 125, 150, 175, 200, 225, 250, 275},
    {200, 250, 300, 350, 400, 450, 500, 600},
    {400, 500, 600, 700, 800, 900, 1000, 1200},
};
const int32_t kBustPoints[3] = {50, 75, 100};
const int32_t kLapLeadPoints[3] = {50, 75, 100};

constexpr int kTextBusted = 1249;  // kTxtBusted
constexpr int kTextKO = 1263;      // kTxtKOCAPS
constexpr int kTextDNF = 1316;     // kTxtDNF
constexpr int kTextSpecialCar = 733;  // kTxtSpace
constexpr int kSpecialFlagValue = 16;

// The lookups below index their tables through this, so a difficulty outside 0 to 2 takes the
// nearest row instead of reading past the table.
int ClampDifficulty(int d) { return d < 0 ? 0 : (d > 2 ? 2 : d); }

bool IsEventMode(int gameMode) { return gameMode >= 2 && gameMode <= 4; }

// Time cells: minutes, seconds and hundredths, or DNF.
void FormatTimeCell(int ticks, GUIStr& cell) {
    // Zero and negative times both read as DNF, so an unset end time of -1 needs no check by the
    // caller.
    if (ticks > 0) FrontEnd::FormatRaceTime(ticks, cell);
    else cell.SetTextId(kTextDNF);
}

// Speeds in miles per hour, or kilometres per hour with the metric setting.
int SpeedForDisplay(float metresPerSecond, int metric) {
    // The cast cuts the fraction off: 50 metres per second is 111.85 miles per hour and shows as
    // 111.
    return int(metresPerSecond * (metric == 1 ? 3.6f : 2.23699f));
}

}  // namespace

// ---------------------------------------------------------------- scoring table

void ScoringTable::FillDefaults(const int32_t currentAwardValues[3]) {
    // Without current award values the three awards are worth 0, and AwardValue and
    // AwardDifference then pay nothing.
    for (int k = 0; k < 3; ++k) awardValues[k] = currentAwardValues ? currentAwardValues[k] : 0;
    // The loops below fill only columns 0 to 7, so the whole table is cleared first and a later
    // place is worth 0 points.
    memset(placePoints, 0, sizeof placePoints);
    for (int d = 0; d < 3; ++d) {
        for (int p = 0; p < 8; ++p) placePoints[d][p] = kPlacePoints[d][p];
        for (int n = 0; n < 8; ++n) escapePoints[d][n] = kEscapePoints[d][n];
        bustPoints[d] = kBustPoints[d];
        lapLeadPoints[d] = kLapLeadPoints[d];
    }
}

// Takes the zero-based place. An unplaced racer, with a place below 0 or from kRaceMaxRacers up,
// gets 0, so callers may pass a place without testing it.
int ScoringTable::PlacePoints(int place, int difficulty) const {
    if (place < 0 || place >= kRaceMaxRacers) return 0;
    return placePoints[ClampDifficulty(difficulty)][place];
}

int ScoringTable::EscapePoints(int level, int difficulty) const {
    // Levels count from 1. Level 0 pays as level 1 and level 12 as level 8, which is 1200 points
    // at difficulty 2.
    level = level < 1 ? 1 : (level > 8 ? 8 : level);
    return escapePoints[ClampDifficulty(difficulty)][level - 1];
}

int ScoringTable::BustPoints(int difficulty) const { return bustPoints[ClampDifficulty(difficulty)]; }

int ScoringTable::LapLeadPoints(int difficulty, int aiRacers, int humanPlayers) const {
    if (aiRacers <= 0 && humanPlayers == 0) return 0;
    return lapLeadPoints[ClampDifficulty(difficulty)];
}

int ScoringTable::AwardValue(int level, bool eventMode) const {
    if (!eventMode || level < 0 || level > 2) return 0;
    return awardValues[level];
}

// Pays only the step up from an award already held. With award values 100, 200 and 300, going from
// level 0 to level 2 pays 200; the same or a lower level pays 0. Both levels are clamped to 0 to 2
// first, so a negative one counts as level 0.
int ScoringTable::AwardDifference(int from, int to) const {
    from = from < 0 ? 0 : (from > 2 ? 2 : from);
    to = to < 0 ? 0 : (to > 2 ? 2 : to);
    return from < to ? awardValues[to] - awardValues[from] : 0;
}

// Strict ordering for a sort: more total points first, then a human before an AI racer, then more
// first places, then seconds, then thirds. Being human is tested before the place counts, so those
// decide only between two humans or two non-humans.
bool TournamentStandingBefore(const EventProgress& ep, int a, int b) {
    const int pa = ep.GetTotalPoints(a), pb = ep.GetTotalPoints(b);
    if (pa != pb) return pa > pb;
    GameRules* rules = GetGameRules();
    const RaceEntry* ga = rules ? rules->GetRaceEntry(a) : nullptr;
    const RaceEntry* gb = rules ? rules->GetRaceEntry(b) : nullptr;
    const bool ha = ga && ga->mHuman, hb = gb && gb->mHuman;
    if (ha != hb) return ha;
    for (int place = 0; place < 3; ++place) {
        const int ca = ep.CountPlaces(a, place), cb = ep.CountPlaces(b, place);
        if (ca != cb) return ca > cb;
    }
    // A full tie must answer false both ways round; the stable sort then leaves the two in the
    // order they came in.
    return false;
}

// ---------------------------------------------------------------- places

EventProgress* Race::TournamentRecord() const {
    // A record set on the race itself goes before the current event of the rules. The result can
    // be null, which callers have to test.
    if (mTournament) return mTournament;
    GameRules* rules = GetGameRules();
    return rules ? rules->GetCurrentEventProgress() : nullptr;
}

// Gives a count of 0 unless this is race type 2 with a complete record. RecordResults and
// EvaluateAward rely on that count to tell whether standings exist.
void Race::SortTournamentStandings(int* indexes, int& count) const {
    count = 0;
    const EventProgress* ep = TournamentRecord();
    if (mRaceType != 2 || !ep || !ep->IsComplete()) return;
    // Racers equal in the standings keep their order of this race.
    SortByPosition(indexes, count);
    std::stable_sort(indexes, indexes + count, [ep](int a, int b) { return TournamentStandingBefore(*ep, a, b); });
}

// Fills indexes with the cops, best first; cops with equal busts stay in racer order. Cops 0 to 3
// with 3, -1, 5 and 3 busts come out as 2, 0, 3, 1.
void Race::SortCops(int* indexes, int& count) const {
    count = 0;
    for (int r = 0; r < kRaceMaxRacers; ++r)
        if (mRacers[r].IsCop()) indexes[count++] = r;
    // Cops rank by the busts they made (nothing ever counts a bust against a
    // cop); a negative count goes after every other.
    std::stable_sort(indexes, indexes + count, [this](int p, int q) {
        const int a = mRacers[p].mBustsMade, b = mRacers[q].mBustsMade;
        if ((a < 0) != (b < 0)) return b < 0;
        return a > b;
    });
}

// Fills mPlaces and mAwardPlaces, both indexed by racer and holding zero-based places. It chooses
// a sort by race type, then turns the sorted list of racers round into a place per racer. A racer
// the sort leaves out keeps kNoPlace. For type 2 it also writes this race into the tournament
// record and moves the record on, so it must run once per race.
void Race::RecordResults() {
    for (int r = 0; r < kRaceMaxRacers; ++r) mPlaces[r] = mAwardPlaces[r] = kNoPlace;
    GameRules* rules = GetGameRules();
    int sorted[kRaceMaxRacers];
    int count = 0;
    bool standingsDone = false;
    const int type = mRaceType;
    if (type == 2) {
        SortByPosition(sorted, count);
        if (EventProgress* ep = TournamentRecord()) {
            // Read before AdvanceRace below, so the places go into the race just run and not the
            // next one.
            const int race = ep->GetRacesRun();
            const int last = LastLapIndex();
            for (int i = 0; i < count; ++i) {
                const int r = sorted[i];
                const int order = mRacers[r].mLapOrders[last];
                // Keep the mark of a racer taken out of this race.
                const int kept = ep->GetRacePlace(r, race);
                // Only a racer without an order on the last lap keeps the mark; a valid order
                // overwrites it.
                if (order < 0 && kept >= kPlaceOutBase && kept < kPlaceMark96) continue;
                ep->SetRacePlace(r, race, order);
            }
            // Must come before SortTournamentStandings, which gives an empty list until the record
            // is complete. After an earlier race of the tournament the list stays empty, and the
            // common code further down sets both place arrays from this race's order.
            ep->AdvanceRace();
            // The last race of a tournament: the places stay this race's
            // order, the award places are the tournament's standings.
            int standings[kRaceMaxRacers];
            int ranked = 0;
            SortTournamentStandings(standings, ranked);
            if (ranked > 0) {
                for (int i = 0; i < count; ++i) mPlaces[sorted[i]] = i;
                for (int i = 0; i < ranked; ++i) mAwardPlaces[standings[i]] = i;
                standingsDone = true;
            }
        }
    } else if (type == 6 && HasCops()) {
        SortFinishers(sorted, count);
    } else if (type == 13 || (type != 1 && HasCops())) {
        // Whether cops are ranked is the race's own answer: race type 4 is a
        // plain lap race in game modes 4 and 5 (and type 6 in modes 2 to 5).
        // Type 13 counts the busts its cops make although its race reports
        // no cops.
        SortCops(sorted, count);
    } else {
        SortByPosition(sorted, count);
    }
    // Except after the last race of a tournament, the award places start as a copy of the race
    // places.
    if (!standingsDone) {
        for (int i = 0; i < count; ++i) mPlaces[sorted[i]] = i;
        memcpy(mAwardPlaces, mPlaces, sizeof mAwardPlaces);
    }
    // Here racer 0's award place comes from the event goal instead of the finishing order. Level
    // 2, the best, becomes place 0 and level 0 becomes place 2; FinishResults turns it back with
    // the same subtraction. EvaluateAward reads mPlaces, so this has to follow the filling above.
    if (IsEventTreeMode(rules)) {
        EventGoal goal;
        rules->GetRaceSetupBlock(&goal, nullptr);
        const int answer = EvaluateAward(goal, 0, IsRacerCop(0));
        mAwardPlaces[0] = answer == -1 ? kNoPlace : 2 - answer;
    }
}

// ---------------------------------------------------------------- the event goal

int Race::EvaluateAward(const EventGoal& goal, int racer, bool isCop) {
    // Returns the highest award level, 0 to 2, that the racer reaches, or -1 for none. The goal's
    // active criteria are picked in the order of kOrder, the first as primary and a later one as
    // secondary; each is measured once and then tested against the thresholds level by level.
    if (!IsValidRacer(racer)) return -1;
    const RacerEntry& e = mRacers[racer];
    static const int kOrder[] = {kGoalBestLap, kGoalBusts, kGoalRaceTime, kGoalPlace, kGoalPlaceAmongEight,
                                 kGoalTournamentPoints};
    int primary = -1, secondary = -1;
    for (int c : kOrder) {
        // A level 0 threshold of -1 marks a criterion the goal does not use.
        if (goal.mThresholds[c][0] == -1) continue;
        // Busts are not judged in race types 1 and 2; a goal with only that criterion gives -1
        // there.
        if (c == kGoalBusts && (mRaceType == 1 || mRaceType == 2)) continue;
        if (primary == -1) primary = c;
        else secondary = c;
    }
    if (primary == -1) return -1;

    // Each criterion as (value, higher is better, value is known). Times are
    // compared in hundredths against thresholds in whole seconds.
    struct Measure {
        int64_t value;
        bool higher;
        // An unknown value reaches no level. Without this flag a missing time of 0 or less would
        // pass every upper limit.
        bool known;
        // Brings the threshold to the unit of the value: 100 for times, 1 for the rest. A
        // threshold of 90 becomes 9000, so a time of 90.01 seconds, 9001, misses it.
        int scale;
    };
    // A complete tournament is judged by its standings, not by its last race.
    int place = mPlaces[racer];
    int standings[kRaceMaxRacers];
    int ranked = 0;
    SortTournamentStandings(standings, ranked);
    // Outside a complete tournament ranked is 0 and the place from mPlaces stands.
    for (int i = 0; i < ranked; ++i)
        if (standings[i] == racer) place = i;
    // Returns false when the criterion cannot be judged at all, which ends the evaluation with -1.
    auto measure = [&](int c, Measure& m) -> bool {
        m = {0, false, true, 1};
        switch (c) {
        case kGoalBusts:
            // A cop has to make at least the threshold of busts; any other racer may be busted at
            // most that often.
            m.value = isCop ? e.mBustsMade : e.mTimesBusted;
            m.higher = isCop;
            break;
        case kGoalBestLap:
            // A racer without a lap has no time to compare.
            m.known = e.mBestLap > 0;
            m.value = TicksToHundredths(e.mBestLap);
            m.scale = 100;
            break;
        case kGoalRaceTime: {
            const int end = e.mLapEndTimes[LastLapIndex()];
            m.known = end > 0;
            m.value = TicksToHundredths(end);
            // In race type 12 a longer time is the better one, so the threshold is a minimum there
            // and a maximum in the other types.
            m.higher = mRaceType == 12;
            m.scale = 100;
            break;
        }
        case kGoalPlace:
        case kGoalPlaceAmongEight:
            if (place < 0) return false;
            if (c == kGoalPlaceAmongEight && place > 7) return false;
            // Thresholds count places from 1, mPlaces from 0.
            m.value = place + 1;
            break;
        case kGoalTournamentPoints: {
            const EventProgress* ep = TournamentRecord();
            m.value = ep ? ep->GetTotalPoints(racer) : 0;
            m.higher = true;
            break;
        }
        default:
            break;
        }
        return true;
    };
    Measure first, second{};
    if (!measure(primary, first)) return -1;
    if (secondary != -1 && !measure(secondary, second)) return -1;
    auto reaches = [&](int c, const Measure& m, int level) {
        if (!m.known) return false;
        const int64_t threshold = int64_t(goal.mThresholds[c][level]) * m.scale;
        return m.higher ? m.value >= threshold : m.value <= threshold;
    };
    // Goes from the best level down, and both criteria must hold at the same level. If the primary
    // reaches level 2 but the secondary only level 1, the answer is 1.
    for (int level = 2; level >= 0; --level) {
        if (!reaches(primary, first, level)) continue;
        if (secondary != -1 && !reaches(secondary, second, level)) continue;
        return level;
    }
    return -1;
}

// ---------------------------------------------------------------- finishing the results

void Race::ProjectUnfinishedRacers() {
    // Gives AI racers still under way a time for each lap they have left, then orders for those
    // laps, so the sorts in RecordResults can rank them beside the finishers. Race types 4 and 10
    // are left as they are.
    if (mRaceType == 4 || mRaceType == 10) return;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    const int last = LastLapIndex();
    auto raceCarOf = [ai](int r) -> AI::RaceCar* {
        AI::Entity* e = ai ? ai->FindRaceCarByCarIndex(r) : nullptr;
        return e ? e->AsRaceCar() : nullptr;
    };
    // Without an AI race car a racer counts as out of the race. This lets the projection below use
    // raceCarOf without a null test, and with no AI system nothing is projected or renumbered.
    auto inRace = [&](int r) {
        const RacerEntry& e = mRacers[r];
        return raceCarOf(r) && !e.IsKnockedOut() && e.mOutTime == -1 && !e.mRetired;
    };

    for (int r = 0; r < kRaceMaxRacers; ++r) {
        RacerEntry& e = mRacers[r];
        if (e.IsHuman() || e.mKind == kRacerKindCop || !inRace(r)) continue;
        float speed = e.mAverageSpeed;
        // The floor keeps the division below away from zero for a car that has hardly moved, and
        // adding the racer index gives stationary cars different times.
        if (speed < 10.0f) speed = 10.0f + float(r);
        // Race time now, plus a stagger of 11 ticks per racer index, plus the remaining distance
        // over speed, turned from seconds into ticks by the 60. Racer 3 at tick 6000 with 900 to
        // go at speed 30 gets 6000 + 33 + 1800 = 7833.
        int t = int(float(GetRaceTime() + 11 * r) + raceCarOf(r)->mRemainingDistance / speed * 60.0f);
        int l = t;
        if (e.mLapsCompleted >= 1) l -= e.GetLapTime(e.mLastLapIndex);
        const int average = e.GetAverageLapTime();
        if (average > 0) l = (l + average) / 2;
        // The first open lap ends at t, and each further lap adds l, which shrinks by 2 percent a
        // time. With t 7833 and l 2000 the laps end at 7833, 9833 and 11793. A racer with no lap
        // left never enters the loop.
        for (int i = e.mLapsCompleted; i <= last; ++i) {
            // The order is passed as -1 because it depends on the other racers; the pass below
            // assigns it once the projected times are in.
            e.RecordLap(i, -1, t);
            t += l;
            l = int(float(l) * 0.98f);
        }
    }

    // Orders 0..7 stand; the rest are numbered on by their projected times.
    for (int lap = 0; lap <= last; ++lap) {
        int rest[kRaceMaxRacers];
        int n = 0;
        int highestKept = -1;
        for (int r = 0; r < kRaceMaxRacers; ++r) {
            if (mRacers[r].IsCop() || !inRace(r)) continue;
            const int order = mRacers[r].mLapOrders[lap];
            // Only racers still in the race raise highestKept. If orders 0, 1 and 2 are kept, the
            // others are numbered from 3.
            if (order >= 0 && order <= 7) highestKept = std::max(highestKept, order);
            else rest[n++] = r;
        }
        std::stable_sort(rest, rest + n, [this, lap](int a, int b) {
            const int ta = mRacers[a].mLapEndTimes[lap], tb = mRacers[b].mLapEndTimes[lap];
            if ((ta == -1) != (tb == -1)) return tb == -1;  // no time: after every timed racer
            return ta < tb;
        });
        for (int i = 0; i < n; ++i) {
            mRacers[rest[i]].mLapOrders[lap] = highestKept + 1 + i;
            // The crossing table holds the same order per lap and racer, so it is written together
            // with the racer's own entry.
            mLapCrossingOrder[lap][rest[i]] = highestKept + 1 + i;
        }
    }

    // Race type 1 also needs a knock-out order for the racers left at the end. The fastest stays
    // unmarked, the second gets the last lap index and each one after that a lap less: with last
    // lap 4 and three racers left, the second gets 4 and the third 3.
    if (mRaceType == 1) {
        int still[kRaceMaxRacers];
        int n = 0;
        for (int r = 0; r < kRaceMaxRacers; ++r)
            if (!mRacers[r].IsCop() && inRace(r)) still[n++] = r;
        std::stable_sort(still, still + n, [this, last](int a, int b) {
            const int ta = mRacers[a].mLapEndTimes[last], tb = mRacers[b].mLapEndTimes[last];
            if ((ta == -1) != (tb == -1)) return tb == -1;
            return ta < tb;
        });
        for (int i = 1; i < n; ++i) mRacers[still[i]].mKnockOutOrder = last - (i - 1);
    }
}

// The order of the steps matters. Projection gives the unfinished racers the times that
// RecordResults sorts by, the places decide the points, and the points must be in the racers'
// stats before UpdateProfileStats adds them to the profiles.
void Race::FinishResults() {
    ProjectUnfinishedRacers();
    RecordResults();
    GameRules* rules = GetGameRules();
    if (rules && !rules->mReplayPlayback) {
        const int difficulty = Difficulty();
        const int limit = rules->GetBustLimit();
        // Place points need AI opponents, a single human player, a game mode other than 5 and a
        // race that scores events. Each racer must also be within the bust limit, and cops get
        // none.
        const bool canScorePlaces =
            AIRacers() > 0 && !rules->IsTwoPlayer() && mGameMode != 5 && ScoresEvents();
        for (int r = 0; r < kRaceMaxRacers; ++r) {
            RacerEntry& e = mRacers[r];
            const int place = mPlaces[r];
            if (place < -2 || place > 119) continue;
            if (!e.IsCop() && canScorePlaces && e.mTimesBusted <= limit)
                e.AddStat(kStatPlace, mScoringTable.PlacePoints(place, difficulty));
        }
        const int awardPlace = mAwardPlaces[0];
        if (IsEventMode(mGameMode) && awardPlace >= 0 && awardPlace <= 2) {
            const EventProgress* ep = TournamentRecord();
            // A tournament pays its award only once complete, which RecordResults has already
            // brought up to date by advancing the record.
            if (mRaceType != 2 || (ep && ep->IsComplete())) {
                const int level = 2 - awardPlace;
                EventRecord* record = rules->GetDriverProfile(0)->GetEventRecord(mGameMode, rules->mCurrentEvent);
                int previous = -1;
                int bonus;
                // An award held before pays only the difference to the new level, so repeating an
                // event at the same level earns nothing. Race type 9 doubles either amount.
                if (record && record->GetAward(&previous))
                    bonus = mScoringTable.AwardDifference(previous, level);
                else
                    bonus = mScoringTable.AwardValue(level, true);
                if (mRaceType == 9) bonus *= 2;
                mRacers[0].AddStat(kStatAward, bonus);
                if (bonus != 0) mRacers[0].mAwardLevel = level;
                // Levels 0 to 2 are stored as status 3 to 5. The status is only ever raised, so a
                // worse repeat does not take away an earlier result.
                if (record && record->mStatus < level + 3) record->mStatus = level + 3;
            }
        }
    }
    UpdateProfileStats();
    StoreTournamentResults();
    AnnounceResult();
}

void Race::StoreTournamentResults() {
    if (mRaceType != 2) return;
    EventProgress* ep = TournamentRecord();
    if (!ep) return;
    const int last = LastLapIndex();
    // The record may hold more setups than a race has racers; the smaller number keeps the index
    // inside mRacers.
    const int racers = std::min(ep->GetRaceSetupCount(), kRaceMaxRacers);
    for (int r = 0; r < racers; ++r) {
        if (mRacers[r].IsCop()) continue;
        ep->SetRaceWordA(r, mRacers[r].mBestLap);
        ep->SetRaceWordB(r, mRacers[r].mLapEndTimes[last]);
    }
}

// Adds this race to the profiles of up to two players: totals are summed, speeds keep their
// maximum. It adds on every call, so a second call for the same race would count it twice.
void Race::UpdateProfileStats() {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    const int type = mRaceType, mode = mGameMode, difficulty = Difficulty();
    const EventProgress* ep = TournamentRecord();
    const bool unfinishedTournament = type == 2 && !(ep && ep->IsComplete());
    const int track = rules->GetSetting(kSettingTrack);
    // These flags guard the array indexes below. An unknown track, car, type or mode skips only
    // its own table, while the overall totals still count.
    const bool trackKnown = track >= 0 && track < kProfileTracks;
    const bool typeKnown = type >= 0 && type < kRaceTypeSlots;
    const bool modeKnown = mode >= 0 && mode < kGameModeSlots;

    for (int player = 0; player < 2; ++player) {
        const int slot = rules->mPlayerCarSlot[player];
        if (!IsValidRacer(slot)) continue;
        PlayerProfile* profile = rules->GetDriverProfile(player);
        if (!profile) continue;
        ProfileStats& s = profile->mStats;
        const RacerEntry& e = mRacers[slot];
        const RaceEntry* grid = rules->GetRaceEntry(slot);
        const int carId = grid ? grid->mCarId : -1;
        const bool carKnown = carId >= 0 && carId < kProfileCars;
        QVVehicle* car = cars ? cars->GetCar(player) : nullptr;

        if (car) s.mTotalDistance += car->GetRaceDistance();
        if (trackKnown && carKnown) profile->RecordBestTime(track, carId, e.mBestLap);
        s.mBustsMade += e.mBustsMade;
        if (carKnown) {
            s.mCarTopSpeed[carId] = std::max(s.mCarTopSpeed[carId], e.mTopSpeed);
            s.mCarAverageSpeed[carId] = std::max(s.mCarAverageSpeed[carId], e.mAverageSpeed);
        }
        if (trackKnown) {
            s.mTrackTopSpeed[track] = std::max(s.mTrackTopSpeed[track], e.mTopSpeed);
            s.mTrackAverageSpeed[track] = std::max(s.mTrackAverageSpeed[track], e.mAverageSpeed);
        }
        s.mTopSpeed = std::max(s.mTopSpeed, e.mTopSpeed);
        if (car) VehicleState::Copy(reinterpret_cast<VehicleState*>(s.mVehicleRecords), car->GetState());

        const int points = e.GetStat(kStatPlace) + e.GetStat(kStatLapLead) + e.GetStat(kStatEscapes) +
                           e.GetStat(kStatBusts);
        const int award = e.GetStat(kStatAward);
        s.mTotalPoints += points;
        s.mAwardPoints += award;
        // The points a race earns go to the bank that buys cars and tracks.
        const int64_t bank = int64_t(profile->mMoney) + std::max(0, points) + std::max(0, award);
        profile->mMoney = int32_t(std::min<int64_t>(bank, INT32_MAX));
        if (typeKnown) s.mPointsByType[type] += points + award;
        if (modeKnown) s.mPointsByMode[mode] += points + award;

        ++s.mRacesRun;
        // An unfinished tournament adds to mRacesRun after each race, but to the counts by type
        // and mode only with its last one.
        if (!unfinishedTournament) {
            if (typeKnown) ++s.mRacesByType[type];
            if (modeKnown) ++s.mRacesByMode[mode];
        }
        // Race type 10 adds the time limit setting in place of a lap time. Elsewhere the end of
        // the last completed lap counts, and a negative index, meaning no lap done, must not reach
        // the array.
        if (type == 10) {
            s.mTotalTime += rules->GetSetting(kSettingTimeLimit);
        } else if (e.mLastLapIndex >= 0) {
            const int time = e.mLapEndTimes[e.mLastLapIndex];
            s.mTotalTime += time;
            if (type == 5) s.mFreeRunTime += time;
        }
        if (carKnown) s.mBustedByCar[carId] += e.mTimesBusted;
        if (trackKnown) s.mBustedByTrack[track] += e.mTimesBusted;
        s.mTimesBusted += e.mTimesBusted;
        s.mEscapes += e.mEscapes;

        // Wins need AI opponents and, in a tournament, its last race. The test uses mPlaces, so a
        // tournament win here means winning that last race, not leading the standings.
        if (type != 10 && !unfinishedTournament && AIRacers() > 0) {
            ++s.mRacesByDifficulty[difficulty];
            if (mPlaces[slot] == 0) {
                if (typeKnown) {
                    ++s.mWinsByType[type];
                    if (mode == 5) ++s.mWinsByTypeMode5[type];
                }
                ++s.mWinsByDifficulty[difficulty];
            }
        }
    }
}

// Passes the two players' places on counted from 1. A player over the bust limit is announced as
// unplaced although mPlaces still holds a place. In game modes 2 to 4 nothing is spoken.
void Race::AnnounceResult() {
    GameRules* rules = GetGameRules();
    int places[2] = {kNoPlace, kNoPlace};
    if (rules) {
        const int limit = rules->GetBustLimit();
        for (int p = 0; p < 2; ++p) {
            const int slot = rules->mPlayerCarSlot[p];
            if (!IsValidRacer(slot)) continue;
            places[p] = mRacers[slot].mTimesBusted > limit ? kNoPlace : mPlaces[slot];
        }
    }
    if (!IsEventMode(mGameMode))
        if (Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH)) speech->AnnounceRaceResult(places[0] + 1, places[1] + 1);
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->StopAllSounds();
}

// ---------------------------------------------------------------- result columns

int NextResultColumn(const int* columns, int count, int kind) {
    // Steps through the columns in a ring, the last leading back to the first. A kind that is not
    // in the list starts at the first column; with no columns the kind comes back unchanged.
    if (!columns || count <= 0) return kind;
    for (int i = 0; i < count; ++i)
        if (columns[i] == kind) return columns[(i + 1) % count];
    return columns[0];
}

int Race::NextLapRaceColumn(int kind, bool withBestLap) const {
    // Sized for both optional columns together with the three fixed ones; another column needs a
    // larger array.
    int columns[5];
    int n = 0;
    if (withBestLap) columns[n++] = kColumnBestLap;
    columns[n++] = kColumnTime;
    // Points are offered only with exactly one human player.
    if (HumanPlayers() == 1) columns[n++] = kColumnPoints;
    columns[n++] = kColumnTopSpeed;
    columns[n++] = kColumnAverageSpeed;
    return NextResultColumn(columns, n, kind);
}

// The best lap is a column of its own only in races of two laps or more.
int Race::NextDisplayKind(int kind) const { return NextLapRaceColumn(kind, GetRaceLaps() >= 2); }

// Writes one result cell as text. The cell is emptied first, so an invalid racer leaves it blank
// instead of showing the previous text.
void Race::SaveStats(int kind, int racer, GUIStr& cell) const {
    cell.Empty();
    const RacerEntry* e = GetRacerEntry(racer);
    if (!e) return;
    GameRules* rules = GetGameRules();
    const int metric = rules ? rules->GetSetting(kSettingMetricUnits) : 0;
    switch (kind) {
    case kColumnTime:
        // Being out goes before being knocked out, and both before the time, so a racer taken out
        // never shows a lap time here.
        if (e->mOutTime != -1) cell.SetTextId(kTextBusted);
        else if (e->IsKnockedOut()) cell.SetTextId(kTextKO);
        else FormatTimeCell(e->mLapEndTimes[LastLapIndex()], cell);
        break;
    case kColumnBestLap:
        GetBestLapText(racer, cell);
        break;
    case kColumnTimesBusted:
        FormatInteger(e->mTimesBusted, cell);
        break;
    case kColumnBustsMade:
        FormatInteger(e->mBustsMade, cell);
        break;
    case kColumnPoints: {
        int sum = 0;
        // Sums each stat kind, so an award paid by FinishResults is part of the points shown.
        for (int i = 0; i < kStatKindCount; ++i) sum += e->mStatTotals[i];
        FormatInteger(sum, cell);
        break;
    }
    case kColumnWins:
        cell.AssignA("Wins");
        break;
    case kColumnTopSpeed:
        FormatInteger(SpeedForDisplay(e->mTopSpeed, metric), cell);
        break;
    case kColumnAverageSpeed:
        FormatInteger(SpeedForDisplay(e->mAverageSpeed, metric), cell);
        break;
    default:
        cell.AssignA("QRZ STAT");
        break;
    }
}

void Race::GetBestLapText(int racer, GUIStr& cell) const {
    const RacerEntry* e = GetRacerEntry(racer);
    const int best = e ? e->mBestLap : -1;
    // An invalid racer and one without a timed lap both read as DNF.
    if (best < 1) cell.SetTextId(kTextDNF);
    else FrontEnd::FormatRaceTime(best, cell);
}

void Race::FormatRacerName(int racer, GUIStr& out) const {
    out.AssignA("");
    GameRules* rules = GetGameRules();
    const RaceEntry* grid = rules ? rules->GetRaceEntry(racer) : nullptr;
    if (!grid) return;
    const CarTable* cars = GetCarTable();
    // Either a special car or the flag value on the grid entry puts the extra text before the
    // car's name.
    if ((cars && cars->IsCarSpecial(grid->mCarId)) || grid->mFlagValue == kSpecialFlagValue) {
        out.AppendA(" ");
        out.AppendTextId(kTextSpecialCar);
    }
    const int nameId = cars ? cars->GetDisplayNameId(grid->mCarId) : -1;
    // Without a car table or a valid name id the text ends here, with at most the prefix in it.
    if (nameId >= 0) out.AppendTextId(uint32_t(nameId));
}
