// The AI system: the level's two road networks, the entity registry, the
// prototypes of "AIRacers.ini", the tuning of "racetune.ini", the players'
// entities, the race cars and the drive scheduler; its per-tick steps run
// around the physics step.
#pragma once
#include <cstdint>
#include "Source/AI/Entity.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Road/AIPaths.h"
#include "Source/AI/Traffic/TrafficCar.h"
#include "Source/AI/Tuning.h"
#include "Source/AI/UpdateScheduler.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/CarDrivers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

class NewtonBody;
class PlayerView;
class LoadProgress;
struct ControlInput;
class QVVehicle;
struct CollisionReport;

namespace AI {

class RouteFollower;

// Set at level start from the game rules: whether the cops may chase the AI racers.
extern bool gCopsChaseAIRacers;
// True unless a human drives a police car this level.
extern bool gNoPlayerCop;
// The "aicopswin" option: every pursuit ends in an arrest.
extern bool gCopsAlwaysWin;

// Every grid entry can be a race car, so the whole grid is ranked.
constexpr int kMaxRaceCars = kGridEntries;

class System : public EmptySubsystem, public CarDrivers {
public:
    System();
    ~System() override;
    // Clears the level state, makes the entity list (current), reads the
    // prototypes and applies the command-line options "aicopswin",
    // "aicarsnochase", "skin" and "car".
    void Init() override;
    // Frees the entity list and the prototypes.
    void DeInit() override;
    // The tuning of "racetune.ini", the traffic pool's start, then the level
    // spawning (SpawnLevel).
    void LevelInit() override;
    // Every entity destroyed, the road networks and the level state cleared.
    void LevelDeInit() override;
    // Every entity back to its start, the course distances from the front
    // of the grid, the scheduler and the entity list's ticks from 0.
    void LevelReset() override;

    // One AI update (odd simulation ticks, before the physics step): the
    // pursuit director, the entity list, the race ranking, the traffic, the
    // perpetrators' pairing and the helicopters' step before the physics.
    // Every car is driven by the drive scheduler, after the physics has
    // integrated the bodies.
    void Update();
    // Every simulation tick after the physics step.
    void PostPhysicsUpdate();
    // Called by the game core after the car manager's pre-tick.
    UpdateScheduler* GetScheduler() { return &mScheduler; }

    // Each race car's race position from its progress: the farthest first,
    // of equals the later in the race-car list.
    void RankRacers();
    // Keeps one active perpetrator per human cop: a cop without one gets the
    // one that pulled over longest ago, woken near it.
    void PairPerpsWithCops(bool starting);

    // The race view's car pass, by entity: the car of every active entity
    // that the view shows, attached to its physics car and drawn (how many
    // were drawn); then their lamps.
    int DrawCars(PlayerView* view) override;
    void DrawCarsSecondPass(PlayerView* view) override;
    // Over each suspect a human cop may chase, seen from that cop's driving
    // camera: the chased one's damage bar, else a marker over every free one
    // (how many were marked).
    int DrawPerpMarkers(PlayerView* view) override;

    // ---- queries
    // The first race car entity driving that car slot; null when none.
    Entity* FindRaceCarByCarIndex(int carIndex);
    // The id of a random perpetrator prototype, -1 when there is none.
    int PickRandomPerpProto();
    // The id of a random racer prototype whose skill is in [low, high], -1 when none.
    int PickRandomProtoInRange(int low, int high);
    // The vehicle name of the racer prototype with that id; "" when none.
    const char* GetProtoCarName(int protoId) const;
    Entity::List* GetEntityList() { return AI::GetEntityList(); }
    // The car in the car manager's slot 0.
    QVVehicle* GetFocusCar();
    PursuitDirector* GetPursuitDirector() { return &mPursuitDirector; }
    const Tuning& GetTuning() const { return mTuning; }
    // Whether an active player entity is within the radius of the position.
    bool IsNearPlayer(const VECTOR3* position, float radius) const;

    // The road placement nearest a point of the AI frame on road layer 0: a
    // car's position and orientation in the physics frame (Path::GetPlacement),
    // facing against the road when reversed. With a follower on the road its
    // own road counts as nearer, and the position slides along the road
    // towards the point by up to one point. False without a road.
    bool FindNearestRoadPosition(const VECTOR3* point, bool reversed, const RouteFollower* follower,
                                 VECTOR3* position, MATRIX3* orientation, Path** segment = nullptr,
                                 int* pointIndex = nullptr);
    // Reads the level's "aipaths.dat" into both networks (called by the car
    // manager while the level loads).
    PathsLoad LoadPaths() { return mRoads.LoadLevel(); }
    // The cars' side of it (CarDrivers): the roads, a placement on them with
    // no follower, whether there are drivers, the paint table.
    void LoadLevelRoads() override { LoadPaths(); }
    bool FindNearestRoad(const VECTOR3* point, VECTOR3* position, MATRIX3* orientation) override {
        return FindNearestRoadPosition(point, false, nullptr, position, orientation);
    }
    bool HasDrivers() override { return GetEntityList() && GetEntityList()->GetCount() > 0; }
    int FindPaintColourId(const char* name) override;
    RoadNetwork* GetRoadNetwork(int layer) { return mRoads.Get(layer); }
    // The road networks, the players' entities, the race cars and the tuning cleared.
    void ClearLevelState();

    // ---- level spawning (at LevelInit, after the tuning and the traffic
    // ---- pool's level start): every entity of the grid in grid order, the
    // ---- helicopters, then the traffic.
    void SpawnLevel();
    // A human player's race car for grid row j (player 0 or 1).
    void SpawnPlayerCar(int row, int player);
    // An AI racer for grid row j, or a perpetrator when a human cop plays.
    void SpawnRacerOrPerp(int row, bool perps, bool skin16);
    // A police car for grid row j: the AI's (player -1) or a human's.
    void SpawnCop(int row, int player);
    // A human's car (race car or police car) for grid row j: the row becomes
    // the player's slot and its car is loaded there, with the profile's
    // gearbox. Null when the car could not be loaded.
    QVVehicle* PlaceHumanCar(Car* driver, int row, int player, int skin, const char* carName);
    // An AI racer's or perpetrator's car, loaded into the first free slot;
    // the driver joins the race cars.
    QVVehicle* PlaceAIRaceCar(Car* driver, int skin, const char* carName);
    // Up to eight traffic cars from the traffic prototypes in turn, each
    // driving a pool car of the car table, loaded asleep and given to the
    // traffic pool (one progress step each); how many were made.
    int SpawnTraffic(int count, LoadProgress* progress);
    TrafficPool& GetTrafficPool() { return mTraffic; }

    // Appends an entity to the race cars; false (said on the general channel)
    // when the list holds a whole grid already.
    bool AddRaceCar(Entity* entity);
    int GetRaceCarCount() const { return mRaceCarCount; }
    Entity* GetRaceCar(int i) const { return (i >= 0 && i < mRaceCarCount) ? mRaceCars[i] : nullptr; }
    Entity* GetPlayerEntity(int player) const { return (player == 0 || player == 1) ? mPlayers[player] : nullptr; }
    void SetPlayerEntity(int player, Entity* entity) {
        if (player == 0 || player == 1) mPlayers[player] = entity;
    }

    // Fields in order.
    RoadLayers mRoads;  // layer 0 the cars', layer 1 the helicopter's
    Entity* mPlayers[2] = {};
    int32_t mRaceCarCount = 0;
    Entity* mRaceCars[kMaxRaceCars] = {};
    UpdateScheduler mScheduler;
    TrafficPool mTraffic;
    Tuning mTuning{};

    ProtoTable mProtos;
    PursuitDirector mPursuitDirector;

    // Test seam: scripted player control records in place of the Input
    // System's; false gives the car no controls for the update.
    bool (*mScriptedControls)(void* context, int player, ControlInput* out) = nullptr;
    void* mScriptedContext = nullptr;

private:
    // The course's reference point (AI frame) for the course distances: the
    // level's start line, else the front of the grid.
    VECTOR3 courseReferencePoint();
    Car* spawnRow(int row, Car* driver, int player, int skin, const char* racerName = nullptr);
    void applyOptions();
    bool mInitDone = false;
};
}  // namespace AI
