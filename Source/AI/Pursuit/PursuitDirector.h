// The pursuit director runs the police: it holds the patrol and roadblock
// cops, the two pursuit records, the cop locations and the spike strips. At
// each AI update it sends idle cops to speed traps and advances every
// pursuit (starting, running, bust and arrest scene); a cop that catches a
// speeder asks it to start a pursuit. Its tuning comes from
// "AIChaseDefs.ini"; its radio calls go through the speech subsystem.
//
// The AI system owns the one director; its records, cops and locations are
// the level's, so nothing of it outlives the level.
#pragma once
#include <cstdint>

#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/AI/Pursuit/Pursuit.h"

namespace AI {

class Entity;
class AICop;
class RaceCar;
class copSpawnLocationManager;
class copRoadblockLocationManager;
class SpikestripPool;

constexpr int kMaxPatrolCops = 8;
constexpr int kMaxRoadblockCops = 4;
constexpr int kPursuitRecords = 2;
// Unit numbers of roadblock cops start here.
constexpr int32_t kRoadblockCopUnitBase = 100000;

// What the arrest scene's end hands back: which record and whose.
struct ArrestRecord {
    Pursuit* pursuit = nullptr;
    PursuitDirector* director = nullptr;
};

class PursuitDirector {
public:
    PursuitDirector();
    ~PursuitDirector();
    PursuitDirector(const PursuitDirector&) = delete;
    PursuitDirector& operator=(const PursuitDirector&) = delete;

    // ---- calls from the AI system
    // Reads "AIChaseDefs.ini" (AI Init) for the difficulty of the game rules.
    void LoadChaseDefs();
    void LevelInit();
    // The second step of the level start: the spike strips are built.
    void LevelInitStrips();
    void LevelReset();
    void LevelDeInit();
    // Once per AI update.
    void Update();

    // ---- the cop pools (from the spawner); false when full
    bool AddPatrolCop(AICop* cop);
    bool AddRoadblockCop(AICop* cop);

    // ---- calls from cops and pursuits
    Pursuit* StartPursuit(Entity* cop, Entity* speeder, bool announce);
    // The first idle patrol cop joins the pursuit in that driving mode.
    bool AssignBackupCop(Pursuit* pursuit, int mode);
    bool ReleaseSpawnLocation(AICop* cop);
    // Frees the roadblock location a pursuit holds (its cops drive off).
    void ReleaseRoadblockLocation(Pursuit* pursuit);
    bool ReassignCop(AICop* cop);
    bool SendToSpeedTrap(AICop* cop);
    // Warps cops first..end-1 of the pursuit behind the speeder.
    void PlaceCopsBehind(Pursuit* pursuit, int first, int end);
    void EndAndFree(Pursuit* pursuit);
    void EndAllPursuits();
    void EscapeAll();
    void ClearPursuitStatus();
    void SkipArrestSequence();
    int FreeRoadblockCopCount() const;

    // ---- the running steps (public for the scenario tests)
    // The pursuit level for a speeder: 1 for any car not a human's, else by
    // difficulty and how often it was chased.
    int ChooseLevel(const Entity* speeder) const;
    // The opening tactic of a started record for its level.
    void ChooseOpening(Pursuit* pursuit, Entity* cop);
    bool IsRoadblockPossible(const Pursuit* pursuit) const;
    void UpdateRunning(Pursuit* pursuit);
    void UpdateBusted(Pursuit* pursuit, int index);
    int ChooseArrestSpot() const;
    bool SetUpRoadblock(Pursuit* pursuit);
    void CheckRoadblockPassed(Pursuit* pursuit);
    void UpdateHelicopter(Pursuit* pursuit);
    // The arrest scene's end (callback data: an ArrestRecord).
    static void OnArrestSceneEnd(void* data);

    // ---- access
    Pursuit* GetPursuit(int i) { return (i >= 0 && i < kPursuitRecords) ? &mPursuits[i] : nullptr; }
    const Pursuit* GetPursuit(int i) const { return (i >= 0 && i < kPursuitRecords) ? &mPursuits[i] : nullptr; }
    const ChaseDefs& GetDefs() const { return mDefs; }
    ChaseDefs& GetDefs() { return mDefs; }
    int GetPatrolCopCount() const { return mPatrolCopCount; }
    AICop* GetPatrolCop(int i) const { return (i >= 0 && i < mPatrolCopCount) ? mPatrolCops[i] : nullptr; }
    int GetRoadblockCopCount() const { return mRoadblockCopCount; }
    AICop* GetRoadblockCop(int i) const { return (i >= 0 && i < mRoadblockCopCount) ? mRoadblockCops[i] : nullptr; }
    copSpawnLocationManager* GetSpawnLocations() { return mSpawnLocations; }
    copRoadblockLocationManager* GetRoadblockLocations() { return mRoadblockLocations; }
    SpikestripPool* GetSpikeStrips() { return mSpikeStrips; }
    bool IsArrestScenePlaying() const { return mArrestScenePlaying; }

    // Fields in order.
    AICop* mPatrolCops[kMaxPatrolCops] = {};
    uint16_t mPatrolCopCount = 0;
    AICop* mRoadblockCops[kMaxRoadblockCops] = {};
    uint16_t mRoadblockCopCount = 0;
    int16_t mActiveCopCount = 0;
    uint16_t mRunningPursuits = 0;
    // Owned; made with the director, emptied at each level's end.
    copSpawnLocationManager* mSpawnLocations = nullptr;
    copRoadblockLocationManager* mRoadblockLocations = nullptr;
    SpikestripPool* mSpikeStrips = nullptr;
    Pursuit* mRoadblockPursuit = nullptr;
    // The pursuit whose player-called roadblock is pending (the player cop's).
    Pursuit* mPendingRoadblockPursuit = nullptr;

    // The director's state beside its records.
    Pursuit mPursuits[kPursuitRecords];
    bool mPursuitsEnabled = false;
    bool mRacerPursuitRunning = false;  // a pursuit of an AI racer runs
    int32_t mPursuitSerial = 0;
    int32_t mCopUnitSerial = 0;
    bool mArrestScenePlaying = false;
    ArrestRecord mArrestRecords[kPursuitRecords];
    int32_t mPursuitLevelMin = 1;
    int32_t mPursuitLevelMax = 3;
    int32_t mArrestFlagFrame = 0;
    ChaseDefs mDefs;

private:
    // Deactivates a cop (event 3 unless idle; one fewer active cop).
    void deactivate(AICop* cop);
    // The first patrol cop idle in the pool; null when every one is busy.
    AICop* firstIdlePatrolCop() const;
    AICop* firstIdleRoadblockCop() const;
    void resetRecords();
    // Step 1 of the update: idle patrol cops go to free speed traps.
    void sendIdleCopsToTraps();
    bool spikeStripFree() const;
};

// The director of the running AI system; null without one.
PursuitDirector* GetPursuitDirector();

}  // namespace AI
