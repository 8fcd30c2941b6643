// Grid set-up and car choice: turns the menu choices held in GameRules into
// the 24 grid entries the AI later spawns cars from.
#include "Source/Core/Game/GridSetup.h"

#include <cstdlib>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "nixa/math.h"

// ---------------------------------------------------------------- RaceCarTable

void RaceCarTable::Clear() {
    // A key of -1 marks a free row, and the counters of that row start again at zero.
    for (int k = 0; k < kKeys; ++k) {
        mKeys[k] = -1;
        mTotalUses[k] = mHumanUses[k] = mRacerAllocs[k] = mCopAllocs[k] = mAltCopAllocs[k] = 0;
    }
}

int RaceCarTable::Find(int carId) const {
    // Free rows hold -1, so without this test a negative id would match the first free row as if
    // it were a car.
    if (carId < 0) return -1;
    for (int k = 0; k < kKeys; ++k)
        if (mKeys[k] == carId) return k;
    return -1;
}

// Returns the row that already holds the car, else takes the first free one. It gives -1 for a
// negative id or a full table, so callers test the result before they index the counters.
int RaceCarTable::Add(int carId) {
    if (carId < 0) return -1;
    const int found = Find(carId);
    if (found >= 0) return found;
    for (int k = 0; k < kKeys; ++k)
        if (mKeys[k] == -1) {
            mKeys[k] = carId;
            return k;
        }
    return -1;
}

int RaceCarTable::Count() const {
    // Add fills rows from the front, so the first free row marks the end of the used ones.
    int n = 0;
    while (n < kKeys && mKeys[n] != -1) ++n;
    return n;
}

// ---------------------------------------------------------------- counts

namespace {
int atMost(int value, int limit) { return value < limit ? value : limit; }
int atLeast0(int value) { return value < 0 ? 0 : value; }

bool isPoliceCar(int carId) {
    const CarTable* cars = GetCarTable();
    return cars && cars->IsPoliceCar(carId);
}

bool isAIUsable(int carId) {
    const CarTable* cars = GetCarTable();
    return cars && cars->IsAIUsable(carId);
}

int classOfCar(int carId) {
    const CarTable* cars = GetCarTable();
    // Without a car table each car counts as class 7, the same value from which ChooseCarsForClass
    // starts its search for the lowest class.
    return cars ? cars->GetClassOfCar(carId) : 7;
}
}  // namespace

// Works out racers, cops and traffic from the settings and writes them back into GameRules.
// mAIRacers, mTrafficLevel and mLaps are inputs that may be changed here, so a second call starts
// from the changed values.
void Race::ComputeGridCounts() {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    const bool two = rules->IsTwoPlayer();
    const int p = rules->mHumanPlayers;
    int r = rules->mAIRacers;
    int c = 0;
    bool adjustKnockout = true;

    if (rules->mRaceType == 6) {
        c = atMost(12 - p - r, 4);
        adjustKnockout = false;
    } else if (HasCops()) {
        if (!rules->IsEventTreeMode()) r = two ? 4 : 6;
        // Humans, racers and cops aim at 12 cars with at most four cops: one human and six racers
        // leave five places, so c is 4. A negative result is raised to 0 further down.
        c = atMost(12 - p - r, 4);
        adjustKnockout = false;
    } else if (rules->IsEventTreeMode()) {
        c = rules->mGameMode == 4 ? 0 : atMost(12 - p - r, 4);
    } else if (rules->mCopsOn == 0) {
        c = 0;
        // Two or more racers are a request for a full field, humans included: one human gets 7
        // opponents. A setting of 0 or 1 stays as it is.
        if (rules->mRaceType != 1 && r >= 2) r = (two ? 4 : 8) - p;
    } else {
        if (rules->mRaceType != 1 && r > 0 && r != 1) r = (two ? 4 : 6) - p;
        c = atMost(12 - p - r, 4);
    }
    // Race type 1 with several humans runs one lap and one AI racer fewer. The branches for type 6
    // and for HasCops opt out.
    if (adjustKnockout && rules->mRaceType == 1 && p > 1) {
        --rules->mLaps;
        --r;
    }
    if (OptionSet(OPT_aicops)) c = OptionInt(OPT_aicops);

    int t = rules->mTrafficLevel != 0 ? 4 : 0;
    if (OptionSet(OPT_traffic)) {
        rules->mTrafficLevel = 3;
        t = 4;
    }

    // The grid has 24 entries: humans first, then cops, AI racers and
    // traffic; whatever does not fit is left out, last placed first. A
    // large aicars or aicops value would otherwise run past the grid.
    const int humans = atMost(atLeast0(p), kGridEntries);
    // Each clamp uses the result of the one before, so the order sets who goes first. With one
    // human and 30 cops asked for, c becomes 23 and nothing is left for racers or traffic.
    c = atMost(atLeast0(c), kGridEntries - humans);
    r = atMost(atLeast0(r), kGridEntries - humans - c);
    t = atMost(t, kGridEntries - humans - c - r);

    rules->mAIRacers = r;
    rules->mAICops = c;
    rules->mTrafficEntries = t;
    // Traffic is left out of this total and is counted in mTrafficEntries alone.
    rules->mTotalEntries = humans + c + r;
}

// ---------------------------------------------------------------- Setup

void Race::Setup(bool keepProtos) {
    // The counts must come first, and the humans' cars must be in the table before
    // ChooseCarsForClass, which takes its lowest class from them.
    GameRules* rules = GetGameRules();
    if (!rules) return;
    ComputeGridCounts();
    const int p = atMost(atLeast0(rules->mHumanPlayers), kGridEntries);
    const int r = rules->mAIRacers;
    const int c = rules->mAICops;
    const int t = rules->mTrafficEntries;
    const int k = rules->mOpponentClass;
    RaceCarTable table;

    for (int j = 0; j < p; ++j) {
        RaceEntry& e = rules->mGrid[j];
        e.mHuman = 1;
        e.mTraffic = 0;
        e.mRemote = 0;
        // Until the menus offer it, "-playercop" puts the first player in a police car.
        if (j == 0 && OptionSet(OPT_playercop)) e.mCop = 1;
        // Racers later take 7 downwards, and humans follow on below them: with five racers, those
        // hold 7 to 3 and the first human gets 2. Human cops start at 8, AI cops at 10.
        e.mStartPosition = e.mCop ? j + 8 : 7 - r - j;
        const int key = table.Add(e.mCarId);
        if (key >= 0) {
            ++table.mTotalUses[key];
            ++table.mHumanUses[key];
        }
    }
    // Runs over the whole rest of the grid, not just the entries in use, so no flag from an
    // earlier set-up survives.
    for (int i = p; i < kGridEntries; ++i) {
        rules->mGrid[i].mHuman = 0;
        rules->mGrid[i].mRemote = 0;
    }

    ChooseCarsForClass(table, r, c, k);
    for (int j = 0; j < p; ++j) {
        const int key = table.Find(rules->mGrid[j].mCarId);
        if (key >= 0 && table.mHumanUses[key] > 0) --table.mHumanUses[key];
    }

    // The last two of three or more police cars hold the roadblocks (a
    // roadblock takes two idle roadblock cars); the others patrol.
    const int roadblockCops = c >= 3 ? 2 : 0;
    int entry = p;
    for (int l = 0; l < c && entry < kGridEntries; ++l, ++entry) {
        RaceEntry& e = rules->mGrid[entry];
        e.mTraffic = 0;
        e.mStartPosition = 10 + l;
        e.mNotCop = 0;
        e.mCop = 1;
        // With four cops, l 2 and 3 get the flag; with two cops, none does.
        e.mRoadblock = l >= c - roadblockCops ? 1 : 0;
        AssignCopCar(table, entry, false);
    }

    const int firstRacer = entry;
    // With keepProtos the racers drive with the prototypes already in their entries.
    if (!keepProtos) {
        for (int l = 0; l < r && firstRacer + l < kGridEntries; ++l) {
            RaceEntry& e = rules->mGrid[firstRacer + l];
            // Draw again while an earlier racer has the prototype, but not
            // for ever: the pool may hold fewer prototypes than racers.
            for (int draw = 0; draw < kProtoDrawsPerRacer; ++draw) {
                e.mProtoId = ChooseRacerProto(firstRacer + l);
                bool taken = false;
                for (int m = 0; m < l && !taken; ++m) taken = rules->mGrid[firstRacer + m].mProtoId == e.mProtoId;
                if (!taken) break;
            }
        }
    }
    for (int l = 0; l < r && entry < kGridEntries; ++l, ++entry) {
        RaceEntry& e = rules->mGrid[entry];
        e.mCop = 0;
        e.mTraffic = 0;
        e.mStartPosition = 7 - l;
        AssignRacerCar(table, entry);
    }

    for (int l = 0; l < t && entry < kGridEntries; ++l, ++entry) {
        RaceEntry& e = rules->mGrid[entry];
        e.mCop = 0;
        e.mTraffic = 1;
        e.mStartPosition = -1;
    }
}

int Race::ChooseRacerProto(int) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    // Without the AI system each draw gives -1; the draw limit in Setup then ends the repeats.
    if (!ai) return -1;
    return HasCops() ? ai->PickRandomPerpProto() : ai->PickRandomProtoInRange(0, 9);
}

// ---------------------------------------------------------------- car choice

void Race::ChooseCarsForClass(RaceCarTable& table, int racers, int cops, int carClass) {
    GameRules* rules = GetGameRules();
    int k = carClass;

    // Must be found before cars 0 and 1 are added below, or their classes would count too. Human
    // cars of classes 5 and 3 give 3.
    int lowest = 7;
    for (int key = 0; key < table.Count(); ++key) {
        const int cls = classOfCar(table.mKeys[key]);
        if (cls < lowest) lowest = cls;
    }
    int special = -1;
    if (racers != 0) {
        if (k < 3) {
            special = k;
        } else if (k == 9 && rules) {
            const int p = atMost(rules->mHumanPlayers, kGridEntries);
            if (p > 0) special = rules->mGrid[p - 1].mCarId;
        }
    }

    table.Add(0);
    table.Add(1);

    // Cops.
    int keys = table.Count();
    bool sharedClass = true;
    for (int key = 0; key < keys; ++key)
        if (isPoliceCar(table.mKeys[key]) && classOfCar(table.mKeys[key]) != lowest) sharedClass = false;
    auto copFits = [&](int key) {
        // Counts the racers' coming uses of the special car in advance, so cops don't use up its
        // limit.
        const int uses = table.mTotalUses[key] + (table.mKeys[key] == special ? racers : 0);
        return isPoliceCar(table.mKeys[key]) && uses < RaceCarTable::kMaxUses;
    };
    int rotation = 0;
    for (int i = 0; i < cops; ++i) {
        int chosen = -1;
        // With two cars that both fit, four cops take rows 0, 1, 0, 1 here; the other branch stays
        // on the first row that fits until it is full.
        if (sharedClass) {
            // The step limit ends the search when no car fits; that cop then gets no allocation.
            for (int step = 0; step <= 100 && keys > 0; ++step) {
                const int key = rotation % keys;
                ++rotation;
                if (copFits(key)) {
                    chosen = key;
                    break;
                }
            }
        } else {
            for (int key = 0; key < keys && chosen < 0; ++key)
                if (copFits(key)) chosen = key;
        }
        if (chosen >= 0) {
            ++table.mTotalUses[chosen];
            ++table.mCopAllocs[chosen];
        }
    }

    // Racers.
    if (racers == 0) return;
    if (racers == 1 && k < 3) {
        const int key = table.Add(k);
        if (key >= 0) {
            ++table.mTotalUses[key];
            ++table.mRacerAllocs[key];
        }
        return;
    }
    // Several racers can't be given a single car id as their class, so they fall back to the
    // lowest class.
    if (k < 3 || k > 9) k = 8;

    if (k != 9) {
        const int cls = k >= 8 ? lowest : k;
        const CarTable* cars = GetCarTable();
        // Each pass adds one random unlocked car of the class. The candidates are gathered anew
        // each time because the last pick is now in the table.
        while (cars && table.HasFreeKey()) {
            int candidates[kMaxClassCandidates];
            int count = 0;
            for (int n = 0; n < kMaxClassCandidates; ++n) {
                const int id = cars->GetNthCarOfClass(cls, n);
                if (id < 0) break;
                if (!cars->IsCarIdLocked(id) && table.Find(id) < 0) candidates[count++] = id;
            }
            if (count == 0) break;
            table.Add(candidates[MATH_random() % uint32_t(count)]);
        }
    }

    keys = table.Count();
    int index = 0;
    for (int i = 0; i < racers && keys > 0; ++i) {
        // index runs on from racer to racer, which spreads the cars: after a pick at row 2, the
        // next racer starts at row 3. A racer whose four tries all fail gets no allocation.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int key = index % keys;
            ++index;
            const int id = table.mKeys[key];
            const int cls = classOfCar(id);
            bool fits = isAIUsable(id) && table.mTotalUses[key] < RaceCarTable::kMaxUses;
            if (k >= 3 && k <= 7) fits = fits && cls == k;
            if (k == 8) fits = fits && cls == lowest;
            if (k == 9) fits = fits && id == special;
            if (fits) {
                ++table.mTotalUses[key];
                ++table.mRacerAllocs[key];
                break;
            }
        }
    }
}

namespace {
// Hands out allocations from the lowest row up: two on row 0 and one on row 1 give the first car
// twice, then the second. Once they are used up it returns -1, which giveCar stores as the entry's
// car id.
int takeAllocation(RaceCarTable& table, int32_t* allocations) {
    for (int key = 0; key < RaceCarTable::kKeys; ++key)
        if (table.mKeys[key] != -1 && allocations[key] > 0) {
            --allocations[key];
            return table.mKeys[key];
        }
    return -1;
}

int giveCar(int entry, int carId) {
    GameRules* rules = GetGameRules();
    if (RaceEntry* e = rules ? rules->GetRaceEntry(entry) : nullptr) e->mCarId = carId;
    return carId;
}
}  // namespace

int Race::AssignRacerCar(RaceCarTable& table, int racer) { return giveCar(racer, takeAllocation(table, table.mRacerAllocs)); }

int Race::AssignCopCar(RaceCarTable& table, int racer, bool alternate) {
    return giveCar(racer, takeAllocation(table, alternate ? table.mAltCopAllocs : table.mCopAllocs));
}
