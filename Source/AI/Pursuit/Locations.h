// Where police cars appear: the level's speed-trap spots (level objects of
// kind 1) and roadblock spots (kind 3). The director holds one manager of
// each; they hand the spots out to cops and take them back. A roadblock spot
// also lines its cop cars and a spike strip up across the road.
//
// Frames: a spot's x, y, z are the level record's (the physics frame); the
// road queries use the AI frame (z negated).
#pragma once
#include <cstdint>

#include "Source/AI/Road/RoadNetwork.h"
#include "Source/Core/Memory.h"
#include "nixa/math.h"

namespace AI {

class AICop;
class Car;
class Entity;
class Path;
class Spikestrip;

// Frames a speed-trap spot stays closed after its cop left it.
constexpr int kSpawnReuseFrames = 300;

// Both kinds live in arrays from the game heap (MemObject's new[]).
class SpawnLocation : public Location, public MemObject {
public:
    // Forgets the car it was chosen for, then takes the record.
    void Set(int id, const float* source) override;

    AICop* mOccupant = nullptr;
    int32_t mReleaseFrame = 0;  // 0: never used
    Entity* mTarget = nullptr;  // the car the cop here watches
};

class RoadblockLocation : public Location, public MemObject {
public:
    static constexpr int kMaxCops = 2;
    // Sends its cops away (they park and wait), takes its strip away and
    // frees the spot.
    void Release();
    // Whether the spot now lies behind the speeder (more than half the drive
    // path ahead of it).
    bool IsPassedBy(const Entity* speeder) const;
    // Lines the cop up at the spot (a second one beside the first, facing the
    // other way) and puts it in its roadblock state; the spot's id. A third
    // cop is refused (-1).
    int PlaceCop(AICop* cop);
    // Lays the strip beside the cops, all in one line across the road.
    void PlaceSpikeStrip(Spikestrip* strip);
    // The spot's pose in the physics frame, from its level record.
    void GetPlacement(VECTOR3* position, MATRIX3* orientation) const;

    bool mInUse = false;
    int32_t mCopCount = 0;
    AICop* mCops[kMaxCops] = {};
    Spikestrip* mStrip = nullptr;
    bool mAnnounced = false;
    Path* mRoadSegment = nullptr;
    int32_t mRoadPoint = -1;
    bool mOnRoad = false;
};

// A level record's rotation (x, y, z, w at floats 3..6) as a physics-frame
// orientation: the quaternion's matrix with the handedness changed.
void LocationOrientation(const float* source, MATRIX3* out);

// A police car placed at a spot restarts there: the placement becomes the
// car's reset placement in the car manager (cars of the first eight slots).
void RecordResetPlacement(const Car* car, const VECTOR3& position, const MATRIX3& orientation);

// The spots a cop chooses among: the best of the candidates by their gap ahead
// (drive-path points) and whether a human player is near. The first candidate
// is kept; a later one replaces it when the kept one is near and the new one
// is not near or closer, or when neither is near and the new one is closer.
bool LocationBeats(bool bestNear, int bestGap, bool candidateNear, int candidateGap);

// The spawn manager's base.
class LocationManager {
public:
    explicit LocationManager(int kind) : mKind(kind) {}
    virtual ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    virtual const char* GetName() const { return "copLocation"; }
    virtual void Reset() = 0;
    virtual SpawnLocation* Acquire(AICop* cop) = 0;
    virtual SpawnLocation* AcquireNearestAhead(AICop* cop) = 0;

    int32_t mKind;
    uint32_t mCount = 0;
    SpawnLocation* mLocations = nullptr;
    uint32_t mFreeCount = 0;
    uint32_t mMaxActive = 0;
    uint32_t mActiveCount = 0;
};

class copSpawnLocationManager : public LocationManager {
public:
    copSpawnLocationManager() : LocationManager(1) {}
    const char* GetName() const override { return "copSpawnLocationManager"; }
    // Reloads the spots from the level; all free, none active.
    void Reset() override;
    // A free spot ahead of a car that may be chased and is in no pursuit,
    // away from the human players where one is; null when none or when the
    // active maximum is reached.
    SpawnLocation* Acquire(AICop* cop) override;
    // The unoccupied spot nearest ahead of the cop's car (closed ones too).
    SpawnLocation* AcquireNearestAhead(AICop* cop) override;
    // Frees the cop's spot (closed for a while); false when it held none.
    bool Release(AICop* cop);
    // Level end: the records freed.
    void Free();
    bool IsFree(const SpawnLocation* location) const;
    void Load();
    SpawnLocation* Get(int i) const { return (i >= 0 && uint32_t(i) < mCount) ? &mLocations[i] : nullptr; }
};

class copRoadblockLocationManager {
public:
    copRoadblockLocationManager() = default;
    virtual ~copRoadblockLocationManager();
    copRoadblockLocationManager(const copRoadblockLocationManager&) = delete;
    copRoadblockLocationManager& operator=(const copRoadblockLocationManager&) = delete;

    virtual const char* GetName() const { return "copRoadblockLocationManager"; }
    // A spot not in use ahead of the speeder, away from the human players
    // where one is; now in use. Null when there is none.
    virtual RoadblockLocation* Acquire(const Entity* speeder);

    // Level start: the spots reloaded and cleared.
    void LoadAndClear();
    // Level reset: every spot cleared (in use, cops, strip, announced).
    void Clear();
    // Level end: the records freed.
    void Free();
    // Each spot finds the road near it on the cars' road network.
    void CheckRoads();
    RoadblockLocation* Get(int i) const { return (i >= 0 && uint32_t(i) < mCount) ? &mLocations[i] : nullptr; }

    int32_t mKind = 3;
    uint32_t mCount = 0;
    RoadblockLocation* mLocations = nullptr;
};

}  // namespace AI
