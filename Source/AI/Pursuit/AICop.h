// The computer's police car. The pursuit director hands it out: it parks at
// a speed trap and watches traffic with its radar, starts or joins a chase
// through the director, stands at roadblocks, pulls over after a chase and
// is moved on when it gets bored. A ram by its speeder stuns it for a while.
#pragma once
#include <cstdint>

#include "Source/AI/Pursuit/CopCar.h"
#include "Source/AI/Road/RouteGraph.h"

namespace AI {

class LookAhead;
class PursuitDirector;
class RaceCar;
struct ChaseDefs;

enum CopState : int32_t {
    kCopInactivated = 0,
    kCopEnterSpeedTrap = 1,
    kCopSpeedTrap = 2,
    kCopRoadblock = 3,
    kCopPursuitAcceleration = 4,  // handled, never entered
    kCopPursuit = 5,
    kCopTicket = 6,
    kCopPulloverAndWait = 7,
    kCopAwaitingReassignment = 8,  // never entered
};

enum CopEvent : int32_t {
    kCopEventNOP = 0,
    kCopEventAny = 1,
    kCopEventGetReassignment = 2,
    kCopEventDeactivate = 3,
    kCopEventSpeederDetected = 5,
    kCopEventPursuitStarted = 6,
    kCopEventSpeederEscaped = 7,
    kCopEventSpeederStopped = 8,
    kCopEventRoadblock = 9,
    kCopEventSpeedTrap = 10,
    kCopEventArrivedAtSpeedTrap = 11,
    kCopEventPulloverAndWait = 12,
};

// Chase driving modes: 1 close chase, 7 follow at a lag; 2..6 manoeuvres.
enum CopChaseMode : int32_t { kCopChaseClose = 1, kCopChaseLag = 7 };

// The cops' radar and habits (frames unless stated).
constexpr int32_t kCopAccelerationFrames = 180;
constexpr float kCopRadarMinRange = 40.0f;  // world units
constexpr float kCopSpeedLimitMph = 60.0f;
constexpr float kCopReverseLimitMph = -15.0f;

class AICop : public CopCar {
public:
    explicit AICop(const VehicleProto* proto = nullptr);
    ~AICop() override = default;

    int GetType() const override { return kEntityCop; }

    bool Think() override;
    void Drive(bool planOnly) override { Car::Drive(planOnly); }
    void Reset() override;
    void StartPullingOver(int frames) override;
    Path* ChooseSegment(const RoadCursor& candidates) override;
    int GetPreferredDirection() override { return mChaseDirection; }
    bool SnapToRoute() override;
    void OnImpact(const CollisionReport* report) override;
    void HonkOncoming(Entity* other, float closingSpeed, float distance) override;
    bool HonkBlocking(Entity* other, float distance) override;
    void DriveNormal(ControlInput* control) override;
    void DriveParked(ControlInput* control) override;
    int GetMinStunPeriod() const override;
    int GetMaxStunPeriod() const override;
    void ObserveEntity(LookAhead* planner, Entity* entity, float speed) override;
    void OnSpeederDetected(Entity* speeder, bool announce) override;

    // ---- pursuit member
    void JoinPursuit(Pursuit* pursuit) override;
    void LeavePursuit(Pursuit* pursuit) override;

    // The state machine's step for one event (see CopEvent).
    void HandleEvent(int event);
    static const char* GetStateName(int state);
    static const char* GetEventName(int event);
    // The radar sweep: starts a pursuit of the first speeder in range;
    // whether the cop is in a pursuit now.
    bool LookForSpeeders();
    // Parked at a speed trap: watches, gets bored or moves on.
    void WatchSpeedTrap(ControlInput* control);
    // A debug colour (0xRRGGBB) by state.
    uint32_t GetDebugColour() const;

    int GetState() const { return mState; }
    bool IsRoadblockCop() const { return mRoadblockCop; }
    void SetRoadblockCop(bool roadblock) { mRoadblockCop = roadblock; }

    // Whether the race car is caught by the radar at that distance (world
    // units) and signed speed (mph), with a radar look-ahead of radarTime
    // seconds.
    static bool RadarCatches(float distance, float speedMph, bool blownTyre, float radarTime);
    // Whether a racer at that speed (m/s) finishes within the seconds.
    static bool FinishImmune(float speed, float remaining, float seconds) { return speed * seconds > remaining; }
    // The stun a ram of that impulse per mass term gives (0..1, 0: none).
    static float RamStunStrength(float impulsePerMass);

    // Fields in order.
    int32_t mTrapStart = 0;
    int32_t mState = kCopInactivated;
    bool mRoadblockCop = false;
    int32_t mMode = 0;
    int32_t mAccelerationFrames = 0;
    Route mRouteToSpeeder;
    int16_t mRouteToSpeederCount = 0;
    int32_t mChaseDirection = 1;
    RaceCar* mWatchedCar = nullptr;
    int32_t mLastPathGap = -1;
    float mSpeederVelocity[2] = {0.0f, 0.0f};  // x, z in the AI frame; smoothed
    // The chase driving's manoeuvre timing.
    int32_t mManoeuvreEnd = 0;
    bool mRam = false;
    int32_t mRamSwitch = 0;

    // The chase driving (state 5).
    void ChaseDrive(ControlInput* control);
    // After an escape: the nearest free speed-trap spot ahead is the cop's.
    void TakeSpotAhead();

protected:
    static int Now();
    static PursuitDirector* Director();
    static const ChaseDefs& Defs();
};

}  // namespace AI
