// Cop spawn and roadblock spots (see Locations.h).
#include "Source/AI/Pursuit/Locations.h"

#include <cmath>
#include <initializer_list>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Track/TrackManager.h"

namespace AI {

namespace {

// Falls back to the default definitions when there is no director, so the spot code can read its
// distances and spacings at any time.
const ChaseDefs& chaseDefs() {
    const PursuitDirector* director = GetPursuitDirector();
    return director ? director->GetDefs() : DefaultChaseDefs();
}

LevelManager* levelManager() { return GetSubsystem<LevelManager>(SLOT_LEVELMANAGER); }
System* locationsAI() { return GetSubsystem<System>(SLOT_AI); }

// Without a track manager the answer is true, which switches off the "spot lies behind" filter in
// both Acquire methods.
bool isLapTrack() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    return !tracks || tracks->GetCurrentTrack()->loop;
}

int drivePathPoints() { return gGOBDatabase ? gGOBDatabase->GetDrivePathPointCount() : 0; }

// Drive-path points from a to b going forward, wrapped once.
int gapAhead(int from, int to, int points) {
    // With 100 points, 90 to 10 gives -80 and then 20. One lap is added at the most, so both
    // points have to lie on the path for the result to be a true forward gap.
    int gap = to - from;
    if (gap < 0) gap += points;
    return gap;
}

// The car's nearest drive-path point, -1 without a physics car.
int nearestPoint(const Entity* e) {
    // Callers pass the -1 on unchecked. gapAhead then gives the spot's point plus 1, so spots
    // still sort by their place along the path.
    const Car* car = e ? const_cast<Entity*>(e)->AsCar() : nullptr;
    const QVVehicle* v = car ? car->GetVehicle() : nullptr;
    return v ? v->mNearestPathPoint : -1;
}

VECTOR3 aiFrame(const Location& l) { return {l.mX, l.mY, -l.mZ}; }

float distanceSquared(const VECTOR3& a, const VECTOR3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool nearPlayer(const Location& l, float radius) {
    const System* ai = locationsAI();
    const VECTOR3 p = aiFrame(l);
    return ai && ai->IsNearPlayer(&p, radius);
}

// Matrices are stored row by row. Row 0 of a body's orientation is the sideways axis along which
// the roadblock code shifts cars and strip.
VECTOR3 rowOf(const MATRIX3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }

// A car without a body counts as having no width, so the spacing sums below shrink to the fudge
// alone.
float bodyHalfWidth(const Car* car) {
    const NewtonBody* b = car ? car->GetBodyConst() : nullptr;
    return b ? b->halfExtents.x : 0.0f;
}

// Records for a level-object table, each Set from its record.
template <class T>
T* loadRecords(int kind, uint32_t* count) {
    LevelManager* level = levelManager();
    const int n = level ? level->GetCount(kind) : 0;
    *count = n > 0 ? uint32_t(n) : 0;
    if (*count == 0) return nullptr;
    T* records = new ("AI::LocationManager::m_locations", CLASS_LEVEL) T[*count];
    // The count goes back to zero with the null array, because the managers' loops test only
    // mCount before they index the records.
    if (!records) {
        *count = 0;
        return nullptr;
    }
    for (uint32_t i = 0; i < *count; ++i)
        records[i].Set(int(i), reinterpret_cast<const float*>(level->GetLevelObject(kind, int(i))));
    return records;
}

}  // namespace

// A spot away from the players beats a near one whatever the gaps: a kept near spot at gap 5 loses
// to a far one at gap 40. On equal gaps the kept spot stays, so the earlier record wins.
bool LocationBeats(bool bestNear, int bestGap, bool candidateNear, int candidateGap) {
    if (bestNear) return !candidateNear || candidateGap < bestGap;
    return !candidateNear && candidateGap < bestGap;
}

void RecordResetPlacement(const Car* car, const VECTOR3& position, const MATRIX3& orientation) {
    CarManager* cars = GetCarManager();
    const int row = car ? car->GetCarIndex() : -1;
    // The car manager's start tables are indexed by car slot. A null car gets -1 and is dropped
    // here along with slots past the eighth.
    if (!cars || row < 0 || row >= 8) return;
    cars->mStartPositions[row] = position;
    cars->mStartOrientations[row] = orientation;
}

void LocationOrientation(const float* source, MATRIX3* out) {
    const QUATERNION q = source ? QUATERNION{source[3], source[4], source[5], source[6]} : QUATERNION{0, 0, 0, 1};
    // Negating z on both sides of a rotation flips the entries with exactly one index on z. m22 is
    // flipped twice and so keeps its sign. A null source starts from the identity quaternion,
    // which the flips leave unchanged.
    QuatToMatrix(&q, out);
    // m02, m12, m20, m21 change sign with the handedness.
    out->m[2] = -out->m[2];
    out->m[5] = -out->m[5];
    out->m[6] = -out->m[6];
    out->m[7] = -out->m[7];
}

// ---- spawn spots

void SpawnLocation::Set(int id, const float* source) {
    mTarget = nullptr;
    Location::Set(id, source);
}

// The array belongs to this base class, so the spawn manager needs no destructor of its own. Free
// leaves a null pointer behind, and deleting null does nothing.
LocationManager::~LocationManager() {
    delete[] mLocations;
    mLocations = nullptr;
}

void copSpawnLocationManager::Free() {
    delete[] mLocations;
    mLocations = nullptr;
    mCount = mFreeCount = mActiveCount = 0;
}

// The old array is deleted first, so any SpawnLocation pointer handed out earlier is invalid
// afterwards. The free and active counts are not touched here; Reset sets them after the load.
void copSpawnLocationManager::Load() {
    delete[] mLocations;
    mLocations = loadRecords<SpawnLocation>(mKind, &mCount);
}

void copSpawnLocationManager::Reset() {
    Load();
    for (uint32_t i = 0; i < mCount; ++i) mLocations[i].mOccupant = nullptr;
    mFreeCount = mCount;
    mActiveCount = 0;
}

bool copSpawnLocationManager::IsFree(const SpawnLocation* l) const {
    if (!l) return false;
    const int now = SimTick;
    // A spot released at frame 1000 stays closed up to and including frame 1300 and opens at 1301.
    // Release frame 0 means never used and skips the wait.
    if (l->mReleaseFrame != 0 && l->mReleaseFrame + kSpawnReuseFrames >= now) return false;
    return l->mOccupant == nullptr;
}

SpawnLocation* copSpawnLocationManager::Acquire(AICop* cop) {
    // The free count includes spots that are still closed after a release, so passing this test
    // does not promise a spot.
    if (mActiveCount >= mMaxActive || mFreeCount == 0 || mCount == 0) return nullptr;
    const bool lap = isLapTrack();
    const int points = drivePathPoints();
    const float nearRadius = chaseDefs().copSpawnDistanceThreshold;
    Entity::List* list = GetEntityList();
    SpawnLocation* best = nullptr;
    bool bestNear = false;
    int bestGap = 0;
    // Each chaseable car is scored against every free spot, and the best choice carries over from
    // car to car. The winner remembers in mTarget the car it was picked for.
    for (int slot = 0; list && slot < list->GetCount(); ++slot) {
        Entity* e = list->GetAt(slot);
        Car* car = e ? e->AsCar() : nullptr;
        if (!car || !e->CanBePursued()) continue;
        PursuitMember* member = e->AsPursuitMember();
        if (member && member->InPursuit()) continue;
        // The first two route points give the car's direction of travel, needed only when a spot
        // shares the car's drive-path point.
        const RoadPoint* r0 = car->GetRouteFollower()->GetPointAt(0);
        const RoadPoint* r1 = car->GetRouteFollower()->GetPointAt(1);
        const int d = nearestPoint(e);
        for (uint32_t i = 0; i < mCount; ++i) {
            SpawnLocation* l = &mLocations[i];
            if (!IsFree(l)) continue;
            // An open track has no second lap, so a spot with a lower point would not be met
            // again.
            if (!lap && l->mDrivePathPoint < d) continue;
            const int gap = gapAhead(d, l->mDrivePathPoint, points);
            bool ahead = l->mDrivePathPoint != d;
            if (!ahead && r0 && r1) {
                const VECTOR3 p = aiFrame(*l);
                // At the same drive-path point the gap is 0 and says nothing about the side. The
                // spot counts as ahead when it is closer to the second route point than to the
                // first.
                ahead = distanceSquared(p, {r0->x, r0->y, r0->z}) > distanceSquared(p, {r1->x, r1->y, r1->z});
            }
            if (!ahead) continue;
            const bool isNear = nearPlayer(*l, nearRadius);
            if (!best || LocationBeats(bestNear, bestGap, isNear, gap)) {
                best = l;
                bestNear = isNear;
                bestGap = gap;
                best->mTarget = e;
            }
        }
        // A spot away from the players is good enough, so later cars in the list are not searched.
        // While the best is still near a player, the next car may offer a better one.
        if (best && !bestNear) break;
    }
    if (!best) return nullptr;
    if (Car* target = best->mTarget ? best->mTarget->AsCar() : nullptr) target->UpdatePosition();
    if (mFreeCount > 0) --mFreeCount;
    best->mOccupant = cop;
    ++mActiveCount;
    return best;
}

// Unlike Acquire, this tests neither the active maximum nor the reuse delay, and it wraps gaps on
// an open track too. The active count can therefore pass mMaxActive, which is why Acquire compares
// with >= and not ==.
SpawnLocation* copSpawnLocationManager::AcquireNearestAhead(AICop* cop) {
    const int points = drivePathPoints();
    const int d = nearestPoint(cop);
    SpawnLocation* best = nullptr;
    int bestGap = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        SpawnLocation* l = &mLocations[i];
        if (l->mOccupant) continue;
        const int gap = gapAhead(d, l->mDrivePathPoint, points);
        if (!best || gap < bestGap) {
            best = l;
            bestGap = gap;
        }
    }
    if (!best) return nullptr;
    best->mTarget = nullptr;
    if (mFreeCount > 0) --mFreeCount;
    best->mOccupant = cop;
    ++mActiveCount;
    return best;
}

bool copSpawnLocationManager::Release(AICop* cop) {
    if (!cop) return false;
    for (uint32_t i = 0; i < mCount; ++i) {
        SpawnLocation* l = &mLocations[i];
        if (l->mOccupant != cop) continue;
        // The release frame starts the closing time that IsFree checks. Both counts are moved back
        // to match what the acquiring methods did.
        l->mReleaseFrame = SimTick;
        l->mOccupant = nullptr;
        if (mActiveCount > 0) --mActiveCount;
        ++mFreeCount;
        return true;
    }
    return false;
}

// ---- roadblock spots

copRoadblockLocationManager::~copRoadblockLocationManager() { Free(); }

void copRoadblockLocationManager::Free() {
    delete[] mLocations;
    mLocations = nullptr;
    mCount = 0;
}

void copRoadblockLocationManager::LoadAndClear() {
    delete[] mLocations;
    mLocations = loadRecords<RoadblockLocation>(mKind, &mCount);
    Clear();
}

// Only the use of a spot is forgotten; the road fields found by CheckRoads survive a level reset.
// A reload replaces the records, so CheckRoads has to run again after LoadAndClear. Cops and
// strips are not told, unlike in Release.
void copRoadblockLocationManager::Clear() {
    for (uint32_t i = 0; i < mCount; ++i) {
        RoadblockLocation* l = &mLocations[i];
        l->mInUse = false;
        l->mCopCount = 0;
        l->mCops[0] = l->mCops[1] = nullptr;
        l->mStrip = nullptr;
        l->mAnnounced = false;
    }
}

void copRoadblockLocationManager::CheckRoads() {
    System* ai = locationsAI();
    RoadNetwork* roads = ai ? ai->GetRoadNetwork(0) : nullptr;
    for (uint32_t i = 0; i < mCount; ++i) {
        RoadblockLocation* l = &mLocations[i];
        // The results are cleared before the search, so a spot for which no road is found reads as
        // off the road.
        l->mRoadSegment = nullptr;
        l->mRoadPoint = -1;
        l->mOnRoad = false;
        if (!roads) continue;
        const VECTOR3 p = aiFrame(*l);
        int point = -1;
        Path* segment = roads->FindNearestSegment(&p, &point);
        if (!segment || point < 0) continue;
        l->mRoadSegment = segment;
        l->mRoadPoint = point;
        const RoadPoint* rp = segment->GetPoint(point);
        if (!rp) continue;
        const RoadFrame f = segment->GetFrame(point);
        // The offset from the road point is projected on the road's sideways axis. With edges at 6
        // and -6 the limit is 6, so a spot 5 to the side is on the road and one 7 to the side is
        // not.
        const float lateral = (p.x - rp->x) * f.lateral.x + (p.y - rp->y) * f.lateral.y + (p.z - rp->z) * f.lateral.z;
        // Within half the road's width: edge B lies on the other side (<= 0).
        l->mOnRoad = std::fabs(lateral) < 0.5f * (rp->edgeA - rp->edgeB);
    }
}

RoadblockLocation* copRoadblockLocationManager::Acquire(const Entity* speeder) {
    if (!speeder || mCount == 0) return nullptr;
    const bool lap = isLapTrack();
    const int points = drivePathPoints();
    const int d = nearestPoint(speeder);
    const System* ai = locationsAI();
    const float radius = ai ? ai->GetTuning().roadblockPlayerDistance : 0.0f;
    const bool frozen = chaseDefs().freezeCops != 0;
    RoadblockLocation* best = nullptr;
    bool bestNear = false;
    int bestGap = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        RoadblockLocation* l = &mLocations[i];
        if (l->mInUse) continue;
        if (!lap && l->mDrivePathPoint < d) continue;
        // With the cops frozen no spot counts as near a player, so the choice rests on the gap
        // alone.
        const bool isNear = !frozen && nearPlayer(*l, radius);
        // The double modulo keeps the gap in 0..points-1 even for a negative difference: with 100
        // points, 10 - 90 = -80 becomes 20. Without a drive path every gap is 0, which also avoids
        // a division by zero.
        const int gap = points > 0 ? ((l->mDrivePathPoint - d) % points + points) % points : 0;
        if (!best || LocationBeats(bestNear, bestGap, isNear, gap)) {
            best = l;
            bestNear = isNear;
            bestGap = gap;
        }
    }
    // The spot is reserved at once, before any cop stands there, and stays so until Release or
    // Clear.
    if (best) best->mInUse = true;
    return best;
}

void RoadblockLocation::GetPlacement(VECTOR3* position, MATRIX3* orientation) const {
    *position = {mX, mY, mZ};
    LocationOrientation(mSource, orientation);
}

bool RoadblockLocation::IsPassedBy(const Entity* speeder) const {
    const int n = drivePathPoints();
    const int a = gapAhead(nearestPoint(speeder), mDrivePathPoint, n);
    // With 100 points and the speeder at 30, a spot at 25 is 95 ahead and so passed, while one at
    // 60 is 30 ahead and still to come. A spot at the speeder's own point has gap 0 and is not
    // passed yet.
    return a > n / 2;
}

void RoadblockLocation::Release() {
    // The cops are told while mCopCount still covers them. Their pointers stay in mCops
    // afterwards, so a reader must go by the count and not by the pointers.
    for (int i = 0; i < mCopCount && i < kMaxCops; ++i)
        if (mCops[i]) mCops[i]->HandleEvent(kCopEventSpeederEscaped);
    if (mStrip) mStrip->TakeAway();
    mInUse = false;
    mStrip = nullptr;
    mCopCount = 0;
    mAnnounced = false;
}

int RoadblockLocation::PlaceCop(AICop* cop) {
    Car* car = cop;
    if (!car || mCopCount >= kMaxCops) return -1;
    const float fudge = chaseDefs().fudgeSpacing;
    VECTOR3 position;
    MATRIX3 m;
    GetPlacement(&position, &m);
    if (mCopCount == 1) {
        Car* first = static_cast<Car*>(mCops[0]);
        if (first && first->GetBodyConst()) {
            const MATRIX3 o = first->GetBodyConst()->orientation;
            const VECTOR3 axis = rowOf(o, 0);
            // The first car moves aside by half the newcomer's width plus half the fudge, and the
            // newcomer later moves the other way by half the first car's. With half widths of 1
            // and a fudge of 0.5 they stand at +1.25 and -1.25, leaving a 0.5 gap centred on the
            // spot.
            const float s = (bodyHalfWidth(car) * 2.0f + fudge) * 0.5f;
            const VECTOR3 at = {first->GetBodyConst()->position.x + axis.x * s,
                                first->GetBodyConst()->position.y + axis.y * s,
                                first->GetBodyConst()->position.z + axis.z * s};
            first->PlaceAt(&at, &o, false);
        }
    }
    mCops[mCopCount++] = cop;
    // Negating rows 0 and 2 together is a half turn about row 1, so the matrix remains a proper
    // rotation.
    if (mCopCount == 2) {
        // The second car faces the other way, beside the first.
        for (int k : {0, 1, 2, 6, 7, 8}) m.m[k] = -m.m[k];
        Car* first = static_cast<Car*>(mCops[0]);
        const NewtonBody* fb = first ? first->GetBodyConst() : nullptr;
        if (fb) {
            const VECTOR3 axis = rowOf(fb->orientation, 0);
            const float s = -(bodyHalfWidth(first) * 2.0f + fudge) * 0.5f;
            position = {position.x + axis.x * s, position.y + axis.y * s, position.z + axis.z * s};
        }
    }
    car->PlaceAt(&position, &m, false);
    RecordResetPlacement(car, position, m);
    car->SetActive(true);
    cop->HandleEvent(kCopEventRoadblock);
    return mId;
}

void RoadblockLocation::PlaceSpikeStrip(Spikestrip* strip) {
    if (!strip) return;
    VECTOR3 position;
    MATRIX3 m;
    GetPlacement(&position, &m);
    Car* first = mCopCount > 0 ? static_cast<Car*>(mCops[0]) : nullptr;
    const NewtonBody* fb = first ? first->GetBodyConst() : nullptr;
    if (fb) {
        // The cops step aside by half the strip, the strip lies beside them.
        const float size = chaseDefs().spikestripSize, fudge = chaseDefs().fudgeSpacing;
        const float stripHalfWidth = strip->mBody ? strip->mBody->halfExtents.x : 0.0f;
        // Worked through with half widths of 1 for two cars and 2 for the strip, size 1 and fudge
        // 0.5: s is 2.25, so the cars move from +1.25 and -1.25 to 3.5 and 1.0.
        const float s = (size * stripHalfWidth * 2.0f + fudge) * 0.5f;
        const VECTOR3 axis = rowOf(fb->orientation, 0);
        float summed = 0.0f;
        for (int i = 0; i < mCopCount && i < kMaxCops; ++i) {
            Car* c = static_cast<Car*>(mCops[i]);
            const NewtonBody* b = c ? c->GetBodyConst() : nullptr;
            if (!b) continue;
            const VECTOR3 at = {b->position.x + axis.x * s, b->position.y + axis.y * s, b->position.z + axis.z * s};
            const MATRIX3 o = b->orientation;
            c->PlaceAt(&at, &o, false);
            summed += bodyHalfWidth(c) * 2.0f + fudge;
        }
        // The strip moves the other way by half of what the cars take up. In the same example the
        // sum is 5, so it lies at -2.5 and covers -4.5 to -0.5; the nearer car begins at 0.
        // Without cops the strip lies on the spot itself.
        const float back = -0.5f * summed;
        position = {position.x + axis.x * back, position.y + axis.y * back, position.z + axis.z * back};
    }
    strip->mPlaced = true;
    mStrip = strip;
    // Spot and strip point at each other from here on. Release takes the strip away through
    // mStrip.
    strip->mLocation = this;
    strip->Place(&position, &m);
}

}  // namespace AI
