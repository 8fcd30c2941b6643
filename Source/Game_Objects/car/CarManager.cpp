// The car manager: loading cars into slots, the start grid, the car tick's
// housekeeping and the players' cars.
#include "Source/Game_Objects/car/CarManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/BodyMath.h"
#include "Source/Core/CarDrivers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/GameView.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/TickTrace.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Level/LevelManager.h"
#include "nixa/print.h"

using namespace body;

namespace {

// Owns the cars in mCars from loading to the end of the level, and works out where each starts.
// LevelInit loads the roads, lays out the grid and then checks it against the road; LevelReset
// repeats the layout for cars already loaded. LoadCar fills a slot and ties the car to its driver,
// race entry and rendered car. TickAll then runs each car's damage and effects, or quiets them
// while its body is inactive. Slots may have gaps, so loops over cars test each slot for null
// instead of stopping at a count.
constexpr const char* kLoadTag = "CarManager::LoadCar";
constexpr const char* kMenuTag = "CarManager::LoadAllCars";

// The car's id in the vehicle manager's car table; without a table (tests
// that run no vehicle manager) the fixed entry of a name this build accepts.
int carIdOf(const char* name) {
    if (const CarTable* table = GetCarTable()) return table->FindCarByName(name);
    return CarTable::AcceptedEntryOf(name);
}

// The rendered car of an id and skin from the vehicle manager's list; null
// without a manager or when the list is full (the car then stays a unit box).
Vehicle* addRenderedCar(int id, int skin) {
    VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    return vehicles ? vehicles->AddVehicle(id, skin) : nullptr;
}

// Allocates with the tagged operator new and constructs in place, so a failed allocation comes
// back as null and callers must test for it.
QVVehicle* newCar(const char* tag) {
    void* memory = operator new(sizeof(QVVehicle), tag, CLASS_CARS);
    return memory ? new (memory) QVVehicle() : nullptr;
}

// The counterpart of newCar: because the object was built in place, its destructor is called by
// hand before the tagged delete returns the memory.
void deleteCar(QVVehicle* car, const char* tag) {
    if (!car) return;
    car->~QVVehicle();
    operator delete(car, tag, CLASS_CARS);
}

// Limits the row count to 0 to kGridEntries, because PlaceGrid sizes its row arrays by that
// constant. Without rules there are no rows.
int gridRows(const GameRules* rules) {
    if (!rules) return 0;
    const int n = rules->mTotalEntries;
    return n < 0 ? 0 : (n > kGridEntries ? kGridEntries : n);
}

// A level grid record's orientation: its quaternion's matrix with the
// entries that mix z with x or y negated (level frame to simulation frame).
MATRIX3 recordTurn(const LevelObjectRecord* r) {
    const QUATERNION q = {r->rotation[0], r->rotation[1], r->rotation[2], r->rotation[3]};
    MATRIX3 m;
    QuatToMatrix(&q, &m);
    return m;
}

}  // namespace

CarManager* GetCarManager() { return GetSubsystem<CarManager>(SLOT_CARMANAGER); }

// The cars are freed at level end (LevelDeInit, FreeAllCars), not here.
CarManager::~CarManager() = default;

// The body is released while the car still exists, and the slot is emptied last so that it can be
// filled again. An empty slot is left as it is.
void CarManager::freeCar(int slot) {
    QVVehicle* car = mCars[slot];
    if (!car) return;
    car->ReleaseBody();
    deleteCar(car, kLoadTag);
    mCars[slot] = nullptr;
}

// ---------------------------------------------------------------- life

void CarManager::LevelInit() {
    // The roads come first because PlaceGrid asks the drivers for the nearest road when it places
    // players in police cars.
    if (CarDrivers* drivers = GetCarDrivers()) drivers->LoadLevelRoads();
    PlaceGrid();
    SnapGridToRoad();
    mBodySettleTicks = kBodySettleTicks;
    mResetCooldownTicks = kResetCooldownTicks;
}

void CarManager::LevelReset() {
    PlaceGrid();
    SnapGridToRoad();
    // Every filled slot: a car loaded past a gap is put back too.
    for (int s = 0; s < kCarSlots; ++s) {
        QVVehicle* car = mCars[s];
        if (!car) continue;
        car->ResetToStart();
        const int p = car->mPlayerIndex;
        if (car->IsHumanDriven() && (p == 0 || p == 1) && GetPlayerView(p))
            GetPlayerView(p)->focusPoint = mStartPositions[s];
    }
}

void CarManager::LevelDeInit() {
    FreeAllCars();
    mCarCount = mSecondCount = mOtherCarCount = mNextPlayerNumber = 0;
}

void CarManager::FreeAllCars() {
    for (int s = 0; s < kCarSlots; ++s) freeCar(s);
}

void CarManager::LoadAllCars() {
    mCarCount = mSecondCount = mOtherCarCount = mNextPlayerNumber = 0;
    freeCar(0);
    QVVehicle* car = newCar(kMenuTag);
    if (!car) return;
    // Menu code reads the placeholder's fields and finds zeros: no body, no
    // controller, no rendered car. Everything after the object's type
    // pointer is cleared.
    memset(reinterpret_cast<char*>(static_cast<void*>(car)) + sizeof(void*), 0, sizeof(QVVehicle) - sizeof(void*));
    mCars[0] = car;
}

// Frees the menu placeholder made by LoadAllCars. Unlike freeCar it does not release a body, since
// the placeholder has none.
void CarManager::FrontEndDeInit() {
    if (!mCars[0]) return;
    deleteCar(mCars[0], kMenuTag);
    mCars[0] = nullptr;
}

// Fills a slot and returns the car, or null if there is no slot or memory; in that case the
// controller has not been touched. A slot of -1 asks for the first empty one, while any other
// value must name an empty slot, as a loaded car is not replaced.
QVVehicle* CarManager::LoadCar(const char* name, int skin, CarDriver* controller, int carType, bool automatic,
                               int slot) {
    if (slot == -1) {
        for (int s = 0; s < kCarSlots && slot == -1; ++s)
            if (!mCars[s]) slot = s;
    }
    if (slot < 0 || slot >= kCarSlots || mCars[slot]) {
        PRINT_printf(PRINTCH_GENERAL, "CarManager: no free car slot for %s (slot %d)\n", name ? name : "", slot);
        return nullptr;
    }
    QVVehicle* car = newCar(kLoadTag);
    if (!car) {
        PRINT_printf(PRINTCH_GENERAL, "CarManager: no memory for car %s\n", name ? name : "");
        return nullptr;
    }
    mCars[slot] = car;
    car->mController = controller;
    if (controller) controller->TakeDrivenCar(car);

    char buffer[kCarNameBuffer];
    const size_t length = name ? strlen(name) : 0;
    if (length >= sizeof buffer)
        PRINT_printf(PRINTCH_GENERAL, "CarManager: car name %s is longer than %d characters; cut\n", name,
                     kCarNameBuffer - 1);
    // The copy is cut to the buffer, and both the id lookup and Init use the cut name, so the two
    // agree on which car is meant.
    snprintf(buffer, sizeof buffer, "%s", name ? name : "");
    const int id = carIdOf(buffer);
    if (GameRules* rules = GetGameRules())
        if (RaceEntry* row = rules->GetRaceEntry(slot)) row->mCarId = id;

    // The slot number is set before Init and the rendered car is attached between Init and
    // FinishInit. mVehicle may be null from here on, so its users test it.
    car->mSlot = slot;
    car->Init(buffer, carType, automatic);
    car->mVehicle = addRenderedCar(id, skin);
    car->FinishInit();
    return car;
}

// Finds a player's car through the slot in the game rules. A slot of -1 means the player has no
// car of their own, and the car that player's view follows is returned. Null for a player other
// than 0 or 1.
QVVehicle* CarManager::GetCar(int player) {
    GameRules* rules = GetGameRules();
    if (!rules || (player != 0 && player != 1)) return nullptr;
    const int slot = rules->mPlayerCarSlot[player];
    if (slot != -1) return GetCarInSlot(slot);
    PlayerView* director = GetPlayerView(player);
    return director ? director->followedCar : nullptr;
}

NewtonBody* CarManager::GetPlayerCarBody(int player) {
    QVVehicle* car = GetCar(player);
    return car ? car->GetBody() : nullptr;
}

const void* CarManager::GetPlayerCarPaint(int player) {
    const QVVehicle* car = GetCar(player);
    return car && car->mVehicle ? car->mVehicle->mpSkinShape : nullptr;
}

void CarManager::LoadCarParticles() { CarParticle::LoadAll(); }
void CarManager::FreeCarParticles() { CarParticle::FreeAll(); }
void CarManager::ClearCarParticles() { CarParticle::ClearAll(); }

// ---------------------------------------------------------------- tick

void CarManager::PreTick() { TickTrace::Note("CarManager::PreTick"); }

void CarManager::TickAll() {
    TickTrace::Note("CarManager::TickAll");
    // Every filled slot, so a car loaded past a gap still gets its housekeeping.
    for (int s = 0; s < kCarSlots; ++s) {
        QVVehicle* car = mCars[s];
        if (!car) continue;
        // Emptied at the start of the tick, so the events pushed by UpdateEffects below stay
        // readable until the next one.
        car->mSoundEventCount = 0;
        if (car->mResetCooldown != 0) --car->mResetCooldown;
        NewtonBody* b = car->mBody;
        if (!b) continue;
        if (b->active) {
            // The driver is told of an impact before the damage and effects steps run.
            if (b->report.impulse != 0.0f && car->mController) car->mController->OnDrivenCarImpact(&b->report);
            car->CheckStuck();
            // Damage is updated before the effects, which read it for blown tyres and smoke.
            car->mDamage.Update();
            car->UpdateEffects();
        } else {
            // A recovery that was still counting down is carried out at once, because CheckStuck
            // does not run while the body is inactive.
            if (car->mStuckCountdown > 0) {
                car->mStuckCountdown = 0;
                car->RecoverOntoRoad();
            }
            car->StopWheelEffects();
            car->mResetCooldown = 0;
            // Clears the last collision, so that an old impulse is not taken for a new impact when
            // the body becomes active again.
            b->ClearReport();
        }
    }
}

// ---------------------------------------------------------------- grid

void CarManager::PlaceGrid() {
    bool placed[kCarSlots] = {};
    for (int g = 0; g < kCarSlots; ++g) {
        // Defaults for positions that nothing below fills. The road check is on unless the drive
        // path supplies the placement.
        mStartPositions[g] = V(0, 0, 0);
        mStartOrientations[g] = Identity();
        mNeedsRoadCheck[g] = 1;
    }
    const LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    GameRules* rules = GetGameRules();
    int n = level ? level->GetCount(0) : 0;
    // The order and key arrays hold kCarSlots entries, so further records are ignored.
    if (n > kCarSlots) n = kCarSlots;

    if (n > 0 && rules) {
        // Records in order along the grid's forward direction.
        int order[kCarSlots];
        float key[kCarSlots];
        const MATRIX3 first = recordTurn(level->GetLevelObject(0, 0));
        const VECTOR3 f = Row(first, 2);
        // The first record's third row, with x and y negated, is the direction along which all
        // records are measured.
        const VECTOR3 d = V(-f.x, -f.y, f.z);
        for (int i = 0; i < n; ++i) {
            const LevelObjectRecord* r = level->GetLevelObject(0, i);
            key[i] = Dot(V(r->position[0], r->position[1], r->position[2]), d);
            int j = i;
            // Insertion sort on the distance along d. Keys 5, 2, 9 give the order 1, 0, 2, and the
            // strict comparison leaves records with equal keys in level order.
            while (j > 0 && key[order[j - 1]] > key[i]) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = i;
        }

        const int rows = gridRows(rules);
        auto gridOf = [&](const RaceEntry* e) { return e->mStartPosition; };
        auto validGrid = [](int g) { return g >= 0 && g < kCarSlots; };
        bool humanCop = false, humanOther = false;
        // J counts the computer cars that are not police; they are the ones to be spread along the
        // drive path.
        int J = 0;
        for (int r = 0; r < rows; ++r) {
            const RaceEntry* e = rules->GetRaceEntry(r);
            if (e->mHuman && e->mCop) humanCop = true;
            if (e->mHuman && !e->mCop) humanOther = true;
            if (!e->mHuman && !e->mCop) ++J;
        }
        const bool allHumansCops = humanCop && !humanOther;
        Track* track = GetSubsystem<Track>(SLOT_TRACK);
        VECTOR3 start[2] = {};
        bool hasStart[2] = {false, false};
        int playerRow[2] = {-1, -1};
        for (int p = 0; p < 2; ++p) {
            const int slot = rules->mPlayerCarSlot[p];
            const RaceEntry* e = (slot >= 0 && slot < rows) ? rules->GetRaceEntry(slot) : nullptr;
            if (!e || !e->mHuman) continue;
            playerRow[p] = slot;
            if (e->mCop && track) start[p] = track->GetPlayerStart(p);
            // A start at exactly the origin counts as no start, which also covers a player who is
            // not police or a level without a track.
            hasStart[p] = start[p].x != 0.0f || start[p].y != 0.0f || start[p].z != 0.0f;
        }
        // Gives the player whose own start point this row uses, or -1. Own starts apply when all
        // human drivers are police; in a mixed race they line up on the grid.
        auto ownStartPlayer = [&](int r) {
            for (int p = 0; p < 2; ++p)
                if (allHumansCops && playerRow[p] == r && hasStart[p]) return p;
            return -1;
        };

        // The grid positions that take start-grid records, ascending.
        int list[kGridEntries];
        int listed = 0;
        for (int r = 0; r < rows; ++r) {
            const RaceEntry* e = rules->GetRaceEntry(r);
            // Human drivers without their own start take a record, and so do computer racers as
            // long as no human drives a police car.
            const bool take = (e->mHuman && ownStartPlayer(r) < 0) || (!e->mHuman && !e->mCop && !humanCop);
            if (!take || !validGrid(gridOf(e))) continue;  // a row off the grid takes no record
            int j = listed++;
            while (j > 0 && list[j - 1] > gridOf(e)) {
                list[j] = list[j - 1];
                --j;
            }
            // Sorted ascending, so the k-th entry here is paired with the k-th record along the
            // grid. Gaps between grid positions therefore do not waste records.
            list[j] = gridOf(e);
        }

        CarDrivers* drivers = GetCarDrivers();
        bool rowPlaced[kGridEntries] = {};
        if (allHumansCops) {
            for (int p = 0; p < 2; ++p) {
                const int r = playerRow[p];
                if (r < 0 || !hasStart[p]) continue;
                const int g = gridOf(rules->GetRaceEntry(r));
                if (!validGrid(g)) continue;
                mStartPositions[g] = start[p];
                // z is turned back for the road search, which works in the simulation frame. If no
                // road is found, the orientation stays at identity.
                const VECTOR3 point = V(start[p].x, start[p].y, -start[p].z);
                VECTOR3 at;
                MATRIX3 turn;
                if (drivers && drivers->FindNearestRoad(&point, &at, &turn))
                    mStartOrientations[g] = turn;
                placed[g] = true;
                rowPlaced[r] = true;
            }
        }

        // Computer cars spread along the drive path when a player drives a police car.
        const int P = gGOBDatabase ? gGOBDatabase->GetDrivePathPointCount() : 0;
        // An even share of the path for each computer car: 400 points and 8 cars give 50. With no
        // such cars the spacing is 0, which avoids dividing by zero.
        int spacing[2] = {J ? P / J : 0, J ? P / J : 0};
        int index[2] = {0, 0};
        const bool twoStarts = hasStart[0] && hasStart[1];
        if (humanCop && P > 0) {
            for (int p = 0; p < 2; ++p) {
                if (!hasStart[p]) continue;
                const VECTOR3 stored = V(start[p].x, start[p].y, -start[p].z);
                index[p] = gGOBDatabase->FindNearestDrivePathPoint(&stored);
                // Without a route from the road network: step ahead along the
                // drive path until clear of the player's start.
                for (int step = 0; step < P / 4; ++step) {
                    VECTOR3 at = start[p];
                    MATRIX3 turn = Identity();
                    gGOBDatabase->GetDrivePathPlacement(index[p], &at, &turn);
                    // 900 is 30 squared, so cars begin at least 30 units from the player. The
                    // search gives up after a quarter of the path.
                    if (VecDistanceSquared(&at, &start[p]) > 900.0f) break;
                    index[p] = (index[p] + 1) % P;
                }
            }
            // With two starts, each half of the cars fills the stretch from one player to the
            // next. With P = 400, starts at 10 and 210 and J = 5, two cars get a spacing of 100
            // and three get 66. Adding P before the remainder handles a stretch that wraps past
            // the end of the path.
            if (twoStarts) {
                const int half0 = J / 2, half1 = (J + 1) / 2;
                spacing[0] = half0 ? ((index[1] - index[0] + P) % P) / half0 : 0;
                spacing[1] = half1 ? ((index[0] - index[1] + P) % P) / half1 : 0;
            }
        }

        LoadProgress progress(rows);
        int spread = 0;
        for (int r = 0; r < rows; ++r) {
            progress.Step();
            const RaceEntry* e = rules->GetRaceEntry(r);
            const int g = gridOf(e);
            if (rowPlaced[r]) continue;
            if (!validGrid(g)) {
                PRINT_printf(PRINTCH_GENERAL, "CarManager: grid row %d has grid position %d; not placed\n", r, g);
                continue;
            }
            if (!e->mHuman && !e->mCop && humanCop) {
                // The first J / 2 cars go to the first player's stretch and the rest to the
                // second's, matching the halves used for the spacing.
                const int h = (twoStarts && spread >= J / 2) ? 1 : 0;
                if (P > 0) {
                    gGOBDatabase->GetDrivePathPlacement(index[h], &mStartPositions[g], &mStartOrientations[g]);
                    index[h] = (index[h] + spacing[h]) % P;
                }
                ++spread;
                mNeedsRoadCheck[g] = 0;
                placed[g] = true;
                continue;
            }
            if (!e->mHuman && e->mCop) continue;  // the AI places police cars
            int k = 0;
            while (k < listed && list[k] != g) ++k;
            // With more cars than grid records the surplus stays unplaced and is handled by the
            // diagonal below.
            if (k >= listed || k >= n) continue;
            const LevelObjectRecord* rec = level->GetLevelObject(0, order[k]);
            mStartPositions[g] = V(rec->position[0], rec->position[1], rec->position[2]);
            MATRIX3 m = recordTurn(rec);
            // Negating the four entries that mix z with x or y mirrors z on both sides of the
            // matrix, so the result is still a proper rotation.
            m.m[2] = -m.m[2];
            m.m[5] = -m.m[5];
            m.m[6] = -m.m[6];
            m.m[7] = -m.m[7];
            mStartOrientations[g] = m;
            placed[g] = true;
        }
    }

    // Unplaced positions follow the one before them on a widening diagonal.
    int run = 1;
    // Goes upward because each unplaced position builds on the one before it. If position 2 is at
    // (10, 0, 10) and 3 and 4 are unplaced, they land at (12, 0, 12) and (16, 0, 16). The step
    // starts again at 2 after each placed position.
    for (int g = 1; g < kCarSlots; ++g) {
        if (placed[g]) {
            run = 1;
            continue;
        }
        const float step = 2.0f * float(run++);
        mStartPositions[g] = Add(mStartPositions[g - 1], V(step, 0.0f, step));
        mStartOrientations[g] = mStartOrientations[g - 1];
    }
}

// Moves start positions that have no road face to a safe point on the mesh. It must run after
// PlaceGrid, which sets both the positions and the flags read here. A position stays as it is if
// there is no mesh or no safe point.
void CarManager::SnapGridToRoad() {
    LoadProgress progress(kCarSlots);
    Track* track = GetSubsystem<Track>(SLOT_TRACK);
    const RoadMesh* mesh = track ? track->GetRoadMesh(1, 0) : nullptr;
    for (int g = 0; g < kCarSlots; ++g) {
        progress.Step();
        if (!mNeedsRoadCheck[g]) continue;
        RoadContact contact;
        // Starts each search from an empty contact, so the result for one position does not carry
        // over to the next.
        RoadContact::Clear(&contact);
        if (RoadMesh::FindFace(&mStartPositions[g], &contact)) continue;
        VECTOR3 safe;
        if (mesh && RoadMesh::FindSafePoint(mesh, &safe)) mStartPositions[g] = safe;
    }
}
