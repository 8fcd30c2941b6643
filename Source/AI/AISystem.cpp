// The AI system (see AISystem.h).
#include "Source/AI/AISystem.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "Source/AI/Appearance.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "nixa/print.h"

namespace AI {

// Runs the AI side of a level, from loading prototypes to the work of each tick. Init makes the
// entity list and the prototypes, and LevelInit then loads the tuning and spawns the entities that
// fill mPlayers and mRaceCars. Those two arrays only borrow their pointers, because the entity
// list owns the entities, so they must be cleared whenever the list is emptied. Update moves the
// pursuit director, entities, ranking, traffic and perpetrator pairing in a fixed order. The
// queries at the end search the same entities, prototypes and roads for other systems.
bool gCopsChaseAIRacers = false;
bool gNoPlayerCop = true;
bool gCopsAlwaysWin = false;

namespace {
// A car or skin name on the command line that the tables do not have: said
// once, with the names they do have and what the player gets instead.
void sayUnknownName(const char* option, const char* value, const char* (*nameAt)(int), const char* instead) {
    // Names are gathered until nameAt returns null, so the callback must return null for the first
    // index past its table.
    std::string names;
    for (int i = 0; const char* name = nameAt(i); ++i) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    if (*value)
        PRINT_printf(PRINTCH_ALERT, "qrz: no %s \"%s\"; the %ss are: %s; %s\n", option, value, option, names.c_str(),
                     instead);
    else
        PRINT_printf(PRINTCH_ALERT, "qrz: -%s has no name after it; the %ss are: %s; %s\n", option, option,
                     names.c_str(), instead);
}

// GetModelName answers "unknown" for a bad id and never null, so this bound is what ends the loop
// in sayUnknownName.
const char* modelNameAt(int id) { return id < kModelCount ? GetModelName(id) : nullptr; }
}  // namespace

System::System() { ClearLevelState(); }

System::~System() {
    // The level goes first because LevelDeInit empties the entity list that DeInit then destroys.
    LevelDeInit();
    if (mInitDone) DeInit();
    mProtos.DestroyAll();
}

// Forgets the entity pointers without deleting anything; callers that end a level delete the
// entities through the list themselves.
void System::ClearLevelState() {
    mRoads.Clear();
    mPlayers[0] = mPlayers[1] = nullptr;
    mRaceCarCount = 0;
    for (Entity*& e : mRaceCars) e = nullptr;
    mTuning = Tuning{};
}

// ---------------------------------------------------------------- life cycle

void System::Init() {
    ClearLevelState();
    CreateEntityList();
    LoadProtos(&mProtos);
    // The options overwrite fields of the loaded prototypes, so they must be applied after
    // LoadProtos.
    applyOptions();
    mPursuitDirector.LoadChaseDefs();
    mInitDone = true;
}

void System::applyOptions() {
    if (OptionSet(OPT_aicopswin)) gCopsAlwaysWin = true;
    // The option is phrased as a negative, so its number is inverted: 0 sets mAIChase to 1 and any
    // other number sets it to 0. Without a value the rule stays as it was. LevelInit later copies
    // the rule into gCopsChaseAIRacers.
    if (OptionSet(OPT_aicarsnochase) && *OptionValue(OPT_aicarsnochase))
        if (GameRules* rules = GetGameRules())
            rules->mAIChase = OptionInt(OPT_aicarsnochase) == 0 ? 1 : 0;
    const bool skin = OptionSet(OPT_skin), model = OptionSet(OPT_car);
    // The fallback of -1 separates an unknown name from the valid id 0, which the one-argument
    // FindSkinByName returns for both.
    if (skin && FindSkinByName(OptionValue(OPT_skin), -1) < 0)
        sayUnknownName("skin", OptionValue(OPT_skin), GetSkinTableName, "the player's car wears the grid's paint");
    if (model && FindModelByName(OptionValue(OPT_car)) < 0)
        sayUnknownName("car", OptionValue(OPT_car), modelNameAt, "the player races the grid's car");
    // Only player prototypes are changed, so the AI drivers keep the skins and models read from
    // their own prototypes.
    for (int i = 0; i < mProtos.count && (skin || model); ++i) {
        AIPlayerProto* player = mProtos.protos[i]->AsPlayerProto();
        if (!player) continue;
        if (skin) player->mDescription.skin = ValidateSkin(FindSkinByName(OptionValue(OPT_skin)));
        if (model) player->mDescription.model = FindModelByName(OptionValue(OPT_car));
    }
}

void System::DeInit() {
    // The borrowed entity pointers are dropped before the list that owns the entities is
    // destroyed.
    ClearLevelState();
    DestroyEntityList();
    mProtos.DestroyAll();
    mInitDone = false;
}

void System::LevelInit() {
    // Entities left from a level that was not closed go first; the road
    // networks stay: the car manager has loaded them for this level already.
    if (Entity::List* list = GetEntityList()) list->DeleteAll();
    // DeleteAll has just destroyed whatever these pointed to. ClearLevelState would do this too,
    // but it would also clear the roads.
    mPlayers[0] = mPlayers[1] = nullptr;
    mRaceCarCount = 0;
    // Without game rules the level runs at difficulty 0, with no AI cops and no chasing of AI
    // racers.
    GameRules* rules = GetGameRules();
    // Cop mode: police cars among the racers.
    LoadTuning(&mTuning, rules ? rules->mDifficulty : 0, rules && rules->mAICops != 0);
    gCopsChaseAIRacers = rules && rules->mAIChase != 0;
    mTraffic.LevelInit();
    // The director's cop lists are empty before the spawners fill them.
    mPursuitDirector.LevelInit();
    SpawnLevel();
    // Each roadblock spot finds its road: a strip laid there lies on that
    // segment, where the cars' look-ahead and branch choices see it.
    mPursuitDirector.GetRoadblockLocations()->CheckRoads();
    // Worked out after SpawnLevel, since mPlayers is filled while the grid is spawned. One human
    // in a police car is enough to make it false.
    gNoPlayerCop = true;
    for (Entity* player : mPlayers)
        if (player && player->GetType() == kEntityPlayerCop) gNoPlayerCop = false;
}

void System::LevelDeInit() {
    gNoPlayerCop = true;
    mTraffic.LevelDeInit();
    mPursuitDirector.LevelDeInit();
    if (Entity::List* list = GetEntityList()) list->DeleteAll();
    // Comes after DeleteAll so that mPlayers and mRaceCars keep no pointers to destroyed entities.
    ClearLevelState();
}

void System::LevelReset() {
    Entity::List* list = GetEntityList();
    Entity::List::Iterator it(list);
    // Entities are reset before the course distances are computed, because courseReferencePoint
    // may fall back on where the cars stand.
    for (Entity* e = it.First(); e; e = it.Next()) e->Reset();
    const VECTOR3 reference = courseReferencePoint();
    mRoads.Get(0)->ComputeCourseDistances(&reference);
    mPursuitDirector.LevelReset();
    mScheduler.Reset(list);
    mTraffic.LevelReset();
    if (list) list->ResetTicks();
    // Pairing comes last, so it judges the perpetrators by the state their own Reset left them in.
    PairPerpsWithCops(true);
}

VECTOR3 System::courseReferencePoint() {
    // The level's start line while the level is loaded.
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    // Level records and the AI frame have opposite z axes, so z changes sign: a line at (10, 0,
    // 40) becomes (10, 0, -40).
    if (const LevelObjectRecord* line = level && level->mLoaded ? level->GetLevelObject(LT_STARTLINE, 0) : nullptr)
        return VECTOR3{line->position[0], line->position[1], -line->position[2]};
    // Else the car at the front of the grid: the greatest reach along its own heading.
    Entity* front = nullptr;
    float best = 0.0f;
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next()) {
        Car* car = e->AsCar();
        if (!e->IsActive() || !e->AsRaceCar() || !car) continue;
        car->UpdateRoute();
        const VECTOR3* p = e->GetPosition();
        VECTOR3 forward;
        car->GetForward(&forward);
        // The dot product of heading and position measures how far along its heading a car stands.
        // With two cars facing +x at x = 10 and x = 4, the reaches are 10 and 4 and the first is
        // the front. This compares cars fairly only while they face the same way, as on a grid.
        const float reach = forward.x * p->x + forward.y * p->y + forward.z * p->z;
        // The first car is taken whatever its reach, so a grid where every reach is negative still
        // yields a front car.
        if (!front || reach > best) {
            front = e;
            best = reach;
        }
    }
    if (!front) return VECTOR3{0.0f, 0.0f, 0.0f};
    const VECTOR3* p = front->GetPosition();
    VECTOR3 at = *p;
    const Path* segment = front->GetSegment();
    const int i = front->GetPointIndex();
    if (segment && i >= 0 && i < segment->GetPointCount()) {
        // The road point after the car's own is used; at the last point of a segment the car's own
        // point serves, which keeps the index in range.
        const RoadPoint* next = segment->GetPoint(i + 1 < segment->GetPointCount() ? i + 1 : i);
        at = VECTOR3{next->x, next->y, next->z};
    }
    return at;
}

// ---------------------------------------------------------------- per tick

void System::Update() {
    TickTrace::Note("AI::System::Update");
    // The police first: cops it places this update think and drive in it.
    mPursuitDirector.Update();
    // Ranking and pairing follow the entity updates, so they work from the state those leave
    // behind.
    if (Entity::List* list = GetEntityList()) list->Update();
    RankRacers();
    mTraffic.Update(mPlayers);
    PairPerpsWithCops(false);
}

void System::PostPhysicsUpdate() {
    TickTrace::Note("AI::System::PostPhysicsUpdate");
    HelicopterPool::Get().PostPhysicsAll();
}

void System::RankRacers() {
    int order[kMaxRaceCars];
    float progress[kMaxRaceCars];
    int n = 0;
    for (int i = 0; i < mRaceCarCount; ++i) {
        RaceCar* racer = mRaceCars[i] ? mRaceCars[i]->AsRaceCar() : nullptr;
        // An entry that is no race car counts as progress 0 and still uses up a rank, though no
        // position is stored for it.
        progress[i] = racer ? racer->GetRaceProgress() : 0.0f;
        order[n++] = i;
    }
    // Picks the farthest remaining car for each rank, counting from 0, then fills its place with
    // the last index. For progress 5, 9, 7 the order starts as 0, 1, 2; car 1 gets rank 0, the
    // order becomes 0, 2, car 2 gets rank 1 and car 0 gets rank 2.
    for (int rank = 0; n > 0; ++rank) {
        int best = 0;
        for (int k = 1; k < n; ++k)
            if (progress[order[k]] >= progress[order[best]]) best = k;
        if (RaceCar* racer = mRaceCars[order[best]] ? mRaceCars[order[best]]->AsRaceCar() : nullptr)
            racer->SetRacePosition(rank);
        order[best] = order[--n];
    }
}

void System::PairPerpsWithCops(bool starting) {
    // Active perpetrators per human cop, and whether any exist.
    int perps = 0;
    // Counts only active perpetrators aimed at each player, while perps counts inactive ones too,
    // so the early return happens only when the level has none at all.
    int paired[2] = {0, 0};
    for (int i = 0; i < mRaceCarCount; ++i) {
        Perp* perp = mRaceCars[i] ? mRaceCars[i]->AsPerp<Perp>() : nullptr;
        if (!perp) continue;
        ++perps;
        if (!perp->IsActive()) continue;
        for (int p = 0; p < 2; ++p)
            if (mPlayers[p] && perp->GetPerpTarget() == mPlayers[p]) ++paired[p];
    }
    if (perps == 0) return;
    for (int p = 0; p < 2; ++p) {
        if (!mPlayers[p] || mPlayers[p]->GetType() != kEntityPlayerCop || paired[p] > 0) continue;
        // The one that has waited longest since it pulled over.
        Perp* next = nullptr;
        for (int i = 0; i < mRaceCarCount; ++i) {
            Perp* perp = mRaceCars[i] ? mRaceCars[i]->AsPerp<Perp>() : nullptr;
            if (!perp || perp->IsActive()) continue;
            // The smallest frame is the oldest pull-over: of frames 900, 300 and 600 the one at
            // 300 is chosen. Of equal frames the earlier in the list stays.
            if (!next || perp->mPullOverFrame < next->mPullOverFrame) next = perp;
        }
        // With every perpetrator already active there is nobody to wake, and the cop waits until a
        // later update finds one.
        if (!next) continue;
        next->SetPerpTarget(mPlayers[p]);
        next->Respawn(starting);
    }
}

bool System::AddRaceCar(Entity* entity) {
    if (!entity) return false;
    if (mRaceCarCount >= kMaxRaceCars) {
        PRINT_printf(PRINTCH_GENERAL, "AI: the race-car list holds %d cars already; a further one is not ranked\n",
                     kMaxRaceCars);
        return false;
    }
    mRaceCars[mRaceCarCount++] = entity;
    return true;
}

// ---------------------------------------------------------------- queries

Entity* System::FindRaceCarByCarIndex(int carIndex) {
    // Searches the entity list rather than mRaceCars, so a race car that AddRaceCar turned away
    // for lack of room is still found.
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next()) {
        Car* car = e->AsCar();
        if (e->AsRaceCar() && car && car->GetCarIndex() == carIndex) return e;
    }
    return nullptr;
}

int System::PickRandomPerpProto() {
    int candidates[kMaxProtos];
    int n = 0;
    for (int i = 0; i < mProtos.count; ++i)
        if (mProtos.protos[i]->AsPerpProto()) candidates[n++] = mProtos.protos[i]->GetId();
    // The test of n also guards the modulo, which would divide by zero with no candidates. The
    // result is a prototype id, not an index into the table.
    return n ? candidates[GameRandom() % uint32_t(n)] : -1;
}

int System::PickRandomProtoInRange(int low, int high) {
    int candidates[kMaxProtos];
    int n = 0;
    for (int i = 0; i < mProtos.count; ++i) {
        Proto* p = mProtos.protos[i];
        // The type is tested as well as the cast, so only plain racer prototypes take part. Both
        // ends of the skill range count.
        const AIRacerProto* racer = p->GetType() == kEntityRacer ? p->AsRacerProto() : nullptr;
        if (racer && racer->mAttributes.skill >= low && racer->mAttributes.skill <= high) candidates[n++] = p->GetId();
    }
    return n ? candidates[GameRandom() % uint32_t(n)] : -1;
}

const char* System::GetProtoCarName(int protoId) const {
    for (int i = 0; i < mProtos.count; ++i) {
        Proto* p = mProtos.protos[i];
        if (p->GetType() != kEntityRacer || p->GetId() != protoId) continue;
        // The returned pointer is the prototype's own buffer and lasts only as long as the
        // prototype.
        if (const AIRacerProto* racer = p->AsRacerProto()) return racer->mDescription.name;
    }
    return "";
}

int System::FindPaintColourId(const char* name) { return FindPaintColour(name); }

QVVehicle* System::GetFocusCar() {
    CarManager* cars = GetCarManager();
    return cars ? cars->GetCar(0) : nullptr;
}

bool System::IsNearPlayer(const VECTOR3* position, float radius) const {
    if (!position) return false;
    for (const Entity* player : mPlayers) {
        if (!player || !player->IsActive()) continue;
        const VECTOR3* p = player->GetPosition();
        const float dx = p->x - position->x, dy = p->y - position->y, dz = p->z - position->z;
        // Squares are compared to spare a square root, and the edge counts as near: offsets 6, 0,
        // 8 with radius 10 give 100 <= 100.
        if (dx * dx + dy * dy + dz * dz <= radius * radius) return true;
    }
    return false;
}

bool System::FindNearestRoadPosition(const VECTOR3* point, bool reversed, const RouteFollower* follower,
                                     VECTOR3* position, MATRIX3* orientation, Path** segmentOut,
                                     int* pointIndexOut) {
    RoadNetwork* network = mRoads.Get(0);
    if (!point || !position || !orientation) return false;
    const bool prefer = follower && follower->HasSegment();
    const VECTOR3 heading{1.0f, 0.0f, 0.0f};
    RoadCursor cursor;
    int index = -1, direction = 0;
    network->FindRoadPosition(&heading, point, prefer ? follower : nullptr, prefer, &cursor, &index, &direction);
    Path* segment = cursor.mSegment;
    // A failed search returns before any output is written, so the caller's values stay as they
    // were.
    if (!segment || index < 0 || index >= segment->GetPointCount()) return false;
    if (segmentOut) *segmentOut = segment;
    if (pointIndexOut) *pointIndexOut = index;
    segment->GetPlacement(index, reversed, position, orientation);
    if (!prefer) return true;
    // Slide along the road towards the point, at most to the neighbouring point.
    const RoadPoint* at = segment->GetPoint(index);
    const VECTOR3 u = segment->GetUnitDirection(index);
    // Signed distance from the road point to the wanted point, measured along the road; its sign
    // picks the neighbour to slide towards.
    const float f = u.x * (point->x - at->x) + u.y * (point->y - at->y) + u.z * (point->z - at->z);
    int other = -1;
    if (f > 0.0f && index + 1 < segment->GetPointCount()) other = index + 1;
    else if (f < 0.0f && index > 0) other = index - 1;
    if (other < 0) return true;
    const RoadPoint* q = segment->GetPoint(other);
    const VECTOR3 d{q->x - at->x, q->y - at->y, q->z - at->z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0.0f)) return true;  // two points at one place: nowhere to slide
    // The vector d already points at the chosen neighbour, so only the size of f matters. With f =
    // -3 and the neighbour 12 away, w is 0.25 and the car is placed a quarter of the way there.
    // The orientation and the reported index stay those of the nearest point.
    float w = std::fabs(f) / length;
    // Clamping keeps the position between the two points even when the wanted point lies beyond
    // the neighbour.
    w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
    *position = VECTOR3{at->x + d.x * w, at->y + d.y * w, -(at->z + d.z * w)};
    return true;
}

}  // namespace AI
